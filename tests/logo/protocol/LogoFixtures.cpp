/*
 * Builds deterministic test images and raw image file bytes: Qt pictures for Qt's writers, and
 * hand-packed BMP and GIF bytes for layouts Qt does not write. Put is the little-endian writer
 * behind every BMP header field and pixel word, so each builder sizes a zero-filled buffer first
 * and then writes fields at fixed offsets.
 */
#include "tests/logo/protocol/LogoFixtures.h"

#include <QImageWriter>

#include <gtest/gtest.h>

namespace {

// Writes the low bytes of value lowest first; Put(b, 2, 0x1234, 2) stores 0x34 then 0x12.
void Put(QByteArray &b, int offset, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

QImage MakePhoto(int width, int height, std::uint32_t seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t state = seed;
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // A linear congruential step, so one seed always gives one picture; the top byte,
            // taken modulo 61 and less 30, gives noise from -30 to 30.
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>((state >> 24) % 61) - 30;
            // The max with 1 keeps a width or height of 1 from dividing by zero.
            const int r = (x * 255) / std::max(width - 1, 1) + noise;
            const int g = (y * 255) / std::max(height - 1, 1) - noise;
            // The remainder keeps the sign of a negative sum: at x = y = 0 with noise -30, b is
            // -90, and the absolute value below makes it 90.
            const int b = ((x + y) * 7 + noise * 3) % 256;
            row[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255),
                          std::clamp(b < 0 ? -b : b, 0, 255));
        }
    }
    return image;
}

QImage MakeFlat(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QString SaveImage(const QImage &image, const QString &path, const char *format)
{
    QImageWriter writer(path, format);
    if (QByteArray(format) == "JPEG")
        writer.setQuality(95);
    // A failed write fails the test with the writer's reason, but the path is still returned so
    // the caller goes on.
    EXPECT_TRUE(writer.write(image))
        << qPrintable(path) << ": " << qPrintable(writer.errorString());
    return path;
}

QByteArray MakeBmp(int width, int height, int bpp, const std::vector<std::uint32_t> &pixels,
                   const std::vector<std::uint32_t> &palette)
{
    // Rows are padded to a multiple of 4 bytes: 3 pixels at 4 bits are 12 bits, rounded up to 4
    // bytes.
    const int stride = ((width * bpp + 31) / 32) * 4;
    const int paletteBytes = static_cast<int>(palette.size()) * 4;
    const int offset = 14 + 40 + paletteBytes;
    QByteArray b(offset + stride * height, '\0');
    b[0] = 'B';
    b[1] = 'M';
    Put(b, 2, static_cast<std::uint32_t>(b.size()), 4);
    Put(b, 10, static_cast<std::uint32_t>(offset), 4);
    Put(b, 14, 40, 4);
    Put(b, 18, static_cast<std::uint32_t>(width), 4);
    Put(b, 22, static_cast<std::uint32_t>(height), 4);
    Put(b, 26, 1, 2);
    Put(b, 28, static_cast<std::uint32_t>(bpp), 2);
    Put(b, 30, 0, 4); // BI_RGB
    Put(b, 34, static_cast<std::uint32_t>(stride * height), 4);
    Put(b, 46, static_cast<std::uint32_t>(palette.size()), 4);
    for (size_t i = 0; i < palette.size(); ++i)
        Put(b, 54 + static_cast<int>(i) * 4, palette[i], 4);
    for (int y = 0; y < height; ++y) {
        // Pixel row 0 is the top, so it is stored last, as bottom-up bitmaps need.
        const int row = offset + (height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = pixels[static_cast<size_t>(y) * width + x];
            switch (bpp) {
            case 1:
                // Packed pixels fill each byte from its highest bits down: at 1 bit x = 0 takes
                // bit 7, at 4 bits even x takes the high nibble.
                b[row + x / 8] = static_cast<char>(b[row + x / 8] | (v & 1) << (7 - x % 8));
                break;
            case 4:
                b[row + x / 2] = static_cast<char>(b[row + x / 2] | (v & 0xF) << (4 * (1 - x % 2)));
                break;
            case 8: b[row + x] = static_cast<char>(v); break;
            case 16: Put(b, row + 2 * x, v, 2); break;
            case 32: Put(b, row + 4 * x, v, 4); break;
            default: ADD_FAILURE() << "depth " << bpp;
            }
        }
    }
    return b;
}

QByteArray MakeBmp32WithAlphaMask(int width, int height, const std::vector<std::uint32_t> &argb)
{
    const int header = 108;
    const int offset = 14 + header;
    QByteArray b(offset + width * 4 * height, '\0');
    b[0] = 'B';
    b[1] = 'M';
    Put(b, 2, static_cast<std::uint32_t>(b.size()), 4);
    Put(b, 10, static_cast<std::uint32_t>(offset), 4);
    Put(b, 14, header, 4);
    Put(b, 18, static_cast<std::uint32_t>(width), 4);
    // A negative height marks the rows top-down, so pixels go out in the order given; at 4 bytes
    // per pixel no row padding is needed.
    Put(b, 22, static_cast<std::uint32_t>(-height), 4); // top-down
    Put(b, 26, 1, 2);
    Put(b, 28, 32, 2);
    Put(b, 30, 3, 4); // BI_BITFIELDS
    Put(b, 34, static_cast<std::uint32_t>(width * 4 * height), 4);
    Put(b, 54, 0x00FF0000u, 4);
    Put(b, 58, 0x0000FF00u, 4);
    Put(b, 62, 0x000000FFu, 4);
    Put(b, 66, 0xFF000000u, 4);
    Put(b, 70, 0x73524742u, 4); // 'sRGB'
    for (int i = 0; i < width * height; ++i)
        Put(b, offset + 4 * i, argb[static_cast<size_t>(i)], 4);
    return b;
}

QByteArray MakeGifTwoPixels(QRgb colour0, QRgb colour1)
{
    // Two pixels, indexes 0 and 1, LZW with 2-bit minimum code size: clear,
    // 0, 1, end as 3-bit codes.
    const unsigned char head[] = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0};
    QByteArray b(reinterpret_cast<const char *>(head), sizeof head);
    // The two colour table entries follow the header as red, green and blue; any alpha in the
    // colours is dropped.
    for (QRgb c : {colour0, colour1}) {
        b.append(static_cast<char>(qRed(c)));
        b.append(static_cast<char>(qGreen(c)));
        b.append(static_cast<char>(qBlue(c)));
    }
    const unsigned char rest[] = {0x21, 0xF9, 4,    1, 0,   0, 0, 0, // entry 0 transparent
                                  0x2C, 0,    0,    0, 0,   2, 0, 1,
                                  0,    0,    2, // image, min code size
                                  2,    0x44, 0x0A, 0, 0x3B};
    b.append(reinterpret_cast<const char *>(rest), sizeof rest);
    return b;
}
