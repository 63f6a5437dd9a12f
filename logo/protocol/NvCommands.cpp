/*
 * Builds the byte strings of the NV image commands, plus what a write that stopped partway still
 * owes the printer so its parser ends on a command boundary. Every builder goes through Bytes.
 * Each *Rest function rebuilds the full command and lets CommandRest cut off the bytes already
 * sent. Where a define header was only partly sent, empty blocks are added after its missing
 * bytes.
 */
#include "logo/protocol/NvCommands.h"

#include "ports/Delivery.h"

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
    // Integer division drops any remainder; e.g. widthNV 1024 gives x = 128, written low byte
    // first as 80 00.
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
    // The same question ends every job whose delivery is confirmed.
    return PrinterCheckCommand();
}

QByteArray CommandRest(const QByteArray &command, int sent)
{
    if (sent <= 0 || sent >= command.size())
        return QByteArray();
    return command.mid(sent);
}

QByteArray NvEmptyBlocks(int count)
{
    QByteArray blocks;
    for (int i = 0; i < count; ++i)
        blocks += NvImageBlockHeader(0, 0);
    return blocks;
}

QByteArray NvWhiteRaster(int length)
{
    return QByteArray(length > 0 ? length : 0, '\0');
}

QByteArray NvDefineHeaderRest(std::uint8_t imageCount, int sent)
{
    if (sent == kSentUnknown)
        return QByteArray(1, '\0');
    const QByteArray rest = CommandRest(NvDefineHeader(imageCount), sent);
    // Nothing is added when the header went whole (sent 3) or not at all. Empty blocks follow only
    // a partly sent header; e.g. sent 2 of 1C 71 03 gives 03 followed by three blocks of four
    // zeros.
    return rest.isEmpty() ? rest : rest + NvEmptyBlocks(imageCount);
}

QByteArray NvBlockHeaderRest(const QByteArray &header, int sent)
{
    if (sent == kSentUnknown)
        return NvEmptyBlocks(1);
    return CommandRest(header, sent);
}

QByteArray NvEraseAllRest(int sent)
{
    if (sent == kSentUnknown)
        return NvDefineHeaderRest(1, kSentUnknown) + NvBlockHeaderRest(QByteArray(), kSentUnknown);
    // A known count is handled like any other command: only the unsent tail of the define header
    // and its single block is returned.
    return CommandRest(NvEraseAll(), sent);
}
