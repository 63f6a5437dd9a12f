#include "core/IniFile.h"

#include <QFile>
#include <QSaveFile>

#include <utility>

namespace {

QByteArray Trimmed(const QByteArray &text)
{
    return text.trimmed();
}

// The section name of a header line such as "[LOGO]", or a null array.
QByteArray SectionName(const QByteArray &rawLine)
{
    QByteArray line = Trimmed(rawLine);
    if (line.startsWith("\xEF\xBB\xBF"))
        line = Trimmed(line.mid(3));
    if (!line.startsWith('['))
        return QByteArray();
    const int close = line.indexOf(']');
    if (close < 0)
        return QByteArray();
    return Trimmed(line.mid(1, close - 1));
}

bool SameName(const QByteArray &fileName, const QString &name)
{
    return QString::fromUtf8(fileName).compare(name, Qt::CaseInsensitive) == 0;
}

// Splits "key = value" into its key; false for lines that hold no key.
bool KeyOf(const QByteArray &rawLine, QByteArray &key, QByteArray &value)
{
    const QByteArray line = Trimmed(rawLine);
    if (line.isEmpty() || line.startsWith(';') || line.startsWith('['))
        return false;
    const int eq = line.indexOf('=');
    if (eq < 0)
        return false;
    key = Trimmed(line.left(eq));
    value = Trimmed(line.mid(eq + 1));
    return !key.isEmpty();
}

// Lines are cut at LF and keep their own CR, so that a line that is not
// changed is written back as it was, whatever its neighbours end with. A new
// line ends as the file's lines do (CR LF when it has one).
QByteArray NewLine(const QByteArray &eol, const QByteArray &text)
{
    return eol == "\r\n" ? text + '\r' : text;
}

// Gives the last line an ending before a line is added after it.
void EndLastLine(QList<QByteArray> &lines, const QByteArray &eol, bool &finalEol)
{
    if (finalEol || lines.isEmpty())
        return;
    if (eol == "\r\n" && !lines.last().endsWith('\r'))
        lines.last() += '\r';
    finalEol = true;
}

} // namespace

IniFile::IniFile(QString path) : m_strPath(std::move(path)) {}

bool IniFile::Load(Lines &out) const
{
    out = Lines();
    QFile file(m_strPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    if (data.isEmpty())
        return true;
    if (!data.contains("\r\n") && data.contains('\n'))
        out.eol = "\n";
    out.finalEol = data.endsWith('\n');
    QList<QByteArray> lines = data.split('\n');
    if (out.finalEol)
        lines.removeLast();
    out.lines = std::move(lines);
    return true;
}

bool IniFile::Save(const Lines &in) const
{
    QByteArray data;
    for (int i = 0; i < in.lines.size(); ++i) {
        data += in.lines[i];
        if (i + 1 < in.lines.size() || in.finalEol)
            data += '\n';
    }
    QSaveFile file(m_strPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

int IniFile::FindSection(const Lines &file, const QString &section)
{
    for (int i = 0; i < file.lines.size(); ++i) {
        const QByteArray name = SectionName(file.lines[i]);
        if (!name.isNull() && SameName(name, section))
            return i;
    }
    return -1;
}

int IniFile::FindKey(const Lines &file, int header, const QString &key)
{
    for (int i = header + 1; i < file.lines.size(); ++i) {
        if (!SectionName(file.lines[i]).isNull())
            break;
        QByteArray name, value;
        if (KeyOf(file.lines[i], name, value) && SameName(name, key))
            return i;
    }
    return -1;
}

int IniFile::SectionEnd(const Lines &file, int header)
{
    int end = header + 1;
    for (int i = header + 1; i < file.lines.size(); ++i) {
        if (!SectionName(file.lines[i]).isNull())
            break;
        if (!Trimmed(file.lines[i]).isEmpty())
            end = i + 1;
    }
    return end;
}

QString IniFile::GetString(const QString &section, const QString &key,
                           const QString &defaultValue) const
{
    Lines file;
    if (!Load(file))
        return defaultValue;
    const int header = FindSection(file, section);
    if (header < 0)
        return defaultValue;
    const int line = FindKey(file, header, key);
    if (line < 0)
        return defaultValue;
    QByteArray name, value;
    KeyOf(file.lines[line], name, value);
    // A value wholly enclosed in quotation marks is read without them.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return QString::fromUtf8(value);
}

QList<QString> IniFile::KeyNames(const QString &section) const
{
    QList<QString> names;
    Lines file;
    if (!Load(file))
        return names;
    const int header = FindSection(file, section);
    if (header < 0)
        return names;
    for (int i = header + 1; i < file.lines.size(); ++i) {
        if (!SectionName(file.lines[i]).isNull())
            break;
        QByteArray name, value;
        if (KeyOf(file.lines[i], name, value))
            names.append(QString::fromUtf8(name));
    }
    return names;
}

bool IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    // What the file could not give back as written is refused, and nothing is
    // written: a line break would add lines (a file name may hold one), a key
    // with '=' would be read as another key, a section with ']' as another
    // section, and a key a reader skips could never be found again.
    const auto breaksLine = [](const QString &text) {
        return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    };
    const QString keyName = key.trimmed();
    if (breaksLine(section) || breaksLine(key) || breaksLine(value) ||
        section.contains(QLatin1Char(']')) || keyName.isEmpty() || key.contains(QLatin1Char('=')) ||
        keyName.startsWith(QLatin1Char(';')) || keyName.startsWith(QLatin1Char('[')))
        return false;
    Lines file;
    Load(file);
    const QByteArray entry = key.toUtf8() + '=' + value.toUtf8();
    const int header = FindSection(file, section);
    if (header < 0) {
        EndLastLine(file.lines, file.eol, file.finalEol);
        file.lines.append(NewLine(file.eol, '[' + section.toUtf8() + ']'));
        file.lines.append(NewLine(file.eol, entry));
        file.finalEol = true;
        return Save(file);
    }
    const int line = FindKey(file, header, key);
    if (line >= 0) {
        // Keep the key as the file spells it, and the line's own ending.
        QByteArray name, old;
        KeyOf(file.lines[line], name, old);
        const bool cr = file.lines[line].endsWith('\r');
        file.lines[line] = name + '=' + value.toUtf8() + (cr ? "\r" : "");
    } else {
        const int end = SectionEnd(file, header);
        if (end == file.lines.size())
            EndLastLine(file.lines, file.eol, file.finalEol);
        file.lines.insert(end, NewLine(file.eol, entry));
    }
    return Save(file);
}

bool IniFile::DeleteKey(const QString &section, const QString &key)
{
    Lines file;
    if (!Load(file))
        return true;
    const int header = FindSection(file, section);
    if (header < 0)
        return true;
    const int line = FindKey(file, header, key);
    if (line < 0)
        return true;
    // The line before a deleted last one keeps its ending.
    if (line == file.lines.size() - 1 && line > 0)
        file.finalEol = true;
    file.lines.removeAt(line);
    return Save(file);
}
