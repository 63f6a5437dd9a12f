#include "logo/protocol/Bmp2NV.h"

#include "logo/protocol/JpegRows.h"

#include <QByteArrayView>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

// The raster must come out bit for bit the same on every build: every float
// operation below is rounded to 32 bits as it is written.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "The raster conversion needs float arithmetic evaluated in float (FLT_EVAL_METHOD 0)."
#endif
#if defined(__FAST_MATH__)
#error "The raster conversion must not be built with -ffast-math."
#endif

int g_nMaxWidth = 512;
int g_nThreshold = 128;

void Image24::Resize(int w, int h)
{
    width = std::max(w, 0);
    height = std::max(h, 0);
    bits.resize(static_cast<size_t>(width) * 3 * static_cast<size_t>(height));
}

namespace {

inline std::uint8_t ClampByte(int v)
{
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The cubic through p0..p3 placed at -1, 0, 1, 2, evaluated at t (t2 = t*t,
// t3 = t2*t), truncated toward zero.
inline int Cubic(int p0, int p1, int p2, int p3, float t, float t2, float t3)
{
    const int a = 6 * p2 - 3 * p1 - 2 * p0 - p3;
    const int b = 3 * (p0 + p2 - 2 * p1);
    const int c = 3 * (p1 - p2) + p3 - p0;
    return static_cast<int>(
        static_cast<float>(p1) +
        (static_cast<float>(a) * t + static_cast<float>(b) * t2 + static_cast<float>(c) * t3) /
            6.0f);
}

void CopyIndexed(const QImage &src, Image24 &dst)
{
    const QList<QRgb> table = src.colorTable();
    const int entries = std::min<int>(static_cast<int>(table.size()), 256);
    std::uint8_t bgr[256][3] = {};
    for (int i = 0; i < entries; ++i) {
        bgr[i][0] = static_cast<std::uint8_t>(qBlue(table[i]));
        bgr[i][1] = static_cast<std::uint8_t>(qGreen(table[i]));
        bgr[i][2] = static_cast<std::uint8_t>(qRed(table[i]));
    }
    const QImage::Format format = src.format();
    for (int y = 0; y < dst.height; ++y) {
        const uchar *row = src.constScanLine(y);
        std::uint8_t *out = dst.bits.data() + static_cast<size_t>(y) * dst.Pitch();
        for (int x = 0; x < dst.width; ++x) {
            int index;
            if (format == QImage::Format_Mono)
                index = (row[x >> 3] >> (7 - (x & 7))) & 1;
            else if (format == QImage::Format_MonoLSB)
                index = (row[x >> 3] >> (x & 7)) & 1;
            else
                index = row[x];
            // An index past the declared table has no colour: black (the
            // unused entries of the 256-entry table are zero).
            const std::uint8_t *c = bgr[index];
            out[3 * x] = c[0];
            out[3 * x + 1] = c[1];
            out[3 * x + 2] = c[2];
        }
    }
}

// Pixels as 0xAARRGGBB words; the alpha byte is not looked at. The rows of
// src become the rows of dst from firstRow on.
void Copy32(const QImage &src, Image24 &dst, int firstRow = 0)
{
    const int rows = std::min(src.height(), dst.height - firstRow);
    for (int y = 0; y < rows; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        std::uint8_t *out =
            dst.bits.data() + static_cast<size_t>(firstRow + y) * static_cast<size_t>(dst.Pitch());
        for (int x = 0; x < dst.width; ++x) {
            const QRgb p = row[x];
            out[3 * x] = static_cast<std::uint8_t>(p & 0xFF);
            out[3 * x + 1] = static_cast<std::uint8_t>((p >> 8) & 0xFF);
            out[3 * x + 2] = static_cast<std::uint8_t>((p >> 16) & 0xFF);
        }
    }
}

void Copy24(const QImage &src, Image24 &dst, bool swapRedBlue)
{
    for (int y = 0; y < dst.height; ++y) {
        const uchar *row = src.constScanLine(y);
        std::uint8_t *out = dst.bits.data() + static_cast<size_t>(y) * dst.Pitch();
        if (!swapRedBlue) {
            std::memcpy(out, row, static_cast<size_t>(dst.Pitch()));
            continue;
        }
        for (int x = 0; x < dst.width; ++x) {
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
    }
}

// Rows at a time that go through Qt's conversion: about a million pixels.
constexpr int kBandPixels = 1 << 20;

// Qt's reader refuses pictures above its allocation limit, whose default is
// far below the photographs and scans people have; it is raised once to what
// the conversion is sized for.
void UseImageLimit()
{
    static const bool set = [] {
        QImageReader::setAllocationLimit(kImageLimitMB);
        return true;
    }();
    (void)set;
}

// The format the first bytes of a file name, among those logos and photos
// come in; empty for anything else. Qt's reader, not told a format, loads every
// image plugin installed (and what they link: libtiff, libwebp, libmng ...)
// to ask each about the file before it tries its own handlers, which takes
// longer than decoding a logo. Told the format, it still gives a plugin
// registered under that name the first word.
QByteArray FormatNamedByContent(const QString &path)
{
    struct Magic {
        QByteArrayView bytes;
        const char *format;
    };
    static const Magic kMagic[] = {
        {QByteArrayView("\x89PNG\r\n\x1a\n", 8), "png"},
        {QByteArrayView("\xff\xd8\xff", 3), "jpeg"},
        {QByteArrayView("BM", 2), "bmp"},
        {QByteArrayView("GIF87a", 6), "gif"},
        {QByteArrayView("GIF89a", 6), "gif"},
        {QByteArrayView("II*\0", 4), "tiff"},
        {QByteArrayView("MM\0*", 4), "tiff"},
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(8);
    for (const Magic &magic : kMagic) {
        if (head.startsWith(magic.bytes))
            return magic.format;
    }
    return {};
}

ImageCheck ReadImageAs(const QString &path, const QByteArray &format, QImage &image)
{
    ImageCheck check;
    QImageReader reader(path, format);
    if (!format.isEmpty())
        reader.setAutoDetectImageFormat(false);
    // Pixels as stored: no rotation from EXIF data.
    reader.setAutoTransform(false);
    // The header's size refuses a file too large before its picture is
    // allocated, and names the reason.
    const QSize declared = reader.size();
    if (declared.isValid() && ExceedsImageLimit(declared, reader.imageFormat())) {
        check.status = ImageStatus::TooLarge;
        check.size = declared;
        return check;
    }
    if (!reader.read(&image) || image.isNull())
        return check;
    check.status = ImageStatus::Ok;
    check.size = image.size();
    return check;
}

// Every file is decoded here.
ImageCheck ReadImage(const QString &path, QImage &image)
{
    UseImageLimit();
    const QByteArray format = FormatNamedByContent(path);
    if (!format.isEmpty()) {
        const ImageCheck check = ReadImageAs(path, format, image);
        if (check.status != ImageStatus::Undecodable)
            return check;
    }
    // Whatever the first bytes seemed to say, a file that did not decode as
    // that format gets Qt's own judgement, as every file used to.
    return ReadImageAs(path, {}, image);
}

} // namespace

bool CBmp2NV::ConvertTo24Bit(const QImage &src, Image24 &dst)
{
    if (src.isNull())
        return false;
    dst.Resize(src.width(), src.height());
    switch (src.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8: CopyIndexed(src, dst); return true;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32: Copy32(src, dst); return true;
    case QImage::Format_RGB888: Copy24(src, dst, true); return true;
    case QImage::Format_BGR888: Copy24(src, dst, false); return true;
    default: break;
    }
    // Every other depth through Qt's own conversion to unassociated ARGB: a
    // premultiplied source gets back the colours its file holds under
    // transparency, as far as they survive premultiplication. The conversion
    // is pixel by pixel, so it is done a band of rows at a time: a large
    // picture gets no full 32-bit copy beside the source and the result.
    const int bandRows = std::max(1, kBandPixels / std::max(src.width(), 1));
    for (int y = 0; y < src.height(); y += bandRows) {
        const int rows = std::min(bandRows, src.height() - y);
        const QImage band =
            src.copy(0, y, src.width(), rows).convertToFormat(QImage::Format_ARGB32);
        if (band.isNull())
            return false;
        Copy32(band, dst, y);
    }
    return true;
}

bool ExceedsImageLimit(const QSize &size, QImage::Format format)
{
    if (size.width() <= 0 || size.height() <= 0)
        return false;
    // Qt's reader counts at least 32 bits a pixel, more for deeper formats.
    int depth = 32;
    if (format != QImage::Format_Invalid)
        depth = std::max<int>(depth, QImage::toPixelFormat(format).bitsPerPixel());
    const long long bytes = static_cast<long long>(size.width()) * size.height() * (depth / 8);
    return bytes > static_cast<long long>(kImageLimitMB) * 1024 * 1024;
}

ImageCheck DecodeImage(const QString &path, Image24 &out)
{
    QImage image;
    ImageCheck check = ReadImage(path, image);
    if (check.Ok() && !CBmp2NV::ConvertTo24Bit(image, out))
        check.status = ImageStatus::Undecodable;
    return check;
}

bool DecodeImageFile(const QString &path, Image24 &out)
{
    return DecodeImage(path, out).Ok();
}

ImageCheck ProbeImage(const QString &path)
{
    // A JPEG is checked by decoding it with libjpeg and dropping its rows:
    // what libjpeg decodes without a warning Qt's reader decodes too, and a
    // photograph costs half the time without the 32-bit picture.
    ImageCheck check;
    const JpegRowsResult result = ReadJpegRows(
        path,
        [&check](int width, int height) {
            check.size = QSize(width, height);
            if (ExceedsImageLimit(check.size, QImage::Format_RGB32)) {
                check.status = ImageStatus::TooLarge;
                return false;
            }
            return true;
        },
        [](const std::uint8_t *) {});
    if (result == JpegRowsResult::Stopped)
        return check;
    if (result == JpegRowsResult::Done) {
        check.status = ImageStatus::Ok;
        return check;
    }
    QImage image;
    return ReadImage(path, image);
}

bool ProbeImageFile(const QString &path, int *width, int *height)
{
    const ImageCheck check = ProbeImage(path);
    if (!check.Ok())
        return false;
    if (width)
        *width = check.size.width();
    if (height)
        *height = check.size.height();
    return true;
}

namespace {

// The vertical pass of one destination row: the cubic of the four source rows
// at every byte. Written to vectorise; the lanes compute the same IEEE
// operations as the scalar loop, so every width gives the same numbers.
inline void VerticalPassAt(const std::uint8_t *const rows[4], size_t bytes, float fy, float fy2,
                           float fy3, int *p)
{
    const std::uint8_t *r0 = rows[0];
    const std::uint8_t *r1 = rows[1];
    const std::uint8_t *r2 = rows[2];
    const std::uint8_t *r3 = rows[3];
    for (size_t i = 0; i < bytes; ++i)
        p[i] = Cubic(r0[i], r1[i], r2[i], r3[i], fy, fy2, fy3);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same loop built for AVX2 (twice the lanes; no fused multiply-add, which
// would round differently: the build forbids contraction), taken when the
// processor has it.
__attribute__((target("avx2"))) void VerticalPassAvx2(const std::uint8_t *const rows[4],
                                                      size_t bytes, float fy, float fy2, float fy3,
                                                      int *p)
{
    VerticalPassAt(rows, bytes, fy, fy2, fy3, p);
}

void VerticalPassBase(const std::uint8_t *const rows[4], size_t bytes, float fy, float fy2,
                      float fy3, int *p)
{
    VerticalPassAt(rows, bytes, fy, fy2, fy3, p);
}

bool HasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

__attribute__((target("avx2"))) inline __m256i LoadPair(const int *q0, const int *q1)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(q0))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(q1)), 1);
}

__attribute__((target("avx2"))) inline __m256 SplatPair(float low, float high)
{
    return _mm256_set_m128(_mm_set1_ps(high), _mm_set1_ps(low));
}

// The horizontal pass two pixels at a time, each pixel's three channels in
// one half of a 256-bit vector (the fourth lane of each half is dropped):
// the operations of HorizontalSse2, in its order. Leaves the last pixel (at
// least) to the caller, so that its 4-byte stores stay inside the row;
// returns the first pixel it did not make.
__attribute__((target("avx2"))) int HorizontalAvx2(const int *p, const int *colSx,
                                                   const float *colF, int width, std::uint8_t *out)
{
    const __m256 six = _mm256_set1_ps(6.0f);
    int x = 0;
    for (; x + 2 < width; x += 2) {
        const int *q0 = p + (colSx[x] - 1) * 3;
        const int *q1 = p + (colSx[x + 1] - 1) * 3;
        const float *f0 = colF + 3 * static_cast<size_t>(x);
        const float *f1 = f0 + 3;
        const __m256i p0 = LoadPair(q0, q1);
        const __m256i p1 = LoadPair(q0 + 3, q1 + 3);
        const __m256i p2 = LoadPair(q0 + 6, q1 + 6);
        const __m256i p3 = LoadPair(q0 + 9, q1 + 9);
        const __m256i p2x6 = _mm256_add_epi32(_mm256_slli_epi32(p2, 2), _mm256_slli_epi32(p2, 1));
        const __m256i p1x3 = _mm256_add_epi32(_mm256_slli_epi32(p1, 1), p1);
        const __m256i a = _mm256_sub_epi32(
            _mm256_sub_epi32(_mm256_sub_epi32(p2x6, p1x3), _mm256_slli_epi32(p0, 1)), p3);
        const __m256i sm = _mm256_sub_epi32(_mm256_add_epi32(p0, p2), _mm256_slli_epi32(p1, 1));
        const __m256i b = _mm256_add_epi32(_mm256_slli_epi32(sm, 1), sm);
        const __m256i d = _mm256_sub_epi32(p1, p2);
        const __m256i c = _mm256_sub_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(d, 1), d), p3), p0);
        __m256 sum = _mm256_mul_ps(_mm256_cvtepi32_ps(a), SplatPair(f0[0], f1[0]));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_cvtepi32_ps(b), SplatPair(f0[1], f1[1])));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_cvtepi32_ps(c), SplatPair(f0[2], f1[2])));
        const __m256 v = _mm256_add_ps(_mm256_cvtepi32_ps(p1), _mm256_div_ps(sum, six));
        const __m256i n = _mm256_cvttps_epi32(v);
        // Packing works within each half: the low four bytes of each half
        // are its pixel, clamped to 0..255.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(n, n), _mm256_setzero_si256());
        const int word0 = _mm256_cvtsi256_si32(bytes);
        const int word1 = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
        std::memcpy(out + 3 * static_cast<size_t>(x), &word0, 4);
        std::memcpy(out + 3 * static_cast<size_t>(x) + 3, &word1, 4);
    }
    return x;
}

