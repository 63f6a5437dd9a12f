/*
 * Checks the block protocol used to write firmware areas: the fixed table of areas with their
 * erase blocks, the split of an area into 522-byte data blocks carrying a 16-bit checksum high
 * byte first, short final blocks, and the parser that turns DLE-prefixed printer bytes into Ack or
 * Nak replies.
 */
#include "firmware/protocol/BlockProtocol.h"

#include "firmware/protocol/FirmwareImage.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

QByteArray RandomImage(unsigned seed)
{
    // A fixed seed makes the image the same on every run.
    std::mt19937 gen(seed);
    QByteArray image(kFirmwareImageSize, '\0');
    for (char &c : image)
        c = static_cast<char>(gen() & 0xFF);
    return image;
}

TEST(BlockProtocol, AreaTable)
{
    struct Expect {
        int value;
        const char *word;
        std::uint32_t start;
        std::uint32_t end;
        const char *eraseBlock;
        int stepMs;
    };
    const Expect expected[] = {
        {0, "program", 0x1D0000, 0x1F0000, "40f22022000000000000", 500},
        {2, "boot", 0x1F0000, 0x200000, "40f22223000000000000", 400},
        {3, "font", 0x190000, 0x1B0000, "40f21c1e000000000000", 500},
    };
    int count = 0;
    const BlockArea *areas = BlockAreas(&count);
    // Exactly three areas, checked in order against expected.
    ASSERT_EQ(count, 3);
    for (int i = 0; i < count; ++i) {
        const Expect &e = expected[i];
        EXPECT_EQ(areas[i].value, e.value);
        EXPECT_STREQ(areas[i].word, e.word);
        EXPECT_EQ(areas[i].start, e.start);
        EXPECT_EQ(areas[i].end, e.end);
        EXPECT_EQ(areas[i].eraseStepMs, e.stepMs);
        EXPECT_EQ(BuildEraseBlock(areas[i]), QByteArray::fromHex(e.eraseBlock)) << e.word;
        EXPECT_EQ(BlockAreaByValue(e.value), &areas[i]);
        EXPECT_EQ(BlockAreaByWord(QString::fromLatin1(e.word)), &areas[i]);
    }
    EXPECT_EQ(BlockAreaByValue(1), nullptr); // the extension font cannot be chosen
    EXPECT_EQ(BlockAreaByWord(QStringLiteral("ext-font")), nullptr);
}

TEST(BlockProtocol, BootAreaIs128BlocksTheLastOneClosing)
{
    const QByteArray image = RandomImage(7);
    // Boot spans 0x1F0000 to 0x200000, 65,536 bytes, which is 128 blocks of 512.
    BlockSequence seq(*BlockAreaByValue(2), image);
    // The sequence starts on its erase step, before any data block.
    EXPECT_TRUE(seq.IsErase());
    EXPECT_EQ(seq.DataBlockCount(), 128);
    std::vector<QByteArray> blocks;
    // Next steps to each data block in turn and returns false after the last.
    while (seq.Next())
        blocks.push_back(seq.Current());
    ASSERT_EQ(blocks.size(), 128u);
    for (size_t i = 0; i < blocks.size(); ++i) {
        const QByteArray &b = blocks[i];
        // 8 head bytes, 512 data bytes and 2 checksum bytes.
        ASSERT_EQ(b.size(), 522);
        // Only the last block's head differs in its first four bytes.
        EXPECT_EQ(b.left(4), QByteArray::fromHex(i + 1 < blocks.size() ? "40f00200" : "40f10200"));
        const std::uint32_t address = 0x1F0000 + static_cast<std::uint32_t>(i) * 512;
        EXPECT_EQ(BlockAddress(b), address);
        EXPECT_EQ(b.mid(8, 512), image.mid(static_cast<qsizetype>(address), 512));
        const std::uint16_t sum =
            FirmwareChecksum(reinterpret_cast<const unsigned char *>(b.constData()) + 8, 512);
        EXPECT_EQ(static_cast<unsigned char>(b[520]), sum >> 8);
        EXPECT_EQ(static_cast<unsigned char>(b[521]), sum & 0xFF);
    }
    // The last address is 0x1F0000 + 127 x 512 = 0x1FFE00.
    EXPECT_EQ(blocks.back().mid(4, 4), QByteArray::fromHex("001ffe00"));
    EXPECT_TRUE(seq.AtEnd());
    EXPECT_FALSE(seq.Next());
}

TEST(BlockProtocol, DataBlockLengthsAndChecksum)
{
    const QByteArray ff(kFirmwareImageSize, static_cast<char>(0xFF));
    // All FF: 512 x 255 = 130,560 -> FE 00.
    const QByteArray full = BuildDataBlock(ff, 0x1000, 0x2000);
    EXPECT_EQ(full.left(8), QByteArray::fromHex("40f0020000001000"));
    // The checksum keeps 16 bits: 130,560 is 0x1FE00.
    EXPECT_EQ(full.right(2), QByteArray::fromHex("fe00"));
    // Exactly 512 left: the last block.
    EXPECT_EQ(BuildDataBlock(ff, 0x1E00, 0x2000).left(4), QByteArray::fromHex("40f10200"));
    // Fewer left: a short last block, its length in the head.
    const QByteArray shortBlock = BuildDataBlock(ff, 0x1F9C, 0x2000);
    EXPECT_EQ(shortBlock.size(), 100 + 10);
    EXPECT_EQ(shortBlock.left(8), QByteArray::fromHex("40f1006400001f9c"));
    EXPECT_EQ(shortBlock.right(2), QByteArray::fromHex("639c")); // 100 x 255 = 25,500
}

TEST(BlockProtocol, DleReplies)
{
    struct Case {
        const char *name;
        const char *bytes;
        std::vector<PrinterReply> replies; // one per byte
        bool dleLeft;
    };
    using R = PrinterReply;
    // Only DLE directly followed by 06 or 15 yields Ack or Nak; a second DLE or another byte
    // cancels the pending DLE, and a bare 06 or 15 is ignored.
    const Case cases[] = {
        {"ack", "1006", {R::None, R::Ack}, false},
        {"nak", "1015", {R::None, R::Nak}, false},
        {"06 alone", "06", {R::None}, false},
        {"15 alone", "15", {R::None}, false},
        {"10 10 06", "101006", {R::None, R::None, R::None}, false},
        {"other after DLE", "104106", {R::None, R::None, R::None}, false},
        {"noise then ack", "41421006", {R::None, R::None, R::None, R::Ack}, false},
        {"dangling DLE", "100610", {R::None, R::Ack, R::None}, true},
    };
    for (const Case &c : cases) {
        DleReplyParser parser;
        const QByteArray bytes = QByteArray::fromHex(c.bytes);
        std::vector<PrinterReply> got;
        for (const char b : bytes)
            got.push_back(parser.Feed(static_cast<unsigned char>(b)));
        EXPECT_EQ(got, c.replies) << c.name;
        // DleSeen is true only when the input ends on an unanswered DLE.
        EXPECT_EQ(parser.DleSeen(), c.dleLeft) << c.name;
    }
    DleReplyParser parser;
    parser.Feed(kDle);
    // Clear drops the pending DLE, so the next ACK byte is not taken as a reply.
    parser.Clear();
    EXPECT_EQ(parser.Feed(kAck), PrinterReply::None);
}

} // namespace
