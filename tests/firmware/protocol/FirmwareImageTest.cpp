/*
 * Tests the firmware image checks: whether a file has the right size and three-byte mark, the
 * table of flash areas and its lookups, and the download frame built for an area. A frame is a
 * 10-byte header followed by that area's bytes. The tests also cover the 16-bit checksum of those
 * bytes. Each test builds its own image from a fixed seed, so runs repeat exactly and no state is
 * shared between tests.
 */
#include "firmware/protocol/FirmwareImage.h"

#include "core/MsgNumbers.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The same seed always gives the same bytes. The mark "100" is written over the random bytes so
// that a full-size image passes the check.
QByteArray RandomImage(unsigned seed, int size = kFirmwareImageSize)
{
    std::mt19937 gen(seed);
    QByteArray image(size, '\0');
    for (char &c : image)
        c = static_cast<char>(gen() & 0xFF);
    // Images too short to hold the mark are left fully random, so the replace never reaches past
    // the end.
    if (size >= kFirmwareMarkOffset + 3)
        image.replace(kFirmwareMarkOffset, 3, "100");
    return image;
}

// Casts through unsigned char so that bytes 0x80 to 0xFF read as 128 to 255 instead of negative
// values.
unsigned Byte(const QByteArray &b, int i)
{
    return static_cast<unsigned char>(b[i]);
}

TEST(FirmwareImage, SizeAndMarkDecideWhetherAFileIsSent)
{
    struct Case {
        const char *name;
        int size;
        const char *mark;
        FirmwareFileCheck expected;
    };
    const Case cases[] = {
        {"exact size and mark", kFirmwareImageSize, "100", FirmwareFileCheck::Ok},
        {"one byte short", kFirmwareImageSize - 1, "100", FirmwareFileCheck::WrongSize},
        {"one byte long", kFirmwareImageSize + 1, "100", FirmwareFileCheck::WrongSize},
        {"empty", 0, nullptr, FirmwareFileCheck::WrongSize},
        {"mark 101", kFirmwareImageSize, "101", FirmwareFileCheck::WrongMark},
        {"mark 000", kFirmwareImageSize, "000", FirmwareFileCheck::WrongMark},
    };
    for (const Case &c : cases) {
        QByteArray image(c.size, 'x');
        // The empty case has no mark and no room for one. The short and long cases still carry a
        // correct mark, so only their size can fail.
        if (c.mark && c.size >= kFirmwareMarkOffset + 3)
            image.replace(kFirmwareMarkOffset, 3, c.mark);
        EXPECT_EQ(CheckFirmwareImage(image), c.expected) << c.name;
    }
    // The last byte is not part of the mark.
    QByteArray image = RandomImage(1);
    // Changing the final byte must still pass, which shows that the mark check reads only its
    // three bytes.
    image[kFirmwareImageSize - 1] = 'Z';
    EXPECT_EQ(CheckFirmwareImage(image), FirmwareFileCheck::Ok);
}

TEST(FirmwareImage, AreaTable)
{
    struct Expect {
        int value;
        const char *word;
        int offset;
        int length;
        char letter;
        int confirm;
    };
    const Expect expected[] = {
        {0, "program", 0x20000, 0x96000, 'R', 0},
        {1, "ext-font", 0x100000, 0x100000, 'F', kMsgConfirmExtFontArea},
        {3, "downloader", 0xC000, 0x14000, 'D', kMsgConfirmDownloaderArea},
        {4, "boot", 0, 0xC000, 'B', kMsgConfirmBootArea},
    };
    int count = 0;
    const FirmwareArea *areas = FirmwareAreas(&count);
    // Value 2 is left out of the table, so values are not indexes.
    ASSERT_EQ(count, 4);
    for (int i = 0; i < count; ++i) {
        const Expect &e = expected[i];
        EXPECT_EQ(areas[i].value, e.value);
        EXPECT_STREQ(areas[i].word, e.word);
        EXPECT_EQ(areas[i].offset, e.offset);
        EXPECT_EQ(areas[i].length, e.length);
        EXPECT_EQ(areas[i].letter, e.letter);
        EXPECT_EQ(areas[i].confirmMessage, e.confirm);
        EXPECT_EQ(FirmwareAreaByValue(e.value), &areas[i]);
        // The lookup by word is checked with the word upper-cased, so it must match regardless of
        // letter case.
        EXPECT_EQ(FirmwareAreaByWord(QString::fromLatin1(e.word).toUpper()), &areas[i]);
    }
    EXPECT_EQ(FirmwareAreaByValue(2), nullptr);
    EXPECT_EQ(FirmwareAreaByWord(QStringLiteral("font")), nullptr);
}

