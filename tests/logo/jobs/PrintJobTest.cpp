/*
 * Checks the bytes the logo print job sends to a fake USB printer, the pauses it takes, the job
 * count it records and the warnings it raises. Each test goes through PrintLogos with a callback
 * that runs the job, then reads what the fake printer received. PrintedNumbers picks out each
 * print command from that stream. Other tests check the selection parser directly, cancelling
 * through the Run predicate, and a write failure injected by a recording link.
 */
#include "tests/logo/jobs/FakePrinter.h"
#include "tests/logo/jobs/JobTestSupport.h"
#include "logo/jobs/LogoJobs.h"
#include "core/MsgCatalog.h"
#include "logo/protocol/NvCommands.h"
#include "ports/Ports.h"

#include <gtest/gtest.h>

namespace {

const QByteArray kPreface = Hex("1D 49 01 1B 40");
const QByteArray kCheck = Hex("1D 49 01");

// The logo numbers of the print commands in a stream, and the stream's
// header lines in order.
std::vector<int> PrintedNumbers(const QByteArray &stream, int mode = 0)
{
    std::vector<int> numbers;
    // Each print command is four bytes: the two-byte prefix, the logo number, then the mode. The
    // search resumes past the whole command so a number byte cannot start a false match.
    for (qsizetype i = stream.indexOf("\x1C\x70"); i >= 0; i = stream.indexOf("\x1C\x70", i + 4)) {
        EXPECT_EQ(static_cast<int>(stream[i + 3]), mode);
        numbers.push_back(static_cast<std::uint8_t>(stream[i + 2]));
    }
    return numbers;
}

std::vector<int> Range(int from, int to)
{
    std::vector<int> out;
    for (int n = from; n <= to; ++n)
        out.push_back(n);
    return out;
}

class PrintTest : public ::testing::Test {
protected:
    PrintTest() { g_strPort = QStringLiteral("USB"); }

    JobResult Print(const QString &selection, std::uint8_t quality = 0, bool header = false)
    {
        PrintRequest request;
        // A null string means print all logos, while an empty but non-null string is a selection,
        // which the parser refuses.
        request.range = selection.isNull() ? PrintJob::Range::All : PrintJob::Range::Selection;
        request.selection = selection;
        request.quality = quality;
        request.header = header;
        return PrintLogos(g_Port, g_strLogoFiles, request, [](PrintJob &job) { return job.Run(); });
    }
    QByteArray Printed() { return printer.Received(); }

