// Worked examples of the conversion with their printer bytes written out: each
// picture is made here, converted, and its image block (the four-byte size
// header and the raster) compared with the expected bytes. The rasters were
// worked out by hand from the conversion rules, apart from the program and
// from the second rendering in RasterReference.cpp.

#include "logo/protocol/Bmp2NV.h"
#include "tests/logo/protocol/LogoFixtures.h"
#include "logo/jobs/LogoList.h"
#include "logo/protocol/NvCommands.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Bytes written as hexadecimal pairs, "0D 00 02 00".
QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The same bytes count times over: Repeat("FF C0", 100) is a hundred columns of FF C0.
QByteArray Repeat(const char *text, int count)
{
    return Hex(text).repeated(count);
}

struct Example {
    const char *name;
    int width, height;
    QRgb colour;
    bool centre;
    QByteArray block;
};

class RasterExamples : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_strLogoFiles = CLogoFiles{};
        g_nMaxWidth = 512;
        g_nThreshold = 128;
    }
    void TearDown() override { SetUp(); }

    // The image block the upload sends for a picture of one colour.
    QByteArray BlockOf(const Example &e)
    {
        const QString path = SaveImage(MakeFlat(e.width, e.height, e.colour),
                                       m_dir.File(QStringLiteral("example.bmp")), "BMP");
        g_strLogoFiles.m_nCenter[1] = e.centre ? 1 : 0;
        CBmp2NV conv;
        EXPECT_TRUE(conv.LoadImageFile(path));
        MakeNVData(conv, g_strLogoFiles, 1);
        return NvImageBlockHeader(conv.m_nWidthNV, conv.m_nHeightNV) +
               QByteArray(reinterpret_cast<const char *>(conv.m_byNVData.data()), conv.m_nDataLen);
    }

    ScopedWorkDir m_dir;
};

TEST_F(RasterExamples, BlocksOfTheWorkedExamples)
{
    const QRgb black = qRgb(0, 0, 0);
    const Example examples[] = {
        // 100 x 10 is not scaled but padded with white to 104 x 16: 208 bytes,
        // two per column, rows 0..9 black (FF C0) and the four padding columns white.
        {"100x10 padded", 100, 10, black, false,
         Hex("0D 00 02 00") + Repeat("FF C0", 100) + Repeat("00 00", 4)},
        // Centred within 512 dots: 208 white columns on the left, width 312, x = 39.
        {"104x8 centred", 104, 8, black, true,
         Hex("27 00 01 00") + Repeat("00", 208) + Repeat("FF", 104)},
        // 1024 wide: one resampling to 512 x 8.
        {"1024x16 halved", 1024, 16, black, false, Hex("40 00 01 00") + Repeat("FF", 512)},
        // 2000 wide: to 1024 x 8, then to 512 x 4; padded to 8 rows of which the
        // lower four are white.
        {"2000x16 cascade", 2000, 16, black, false, Hex("40 00 01 00") + Repeat("F0", 512)},
        // Threshold 128 leaves the levels as they are: 127 is white, 126 black.
        // The padding around the dot is white and takes the error without turning.
        {"one dot of 127", 1, 1, qRgb(127, 127, 127), false,
         Hex("01 00 01 00") + Hex("00 00 00 00 00 00 00 00")},
        {"one dot of 126", 1, 1, qRgb(126, 126, 126), false,
         Hex("01 00 01 00") + Hex("80 00 00 00 00 00 00 00")},
        // Error diffusion moves the neighbour: the white 127 passes -128 x 7/16
        // = -56 to the right, 127 - 56 = 71 is black; the black 126 passes
        // +55, 126 + 55 = 181 is white.
        {"two dots of 127", 2, 1, qRgb(127, 127, 127), false,
         Hex("01 00 01 00") + Hex("00 80 00 00 00 00 00 00")},
        {"two dots of 126", 2, 1, qRgb(126, 126, 126), false,
         Hex("01 00 01 00") + Hex("80 00 00 00 00 00 00 00")},
    };
    for (const Example &e : examples) {
        SCOPED_TRACE(e.name);
        const QByteArray block = BlockOf(e);
        ASSERT_EQ(block.size(), e.block.size());
        EXPECT_EQ(block.left(4).toHex(' '), e.block.left(4).toHex(' '));
        EXPECT_EQ(block, e.block);
    }
}

} // namespace
