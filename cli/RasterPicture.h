#pragma once

#include <QByteArray>
#include <QImage>

#include <cstdint>

// The NV raster as a picture: widthNV x heightNV dots, black dots black on
// white, one bit per pixel. The raster is column-major (each dot column from
// the left, its bytes from the top, the top row of a byte in its most
// significant bit). A null image when the sizes do not match the length.
QImage RasterToImage(const std::uint8_t *raster, int length, int widthNV, int heightNV);

// The image block as the define command carries it: xL xH yL yH and the
// raster. Empty when the block header cannot carry the size.
QByteArray RasterBlock(const std::uint8_t *raster, int length, int widthNV, int heightNV);
