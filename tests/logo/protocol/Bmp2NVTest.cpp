/*
 * Checks that picture files become the printer's column-major one-bit NV rasters, and that the NV
 * command bytes and the remainders of cut-off commands are exact. The fixture resets the global
 * logo list, maximum width and threshold around each of its tests, because loading reads the width
 * and conversion reads the threshold and the list's centre flags. A typical test loads a file into
 * a CBmp2NV, calls MakeNVData and compares width, height and bytes with a raster built separately
 * in the ref namespace from what Qt's own reader decodes. Other tests pin down single steps on
 * that path: decoding of each file kind and pixel depth into 24-bit BGR, the pixel limit read from
 * file headers, the cascade of bicubic shrinks, the tone curve, dithered and plain thresholding,
 * centring margins, gray weights and the preview picture.
 */
#include "logo/protocol/Bmp2NV.h"
#include "tests/support/LargeImages.h"
#include "tests/logo/protocol/LogoFixtures.h"
#include "logo/jobs/LogoList.h"
#include "logo/protocol/NvCommands.h"
#include "tests/logo/protocol/RasterReference.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QImageReader>
#include <gtest/gtest.h>

namespace {

// Fixture that puts the converter's globals at known values and gives each test a scratch
// directory for the files it writes.
class Bmp2NVTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests start from an empty logo list, a 512-dot width and threshold 128, and their
        // numbers assume these; at 128 the tone curve leaves each gray unchanged, so a test can
        // reason on raw gray levels.
        g_strLogoFiles = CLogoFiles{};
        g_nMaxWidth = 512;
        g_nThreshold = 128;
    }
    void TearDown() override
    {
        // Restored as well on the way out, so a test that changed the width, threshold or centre
        // flags leaves nothing behind for the tests run after it, inside this fixture or outside
        // it.
        g_strLogoFiles = CLogoFiles{};
        g_nMaxWidth = 512;
        g_nThreshold = 128;
    }

    // Saves a Qt image in the scratch directory in the given Qt format, BMP unless told otherwise,
    // and returns the path the test then loads.
    QString Save(const QImage &image, const QString &name, const char *format = "BMP")
    {
        return SaveImage(image, m_dir.File(name), format);
    }
    // Writes raw bytes for files Qt cannot produce: hand-made headers, truncated or mislabelled
    // content.
    QString Write(const QByteArray &bytes, const QString &name)
    {
        WriteFileBytes(m_dir.File(name), bytes);
        return m_dir.File(name);
    }

    // Independent expectation: the file decoded by Qt, shrunk to maxWidth, then thresholded and
    // optionally centred by the ref code, none of which goes through CBmp2NV.
    static ref::Raster Reference(const QString &path, int maxWidth, int threshold, bool centre)
    {
        QImageReader reader(path);
        // With auto-transform off, an orientation tag in the file cannot rotate or flip the
        // reference picture.
        reader.setAutoTransform(false);
        const QImage image = reader.read();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // that return void.
        EXPECT_FALSE(image.isNull());
        return ref::Convert(ref::Shrink(ref::FromImage(image), maxWidth), threshold, centre,
                            maxWidth);
    }

    // Converts with the code under test; flagIndex 1 is the first entry's flag.
    static void Convert(CBmp2NV &conv, const QString &path, int flagIndex = 1)
    {
        ASSERT_TRUE(conv.LoadImageFile(path));
        // No dither argument is passed, so this yields the error-diffused raster; tests that want
        // plain thresholding call MakeNVData themselves with dither set to false.
        MakeNVData(conv, g_strLogoFiles, flagIndex);
    }

    static void ExpectSameRaster(const CBmp2NV &conv, const ref::Raster &expected)
    {
        // Sizes first, so that a raster of the wrong shape is reported as such rather than as a
        // byte difference.
        EXPECT_EQ(conv.m_nWidthNV, expected.widthNV);
        EXPECT_EQ(conv.m_nHeightNV, expected.heightNV);
        // Both lengths are asserted before the loop below, which indexes the two byte arrays side
        // by side.
        ASSERT_EQ(conv.m_nDataLen, static_cast<int>(expected.bytes.size()));
        ASSERT_EQ(conv.m_byNVData.size(), expected.bytes.size());
        // Finds the first differing byte, so a failure names one position instead of listing
        // thousands of mismatching bytes.
        size_t firstDiff = 0;
        while (firstDiff < expected.bytes.size() &&
               conv.m_byNVData[firstDiff] == expected.bytes[firstDiff])
            ++firstDiff;
        EXPECT_EQ(firstDiff, expected.bytes.size()) << "rasters differ from byte " << firstDiff;
    }

    ScopedWorkDir m_dir;
};

// Builds bytes from integers, each value truncated to one char, so 0xFF gives the byte FF.
QByteArray Hex(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out.append(static_cast<char>(b));
    return out;
}

// An RGB value whose raster gray level is exactly `level`.
QRgb ColourOfLevel(int level)
{
    // RasterGray takes blue, green, red in that order (the weights tested at the end of the file
    // show this); blue is held at the level and red, then green, are searched from 0, so the
    // colour returned has the smallest red that works. Level 0, for example, gives qRgb(0, 0, 0)
    // at once.
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            if (RasterGray(static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(g),
                           static_cast<std::uint8_t>(r)) == level)
                return qRgb(r, g, level);
    // Only reached when no red and green give the level; the test then fails and gets black.
    ADD_FAILURE() << "no colour of level " << level;
    return 0;
}