void VerticalPass(const std::uint8_t *const rows[4], size_t bytes, float fy, float fy2, float fy3,
                  int *p)
{
    const bool avx2 = HasAvx2();
    if (avx2)
        VerticalPassAvx2(rows, bytes, fy, fy2, fy3, p);
    else
        VerticalPassBase(rows, bytes, fy, fy2, fy3, p);
}
#else
void VerticalPass(const std::uint8_t *const rows[4], size_t bytes, float fy, float fy2, float fy3,
                  int *p)
{
    VerticalPassAt(rows, bytes, fy, fy2, fy3, p);
}
#endif

// One cubic resampling step from a srcWidth x srcHeight picture to
// dstWidth x dstHeight, one destination row at a time, so that the rows of
// the source may come in as they are decoded. Each row is computed the same
// way whichever caller asks for it.
class CubicStep {
public:
    CubicStep(int srcWidth, int srcHeight, int dstWidth, int dstHeight)
        : m_a(srcWidth), m_b(srcHeight), m_w(dstWidth), m_h(dstHeight),
          m_sY(static_cast<float>(srcHeight) / static_cast<float>(dstHeight)),
          m_colSx(static_cast<size_t>(dstWidth)), m_colF(static_cast<size_t>(dstWidth) * 3),
          // Three spare entries behind: the dropped fourth lane reads them.
          m_pass(static_cast<size_t>(srcWidth) * 3 + 12, 0),
          m_zeroRow(static_cast<size_t>(srcWidth) * 3, 0)
    {
        // Per destination column: its source column and fraction powers.
        const float sX = static_cast<float>(m_a) / static_cast<float>(m_w);
        for (int x = 0; x < m_w; ++x) {
            const int sx = static_cast<int>(static_cast<long long>(m_a) * x / m_w);
            const float fx = static_cast<float>(x) * sX - static_cast<float>(sx);
            const float fx2 = fx * fx;
            m_colSx[static_cast<size_t>(x)] = sx;
            m_colF[3 * static_cast<size_t>(x)] = fx;
            m_colF[3 * static_cast<size_t>(x) + 1] = fx2;
            m_colF[3 * static_cast<size_t>(x) + 2] = fx2 * fx;
        }
    }

