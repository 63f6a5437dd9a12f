/*
 * Turns a column-major NV raster into a one-bit QImage for display, or prefixes it with the NV
 * header for the define command. Both take the raster's length and its dot sizes.
 */
#include "cli/RasterPicture.h"

#include "logo/protocol/NvCommands.h"

QImage RasterToImage(const std::uint8_t *raster, int length, int widthNV, int heightNV)
{
    // The length must be exactly width times height over 8. For example, 16 x 8 dots need 16
    // bytes.
    if (widthNV <= 0 || heightNV <= 0 || widthNV % 8 != 0 || heightNV % 8 != 0 ||
        static_cast<long long>(widthNV) * heightNV / 8 != length)
        return QImage();
    QImage image(widthNV, heightNV, QImage::Format_Mono);
    if (image.isNull())
        return image;
    // Index 0 white, 1 black: a set raster bit is a set pixel bit.
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    image.fill(0);
    // Each dot column takes heightNV/8 consecutive bytes. Bit b of byte k is row k*8+b. Column x
    // sets bit 0x80>>(x&7) of byte x>>3 in that row, so column 9 sets 0x40 in byte 1.
    const int columnBytes = heightNV / 8;
    for (int x = 0; x < widthNV; ++x) {
        const std::uint8_t *column = raster + static_cast<size_t>(x) * columnBytes;
        const uchar mask = static_cast<uchar>(0x80 >> (x & 7));
        for (int k = 0; k < columnBytes; ++k) {
            const std::uint8_t byte = column[k];
            if (byte == 0)
                continue;
            for (int bit = 0; bit < 8; ++bit) {
                if (byte & (0x80 >> bit))
                    image.scanLine(k * 8 + bit)[x >> 3] |= mask;
            }
        }
    }
    return image;
}

QByteArray RasterBlock(const std::uint8_t *raster, int length, int widthNV, int heightNV)
{
    QByteArray block = NvImageBlockHeader(widthNV, heightNV);
    // An empty header means the sizes do not fit it. A negative length is refused too, so append
    // never gets one.
    if (block.isEmpty() || length < 0)
        return QByteArray();
    block.append(reinterpret_cast<const char *>(raster), length);
    return block;
}
