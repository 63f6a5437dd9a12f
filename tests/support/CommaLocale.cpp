/*
 * Builds a locale with localedef in a test folder and switches the process to it for a scope. The
 * scoped classes save the previous C locale, environment and, for ScopedUserLocale, Qt's default
 * in their constructors and put them back in their destructors, so nested scopes must end in
 * reverse order.
 */
#include "tests/support/CommaLocale.h"

#include <QDir>
#include <QProcess>

#include <clocale>
#include <cstdlib>
#include <cstring>

CompiledLocale::CompiledLocale(const QString &dir, const QString &language)
    : m_language(language), m_path(QDir(dir).filePath(QStringLiteral("locales")))
{
    QDir().mkpath(m_path);
    QProcess localedef;
    localedef.setProcessChannelMode(QProcess::MergedChannels);
    // --no-archive: a folder of its own, never the system's locale archive.
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("--no-archive"), QStringLiteral("-i"), language,
                     QStringLiteral("-f"), QStringLiteral("UTF-8"),
                     QDir(m_path).filePath(LocaleName())});
    // Success needs a normal exit within 60 seconds and an LC_NUMERIC file in the output folder;
    // otherwise m_why collects the error text and the tool's output, which makes Ok() false.
    if (!localedef.waitForFinished(60000) || localedef.exitStatus() != QProcess::NormalExit ||
        !QDir(QDir(m_path).filePath(LocaleName())).exists(QStringLiteral("LC_NUMERIC"))) {
        m_why = QStringLiteral("localedef -i %1 -f UTF-8 failed (Debian package locales): ")
                    .arg(language) +
                localedef.errorString() + QLatin1Char(' ') +
                QString::fromLocal8Bit(localedef.readAll()).trimmed();
    }
}

namespace {
const char *const kLocaleVariables[3] = {"LOCPATH", "LANG", "LC_ALL"};
}

// The previous C locale is copied at once because the string setlocale returns can be overwritten
// by a later call; m_oldQt, default-constructed before the body runs, already holds Qt's current
// default.
ScopedUserLocale::ScopedUserLocale(const CompiledLocale &locale)
    : m_oldLocale(std::setlocale(LC_ALL, nullptr))
{
    for (int i = 0; i < 3; ++i) {
        m_hadEnv[i] = qEnvironmentVariableIsSet(kLocaleVariables[i]);
        m_oldEnv[i] = qgetenv(kLocaleVariables[i]);
    }
    // LOCPATH is set before setlocale so the C library looks for the locale in the compiled
    // folder.
    qputenv("LOCPATH", QFile::encodeName(locale.Path()));
    qputenv("LANG", locale.LocaleName().toLatin1());
    qputenv("LC_ALL", locale.LocaleName().toLatin1());
    m_ok = std::setlocale(LC_ALL, locale.LocaleName().toLatin1().constData()) != nullptr;
    QLocale::setDefault(QLocale(locale.Language()));
}

ScopedUserLocale::~ScopedUserLocale()
{
    QLocale::setDefault(m_oldQt);
    std::setlocale(LC_ALL, m_oldLocale.constData());
    for (int i = 0; i < 3; ++i) {
        if (m_hadEnv[i])
            qputenv(kLocaleVariables[i], m_oldEnv[i]);
        else
            qunsetenv(kLocaleVariables[i]);
    }
}

ScopedNumericLocale::ScopedNumericLocale(const CommaLocale &locale)
    : m_oldLocale(std::setlocale(LC_NUMERIC, nullptr)), m_oldLocpath(qgetenv("LOCPATH")),
      m_hadLocpath(qEnvironmentVariableIsSet("LOCPATH"))
{
    qputenv("LOCPATH", QFile::encodeName(locale.Path()));
    // Ok needs both the switch to succeed and the decimal mark to be a comma.
    m_ok = std::setlocale(LC_NUMERIC, CommaLocale::Name().toLatin1().constData()) != nullptr &&
           std::strcmp(std::localeconv()->decimal_point, ",") == 0;
}

ScopedNumericLocale::~ScopedNumericLocale()
{
    std::setlocale(LC_NUMERIC, m_oldLocale.constData());
    // LOCPATH is removed rather than set empty when it was unset before.
    if (m_hadLocpath)
        qputenv("LOCPATH", m_oldLocpath);
    else
        qunsetenv("LOCPATH");
}