    // The source row at the centre of destination row y; the row uses the
    // source rows SourceRow(y) - 1 .. SourceRow(y) + 2.
    int SourceRow(int y) const { return static_cast<int>(static_cast<long long>(m_b) * y / m_h); }
    // The last source row destination row y reads (rows below the picture
    // count as black).
    int LastRowNeeded(int y) const { return std::min(SourceRow(y) + 2, m_b - 1); }

    // Destination row y; row(r) gives source row r (0 <= r < srcHeight).
    template <typename RowOf> void Row(int y, const RowOf &row, std::uint8_t *out)
    {
        const int sy = SourceRow(y);
        const float fy = static_cast<float>(y) * m_sY - static_cast<float>(sy);
        const float fy2 = fy * fy;
        const float fy3 = fy2 * fy;
        const std::uint8_t *rows[4];
        for (int r = 0; r < 4; ++r) {
            const int at = sy - 1 + r;
            rows[r] = (at < 0 || at >= m_b) ? m_zeroRow.data() : row(at);
        }
        // The vertical pass depends only on the source column and the
        // destination row, so it is done once per row for every source
        // column. Entry (c + 1) * 3 + channel holds column c; columns -1, a
        // and a + 1 lie outside the source and stay 0.
        int *const p = m_pass.data() + 3;
        VerticalPass(rows, m_zeroRow.size(), fy, fy2, fy3, p);

#if defined(__SSE2__)
        int done = 0;
#if defined(__x86_64__) && defined(__GNUC__)
        if (HasAvx2())
            done = HorizontalAvx2(p, m_colSx.data(), m_colF.data(), m_w, out);
#endif
        HorizontalSse2(p, out, done);
#else
        for (int x = 0; x < m_w; ++x) {
            const int *q = p + (m_colSx[static_cast<size_t>(x)] - 1) * 3;
            const float *f = &m_colF[3 * static_cast<size_t>(x)];
            for (int ch = 0; ch < 3; ++ch)
                out[3 * x + ch] =
                    ClampByte(Cubic(q[ch], q[3 + ch], q[6 + ch], q[9 + ch], f[0], f[1], f[2]));
        }
#endif
    }

private:
#if defined(__SSE2__)
    // The horizontal pass from pixel `from` on, with the three channels of a
    // pixel in the lanes of one vector (the fourth lane is computed and
    // dropped): the same integer and float operations, in the same order, as
    // Cubic and ClampByte.
    void HorizontalSse2(const int *p, std::uint8_t *out, int from) const
    {
        const __m128 six = _mm_set1_ps(6.0f);
        for (int x = from; x < m_w; ++x) {
            const int *q = p + (m_colSx[static_cast<size_t>(x)] - 1) * 3;
            const float *f = &m_colF[3 * static_cast<size_t>(x)];
            const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
            const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 3));
            const __m128i p2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 6));
            const __m128i p3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 9));
            // a = 6 p2 - 3 p1 - 2 p0 - p3, b = 3 (p0 + p2 - 2 p1),
            // c = 3 (p1 - p2) + p3 - p0: exact in 32-bit integers.
            const __m128i p2x6 = _mm_add_epi32(_mm_slli_epi32(p2, 2), _mm_slli_epi32(p2, 1));
            const __m128i p1x3 = _mm_add_epi32(_mm_slli_epi32(p1, 1), p1);
            const __m128i a =
                _mm_sub_epi32(_mm_sub_epi32(_mm_sub_epi32(p2x6, p1x3), _mm_slli_epi32(p0, 1)), p3);
            const __m128i s = _mm_sub_epi32(_mm_add_epi32(p0, p2), _mm_slli_epi32(p1, 1));
            const __m128i b = _mm_add_epi32(_mm_slli_epi32(s, 1), s);
            const __m128i d = _mm_sub_epi32(p1, p2);
            const __m128i c =
                _mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(d, 1), d), p3), p0);
            __m128 sum = _mm_mul_ps(_mm_cvtepi32_ps(a), _mm_set1_ps(f[0]));
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_cvtepi32_ps(b), _mm_set1_ps(f[1])));
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_cvtepi32_ps(c), _mm_set1_ps(f[2])));
            const __m128 v = _mm_add_ps(_mm_cvtepi32_ps(p1), _mm_div_ps(sum, six));
            const __m128i n = _mm_cvttps_epi32(v);
            // Saturation to 16 then 8 bits clamps to 0..255 as ClampByte does.
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(n, n), _mm_setzero_si128());
            const int word = _mm_cvtsi128_si32(bytes);
            // Four bytes where the next pixel follows (its first byte is
            // written again with it), three for the last.
            std::memcpy(out + 3 * static_cast<size_t>(x), &word, x + 1 < m_w ? 4 : 3);
        }
    }
