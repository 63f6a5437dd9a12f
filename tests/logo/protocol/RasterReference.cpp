/*
 * Renders the logo conversion in plain per-pixel loops so its output can be compared with the
 * program's bit for bit. FromImage turns a QImage into B, G, R bytes, Shrink narrows it through
 * cubic Resize steps, and Convert pads, greys, tones, diffuses and packs it column by column.
 * Preview shares Tone and Diffuse but uses other grey weights.
 */
#include "tests/logo/protocol/RasterReference.h"

#include <algorithm>

namespace ref {

namespace {

int Truncate(float v)
{
    return static_cast<int>(v);
}
int Truncate(double v)
{
    return static_cast<int>(v);
}

// Cubic curve that gives p1 at t = 0 and p2 at t = 1, shaped by p0 and p3; the result is
// truncated, not rounded, and not clamped.
int CubicRef(int p0, int p1, int p2, int p3, float t)
{
    float t2 = t * t;
    float t3 = t * t * t;
    int A = 6 * p2 - 3 * p1 - 2 * p0 - p3;
    int B = 3 * (p0 + p2 - 2 * p1);
    int C = 3 * (p1 - p2) + p3 - p0;
    float r = p1 + (A * t + B * t2 + C * t3) / 6.0f;
    return Truncate(r);
}

int Gray(int b, int g, int r, float wb, float wg, float wr)
{
    float s = wb * b;
    s = wg * g + s;
    s = wr * r + s;
    return Truncate(s);
}

// At T = 128 levels pass unchanged; T = 200 maps 255 to 398.4 - 144 = 254, and T = 64 multiplies
// by 1.5; the result is then clamped to 0..255.
int Tone(int g, int T)
{
    int v;
    if (T > 128)
        v = Truncate(g * T / 128.0 - (2 * T - 256));
    else
        v = Truncate(g * (1 + (128 - T) / 128.0));
    return std::clamp(v, 0, 255);
}

// Cells below 127 become 1 (black), the others 0. The error goes right and below in sixteenths 7,
// 3, 5 and 1, each share truncated, and any share aimed outside the plane is dropped.
void Diffuse(std::vector<int> &plane, int w, int h)
{
    auto add = [&](int x, int y, int e, int k) {
        if (x < 0 || x >= w || y < 0 || y >= h)
            return;
        int share = Truncate(e * k / 16.0);
        int &cell = plane[static_cast<size_t>(y) * w + x];
        cell = std::clamp(cell + share, 0, 255);
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int &cell = plane[static_cast<size_t>(y) * w + x];
            int v = cell;
            // At 127, q is 1: the cell turns white with error -128, whose 7/16 share to the right
            // is -56.
            int q = std::min(v / 127, 1);
            cell = 1 - q;
            int e = v - 255 * q;
            add(x + 1, y, e, 7);
            add(x - 1, y + 1, e, 3);
            add(x, y + 1, e, 5);
            add(x + 1, y + 1, e, 1);
        }
    }
}

} // namespace

Picture FromImage(const QImage &image)
{
    const QImage img = image.format() == QImage::Format_ARGB32_Premultiplied
                           ? image.convertToFormat(QImage::Format_ARGB32)
                           : image;
    Picture pic;
    pic.w = image.width();
    pic.h = image.height();
    pic.bgr.resize(static_cast<size_t>(pic.w) * pic.h * 3);
    for (int y = 0; y < pic.h; ++y) {
        for (int x = 0; x < pic.w; ++x) {
            QRgb c = img.pixel(x, y);
            size_t i = (static_cast<size_t>(y) * pic.w + x) * 3;
            pic.bgr[i] = static_cast<std::uint8_t>(qBlue(c));
            pic.bgr[i + 1] = static_cast<std::uint8_t>(qGreen(c));
            pic.bgr[i + 2] = static_cast<std::uint8_t>(qRed(c));
        }
    }
    return pic;
}

