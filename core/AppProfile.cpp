/*
 * Keeps one process-wide settings profile and the working directory it lives in. SetUpProfile (or
 * SetProfilePath) sets the file's path. After that, each read, write and delete passes straight to
 * the IniFile, which reads the file again on every call.
 */
#include "core/AppProfile.h"

#include <QFile>

#include <cstdio>
#include <unistd.h>

CAppProfile &AppProfile()
{
    // Built on the first call and shared by every caller after it.
    static CAppProfile profile;
    return profile;
}

void CAppProfile::SetUpProfile(const QString &profileBaseName)
{
    // getcwd fails when the directory's path does not fit the 256-byte buffer.
    if (::getcwd(m_szWorkDir, sizeof m_szWorkDir) != nullptr) {
        std::printf("%s\n", m_szWorkDir);
    } else {
        std::printf("_getcwd error");
        m_szWorkDir[0] = '\0';
    }
    std::fflush(stdout);
    m_profile.SetPath(QFile::decodeName(m_szWorkDir) + QLatin1Char('/') + profileBaseName +
                      QStringLiteral(".INI"));
}

QString CAppProfile::GetProfileString(const QString &section, const QString &key,
                                      const QString &defaultValue) const
{
    return m_profile.GetString(section, key, defaultValue);
}

bool CAppProfile::WriteProfileString(const QString &section, const QString &key,
                                     const QString &value)
{
    return m_profile.WriteString(section, key, value);
}

bool CAppProfile::DeleteProfileKey(const QString &section, const QString &key)
{
    return m_profile.DeleteKey(section, key);
}
