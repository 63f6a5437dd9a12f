/*
 * Chooses the language of the message catalogue from the system-wide locale and hands out its
 * texts. SelectCatalogLanguage reads the locale files through IsKoreanSystem and stores the chosen
 * table in an atomic pointer. MsgText and IsCatalogKorean only load that pointer. The window
 * titles and the program's name are fixed strings kept beside it.
 */
#include "core/MsgCatalog.h"

#include <QFile>
#include <QRegularExpression>

#include <atomic>

const char *const kTitleFw15 = "PALDO Tool : TAMRO10 Firmware Download";
const char *const kTitleFw20 = "PALDO Tool : Firmware Download";
const char *const kTitleLogo = "PALDO Tool : Velto Image Logo Setup";
const char *const kTitleUsbInfo = "PALDO \r\nUSB-II Interface";
const char *const kTitleUserSetup = "PALDO Tool : User Setup";
const char *const kTitleMainPrefix = "PALDO Tool ";
const char *const kProgramVersion = "1.21";
const char *const kAppTitle = "PALDO Tool";

namespace {

// Null until SelectCatalogLanguage runs; MsgText uses the English table while it is.
std::atomic<const char *const *> g_pMsgTable{nullptr};

QString SystemLocaleValue(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    static const QRegularExpression langLine(QStringLiteral("^\\s*LANG\\s*=\\s*(.*?)\\s*$"));
    QString value;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine());
        const QRegularExpressionMatch match = langLine.match(line);
        // Every LANG line is matched, so the last one in the file wins.
        if (match.hasMatch())
            value = match.captured(1);
    }
    // One pair of matching quotes is stripped, so LANG="ko_KR.UTF-8" gives ko_KR.UTF-8.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

// The language of a POSIX locale name, "ko" of "ko_KR.UTF-8@variant": a
// prefix test would take Konkani ("kok_IN") for Korean.
QStringView LanguageOf(QStringView locale)
{
    qsizetype end = 0;
    // Stops at the first '_', '.' or '@'; a name with none of them is taken whole.
    while (end < locale.size() && locale[end] != u'_' && locale[end] != u'.' && locale[end] != u'@')
        ++end;
    return locale.left(end);
}

} // namespace

bool IsKoreanSystem()
{
    QStringList files;
    const QByteArray overridePath = qgetenv("PRTOOL_SYSTEM_LOCALE_FILE");
    // The override replaces both default files: when it names a file without LANG, the answer is
    // false and neither default is read.
    if (!overridePath.isEmpty())
        files << QString::fromLocal8Bit(overridePath);
    else
        files << QStringLiteral("/etc/default/locale") << QStringLiteral("/etc/locale.conf");
    for (const QString &path : files) {
        const QString value = SystemLocaleValue(path);
        // A missing file, or one without LANG, falls through to the next; the first non-empty
        // value decides.
        if (!value.isEmpty())
            return LanguageOf(value).compare(QLatin1String("ko"), Qt::CaseInsensitive) == 0;
    }
    return false;
}

void SelectCatalogLanguage()
{
    // English is stored first, so a later call on a system that is not Korean switches an earlier
    // Korean choice back.
    g_pMsgTable.store(g_MsgEnglish);
    if (IsKoreanSystem())
        g_pMsgTable.store(g_MsgKorean);
}

bool IsCatalogKorean()
{
    return g_pMsgTable.load() == g_MsgKorean;
}

QString MsgText(int n)
{
    // n = 63 (kMsgCount) and any negative n give an empty string.
    if (n < 0 || n >= kMsgCount)
        return QString();
    const char *const *table = g_pMsgTable.load();
    return QString::fromUtf8((table ? table : g_MsgEnglish)[n]);
}
