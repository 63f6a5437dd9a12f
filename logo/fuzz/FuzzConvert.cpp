// Fuzzes the logo image conversion: decoding every format the program takes,
// normalising, shrinking, dithering, packing, centring, and the preview.

#include "logo/fuzz/ConvertCase.h"
#include "logo/protocol/Bmp2NV.h"
#include "tests/support/FuzzInput.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    if (!g_scratch->isValid())
        return 1;
    // The conversion raises Qt's allocation limit once, when it reads its
    // first file; after that read, 1 MB (262144 dots) holds for every run. It
    // bounds what no header names: a GIF without a screen size is decoded
    // onto what its frames reach.
    QFile file(g_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("none") != 4)
        return 1;
    file.close();
    ProbeImageFile(g_path, nullptr, nullptr);
    QImageReader::setAllocationLimit(1);
    return 0;
}

namespace {

// Pictures of more than 32768 dots (512 x 64, 181 x 181) are left out: shrinking one takes up to
// seconds under the sanitizers, and a few bytes of header can declare one, so
// they held this target at a few runs a second. Every step of the conversion
// is reached at this size: shrinking, padding and centring at every width up
// to the printer's 512 dots.
constexpr qint64 kMaxPixels = 32768;

bool DeclaresLargePicture(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return false;
    // Qt's GIF reader names the first frame's size but decodes onto the
    // logical screen, whose size the header gives.
    const std::uint8_t *head = data + 3;
    if (size >= 3 + 10 &&
        (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)) {
        const qint64 screenWidth = head[6] | head[7] << 8;
        const qint64 screenHeight = head[8] | head[9] << 8;
        if (screenWidth * screenHeight > kMaxPixels)
            return true;
    }
    QFile file(g_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(reinterpret_cast<const char *>(data + 3), static_cast<qint64>(size - 3));
    file.close();
    // For the other formats the reader's size comes from the header alone;
    // a top-down BMP's height is negative there.
    const QSize declared = QImageReader(g_path).size();
    return std::llabs(static_cast<qint64>(declared.width())) *
               std::llabs(static_cast<qint64>(declared.height())) >
           kMaxPixels;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (DeclaresLargePicture(data, size))
        return 0;
    const QString failure = RunConvertCase(data, size, g_path);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "conversion: %s\n", failure.toLocal8Bit().constData());
        std::abort();
    }
    return 0;
}