#endif

    int m_a;
    int m_b;
    int m_w;
    int m_h;
    float m_sY;
    std::vector<int> m_colSx;
    std::vector<float> m_colF;
    std::vector<int> m_pass;
    std::vector<std::uint8_t> m_zeroRow;
};

// The sizes the shrinking steps of ShrinkToWidth go through, in order:
// halving steps from the largest maxWidth * 2^k below the width, or one step
// when the picture is less than twice as wide; none when it is narrow enough.
std::vector<QSize> ShrinkSteps(int width, int height, int maxWidth)
{
    std::vector<QSize> steps;
    const int m = std::max(maxWidth, 0);
    int w = width;
    int h = height;
    const auto step = [&steps, &w, &h](int t) {
        h = static_cast<int>(static_cast<long long>(h) * t / w);
        w = t;
        steps.emplace_back(w, h);
    };
    if (m >= 1 && w > 2 * m) {
        while (w > m) {
            int t = m;
            while (2 * static_cast<long long>(t) < w)
                t *= 2;
            step(t);
        }
    } else if (m >= 1 && w > m) {
        step(m);
    }
    return steps;
}

} // namespace

void CBmp2NV::ResizeBicubic(const std::uint8_t *srcBits, int srcWidth, int srcHeight, int srcPitch,
                            std::uint8_t *dstBits, int dstWidth, int dstHeight, int dstPitch)
{
    if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0)
        return;
    CubicStep step(srcWidth, srcHeight, dstWidth, dstHeight);
    const auto row = [srcBits, srcPitch](int r) {
        return srcBits + static_cast<std::ptrdiff_t>(r) * srcPitch;
    };
    for (int y = 0; y < dstHeight; ++y)
        step.Row(y, row, dstBits + static_cast<std::ptrdiff_t>(y) * dstPitch);
}

