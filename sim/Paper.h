#pragma once

// The paper coming out of the printer: a strip of dots as wide as the head,
// growing downwards as lines and images are printed.

#include "sim/SimTypes.h"

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

namespace prsim {

class Paper {
public:
    explicit Paper(int widthDots);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool Dot(int x, int y) const;

    // Blank paper fed by the given number of dot rows.
    void AddBlank(int rows);
    // One text line (a character per 12-dot cell) and its line spacing.
    // Characters beyond the paper width are not printed.
    void AddTextLine(const std::string &chars, Align align);
    // An NV image, each dot scaleX by scaleY dots; what does not fit on the
    // paper is cut off at the right.
    void AddImage(const NvImage &image, int scaleX, int scaleY, Align align);

    // Black dots black on white, one bit per dot.
    QImage ToImage() const;
    void Clear();

private:
    std::uint8_t *Row(int y) { return m_dots.data() + static_cast<std::size_t>(y) * m_width; }
    int Left(int contentWidth, Align align) const;

    int m_width;
    int m_height = 0;
    std::vector<std::uint8_t> m_dots; // one byte per dot, 1 = black
};

} // namespace prsim
