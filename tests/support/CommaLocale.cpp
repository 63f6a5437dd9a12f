#include "tests/support/CommaLocale.h"

#include <QDir>
#include <QProcess>

#include <clocale>
#include <cstdlib>
#include <cstring>

CommaLocale::CommaLocale(const QString &dir) : m_path(QDir(dir).filePath(QStringLiteral("locales")))
{
    QDir().mkpath(m_path);
    QProcess localedef;
    localedef.setProcessChannelMode(QProcess::MergedChannels);
    // --no-archive: a folder of its own, never the system's locale archive.
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("--no-archive"), QStringLiteral("-i"), QStringLiteral("de_DE"),
                     QStringLiteral("-f"), QStringLiteral("UTF-8"), QDir(m_path).filePath(Name())});
    if (!localedef.waitForFinished(60000) || localedef.exitStatus() != QProcess::NormalExit ||
        !QDir(QDir(m_path).filePath(Name())).exists(QStringLiteral("LC_NUMERIC"))) {
        m_why = QStringLiteral("localedef -i de_DE -f UTF-8 failed (Debian package locales): ") +
                localedef.errorString() + QLatin1Char(' ') +
                QString::fromLocal8Bit(localedef.readAll()).trimmed();
    }
}

ScopedNumericLocale::ScopedNumericLocale(const CommaLocale &locale)
    : m_oldLocale(std::setlocale(LC_NUMERIC, nullptr)), m_oldLocpath(qgetenv("LOCPATH")),
      m_hadLocpath(qEnvironmentVariableIsSet("LOCPATH"))
{
    qputenv("LOCPATH", QFile::encodeName(locale.Path()));
    m_ok = std::setlocale(LC_NUMERIC, CommaLocale::Name().toLatin1().constData()) != nullptr &&
           std::strcmp(std::localeconv()->decimal_point, ",") == 0;
}

ScopedNumericLocale::~ScopedNumericLocale()
{
    std::setlocale(LC_NUMERIC, m_oldLocale.constData());
    if (m_hadLocpath)
        qputenv("LOCPATH", m_oldLocpath);
    else
        qunsetenv("LOCPATH");
}
