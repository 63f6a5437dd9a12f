#include "tests/logo/jobs/JobTestSupport.h"
#include "tests/support/LargeImages.h"
#include "logo/jobs/LogoJobs.h"
#include "logo/jobs/LogoList.h"
#include "core/MsgCatalog.h"
#include "ports/Ports.h"
#include "core/AppProfile.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Picture sizes whose rasters are known without converting: a black picture
// of whole 8-dot columns is all FF, a white one all 00.
const QByteArray kDefine2 = Hex("1C 71 02");
const QByteArray kInit = Hex("1B 40");
const QByteArray kZeroBlock = Hex("00 00 00 00");

QByteArray Block(const char *header, int bytes, char fill)
{
    return Hex(header) + QByteArray(bytes, fill);
}

bool RunToEnd(UploadJob &job)
{
    return job.Run();
}

class UploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // List order 3, 1: number 3 is a black 16 x 8, number 1 a white 8 x 16.
        black = WriteImage(env.File(QStringLiteral("black.png")), 16, 8, Qt::black);
        white = WriteImage(env.File(QStringLiteral("white.png")), 8, 16, Qt::white);
        env.AddImage(3, black);
        env.AddImage(1, white);
    }

    JobEnvironment env;
    QString black;
    QString white;
};

TEST_F(UploadTest, ToFileByteForByteInImageNumberOrder)
{
    EXPECT_EQ(UploadLogoList(g_Port, g_strLogoFiles, RunToEnd), JobResult::Done);
    const QByteArray expected =
        kDefine2 + Block("01 00 02 00", 16, '\x00') + Block("02 00 01 00", 16, '\xFF') + kInit;
    EXPECT_EQ(env.OutputBytes(), expected);
    EXPECT_EQ(env.m_messages.Texts(), QStringList{MsgText(21)});
    EXPECT_EQ(env.m_messages.Messages()[0].icon, MsgIcon::Warning);

    // The profile numbers the images as the printer now does.
    EXPECT_EQ(env.Profile(1), white);
    EXPECT_EQ(env.Profile(2), black);
    EXPECT_EQ(env.Profile(3), QString());
    EXPECT_EQ(g_strLogoFiles.m_nCenter[0], 2);
    EXPECT_EQ(g_strLogoFiles.m_nStored, 2);
    EXPECT_EQ(g_strLogoFiles.m_nJobCount, 2);
    EXPECT_EQ(g_strLogoFiles.m_nOrder[0], 1);
    EXPECT_EQ(g_strLogoFiles.m_nOrder[1], 0);
    // Opening the file port names the file.
    EXPECT_EQ(g_strPort, env.Output());
    EXPECT_FALSE(g_Port.m_bConnected);
}

TEST_F(UploadTest, EachImageKeepsItsOwnCentreFlag)
{
    // Entry 0 (number 3, black 16 x 8) is centred; entry 1 (number 1) is not.
    g_strLogoFiles.m_nCenter[1] = 1;
    const int total = g_strLogoFiles.m_nTotalBytes;
    EXPECT_EQ(UploadLogoList(g_Port, g_strLogoFiles, RunToEnd), JobResult::Done);
    // Margin (512 - 16) / 2 = 248 white columns before it: 264 columns, x = 33.
    const QByteArray expected = kDefine2 + Block("01 00 02 00", 16, '\x00') + Hex("21 00 01 00") +
                                QByteArray(248, '\x00') + QByteArray(16, '\xFF') + kInit;
    EXPECT_EQ(env.OutputBytes(), expected);
    // The list's total stays the sum of its estimates, upload after upload.
    EXPECT_EQ(g_strLogoFiles.m_nTotalBytes, total);
}

TEST_F(UploadTest, PacingGoesThroughTheClock)
{
    env.m_clock.ClearRecords();
    EXPECT_EQ(UploadLogoList(g_Port, g_strLogoFiles, RunToEnd), JobResult::Done);
    // Define header, then per image a tick and one short chunk, a last tick.
    EXPECT_EQ(env.m_clock.Pauses(), (std::vector<int>{500, 10, 10, 10, 10, 10}));
}

