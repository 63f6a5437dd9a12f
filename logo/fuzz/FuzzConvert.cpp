// Fuzzes the logo image conversion: decoding every format the program takes,
// normalising, shrinking, dithering, packing, centring, and the preview.

#include "logo/fuzz/ConvertCase.h"
#include "tests/support/FuzzInput.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QTemporaryDir *g_scratch = nullptr;
QString g_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The image format plugins are found through the application.
    static QCoreApplication app(*argc, *argv);
    g_scratch = MakeFuzzScratch(QStringLiteral("logo-fuzz"));
    g_path = g_scratch->filePath(QStringLiteral("image"));
    return g_scratch->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString failure = RunConvertCase(data, size, g_path);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "conversion: %s\n", failure.toLocal8Bit().constData());
        std::abort();
    }
    return 0;
}
