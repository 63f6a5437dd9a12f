#pragma once

#include "core/IniFile.h"

#include <QString>

// The working directory, the settings profile and the flags that the
// program's parts share. The program (app/) and prtool-cli point it at their
// profile at start-up; everything else reads and writes through it.
class CAppProfile {
public:
    static constexpr int kWorkDirSize = 256;

    // Reads the working directory (printing it, or "_getcwd error", on
    // standard output) and points the profile at "<profileBaseName>.INI" in it.
    void SetUpProfile(const QString &profileBaseName);

    QString GetProfileString(const QString &section, const QString &key,
                             const QString &defaultValue = QString()) const;
    bool WriteProfileString(const QString &section, const QString &key, const QString &value);
    bool DeleteProfileKey(const QString &section, const QString &key);
    // The key names of a section, read at once.
    QList<QString> GetProfileKeys(const QString &section) const
    {
        return m_profile.KeyNames(section);
    }

    QString ProfilePath() const { return m_profile.Path(); }
    void SetProfilePath(const QString &path) { m_profile.SetPath(path); }
    const char *WorkDir() const { return m_szWorkDir; }

    bool m_bLogoInit = false;

private:
    char m_szWorkDir[kWorkDirSize] = {};
    IniFile m_profile;
};

// The process-wide profile.
CAppProfile &AppProfile();
