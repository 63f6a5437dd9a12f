/*
 * Keeps the printed strip as one byte per dot in row-major order, m_width bytes to a row. The
 * strip grows only through AddBlank, which text lines and images call first to add their rows
 * before setting dots in them. Left places content across the width, and both printing paths clip
 * at the right edge. ToImage packs the bytes into a one-bit picture, and Clear drops every row and
 * frees the memory.
 */
#include "sim/Paper.h"

#include "sim/BitmapFont.h"

#include <algorithm>

namespace prsim {

Paper::Paper(int widthDots) : m_width(widthDots) {}

bool Paper::Dot(int x, int y) const
{
    // Anything outside the strip reads as white, so callers may probe past its edges.
    if (x < 0 || x >= m_width || y < 0 || y >= m_height)
        return false;
    // The size_t cast keeps y * width from overflowing int on a long strip.
    return m_dots[static_cast<std::size_t>(y) * m_width + x] != 0;
}

void Paper::AddBlank(int rows)
{
    if (rows <= 0)
        return;
    m_height += rows;
    // New bytes are 0 (white); earlier rows keep their dots because rows are only appended at the
    // end.
    m_dots.resize(static_cast<std::size_t>(m_height) * m_width, 0);
}

int Paper::Left(int contentWidth, Align align) const
{
    // Content as wide as the paper or wider starts at the left edge, so Center and Right never
    // give a negative offset.
    if (contentWidth >= m_width)
        return 0;
    switch (align) {
    case Align::Left: return 0;
    // An odd remainder goes to the right: paper 576 and content 121 give left 227.
    case Align::Center: return (m_width - contentWidth) / 2;
    case Align::Right: return m_width - contentWidth;
    }
    return 0;
}

void Paper::AddTextLine(const std::string &chars, Align align)
{
    // top is the first of the rows added next, and the glyph rows are drawn from there downwards.
    const int top = m_height;
    AddBlank(kLineSpacing);
    const int columns = m_width / kCharWidth;
    // Characters past the last whole cell are dropped, not wrapped to another line.
    const int count = std::min<int>(static_cast<int>(chars.size()), columns);
    const int left = Left(count * kCharWidth, align);
    for (int i = 0; i < count; ++i) {
        const auto ch = static_cast<std::uint8_t>(chars[static_cast<std::size_t>(i)]);
        const int cellX = left + i * kCharWidth;
        for (int row = 0; row < kGlyphRows; ++row)
            for (int col = 0; col < kGlyphCols; ++col) {
                if (!GlyphDot(ch, col, row))
                    continue;
                // Each font dot becomes a block kDotScaleX wide and kDotScaleY tall.
                for (int dy = 0; dy < kDotScaleY; ++dy) {
                    std::uint8_t *line = Row(top + row * kDotScaleY + dy);
                    for (int dx = 0; dx < kDotScaleX; ++dx) {
                        const int x = cellX + col * kDotScaleX + dx;
                        if (x < m_width)
                            line[x] = 1;
                    }
                }
            }
    }
}

void Paper::AddImage(const NvImage &image, int scaleX, int scaleY, Align align)
{
    // An empty image feeds no paper at all.
    if (image.Empty())
        return;
    const int top = m_height;
    const int width = image.Width() * scaleX;
    AddBlank(image.Height() * scaleY);
    const int left = Left(width, align);
    for (int y = 0; y < image.Height() * scaleY; ++y) {
        std::uint8_t *line = Row(top + y);
        // Integer division repeats each source row scaleY times: with scaleY 2, output rows 0 and
        // 1 both read source row 0.
        const int srcRow = y / scaleY;
        for (int x = 0; x < width && left + x < m_width; ++x)
            if (image.Dot(x / scaleX, srcRow))
                line[left + x] = 1;
    }
}

QImage Paper::ToImage() const
{
    // At least one row, so an empty strip still gives a valid white picture.
    QImage img(m_width, std::max(m_height, 1), QImage::Format_Mono);
    // Index 0 is white and 1 is black, so fill(0) clears to white and every set bit shows black.
    img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    img.fill(0);
    for (int y = 0; y < m_height; ++y) {
        uchar *out = img.scanLine(y);
        const std::uint8_t *in = m_dots.data() + static_cast<std::size_t>(y) * m_width;
        for (int x = 0; x < m_width; ++x)
            if (in[x])
                out[x >> 3] |= static_cast<uchar>(0x80 >> (x & 7));
    }
    return img;
}

void Paper::Clear()
{
    m_height = 0;
    m_dots.clear();
    // shrink_to_fit also gives back the capacity left by a long strip.
    m_dots.shrink_to_fit();
}

} // namespace prsim
