// A write that lets only part of a command through, reported as that count or
// as a plain failure: whatever part went, the printer must not be left inside
// the command, or the next job's bytes become its parameters or image data.
// The bytes that reached the port are decoded by the virtual printer's own
// decoder.

#include "tests/logo/jobs/JobTestSupport.h"
#include "logo/jobs/LogoJobs.h"
#include "core/MsgCatalog.h"
#include "logo/protocol/NvCommands.h"
#include "ports/Ports.h"
#include "tests/logo/jobs/StreamCheck.h"

#include <gtest/gtest.h>

namespace {

const QByteArray kInit = Hex("1B 40");

bool RunToEnd(UploadJob &job)
{
    return job.Run();
}

// One write of a job cut after keep bytes; hidden: the link reports 0.
struct Cut {
    const char *what;
    int write;
    int keep;
    bool hiddenToo = true; // also run with the failure reported as 0
};

std::string Name(const Cut &cut, bool hidden)
{
    return QStringLiteral("%1, %2 of its bytes %3")
        .arg(QLatin1String(cut.what))
        .arg(cut.keep)
        .arg(hidden ? QStringLiteral("through, failure reported") : QStringLiteral("reported"))
        .toStdString();
}

// The bytes a job wrote before the n-th write (1-based).
QByteArray Before(const WriteLog &log, int write)
{
    QByteArray bytes;
    for (int i = 0; i + 1 < write && i < log.writes.size(); ++i)
        bytes += log.writes[i];
    return bytes;
}

bool IsEmptyImage(const prsim::NvImage &image)
{
    return image.Empty() && image.raster.empty();
}

class CutCommandTest : public ::testing::Test {
protected:
    // Runs job with the cut; the bytes that reached the file and the writes.
    DecodedStream RunCut(const std::function<JobResult()> &job, const Cut &cut, bool hidden,
                         JobResult expected, WriteLog &log)
    {
        log.cutAt = cut.write;
        log.cutKeep = cut.keep;
        log.cutHidden = hidden;
        ScopedRecordingLinks links(log);
        env.m_messages.Clear();
        g_strPort = QStringLiteral("FILE"); // the last open named the file
        EXPECT_EQ(job(), expected) << Name(cut, hidden);
        EXPECT_EQ(log.failures, 1) << Name(cut, hidden);
        output = env.OutputBytes();
        return DecodeStream(output);
    }