TEST(FirmwareImage, ProgramFrameOfZeroBytes)
{
    QByteArray image = RandomImage(2);
    image.replace(0x20000, 0x96000, QByteArray(0x96000, '\0'));
    const QByteArray frame = BuildDownloadFrame(image, *FirmwareAreaByValue(0));
    // 0x96000 is 614400 bytes of program area, plus the 10-byte header.
    ASSERT_EQ(frame.size(), 614400 + 10);
    // The header is 01 11, then 'R' (0x52), then 25, then the frame length 614410 = 0x0009600A
    // written little-endian as 0a 60 09 00, then two zero bytes.
    EXPECT_EQ(frame.left(10), QByteArray::fromHex("011152250a6009000000"));
    EXPECT_EQ(frame.mid(10), QByteArray(614400, '\0'));
}

TEST(FirmwareImage, EveryAreaFrameCarriesItsBytesAndSum)
{
    const QByteArray image = RandomImage(3);
    int count = 0;
    const FirmwareArea *areas = FirmwareAreas(&count);
    for (int i = 0; i < count; ++i) {
        const FirmwareArea &area = areas[i];
        const QByteArray frame = BuildDownloadFrame(image, area);
        ASSERT_EQ(frame.size(), area.length + 10) << area.word;
        EXPECT_EQ(Byte(frame, 0), 0x01u);
        EXPECT_EQ(Byte(frame, 1), 0x11u);
        EXPECT_EQ(frame[2], area.letter);
        EXPECT_EQ(Byte(frame, 3), 0x25u);
        // The length field is little-endian and counts the header as well as the area bytes.
        const unsigned length =
            Byte(frame, 4) | Byte(frame, 5) << 8 | Byte(frame, 6) << 16 | Byte(frame, 7) << 24;
        EXPECT_EQ(length, static_cast<unsigned>(area.length + 10));
        EXPECT_EQ(frame.mid(10), image.mid(area.offset, area.length)) << area.word;
        unsigned sum = 0;
        for (int k = 0; k < area.length; ++k)
            sum += Byte(image, area.offset + k);
        // The checksum is the plain byte sum of the area, kept to 16 bits.
        EXPECT_EQ(FrameChecksum(frame), sum % 65536) << area.word;
    }
    // Boot: 49,162 bytes, length field 0A C0 00 00.
    const QByteArray boot = BuildDownloadFrame(image, *FirmwareAreaByValue(4));
    EXPECT_EQ(boot.size(), 49162);
    EXPECT_EQ(boot.mid(4, 4), QByteArray::fromHex("0ac00000"));
}

TEST(FirmwareImage, ChecksumWrapsAtSixteenBits)
{
    // 512 × 255 = 130560 = 0x1FE00; dropping everything above 16 bits leaves 0xFE00.
    const QByteArray ff(512, static_cast<char>(0xFF));
    EXPECT_EQ(FirmwareChecksum(reinterpret_cast<const unsigned char *>(ff.constData()), 512),
              0xFE00);
    // 0x10101 single-byte ones sum to 65793, and 65793 − 65536 = 257 = 0x0101.
    const QByteArray many(0x10101, static_cast<char>(0x01));
    EXPECT_EQ(FirmwareChecksum(reinterpret_cast<const unsigned char *>(many.constData()),
                               static_cast<std::size_t>(many.size())),
              0x0101);
}

TEST(FirmwareImage, ShortImageLeavesErasedBytesInTheFrame)
{
    // The program area starts at 0x20000, so this image supplies only its first 16 bytes. The rest
    // of the frame reads as 0xFF.
    const QByteArray image(0x20010, 'A');
    const QByteArray frame = BuildDownloadFrame(image, *FirmwareAreaByValue(0));
    EXPECT_EQ(frame.mid(10, 16), QByteArray(16, 'A'));
    EXPECT_EQ(frame.mid(26, 4), QByteArray(4, static_cast<char>(0xFF)));
}

} // namespace
