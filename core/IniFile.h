#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A settings profile with the semantics of the Windows profile functions:
// section and key names compare without regard to case, values are raw text
// (a backslash is just a character), CRLF or LF lines are read, a missing key
// gives the caller's default, writing creates the file, and a key can be
// deleted. Lines this class does not change are kept byte for byte, with the
// file's own line ending, so a profile written by the Windows tool stays as
// it was. Every call reads the file anew; nothing is cached.
class IniFile {
public:
    explicit IniFile(QString path = QString());

    void SetPath(const QString &path) { m_strPath = path; }
    const QString &Path() const { return m_strPath; }

    QString GetString(const QString &section, const QString &key,
                      const QString &defaultValue = QString()) const;
    bool WriteString(const QString &section, const QString &key, const QString &value);
    bool DeleteKey(const QString &section, const QString &key);
    // The names of the keys a section holds, as written, in one reading of
    // the file; empty when the file or the section is missing.
    QList<QString> KeyNames(const QString &section) const;

private:
    struct Lines {
        QList<QByteArray> lines; // cut at LF; each keeps its own CR
        QByteArray eol = "\r\n";
        bool finalEol = true;
    };
    bool Load(Lines &out) const;
    bool Save(const Lines &in) const;
    // Index of the section header line, -1 when missing.
    static int FindSection(const Lines &file, const QString &section);
    // Index of the key's line inside the section at header index, -1 when missing.
    static int FindKey(const Lines &file, int header, const QString &key);
    // Index after the section's last non-blank line.
    static int SectionEnd(const Lines &file, int header);

    QString m_strPath;
};