void ShrinkToWidth(const Image24 &source, int maxWidth, Image24 &out)
{
    // The first step reads the source, every further one the step before;
    // out may be the source itself.
    const Image24 *image = &source;
    for (const QSize &size : ShrinkSteps(source.width, source.height, maxWidth)) {
        Image24 step;
        step.Resize(size.width(), size.height());
        CBmp2NV::ResizeBicubic(image->bits.data(), image->width, image->height, image->Pitch(),
                               step.bits.data(), step.width, step.height, step.Pitch());
        out = std::move(step);
        image = &out;
    }
    if (image != &out)
        out = source;
}

void ShrinkToWidth(Image24 &image, int maxWidth)
{
    ShrinkToWidth(image, maxWidth, image);
}

namespace {

// Rows arriving from a decoder go through every shrinking step as they come,
// on a second thread, so that decoding and resampling overlap and no
// full-size or intermediate picture is held: only a few of the latest rows
// of each. Every row is computed by CubicStep::Row exactly as ShrinkToWidth
// computes it.
class StreamingShrink {
public:
    StreamingShrink(int maxWidth, Image24 &out) : m_maxWidth(maxWidth), m_out(out) {}
    StreamingShrink(const StreamingShrink &) = delete;
    StreamingShrink &operator=(const StreamingShrink &) = delete;
    ~StreamingShrink() { Stop(); }

