// The pieces of prtool-cli around the jobs: the raster as a picture and as a
// block, and the clock that tests use to shorten the printer's pacing.

#include "cli/RasterPicture.h"
#include "cli/ScaledClock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RasterPicture, ColumnsFromTheLeftBytesFromTheTopHighBitFirst)
{
    // 16 x 16 dots: column 0 has only its top dot, column 1 only row 9,
    // column 15 is all black.
    std::vector<std::uint8_t> raster(16 * 2, 0);
    raster[0] = 0x80;
    raster[2 + 1] = 0x40;
    raster[30] = 0xFF;
    raster[31] = 0xFF;
    const QImage image = RasterToImage(raster.data(), 32, 16, 16);
    ASSERT_EQ(image.size(), QSize(16, 16));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool black = (x == 0 && y == 0) || (x == 1 && y == 9) || x == 15;
            ASSERT_EQ(image.pixel(x, y), black ? qRgb(0, 0, 0) : qRgb(255, 255, 255))
                << x << "," << y;
        }
    EXPECT_EQ(image.depth(), 1);

    const QByteArray block = RasterBlock(raster.data(), 32, 16, 16);
    EXPECT_EQ(block.left(4), QByteArray::fromHex("02000200"));
    EXPECT_EQ(block.mid(4), QByteArray(reinterpret_cast<const char *>(raster.data()), 32));
}

TEST(RasterPicture, SizesThatDoNotMatchTheRasterGiveNothing)
{
    const std::vector<std::uint8_t> raster(64, 0);
    EXPECT_TRUE(RasterToImage(raster.data(), 64, 16, 16).isNull()); // 32 bytes expected
    EXPECT_TRUE(RasterToImage(raster.data(), 64, 12, 16).isNull()); // not whole bytes
    EXPECT_TRUE(RasterToImage(raster.data(), 0, 0, 0).isNull());
    EXPECT_FALSE(RasterToImage(raster.data(), 64, 32, 16).isNull());
    // x = 65,536 does not fit the block header.
    EXPECT_TRUE(RasterBlock(raster.data(), 64, 65536 * 8, 8).isEmpty());
}

TEST(ScaledClock, ShortensPausesAndKeepsPeriodsAboveZero)
{
    ScaledClock clock(0.01);
    EXPECT_EQ(clock.Scaled(500), 5);
    EXPECT_EQ(clock.Scaled(10), 0);
    EXPECT_EQ(clock.Scaled(-3), 0);
    EXPECT_EQ(clock.Period(300), 3);
    EXPECT_EQ(clock.Period(10), 1);
    EXPECT_EQ(clock.Period(0), 0);
    EXPECT_EQ(ScaledClock(1.0).Period(300), 300);
}

TEST(ScaledClock, ParsesFactorsUpToOne)
{
    struct Case {
        const char *text;
        double scale; // 0: none
        bool error;
    };
    const Case cases[] = {
        {"", 0, false},    {"0.01", 0.01, false}, {"1", 1.0, false}, {"0", 0, true},
        {"-0.5", 0, true}, {"2", 0, true},        {"fast", 0, true}, {"nan", 0, true},
    };
    for (const Case &c : cases) {
        QString error;
        const auto scale = ParseTimeScale(QString::fromLatin1(c.text), &error);
        EXPECT_EQ(scale.has_value(), c.scale > 0) << c.text;
        if (scale) {
            EXPECT_DOUBLE_EQ(*scale, c.scale) << c.text;
        }
        EXPECT_EQ(!error.isEmpty(), c.error) << c.text;
    }
}

} // namespace
