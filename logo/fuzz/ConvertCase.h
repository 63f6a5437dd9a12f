#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// One input of the image-conversion fuzz target, also replayed by the tests.
// Byte 0 and bit 0 of byte 1 choose g_nMaxWidth (1..512), byte 2 the
// threshold, bit 1 of byte 1 the centre flag; the rest is an image file,
// written to scratchPath and converted as an upload and as a preview would
// convert it. Returns what broke, or an empty text when every promise held.
QString RunConvertCase(const std::uint8_t *data, std::size_t size, const QString &scratchPath);
