// Fuzzes the profile reader on a hand-edited file. Input: a section name and
// a key name (each a length byte and its bytes), a value the same way, then
// the file. Reading never changes the file; every key a section lists has a
// value; a key written reads back and leaves every other key's value as it
// was; a name or value the file could not give back is refused and changes
// nothing; a new section is added after the file's own bytes, which stay as
// they were; a deleted key is gone.

#include "core/IniFile.h"
#include "tests/support/FuzzInput.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <algorithm>

namespace {

QTemporaryDir *g_scratch = nullptr;

// Never a value: lines are cut at line feeds.
const QString kMissing = QStringLiteral("\n");

// The program's own sections, and the one the input names.
QStringList Sections(const QString &extra)
{
    return {QStringLiteral("DEVICELIST"), QStringLiteral("LOGO"),   QStringLiteral("USER"),
            QStringLiteral("FWDN15"),     QStringLiteral("FWDN20"), extra};
}

using Snapshot = QMap<QPair<QString, QString>, QString>;

Snapshot Read(const IniFile &ini, const QStringList &sections)
{
    Snapshot values;
    for (const QString &section : sections) {
        for (const QString &key : ini.KeyNames(section)) {
            const QString value = ini.GetString(section, key, kMissing);
            FUZZ_CHECK(value != kMissing);
            values.insert({section.toCaseFolded(), key.toCaseFolded()}, value);
        }
    }
    return values;
}

QByteArray Contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("\0unreadable", 11);
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// A name the file format can hold as it is: trimmed, on one line, no '=' and
// no ']' (a header ends at its first ']'), not starting a comment or header.
bool Writable(const QString &name)
{
    return !name.isEmpty() && name == name.trimmed() && !name.contains(u'\n') &&
           !name.contains(u'\r') && !name.contains(u'=') && !name.contains(u']') &&
           !name.startsWith(u';') && !name.startsWith(u'[') && !name.contains(QChar(0xFFFD)) &&
           !name.startsWith(QChar(0xFEFF));
}

// A value that reads back as written: trimmed, on one line, not enclosed in
// quotation marks.
bool Plain(const QString &value)
{
    const bool quoted = value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
                        value.back() == value.front();
    return value == value.trimmed() && !value.contains(u'\n') && !value.contains(u'\r') &&
           !quoted && !value.contains(QChar(0xFFFD));
}

// How many of the names are the key, as the file compares names.
int CountOf(const QList<QString> &names, const QString &key)
{
    return static_cast<int>(std::count_if(names.begin(), names.end(), [&](const QString &name) {
        return name.compare(key, Qt::CaseInsensitive) == 0;
    }));
}

void CheckUnchangedBut(const Snapshot &before, const Snapshot &after, const QString &section,
                       const QString &key)
{
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (it.key().first == section.toCaseFolded() && it.key().second == key.toCaseFolded())
            continue;
        FUZZ_CHECK(after.value(it.key(), kMissing) == it.value());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_scratch = MakeFuzzScratch(QStringLiteral("profile-fuzz"));
    return g_scratch->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const QString section = in.Text();
    const QString key = in.Text();
    const QString value = in.Text();
    const QByteArray file = in.Rest();

    const QString path = g_scratch->filePath(QStringLiteral("prtool.INI"));
    FUZZ_CHECK(WriteFile(path, file));
    IniFile ini(path);
    const QStringList sections = Sections(section);

    // Reading.
    const Snapshot before = Read(ini, sections);
    ini.GetString(section, key);
    FUZZ_CHECK(Contents(path) == file);

    // What the file could not give back is refused and changes nothing.
    const auto breaksLine = [](const QString &text) {
        return text.contains(u'\n') || text.contains(u'\r');
    };
    const QString keyName = key.trimmed();
    if (breaksLine(section) || breaksLine(key) || breaksLine(value) || section.contains(u']') ||
        keyName.isEmpty() || key.contains(u'=') || keyName.startsWith(u';') ||
        keyName.startsWith(u'[')) {
        FUZZ_CHECK(!ini.WriteString(section, key, value));
        FUZZ_CHECK(Contents(path) == file);
    } else if (Writable(section) && Writable(key)) {
        // A key written reads back; nothing else changes.
        const int copies = CountOf(ini.KeyNames(section), key);
        FUZZ_CHECK(ini.WriteString(section, key, value));
        if (Plain(value))
            FUZZ_CHECK(ini.GetString(section, key, kMissing) == value);
        CheckUnchangedBut(before, Read(ini, sections), section, key);
        const QList<QString> names = ini.KeyNames(section);
        FUZZ_CHECK(CountOf(names, key) >= 1);
        FUZZ_CHECK(CountOf(names, key) <= copies + 1);

        // Deleting takes one line of the key away.
        const int written = CountOf(names, key);
        FUZZ_CHECK(ini.DeleteKey(section, key));
        FUZZ_CHECK(CountOf(ini.KeyNames(section), key) == written - 1);
        CheckUnchangedBut(before, Read(ini, sections), section, key);
    }

    // A section the file does not have goes after the file's own bytes.
    FUZZ_CHECK(WriteFile(path, file));
    const QString fresh = QStringLiteral("~fuzz-new~");
    if (!file.toLower().contains(fresh.toUtf8())) {
        FUZZ_CHECK(ini.WriteString(fresh, QStringLiteral("Key"), QStringLiteral("v 1")));
        FUZZ_CHECK(Contents(path).startsWith(file));
        FUZZ_CHECK(ini.GetString(fresh, QStringLiteral("KEY")) == QStringLiteral("v 1"));
        CheckUnchangedBut(before, Read(ini, sections), fresh, QStringLiteral("Key"));
    }
    return 0;
}
