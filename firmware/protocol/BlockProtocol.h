#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// The block protocol of the TAMRO10's flash loader. After an erase block the
// printer takes 512-byte data blocks and answers each with DLE ACK (next
// block) or DLE NAK (the same block again). Fields are big-endian.

constexpr int kBlockDataMax = 512;
constexpr int kBlockOverhead = 10;
constexpr int kBlockBufferSize = 520;
constexpr unsigned char kDle = 0x10;
constexpr unsigned char kAck = 0x06;
constexpr unsigned char kNak = 0x15;

// One flash region: the value of its button, the command-line word, its
// addresses (the image file is read at the same offsets), the two area bytes
// of its erase block and the step of the wait while the printer erases.
struct BlockArea {
    int value;
    const char *word;
    std::uint32_t start;
    std::uint32_t end;
    unsigned char erase[2];
    int eraseStepMs;
};

const BlockArea *BlockAreas(int *count);
const BlockArea *BlockAreaByValue(int value);
const BlockArea *BlockAreaByWord(const QString &word);

// 40 F2, the area bytes, 00 00 00 00, checksum 00 00.
QByteArray BuildEraseBlock(const BlockArea &area);
// The data block at address: 40 F0 when more than 512 bytes are left before
// end, else 40 F1 with the rest; length and address, the bytes of the image at
// that address, the sum of those bytes modulo 65,536. The image must reach
// end.
QByteArray BuildDataBlock(const QByteArray &image, std::uint32_t address, std::uint32_t end);
// The bytes a block carries, 0 for an erase block.
int BlockDataLength(const QByteArray &block);
std::uint32_t BlockAddress(const QByteArray &block);

enum class PrinterReply { None, Ack, Nak };

// The printer's replies: 10 then 06 (ACK) or 15 (NAK). The byte after a DLE
// is always taken as its partner, so 10 10 06 is nothing; any byte outside a
// pair is ignored.
class DleReplyParser {
public:
    PrinterReply Feed(unsigned char byte);
    // Forgets a DLE seen before a block went out.
    void Clear() { m_bDleSeen = false; }
    bool DleSeen() const { return m_bDleSeen; }

private:
    bool m_bDleSeen = false;
};

// The blocks of one download in order: the erase block first, then the data
// blocks up to the end of the area.
class BlockSequence {
public:
    BlockSequence(const BlockArea &area, QByteArray image);

    const QByteArray &Current() const { return m_block; }
    bool IsErase() const { return m_bErase; }
    // The address after the current block's data.
    std::uint32_t Address() const { return m_address; }
    bool AtEnd() const { return m_address >= m_area.end; }
    // Makes the next data block current; false when the area is done.
    bool Next();
    // Data blocks of the whole area.
    int DataBlockCount() const;
    const BlockArea &Area() const { return m_area; }

private:
    const BlockArea &m_area;
    QByteArray m_image;
    QByteArray m_block;
    std::uint32_t m_address;
    bool m_bErase = true;
};