// A block header gives width and height in 8-dot units as two 16-bit little-endian values: 104 / 8
// = 0x0D, 16 / 8 = 2, and 512 / 8 = 0x40 with 2400 / 8 = 300 = 0x012C. A width of 65536 bytes does
// not fit in 16 bits and gives no header at all.
TEST(NvCommands, BytesOfEveryCommand)
{
    EXPECT_EQ(NvDefineHeader(3), Hex({0x1C, 0x71, 0x03}));
    EXPECT_EQ(NvDefineHeader(255), Hex({0x1C, 0x71, 0xFF}));
    EXPECT_EQ(NvImageBlockHeader(104, 16), Hex({0x0D, 0x00, 0x02, 0x00}));
    EXPECT_EQ(NvImageBlockHeader(512, 8 * 300), Hex({0x40, 0x00, 0x2C, 0x01}));
    EXPECT_EQ(NvImageBlockHeader(8 * 0x10000, 8), QByteArray());
    EXPECT_EQ(NvEraseAll(), Hex({0x1C, 0x71, 0x01, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(NvPrintImage(7), Hex({0x1C, 0x70, 0x07, 0x00}));
    // The second byte of a print command is the mode; without an argument it is 0.
    EXPECT_EQ(NvPrintImage(255, kNvPrintQuadruple), Hex({0x1C, 0x70, 0xFF, 0x03}));
    EXPECT_EQ(PrinterInitialize(), Hex({0x1B, 0x40}));
    EXPECT_EQ(PrinterCheck(), Hex({0x1D, 0x49, 0x01}));
}

TEST(NvCommands, RestOfACommandCutOff)
{
    const QByteArray zeros8(8, '\0');
    const QByteArray header = NvImageBlockHeader(104, 8 * 257); // 0D 00 01 01
    struct Case {
        const char *what;
        QByteArray rest;
        QByteArray expected;
    };
    // Worked case: the print command 1C 70 07 03 with one byte sent leaves 70 07 03, and a define
    // of two images with one byte sent leaves 71 02 and then two empty four-byte blocks.
    const Case cases[] = {
        // A command's own missing bytes; nothing when none or all of it went,
        // or when how much went is unknown.
        {"print, 1", CommandRest(NvPrintImage(7, 3), 1), Hex({0x70, 0x07, 0x03})},
        {"print, 3", CommandRest(NvPrintImage(7, 3), 3), Hex({0x03})},
        {"print, 0", CommandRest(NvPrintImage(7, 3), 0), QByteArray()},
        {"print, 4", CommandRest(NvPrintImage(7, 3), 4), QByteArray()},
        {"print, unknown", CommandRest(NvPrintImage(7, 3), kSentUnknown), QByteArray()},
        {"init, 1", CommandRest(PrinterInitialize(), 1), Hex({0x40})},
        // A define header: its missing bytes and an empty block per image;
        // unknown, the 00 that makes "1C 71" a define of no images.
        {"define, 1", NvDefineHeaderRest(2, 1), Hex({0x71, 0x02}) + zeros8},
        {"define, 2", NvDefineHeaderRest(2, 2), Hex({0x02}) + zeros8},
        {"define, 0", NvDefineHeaderRest(2, 0), QByteArray()},
        {"define, 3", NvDefineHeaderRest(2, 3), QByteArray()},
        {"define, unknown", NvDefineHeaderRest(2, kSentUnknown), Hex({0x00})},
        // A block header: its missing bytes; unknown, four zeros.
        {"block, 1", NvBlockHeaderRest(header, 1), Hex({0x00, 0x01, 0x01})},
        {"block, 3", NvBlockHeaderRest(header, 3), Hex({0x01})},
        {"block, 0", NvBlockHeaderRest(header, 0), QByteArray()},
        {"block, unknown", NvBlockHeaderRest(header, kSentUnknown), QByteArray(4, '\0')},
        // The erase is a define of one empty block.
        {"erase, 2", NvEraseAllRest(2), Hex({0x01, 0x00, 0x00, 0x00, 0x00})},
        {"erase, 6", NvEraseAllRest(6), Hex({0x00})},
        {"erase, unknown", NvEraseAllRest(kSentUnknown), QByteArray(5, '\0')},
        {"empty blocks", NvEmptyBlocks(2), zeros8},
        {"no empty blocks", NvEmptyBlocks(0), QByteArray()},
        {"white", NvWhiteRaster(5), QByteArray(5, '\0')},
    };
    // Compared as spaced hex strings, so a failure prints readable bytes.
    for (const Case &c : cases)
        EXPECT_EQ(c.rest.toHex(' '), c.expected.toHex(' ')) << c.what;
}

// 100 x 10 pads to 104 x 16, a whole number of 8-dot columns and rows: 104 columns of 2 bytes, 208
// bytes.
TEST_F(Bmp2NVTest, SmallImageIsPaddedWithWhiteNotScaled)
{
    CBmp2NV conv;
    Convert(conv, Save(MakeFlat(100, 10, qRgb(0, 0, 0)), "black.bmp"));
    EXPECT_EQ(conv.m_nWidthNV, 104);
    EXPECT_EQ(conv.m_nHeightNV, 16);
    EXPECT_EQ(conv.m_nDataLen, 208);
    EXPECT_EQ(NvImageBlockHeader(conv.m_nWidthNV, conv.m_nHeightNV), Hex({0x0D, 0x00, 0x02, 0x00}));
    // Column-major: two bytes per column, rows 0..9 black, padding white.
    for (int x = 0; x < 104; ++x) {
        // Rows 0 to 7 fill a column's first byte and rows 8 and 9 the two top bits of its second,
        // hence FF and C0 for picture columns.
        EXPECT_EQ(conv.m_byNVData[2 * x], x < 100 ? 0xFF : 0x00) << x;
        EXPECT_EQ(conv.m_byNVData[2 * x + 1], x < 100 ? 0xC0 : 0x00) << x;
    }
    EXPECT_FALSE(conv.IsLoaded()); // released by MakeNVData
}

TEST_F(Bmp2NVTest, WideImagesShrinkThroughHalvingSteps)
{
    struct Case {
        int width, height, maxWidth;
        int finalWidth, finalHeight;
    };
    // 2000 -> 1024 (height 46) -> 512 (23); 1024 -> 512 once; 700 -> 384 once.
    const Case cases[] = {
        {1024, 60, 512, 512, 30}, {2000, 90, 512, 512, 23}, {512, 40, 512, 512, 40},
        {300, 20, 512, 300, 20},  {700, 50, 384, 384, 27},
    };
    // 512 and 300 are not wider than their maximum and keep their size; 300 is not enlarged to
    // 512. Heights scale with each step and are truncated, as in 90 * 1024 / 2000 = 46.08, giving
    // 46.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " max " << c.maxWidth);
        // Set per case; TearDown puts it back to 512.
        g_nMaxWidth = c.maxWidth;
        // The seed follows the width, so each case converts a different picture.
        const QString path = Save(MakePhoto(c.width, c.height, 7u + c.width), "photo.bmp");
        CBmp2NV conv;
        ASSERT_TRUE(conv.LoadImageFile(path));
        EXPECT_EQ(conv.m_nWidth, c.finalWidth);
        EXPECT_EQ(conv.m_nHeight, c.finalHeight);
        MakeNVData(conv, g_strLogoFiles, 1);
        ExpectSameRaster(conv, Reference(path, c.maxWidth, 128, false));
    }
}

TEST_F(Bmp2NVTest, CascadeDiffersFromOneStepAndIsFollowed)
{
    // The 2000 x 92 image goes through 1024 x 47; the second step's rows are
    // not an exact halving (47 -> 23), so a direct 2000 -> 512 resampling
    // gives other pixels and matching the two-step reference proves the cascade.
    const QImage photo = MakePhoto(2000, 92, 11);
    const QString path = Save(photo, "wide.bmp");
    CBmp2NV conv;
    ASSERT_TRUE(conv.LoadImageFile(path));
    ASSERT_EQ(conv.m_nWidth, 512);
    ASSERT_EQ(conv.m_nHeight, 23);
    const ref::Picture src = ref::FromImage(photo);
    const ref::Picture twoSteps = ref::Resize(ref::Resize(src, 1024, 47), 512, 23);
    const ref::Picture oneStep = ref::Resize(src, 512, 23);
    // Without this difference the test could not tell the cascade from a direct resize.
    ASSERT_NE(twoSteps.bgr, oneStep.bgr);
    // 512 * 3 bytes per row for 23 rows; at 512 pixels a row is 1536 bytes, which is a multiple of
    // four, so any row padding adds nothing here.
    const std::vector<std::uint8_t> loaded(conv.m_pBits, conv.m_pBits + 512 * 3 * 23);
    EXPECT_EQ(loaded, twoSteps.bgr);
}

TEST_F(Bmp2NVTest, ResizeMatchesBlockByBlockCubic)
{
    struct Case {
        int sw, sh, dw, dh;
    };
    // Shrinks by 1/2 and by odd ratios, and enlargements, so that the edges
    // (pixels outside the source count as 0) are exercised in every direction.
    const Case cases[] = {{64, 48, 32, 24}, {37, 23, 19, 11}, {50, 9, 41, 7},
                          {10, 10, 17, 13}, {3, 2, 1, 1},     {1, 1, 4, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        const ref::Picture src = ref::FromImage(MakePhoto(c.sw, c.sh, 3u + c.sw));
        // Filled with AA so that any output byte the resize leaves unwritten shows up as a
        // mismatch.
        std::vector<std::uint8_t> out(static_cast<size_t>(c.dw) * c.dh * 3, 0xAA);
        // The pitch arguments are bytes per row; both pictures here are tightly packed, three
        // bytes per pixel.
        CBmp2NV::ResizeBicubic(src.bgr.data(), c.sw, c.sh, c.sw * 3, out.data(), c.dw, c.dh,
                               c.dw * 3);
        EXPECT_EQ(out, ref::Resize(src, c.dw, c.dh).bgr);
    }
}

TEST_F(Bmp2NVTest, ResizeReadsBottomUpArrays)
{
    const ref::Picture src = ref::FromImage(MakePhoto(40, 30, 5));
    // The same pixels stored bottom-up, addressed from the top row with a negative pitch.
    std::vector<std::uint8_t> flipped(src.bgr.size());
    for (int y = 0; y < 30; ++y)
        std::copy_n(src.bgr.begin() + y * 120, 120, flipped.begin() + (29 - y) * 120);
    std::vector<std::uint8_t> out(25 * 3 * 17);
    // The pointer is the stored last row, which holds the top of the picture, and the pitch of
    // -120 makes each next row lie one row earlier in memory; the output is 25 pixels at 75 bytes
    // a row.
    CBmp2NV::ResizeBicubic(flipped.data() + 29 * 120, 40, 30, -120, out.data(), 25, 17, 75);
    EXPECT_EQ(out, ref::Resize(src, 25, 17).bgr);
}

TEST_F(Bmp2NVTest, PhotosMatchTheReferenceBitForBit)
{
    struct Case {
        int width, height, maxWidth, threshold;
    };
    // Covers thresholds 0 and 255, a 511 width padded to 512, a 384 maximum and a 4100 width that
    // needs several shrink steps.
    const Case cases[] = {
        {1024, 60, 512, 128}, {2000, 90, 512, 128}, {2000, 90, 512, 90}, {1024, 60, 512, 200},
        {640, 200, 512, 128}, {511, 33, 512, 0},    {777, 41, 384, 255}, {4100, 20, 512, 150},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " max " << c.maxWidth
                                        << " T " << c.threshold);
        g_nMaxWidth = c.maxWidth;
        g_nThreshold = c.threshold;
        // Saved as PNG here, while most other tests use BMP; the seed follows the threshold, so
        // cases of equal size convert different pictures.
        const QString path =
            Save(MakePhoto(c.width, c.height, 1u + c.threshold), "photo.png", "PNG");
        CBmp2NV conv;
        Convert(conv, path);
        ExpectSameRaster(conv, Reference(path, c.maxWidth, c.threshold, false));
    }
}

TEST_F(Bmp2NVTest, Level127IsWhiteAnd126BlackAtThreshold128)
{
    for (int level : {127, 126}) {
        CBmp2NV conv;
        Convert(conv, Save(MakeFlat(1, 1, ColourOfLevel(level)), "dot.bmp"));
        // The single dot is padded to 8 x 8: eight columns of one byte each.
        ASSERT_EQ(conv.m_nDataLen, 8); // padded to 8 x 8
        // The first dot gets no diffused error: row 0 is the top bit.
        EXPECT_EQ(conv.m_byNVData[0] & 0x80, level == 127 ? 0 : 0x80) << level;
    }
}

TEST_F(Bmp2NVTest, ToneAdjustment)
{
    struct Case {
        int threshold, gray, level;
    };
    const Case cases[] = {
        {128, 0, 0},     {128, 126, 126}, {128, 127, 127}, {128, 255, 255}, // unchanged
        {0, 100, 200},   {0, 127, 254},   {0, 128, 255},   {0, 255, 255},   // doubled
        {64, 100, 150},  {64, 101, 151},                                    // x 1.5, truncated
        {255, 255, 254}, {255, 127, 0},   {255, 128, 1},   {255, 200, 144}, // darker, steeper
        {129, 255, 254}, {129, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ToneLevel(static_cast<std::uint8_t>(c.gray), c.threshold), c.level)
            << "T " << c.threshold << " gray " << c.gray;
    // Across all 256 grays threshold 128 maps each gray to itself.
    for (int g = 0; g < 256; ++g)
        EXPECT_EQ(ToneLevel(static_cast<std::uint8_t>(g), 128), g);
}

TEST_F(Bmp2NVTest, ExtremeThresholdsMatchTheReference)
{
    // The photo is 300 wide, under the 512 maximum, so only the threshold changes between the two
    // passes.
    const QString path = Save(MakePhoto(300, 37, 99), "photo.bmp");
    for (int threshold : {0, 255}) {
        g_nThreshold = threshold;
        CBmp2NV conv;
        Convert(conv, path);
        ExpectSameRaster(conv, Reference(path, 512, threshold, false));
    }
    // T = 0 turns a mid-gray picture white, T = 255 turns it black.
    const QString gray = Save(MakeFlat(16, 8, qRgb(128, 128, 128)), "gray.bmp");
    for (int threshold : {0, 255}) {
        g_nThreshold = threshold;
        CBmp2NV conv;
        Convert(conv, gray);
        for (std::uint8_t byte : conv.m_byNVData)
            EXPECT_EQ(byte, threshold == 0 ? 0x00 : 0xFF);
    }
}

// Whether dot (x, y) of an uncentred raster is black: columns from the left,
// each column's bytes from the top, the top dot in the high bit.
bool DotIsBlack(const CBmp2NV &conv, int x, int y)
{
    // Bytes per column; e.g. height 24 gives 3, and dot (2, 10) is then in byte 2 * 3 + 1 = 7
    // under mask 0x80 >> 2 = 0x20.
    const size_t columnBytes = static_cast<size_t>(conv.m_nHeightNV) / 8;
    const std::uint8_t byte =
        conv.m_byNVData[static_cast<size_t>(x) * columnBytes + static_cast<size_t>(y) / 8];
    return (byte & (0x80 >> (y % 8))) != 0;
}

TEST_F(Bmp2NVTest, WithoutDitherEachDotIsItsOwnTonedGrayAgainst127)
{
    // A gradient across every 3rd gray level and the levels around the rule's
    // edge; 91 columns, so the last five columns of the raster are padding.
    std::vector<int> levels;
    // Every third level from 0 to 255: 86 levels.
    for (int level = 0; level < 256; level += 3)
        levels.push_back(level);
    // Inserted before level 126, after 123, so the dense levels around the rule's edge sit in one
    // place; 86 + 5 = 91 columns.
    levels.insert(levels.begin() + 42, {125, 126, 127, 128, 129});
    const int width = static_cast<int>(levels.size());
    const int height = 5;
    QImage gradient(width, height, QImage::Format_RGB32);
    for (int x = 0; x < width; ++x) {
        const QRgb colour = ColourOfLevel(levels[static_cast<size_t>(x)]);
        for (int y = 0; y < height; ++y)
            gradient.setPixel(x, y, colour);
    }
    const QString path = Save(gradient, "gradient.bmp");

    for (int threshold : {128, 0, 60, 127, 129, 200, 255}) {
        SCOPED_TRACE(testing::Message() << "T " << threshold);
        g_nThreshold = threshold;
        CBmp2NV plain;
        ASSERT_TRUE(plain.LoadImageFile(path));
        // Plain thresholding, so each dot depends only on its own gray and the expectation can be
        // computed per dot.
        MakeNVData(plain, g_strLogoFiles, 1, /*dither=*/false);
        ASSERT_EQ(plain.m_nWidthNV, 96);
        ASSERT_EQ(plain.m_nHeightNV, 8);
        int black = 0;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 96; ++x) {
                const bool inside = x < width && y < height;
                // Padding dots are white whatever this level; 255 is only what the failure message
                // prints for them.
                const int level = inside ? levels[static_cast<size_t>(x)] : 255;
                const bool expected =
                    inside && ToneLevel(static_cast<std::uint8_t>(level), threshold) < 127;
                ASSERT_EQ(DotIsBlack(plain, x, y), expected)
                    << "dot " << x << "," << y << " gray " << level;
                black += expected;
            }
        }
        // Neither all black nor all white: the rule was really exercised.
        if (threshold != 0 && threshold != 255) {
            EXPECT_GT(black, 0);
            EXPECT_LT(black, width * height);
        }

        // Error diffusion of the same gradient is another picture.
        CBmp2NV diffused;
        Convert(diffused, path);
        // Guards against the dither flag having no effect: the two rasters must differ at each
        // threshold tried.
        EXPECT_NE(diffused.m_byNVData, plain.m_byNVData);
    }
}

TEST_F(Bmp2NVTest, AMidGrayFieldIsOneColourWithoutDitherAndAPatternWithIt)
{
    struct Case {
        int threshold, level;
        bool black; // what the field becomes without dither
    };
    const Case cases[] = {
        {128, 100, true},                    // 100 < 127
        {128, 126, true},                    // the last black level
        {128, 127, false},                   // the first white one
        {128, 170, false}, {60, 100, false}, // brightened to 153
        {200, 160, true},                    // darkened to 106
        {200, 180, false},                   // darkened to 137
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "T " << c.threshold << " gray " << c.level);
        g_nThreshold = c.threshold;
        const QString path = Save(MakeFlat(32, 16, ColourOfLevel(c.level)), "field.bmp");

        CBmp2NV plain;
        ASSERT_TRUE(plain.LoadImageFile(path));
        MakeNVData(plain, g_strLogoFiles, 1, /*dither=*/false);
        // 32 x 16 needs no padding: 64 bytes.
        ASSERT_EQ(plain.m_nDataLen, 32 * 16 / 8);
        for (std::uint8_t byte : plain.m_byNVData)
            ASSERT_EQ(byte, c.black ? 0xFF : 0x00);

        CBmp2NV diffused;
        Convert(diffused, path);
        ASSERT_EQ(diffused.m_nDataLen, 32 * 16 / 8);
        int black = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x)
                black += DotIsBlack(diffused, x, y);
        // With diffusion a uniform mid-gray must come out as a mix, some dots black and some
        // white.
        EXPECT_GT(black, 0);
        EXPECT_LT(black, 32 * 16);
    }
}

