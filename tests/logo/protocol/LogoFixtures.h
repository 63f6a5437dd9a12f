#pragma once

// Small image files made by the tests: Qt's writers for the common formats,
// and hand-written BMP bytes for the depths Qt does not write.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

// A deterministic "photo": smooth gradients with noise on top.
QImage MakePhoto(int width, int height, std::uint32_t seed);
// A picture of one colour.
QImage MakeFlat(int width, int height, QRgb colour);

// Saves with Qt's writer for the format ("BMP", "PNG", "TIFF", "JPEG"); fails the test otherwise.
QString SaveImage(const QImage &image, const QString &path, const char *format);

// A BI_RGB bitmap of 1, 4, 8, 16 or 32 bits per pixel, rows bottom-up. pixels
// holds one value per pixel, row by row from the top: a palette index, a
// 16-bit word or a 32-bit 0xAARRGGBB word. palette entries are 0x00RRGGBB.
QByteArray MakeBmp(int width, int height, int bitsPerPixel,
                   const std::vector<std::uint32_t> &pixels,
                   const std::vector<std::uint32_t> &palette = {});
// A 32-bit bitmap with a version 4 header whose masks include alpha.
QByteArray MakeBmp32WithAlphaMask(int width, int height, const std::vector<std::uint32_t> &argb);
// A GIF of one row of pixels with a 2-entry colour table whose entry 0 is
// transparent.
QByteArray MakeGifTwoPixels(QRgb colour0, QRgb colour1);
