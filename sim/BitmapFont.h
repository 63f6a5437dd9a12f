#pragma once

// The simulator's own character font, so that a receipt looks the same on
// every machine and needs no font files: 5 x 7 glyphs in a 6 x 8 cell, printed
// two dots wide and three dots high per font dot, giving the 12 x 24 dot
// character cell of a receipt printer's standard font.

#include <cstdint>

namespace prsim {

constexpr int kGlyphCols = 5;
constexpr int kGlyphRows = 7;
constexpr int kDotScaleX = 2;
constexpr int kDotScaleY = 3;
constexpr int kCharWidth = 6 * kDotScaleX;  // 12 dots
constexpr int kCharHeight = 8 * kDotScaleY; // 24 dots
constexpr int kLineSpacing = 30;            // dots from one text line to the next

// Whether the font dot (col, row) of a character is black. Characters 20..7E
// have glyphs; 80..FF print as a hollow box; the rest print nothing.
bool GlyphDot(std::uint8_t ch, int col, int row);

} // namespace prsim
