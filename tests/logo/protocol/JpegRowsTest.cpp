#include "logo/protocol/Bmp2NV.h"
#include "logo/protocol/JpegRows.h"
#include "tests/logo/protocol/LogoFixtures.h"

#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

namespace {

class JpegRowsTest : public ::testing::Test {
protected:
    QString Path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // A JPEG of a noisy photo, written by Qt's writer with the given settings.
    QString Jpeg(const char *name, int width, int height, int quality, bool progressive,
                 bool gray = false)
    {
        QImage photo = MakePhoto(width, height, static_cast<std::uint32_t>(width * 31 + height));
        if (gray)
            photo = photo.convertToFormat(QImage::Format_Grayscale8);
        QImageWriter writer(Path(name), "JPEG");
        writer.setQuality(quality);
        writer.setProgressiveScanWrite(progressive);
        EXPECT_TRUE(writer.write(photo)) << name;
        return Path(name);
    }

    QTemporaryDir m_dir;
};

// The rows libjpeg gives are, byte for byte, the pixels Qt's reader gives
// the general decoder, whatever the file's sampling, gray or progressive.
TEST_F(JpegRowsTest, RowsEqualTheGeneralDecodersPicture)
{
    struct Case {
        const char *name;
        int width, height, quality;
        bool progressive, gray;
    };
    const Case cases[] = {
        {"q90.jpg", 97, 61, 90, false, false},   // odd sizes
        {"q100.jpg", 64, 40, 100, false, false}, // Qt writes 4:4:4 from 100 on? either way
        {"q30.jpg", 50, 33, 30, false, false},   // coarse quantisation
        {"prog.jpg", 83, 57, 75, true, false},   // progressive
        {"gray.jpg", 45, 29, 85, false, true},   // one component
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Jpeg(c.name, c.width, c.height, c.quality, c.progressive, c.gray);
        Image24 expected;
        ASSERT_TRUE(DecodeImageFile(path, expected));

        Image24 rows;
        int seen = 0;
        const JpegRowsResult result = ReadJpegRows(
            path,
            [&rows](int w, int h) {
                rows.Resize(w, h);
                return true;
            },
            [&rows, &seen](const std::uint8_t *row) {
                std::memcpy(rows.bits.data() + static_cast<size_t>(seen++) * rows.Pitch(), row,
                            static_cast<size_t>(rows.Pitch()));
            });
        ASSERT_EQ(result, JpegRowsResult::Done);
        EXPECT_EQ(seen, c.height);
        EXPECT_EQ(rows.width, expected.width);
        EXPECT_EQ(rows.height, expected.height);
        EXPECT_TRUE(rows.bits == expected.bits);
    }
}

// Files it does not take are left to the general decoder; a refusal in the
// header callback stops before any row.
TEST_F(JpegRowsTest, OtherFilesAreLeftToTheGeneralDecoder)
{
    const QString whole = Jpeg("whole.jpg", 120, 80, 80, false);
    QFile file(whole);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();

    const auto write = [this](const char *name, const QByteArray &data) {
        QFile out(Path(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(data);
        return Path(name);
    };
    int rows = 0;
    const auto header = [](int, int) { return true; };
    const auto row = [&rows](const std::uint8_t *) { ++rows; };
    EXPECT_EQ(ReadJpegRows(write("cut.jpg", bytes.left(bytes.size() / 2)), header, row),
              JpegRowsResult::NotHandled);
    EXPECT_EQ(ReadJpegRows(SaveImage(MakePhoto(20, 10, 3), Path("p.png"), "PNG"), header, row),
              JpegRowsResult::NotHandled);
    EXPECT_EQ(ReadJpegRows(Path("missing.jpg"), header, row), JpegRowsResult::NotHandled);
    rows = 0;
    EXPECT_EQ(ReadJpegRows(
                  whole, [](int w, int h) { return w == 0 && h == 0; }, row),
              JpegRowsResult::Stopped);
    EXPECT_EQ(rows, 0);
}

// Decoding while shrinking gives exactly what decoding and then shrinking
// gives: kept, one step, the halving cascade, and a damaged file through the
// general decoder.
TEST_F(JpegRowsTest, ShrinkingWhileDecodingEqualsDecodingThenShrinking)
{
    struct Case {
        const char *name;
        int width, height, maxWidth;
    };
    const Case cases[] = {
        {"kept.jpg", 90, 70, 128},     // narrower than the limit
        {"one.jpg", 200, 150, 128},    // less than twice as wide: one step
        {"exact.jpg", 256, 100, 128},  // twice as wide: one step to the limit
        {"cascade.jpg", 700, 900, 64}, // 512, 256, 128, 64; the ring wraps many times
        {"flat.jpg", 1000, 9, 100},    // fewer rows than the four the cubic reads
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Jpeg(c.name, c.width, c.height, 88, false);
        Image24 expected;
        ASSERT_TRUE(DecodeImage(path, expected).Ok());
        ShrinkToWidth(expected, c.maxWidth);

        Image24 shrunk;
        const ImageCheck check = DecodeShrunk(path, c.maxWidth, shrunk);
        ASSERT_TRUE(check.Ok());
        EXPECT_EQ(check.size, QSize(c.width, c.height));
        EXPECT_EQ(shrunk.width, expected.width);
        EXPECT_EQ(shrunk.height, expected.height);
        EXPECT_TRUE(shrunk.bits == expected.bits);
    }

    QFile file(Path("cascade.jpg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray cut = file.readAll().left(3000);
    file.close();
    QFile damaged(Path("damaged.jpg"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(cut);
    damaged.close();
    Image24 expected;
    const ImageCheck general = DecodeImage(Path("damaged.jpg"), expected);
    if (general.Ok())
        ShrinkToWidth(expected, 64);
    Image24 shrunk;
    const ImageCheck check = DecodeShrunk(Path("damaged.jpg"), 64, shrunk);
    EXPECT_EQ(check.status, general.status);
    EXPECT_TRUE(shrunk.bits == expected.bits);
}

} // namespace
