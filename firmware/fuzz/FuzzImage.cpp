// Fuzzes the firmware image check and the area tables. Input: a byte choosing
// how the file is made (taken as it is, or padded with FF or cut to the image
// size so that the checks past the size are reached) and the area, two bytes
// for a data block's place, a byte that flips a byte of the file, then the
// file. Only the size and the mark decide the check; every frame and block
// holds its area's bytes (FF where the file ends) with the right length,
// address and sum; every area is found by its value and by its word.

#include "firmware/protocol/BlockProtocol.h"
#include "firmware/protocol/FirmwareImage.h"
#include "tests/support/FuzzInput.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint16_t Le16(const QByteArray &b, int at)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                      static_cast<std::uint8_t>(b[at + 1]) << 8);
}

std::uint32_t Be(const QByteArray &b, int at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
    return v;
}

void CheckTables(const QString &word)
{
    int count = 0;
    const FirmwareArea *areas = FirmwareAreas(&count);
    FUZZ_CHECK(count > 0);
    for (int i = 0; i < count; ++i) {
        FUZZ_CHECK(FirmwareAreaByValue(areas[i].value) == &areas[i]);
        FUZZ_CHECK(FirmwareAreaByWord(QString::fromLatin1(areas[i].word)) == &areas[i]);
        FUZZ_CHECK(areas[i].offset >= 0 && areas[i].length > 0 &&
                   areas[i].offset + areas[i].length <= kFirmwareImageSize);
    }
    if (const FirmwareArea *a = FirmwareAreaByWord(word))
        FUZZ_CHECK(FirmwareAreaByWord(QString::fromLatin1(a->word)) == a);
    const BlockArea *blocks = BlockAreas(&count);
    FUZZ_CHECK(count > 0);
    for (int i = 0; i < count; ++i) {
        FUZZ_CHECK(BlockAreaByValue(blocks[i].value) == &blocks[i]);
        FUZZ_CHECK(BlockAreaByWord(QString::fromLatin1(blocks[i].word)) == &blocks[i]);
        FUZZ_CHECK(blocks[i].start < blocks[i].end && blocks[i].end <= kFirmwareImageSize);
    }
    if (const BlockArea *a = BlockAreaByWord(word))
        FUZZ_CHECK(BlockAreaByWord(QString::fromLatin1(a->word)) == a);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const std::uint8_t how = in.Byte();
    const std::uint16_t place = in.Word();
    const std::uint8_t flip = in.Byte();
    std::size_t length = 0;
    const std::uint8_t *bytes = in.Take(in.Left(), &length);
    // The file's bytes as they lie in the input, so that a read past them is
    // seen; a sized copy where the image size is wanted.
    const QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes),
                                                   static_cast<qsizetype>(length));
    // The padded file lives in one buffer for every run: a fresh 2 MiB image
    // (and a second one for the flipped byte) each run cost more in page
    // faults than all the checks.
    static QByteArray padded;
    const QByteArray *chosen = &raw;
    if (how & 1) {
        padded.resize(kFirmwareImageSize);
        const std::size_t kept = std::min<std::size_t>(length, kFirmwareImageSize);
        if (kept > 0)
            std::memcpy(padded.data(), bytes, kept);
        std::memset(padded.data() + kept, 0xFF, kFirmwareImageSize - kept);
        // The mark most of the time, so that the rest is reached.
        if (how & 2)
            padded.replace(kFirmwareMarkOffset, 3, "100");
        chosen = &padded;
    }
    const QByteArray &image = *chosen;

    CheckTables(QString::fromLatin1(raw.left(16)));

    const FirmwareFileCheck check = CheckFirmwareImage(image);
    const bool marked = HasFirmwareMark(image);
    if (image.size() != kFirmwareImageSize)
        FUZZ_CHECK(check == FirmwareFileCheck::WrongSize);
    else
        FUZZ_CHECK(check == (marked ? FirmwareFileCheck::Ok : FirmwareFileCheck::WrongMark));
    // A byte outside the mark does not count.
    if (!image.isEmpty()) {
        // The padded buffer is flipped in place and put back; the file as it
        // lies in the input is copied, so that it stays read-only.
        QByteArray copy;
        QByteArray &other =
            chosen == &padded ? padded : (copy = QByteArray(raw.constData(), raw.size()));
        qsizetype at = static_cast<qsizetype>(place) * 64 % other.size();
        if (at >= kFirmwareMarkOffset && at < kFirmwareMarkOffset + 3)
            at = 0;
        const char was = other[at];
        other[at] = static_cast<char>(was ^ (flip | 1));
        FUZZ_CHECK(CheckFirmwareImage(other) == check);
        other[at] = was;
    }
    // The frame of one area.
    int count = 0;
    const FirmwareArea *areas = FirmwareAreas(&count);
    const FirmwareArea &area = areas[(how >> 2) % count];
    const QByteArray frame = BuildDownloadFrame(image, area);
    FUZZ_CHECK(frame.size() == kFrameHeadSize + area.length);
    FUZZ_CHECK(frame[0] == 0x01 && frame[1] == 0x11 && frame[2] == area.letter && frame[3] == 0x25);
    FUZZ_CHECK((Le16(frame, 4) | std::uint32_t{Le16(frame, 6)} << 16) ==
               static_cast<std::uint32_t>(area.length + kFrameHeadSize));
    // The area's bytes as the flash gets them: the file's, then FF where the
    // file does not reach. Compared where they lie: copies of a 1 MiB area
    // cost more than the checks.
    const int fromFile = std::clamp(static_cast<int>(image.size()) - area.offset, 0, area.length);
    const char *carriedByFrame = frame.constData() + kFrameHeadSize;
    if (fromFile > 0)
        FUZZ_CHECK(std::memcmp(carriedByFrame, image.constData() + area.offset,
                               static_cast<std::size_t>(fromFile)) == 0);
    static const QByteArray erased(kFirmwareImageSize, '\xFF');
    FUZZ_CHECK(std::memcmp(carriedByFrame + fromFile, erased.constData(),
                           static_cast<std::size_t>(area.length - fromFile)) == 0);
    const std::uint32_t fileSum =
        fromFile > 0 ? FirmwareChecksum(reinterpret_cast<const unsigned char *>(image.constData()) +
                                            area.offset,
                                        static_cast<std::size_t>(fromFile))
                     : 0;
    const auto sum = static_cast<std::uint16_t>(
        (fileSum + 0xFFu * static_cast<std::uint32_t>(area.length - fromFile)) & 0xFFFF);
    FUZZ_CHECK(FrameChecksum(frame) == sum);
    FUZZ_CHECK(Le16(frame, 8) == sum);

    // The blocks of one area of the older download.
    const BlockArea *blocks = BlockAreas(&count);
    const BlockArea &blockArea = blocks[(how >> 5) % count];
    const QByteArray erase = BuildEraseBlock(blockArea);
    FUZZ_CHECK(BlockDataLength(erase) == 0);
    FUZZ_CHECK(static_cast<std::uint8_t>(erase[2]) == blockArea.erase[0] &&
               static_cast<std::uint8_t>(erase[3]) == blockArea.erase[1]);
    if (image.size() < static_cast<qsizetype>(blockArea.end))
        return 0;
    const std::uint32_t span = blockArea.end - blockArea.start;
    const std::uint32_t address = blockArea.start + static_cast<std::uint32_t>(place) * 512 % span;
    const QByteArray block = BuildDataBlock(image, address, blockArea.end);
    const int carried = static_cast<int>(std::min<std::uint32_t>(512, blockArea.end - address));
    FUZZ_CHECK(BlockAddress(block) == address);
    FUZZ_CHECK(BlockDataLength(block) == carried);
    FUZZ_CHECK(block.size() == kBlockOverhead + carried);
    FUZZ_CHECK(static_cast<std::uint8_t>(block[0]) == 0x40);
    FUZZ_CHECK(static_cast<std::uint8_t>(block[1]) ==
               (blockArea.end - address > 512 ? 0xF0 : 0xF1));
    const QByteArray carriedBytes = image.mid(address, carried);
    FUZZ_CHECK(block.mid(8, carried) == carriedBytes);
    FUZZ_CHECK(Be(block, 8 + carried, 2) ==
               FirmwareChecksum(reinterpret_cast<const unsigned char *>(carriedBytes.constData()),
                                static_cast<std::size_t>(carried)));
    return 0;
}
