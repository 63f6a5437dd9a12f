// The image-conversion fuzz target's seeds and every input it once failed on,
// replayed through the same checks (logo/fuzz/ConvertCase.cpp).

#include "logo/fuzz/ConvertCase.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Replays every file in the corpus and regressions folders under LOGO_FUZZ_CASES through
// RunConvertCase.
TEST(ConvertFuzzCases, ReplayWithoutFailure)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // Every case is handed this same scratch path.
    const QString path = scratch.filePath(QStringLiteral("image"));
    int replayed = 0;
    for (const char *folder : {"corpus", "regressions"}) {
        const QDir dir(QStringLiteral(LOGO_FUZZ_CASES "/") + QLatin1String(folder));
        for (const QString &name : dir.entryList(QDir::Files)) {
            // Markdown files are skipped; every other file counts as an input.
            if (name.endsWith(QLatin1String(".md")))
                continue;
            const QByteArray input = ReadFileBytes(dir.filePath(name));
            const QString failure =
                RunConvertCase(reinterpret_cast<const std::uint8_t *>(input.constData()),
                               static_cast<std::size_t>(input.size()), path);
            // A non-empty string from RunConvertCase is a failure, reported with its folder and
            // file name.
            EXPECT_TRUE(failure.isEmpty())
                << folder << "/" << name.toStdString() << ": " << failure.toStdString();
            ++replayed;
        }
    }
    // Keeps a wrong folder path or empty folders from passing unnoticed: finding no files would
    // otherwise leave the loop with nothing to fail.
    EXPECT_GE(replayed, 10);
}
