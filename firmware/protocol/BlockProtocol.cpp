/*
 * Builds the blocks of the flash loader's protocol and walks one area through them. BlockSequence
 * starts on the erase block of its area. Each Next builds the data block at the current address
 * with BuildDataBlock, then moves the address on by that block's data length, read back with
 * BlockDataLength. DleReplyParser is fed the printer's reply bytes one at a time. Between calls it
 * keeps only whether the last byte was a DLE.
 */
#include "firmware/protocol/BlockProtocol.h"

#include "firmware/protocol/FirmwareImage.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

// Area values are 0, 2 and 3, so BlockAreaByValue(1) finds no area.
constexpr BlockArea kBlockAreas[] = {
    {0, "program", 0x1D0000, 0x1F0000, {0x20, 0x22}, 500},
    {2, "boot", 0x1F0000, 0x200000, {0x22, 0x23}, 400},
    {3, "font", 0x190000, 0x1B0000, {0x1C, 0x1E}, 500},
};

void PutBe16(unsigned char *at, std::uint32_t v)
{
    at[0] = static_cast<unsigned char>(v >> 8);
    at[1] = static_cast<unsigned char>(v);
}

void PutBe32(unsigned char *at, std::uint32_t v)
{
    PutBe16(at, v >> 16);
    PutBe16(at + 2, v);
}

} // namespace

const BlockArea *BlockAreas(int *count)
{
    *count = static_cast<int>(std::size(kBlockAreas));
    return kBlockAreas;
}

const BlockArea *BlockAreaByValue(int value)
{
    for (const BlockArea &area : kBlockAreas) {
        if (area.value == value)
            return &area;
    }
    return nullptr;
}

const BlockArea *BlockAreaByWord(const QString &word)
{
    for (const BlockArea &area : kBlockAreas) {
        if (word.compare(QLatin1String(area.word), Qt::CaseInsensitive) == 0)
            return &area;
    }
    return nullptr;
}

QByteArray BuildEraseBlock(const BlockArea &area)
{
    // The block is ten zero bytes and only the command and area bytes are set. The address and
    // checksum fields stay zero, so BlockAddress reads 0 and BlockDataLength 0.
    QByteArray block(kBlockOverhead, '\0');
    auto *b = reinterpret_cast<unsigned char *>(block.data());
    b[0] = 0x40;
    b[1] = 0xF2;
    b[2] = area.erase[0];
    b[3] = area.erase[1];
    return block;
}

QByteArray BuildDataBlock(const QByteArray &image, std::uint32_t address, std::uint32_t end)
{
    // Example: address 0x1D0000 and end 0x1F0000 leave 0x20000 bytes, so the length is 512, the
    // command is F0 and the block is 522 bytes. With exactly 512 left, the block still carries 512
    // bytes but F1 marks it as the last. An address at or past end gives an empty F1 block.
    const std::uint32_t left = end > address ? end - address : 0;
    const int length = static_cast<int>(std::min<std::uint32_t>(left, kBlockDataMax));
    QByteArray block(length + kBlockOverhead, '\0');
    auto *b = reinterpret_cast<unsigned char *>(block.data());
    b[0] = 0x40;
    b[1] = left > kBlockDataMax ? 0xF0 : 0xF1;
    PutBe16(b + 2, static_cast<std::uint32_t>(length));
    PutBe32(b + 4, address);
    // Image bytes past the image's end are not copied. Those data bytes stay zero and still enter
    // the checksum.
    const qsizetype available =
        std::clamp<qsizetype>(image.size() - static_cast<qsizetype>(address), 0, length);
    if (available > 0)
        std::memcpy(b + 8, image.constData() + address, static_cast<std::size_t>(available));
    PutBe16(b + 8 + length, FirmwareChecksum(b + 8, static_cast<std::size_t>(length)));
    return block;
}

int BlockDataLength(const QByteArray &block)
{
    if (block.size() < kBlockOverhead)
        return 0;
    return static_cast<int>(block.size()) - kBlockOverhead;
}

std::uint32_t BlockAddress(const QByteArray &block)
{
    if (block.size() < 8)
        return 0;
    const auto *b = reinterpret_cast<const unsigned char *>(block.constData());
    return (std::uint32_t{b[4]} << 24) | (std::uint32_t{b[5]} << 16) | (std::uint32_t{b[6]} << 8) |
           b[7];
}

PrinterReply DleReplyParser::Feed(unsigned char byte)
{
    if (m_bDleSeen) {
        m_bDleSeen = false;
        if (byte == kAck)
            return PrinterReply::Ack;
        if (byte == kNak)
            return PrinterReply::Nak;
        return PrinterReply::None;
    }
    if (byte == kDle)
        m_bDleSeen = true;
    return PrinterReply::None;
}

BlockSequence::BlockSequence(const BlockArea &area, QByteArray image)
    : m_area(area), m_image(std::move(image)), m_block(BuildEraseBlock(area)), m_address(area.start)
{}

bool BlockSequence::Next()
{
    if (AtEnd())
        return false;
    m_block = BuildDataBlock(m_image, m_address, m_area.end);
    m_address += static_cast<std::uint32_t>(BlockDataLength(m_block));
    m_bErase = false;
    return true;
}

int BlockSequence::DataBlockCount() const
{
    const std::uint32_t size = m_area.end - m_area.start;
    return static_cast<int>((size + kBlockDataMax - 1) / kBlockDataMax);
}