    void Begin(int width, int height)
    {
        const std::vector<QSize> sizes = ShrinkSteps(width, height, m_maxWidth);
        if (sizes.empty()) {
            m_out.Resize(width, height);
            return;
        }
        QSize from(width, height);
        for (const QSize &to : sizes) {
            auto stage = std::make_unique<Stage>(from, to);
            if (!m_stages.empty())
                stage->ring.assign(static_cast<size_t>(from.width()) * 3 * kStageRows, 0);
            stage->row.resize(static_cast<size_t>(to.width()) * 3);
            m_stages.push_back(std::move(stage));
            from = to;
        }
        m_rowBytes = static_cast<size_t>(width) * 3;
        m_ring.assign(m_rowBytes * kRingRows, 0);
        m_out.Resize(from.width(), from.height());
        m_worker = std::thread([this] { Resample(); });
    }

    void Row(const std::uint8_t *pixels)
    {
        const int r = m_rows++;
        if (m_stages.empty()) {
            std::memcpy(m_out.bits.data() + static_cast<size_t>(r) * m_out.Pitch(), pixels,
                        static_cast<size_t>(m_out.Pitch()));
            return;
        }
        // Row r takes the place of row r - kRingRows, which must be done
        // with; the lock is taken only when the ring looks full and once for
        // a batch of rows, not for every row.
        if (r >= m_seenFirstNeeded + kRingRows) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_produced = r;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return r < m_firstNeeded + kRingRows || m_stop; });
            m_seenFirstNeeded = m_firstNeeded;
            if (m_stop)
                return;
        }
        std::memcpy(RingRow(r), pixels, m_rowBytes);
        if ((r + 1) % kBatchRows == 0)
            Publish(r + 1);
    }

    // Waits for the last step's last row.
    void Finish()
    {
        if (m_worker.joinable()) {
            Publish(m_rows);
            m_worker.join();
        }
    }

    // Abandons the rows (the decoder gave up).
    void Stop()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_worker.joinable())
            m_worker.join();
    }

private:
    // Decoded rows the first step may lag behind the decoder.
    static constexpr int kRingRows = 64;
    // Rows the decoder hands over at a time.
    static constexpr int kBatchRows = 8;

    void Publish(int rows)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_produced = rows;
            m_seenFirstNeeded = m_firstNeeded;
        }
        m_changed.notify_all();
    }
    // Rows a later step keeps of the step before: the four its next row
    // reads and the one that has just come.
    static constexpr int kStageRows = 8;

    struct Stage {
        Stage(const QSize &from, const QSize &to)
            : step(from.width(), from.height(), to.width(), to.height()),
              sourceRowBytes(static_cast<size_t>(from.width()) * 3), height(to.height())
        {}
        CubicStep step;
        size_t sourceRowBytes;
        int height;
        std::vector<std::uint8_t> ring; // the step before's latest rows
        std::vector<std::uint8_t> row;  // the row just made
        int received = 0;
        int next = 0;
    };

    std::uint8_t *RingRow(int r)
    {
        return m_ring.data() + static_cast<size_t>(r % kRingRows) * m_rowBytes;
    }

    // Hands a row of step k - 1 to step k and makes every row of step k (and
    // on, of the steps after it) that its rows so far allow.
    void Feed(size_t k, const std::uint8_t *pixels)
    {
        Stage &stage = *m_stages[k];
        const auto rowOf = [&stage](int r) {
            return static_cast<const std::uint8_t *>(
                stage.ring.data() + static_cast<size_t>(r % kStageRows) * stage.sourceRowBytes);
        };
        std::memcpy(stage.ring.data() +
                        static_cast<size_t>(stage.received % kStageRows) * stage.sourceRowBytes,
                    pixels, stage.sourceRowBytes);
        ++stage.received;
        while (stage.next < stage.height && stage.step.LastRowNeeded(stage.next) < stage.received)
            Emit(k, stage.next++, rowOf);
    }

    // Makes row y of step k and passes it on (the last step's rows are the
    // picture's).
    template <typename RowOf> void Emit(size_t k, int y, const RowOf &rowOf)
    {
        Stage &stage = *m_stages[k];
        const bool last = k + 1 == m_stages.size();
        std::uint8_t *out =
            last ? m_out.bits.data() + static_cast<size_t>(y) * m_out.Pitch() : stage.row.data();
        stage.step.Row(y, rowOf, out);
        if (!last)
            Feed(k + 1, out);
    }

    void Resample()
    {
        Stage &first = *m_stages.front();
        const auto rowOf = [this](int r) { return static_cast<const std::uint8_t *>(RingRow(r)); };
        for (int y = 0; y < first.height; ++y) {
            const int need = first.step.LastRowNeeded(y);
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return m_produced > need || m_stop; });
                if (m_stop)
                    return;
            }
            Emit(0, y, rowOf);
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_firstNeeded =
                    y + 1 < first.height ? first.step.SourceRow(y + 1) - 1 : INT_MAX - kRingRows;
            }
            m_changed.notify_all();
        }
    }

    int m_maxWidth;
    Image24 &m_out;
    int m_rows = 0;
    size_t m_rowBytes = 0;
    std::vector<std::uint8_t> m_ring;
    std::vector<std::unique_ptr<Stage>> m_stages;
    std::thread m_worker;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_produced = 0;        // rows in the ring so far
    int m_firstNeeded = 0;     // the lowest row the first step still reads
    int m_seenFirstNeeded = 0; // the decoder's last look at m_firstNeeded
    bool m_stop = false;
};

} // namespace

