#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// Widest printable image in dots (1..512): wider images are shrunk to it, and
// centring is measured against it.
extern int g_nMaxWidth;
// The "Black / White diverging point" (0..255) applied before dithering.
extern int g_nThreshold;

// The largest picture an image file may decode to, in megabytes as Qt's image
// reader counts them: at least 4 bytes a pixel, so 268 million pixels, more
// than a 200-megapixel phone photograph or a 1200-dpi A4 scan. The conversion
// holds its own 3-byte copy beside Qt's while it normalises, so a file at the
// limit needs about 1.75 GB for that moment; the shrinking steps that follow
// need less. A JPEG file is shrunk while it is decoded and needs neither.
constexpr int kImageLimitMB = 1024;
// The most pixels a file of 4 bytes a pixel or less may have.
constexpr long long kImageLimitPixels = static_cast<long long>(kImageLimitMB) * 1024 * 1024 / 4;

// What decoding an image file came to.
enum class ImageStatus {
    Ok,
    Undecodable, // not an image, damaged, or in a format without a decoder
    TooLarge,    // its header declares more pixels than kImageLimitMB allows
};

struct ImageCheck {
    ImageStatus status = ImageStatus::Undecodable;
    // The picture's size in pixels; for TooLarge the size its header declares.
    QSize size;

    bool Ok() const { return status == ImageStatus::Ok; }
    bool TooLarge() const { return status == ImageStatus::TooLarge; }
};

// Whether a picture of that size, which the file's decoder delivers in that
// format (Format_Invalid when it does not say), is beyond kImageLimitMB.
bool ExceedsImageLimit(const QSize &size, QImage::Format format);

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
// error-diffuse (or threshold, when asked), pack column by column.
//
// The buffers are sized to each image, so no image can overrun them; an image
// too large for the printer is refused when it is added to the list.
class CBmp2NV {
public:
    // Decodes, normalises and shrinks one file and sets m_nDataLen to 0.
    // False when the file does not decode: nothing is loaded then, and
    // m_nWidthNV / m_nHeightNV keep the previous image's values. check, when
    // given, tells why (a file too large is refused before it is decoded).
    bool LoadImageFile(const QString &path, ImageCheck *check = nullptr);

    // Builds the packed raster of the loaded image into m_byNVData, centred
    // on the logo width when asked (the white margin's bytes are then in
    // m_nMarginBytes, else 0). Releases the loaded image. Does nothing when no
    // image is loaded. Without dither each dot is set by its own toned level
    // alone (ThresholdDots), for line art that must not get a dot pattern.
    void MakeNVRaster(bool centre, bool dither = true);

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

// Decodes an image file into 24 bits. A file whose header declares a picture
// beyond kImageLimitMB is refused before anything is allocated for it.
ImageCheck DecodeImage(const QString &path, Image24 &out);
// The same; false when the file gave no picture.
bool DecodeImageFile(const QString &path, Image24 &out);

// Reads an image file's pixel size by decoding it (the whole file, so that a
// damaged one is found), with the same size limit as DecodeImage.
ImageCheck ProbeImage(const QString &path);
// The same; false when the file gave no picture.
bool ProbeImageFile(const QString &path, int *width, int *height);

// Shrinks a picture to at most maxWidth pixels: halving steps from the
// largest maxWidth * 2^k below its width, or one step when it is less than
// twice as wide. Narrower pictures are kept; nothing is enlarged.
void ShrinkToWidth(Image24 &image, int maxWidth);
// The same into out, leaving source as it is; no full-size copy is made.
void ShrinkToWidth(const Image24 &source, int maxWidth, Image24 &out);

// Decodes a file and shrinks it to at most maxWidth pixels as ShrinkToWidth
// does, with the same result and the same refusals as DecodeImage followed by
// ShrinkToWidth; a JPEG file is shrunk while it is decoded, without its
// full-size picture.
ImageCheck DecodeShrunk(const QString &path, int maxWidth, Image24 &out);

// Gray level of the raster from blue, green and red.
std::uint8_t RasterGray(std::uint8_t b, std::uint8_t g, std::uint8_t r);
// Tone adjustment of one gray level with threshold t.
std::uint8_t ToneLevel(std::uint8_t gray, int threshold);
// Floyd-Steinberg over a plane of tone levels, in place: each dot becomes 1
// (black) or 0 (white), black when its level with the errors it received is
// below 127.
void DiffuseErrors(std::uint8_t *plane, int width, int height);
// The same quantisation without the diffusion, in place: each dot becomes 1
// (black) or 0 (white) by its own level, nothing carried to its neighbours.
void ThresholdDots(std::uint8_t *plane, int width, int height);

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
