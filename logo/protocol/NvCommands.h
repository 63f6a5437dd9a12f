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
