/*
 * Runs each logo job against a fake printer of each port kind (file, USB, parallel, network). It
 * checks the exact bytes received, the messages shown, the pauses taken, and that the port ends up
 * closed. The Printer helper sets the global port name, builds the matching fake device as
 * answering, silent or absent, and reads back what reached it. Each test loops over a case table
 * and builds one Printer per iteration, then clears the environment's messages before the next
 * case. Jobs read the globals g_Port, g_strPort and g_strLogoFiles, so the Printer must be made
 * before its job runs.
 */
#include "tests/support/FakeDevices.h"
#include "tests/logo/jobs/FakePrinter.h"
#include "tests/logo/jobs/JobTestSupport.h"
#include "logo/jobs/LogoJobs.h"
#include "core/MsgCatalog.h"
#include "logo/protocol/NvCommands.h"
#include "ports/Ports.h"
#include "ethlink/ethlink.h"

#include <QTcpServer>
#include <gtest/gtest.h>

#include <memory>

namespace {

enum class Kind { File, Usb, Parallel, Network };

// Maps a kind to the port name the jobs read from g_strPort; the empty string is reached only by a
// value outside the enum.
const char *KindName(Kind kind)
{
    switch (kind) {
    case Kind::File: return "FILE";
    case Kind::Usb: return "USB";
    case Kind::Parallel: return "LPT1";
    case Kind::Network: return "ETHERNET_II";
    }
    return "";
}

// Whether the printer is there and, if so, whether it answers the printer
// check.
enum class State { Answers, Silent, Absent };

// A printer of one kind and what it received.
class Printer {
public:
    // g_strPort is set first so the job opens a port of this kind. Absent means the open must
    // fail: a file prompt naming a missing folder, a USB printer class with no printer, a parallel
    // node never created, or a network port that refuses.
    Printer(JobEnvironment &env, Kind kind, State state = State::Answers) : m_env(env), m_kind(kind)
    {
        g_strPort = QString::fromLatin1(KindName(kind));
        const bool present = state != State::Absent;
        const CheckReply reply = state == State::Silent ? CheckReply::Silent : CheckReply::Answer;
        switch (kind) {
        case Kind::File:
            if (!present) {
                // Only a missing file printer replaces the name prompt. The prompt reports success
                // but names a folder that does not exist, so the open fails with ERROR[2] in the
                // failed-open test.
                SetFileNamePrompt([](QString &name) {
                    name = QStringLiteral("/nonexistent-folder/out.prn");
                    return true;
                });
            }
            break;
        case Kind::Usb:
            if (present)
                m_usb = std::make_unique<UsbTestPrinter>(m_tree, reply);
            else // the USB printer class is there, the printer is switched off
                m_tree.MakeDir(m_tree.Sys() + QStringLiteral("/class/usbmisc"));
            break;
        case Kind::Parallel:
            // The node path is set even when the printer is absent, so Received can still name it;
            // only a present printer gets the empty file the job writes into.
            m_node = m_tree.Dev() + QStringLiteral("/lp0");
            if (present)
                WriteFileBytes(m_node, QByteArray());
            break;
        case Kind::Network:
            if (present) {
                m_network = std::make_unique<NetworkTestPrinter>(reply);
            } else {
                // A port that nothing listens on any more refuses the connection.
                QTcpServer refusing;
                EXPECT_TRUE(refusing.listen(QHostAddress::LocalHost));
                // The link is pointed at the server's port, but the server is destroyed when this
                // block ends, so by the time a job connects nothing listens there.
                EthSetTarget(nullptr, "Ethernet", "127.0.0.1", refusing.serverPort());
            }
            break;
        }
    }

    // Runs at the end of each loop iteration, so the environment goes back to its output file
    // before the next case's Printer is built.
    ~Printer() { m_env.UseOutputFile(); }

    // Dereferences m_usb unchecked, so it may only be called on a USB printer that is present,
    // whether it answers or is silent.
    UsbTestPrinter &Usb() { return *m_usb; }

