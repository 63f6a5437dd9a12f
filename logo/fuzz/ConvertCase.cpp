/*
 * Runs one fuzz input through the logo conversion and checks what it promises. It loads the image
 * with CBmp2NV and compares the result with ProbeImageFile. It then packs the image with
 * MakeNVData and checks the size, the padding, the centring margin and the list total. Last, it
 * checks the preview made from the same file. The first broken promise is returned as text. The
 * shared logo-list total is restored after the checks, so later runs start from the same total.
 */
#include "logo/fuzz/ConvertCase.h"

#include "logo/protocol/Bmp2NV.h"
#include "logo/jobs/LogoList.h"
#include "logo/protocol/NvCommands.h"

#include <QFile>

namespace {

int RoundUp8(int v)
{
    return (v + 7) / 8 * 8;
}

} // namespace

QString RunConvertCase(const std::uint8_t *data, std::size_t size, const QString &scratchPath)
{
    if (size < 3)
        return QString();
    // Uses nine bits, taken modulo 512, plus 1. All bits set gives 511 % 512 + 1 = 512, and all
    // bits clear gives 1.
    const int maxWidth = 1 + ((data[0] | (data[1] & 1) << 8) % 512);
    const bool centre = (data[1] & 2) != 0;
    const int threshold = data[2];
    {
        QFile file(scratchPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QStringLiteral("cannot write the scratch file");
        file.write(reinterpret_cast<const char *>(data + 3), static_cast<qint64>(size - 3));
    }

    g_nMaxWidth = maxWidth;
    g_nThreshold = threshold;
    g_strLogoFiles.m_nCenter[1] = centre ? 1 : 0;
    // MakeNVData adds to this total. It is compared against this value at the check below and
    // restored afterwards.
    const int totalBefore = g_strLogoFiles.m_nTotalBytes;

    CBmp2NV converter;
    const bool loaded = converter.LoadImageFile(scratchPath);
    int width = 0;
    int height = 0;
    // The probe and the converter must agree on whether the file decodes.
    if (loaded != ProbeImageFile(scratchPath, &width, &height))
        return QStringLiteral("the probe and the conversion disagree on decoding");
    if (!loaded) {
        if (converter.IsLoaded() || converter.m_nDataLen != 0)
            return QStringLiteral("a failed load left an image");
        // After a failed load, packing must still produce no raster.
        MakeNVData(converter, g_strLogoFiles, 1);
        return converter.m_nDataLen == 0 ? QString() : QStringLiteral("a raster without an image");
    }

    // Shrunk to the width, never enlarged; the height follows the width.
    const int expectedWidth = std::min(width, maxWidth);
    if (converter.m_nWidth != expectedWidth || converter.m_nHeight < 0 ||
        converter.m_nHeight > height)
        return QStringLiteral("normalised to %1 x %2 from %3 x %4 (max %5)")
            .arg(converter.m_nWidth)
            .arg(converter.m_nHeight)
            .arg(width)
            .arg(height)
            .arg(maxWidth);

    MakeNVData(converter, g_strLogoFiles, 1);
    const int w = converter.m_nWidthNV;
    const int h = converter.m_nHeightNV;
    int margin = 0;
    // With maxWidth 100 and an image 30 wide, RoundUp8 gives 32. Then (100 - 32) / 2 = 34, rounded
    // up to 40, so the margin is 40 and w must be 72.
    if (centre && RoundUp8(expectedWidth) < maxWidth)
        margin = ((maxWidth - RoundUp8(expectedWidth)) / 2 + 7) / 8 * 8;
    if (w != RoundUp8(expectedWidth) + margin || h != RoundUp8(converter.m_nHeight))
        return QStringLiteral("padded to %1 x %2").arg(w).arg(h);
    if (static_cast<long long>(w) * h / 8 != converter.m_nDataLen ||
        converter.m_nDataLen != static_cast<int>(converter.m_byNVData.size()))
        return QStringLiteral("raster of %1 bytes for %2 x %3")
            .arg(converter.m_nDataLen)
            .arg(w)
            .arg(h);
    // The margin is white; padding rows and columns are white.
    const int columnBytes = h / 8;
    // The raster is stored column by column with h / 8 bytes per column, so the margin is the
    // first margin * columnBytes bytes.
    for (int i = 0; i < margin * columnBytes; ++i) {
        if (converter.m_byNVData[static_cast<size_t>(i)] != 0)
            return QStringLiteral("a black dot in the centring margin");
    }
    const int padRows = h - converter.m_nHeight;
    if (padRows > 0) {
        // The padding rows sit in the low bits of each column's last byte. With 3 padding rows the
        // mask is 0b111.
        const std::uint8_t padMask = static_cast<std::uint8_t>((1 << padRows) - 1);
        for (int x = margin; x < w; ++x) {
            if (converter.m_byNVData[static_cast<size_t>(x) * columnBytes + columnBytes - 1] &
                padMask)
                return QStringLiteral("a black dot below the image");
        }
    }
    // Columns from the image's right edge up to w are rounding padding and must be blank.
    for (int x = margin + converter.m_nWidth; x < w; ++x) {
        for (int k = 0; k < columnBytes; ++k) {
            if (converter.m_byNVData[static_cast<size_t>(x) * columnBytes + k] != 0)
                return QStringLiteral("a black dot right of the image");
        }
    }
    const QByteArray header = NvImageBlockHeader(w, h);
    if (!header.isEmpty() && header.size() != 4)
        return QStringLiteral("a block header of %1 bytes").arg(header.size());
    // The list total must grow by exactly the margin's bytes.
    if (g_strLogoFiles.m_nTotalBytes != totalBefore + margin * columnBytes)
        return QStringLiteral("the list total grew by the wrong amount");
    g_strLogoFiles.m_nTotalBytes = totalBefore;

    // The preview of the same file, at a display width taken from the settings.
    // An image so flat that shrinking leaves no row has an empty raster and
    // no preview.
    const QImage preview = MakePreviewImage(scratchPath, maxWidth, threshold);
    if (converter.m_nHeight == 0)
        return preview.isNull() ? QString() : QStringLiteral("a preview of nothing");
    // The preview must be shrunk to the same width as the upload.
    if (preview.isNull() || preview.width() != std::min(width, maxWidth))
        return QStringLiteral("a preview of width %1").arg(preview.width());
    for (int y = 0; y < preview.height(); ++y)
        for (int x = 0; x < preview.width(); ++x) {
            const QRgb p = preview.pixel(x, y);
            if (p != qRgb(0, 0, 0) && p != qRgb(255, 255, 255))
                return QStringLiteral("a preview dot neither black nor white");
        }
    // An empty result means every check held.
    return QString();
}
