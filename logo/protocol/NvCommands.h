#pragma once

#include <QByteArray>

#include <cstdint>

// The printer commands of the NV bit image memory. Each command's bytes are
// made here and nowhere else, so the wizard and the command line send the
// same stream.

// FS q n: define NV bit images; n image blocks follow (1..255).
QByteArray NvDefineHeader(std::uint8_t imageCount);

// The four bytes before each image's raster: xL xH yL yH with x = widthNV / 8
// and y = heightNV / 8, low byte first. Both sizes are multiples of 8; when x
// or y does not fit 16 bits the result is empty and nothing must be sent.
QByteArray NvImageBlockHeader(int widthNV, int heightNV);

// FS q 1 with one block of 0 x 0: erases every stored image.
QByteArray NvEraseAll();

// Print modes of FS p.
enum NvPrintMode : std::uint8_t {
    kNvPrintNormal = 0,
    kNvPrintDoubleWidth = 1,
    kNvPrintDoubleHeight = 2,
    kNvPrintQuadruple = 3,
};

// FS p n m: prints stored image n (1..255) in mode m.
QByteArray NvPrintImage(std::uint8_t imageNumber, std::uint8_t mode = kNvPrintNormal);

// ESC @: initialises the printer.
QByteArray PrinterInitialize();

// GS I 1: asks for the printer's model ID.
QByteArray PrinterCheck();

// A write that fails does not tell how much of it reached the printer:
// anything from none of its bytes to all but the last.
constexpr int kSentUnknown = -1;

// What a command cut off after `sent` of its bytes still owes the printer,
// which would otherwise take the next bytes for its parameters: the rest of
// it. Nothing when none of it went, or when how much went is unknown (the
// caller then takes it as not sent).
QByteArray CommandRest(const QByteArray &command, int sent);

// count blocks of 0 x 0 (00 00 00 00 each): they end a define command whose
// images were not sent.
QByteArray NvEmptyBlocks(int count);

// length raster bytes of white, in place of a raster that was not sent.
QByteArray NvWhiteRaster(int length);

// What ends a define header 1C 71 n cut off after `sent` bytes: its missing
// bytes and n empty blocks. When how much went is unknown, a single 00: after
// "1C 71" it makes a define of no images, which the printer ignores, and
// after less it is a NUL; n blocks of zeros would be image data when the
// count byte itself had not gone.
QByteArray NvDefineHeaderRest(std::uint8_t imageCount, int sent);

// What ends an image block header cut off after `sent` bytes: its missing
// bytes, after which the printer expects the whole raster. When how much went
// is unknown, four zeros: whatever part went, the block becomes an image no
// larger than the real one (at most its height's high byte is lost), so that
// the raster sent as white after them covers it, and every zero beyond the
// define's end is a NUL.
QByteArray NvBlockHeaderRest(const QByteArray &header, int sent);

// What ends NvEraseAll cut off after `sent` bytes: its rest. When how much
// went is unknown, the unknown define header's 00 and four zeros for the
// block.
QByteArray NvEraseAllRest(int sent);
