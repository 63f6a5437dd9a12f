/*
 * Writes image files that are large in pixels but small on disk. PNG chunks are assembled by hand
 * with a CRC-32 and big-endian lengths; the JPEG is only a frame and a scan header, with no tables
 * or data.
 */
#include "tests/support/LargeImages.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

std::uint32_t Crc32(const QByteArray &bytes)
{
    // The table-driven CRC-32 that PNG chunks carry; the table is built once, on the first call.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = table[(crc ^ static_cast<std::uint8_t>(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void AppendBigEndian(QByteArray &out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}

void AppendBigEndian16(QByteArray &out, int value)
{
    out.append(static_cast<char>((value >> 8) & 0xFF));
    out.append(static_cast<char>(value & 0xFF));
}

void AppendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    // The length counts the data only, while the CRC covers the four type bytes and the data.
    AppendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    png += typed;
    AppendBigEndian(png, Crc32(typed));
}

} // namespace

QString SaveMonoPng(const QString &path, int width, int height, int blackRows)
{
    QImage image(width, height, QImage::Format_Mono);
    // A size QImage cannot allocate gives a null image and an empty result.
    if (image.isNull())
        return QString();
    // Index 0 is white and 1 black, so a row filled with 0xFF bytes is black; bytesPerLine
    // includes each row's padding.
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int y = 0; y < height; ++y)
        std::memset(image.scanLine(y), y < blackRows ? 0xFF : 0x00,
                    static_cast<size_t>(image.bytesPerLine()));
    return image.save(path, "PNG") ? path : QString();
}

QByteArray PngHeaderOnly(int width, int height, int bitDepth, int colourType)
{
    QByteArray png("\x89PNG\r\n\x1A\n", 8);
    // The header data is 13 bytes: width, height, bit depth, colour type and three method bytes.
    QByteArray header;
    AppendBigEndian(header, static_cast<std::uint32_t>(width));
    AppendBigEndian(header, static_cast<std::uint32_t>(height));
    header.append(static_cast<char>(bitDepth));
    header.append(static_cast<char>(colourType));
    header.append(QByteArray(3, '\0')); // deflate, adaptive filters, no interlace
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", QByteArray());
    AppendChunk(png, "IEND", QByteArray());
    return png;
}

QByteArray JpegHeaderOnly(int width, int height)
{
    QByteArray jpeg("\xFF\xD8", 2); // start of image
    jpeg.append("\xFF\xC0", 2);     // baseline frame
    // Frame length: 8 bytes for length, precision, height, width and component count, plus 3 per
    // component, 17 in all.
    AppendBigEndian16(jpeg, 8 + 3 * 3);
    jpeg.append(static_cast<char>(8)); // bits a sample
    AppendBigEndian16(jpeg, height);
    AppendBigEndian16(jpeg, width);
    jpeg.append(static_cast<char>(3));
    for (char component = 1; component <= 3; ++component)
        jpeg.append(component).append(static_cast<char>(0x11)).append('\0');
    jpeg.append("\xFF\xDA", 2); // start of scan
    // Scan length: 6 bytes for length, count and the three spectral bytes, plus 2 per component,
    // 12 in all.
    AppendBigEndian16(jpeg, 6 + 2 * 3);
    jpeg.append(static_cast<char>(3));
    for (char component = 1; component <= 3; ++component)
        jpeg.append(component).append('\0');
    // Spectral selection 0 to 63 and approximation 0, as a baseline scan uses.
    jpeg.append('\0').append(static_cast<char>(63)).append('\0');
    jpeg.append("\xFF\xD9", 2); // end of image
    return jpeg;
}
