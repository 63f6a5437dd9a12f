/*
 * Installs or removes the program's and Qt's Korean translators according to IsKoreanSystem. Each
 * translator lives in a QPointer slot, so repeated calls neither install a second copy nor touch a
 * deleted one. Install gives the translator to the application object and fills the slot only when
 * loading succeeds; Remove uninstalls and deletes. ProgramTranslationPathFor prefers a .qm file
 * installed relative to the program's folder and otherwise uses the resource copy.
 * ScopedLibraryLanguage installs a translator of its own and removes it in its destructor.
 */
#include "widgets/UiLanguage.h"

#include "core/MsgCatalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace {

// Owned by the application object, so they go when the application does.
QPointer<QTranslator> g_qtKorean;
QPointer<QTranslator> g_programKorean;

// An empty slot means never installed or already deleted; deleting through the QPointer also
// empties the slot.
void Remove(QPointer<QTranslator> &translator)
{
    if (!translator)
        return;
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

// Loads one translation and installs it; a translation that is already
// installed stays as it is.
bool Install(QPointer<QTranslator> &slot, const QString &name, const QString &folder)
{
    if (slot)
        return true;
    auto *translator = new QTranslator(QCoreApplication::instance());
    // On failure the slot stays null, so a later call tries the load again.
    if (!translator->load(name, folder)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    slot = translator;
    return true;
}

} // namespace

QString BuiltInTranslationPath()
{
    return QStringLiteral(":/i18n/prtool_ko.qm");
}

QString ProgramTranslationPathFor(const QString &programDir)
{
    const QString installed =
        QDir(programDir).filePath(QStringLiteral(PRTOOL_TRANSLATIONS_FROM_BIN "/prtool_ko.qm"));
    // cleanPath folds any "." or ".." segments that the relative part brings in.
    return QFileInfo(installed).isFile() ? QDir::cleanPath(installed) : BuiltInTranslationPath();
}

QString ProgramTranslationPath()
{
    return ProgramTranslationPathFor(QCoreApplication::applicationDirPath());
}

bool InstallUiLanguage()
{
    // Translators can only be installed on an application object.
    if (!QCoreApplication::instance())
        return false;
    if (!IsKoreanSystem()) {
        Remove(g_programKorean);
        Remove(g_qtKorean);
        return false;
    }

    // A full file or resource name with an empty folder makes load read exactly that name.
    if (!Install(g_programKorean, ProgramTranslationPath(), QString()))
        qWarning("The program's Korean translation %s is missing: the dialogs stay English",
                 qUtf8Printable(ProgramTranslationPath()));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!Install(g_qtKorean, QStringLiteral("qtbase_ko"), folder))
        qWarning("Qt's Korean translation qtbase_ko.qm is not in %s: standard buttons stay English",
                 qUtf8Printable(folder));
    // True only when both slots hold a live translator.
    return g_programKorean && g_qtKorean;
}

ScopedLibraryLanguage::ScopedLibraryLanguage()
{
    // Returning early leaves m_translator null: Installed() is false and the destructor does
    // nothing.
    if (!QCoreApplication::instance() || !IsKoreanSystem())
        return;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(ProgramTranslationPath())) {
        qWarning("The library's Korean translation %s is missing: its texts stay English",
                 qUtf8Printable(ProgramTranslationPath()));
        return;
    }
    // Removal in the destructor body runs before the unique_ptr member deletes the translator, so
    // the application never keeps a deleted one.
    QCoreApplication::installTranslator(translator.get());
    m_translator = std::move(translator);
}

ScopedLibraryLanguage::~ScopedLibraryLanguage()
{
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
}
