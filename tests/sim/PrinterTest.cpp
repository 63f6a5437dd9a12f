// The virtual printer: NV pictures, receipts, logo values and answers, in a
// real state folder.

#include "tests/sim/SimTestUtil.h"
#include "sim/VirtualPrinter.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace simtest;
using prsim::VirtualPrinter;

namespace {

const prsim::ModelInfo &Paldo()
{
    return *prsim::FindModel("paldo-100");
}
const prsim::ModelInfo &Tamro()
{
    return *prsim::FindModel("tamro10");
}

// A printer on a fresh state folder; Restart() makes a new one on the same
// folder, as a restarted simulator.
class PrinterFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_dir = m_tmp.filePath(QStringLiteral("state"));
        Restart();
    }

    void Restart(const prsim::ModelInfo &model = Paldo())
    {
        m_printer.reset();
        m_log = std::make_unique<prsim::SimLog>();
        ASSERT_TRUE(m_log->Open(m_tmp.filePath(QStringLiteral("sim.log")), nullptr));
        m_printer = std::make_unique<VirtualPrinter>(m_dir, model, *m_log);
        QString error;
        ASSERT_TRUE(m_printer->Start(&error)) << error.toStdString();
        m_printer->SetReplyWriter([this](const std::uint8_t *d, std::size_t n) {
            m_replies.insert(m_replies.end(), d, d + n);
        });
    }

    void Send(const Bytes &bytes) { m_printer->Feed(bytes.data(), bytes.size()); }

    QString Nv(int n) const { return QDir(m_dir).filePath(QString::asprintf("nv/%03d.png", n)); }
    QString PaperFile(int n) const
    {
        return QDir(m_dir).filePath(QString::asprintf("paper/%04d.png", n));
    }
    QStringList NvFiles() const
    {
        return QDir(QDir(m_dir).filePath(QStringLiteral("nv"))).entryList(QDir::Files, QDir::Name);
    }
    QStringList PaperFiles() const
    {
        return QDir(QDir(m_dir).filePath(QStringLiteral("paper")))
            .entryList(QDir::Files, QDir::Name);
    }
    QString Log() const
    {
        return QString::fromUtf8(ReadFileBytes(m_tmp.filePath(QStringLiteral("sim.log"))));
    }

    // Every dot of the picture equals the pattern.
    static void ExpectPicture(const QString &path, int width, int height,
                              const std::function<bool(int, int)> &black)
    {
        const QImage img(path);
        ASSERT_FALSE(img.isNull()) << path.toStdString();
        ASSERT_EQ(img.width(), width);
        ASSERT_EQ(img.height(), height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(BlackAt(img, x, y), black(x, y))
                    << path.toStdString() << " at " << x << "," << y;
    }

    QTemporaryDir m_tmp;
    QString m_dir;
    std::unique_ptr<prsim::SimLog> m_log;
    std::unique_ptr<VirtualPrinter> m_printer;
    Bytes m_replies;
};

Bytes TwoImages()
{
    return Define({Block(13, 2, Raster(13, 2, Diagonal)), Block(2, 3, Raster(2, 3, Stripes))});
}

// Solid images make placement easy to check: a 16 x 8 black bar and a 8 x 16 one.
Bytes Bars()
{
    auto solid = [](int, int) { return true; };
    return Define({Block(2, 1, Raster(2, 1, solid)), Block(1, 2, Raster(1, 2, solid))});
}

const Bytes kLogoValuesTopRightBottomCenter =
    B({0x1C, 0x01, 0x30, 0x01, 0x01, 0x02, 0x01, 0x02, 0x01, 0x1C, 0x02, 0x30});

// Black dots of a picture inside a rectangle.
int BlackIn(const QImage &img, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1 && y < img.height(); ++y)
        for (int x = x0; x < x1 && x < img.width(); ++x)
            n += BlackAt(img, x, y) ? 1 : 0;
    return n;
}

} // namespace

// Two blocks of 13x2 and 2x3 eight-dot units become pictures of 104x16 and 16x24 dots, numbered
// 001 and 002 in the order they were sent.
TEST_F(PrinterFixture, DefineWritesOnePicturePerImageWithExactDots)
{
    Send(TwoImages());
    EXPECT_EQ(NvFiles(), (QStringList{"001.png", "002.png"}));
    ExpectPicture(Nv(1), 104, 16, Diagonal);
    ExpectPicture(Nv(2), 16, 24, Stripes);
    EXPECT_TRUE(Log().contains("FS q: 2 images defined (104x16, 16x24)"));

    // The NV memory survives a restart.
    Restart();
    // After Restart the printer is a new object, so these lookups can only succeed if the NV
    // memory was reloaded from the pictures in the state folder.
    const prsim::NvImage *first = m_printer->Nv().Find(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->raster, Raster(13, 2, Diagonal));
    ASSERT_NE(m_printer->Nv().Find(2), nullptr);
    EXPECT_EQ(m_printer->Nv().Find(2)->raster, Raster(2, 3, Stripes));
    EXPECT_EQ(m_printer->Nv().Find(3), nullptr);
}

