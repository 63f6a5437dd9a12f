#include "widgets/UiLanguage.h"

#include "core/MsgCatalog.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace {

// Owned by the application object, so it goes when the application does.
QPointer<QTranslator> g_qtKorean;

} // namespace

bool InstallUiLanguage()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    if (!IsKoreanSystem()) {
        if (g_qtKorean) {
            QCoreApplication::removeTranslator(g_qtKorean);
            delete g_qtKorean;
        }
        return false;
    }
    if (g_qtKorean)
        return true;

    auto *translator = new QTranslator(app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_ko"), folder)) {
        delete translator;
        qWarning("Qt's Korean translation qtbase_ko.qm is not in %s: standard buttons stay English",
                 qUtf8Printable(folder));
        return false;
    }
    QCoreApplication::installTranslator(translator);
    g_qtKorean = translator;
    return true;
}