TEST_F(Bmp2NVTest, CentringAddsWhiteColumnsOnTheLeft)
{
    const QString path = Save(MakePhoto(104, 20, 4), "narrow.bmp");
    CBmp2NV plain;
    Convert(plain, path, 1);
    const std::vector<std::uint8_t> uncentred = plain.m_byNVData;
    ASSERT_EQ(plain.m_nWidthNV, 104);
    // 20 rows pad to 24, three bytes per column.
    ASSERT_EQ(plain.m_nHeightNV, 24);

    // Entry 2's centre flag is set and the total primed with 1000, to show that the margin's bytes
    // are added to the list's running total.
    g_strLogoFiles.m_nCenter[2] = 1;
    g_strLogoFiles.m_nTotalBytes = 1000;
    CBmp2NV conv;
    Convert(conv, path, 2);
    // (512 - 104) / 2 is 204; the test expects 208 white margin columns, so 312 in all, 312 / 8 =
    // 39 in the header's first byte, and 208 * 3 = 624 margin bytes.
    const int marginBytes = 208 * 24 / 8;
    EXPECT_EQ(conv.m_nWidthNV, 312);
    EXPECT_EQ(NvImageBlockHeader(conv.m_nWidthNV, conv.m_nHeightNV).at(0), 39);
    ASSERT_EQ(conv.m_nDataLen, marginBytes + static_cast<int>(uncentred.size()));
    EXPECT_TRUE(std::all_of(conv.m_byNVData.begin(), conv.m_byNVData.begin() + marginBytes,
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(
        std::equal(uncentred.begin(), uncentred.end(), conv.m_byNVData.begin() + marginBytes));
    EXPECT_EQ(g_strLogoFiles.m_nTotalBytes, 1000 + marginBytes);
    // The ref centring must agree with the code under test too.
    ExpectSameRaster(conv, Reference(path, 512, 128, true));
}

TEST_F(Bmp2NVTest, NoMarginAtFullWidthOrWithoutFlag)
{
    // The flag of entry 1 is set, but a 512-wide picture leaves no room for a margin.
    g_strLogoFiles.m_nCenter[1] = 1;
    CBmp2NV full;
    Convert(full, Save(MakePhoto(512, 8, 2), "full.bmp"), 1);
    EXPECT_EQ(full.m_nWidthNV, 512);
    EXPECT_EQ(full.m_nDataLen, 512);

    CBmp2NV unflagged;
    // Entry 2's flag is still 0 from SetUp, so no margin is added.
    Convert(unflagged, Save(MakePhoto(100, 8, 2), "small.bmp"), 2);
    EXPECT_EQ(unflagged.m_nWidthNV, 104);
    EXPECT_EQ(unflagged.m_nDataLen, 104);
    // Neither conversion added margin bytes, so the list's total is untouched.
    EXPECT_EQ(g_strLogoFiles.m_nTotalBytes, 0);
}

TEST_F(Bmp2NVTest, AlphaIsIgnoredAndTheColourUnderItKept)
{
    // Transparent black, opaque white, transparent white, half-transparent red.
    const std::vector<std::uint32_t> argb = {0x00000000u, 0xFFFFFFFFu, 0x00FFFFFFu, 0x80FF0000u};
    // The expected BGR bytes: the colour under each alpha value, transparent black still black and
    // half-transparent red still pure red.
    const std::vector<std::uint8_t> bgr = {0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 255};
    QImage png(4, 1, QImage::Format_ARGB32);
    for (int x = 0; x < 4; ++x)
        png.setPixel(x, 0, argb[static_cast<size_t>(x)]);
    // The same four pixels as a plain 32-bit BMP, a 32-bit BMP with an alpha mask and a PNG with
    // an alpha channel.
    const QString files[] = {
        Write(MakeBmp(4, 1, 32, argb), "rgb32.bmp"),
        Write(MakeBmp32WithAlphaMask(4, 1, argb), "argb32.bmp"),
        Save(png, "alpha.png", "PNG"),
    };
    for (const QString &path : files) {
        SCOPED_TRACE(qPrintable(path));
        Image24 image;
        ASSERT_TRUE(DecodeImageFile(path, image));
        EXPECT_EQ(image.bits, bgr);
        CBmp2NV conv;
        Convert(conv, path);
        // Columns 0 and 3 (black and red) black at the top dot, 1 and 2 white.
        ASSERT_EQ(conv.m_nDataLen, 8);
        EXPECT_EQ(conv.m_byNVData[0] & 0x80, 0x80);
        EXPECT_EQ(conv.m_byNVData[1] & 0x80, 0);
        EXPECT_EQ(conv.m_byNVData[2] & 0x80, 0);
    }
    // GIF: the transparent entry keeps its colour.
    Image24 gif;
    ASSERT_TRUE(DecodeImageFile(
        Write(MakeGifTwoPixels(qRgb(0x11, 0x22, 0x33), qRgb(0x44, 0x55, 0x66)), "t.gif"), gif));
    // Both colours come back in blue, green, red order.
    EXPECT_EQ(gif.bits, (std::vector<std::uint8_t>{0x33, 0x22, 0x11, 0x66, 0x55, 0x44}));
}

TEST_F(Bmp2NVTest, SixteenBitPixelsAreFiveBitsPerChannelTimesEight)
{
    std::vector<std::uint32_t> words;
    std::vector<std::uint8_t> expected;
    for (int v = 0; v < 32; ++v) {
        const int r = v;
        const int g = (v * 7) % 32;
        const int b = 31 - v;
        // Bit 15 alternates from pixel to pixel, and the expected bytes do not depend on it.
        // Channels are scaled by 8: v = 31 gives red 248.
        words.push_back(static_cast<std::uint32_t>(r << 10 | g << 5 | b | (v % 2) << 15));
        expected.insert(expected.end(),
                        {static_cast<std::uint8_t>(b * 8), static_cast<std::uint8_t>(g * 8),
                         static_cast<std::uint8_t>(r * 8)});
    }
    Image24 image;
    ASSERT_TRUE(DecodeImageFile(Write(MakeBmp(32, 1, 16, words), "rgb555.bmp"), image));
    EXPECT_EQ(image.bits, expected);

    // A 5-6-5 bitmap declares its masks (BI_BITFIELDS, the three masks where a
    // palette would be): its channels are read by those masks, six bits of green.
    QByteArray rgb565 = MakeBmp(3, 1, 16, {0xFFFF, 0x07E0, 0x0020}, {0xF800, 0x07E0, 0x001F});
    // Offset 30 is the info header's compression field and 46 its colours-used count, both counted
    // from the start of the file.
    rgb565[30] = 3; // BI_BITFIELDS
    rgb565[46] = 0; // no palette
    ASSERT_TRUE(DecodeImageFile(Write(rgb565, "rgb565.bmp"), image));
    // 5-bit red and blue scale by 8 and 6-bit green by 4: 0xFFFF gives F8 FC F8, and green 1 in
    // 0x0020 gives 04.
    EXPECT_EQ(image.bits,
              (std::vector<std::uint8_t>{0xF8, 0xFC, 0xF8, 0x00, 0xFC, 0x00, 0x00, 0x04, 0x00}));
}

TEST_F(Bmp2NVTest, IndexedDepthsGoThroughTheColourTable)
{
    const std::vector<std::uint32_t> palette16 = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
        0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0x123456};
    struct Case {
        int bpp;
        std::vector<std::uint32_t> palette;
        std::vector<std::uint32_t> indexes;
    };
    // The 1-bit row has 11 pixels, so it ends partway through a byte; the 4-bit row has an odd
    // count, so it ends on a half byte.
    const Case cases[] = {
        {1, {0x102030, 0xA0B0C0}, {0, 1, 1, 0, 1, 0, 0, 0, 1, 1, 0}},
        {4, palette16, {15, 0, 9, 3, 12, 7, 1}},
        {8, {0x0A0B0C, 0xFFEEDD, 0x00FF7F, 0x7F00FF}, {3, 2, 1, 0, 3, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpp << " bits");
        const int width = static_cast<int>(c.indexes.size());
        Image24 image;
        ASSERT_TRUE(DecodeImageFile(
            Write(MakeBmp(width, 1, c.bpp, c.indexes, c.palette), "indexed.bmp"), image));
        std::vector<std::uint8_t> expected;
        for (std::uint32_t i : c.indexes) {
            // Palette entries are written as 0xRRGGBB; the expected bytes are taken low byte
            // first, blue, green, red.
            const std::uint32_t rgb = c.palette[i];
            expected.insert(expected.end(),
                            {static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
                             static_cast<std::uint8_t>(rgb >> 16)});
        }
        EXPECT_EQ(image.bits, expected);
    }
    // The same rules on images that Qt hands over in its own indexed formats.
    QImage mono(10, 2, QImage::Format_Mono);
    mono.setColorTable({qRgb(1, 2, 3), qRgb(200, 201, 202)});
    mono.fill(0);
    mono.setPixel(3, 1, 1);
    // MonoLSB keeps the first pixel in a byte's low bit, Mono in its high bit, so both bit orders
    // go through ConvertTo24Bit.
    QImage lsb = mono.convertToFormat(QImage::Format_MonoLSB);
    for (const QImage &img : {mono, lsb}) {
        Image24 image;
        ASSERT_TRUE(CBmp2NV::ConvertTo24Bit(img, image));
        // The index assumes rows of exactly 30 bytes, three per pixel: pixel (3, 1) has index 1
        // and blue 202, pixel (4, 1) index 0 and blue 3.
        EXPECT_EQ(image.bits[(10 + 3) * 3], 202);
        EXPECT_EQ(image.bits[(10 + 4) * 3], 3);
    }
}

TEST_F(Bmp2NVTest, EveryFileFormatDecodes)
{
    const QImage photo = MakePhoto(41, 13, 8);
    const std::vector<std::uint8_t> bgr = ref::FromImage(photo).bgr;
    // These formats are lossless, so the bytes must equal the photo's.
    for (const char *format : {"BMP", "PNG", "TIFF"}) {
        Image24 image;
        ASSERT_TRUE(DecodeImageFile(Save(photo, QString("p.") + format, format), image)) << format;
        EXPECT_EQ(image.width, 41);
        EXPECT_EQ(image.height, 13);
        EXPECT_EQ(image.bits, bgr) << format;
    }
    // JPEG is lossy, so only its size is checked.
    Image24 jpeg;
    ASSERT_TRUE(DecodeImageFile(Save(photo, "p.jpg", "JPEG"), jpeg));
    EXPECT_EQ(jpeg.width, 41);
    EXPECT_EQ(jpeg.height, 13);
}

// The format is taken from the file's first bytes, not its name; a file those
// bytes do not describe, or that does not decode as what they name, gets Qt's
// own judgement. Either way the picture is Qt's.
TEST_F(Bmp2NVTest, FilesDecodeByWhatTheyHoldWhateverTheirNames)
{
    const QImage photo = MakePhoto(37, 11, 5);
    struct Case {
        const char *name;
        const char *format; // written as; nullptr: the bytes below
        QByteArray bytes;
        bool decodes;
    };
    // A binary P6 picture, 2 x 1 with maximum 255, holding six colour bytes.
    const QByteArray ppm = QByteArray("P6\n2 1\n255\n") + Hex({10, 20, 30, 200, 210, 220});
    const Case cases[] = {
        {"a.png", "PNG", {}, true},
        {"png-named.jpg", "PNG", {}, true},
        {"jpeg-named.bmp", "JPEG", {}, true},
        {"bmp-named.png", "BMP", {}, true},
        {"tiff-named.gif", "TIFF", {}, true},
        {"a.ppm", nullptr, ppm, true},   // no first bytes of ours: Qt's detection
        {"ppm.png", nullptr, ppm, true}, // named otherwise: Qt's detection still
        {"text.png", nullptr, "not a picture at all", false},
        {"png-head.png", nullptr, QByteArray("\x89PNG\r\n\x1a\n", 8) + "rest", false},
        {"jpeg-head.jpg", nullptr, QByteArray("\xff\xd8\xff\xe0", 4) + "rest", false},
        {"empty.bmp", nullptr, QByteArray(), false},
    };
    for (const Case &c : cases) {
        const QString path = c.format ? Save(photo, c.name, c.format) : Write(c.bytes, c.name);
        QImage qt;
        {
            // What Qt's reader makes of the file on its own, the file's name
            // no hint: the format read from the content.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            QImageReader reader(&file);
            reader.setAutoTransform(false);
            qt = reader.read();
        }
        EXPECT_EQ(!qt.isNull(), c.decodes) << c.name;

        Image24 image;
        // DecodeImage reports status and size and fills the pixels; ProbeImage gives the same
        // verdict and size, and the pixels are checked against Qt's own decode.
        const ImageCheck check = DecodeImage(path, image);
        EXPECT_EQ(check.Ok(), c.decodes) << c.name;
        EXPECT_EQ(ProbeImage(path).Ok(), c.decodes) << c.name;
        if (!c.decodes)
            continue;
        EXPECT_EQ(check.size, qt.size()) << c.name;
        EXPECT_EQ(ProbeImage(path).size, qt.size()) << c.name;
        EXPECT_EQ(image.bits, ref::FromImage(qt).bgr) << c.name;
    }
}

TEST(ImageLimit, CountsThePixelsAsQtsReaderDoes)
{
    struct Case {
        QSize size;
        QImage::Format format;
        bool exceeds;
    };
    // The limit is 16384 * 16384 = 268,435,456 pixels. At 8 bytes a pixel 11585 squared is
    // 1,073,697,800 bytes, within 1 GiB (1,073,741,824), and 11586 squared is 1,073,883,168,
    // beyond it.
    const Case cases[] = {
        {{16384, 16384}, QImage::Format_RGB32, false}, // exactly 1 GiB at 4 bytes a pixel
        {{16384, 16385}, QImage::Format_RGB32, true},
        {{16384, 16385}, QImage::Format_Mono, true}, // counted at 32 bits whatever its depth
        {{16384, 16384}, QImage::Format_Grayscale8, false},
        {{16384, 16385}, QImage::Format_Invalid, true}, // the decoder did not say
        {{11585, 11585}, QImage::Format_RGBA64, false}, // 8 bytes a pixel
        {{11586, 11586}, QImage::Format_RGBA64, true},
        {{8000, 6000}, QImage::Format_RGB32, false},   // a 48-megapixel photograph
        {{16320, 12240}, QImage::Format_RGB32, false}, // a 200-megapixel one
        {{9921, 14031}, QImage::Format_RGB32, false},  // an A4 page scanned at 1200 dpi
        {{60000, 60000}, QImage::Format_Mono, true},
        {{0, 0}, QImage::Format_RGB32, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExceedsImageLimit(c.size, c.format), c.exceeds)
            << c.size.width() << "x" << c.size.height() << " format " << c.format;
    // Pins the constant the cases above are computed from.
    EXPECT_EQ(kImageLimitPixels, 16384LL * 16384);
}

TEST_F(Bmp2NVTest, PicturesAboveQtsDefaultLimitConvert)
{
    // 35 megapixels, the size of an A4 page scanned at 600 dpi: beyond the
    // 128 MB (at 4 bytes a pixel) Qt's reader takes unless told otherwise.
    const QString path = SaveMonoPng(m_dir.File("scan.png"), 7000, 5000, 2500);
    // An empty path means the scan could not be written.
    ASSERT_FALSE(path.isEmpty());
    const ImageCheck probe = ProbeImage(path);
    EXPECT_TRUE(probe.Ok());
    EXPECT_EQ(probe.size, QSize(7000, 5000));

    CBmp2NV conv;
    ImageCheck check;
    ASSERT_TRUE(conv.LoadImageFile(path, &check));
    EXPECT_TRUE(check.Ok());
    EXPECT_EQ(check.size, QSize(7000, 5000));
    // 7000 -> 4096 -> 2048 -> 1024 -> 512 wide, 5000 -> 2925 -> 1462 -> 731 -> 365 rows.
    EXPECT_EQ(conv.m_nWidth, 512);
    EXPECT_EQ(conv.m_nHeight, 365);
    MakeNVData(conv, g_strLogoFiles, 1);
    EXPECT_EQ(conv.m_nWidthNV, 512);
    EXPECT_EQ(conv.m_nHeightNV, 368);
    EXPECT_EQ(conv.m_nDataLen, 512 * 368 / 8);
    // EstimateRasterBytes, given only the original 7000 x 5000 size, gives the same 512 * 368 / 8
    // = 23,552 bytes.
    EXPECT_EQ(conv.m_nDataLen, EstimateRasterBytes(7000, 5000, 512));
    // The black upper half stays black and the white lower half white, away
    // from the edges and the border between them.
    for (int x = 64; x < 448; x += 16) {
        // Each column is 368 / 8 = 46 bytes. The black half ends near row 2500 * 365 / 5000 = 182,
        // so bytes 1 to 19 (rows 8 to 159) must be black and bytes 26 to 41 (rows 208 to 335)
        // white, leaving out the top, the border and the bottom edge.
        const std::uint8_t *column = conv.m_byNVData.data() + static_cast<size_t>(x) * (368 / 8);
        for (int k = 1; k < 20; ++k)
            ASSERT_EQ(column[k], 0xFF) << "column " << x << " byte " << k;
        for (int k = 26; k < 42; ++k)
            ASSERT_EQ(column[k], 0x00) << "column " << x << " byte " << k;
    }
}

TEST_F(Bmp2NVTest, FilesBeyondTheLimitAreRefusedByTheSizeInTheirHeader)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QSize size;
    };
    const Case cases[] = {
        {"huge.png", PngHeaderOnly(60000, 60000, 1, 0), {60000, 60000}},
        {"huge.jpg", JpegHeaderOnly(60000, 60000), {60000, 60000}},
        // 144 megapixels fit at 4 bytes a pixel; at the 8 of 16-bit RGBA not.
        {"deep.png", PngHeaderOnly(12000, 12000, 16, 6), {12000, 12000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(c.bytes, c.name);
        const ImageCheck probe = ProbeImage(path);
        EXPECT_TRUE(probe.TooLarge());
        EXPECT_EQ(probe.size, c.size);
        // Probing with no outputs requested still refuses the file.
        EXPECT_FALSE(ProbeImageFile(path, nullptr, nullptr));

        Image24 image;
        EXPECT_TRUE(DecodeImage(path, image).TooLarge());
        // Refused by the size in the header: no pixels were produced.
        EXPECT_TRUE(image.bits.empty());

        CBmp2NV conv;
        ImageCheck check;
        EXPECT_FALSE(conv.LoadImageFile(path, &check));
        EXPECT_TRUE(check.TooLarge());
        EXPECT_EQ(check.size, c.size);
        EXPECT_FALSE(conv.IsLoaded());
    }
    // A header within the limit without pixels is a file that does not decode.
    const ImageCheck empty = ProbeImage(Write(PngHeaderOnly(8000, 6000, 8, 2), "empty.png"));
    EXPECT_EQ(empty.status, ImageStatus::Undecodable);
}

TEST_F(Bmp2NVTest, ConversionThroughQtInBandsEqualsTheWholePictureConverted)
{
    // More than a million pixels: several bands.
    const QImage photo = MakePhoto(1500, 1000, 5);
    // 1500 * 1000 pixels; a few of Qt's formats with different depths, alpha and
    // premultiplication.
    for (const QImage::Format format :
         {QImage::Format_Grayscale8, QImage::Format_RGB16, QImage::Format_ARGB32_Premultiplied,
          QImage::Format_RGBA64, QImage::Format_RGBA8888}) {
        SCOPED_TRACE(format);
        const QImage source = photo.convertToFormat(format);
        // Qt's own whole-picture conversion to ARGB32 gives the expected colours, laid out by
        // Image24's pitch.
        const QImage whole = source.convertToFormat(QImage::Format_ARGB32);
        Image24 expected;
        expected.Resize(whole.width(), whole.height());
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x) {
                const QRgb p = whole.pixel(x, y);
                std::uint8_t *px = expected.bits.data() +
                                   static_cast<size_t>(y) * expected.Pitch() +
                                   3 * static_cast<size_t>(x);
                px[0] = static_cast<std::uint8_t>(qBlue(p));
                px[1] = static_cast<std::uint8_t>(qGreen(p));
                px[2] = static_cast<std::uint8_t>(qRed(p));
            }
        Image24 image;
        ASSERT_TRUE(CBmp2NV::ConvertTo24Bit(source, image));
        EXPECT_EQ(image.width, 1500);
        EXPECT_EQ(image.height, 1000);
        // EXPECT_TRUE on == rather than EXPECT_EQ, so a failure does not print two 4.5 MB arrays;
        // the same holds in the next test.
        EXPECT_TRUE(image.bits == expected.bits);
    }
}

TEST_F(Bmp2NVTest, ShrinkingIntoAnotherPictureLeavesTheSourceAndEqualsShrinkingInPlace)
{
    Image24 source;
    ASSERT_TRUE(DecodeImageFile(Save(MakePhoto(1100, 40, 9), "wide.bmp"), source));
    // Kept to show that shrinking into another picture leaves the source bytes untouched.
    const Image24 original = source;
    // 2000 and 1100 are not narrower than the picture, so the shrink must change nothing; 600, 512
    // and 100 do shrink.
    for (const int width : {2000, 1100, 600, 512, 100}) {
        SCOPED_TRACE(width);
        Image24 inPlace = source;
        ShrinkToWidth(inPlace, width);
        Image24 out;
        ShrinkToWidth(source, width, out);
        EXPECT_EQ(out.width, inPlace.width);
        EXPECT_EQ(out.height, inPlace.height);
        EXPECT_TRUE(out.bits == inPlace.bits);
        EXPECT_TRUE(source.bits == original.bits);
    }
}

TEST_F(Bmp2NVTest, UndecodableFileLoadsNothingAndKeepsTheLastSizes)
{
    CBmp2NV conv;
    Convert(conv, Save(MakePhoto(100, 10, 1), "good.bmp"));
    ASSERT_EQ(conv.m_nDataLen, 208);
    for (const QString &bad : {Write("not an image at all", "bad.bmp"), m_dir.File("missing.png"),
                               Write(QByteArray("BM") + QByteArray(60, '\x7f'), "truncated.bmp")}) {
        EXPECT_FALSE(conv.LoadImageFile(bad)) << qPrintable(bad);
        EXPECT_FALSE(conv.IsLoaded());
        EXPECT_EQ(conv.m_nDataLen, 0);
        // With nothing loaded the conversion gives no bytes, but the raster size stays the 104 x
        // 16 that good.bmp (100 x 10) gave.
        MakeNVData(conv, g_strLogoFiles, 1);
        EXPECT_EQ(conv.m_nDataLen, 0);
        EXPECT_EQ(conv.m_nWidthNV, 104);
        EXPECT_EQ(conv.m_nHeightNV, 16);
    }
}

TEST_F(Bmp2NVTest, GrayLevelOfDots)
{
    CBmp2NV conv;
    // With nothing loaded a dot reads as white.
    EXPECT_EQ(conv.GetGrayLevel(0, 0), 255); // nothing loaded
    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(10, 20, 30));
    image.setPixel(1, 0, qRgb(255, 255, 255));
    ASSERT_TRUE(conv.LoadImageFile(Save(image, "g.bmp")));
    // f(f(f(0.11 B) + f(0.59 G)) + f(0.30 R)) in 32-bit floats, truncated.
    float s = 0.11f * 30.0f;
    s = 0.59f * 20.0f + s;
    s = 0.30f * 10.0f + s;
    EXPECT_EQ(conv.GetGrayLevel(0, 0), static_cast<int>(s));
    EXPECT_EQ(conv.GetGrayLevel(0, 0), 18);
    EXPECT_EQ(conv.GetGrayLevel(1, 0), RasterGray(255, 255, 255));
    // x = 2 is past the 2-pixel width, so it reads as white padding; so does the row below the
    // picture.
    EXPECT_EQ(conv.GetGrayLevel(2, 0), 255); // padding
    EXPECT_EQ(conv.GetGrayLevel(0, 1), 255);
}

TEST_F(Bmp2NVTest, PreviewUsesItsOwnWeightsAndNoPadding)
{
    const QImage photo = MakePhoto(900, 70, 21);
    const QString path = Save(photo, "preview.bmp");
    for (int threshold : {128, 60, 230}) {
        const QImage preview = MakePreviewImage(path, 300, threshold);
        ASSERT_FALSE(preview.isNull());
        const ref::Picture shrunk = ref::Shrink(ref::FromImage(photo), 300);
        ASSERT_EQ(preview.width(), shrunk.w);
        ASSERT_EQ(preview.height(), shrunk.h);
        EXPECT_EQ(preview.width(), 300);
        // The shrink goes 900 to 600 to 300: 70 * 600 / 900 = 46 rows, then 46 * 300 / 600 = 23.
        EXPECT_EQ(preview.height(), 70 * 600 / 900 * 300 / 600);
        const std::vector<std::uint8_t> dots = ref::Preview(shrunk, threshold);
        // Each preview pixel must be pure black or pure white as the ref preview says.
        int mismatches = 0;
        for (int y = 0; y < preview.height(); ++y)
            for (int x = 0; x < preview.width(); ++x)
                if (preview.pixel(x, y) != (dots[static_cast<size_t>(y) * shrunk.w + x]
                                                ? qRgb(0, 0, 0)
                                                : qRgb(255, 255, 255)))
                    ++mismatches;
        EXPECT_EQ(mismatches, 0) << "threshold " << threshold;
    }
    // 0.299 / 0.587 / 0.114 against the raster's 0.30 / 0.59 / 0.11.
    EXPECT_EQ(PreviewGray(0, 0, 255), 76);
    EXPECT_EQ(RasterGray(0, 0, 255), 76);
    EXPECT_EQ(PreviewGray(0, 255, 0), 149);
    EXPECT_EQ(RasterGray(0, 255, 0), 150);
    // A missing file and a width of 0 both give a null preview.
    EXPECT_TRUE(MakePreviewImage(m_dir.File("none.png"), 300, 128).isNull());
    EXPECT_TRUE(MakePreviewImage(path, 0, 128).isNull());
}

} // namespace
