/*
 * Checks a firmware image file and cuts one area of it into a download frame. CheckFirmwareImage
 * looks only at the size and the mark. BuildDownloadFrame copies the area's bytes behind a
 * ten-byte head whose length and checksum fields are little-endian. FrameChecksum reads that
 * checksum back out of a built frame.
 */
#include "firmware/protocol/FirmwareImage.h"

#include "core/MsgNumbers.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr FirmwareArea kAreas[] = {
    {0, "program", 0x20000, 0x96000, 'R', 0},
    {1, "ext-font", 0x100000, 0x100000, 'F', kMsgConfirmExtFontArea},
    {3, "downloader", 0xC000, 0x14000, 'D', kMsgConfirmDownloaderArea},
    {4, "boot", 0, 0xC000, 'B', kMsgConfirmBootArea},
};

void PutLe32(unsigned char *at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(v >> (8 * i));
}

} // namespace

bool HasFirmwareMark(const QByteArray &image)
{
    return image.size() >= kFirmwareMarkOffset + 3 &&
           std::memcmp(image.constData() + kFirmwareMarkOffset, "100", 3) == 0;
}

FirmwareFileCheck CheckFirmwareImage(const QByteArray &image)
{
    // The size is checked first, so a file of the wrong size reports WrongSize whatever its mark.
    if (image.size() != kFirmwareImageSize)
        return FirmwareFileCheck::WrongSize;
    return HasFirmwareMark(image) ? FirmwareFileCheck::Ok : FirmwareFileCheck::WrongMark;
}

const FirmwareArea *FirmwareAreas(int *count)
{
    *count = static_cast<int>(std::size(kAreas));
    return kAreas;
}

const FirmwareArea *FirmwareAreaByValue(int value)
{
    for (const FirmwareArea &area : kAreas) {
        if (area.value == value)
            return &area;
    }
    return nullptr;
}

const FirmwareArea *FirmwareAreaByWord(const QString &word)
{
    for (const FirmwareArea &area : kAreas) {
        if (word.compare(QLatin1String(area.word), Qt::CaseInsensitive) == 0)
            return &area;
    }
    return nullptr;
}

std::uint16_t FirmwareChecksum(const unsigned char *data, std::size_t length)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; ++i)
        sum += data[i];
    // Only the low 16 bits are kept: 300 bytes of FF sum to 76,500, which gives 10,964.
    return static_cast<std::uint16_t>(sum & 0xFFFF);
}

QByteArray BuildDownloadFrame(const QByteArray &image, const FirmwareArea &area)
{
    // The whole frame starts as FF, so area bytes beyond the image's end stay FF and count in the
    // checksum.
    QByteArray frame(area.length + kFrameHeadSize, static_cast<char>(0xFF));
    auto *out = reinterpret_cast<unsigned char *>(frame.data());
    // For a full 2 MiB image and the program area, 0x200000 - 0x20000 is clamped to the area's
    // 0x96000 bytes. A count of zero or below copies nothing.
    const int available = std::clamp(static_cast<int>(image.size()) - area.offset, 0, area.length);
    if (available > 0)
        std::memcpy(out + kFrameHeadSize, image.constData() + area.offset,
                    static_cast<std::size_t>(available));
    out[0] = 0x01;
    out[1] = 0x11;
    out[2] = static_cast<unsigned char>(area.letter);
    out[3] = 0x25;
    PutLe32(out + 4, static_cast<std::uint32_t>(frame.size()));
    const std::uint16_t sum =
        FirmwareChecksum(out + kFrameHeadSize, static_cast<std::size_t>(area.length));
    out[8] = static_cast<unsigned char>(sum & 0xFF);
    out[9] = static_cast<unsigned char>(sum >> 8);
    return frame;
}

std::uint16_t FrameChecksum(const QByteArray &frame)
{
    // A frame shorter than its head has no checksum field and gives 0.
    if (frame.size() < kFrameHeadSize)
        return 0;
    const auto *b = reinterpret_cast<const unsigned char *>(frame.constData());
    return static_cast<std::uint16_t>(b[8] | (b[9] << 8));
}
