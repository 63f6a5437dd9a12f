#pragma once

// A slow, literal rendering of the conversion rules, kept apart from the
// optimised code so that the two can be compared bit for bit.

#include <QImage>

#include <cstdint>
#include <vector>

namespace ref {

struct Picture {
    int w = 0;
    int h = 0;
    std::vector<std::uint8_t> bgr; // w * 3 bytes per row, no padding

    int At(int x, int y, int ch) const { return bgr[(static_cast<size_t>(y) * w + x) * 3 + ch]; }
};

struct Raster {
    int widthNV = 0;
    int heightNV = 0;
    std::vector<std::uint8_t> bytes;
};

// Colours of a decoded image, read one pixel at a time through QImage::pixel.
Picture FromImage(const QImage &image);
// One cubic resampling, every destination pixel computed from its own 4 x 4 block.
Picture Resize(const Picture &src, int w, int h);
// The shrinking cascade towards maxWidth.
Picture Shrink(Picture pic, int maxWidth);
// The whole conversion of a decoded picture (already shrunk), with centring.
Raster Convert(const Picture &shrunk, int threshold, bool centre, int maxWidth);
// The preview rendition: one byte per dot, 1 = black.
std::vector<std::uint8_t> Preview(const Picture &shrunk, int threshold);

} // namespace ref
