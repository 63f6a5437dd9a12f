// Fuzzes the message catalogue and the system language file it follows.
// Input: the language file (a length byte twice, high byte first, then its
// bytes), then catalogue numbers, four bytes each. The language chosen is the
// one the file names; a LANG line added at the end decides it; every number
// in range gives its entry in that language, every other number nothing.

#include "core/MsgCatalog.h"
#include "tests/support/FuzzInput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

QTemporaryDir *g_scratch = nullptr;
QString g_path;

bool WriteFile(const QByteArray &bytes)
{
    QFile file(g_path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_scratch = MakeFuzzScratch(QStringLiteral("catalogue-fuzz"));
    g_path = g_scratch->filePath(QStringLiteral("locale"));
    setenv("PRTOOL_SYSTEM_LOCALE_FILE", g_path.toLocal8Bit().constData(), 1);
    return g_scratch->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    std::size_t length = in.Word();
    const std::uint8_t *text = in.Take(length, &length);
    const QByteArray locale(reinterpret_cast<const char *>(text), static_cast<qsizetype>(length));

    // The last LANG line counts, whatever came before it.
    FUZZ_CHECK(WriteFile(locale + "\nLANG=ko_KR.UTF-8\n"));
    FUZZ_CHECK(IsKoreanSystem());
    FUZZ_CHECK(WriteFile(locale + "\nLANG=\"kok_IN\"\n"));
    FUZZ_CHECK(!IsKoreanSystem());

    FUZZ_CHECK(WriteFile(locale));
    SelectCatalogLanguage();
    const bool korean = IsKoreanSystem();
    FUZZ_CHECK(IsCatalogKorean() == korean);
    const char *const *table = korean ? g_MsgKorean : g_MsgEnglish;

    while (!in.Empty()) {
        const std::uint32_t high = in.Word();
        const int n = static_cast<int>(high << 16 | in.Word());
        const QString message = MsgText(n);
        if (n >= 0 && n < kMsgCount)
            FUZZ_CHECK(message == QString::fromUtf8(table[n]));
        else
            FUZZ_CHECK(message.isEmpty());
    }
    return 0;
}