TEST_F(UploadTest, RasterOfTwo512ByteChunksEndsWithAnEmptyWrite)
{
    g_strLogoFiles.ClearEntries();
    env.m_process.ResetList();
    env.AddImage(1, WriteImage(env.File(QStringLiteral("big.png")), 64, 128, Qt::black));
    WriteLog log;
    ScopedRecordingLinks links(log);
    env.m_clock.ClearRecords();
    EXPECT_EQ(UploadLogoList(g_Port, g_strLogoFiles, RunToEnd), JobResult::Done);

    const QList<QByteArray> expected = {
        Hex("1C 71 01"),         Hex("08 00 10 00"), QByteArray(512, '\xFF'),
        QByteArray(512, '\xFF'), QByteArray(),       kInit};
    EXPECT_EQ(log.writes, expected);
    EXPECT_EQ(env.m_clock.Pauses(), (std::vector<int>{500, 10, 10, 10, 10, 10}));
    EXPECT_EQ(env.OutputBytes(), log.All());
}

TEST_F(UploadTest, ShorterUploadDeletesTheKeysItNoLongerUses)
{
    g_strLogoFiles.ClearEntries();
    env.m_process.ResetList();
    for (int i = 1; i <= 5; ++i)
        env.AddImage(i, WriteImage(env.File(QStringLiteral("p%1.png").arg(i)), 8, 8, Qt::black));
    ASSERT_EQ(UploadLogoList(g_Port, g_strLogoFiles, RunToEnd), JobResult::Done)
        << env.m_messages.Texts().join('|').toStdString();
    for (int k = 1; k <= 5; ++k)
        EXPECT_FALSE(env.Profile(k).isEmpty()) << k;
    // A key left behind a gap by another program must not join a later list.
    AppProfile().WriteProfileString(QStringLiteral("LOGO"), QStringLiteral("Logofile7"), black);

    g_strLogoFiles.ClearEntries();
    env.m_process.ResetList();
    env.AddImage(1, white);
    env.AddImage(2, black);
    g_strPort = QStringLiteral("FILE"); // the last open named the file
    ASSERT_EQ(UploadLogoList(g_Port, g_strLogoFiles, RunToEnd), JobResult::Done);
    EXPECT_EQ(env.Profile(1), white);
    EXPECT_EQ(env.Profile(2), black);
    const QByteArray profile = ReadFileBytes(AppProfile().ProfilePath());
    for (int k = 3; k <= 7; ++k)
        EXPECT_FALSE(profile.contains(QStringLiteral("Logofile%1=").arg(k).toLatin1())) << k;
    EXPECT_EQ(g_strLogoFiles.m_nCenter[0], 2);
}

TEST_F(UploadTest, CancelBetweenImagesEndsTheDefineWithZeroBlocks)
{
    env.AddImage(7, WriteImage(env.File(QStringLiteral("third.png")), 8, 8, Qt::black));
    AppProfile().WriteProfileString(QStringLiteral("LOGO"), QStringLiteral("Logofile1"),
                                    QStringLiteral("old"));
    const QByteArray profileBefore = ReadFileBytes(AppProfile().ProfilePath());

    const JobResult result = UploadLogoList(g_Port, g_strLogoFiles, [](UploadJob &job) {
        EXPECT_TRUE(job.Start());
        EXPECT_TRUE(job.Step()); // number 1
        job.Cancel();            // the dialog's Cancel button
        EXPECT_FALSE(job.HasNext());
        return false;
    });
    EXPECT_EQ(result, JobResult::Cancelled);
    const QByteArray expected =
        Hex("1C 71 03") + Block("01 00 02 00", 16, '\x00') + kZeroBlock + kZeroBlock + kInit;
    EXPECT_EQ(env.OutputBytes(), expected);
    EXPECT_TRUE(env.m_messages.Texts().isEmpty());
    EXPECT_EQ(ReadFileBytes(AppProfile().ProfilePath()), profileBefore);
}