TEST_F(PrinterFixture, EachDefineReplacesTheWholeMemoryAndEraseEmptiesIt)
{
    // Three one-unit images first, so the single-image define that follows must shrink the folder
    // from three files to one instead of overwriting picture 001 alone.
    Send(Define({Block(1, 1, Raster(1, 1, Diagonal)), Block(1, 1, Raster(1, 1, Stripes)),
                 Block(1, 1, Raster(1, 1, Diagonal))}));
    EXPECT_EQ(NvFiles().size(), 3);
    Send(Define({Block(1, 1, Raster(1, 1, Stripes))}));
    EXPECT_EQ(NvFiles(), (QStringList{"001.png"}));
    ExpectPicture(Nv(1), 8, 8, Stripes);

    // The log line checked below identifies this as the erase form of FS q; the memory count and
    // the folder must both drop to zero, and the restart checks that the empty state is what gets
    // reloaded.
    Send(B({0x1C, 0x71, 0x01, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(NvFiles().isEmpty());
    EXPECT_EQ(m_printer->Nv().Count(), 0);
    EXPECT_TRUE(Log().contains("FS q: erase (NV emptied)"));
    Restart();
    EXPECT_EQ(m_printer->Nv().Count(), 0);
}

TEST_F(PrinterFixture, ATruncatedDefineLeavesTheStoredLogosAlone)
{
    Send(TwoImages());
    // The raw file bytes are kept so the check below proves the files were not rewritten at all,
    // not only that their dots still match.
    const QByteArray before1 = ReadFileBytes(Nv(1));
    const QByteArray before2 = ReadFileBytes(Nv(2));

    const Bytes next =
        Define({Block(1, 1, Raster(1, 1, Stripes)), Block(4, 4, Raster(4, 4, Diagonal))});
    // Cutting 40 bytes from the end leaves the first image whole and the second one short, which
    // is why the log reports 1 of 2 images; EndJob is what makes the printer give up on the
    // unfinished define.
    m_printer->Feed(next.data(), next.size() - 40); // the connection drops here
    m_printer->EndJob();

    EXPECT_EQ(NvFiles(), (QStringList{"001.png", "002.png"}));
    EXPECT_EQ(ReadFileBytes(Nv(1)), before1);
    EXPECT_EQ(ReadFileBytes(Nv(2)), before2);
    EXPECT_EQ(m_printer->Nv().Find(1)->raster, Raster(13, 2, Diagonal));
    EXPECT_TRUE(Log().contains(
        "FS q: stream ended after 1 of 2 images; define discarded, stored logos kept"));
    // A discarded define must also not count as printed output, so no paper picture may appear.
    EXPECT_TRUE(PaperFiles().isEmpty());
}

TEST_F(PrinterFixture, OversizedDefineLeavesTheStoredLogosAlone)
{
    Send(TwoImages());
    const QByteArray before = ReadFileBytes(Nv(1));
    // An 80-unit-wide block is 640 dots, wider than the 576-dot line, so the define is rejected;
    // the text and ESC i after it check that the parser skipped exactly the define's data and went
    // back to decoding.
    Send(Cat({Define({Block(80, 1, Bytes(640, 0xFF))}), S("after\n"), B({0x1B, 0x69})}));
    EXPECT_EQ(ReadFileBytes(Nv(1)), before);
    EXPECT_EQ(NvFiles().size(), 2);
    EXPECT_TRUE(Log().contains("rejected (640x8): 640 dots wide, the printer takes 576"));
    EXPECT_TRUE(Log().contains("text: after")); // decoding went on after the skipped data
}

TEST_F(PrinterFixture, PrintsLogosInEachSize)
{
    Send(Define({Block(1, 1, Raster(1, 1, Diagonal))}));
    struct Case {
        int m;
        int sx, sy;
    };
    // m is the size byte of FS p; sx and sy are the horizontal and vertical scale it should give,
    // so an 8x8 logo prints as 8*sx by 8*sy dots at the left of a full 576-dot line.
    const Case cases[] = {{0, 1, 1}, {1, 2, 1}, {2, 1, 2}, {3, 2, 2}};
    int paper = 0;
    for (const auto &c : cases) {
        Send(B({0x1C, 0x70, 0x01, c.m}));
        // Each EndJob closes the job and yields one paper, so paper N belongs to case N.
        m_printer->EndJob();
        ++paper;
        ExpectPicture(PaperFile(paper), 576, 8 * c.sy,
                      [&](int x, int y) { return x < 8 * c.sx && Diagonal(x / c.sx, y / c.sy); });
    }
    EXPECT_EQ(PaperFiles().size(), 4);
    EXPECT_TRUE(Log().contains("FS p 1 quadruple: printed logo 1 (8x8, left)"));

    // Centred: the logo moves to the middle of the paper.
    Send(B({0x1B, 0x61, 0x01, 0x1C, 0x70, 0x01, 0x00}));
    m_printer->EndJob();
    // The 8-dot logo is centred on the 576-dot line: (576 - 8) / 2 = 284, so it covers columns 284
    // to 291.
    ExpectPicture(PaperFile(5), 576, 8,
                  [](int x, int y) { return x >= 284 && x < 292 && Diagonal(x - 284, y); });

    // A number with nothing stored prints nothing and makes no paper.
    Send(B({0x1C, 0x70, 0x09, 0x00}));
    m_printer->EndJob();
    EXPECT_EQ(PaperFiles().size(), 5);
    EXPECT_TRUE(Log().contains("FS p 9 normal: no logo 9 stored; nothing printed"));
}

TEST_F(PrinterFixture, ReceiptCarriesTopAndBottomLogos)
{
    // Logo 1 is a 16x8 bar and logo 2 an 8x16 bar, which fixes the expected heights: 8 rows on top
    // and 16 at the bottom.
    Send(Bars());
    Send(kLogoValuesTopRightBottomCenter); // top: logo 1 right; bottom: logo 2 centre
    // ESC @ starts the receipt and GS V 0 cuts it, so the paper file is written without an EndJob
    // call.
    Send(Cat({B({0x1B, 0x40}), S("TOTAL 1.00\r\n"), B({0x1D, 0x56, 0x00})}));
    ASSERT_EQ(PaperFiles(), (QStringList{"0001.png"}));

    const QImage img(PaperFile(1));
    ASSERT_EQ(img.width(), 576);
    // 8 rows of top logo, 30 rows for the single text line and 16 rows of bottom logo give 54.
    ASSERT_EQ(img.height(), 8 + 30 + 16); // top logo, one text line, bottom logo
    // Top logo: a 16 x 8 bar at the right edge, nothing else in those rows.
    EXPECT_EQ(BlackIn(img, 560, 0, 576, 8), 16 * 8);
    EXPECT_EQ(BlackIn(img, 0, 0, 560, 8), 0);
    // The text line, left-aligned, 10 characters of 12 dots.
    EXPECT_GT(BlackIn(img, 0, 8, 120, 38), 100);
    EXPECT_EQ(BlackIn(img, 120, 8, 576, 38), 0);
    // Bottom logo: an 8 x 16 bar in the middle.
    EXPECT_EQ(BlackIn(img, 284, 38, 292, 54), 8 * 16);
    EXPECT_EQ(BlackIn(img, 0, 38, 284, 54) + BlackIn(img, 292, 38, 576, 54), 0);
    EXPECT_TRUE(Log().contains("GS V 0: full cut: paper 0001.png (576x54)"));
}

// The sample receipt of the logo page's Test button: 29 lines of at most 40
// columns, each ending CR LF, then ESC a 6, CR LF, ESC i, a space, CR LF.
TEST_F(PrinterFixture, SampleReceiptGivesOnePaperWithBothLogos)
{
    Send(Bars());
    Send(kLogoValuesTopRightBottomCenter);
    const std::vector<std::string> lines = {"           THE SAMPLE CAFE              ",
                                            "          123 MAIN STREET               ",
                                            "        SPRINGFIELD  12345              ",
                                            "            TEL (555)                   ",
                                            std::string(40, ' '),
                                            std::string(40, ' '),
                                            "",
                                            " 03/02/15          Order    # 51",
                                            " 8:28 pm           Customer # 0",
                                            "",
                                            " Sales Person:                         ",
                                            std::string(40, '='),
                                            " COFFEE AND CAKE",
                                            "     1  @     13.99 each         13.99*",
                                            std::string(16, ' ') + std::string(22, '='),
                                            "                 Sub-Total:      13.99",
                                            std::string(16, ' ') + std::string(22, '-'),
                                            "                Tax[7.125]:       1.00*",
                                            std::string(16, ' ') + std::string(22, '='),
                                            "                     Total:      14.99",
                                            std::string(39, ' '),
                                            std::string(16, ' ') + std::string(22, '='),
                                            "                Total Paid:       0.00",
                                            "                    Change:       0.00",
                                            "",
                                            " T h a n k                            ",
                                            "   Y o u                              ",
                                            std::string(38, ' '),
                                            ""};
    ASSERT_EQ(lines.size(), 29u);
    Bytes receipt = B({0x1B, 0x40});
    for (const auto &l : lines)
        receipt = Cat({receipt, S(l), B({0x0D, 0x0A})});
    // ESC a with 6 is an unknown justification, logged and ignored, but its CR LF still prints a
    // blank line; then ESC i cuts, and the space with CR LF lands after the cut.
    receipt = Cat({receipt, B({0x1B, 0x61, 0x06, 0x0D, 0x0A, 0x1B, 0x69, 0x20, 0x0D, 0x0A})});
    Send(receipt);
    m_printer->EndJob();

    // The blank line after the cut prints nothing worth a second paper.
    ASSERT_EQ(PaperFiles(), (QStringList{"0001.png"}));
    const QImage img(PaperFile(1));
    // The 29 lines plus the blank line from the CR LF after ESC a 6 make 30 text lines of 30 dots
    // each, between the 8-row top logo and the 16-row bottom logo.
    ASSERT_EQ(img.height(), 8 + 30 * 30 + 16); // top logo, 29 lines and one more, bottom logo
    EXPECT_EQ(BlackIn(img, 560, 0, 576, 8), 16 * 8);
    // The bottom logo is measured from the image's own height, so this check holds whatever the
    // text area comes to.
    EXPECT_EQ(BlackIn(img, 284, img.height() - 16, 292, img.height()), 8 * 16);
    EXPECT_GT(BlackIn(img, 0, 8, 480, 8 + 30), 200); // the shop name
    const QString log = Log();
    EXPECT_TRUE(log.contains("ESC a 6: no such justification; ignored"));
    EXPECT_TRUE(log.contains(QString::fromStdString("text: " + lines[0])));
    EXPECT_TRUE(log.contains("ESC i: partial cut: paper 0001.png"));
}

TEST_F(PrinterFixture, TextIsAlignedAndWrapped)
{
    // Returns the leftmost and rightmost columns holding any black dot in rows y0 to y1; an empty
    // band yields (width, -1).
    auto extent = [](const QImage &img, int y0, int y1) {
        int lo = img.width(), hi = -1;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < img.width(); ++x)
                if (BlackAt(img, x, y))
                    lo = std::min(lo, x), hi = std::max(hi, x);
        return std::make_pair(lo, hi);
    };
    // Two characters (24 dots) centred, then right-aligned; then 50 characters
    // on a 48-column line wrap onto a second line.
    Send(Cat({B({0x1B, 0x61, 0x01}), S("HH\n"), B({0x1B, 0x61, 0x02}), S("HH\n"),
              B({0x1B, 0x61, 0x00}), S(std::string(50, 'H') + "\n"), B({0x1B, 0x69})}));
    const QImage img(PaperFile(1));
    // Four 30-dot lines: centred, right-aligned, a full 48-column line and the 2 characters that
    // wrap.
    ASSERT_EQ(img.height(), 4 * 30);
    auto [c0, c1] = extent(img, 0, 30);
    // Two 12-dot characters are 24 dots; centred on 576 they span (576 - 24) / 2 = 276 to 299.
    EXPECT_GE(c0, 276);
    EXPECT_LT(c1, 300);
    auto [r0, r1] = extent(img, 30, 60);
    // Right-aligned, the 24 dots start at 576 - 24 = 552 and may reach 575.
    EXPECT_GE(r0, 552);
    EXPECT_LE(r1, 575);
    EXPECT_EQ(extent(img, 60, 90).second, 575 - 2); // 48 full cells; the last glyph column is blank
    auto [w0, w1] = extent(img, 90, 120);
    // The 50 - 48 = 2 wrapped characters start again at column 0 under the restored left alignment
    // and end before column 24.
    EXPECT_EQ(w0, 0);
    EXPECT_LT(w1, 24);
}

TEST_F(PrinterFixture, IdentifyAnswersTheModel)
{
    struct Case {
        const prsim::ModelInfo *model;
        int n;
        Bytes answer;
    };
    const Case cases[] = {
        {&Paldo(), 1, B({0x20})},
        {&Paldo(), 49, B({0x20})},
        {&Tamro(), 1, B({0x21})},
        {&Paldo(), 2, B({0x02})},
        {&Paldo(), 67, Cat({S("_PALDO-100"), B({0x00})})},
        {&Tamro(), 67, Cat({S("_TAMRO10"), B({0x00})})},
        {&Paldo(), 0x7E, Bytes()},
    };
    for (const auto &c : cases) {
        // Restart builds a printer for this case's model; the reply writer is set again, and
        // m_replies is cleared so only this request's answer is compared.
        Restart(*c.model);
        m_replies.clear();
        Send(B({0x1D, 0x49, c.n}));
        EXPECT_EQ(m_replies, c.answer) << c.model->option << " " << c.n;
    }
    m_replies.clear();
    // This request is answered by the same printer left from the last case, with no restart in
    // between.
    Send(B({0x10, 0x04, 0x01}));
    EXPECT_EQ(m_replies, B({0x12}));
}

TEST_F(PrinterFixture, LogoValuesAndPaperNumbersSurviveARestart)
{
    Send(B({0x1C, 0x01, 0x30, 0x01, 0x03, 0x06, 0x00, 0x02, 0x01, 0x1C, 0x02, 0x30}));
    prsim::LogoValues expected;
    expected.topOn = true;
    expected.topNo = 3;
    expected.topAlign = prsim::Align::Right;
    expected.powerOn = true;
    expected.bottomOn = false;
    expected.bottomNo = 2;
    expected.bottomAlign = prsim::Align::Center;
    EXPECT_EQ(m_printer->Values(), expected);
    EXPECT_TRUE(Log().contains("logo values: top on 3 right, power-on on, bottom off 2 center"));

    // A stray paper file numbered 41 checks that, after a restart, paper numbering goes on from
    // the highest file in the folder, so the next paper is 0042.
    WriteFileBytes(QDir(m_dir).filePath(QStringLiteral("paper/0041.png")), QByteArray("x"));
    Restart();
    EXPECT_EQ(m_printer->Values(), expected);
    Send(S("next\n"));
    m_printer->EndJob();
    EXPECT_TRUE(QFile::exists(PaperFile(42)));

    // A damaged file gives the power-on defaults and says so.
    WriteFileBytes(QDir(m_dir).filePath(QStringLiteral("logo-values.txt")),
                   QByteArray("top=on x\n"));
    Restart();
    EXPECT_EQ(m_printer->Values(), prsim::LogoValues());
    EXPECT_TRUE(Log().contains("logo-values.txt is not readable; defaults used"));
}

TEST_F(PrinterFixture, GarbageNeverCorruptsTheStoredLogosNorWritesElsewhere)
{
    Send(TwoImages());
    // A fixed seed makes the 200 rounds of noise the same on every run, so a failure can be
    // reproduced.
    std::mt19937 rng(99);
    const std::uint8_t hot[] = {0x1B, 0x1D, 0x1C, 0x71, 0x70, 0x69, 0x0A, 0x01, 0x00, 0x30, 0x40};
    for (int round = 0; round < 200; ++round) {
        Bytes buf(rng() % 800);
        for (auto &b : buf)
            b = (rng() % 3 == 0) ? hot[rng() % sizeof hot] : static_cast<std::uint8_t>(rng());
        Send(buf);
        if (round % 5 == 4)
            m_printer->EndJob();
        // However the noise leaves the parser, the bytes it keeps buffered stay within the NV
        // capacity plus a small margin.
        ASSERT_LE(m_printer->HeldBytes(), prsim::kNvCapacity + 64);
    }
    m_printer->EndJob();
    // Unless the garbage happened to hold a complete define, the logos are the
    // ones stored first.
    if (Log().count(QStringLiteral("images defined")) +
            Log().count(QStringLiteral("image defined")) +
            Log().count(QStringLiteral("erase (NV emptied)")) ==
        1) {
        ASSERT_NE(m_printer->Nv().Find(1), nullptr);
        EXPECT_EQ(m_printer->Nv().Find(1)->raster, Raster(13, 2, Diagonal));
        ExpectPicture(Nv(2), 16, 24, Stripes);
    }
    // What is on disk is what the printer holds.
    for (int n = 1; n <= 255; ++n) {
        const prsim::NvImage *img = m_printer->Nv().Find(n);
        ASSERT_EQ(img != nullptr, QFile::exists(Nv(n))) << n;
        if (img)
            ExpectPicture(Nv(n), img->Width(), img->Height(),
                          [img](int x, int y) { return img->Dot(x, y); });
    }
    // Nothing but the state folder and the log beside it.
    EXPECT_EQ(QDir(m_tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"sim.log", "state"}));
    const QStringList allowed = {"logo-values.txt", "nv", "paper"};
    for (const QString &entry : QDir(m_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        EXPECT_TRUE(allowed.contains(entry)) << entry.toStdString();
}