// The source column is sx = a*x/w, computed in 64 bits. A 4 x 4 block, read as zero outside the
// source, is interpolated down each column by fy, then across by fx. Halving 1024 to 512 gives fx
// = fy = 0, so dst(x, y) = src(2x, 2y).
Picture Resize(const Picture &src, int w, int h)
{
    Picture dst;
    dst.w = w;
    dst.h = h;
    dst.bgr.assign(static_cast<size_t>(w) * h * 3, 0);
    int a = src.w;
    int b = src.h;
    float sX = (float)a / (float)w;
    float sY = (float)b / (float)h;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int sx = (int)((long long)a * x / w);
            int sy = (int)((long long)b * y / h);
            float fx = (float)x * sX - (float)sx;
            float fy = (float)y * sY - (float)sy;
            for (int ch = 0; ch < 3; ++ch) {
                int block[4][4];
                for (int r = 0; r < 4; ++r) {
                    for (int c = 0; c < 4; ++c) {
                        int px = sx - 1 + c;
                        int py = sy - 1 + r;
                        block[r][c] =
                            (px < 0 || px >= a || py < 0 || py >= b) ? 0 : src.At(px, py, ch);
                    }
                }
                int P[4];
                for (int c = 0; c < 4; ++c)
                    P[c] = CubicRef(block[0][c], block[1][c], block[2][c], block[3][c], fy);
                int v = CubicRef(P[0], P[1], P[2], P[3], fx);
                dst.bgr[(static_cast<size_t>(y) * w + x) * 3 + ch] =
                    static_cast<std::uint8_t>(std::clamp(v, 0, 255));
            }
        }
    }
    return dst;
}

// Above 2M, each step goes to the smallest M x 2^k that is at least half the current width: 2000
// at M = 512 gives 1024, then 512, and the height goes 16, 8, 4.
Picture Shrink(Picture pic, int M)
{
    int W = pic.w;
    int H = pic.h;
    if (W > 2 * M) {
        while (W > M) {
            int t = M;
            while (2 * t < W)
                t *= 2;
            H = H * t / W;
            pic = Resize(pic, t, H);
            W = t;
        }
    } else if (W > M) {
        pic = Resize(pic, M, H * M / W);
    }
    return pic;
}

Raster Convert(const Picture &pic, int T, bool centre, int maxWidth)
{
    Raster out;
    // The white padding up to multiples of 8 also passes through Tone and through diffusion.
    int widthNV = (pic.w + 7) / 8 * 8;
    int heightNV = (pic.h + 7) / 8 * 8;
    std::vector<int> plane(static_cast<size_t>(widthNV) * heightNV);
    for (int y = 0; y < heightNV; ++y) {
        for (int x = 0; x < widthNV; ++x) {
            int g = 255;
            if (x < pic.w && y < pic.h)
                g = Gray(pic.At(x, y, 0), pic.At(x, y, 1), pic.At(x, y, 2), 0.11f, 0.59f, 0.30f);
            plane[static_cast<size_t>(y) * widthNV + x] = Tone(g, T);
        }
    }
    Diffuse(plane, widthNV, heightNV);
    std::vector<std::uint8_t> data;
    for (int x = 0; x < widthNV; ++x) {
        for (int k = 0; k < heightNV / 8; ++k) {
            int byte = 0;
            for (int r = 0; r < 8; ++r) {
                if (plane[static_cast<size_t>(8 * k + r) * widthNV + x] == 1)
                    byte |= 0x80 >> r;
            }
            data.push_back(static_cast<std::uint8_t>(byte));
        }
    }
    // The margin is half the spare width, rounded up to a multiple of 8: (512 - 104) / 2 = 204
    // becomes 208, so the width becomes 312.
    if (centre && widthNV < maxWidth) {
        int margin = (maxWidth - widthNV) / 2;
        margin = (margin + 7) / 8 * 8;
        std::vector<std::uint8_t> shift = data;
        data.assign(static_cast<size_t>(margin) * (heightNV / 8), 0);
        data.insert(data.end(), shift.begin(), shift.end());
        widthNV += margin;
    }
    out.widthNV = widthNV;
    out.heightNV = heightNV;
    out.bytes = data;
    return out;
}

// There is no padding here, and the output is row-major with 1 for black.
std::vector<std::uint8_t> Preview(const Picture &pic, int T)
{
    std::vector<int> plane(static_cast<size_t>(pic.w) * pic.h);
    for (int y = 0; y < pic.h; ++y)
        for (int x = 0; x < pic.w; ++x)
            plane[static_cast<size_t>(y) * pic.w + x] = Tone(
                Gray(pic.At(x, y, 0), pic.At(x, y, 1), pic.At(x, y, 2), 0.114f, 0.587f, 0.299f), T);
    Diffuse(plane, pic.w, pic.h);
    return std::vector<std::uint8_t>(plane.begin(), plane.end());
}

} // namespace ref