TEST_F(UploadTest, AFailedWriteStopsTheUploadAndLeavesThePrinterDefined)
{
    // Writes: 1 define, 2 header of number 1, 3 its raster, 4 header of
    // number 2, 5 and 6 its chunks, 7 the empty rest, 8 1B 40.
    g_strLogoFiles.ClearEntries();
    env.m_process.ResetList();
    env.AddImage(2, WriteImage(env.File(QStringLiteral("big.png")), 64, 128, Qt::black));
    env.AddImage(1, white);
    AppProfile().WriteProfileString(QStringLiteral("LOGO"), QStringLiteral("Logofile1"),
                                    QStringLiteral("old"));
    const QByteArray profileBefore = ReadFileBytes(AppProfile().ProfilePath());
    const QByteArray define = Hex("1C 71 02");
    const QByteArray first = Block("01 00 02 00", 16, '\x00');
    const QByteArray header2 = Hex("08 00 10 00");

    struct Case {
        int failAt;
        QByteArray received; // what reached the file
        QStringList logLines;
    };
    const Case cases[] = {
        // the define header: a failed write does not say how much of it went;
        // a 00 ends a "1C 71" that went as a define of no images
        {1, Hex("00") + kInit, {QStringLiteral("CProgress OnInitDialog[")}},
        // a block header: zeros in its place, whatever part of it went, and
        // its raster as white; no image left to send
        {4,
         define + first + kZeroBlock + QByteArray(1024, '\x00') + kInit,
         {QStringLiteral("CPrograss writeInstruction[0]"),
          QStringLiteral("CPrograss WriteInstruction [08-00-10-00]")}},
        // a raster chunk: the rest of that raster as white
        {6,
         define + first + header2 + QByteArray(512, '\xFF') + QByteArray(512, '\x00') + kInit,
         {QStringLiteral("CPrograss SendNextImage[0]")}},
    };
    for (const Case &c : cases) {
        WriteLog log;
        log.failAt = c.failAt;
        ScopedRecordingLinks links(log);
        EXPECT_EQ(UploadLogoList(g_Port, g_strLogoFiles, RunToEnd), JobResult::Failed) << c.failAt;
        EXPECT_EQ(env.OutputBytes(), c.received) << c.failAt;
        EXPECT_EQ(env.m_messages.Texts(), QStringList{MsgText(42)}) << c.failAt;
        EXPECT_EQ(env.m_messages.Messages()[0].icon, MsgIcon::Warning);
        const QString logText = QString::fromUtf8(env.LogText());
        for (const QString &line : c.logLines)
            EXPECT_TRUE(logText.contains(line)) << c.failAt << " " << logText.toStdString();
        EXPECT_EQ(ReadFileBytes(AppProfile().ProfilePath()), profileBefore) << c.failAt;
        EXPECT_FALSE(g_Port.m_bConnected);
        env.m_messages.Clear();
        g_strPort = QStringLiteral("FILE");
    }
}

TEST_F(UploadTest, ADeadLinkGetsOneAttemptToEndTheDefine)
{
    WriteLog log;
    log.failFrom = 2; // the first block header and all after it
    ScopedRecordingLinks links(log);
    EXPECT_EQ(UploadLogoList(g_Port, g_strLogoFiles, RunToEnd), JobResult::Failed);
    // define, failed header, the zeros in its place failed; nothing more is
    // tried
    ASSERT_EQ(log.writes.size(), 3);
    EXPECT_EQ(log.writes[2], kZeroBlock);
    EXPECT_EQ(env.m_messages.Texts(), QStringList{MsgText(42)});
}

TEST_F(UploadTest, AnImageThatNoLongerDecodesRefusesTheWholeUpload)
{
    struct Case {
        QByteArray contents;
        QString message;
    };
    const Case cases[] = {
        {QByteArray("not a picture any more"), ImageRefusedText(black)},
        {PngHeaderOnly(60000, 60000, 8, 0), ImageTooLargeText(black, QSize(60000, 60000))},
    };
    EXPECT_EQ(ImageRefusedText(black), MsgText(45) + QStringLiteral("\r\n(") + black + ')');
    for (const Case &c : cases) {
        env.m_messages.Clear();
        WriteFileBytes(black, c.contents);
        WriteLog log;
        ScopedRecordingLinks links(log);
        EXPECT_EQ(UploadLogoList(g_Port, g_strLogoFiles, RunToEnd), JobResult::Failed);
        EXPECT_TRUE(log.writes.isEmpty());
        EXPECT_FALSE(QFile::exists(env.Output()));
        EXPECT_EQ(env.m_messages.Texts(), QStringList{c.message});
        EXPECT_EQ(env.m_messages.Messages()[0].icon, MsgIcon::Warning);
        EXPECT_EQ(g_strPort, QStringLiteral("FILE"));
    }
}

TEST_F(UploadTest, EmptyListErasesTheMemory)
{
    g_strLogoFiles.ClearEntries();
    EXPECT_EQ(UploadLogoList(g_Port, g_strLogoFiles, RunToEnd), JobResult::Done);
    EXPECT_EQ(env.OutputBytes(), Hex("1C 71 01 00 00 00 00"));
    EXPECT_TRUE(env.m_messages.Texts().isEmpty());
}

TEST(UploadOrder, ExchangeSortByNumber)
{
    EXPECT_EQ(MakeUploadOrder({"  3", "  1"}), (std::vector<int>{1, 0}));
    EXPECT_EQ(MakeUploadOrder({"  5", " 12", "  1", "  7"}), (std::vector<int>{2, 0, 3, 1}));
    EXPECT_EQ(MakeUploadOrder({"  1", "  2", "  3"}), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(MakeUploadOrder({}).empty());
}

} // namespace
