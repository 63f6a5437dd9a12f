#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// A firmware image file is one image of the printer's 2 MiB flash; the three
// bytes before its last one carry the text "100".
constexpr int kFirmwareImageSize = 0x200000;
constexpr int kFirmwareMarkOffset = 0x1FFFFC;

enum class FirmwareFileCheck { Ok, WrongSize, WrongMark };

// Only the size and the mark are examined; nothing else in the file is.
FirmwareFileCheck CheckFirmwareImage(const QByteArray &image);
bool HasFirmwareMark(const QByteArray &image);

// One flash area of the firmware update: the value of its button in the
// "AREA" group, the word the command line names it by, where it lies in the
// image, the letter of its frame head and the question asked before it is
// replaced (0: none).
struct FirmwareArea {
    int value;
    const char *word;
    int offset;
    int length;
    char letter;
    int confirmMessage;
};

// Every area, in the order of the buttons (value 2 has no area).
const FirmwareArea *FirmwareAreas(int *count);
// The area of a button value or a command-line word; nullptr for none.
const FirmwareArea *FirmwareAreaByValue(int value);
const FirmwareArea *FirmwareAreaByWord(const QString &word);

// The 16-bit sum of the bytes, modulo 65,536.
std::uint16_t FirmwareChecksum(const unsigned char *data, std::size_t length);

// Download frame: 01 11 letter 25, the frame length (area length + 10) and the
// checksum of the area's bytes, little-endian, then the area's bytes. Bytes
// the image does not reach are FF, as in an erased flash.
constexpr int kFrameHeadSize = 10;
QByteArray BuildDownloadFrame(const QByteArray &image, const FirmwareArea &area);
// The checksum field of a frame.
std::uint16_t FrameChecksum(const QByteArray &frame);
