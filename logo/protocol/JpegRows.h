#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// What reading a JPEG file with libjpeg came to.
enum class JpegRowsResult {
    Done,       // every row was delivered
    NotHandled, // not a JPEG, or one the general decoder is left to judge
    Stopped,    // the header callback refused the picture
};

// Decodes a JPEG file straight into rows of blue, green, red bytes, top row
// first, as Qt's reader decodes it (accurate integer transform, smooth
// chroma upsampling), without a picture of 4 bytes a pixel in between.
// header(width, height) is called once before any row and may refuse the
// picture; row(pixels) is called for each row in order, the pointer valid
// during the call. Files libjpeg warns about (damaged or cut short), colour
// spaces other than YCbCr, RGB and gray, and decoding errors give NotHandled:
// what such a file decodes to, or whether it does, is the general decoder's
// judgement, so the caller asks it instead.
JpegRowsResult ReadJpegRows(const QString &path, const std::function<bool(int, int)> &header,
                            const std::function<void(const std::uint8_t *)> &row);