    // Each kind keeps its bytes in a different place: the environment's output file, the USB or
    // network fake, or the parallel node file.
    QByteArray Received()
    {
        switch (m_kind) {
        case Kind::File: return m_env.OutputBytes();
        case Kind::Usb: return m_usb->Received();
        case Kind::Parallel: return ReadFileBytes(m_node);
        case Kind::Network: return m_network->Received();
        }
        return {};
    }

private:
    JobEnvironment &m_env;
    Kind m_kind;
    // Declared before m_usb, so the tree is built before the USB fake that is made on it, and it
    // is destroyed after that fake.
    FakeDeviceTree m_tree;
    QString m_node;
    std::unique_ptr<UsbTestPrinter> m_usb;
    std::unique_ptr<NetworkTestPrinter> m_network;
};

// Uploads every logo in g_strLogoFiles and lets the job run to its end.
JobResult Upload()
{
    return UploadLogoList(g_Port, g_strLogoFiles, [](UploadJob &job) { return job.Run(); });
}

// Prints only logo 4; its print command is the 1C 70 04 00 that the first test's table expects.
JobResult PrintFour()
{
    PrintRequest request;
    request.range = PrintJob::Range::Selection;
    request.selection = QStringLiteral("4");
    return PrintLogos(g_Port, g_strLogoFiles, request, [](PrintJob &job) { return job.Run(); });
}

// The check that every table expects at the close of a job on a port that can answer.
const QByteArray kCheck = Hex("1D 49 01");
const QByteArray kInit = Hex("1B 40");

class ConnectionTest : public ::testing::Test {
protected:
    JobEnvironment env;
};

// Whole streams are compared, so order matters. For example, USB erase expects check, init, erase
// and then the closing check. A file never gets that closing check, and it gets no check at all
// for erase or the sample receipt.
TEST_F(ConnectionTest, EachJobPrefacesItsBytesAsItsPortKindAsks)
{
    const QByteArray erase = Hex("1C 71 01 00 00 00 00");
    const QByteArray values = LogoValuesCommand({});
    const QByteArray receipt = SampleReceipt(env.m_clock.LocalNow());
    const QByteArray print4 = Hex("1C 70 04 00");
    struct Case {
        Kind kind;
        std::function<JobResult()> job;
        QByteArray expected;
    };
    // A port that can answer carries one more check after the job: its answer
    // is what completes the job.
    const Case cases[] = {
        {Kind::File, [] { return EraseLogos(g_Port); }, erase},
        {Kind::Usb, [] { return EraseLogos(g_Port); }, kCheck + kInit + erase + kCheck},
        {Kind::Parallel, [] { return EraseLogos(g_Port); }, kCheck + erase},
        {Kind::Network, [] { return EraseLogos(g_Port); }, erase + kCheck},
        {Kind::File, [] { return SendLogoValues(g_Port, {}); }, kCheck + kInit + values},
        // the USB printer is asked once it is back from its restart
        {Kind::Usb, [] { return SendLogoValues(g_Port, {}); }, kCheck + kInit + values + kCheck},
        {Kind::Parallel, [] { return SendLogoValues(g_Port, {}); }, kCheck + values},
        {Kind::Network, [] { return SendLogoValues(g_Port, {}); }, values + kCheck},
        {Kind::File, [] { return PrintSampleReceipt(g_Port); }, kInit + receipt},
        {Kind::Usb, [] { return PrintSampleReceipt(g_Port); }, kInit + receipt + kCheck},
        {Kind::Parallel, [] { return PrintSampleReceipt(g_Port); }, receipt},
        {Kind::Network, [] { return PrintSampleReceipt(g_Port); }, receipt + kCheck},
        {Kind::Usb, PrintFour, kCheck + kInit + print4 + kCheck},
        {Kind::Parallel, PrintFour, kCheck + print4},
        {Kind::Network, PrintFour, print4 + kCheck},
    };
    // After each case the port must be closed and no message shown; clearing the messages keeps
    // one case's text out of the next.
    for (const Case &c : cases) {
        Printer printer(env, c.kind);
        EXPECT_EQ(c.job(), JobResult::Done) << KindName(c.kind);
        EXPECT_EQ(printer.Received(), c.expected)
            << KindName(c.kind) << " " << c.expected.toHex(' ').constData();
        EXPECT_FALSE(g_Port.m_bConnected);
        EXPECT_TRUE(env.m_messages.Texts().isEmpty())
            << env.m_messages.Texts().join('|').toStdString();
        env.m_messages.Clear();
    }
}

TEST_F(ConnectionTest, UploadChecksThePrinterExceptOnAFile)
{
    env.AddImage(1, WriteImage(env.File(QStringLiteral("a.png")), 8, 8, Qt::black));
    // One 8 x 8 black image: a define header for one image, its block header, eight FF raster
    // bytes, then 1B 40.
    const QByteArray stream = Hex("1C 71 01 01 00 01 00 FF FF FF FF FF FF FF FF 1B 40");
    struct Case {
        Kind kind;
        QByteArray expected;
    };
    const Case cases[] = {{Kind::File, stream},
                          {Kind::Usb, kCheck + kInit + stream + kCheck},
                          {Kind::Parallel, kCheck + stream},
                          {Kind::Network, stream + kCheck}};
    for (const Case &c : cases) {
        Printer printer(env, c.kind);
        EXPECT_EQ(Upload(), JobResult::Done);
        EXPECT_EQ(printer.Received(), c.expected) << KindName(c.kind);
        // Message 21 is expected even when the upload succeeds.
        EXPECT_EQ(env.m_messages.Texts(), QStringList{MsgText(21)});
        env.m_messages.Clear();
    }
}

// Logo values and the sample receipt over the network each take exactly one 500 pause, while erase
// takes none.
TEST_F(ConnectionTest, NetworkSetUpGetsTimeBeforeTheLinkCloses)
{
    for (const auto &job :
         {std::function<JobResult()>([] { return SendLogoValues(g_Port, {}); }),
          std::function<JobResult()>([] { return PrintSampleReceipt(g_Port); })}) {
        Printer printer(env, Kind::Network);
        // Records are cleared after the Printer is built, so only the job's own pauses are
        // counted.
        env.m_clock.ClearRecords();
        EXPECT_EQ(job(), JobResult::Done);
        EXPECT_EQ(env.m_clock.Pauses(), std::vector<int>{500});
    }
    Printer printer(env, Kind::Network);
    env.m_clock.ClearRecords();
    EXPECT_EQ(EraseLogos(g_Port), JobResult::Done);
    EXPECT_TRUE(env.m_clock.Pauses().empty());
}

TEST_F(ConnectionTest, AFailedOpenIsToldWithTheOperationsMessage)
{
    env.AddImage(1, WriteImage(env.File(QStringLiteral("a.png")), 8, 8, Qt::black));
    const auto print = [] {
        return PrintLogos(g_Port, g_strLogoFiles, {}, [](PrintJob &job) { return job.Run(); });
    };
    struct Case {
        Kind kind;
        std::function<JobResult()> job;
        QString text;
        MsgIcon icon;
    };
    // Network upload and erase report message 18 with no icon, while network print and logo values
    // warn with the same text.
    const Case cases[] = {
        // message 19 with the system's error code: no such device, no such file
        {Kind::Usb, Upload, QStringLiteral("ERROR[19] - Open port or file."), MsgIcon::Warning},
        {Kind::File, Upload, QStringLiteral("ERROR[2] - Open port or file."), MsgIcon::Warning},
        {Kind::Usb, [] { return EraseLogos(g_Port); }, MsgText(18), MsgIcon::Warning},
        {Kind::Parallel, Upload, MsgText(18), MsgIcon::Warning},
        {Kind::Network, Upload, MsgText(18), MsgIcon::None},
        {Kind::Network, [] { return EraseLogos(g_Port); }, MsgText(18), MsgIcon::None},
        {Kind::Network, print, MsgText(18), MsgIcon::Warning},
        {Kind::Usb, print, MsgText(18), MsgIcon::Warning},
        {Kind::Parallel, [] { return PrintSampleReceipt(g_Port); }, MsgText(18), MsgIcon::Warning},
        {Kind::Network, [] { return SendLogoValues(g_Port, {}); }, MsgText(18), MsgIcon::Warning},
    };
    for (const Case &c : cases) {
        Printer printer(env, c.kind, State::Absent);
        EXPECT_EQ(c.job(), JobResult::Failed) << KindName(c.kind);
        const auto messages = env.m_messages.Messages();
        // Exactly one message must follow a failed open; ASSERT stops before indexing messages[0]
        // if there is none.
        ASSERT_EQ(messages.size(), 1u) << KindName(c.kind);
        EXPECT_EQ(messages[0].text, c.text) << KindName(c.kind);
        EXPECT_EQ(messages[0].icon, c.icon) << KindName(c.kind);
        EXPECT_FALSE(g_Port.m_bConnected);
        env.m_messages.Clear();
    }
}

TEST_F(ConnectionTest, AFailedCheckOrInitialisationStopsTheJob)
{
    env.AddImage(1, WriteImage(env.File(QStringLiteral("a.png")), 8, 8, Qt::black));
    struct Case {
        std::function<JobResult()> job;
        int failAt;
        int message;
    };
    // Only the second write of an upload (message 20) or an erase (message 24) differs from the
    // usual message 22.
    const Case cases[] = {
        {Upload, 1, 22},
        {Upload, 2, 20}, // 1B 40 of the upload
        {[] { return EraseLogos(g_Port); }, 1, 22},
        {[] { return EraseLogos(g_Port); }, 2, 24}, // 1B 40 of the erase
        {[] { return SendLogoValues(g_Port, {}); }, 1, 22},
        {[] { return SendLogoValues(g_Port, {}); }, 2, 22},
        {[] { return PrintSampleReceipt(g_Port); }, 1, 22},
    };
    for (const Case &c : cases) {
        Printer printer(env, Kind::Usb);
        WriteLog log;
        // The failAt-th write fails; the log must then hold exactly failAt writes, which shows the
        // job sent nothing after it.
        log.failAt = c.failAt;
        ScopedRecordingLinks links(log);
        EXPECT_EQ(c.job(), JobResult::Failed);
        EXPECT_EQ(log.writes.size(), c.failAt) << "nothing after the failed write";
        EXPECT_EQ(env.m_messages.Texts(), QStringList{MsgText(c.message)}) << c.failAt;
        EXPECT_FALSE(g_Port.m_bConnected);
        env.m_messages.Clear();
    }
}

TEST_F(ConnectionTest, UsbPrinterIsGivenTimeToComeBackAfterTheLogoValues)
{
    {
        Printer printer(env, Kind::Usb);
        env.m_clock.ClearRecords();
        EXPECT_EQ(SendLogoValues(g_Port, {}), JobResult::Done);
        // A printer that answers is back after the single 3000 pause.
        EXPECT_EQ(env.m_clock.Pauses(), std::vector<int>{3000}); // back at the first try
        EXPECT_FALSE(g_Port.m_bConnected);
    }
    {
        Printer printer(env, Kind::Usb, State::Absent);
        env.m_clock.ClearRecords();
        EXPECT_EQ(SendLogoValues(g_Port, {}), JobResult::Failed);
        // With no printer the wait continues through five shrinking pauses, 500 down to 100, and
        // then fails with message 18.
        EXPECT_EQ(env.m_clock.Pauses(), (std::vector<int>{3000, 500, 400, 300, 200, 100}));
        EXPECT_EQ(env.m_messages.Texts(), QStringList{MsgText(18)});
    }
    {
        Printer printer(env, Kind::File);
        env.m_clock.ClearRecords();
        EXPECT_EQ(SendLogoValues(g_Port, {}), JobResult::Done);
        EXPECT_TRUE(env.m_clock.Pauses().empty());
    }
}

TEST_F(ConnectionTest, OnlyAnAnswerToTheLastCheckCompletesAJob)
{
    env.AddImage(1, WriteImage(env.File(QStringLiteral("a.png")), 8, 8, Qt::black));
    Delivery unanswered;
    unanswered.result = DeliveryResult::NoAnswer;
    // The failure text for an unanswered delivery, built with 0, is what every unanswered job must
    // show.
    const QStringList noAnswer{DeliveryFailureText(unanswered, 0)};
    struct Job {
        const char *name;
        std::function<JobResult()> run;
        QStringList doneMessages;
    };
    const Job jobs[] = {
        {"upload", Upload, {MsgText(21)}},
        {"erase", [] { return EraseLogos(g_Port); }, {}},
        {"print", PrintFour, {}},
        {"logo values", [] { return SendLogoValues(g_Port, {}); }, {}},
        {"sample receipt", [] { return PrintSampleReceipt(g_Port); }, {}},
    };
    struct Case {
        Kind kind;
        State state;
        bool statusFirst; // an automatic status block waits at the PC before the job
    };
    // statusFirst is set only on a USB case, because printer.Usb() needs the USB fake to exist.
    const Case cases[] = {
        {Kind::Usb, State::Answers, false},    {Kind::Usb, State::Silent, false},
        {Kind::Usb, State::Silent, true},      {Kind::Network, State::Answers, false},
        {Kind::Network, State::Silent, false},
    };
    // Every job runs against every case, 5 x 5 = 25 runs, each traced by job, kind and state.
    for (const Job &job : jobs) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(job.name) + " on " + KindName(c.kind) +
                         (c.state == State::Answers ? ", answered" : ", unanswered") +
                         (c.statusFirst ? " after a status block" : ""));
            Printer printer(env, c.kind, c.state);
            if (c.statusFirst) {
                ASSERT_TRUE(printer.Usb().SendUnasked(Hex("14 00 00 0F")));
            }
            const bool answered = c.state == State::Answers;
            EXPECT_EQ(job.run(), answered ? JobResult::Done : JobResult::Failed);
            EXPECT_EQ(env.m_messages.Texts(), answered ? job.doneMessages : noAnswer);
            // The icon is only read when a message exists, so a missing message does not index an
            // empty list.
            if (!answered && !env.m_messages.Messages().empty()) {
                EXPECT_EQ(env.m_messages.Messages()[0].icon, MsgIcon::Warning);
            }
            // Whether answered or not, the last bytes the printer received are the check.
            EXPECT_TRUE(printer.Received().endsWith(kCheck));
            EXPECT_FALSE(g_Port.m_bConnected);
            env.m_messages.Clear();
        }
    }
}

TEST_F(ConnectionTest, OnlyPrinterPortsPrintStoredLogos)
{
    FakeDeviceTree tree;
    const QString tty = tree.AddTty(QStringLiteral("ttyS0"), QStringLiteral("serial8250"), 4);
    // Serial names, a tty added by the fake tree, parallel, USB and network ports can print stored
    // logos. FILE, the environment's output path and a plain .prn name cannot.
    EXPECT_TRUE(CanPrintLogos(QStringLiteral("COM1")));
    EXPECT_TRUE(CanPrintLogos(tty));
    EXPECT_TRUE(CanPrintLogos(QStringLiteral("LPT1")));
    EXPECT_TRUE(CanPrintLogos(QStringLiteral("USB")));
    EXPECT_TRUE(CanPrintLogos(QStringLiteral("ETHERNET_II")));
    EXPECT_FALSE(CanPrintLogos(QStringLiteral("FILE")));
    EXPECT_FALSE(CanPrintLogos(env.Output()));
    EXPECT_FALSE(CanPrintLogos(QStringLiteral("temp.prn")));
}

} // namespace