ImageCheck DecodeShrunk(const QString &path, int maxWidth, Image24 &out)
{
    ImageCheck check;
    {
        Image24 streamed;
        StreamingShrink shrink(maxWidth, streamed);
        const JpegRowsResult result = ReadJpegRows(
            path,
            [&check, &shrink](int width, int height) {
                check.size = QSize(width, height);
                // The limit as the general decoder applies it to a JPEG file.
                if (ExceedsImageLimit(check.size, QImage::Format_RGB32)) {
                    check.status = ImageStatus::TooLarge;
                    return false;
                }
                shrink.Begin(width, height);
                return true;
            },
            [&shrink](const std::uint8_t *row) { shrink.Row(row); });
        if (result == JpegRowsResult::Stopped)
            return check;
        if (result == JpegRowsResult::Done) {
            shrink.Finish();
            out = std::move(streamed);
            check.status = ImageStatus::Ok;
            return check;
        }
    }
    check = DecodeImage(path, out);
    if (check.Ok())
        ShrinkToWidth(out, maxWidth);
    return check;
}

std::uint8_t RasterGray(std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    float s = 0.11f * static_cast<float>(b);
    s = 0.59f * static_cast<float>(g) + s;
    s = 0.30f * static_cast<float>(r) + s;
    return static_cast<std::uint8_t>(static_cast<int>(s));
}

std::uint8_t PreviewGray(std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    float s = 0.114f * static_cast<float>(b);
    s = 0.587f * static_cast<float>(g) + s;
    s = 0.299f * static_cast<float>(r) + s;
    return static_cast<std::uint8_t>(static_cast<int>(s));
}

namespace {

// The quantisation of the diffusion and of plain thresholding alike: a level
// below 127 (of 0..255) is a black dot.
inline std::uint8_t DotOfLevel(int level)
{
    return level < 127 ? 1 : 0;
}

} // namespace

std::uint8_t ToneLevel(std::uint8_t gray, int threshold)
{
    const int t = threshold;
    const float g = static_cast<float>(gray);
    int v;
    if (t > 128)
        v = static_cast<int>(g * static_cast<float>(t) / 128.0f - static_cast<float>(2 * t - 256));
    else
        v = static_cast<int>(g * (1.0f + static_cast<float>(128 - t) / 128.0f));
    return ClampByte(v);
}

void DiffuseErrors(std::uint8_t *plane, int width, int height)
{
    const auto spread = [](std::uint8_t &dot, int share) { dot = ClampByte(dot + share); };
    for (int y = 0; y < height; ++y) {
        std::uint8_t *row = plane + static_cast<size_t>(y) * static_cast<size_t>(width);
        std::uint8_t *below = y + 1 < height ? row + width : nullptr;
        for (int x = 0; x < width; ++x) {
            const int v = row[x];
            const std::uint8_t dot = DotOfLevel(v);
            row[x] = dot;
            // The error against the level the dot stands for: 0 or 255.
            const int e = dot ? v : v - 255;
            if (e == 0)
                continue;
            // e * k is exact and 16 a power of two: integer division truncates
            // toward zero exactly as the floating-point quotient does.
            if (x + 1 < width)
                spread(row[x + 1], e * 7 / 16);
            if (below) {
                if (x > 0)
                    spread(below[x - 1], e * 3 / 16);
                spread(below[x], e * 5 / 16);
                if (x + 1 < width)
                    spread(below[x + 1], e * 1 / 16);
            }
        }
    }
}

void ThresholdDots(std::uint8_t *plane, int width, int height)
{
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i)
        plane[i] = DotOfLevel(plane[i]);
}

void CBmp2NV::ReleaseImage()
{
    m_hBitmap.reset();
    m_pBits = nullptr;
}