    JobEnvironment env;
    QByteArray output;
};

TEST_F(CutCommandTest, UploadEndsTheDefineWhateverPartOfACommandWent)
{
    // Number 1 black 8 x 16 (x 1, y 2), number 2 black 16 x 8 (x 2, y 1): 16
    // raster bytes of FF each. Writes: 1 define header, 2 block header of 1,
    // 3 its raster, 4 block header of 2, 5 its raster, 6 1B 40.
    env.AddImage(1, WriteImage(env.File(QStringLiteral("tall.png")), 8, 16, Qt::black));
    env.AddImage(2, WriteImage(env.File(QStringLiteral("wide.png")), 16, 8, Qt::black));
    const prsim::NvImage tall{1, 2, std::vector<std::uint8_t>(16, 0xFF)};
    const prsim::NvImage wide{2, 1, std::vector<std::uint8_t>(16, 0xFF)};

    std::vector<Cut> cuts;
    for (int keep = 0; keep <= 2; ++keep)
        cuts.push_back({"define header", 1, keep});
    for (int keep = 0; keep <= 3; ++keep) {
        cuts.push_back({"first block header", 2, keep});
        cuts.push_back({"second block header", 4, keep});
    }
    for (int keep : {0, 1, 15})
        cuts.push_back({"first raster", 3, keep});
    for (int keep : {0, 9})
        cuts.push_back({"second raster", 5, keep});
    // Outside the define a failure is taken as nothing sent (nothing is
    // known to be cut), so the closing 1B 40 is ended only when a count says
    // it was cut.
    cuts.push_back({"closing 1B 40", 6, 1, false});

    for (const Cut &cut : cuts) {
        for (const bool hidden : {false, true}) {
            if (hidden && !cut.hiddenToo)
                continue;
            const std::string name = Name(cut, hidden);
            const bool closing = cut.write == 6;
            WriteLog log;
            const DecodedStream d =
                RunCut([] { return UploadLogoList(g_Port, g_strLogoFiles, RunToEnd); }, cut, hidden,
                       closing ? JobResult::Done : JobResult::Failed, log);
            SCOPED_TRACE(name + "\n" + d.Dump().toStdString());
            EXPECT_EQ(env.m_messages.Texts(), QStringList{MsgText(closing ? 21 : 42)});

            // Outside every command, initialised, and nothing but the define.
            EXPECT_FALSE(d.inCommand);
            ASSERT_FALSE(d.events.isEmpty());
            EXPECT_EQ(d.events.last(), QStringLiteral("reset"));
            for (const QString &event : d.events)
                EXPECT_TRUE(event == QLatin1String("reset") ||
                            event.startsWith(QLatin1String("define ")));

            const bool knownPart = !hidden && cut.keep > 0;
            if (cut.write == 1) {
                // A define header cut with its count byte known to be missing
                // is given it and two empty blocks; an unknown part gets the
                // 00 that ends "1C 71" as a define of no images.
                if (knownPart) {
                    ASSERT_EQ(d.defines.size(), 1u);
                    ASSERT_EQ(d.defines[0].size(), 2u);
                    EXPECT_TRUE(IsEmptyImage(d.defines[0][0]) && IsEmptyImage(d.defines[0][1]));
                    EXPECT_TRUE(d.notes.isEmpty());
                } else {
                    EXPECT_TRUE(d.defines.empty());
                    const QStringList unknownCut[] = {
                        {},
                        {QStringLiteral("skip 0x1C")},
                        {QStringLiteral("FS q 0: no images; ignored")}};
                    EXPECT_EQ(d.notes, unknownCut[cut.keep]);
                }
                continue;
            }
            // Two blocks, as announced; an image that went whole is kept.
            EXPECT_TRUE(d.notes.isEmpty());
            ASSERT_EQ(d.defines.size(), 1u);
            ASSERT_EQ(d.defines[0].size(), 2u);
            if (cut.write >= 4) {
                EXPECT_EQ(d.defines[0][0].x, tall.x);
                EXPECT_EQ(d.defines[0][0].y, tall.y);
                EXPECT_EQ(d.defines[0][0].raster, tall.raster);
            }
            if (closing) {
                EXPECT_EQ(d.defines[0][1].x, wide.x);
                EXPECT_EQ(d.defines[0][1].raster, wide.raster);
            }
            // A header or 1B 40 cut at a known place reaches the printer whole:
            // the rest sent is its own.
            const bool header = cut.write == 2 || cut.write == 4;
            if (knownPart && (header || closing)) {
                EXPECT_TRUE(output.startsWith(Before(log, cut.write) + log.writes[cut.write - 1]));
            }
        }
    }
}

TEST(UnknownCut, ZerosEndABlockHeaderWhateverPartWentEvenWithAHeightHighByte)
{
    // 512 x 2304 dots: y = 288 needs its high byte (20 01). Whatever part of
    // the header went, the zeros in its place and the raster as white end the
    // define of one image, and the rest are NUL bytes.
    const QByteArray header = NvImageBlockHeader(512, 2304);
    ASSERT_EQ(header, Hex("40 00 20 01"));
    const int raster = 64 * 288 * 8;
    for (int keep = 0; keep < header.size(); ++keep) {
        const QByteArray stream = NvDefineHeader(1) + header.left(keep) +
                                  NvBlockHeaderRest(header, kSentUnknown) + NvWhiteRaster(raster) +
                                  PrinterInitialize();
        const DecodedStream d = DecodeStream(stream);
        SCOPED_TRACE(keep);
        EXPECT_FALSE(d.inCommand) << d.Dump().toStdString();
        EXPECT_EQ(d.events, (QStringList{"define 1", "reset"}));
        EXPECT_TRUE(d.notes.isEmpty()) << d.Dump().toStdString();
    }
}

TEST_F(CutCommandTest, CancelBetweenImagesEndsTheDefineWithEmptyBlocks)
{
    // Nothing cut: the define is ended with a zero block for each image not
    // sent, as before.
    env.AddImage(1, WriteImage(env.File(QStringLiteral("a.png")), 8, 8, Qt::black));
    env.AddImage(2, WriteImage(env.File(QStringLiteral("b.png")), 8, 8, Qt::black));
    const JobResult result = UploadLogoList(g_Port, g_strLogoFiles, [](UploadJob &job) {
        EXPECT_TRUE(job.Start());
        EXPECT_TRUE(job.Step());
        job.Cancel();
        return false;
    });
    EXPECT_EQ(result, JobResult::Cancelled);
    const DecodedStream d = DecodeStream(env.OutputBytes());
    EXPECT_FALSE(d.inCommand) << d.Dump().toStdString();
    EXPECT_EQ(d.events, (QStringList{"define 2", "reset"}));
    EXPECT_EQ(d.strayNuls, 0);
}

TEST_F(CutCommandTest, EraseEndsItsDefineWhateverPartWent)
{
    for (int keep = 0; keep <= 6; ++keep) {
        for (const bool hidden : {false, true}) {
            const Cut cut{"erase", 1, keep};
            WriteLog log;
            const DecodedStream d =
                RunCut([] { return EraseLogos(g_Port); }, cut, hidden, JobResult::Failed, log);
            SCOPED_TRACE(Name(cut, hidden) + "\n" + d.Dump().toStdString());
            EXPECT_EQ(env.m_messages.Texts(), QStringList{MsgText(22)});
            EXPECT_FALSE(d.inCommand);
            // "1C 71 01" went (or is completed): one empty block ends it.
            const bool defined = (!hidden && keep > 0) || keep >= 3;
            ASSERT_EQ(d.defines.size(), defined ? 1u : 0u);
            if (defined) {
                ASSERT_EQ(d.defines[0].size(), 1u);
                EXPECT_TRUE(IsEmptyImage(d.defines[0][0]));
                EXPECT_EQ(d.events, QStringList{"define 1"});
            }
            if (!hidden && keep > 0) {
                EXPECT_EQ(output, NvEraseAll());
            }
        }
    }
}

TEST_F(CutCommandTest, PrintEndsACutPrintCommandAndNothingMore)
{
    // Print to file checks and initialises: 1 1D 49 01, 2 1B 40, then per
    // logo 3/5 the header line and 4/6 the print command.
    const auto print = [] {
        PrintRequest request;
        request.range = PrintJob::Range::Selection;
        request.selection = QStringLiteral("4,5");
        request.quality = kNvPrintDoubleWidth;
        request.header = true;
        return PrintLogos(g_Port, g_strLogoFiles, request, [](PrintJob &job) { return job.Run(); });
    };
    const QStringList first{"identify 1", "reset", "text --- Logo 4 ---", "lf", "print 4 2x1"};
    struct Case {
        Cut cut;
        QStringList events; // after the first logo
    };
    const Case cases[] = {
        {{"second print command", 6, 0}, {"text --- Logo 5 ---", "lf"}},
        {{"second print command", 6, 1}, {"text --- Logo 5 ---", "lf", "print 5 2x1"}},
        {{"second print command", 6, 2}, {"text --- Logo 5 ---", "lf", "print 5 2x1"}},
        {{"second print command", 6, 3}, {"text --- Logo 5 ---", "lf", "print 5 2x1"}},
        // A header line is text: a part of it is no command, and nothing follows.
        {{"second header line", 5, 7}, {"text --- Log"}},
    };
    for (const Case &c : cases) {
        WriteLog log;
        const DecodedStream d = RunCut(print, c.cut, false, JobResult::Failed, log);
        SCOPED_TRACE(Name(c.cut, false) + "\n" + d.Dump().toStdString());
        EXPECT_EQ(env.m_messages.Texts(), QStringList{MsgText(42)});
        EXPECT_FALSE(d.inCommand);
        EXPECT_EQ(d.events, first + c.events);
        EXPECT_TRUE(d.notes.isEmpty());
        // The rest of a cut command is all that follows the failed write.
        const bool restSent = c.cut.write == 6 && c.cut.keep > 0;
        EXPECT_EQ(log.writes.size(), c.cut.write + (restSent ? 1 : 0));
        if (restSent) {
            EXPECT_EQ(log.writes.last(), Hex("1C 70 05 01").mid(c.cut.keep));
        }
    }
}

TEST_F(CutCommandTest, SetUpCommandsAndLogoValuesAreEndedWhenCut)
{
    // Writes: 1 the check 1D 49 01, 2 1B 40, 3 the twelve-byte logo values.
    LogoValues values;
    values.topLogo = true;
    values.topLogoNo = 3;
    values.topAlign = kLogoAlignRight;
    values.powerOnLogo = true;
    values.bottomLogoNo = 2;
    const auto send = [&values] { return SendLogoValues(g_Port, values); };
    const QString set = QStringLiteral("values 1 3 2 1 0 2 1");

    struct Case {
        Cut cut;
        QStringList events;
    };
    std::vector<Case> cases = {
        {{"printer check", 1, 1}, {"identify 1"}},
        {{"printer check", 1, 2}, {"identify 1"}},
        {{"initialisation", 2, 1}, {"identify 1", "reset"}},
    };
    for (int keep = 1; keep < 12; ++keep)
        cases.push_back({{"logo values", 3, keep}, {"identify 1", "reset", set}});
    for (const Case &c : cases) {
        WriteLog log;
        const DecodedStream d = RunCut(send, c.cut, false, JobResult::Failed, log);
        SCOPED_TRACE(Name(c.cut, false) + "\n" + d.Dump().toStdString());
        EXPECT_EQ(env.m_messages.Texts(), QStringList{MsgText(22)});
        EXPECT_FALSE(d.inCommand);
        EXPECT_EQ(d.events, c.events);
        EXPECT_TRUE(d.notes.isEmpty());
        EXPECT_EQ(d.strayNuls, 0);
        // Nothing follows the rest of the cut command.
        EXPECT_EQ(log.writes.size(), c.cut.write + 1);
        EXPECT_EQ(output, Before(log, c.cut.write) + log.writes[c.cut.write - 1]);
    }
}

TEST_F(CutCommandTest, SampleReceiptEndsACutClosingCommand)
{
    // Writes: 1 1B 40, 2 the receipt, which closes with 1B 61 06, CR LF,
    // 1B 69, a blank, CR LF.
    const QByteArray receipt = SampleReceipt(env.m_clock.LocalNow());
    const int escA = kSampleReceiptSize - 10;
    const int escI = kSampleReceiptSize - 5;
    ASSERT_EQ(receipt.mid(escA, 3), Hex("1B 61 06"));
    ASSERT_EQ(receipt.mid(escI, 2), Hex("1B 69"));
    const QString ignoredJustification = QStringLiteral("ESC a 6: no such justification; ignored");

    for (int keep : {1, 500, escA, escA + 1, escA + 2, escA + 3, escA + 4, escI, escI + 1, escI + 2,
                     kSampleReceiptSize - 1}) {
        const Cut cut{"receipt", 2, keep};
        WriteLog log;
        const DecodedStream d =
            RunCut([] { return PrintSampleReceipt(g_Port); }, cut, false, JobResult::Failed, log);
        SCOPED_TRACE(Name(cut, false) + "\n" + d.Dump().toStdString());
        EXPECT_EQ(env.m_messages.Texts(), QStringList{MsgText(22)});
        EXPECT_FALSE(d.inCommand);
        // A cut inside a command gets the command's rest, else nothing.
        const bool inEscA = keep > escA && keep < escA + 3;
        const bool inEscI = keep == escI + 1;
        const int through = inEscA ? escA + 3 : inEscI ? escI + 2 : keep;
        EXPECT_EQ(output, kInit + receipt.left(through));
        EXPECT_EQ(log.writes.size(), (inEscA || inEscI) ? 3 : 2);
        EXPECT_EQ(d.notes.isEmpty(), through <= escA) << d.notes.join('|').toStdString();
        if (through > escA) {
            EXPECT_EQ(d.notes, QStringList{ignoredJustification});
        }
        EXPECT_EQ(d.events.contains(QStringLiteral("cut")), through >= escI + 2);
    }
}

} // namespace
