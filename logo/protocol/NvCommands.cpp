#include "logo/protocol/NvCommands.h"

namespace {

QByteArray Bytes(std::initializer_list<std::uint8_t> bytes)
{
    QByteArray out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::uint8_t b : bytes)
        out.append(static_cast<char>(b));
    return out;
}

} // namespace

QByteArray NvDefineHeader(std::uint8_t imageCount)
{
    return Bytes({0x1C, 0x71, imageCount});
}

QByteArray NvImageBlockHeader(int widthNV, int heightNV)
{
    const int x = widthNV / 8;
    const int y = heightNV / 8;
    if (x < 0 || y < 0 || x > 0xFFFF || y > 0xFFFF)
        return QByteArray();
    return Bytes({static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(x >> 8),
                  static_cast<std::uint8_t>(y & 0xFF), static_cast<std::uint8_t>(y >> 8)});
}

QByteArray NvEraseAll()
{
    return NvDefineHeader(1) + NvImageBlockHeader(0, 0);
}

QByteArray NvPrintImage(std::uint8_t imageNumber, std::uint8_t mode)
{
    return Bytes({0x1C, 0x70, imageNumber, mode});
}

QByteArray PrinterInitialize()
{
    return Bytes({0x1B, 0x40});
}

QByteArray PrinterCheck()
{
    return Bytes({0x1D, 0x49, 0x01});
}
