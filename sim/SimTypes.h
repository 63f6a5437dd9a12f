#pragma once

// Plain data shared by the simulator's decoder, NV store and printer model.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace prsim {

// One printer the simulator can play. The model id is what GS I 1 answers;
// the paper width is the printable width of the head in dots (203 dpi).
struct ModelInfo {
    const char *option;    // value of --model
    const char *name;      // model name answered by GS I 67
    std::uint8_t modelId;  // GS I 1 / GS I 49
    int paperDots;         // printable width: 576 dots on 80 mm paper, 384 on 58 mm
    const char *usbVendor; // USB ids of its printer interface, hexadecimal
    const char *usbProduct;
};

// The models, first one the default.
const std::vector<ModelInfo> &Models();
// nullptr when the option names no model.
const ModelInfo *FindModel(const std::string &option);

// Raster bytes the NV graphics memory holds, all images together.
constexpr std::size_t kNvCapacity = 384 * 1024;
// Highest y (in units of 8 dots) a define block may give: 2,304 dot rows.
constexpr int kMaxNvRowBytes = 288;
// Largest x and y a define block can carry at all; a header outside these is
// not a block but stray bytes.
constexpr int kMaxBlockX = 1023;

// An image of the NV graphics memory: x * 8 dots wide, y * 8 dots high,
// column-major, 8 rows per byte with the top row in the most significant bit,
// a set bit being a black dot. x or y 0 is an empty image.
struct NvImage {
    int x = 0;
    int y = 0;
    std::vector<std::uint8_t> raster;

    int Width() const { return x * 8; }
    int Height() const { return y * 8; }
    bool Empty() const { return x == 0 || y == 0; }
    bool Dot(int col, int row) const
    {
        return (raster[static_cast<std::size_t>(col) * static_cast<std::size_t>(y) +
                       static_cast<std::size_t>(row / 8)] >>
                (7 - row % 8)) &
               1;
    }
};

enum class Align { Left = 0, Center = 1, Right = 2 };

// The twelve-byte logo values command: which stored logos the printer adds at
// the top and the bottom of every receipt.
struct LogoValues {
    bool topOn = false;
    int topNo = 1;
    Align topAlign = Align::Center;
    bool powerOn = false;
    bool bottomOn = false;
    int bottomNo = 2;
    Align bottomAlign = Align::Center;

    bool operator==(const LogoValues &) const = default;
};

const char *AlignName(Align a);

} // namespace prsim