    JobEnvironment env;
    FakeDeviceTree tree;
    UsbTestPrinter printer{tree};
};

TEST_F(PrintTest, AllSends255CommandsOneATick)
{
    EXPECT_EQ(Print(QString()), JobResult::Done);
    const QByteArray stream = Printed();
    ASSERT_TRUE(stream.startsWith(kPreface));
    EXPECT_TRUE(stream.endsWith(kCheck));
    // Only the preface, 255 four-byte print commands and the closing check are expected, with no
    // header lines between them.
    EXPECT_EQ(stream.size(), kPreface.size() + 255 * 4 + kCheck.size());
    EXPECT_EQ(PrintedNumbers(stream), Range(1, 255));
    // 255 ticks that print, one that ends, then a second's wait.
    std::vector<int> pauses(256, 300);
    pauses.push_back(1000);
    EXPECT_EQ(env.m_clock.Pauses(), pauses);
    EXPECT_TRUE(env.m_messages.Texts().isEmpty());
    EXPECT_EQ(g_strLogoFiles.m_nJobCount, 255);
}

TEST_F(PrintTest, SelectionPrintsInTheOrderTyped)
{
    struct Case {
        const char *text;
        std::vector<int> numbers;
    };
    const Case cases[] = {
        {"3,5-7,-2", {3, 5, 6, 7, 1, 2}},
        {"7-5", {5, 6, 7}},
        {"250-", Range(250, 255)},
        {",4,", {4}},
        {"3-7-9", Range(3, 7)},
        {"-", Range(1, 255)},
        {"12,12", {12, 12}},
    };
    for (const Case &c : cases) {
        env.m_clock.ClearRecords();
        EXPECT_EQ(Print(QString::fromLatin1(c.text)), JobResult::Done) << c.text;
        const QByteArray stream = Printed();
        EXPECT_TRUE(stream.startsWith(kPreface));
        EXPECT_TRUE(stream.endsWith(kCheck)) << c.text;
        EXPECT_EQ(PrintedNumbers(stream), c.numbers) << c.text;
        EXPECT_EQ(g_strLogoFiles.m_nJobCount, static_cast<int>(c.numbers.size()));
        // There is one pause per printed logo, plus the ending tick and the one-second wait seen
        // in the full run.
        EXPECT_EQ(env.m_clock.Pauses().size(), c.numbers.size() + 2) << c.text;
        EXPECT_TRUE(env.m_messages.Texts().isEmpty()) << c.text;
        printer.Clear();
    }
}

TEST_F(PrintTest, RefusedSelectionsPrintNothing)
{
    const char *refused[] = {"",    ",",     ",,",  "1,,2", "1--2", "0",
                             "256", "1-300", "0-5", "a",    "1 2",  "+3"};
    for (const char *text : refused) {
        EXPECT_FALSE(CheckPrintRange(QString::fromLatin1(text))) << text;
        EXPECT_EQ(Print(QString::fromLatin1(text)), JobResult::Failed) << text;
        // A refused selection still leaves the preface on the wire, and the single warning is
        // message 25.
        EXPECT_EQ(Printed(), kPreface) << text; // the connection came first
        EXPECT_EQ(env.m_messages.Texts(), QStringList{MsgText(25)}) << text;
        EXPECT_EQ(env.m_messages.Messages()[0].icon, MsgIcon::Warning);
        env.m_messages.Clear();
        printer.Clear();
    }
}

TEST_F(PrintTest, PrintListHoldsSinglesAboveAndRangesAsPairs)
{
    QStringList list;
    int count = 0;
    ASSERT_TRUE(MakePrintList(QStringLiteral("3,5-7,-2,9-9"), list, count));
    // A single number is stored with 256 added, so 3 becomes "259". A range becomes its low and
    // high ends, so even "9-9" takes two entries. The count is the number of logos those entries
    // expand to.
    EXPECT_EQ(list, (QStringList{"259", "5", "7", "1", "2", "9", "9"}));
    EXPECT_EQ(count, 1 + 3 + 2 + 1);
    EXPECT_EQ(PrintOrder(list), (std::vector<int>{3, 5, 6, 7, 1, 2, 9}));
    ASSERT_TRUE(MakePrintList(QStringLiteral("7-5"), list, count));
    EXPECT_EQ(list, (QStringList{"5", "7"}));
    EXPECT_EQ(count, 3);
}

TEST_F(PrintTest, HeaderAndSizeGoWithEachLogo)
{
    EXPECT_EQ(Print(QStringLiteral("12"), kNvPrintDoubleHeight, true), JobResult::Done);
    // With a header, each logo's text line comes right before its print command. Logo 12 is the
    // byte 0C, and the requested quality is written as the command's fourth byte.
    EXPECT_EQ(Printed(), kPreface + QByteArray("--- Logo 12 ---\n") + Hex("1C 70 0C 02") + kCheck);

    printer.Clear();
    EXPECT_EQ(Print(QString(), kNvPrintQuadruple, true), JobResult::Done);
    const QByteArray all = Printed();
    EXPECT_EQ(PrintedNumbers(all, kNvPrintQuadruple), Range(1, 255));
    EXPECT_TRUE(all.endsWith(QByteArray("--- Logo 255 ---\n") + Hex("1C 70 FF 03") + kCheck));
    EXPECT_EQ(all.count("--- Logo "), 255);
}

TEST_F(PrintTest, CancelSendsNothingFurther)
{
    PrintRequest request;
    int ticks = 0;
    // The predicate first returns true on its fourth call, so three logos go out before the job
    // stops.
    EXPECT_EQ(PrintLogos(g_Port, g_strLogoFiles, request,
                         [&](PrintJob &job) { return job.Run([&] { return ++ticks > 3; }); }),
              JobResult::Cancelled);
    EXPECT_EQ(PrintedNumbers(Printed()), Range(1, 3));
}

TEST_F(PrintTest, AFailedWriteStopsPrinting)
{
    WriteLog log;
    log.failAt = 2 + 3 * 2 + 2; // preface, three logos with headers, then the 4th command
    ScopedRecordingLinks links(log);
    PrintRequest request;
    request.header = true;
    EXPECT_EQ(PrintLogos(g_Port, g_strLogoFiles, request, [](PrintJob &job) { return job.Run(); }),
              JobResult::Failed);
    // No write follows the failed one, which is logo 4's print command. The job then disconnects
    // the port and shows warning 42.
    EXPECT_EQ(log.writes.size(), log.failAt);
    EXPECT_EQ(log.writes.last(), Hex("1C 70 04 00"));
    EXPECT_EQ(env.m_messages.Texts(), QStringList{MsgText(42)});
    EXPECT_EQ(env.m_messages.Messages()[0].icon, MsgIcon::Warning);
    EXPECT_FALSE(g_Port.m_bConnected);
}

} // namespace
