#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// Widest printable image in dots (1..512): wider images are shrunk to it, and
// centring is measured against it.
extern int g_nMaxWidth;
// The "Black / White diverging point" (0..255) applied before dithering.
extern int g_nThreshold;

// A 24-bit picture, three bytes per pixel in the order blue, green, red, rows
// from the top, each row `Pitch()` bytes long.
struct Image24 {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bits;

    int Pitch() const { return width * 3; }
    // (Re)sizes the picture; the pixels are left as they come.
    void Resize(int w, int h);
};

// Turns one image file into the raster the printer keeps in its NV graphics
// memory: decode, normalise to 24 bits, shrink to g_nMaxWidth, gray, tone,
// error-diffuse, pack column by column.
//
// The buffers are sized to each image, so no image can overrun them; an image
// too large for the printer is refused when it is added to the list.
class CBmp2NV {
public:
    // Decodes, normalises and shrinks one file and sets m_nDataLen to 0.
    // False when the file does not decode: nothing is loaded then, and
    // m_nWidthNV / m_nHeightNV keep the previous image's values.
    bool LoadImageFile(const QString &path);

    // Builds the packed raster of the loaded image into m_byNVData, centred
    // on the logo width when asked (the white margin's bytes are then in
    // m_nMarginBytes, else 0). Releases the loaded image. Does nothing when no
    // image is loaded.
    void MakeNVRaster(bool centre);

    // Gray level of one dot of the loaded image; 255 outside it.
    std::uint8_t GetGrayLevel(int x, int y) const;

    // Cubic resampling of a 24-bit pixel array (pitches may be negative for
    // bottom-up arrays). Positions outside the source count as black.
    static void ResizeBicubic(const std::uint8_t *srcBits, int srcWidth, int srcHeight,
                              int srcPitch, std::uint8_t *dstBits, int dstWidth, int dstHeight,
                              int dstPitch);

    // (Re)creates dst as a 24-bit copy of src: colour tables are looked up,
    // alpha is ignored (the colour stored under transparency is kept).
    // False for a null source.
    static bool ConvertTo24Bit(const QImage &src, Image24 &dst);

    bool IsLoaded() const { return m_hBitmap != nullptr; }

    // Work plane: toned gray levels, then quantised dots (1 = black), one byte
    // per dot, m_nWidthNV (before centring) bytes per row.
    std::vector<std::uint8_t> m_byGray;
    // The packed raster sent to the printer; m_nDataLen bytes.
    std::vector<std::uint8_t> m_byNVData;
    // The normalised image; null while none is loaded.
    std::unique_ptr<Image24> m_hBitmap;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nPitch = 0;
    std::uint16_t m_nBPP = 24;
    const std::uint8_t *m_pBits = nullptr;
    int m_nWidthNV = 0;
    int m_nHeightNV = 0;
    int m_nDataLen = 0;
    // Bytes of white columns the last raster begins with.
    int m_nMarginBytes = 0;

private:
    void ReleaseImage();
};

// Decodes an image file into 24 bits. False when it does not decode.
bool DecodeImageFile(const QString &path, Image24 &out);

// Reads an image file's pixel size by decoding it. False when it does not decode.
bool ProbeImageFile(const QString &path, int *width, int *height);

// Shrinks a picture to at most maxWidth pixels: halving steps from the
// largest maxWidth * 2^k below its width, or one step when it is less than
// twice as wide. Narrower pictures are kept; nothing is enlarged.
void ShrinkToWidth(Image24 &image, int maxWidth);

// Gray level of the raster from blue, green and red.
std::uint8_t RasterGray(std::uint8_t b, std::uint8_t g, std::uint8_t r);
// Tone adjustment of one gray level with threshold t.
std::uint8_t ToneLevel(std::uint8_t gray, int threshold);
// Floyd-Steinberg over a plane of tone levels, in place: each dot becomes 1
// (black) or 0 (white).
void DiffuseErrors(std::uint8_t *plane, int width, int height);

// The preview page's rendition: the same pipeline shrunk to the display width,
// with the 0.299 / 0.587 / 0.114 gray and no padding. Black dots are black,
// white dots white.
std::uint8_t PreviewGray(std::uint8_t b, std::uint8_t g, std::uint8_t r);
// Decodes a file and shrinks it for a preview of displayWidth pixels; the
// result can be rendered again with another threshold. False when the file
// does not decode or displayWidth < 1.
bool LoadPreviewSource(const QString &path, int displayWidth, Image24 &out);
// Renders a loaded preview source as a black-and-white RGB888 picture.
QImage RenderPreview(const Image24 &source, int threshold);
// Both steps at once; a null image when the file does not decode.
QImage MakePreviewImage(const QString &path, int displayWidth, int threshold);