bool CBmp2NV::LoadImageFile(const QString &path, ImageCheck *check)
{
    m_nDataLen = 0;
    m_byNVData.clear();
    ReleaseImage();
    auto image = std::make_unique<Image24>();
    const ImageCheck decoded = DecodeShrunk(path, std::max(g_nMaxWidth, 1), *image);
    if (check)
        *check = decoded;
    if (!decoded.Ok())
        return false;
    m_hBitmap = std::move(image);
    m_nWidth = m_hBitmap->width;
    m_nHeight = m_hBitmap->height;
    m_nPitch = m_hBitmap->Pitch();
    m_nBPP = 24;
    m_pBits = m_hBitmap->bits.data();
    m_nWidthNV = (m_nWidth + 7) / 8 * 8;
    m_nHeightNV = (m_nHeight + 7) / 8 * 8;
    return true;
}

std::uint8_t CBmp2NV::GetGrayLevel(int x, int y) const
{
    if (!m_hBitmap || x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight)
        return 255;
    const std::uint8_t *px = m_pBits + static_cast<std::ptrdiff_t>(y) * m_nPitch + 3 * x;
    return RasterGray(px[0], px[1], px[2]);
}

void CBmp2NV::MakeNVRaster(bool centre, bool dither)
{
    if (!m_hBitmap)
        return;
    m_nMarginBytes = 0;
    const int width = m_nWidthNV;
    const int height = m_nHeightNV;

    std::uint8_t tone[256];
    for (int g = 0; g < 256; ++g)
        tone[g] = ToneLevel(static_cast<std::uint8_t>(g), g_nThreshold);

    m_byGray.assign(static_cast<size_t>(width) * static_cast<size_t>(height), tone[255]);
    for (int y = 0; y < m_nHeight; ++y) {
        std::uint8_t *row = m_byGray.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < m_nWidth; ++x)
            row[x] = tone[GetGrayLevel(x, y)];
    }
    if (dither)
        DiffuseErrors(m_byGray.data(), width, height);
    else
        ThresholdDots(m_byGray.data(), width, height);

    // A centred image gets white columns on the left, half the free width
    // rounded up to whole bytes; none on the right.
    int margin = 0;
    if (centre && width < g_nMaxWidth)
        margin = ((g_nMaxWidth - width) / 2 + 7) / 8 * 8;

    const size_t columnBytes = static_cast<size_t>(height) / 8;
    const size_t marginBytes = static_cast<size_t>(margin) * columnBytes;
    m_byNVData.assign(marginBytes + static_cast<size_t>(width) * columnBytes, 0);
    std::uint8_t *out = m_byNVData.data() + marginBytes;
    for (int x = 0; x < width; ++x) {
        for (size_t k = 0; k < columnBytes; ++k) {
            const std::uint8_t *dot = m_byGray.data() + k * 8 * width + x;
            std::uint8_t byte = 0;
            for (int bit = 0; bit < 8; ++bit)
                byte = static_cast<std::uint8_t>((byte << 1) |
                                                 (dot[static_cast<size_t>(bit) * width] & 1));
            *out++ = byte;
        }
    }
    m_nDataLen = static_cast<int>(m_byNVData.size());
    if (margin > 0) {
        m_nWidthNV += margin;
        m_nMarginBytes = static_cast<int>(marginBytes);
    }
    ReleaseImage();
}

bool LoadPreviewSource(const QString &path, int displayWidth, Image24 &out)
{
    if (displayWidth < 1)
        return false;
    return DecodeShrunk(path, displayWidth, out).Ok();
}

QImage RenderPreview(const Image24 &source, int threshold)
{
    if (source.width <= 0 || source.height <= 0)
        return QImage();
    std::uint8_t tone[256];
    for (int g = 0; g < 256; ++g)
        tone[g] = ToneLevel(static_cast<std::uint8_t>(g), threshold);
    std::vector<std::uint8_t> plane(static_cast<size_t>(source.width) * source.height);
    for (int y = 0; y < source.height; ++y) {
        const std::uint8_t *px = source.bits.data() + static_cast<size_t>(y) * source.Pitch();
        std::uint8_t *row = plane.data() + static_cast<size_t>(y) * source.width;
        for (int x = 0; x < source.width; ++x, px += 3)
            row[x] = tone[PreviewGray(px[0], px[1], px[2])];
    }
    DiffuseErrors(plane.data(), source.width, source.height);
    QImage image(source.width, source.height, QImage::Format_RGB888);
    if (image.isNull())
        return image;
    for (int y = 0; y < source.height; ++y) {
        const std::uint8_t *row = plane.data() + static_cast<size_t>(y) * source.width;
        uchar *out = image.scanLine(y);
        for (int x = 0; x < source.width; ++x) {
            const uchar c = row[x] ? 0x00 : 0xFF;
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = c;
        }
    }
    return image;
}

QImage MakePreviewImage(const QString &path, int displayWidth, int threshold)
{
    Image24 source;
    if (!LoadPreviewSource(path, displayWidth, source))
        return QImage();
    return RenderPreview(source, threshold);
}
