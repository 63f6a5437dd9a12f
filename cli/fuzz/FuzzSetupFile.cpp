// Fuzzes the reader of saved user setup files ("setup load FILE"): the input
// is the file. Reading leaves the file as it was; a file is taken only when
// each of its lines would be taken by "setup set", and one that is refused is
// refused at a line "setup set" refuses too, named by its number.

#include "cli/SetupCommand.h"
#include "tests/support/FuzzInput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QTemporaryDir *g_scratch = nullptr;

QByteArray Contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("\0unreadable", 11);
}

// A line as "setup set" would get it, when the reader sees it the same way.
bool LineAsWord(const QByteArray &raw, QString *word)
{
    if (raw.contains('\r'))
        return false;
    *word = QString::fromUtf8(raw).trimmed();
    return !word->isEmpty() && !word->startsWith(u'#') && *word != QLatin1String("--no-read");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_scratch = MakeFuzzScratch(QStringLiteral("setup-file-fuzz"));
    return g_scratch->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = FuzzInput(data, size).Rest();
    const QString path = g_scratch->filePath(QStringLiteral("values.txt"));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(bytes) == bytes.size());
    }

    const QString error = CheckSetupArguments({QStringLiteral("load"), path});
    FUZZ_CHECK(Contents(path) == bytes);

    const QList<QByteArray> lines = bytes.split('\n');
    if (error.isEmpty()) {
        for (const QByteArray &raw : lines) {
            QString word;
            if (LineAsWord(raw, &word))
                FUZZ_CHECK(CheckSetupArguments({QStringLiteral("set"), word}).isEmpty());
        }
        return 0;
    }
    const QString prefix = path + QLatin1Char(':');
    FUZZ_CHECK(error.startsWith(prefix));
    bool ok = false;
    const int number = error.mid(prefix.size()).section(QLatin1Char(':'), 0, 0).toInt(&ok);
    FUZZ_CHECK(ok && number >= 1 && number <= lines.size());
    QString word;
    if (LineAsWord(lines[number - 1], &word))
        FUZZ_CHECK(!CheckSetupArguments({QStringLiteral("set"), word}).isEmpty());
    return 0;
}
