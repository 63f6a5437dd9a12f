#include "tests/ports/PortTestSupport.h"
#include "tests/usersetup/FakeSetupPrinter.h"

#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "ethlink/ethlink.h"
#include "ports/Delivery.h"
#include "usersetup/jobs/SetupReader.h"

#include <QDir>
#include <QFile>

#include <optional>
#include <set>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

SetupValues ExpectedSample()
{
    SetupValues v;
    v.nvUserMemory = 1;
    v.nvGraphicMemory = 5;
    v.paperWidth = 1;
    v.paperColumn = 1;
    v.paperType = 1;
    v.colorDensity = 2;
    v.waterMark = 0;
    v.cutPosition = 1;
    v.lines = 12;
    v.drawerOnCut = 1;
    v.bellType = 1;
    v.bellTimes = 3;
    v.codePage = 8;
    v.cutMode = 1;
    v.boldKorean = 1;
    v.printSpeed = 1;
    v.leftMargin = 260;
    v.drawerSelfTest = 1;
    v.receiveBuffer = 1;
    v.stopBits = 1;
    v.customizeCode = QStringLiteral("1A2B");
    return v;
}

// A loopback port nobody listens on: bind one, learn its number, close it.
int UnusedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Each test installs a ShortenedClock over the fixture's clock.
using SetupSessionTest = PortTest;

// Reading and writing over a serial line: every requested value arrives, a
// set writes "IN", the frame and "OUT", and the set and the test page each
// end with the printer check the printer answers.
TEST_F(SetupSessionTest, SerialGetSetAndTest)
{
    ShortenedClock clock(10);
    PtyPair pty;
    FakeSetupPrinter printer(pty.Master(), SampleSetupValues());
    CPorts port;
    port.m_strPort = pty.SlavePath();
    SetLine(port, 115200, 8, 0, 0, 1);
    SetupValues values;
    SetupReplySink sink(values, 6);
    {
        SetupSession session(port, &sink, false);
        sink.Attach(&session);
        ASSERT_EQ(session.Transport(), SetupTransport::Port);
        ASSERT_EQ(session.Open(), kSetupOk);
        EXPECT_EQ(port.m_hNotifyWnd.data(), &sink);
        ASSERT_EQ(GetAllValues(session, sink), kSetupOk);
        EXPECT_EQ(values, ExpectedSample());
        for (const int number : SerialGetOrder())
            EXPECT_EQ(printer.Requests(number), 1) << number;

        bool stopChanged = true;
        SetupValues written;
        written.leftMargin = 300;
        written.customizeCode = QStringLiteral("0");
        written.stopBits = 0;
        MessageRecorder messages;
        ASSERT_EQ(session.Set(written, {}, stopChanged), kSetupOk);
        EXPECT_FALSE(stopChanged);
        EXPECT_EQ(messages.Texts(), QStringList{MsgText(kMsgStopBitsWarning)});
        ASSERT_TRUE(PumpUntil([&] { return printer.Received().contains(SetupOutFrame()); }));
        const QByteArray frame = SetupInFrame() +
                                 QByteArray::fromHex("1D28450D0005FD0001FA2C01FF0000000004") +
                                 SetupOutFrame() + PrinterCheckCommand();
        EXPECT_TRUE(printer.Received().endsWith(frame));

        ASSERT_EQ(session.Test(), kSetupOk);
        ASSERT_TRUE(PumpUntil(
            [&] { return printer.Received().endsWith("\x1b\x69" + PrinterCheckCommand()); }));
        EXPECT_TRUE(printer.Received().contains("USER SETUP UTILITY TEST PRINT!\n"));
        session.Close();
        EXPECT_EQ(port.m_bConnected, 0);
        EXPECT_EQ(port.m_hNotifyWnd.data(), nullptr);
    }
}

TEST_F(SetupSessionTest, SerialWriteFailureIsReadFail)
{
    ShortenedClock clock(10);
    PtyPair pty;
    CPorts port;
    port.m_strPort = pty.SlavePath();
    SetLine(port, 115200, 8, 0, 0, 3);
    SetupValues values;
    SetupReplySink sink(values, 1);
    SetupSession session(port, &sink, false);
    sink.Attach(&session);
    ASSERT_EQ(session.Open(), kSetupOk);
    pty.CloseMaster();
    EXPECT_EQ(session.Get(), kMsgReadFail);
    session.FailedCleanup();
    EXPECT_EQ(port.m_bConnected, 0);
}

TEST_F(SetupSessionTest, OpenFailureOfPortIsInitFail)
{
    CPorts port;
    port.m_strPort = QStringLiteral("/nonexistent/ttyX");
    SetupValues values;
    SetupReplySink sink(values, 1);
    SetupSession session(port, &sink, false);
    EXPECT_EQ(session.Open(), kMsgInitFail);
    EXPECT_EQ(port.m_hNotifyWnd.data(), nullptr);
}

class ParallelSessionTest : public SetupSessionTest {
protected:
    ParallelSessionTest() : m_env("PRTOOL_DEV_ROOT", m_devRoot.path())
    {
        QFile::link(m_pty.SlavePath(), m_devRoot.filePath(QStringLiteral("lp0")));
        m_port.m_strPort = QStringLiteral("LPT1");
    }
    QTemporaryDir m_devRoot;
    PtyPair m_pty;
    ScopedEnv m_env;
    CPorts m_port;
};

// Status blocks mixed into the replies, and two numbers answered only when
// asked again: the repeats fetch them and the read ends with five 00 bytes.
TEST_F(ParallelSessionTest, RepeatsUntilEveryReplyIsIn)
{
    ShortenedClock clock(10);
    FakeSetupPrinter::Options options;
    options.statusBlocks = true;
    options.answerFrom = {{250, 2}, {255, 3}};
    FakeSetupPrinter printer(m_pty.Master(), SampleSetupValues(), options);
    SetupValues values;
    SetupReplySink sink(values, 6);
    SetupSession session(m_port, &sink, false);
    sink.Attach(&session);
    ASSERT_EQ(session.Transport(), SetupTransport::Parallel);
    ASSERT_EQ(session.Open(), kSetupOk);
    EXPECT_EQ(m_port.m_bConnected, 1);
    ASSERT_EQ(GetAllValues(session, sink), kSetupOk);
    SetupValues expected = ExpectedSample();
    expected.stopBits = -1; // 253 is not asked for on this port
    EXPECT_EQ(values, expected);
    EXPECT_GE(printer.Requests(255), 3);
    EXPECT_EQ(printer.Requests(253), 0);
    EXPECT_EQ(printer.Requests(1), 1);
    ASSERT_TRUE(PumpUntil([&] { return printer.Received().endsWith(QByteArray(5, '\0')); }));
    EXPECT_TRUE(printer.Received().startsWith(AsbOffFrame() + AsbOffFrame()));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(session.ParallelPort().m_byStatus), 4),
              QByteArray("\x10\x00\x00\x0f", 4));
    session.Close();
    EXPECT_EQ(m_port.m_bConnected, 0);
    EXPECT_FALSE(session.ParallelPort().IsOpen());
}

// A printer that never answers one number: after 15 passes without a new
// reply the read gives up, naming that number, instead of asking forever.
TEST_F(ParallelSessionTest, GivesUpAfterFifteenQuietPasses)
{
    ShortenedClock clock(100);
    std::map<int, QByteArray> values = SampleSetupValues();
    values.erase(255);
    FakeSetupPrinter printer(m_pty.Master(), values);
    SetupValues read;
    SetupReplySink sink(read, 1);
    SetupSession session(m_port, &sink, false);
    sink.Attach(&session);
    ASSERT_EQ(session.Open(), kSetupOk);
    EXPECT_EQ(GetAllValues(session, sink), kSetupIncomplete);
    EXPECT_EQ(session.MissingReplies(), std::vector<int>{kSetCustomizeCode});
    EXPECT_FALSE(session.ParallelReadRunning());
    // The first request, one repeat for each pass that brought other replies
    // (at most one per number), and one for each quiet pass but the last.
    const int passes = SetupSession::kParallelPassesWithoutReply;
    EXPECT_GE(printer.Requests(255), 1 + passes);
    EXPECT_LE(printer.Requests(255), 1 + passes + static_cast<int>(ParallelGetList().size()));
    session.Close();
}

TEST_F(ParallelSessionTest, OpenFailureCarriesThePortText)
{
    CPorts port;
    port.m_strPort = QStringLiteral("LPT3");
    SetupValues values;
    SetupReplySink sink(values, 1);
    SetupSession session(port, &sink, false);
    QString detail;
    EXPECT_EQ(session.Open(&detail), kMsgInitFail);
    EXPECT_EQ(detail, QStringLiteral("[ParPortCtl] CreateFile fail : %1").arg(ENOENT));
}

TEST_F(ParallelSessionTest, SetReopensAndSwitchesStatusOff)
{
    ShortenedClock clock(10);
    FakeSetupPrinter printer(m_pty.Master(), SampleSetupValues());
    SetupValues values;
    SetupReplySink sink(values, 1);
    SetupSession session(m_port, &sink, false);
    sink.Attach(&session);
    ASSERT_EQ(session.Open(), kSetupOk);
    SetupValues written;
    written.leftMargin = 512;
    written.customizeCode = QStringLiteral("0");
    bool stopChanged = false;
    ASSERT_EQ(session.Set(written, {}, stopChanged), kSetupOk);
    EXPECT_TRUE(session.ParallelPort().IsOpen());
    ASSERT_TRUE(
        PumpUntil([&] { return printer.Received().endsWith(SetupOutFrame() + AsbOffFrame()); }));
    EXPECT_EQ(clock.PausedMs(), 4000 + 100); // the pause after "OUT" and the one in Close
    written.leftMargin = 513;
    EXPECT_EQ(session.Set(written, {}, stopChanged), kMsgValueRange512);
    session.Close();
}

// Over the network the 17 replies are longer than one 128-byte read: the
// program reads on until each has answered.
TEST_F(SetupSessionTest, EthernetGetsEveryValue)
{
    ShortenedClock clock(10);
    FakeSetupServer server(SampleSetupValues());
    EthSetTarget(nullptr, "Ethernet", "127.0.0.1", server.Port());
    CPorts port;
    port.m_strPort = QStringLiteral("ETHERNET_II");
    SetupValues values;
    SetupReplySink sink(values, 6);
    SetupSession session(port, &sink, false);
    sink.Attach(&session);
    ASSERT_EQ(session.Open(), kSetupOk);
    ASSERT_EQ(GetAllValues(session, sink), kSetupOk);
    SetupValues expected = ExpectedSample();
    expected.stopBits = -1;
    EXPECT_EQ(values, expected);
    bool stopChanged = false;
    SetupValues written;
    written.emulation = 1;
    written.leftMargin = 0;
    written.customizeCode = QStringLiteral("0");
    ASSERT_EQ(session.Set(written, {}, stopChanged), kSetupOk);
    ASSERT_EQ(session.Test(), kSetupOk);
    session.Close();
    ASSERT_TRUE(
        PumpUntil([&] { return server.Received().endsWith("\x1b\x69" + PrinterCheckCommand()); }));
    // Over the network a set is confirmed by the acknowledgement of its
    // bytes alone: no check follows "OUT".
    EXPECT_TRUE(
        server.Received().contains(SetupInFrame() + QByteArray::fromHex("1D28450D0005CC0100")));
    EXPECT_TRUE(server.Received().contains(SetupOutFrame()));
    EXPECT_FALSE(server.Received().contains(SetupOutFrame() + PrinterCheckCommand()));
}

TEST_F(SetupSessionTest, EthernetProbeFailureIsPrinterCheck)
{
    EthSetTarget(nullptr, "Ethernet", "127.0.0.1", UnusedLoopbackPort());
    CPorts port;
    port.m_strPort = QStringLiteral("ETHERNET_II");
    SetupValues values;
    SetupReplySink sink(values, 1);
    SetupSession session(port, &sink, false);
    EXPECT_EQ(session.Open(), kMsgPrinterCheck);
}

// A USB printer escapes 00 and 1B in its replies; ReadUsb takes them out.
TEST_F(SetupSessionTest, UsbRepliesWithEscapes)
{
    ShortenedClock clock(10);
    FakeDeviceTree tree;
    PtyPair pty;
    tree.AddUsbDevice(QStringLiteral("1-1"), "4f9c", "3004");
    tree.AddUsbPrinterEntry(QStringLiteral("lp0"), QStringLiteral("1-1"), pty.SlavePath());
    FakeSetupPrinter::Options options;
    options.usbEscapes = true;
    FakeSetupPrinter printer(pty.Master(), SampleSetupValues(), options);
    CPorts port;
    port.m_strPort = QStringLiteral("USB");
    port.m_nModel = 3;
    SetupValues values;
    SetupReplySink sink(values, 6);
    SetupSession session(port, &sink, false);
    sink.Attach(&session);
    ASSERT_EQ(session.Open(), kSetupOk);
    ASSERT_EQ(GetAllValues(session, sink), kSetupOk);
    EXPECT_EQ(values, ExpectedSample());
    // A set over "USB" closes the port and opens it again for the restarted
    // printer, which is asked for its check there.
    SetupValues written;
    written.leftMargin = 1;
    written.customizeCode = QStringLiteral("0");
    bool stopChanged = false;
    ASSERT_EQ(session.Set(written, {}, stopChanged), kSetupOk);
    EXPECT_EQ(port.m_bConnected, 1);
    EXPECT_TRUE(printer.Received().endsWith(SetupOutFrame() + PrinterCheckCommand()));
    session.Close();
    EXPECT_EQ(port.m_bConnected, 0);
}

// ---- printers that answer only part of a read ----

enum class Far { Pty, Tcp };

struct PartialCase {
    const char *name;
    Far far;
    std::set<int> silent;     // never answered
    std::set<int> cut;        // answered with a record cut short
    int delayMs;              // before every reply
    std::vector<int> missing; // what the read names; empty: at least 255
};

void PrintTo(const PartialCase &c, std::ostream *os)
{
    *os << c.name;
}

class PartialReadTest : public SetupSessionTest,
                        public ::testing::WithParamInterface<PartialCase> {};

// The read is not good when a number did not answer: the session names the
// missing ones, the margin and the code keep no value, and a set made from
// what was read sends nothing at all.
TEST_P(PartialReadTest, NamesWhatIsMissingAndWritesNothing)
{
    const PartialCase &c = GetParam();
    // Half the waits: a loaded machine still answers inside them.
    ShortenedClock clock(2);
    std::map<int, QByteArray> answers = SampleSetupValues();
    for (const int number : c.silent)
        answers.erase(number);
    FakeSetupPrinter::Options options;
    options.cutRecords = c.cut;
    options.replyDelayMs = c.delayMs;
    std::optional<PtyPair> pty;
    std::optional<FakeSetupPrinter> serial;
    std::optional<FakeSetupServer> server;
    CPorts port;
    if (c.far == Far::Pty) {
        pty.emplace();
        serial.emplace(pty->Master(), answers, options);
        port.m_strPort = pty->SlavePath();
        SetLine(port, 115200, 8, 0, 0, 1);
    } else {
        server.emplace(answers, options);
        EthSetTarget(nullptr, "Ethernet", "127.0.0.1", server->Port());
        port.m_strPort = QStringLiteral("ETHERNET_II");
    }
    const auto received = [&] { return serial ? serial->Received() : server->Received(); };
    SetupValues values;
    SetupReplySink sink(values, 6);
    SetupSession session(port, &sink, false);
    sink.Attach(&session);
    ASSERT_EQ(session.Open(), kSetupOk);
    const int result = GetAllValues(session, sink);
    const std::vector<int> missing = session.MissingReplies();
    if (c.missing.empty()) {
        EXPECT_TRUE(result == kSetupIncomplete || result == kMsgReadFail) << result;
        ASSERT_FALSE(missing.empty());
        EXPECT_EQ(missing.back(), kSetCustomizeCode);
    } else {
        EXPECT_EQ(result, kSetupIncomplete);
        EXPECT_EQ(missing, c.missing);
    }
    for (const int number : missing)
        EXPECT_FALSE(session.Received(number)) << number;
    if (c.silent.count(kSetLeftMargin) || c.cut.count(kSetLeftMargin)) {
        EXPECT_FALSE(values.leftMargin.has_value());
    }

    // What the read gave, with a value the user named: nothing goes out.
    SetupValues written = values;
    written.bellTimes = 1;
    bool stopChanged = false;
    EXPECT_EQ(session.Set(written, {}, stopChanged), kSetupNoValue);
    PumpUntil([] { return false; }, 50);
    EXPECT_FALSE(received().contains(SetupInFrame()));
    EXPECT_FALSE(received().contains("\x1d\x28\x45\x0d"));
    session.Close();
}

INSTANTIATE_TEST_SUITE_P(
    Printers, PartialReadTest,
    ::testing::Values(
        PartialCase{"PtySilentMarginAndCode", Far::Pty, {250, 255}, {}, 0, {250, 255}},
        PartialCase{"TcpSilentMarginAndCode", Far::Tcp, {250, 255}, {}, 0, {250, 255}},
        PartialCase{"PtyCutMargin", Far::Pty, {}, {250}, 0, {250}},
        PartialCase{"TcpCutMargin", Far::Tcp, {}, {250}, 0, {250}},
        PartialCase{"PtySlow", Far::Pty, {}, {}, 100, {}},
        PartialCase{"TcpSlow", Far::Tcp, {}, {}, 100, {}}),
    [](const ::testing::TestParamInfo<PartialCase> &info) { return std::string(info.param.name); });

// A network printer that takes the opening probe and then refuses every
// connection: Set and Test fail as a failed write, and nothing reaches it.
TEST_F(SetupSessionTest, EthernetRefusedAfterTheProbeFailsSetAndTest)
{
    ShortenedClock clock(10);
    FakeSetupServer server(SampleSetupValues(), {}, 1);
    EthSetTarget(nullptr, "Ethernet", "127.0.0.1", server.Port());
    CPorts port;
    port.m_strPort = QStringLiteral("ETHERNET_II");
    SetupValues values;
    SetupReplySink sink(values, 7);
    SetupSession session(port, &sink, false);
    sink.Attach(&session);
    ASSERT_EQ(session.Open(), kSetupOk);
    SetupValues written;
    written.leftMargin = 300;
    written.customizeCode = QStringLiteral("0");
    bool stopChanged = false;
    EXPECT_EQ(session.Set(written, {}, stopChanged), kMsgWriteFail);
    EXPECT_EQ(clock.PausedMs(), 0); // no restart is waited for
    EXPECT_EQ(session.Test(), kMsgWriteFail);
    session.Close();
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_TRUE(server.Received().isEmpty());
}

// The pauses of Set and Test go through the owner's hook when it gives one.
TEST_F(SetupSessionTest, PausesGoThroughTheHook)
{
    ShortenedClock clock(10);
    FakeSetupServer server(SampleSetupValues());
    EthSetTarget(nullptr, "Ethernet", "127.0.0.1", server.Port());
    CPorts port;
    port.m_strPort = QStringLiteral("ETHERNET_II");
    SetupValues values;
    SetupReplySink sink(values, 7);
    SetupSession session(port, &sink, false);
    sink.Attach(&session);
    std::vector<int> pauses;
    session.SetPauseHook([&](int ms) { pauses.push_back(ms); });
    ASSERT_EQ(session.Open(), kSetupOk);
    SetupValues written;
    written.leftMargin = 300;
    written.customizeCode = QStringLiteral("0");
    bool stopChanged = false;
    ASSERT_EQ(session.Set(written, {}, stopChanged), kSetupOk);
    ASSERT_EQ(session.Test(), kSetupOk);
    EXPECT_EQ(pauses, (std::vector<int>{3000, 800}));
    EXPECT_EQ(clock.PausedMs(), 0);
    session.Close();
}

// The margin outside 0..512, below as above, is refused before anything goes out.
TEST_F(SetupSessionTest, MarginOutsideTheRangeIsRefused)
{
    ShortenedClock clock(10);
    PtyPair pty;
    FakeSetupPrinter printer(pty.Master(), SampleSetupValues());
    CPorts port;
    port.m_strPort = pty.SlavePath();
    SetLine(port, 115200, 8, 0, 0, 1);
    SetupValues values;
    SetupReplySink sink(values, 1);
    SetupSession session(port, &sink, false);
    sink.Attach(&session);
    ASSERT_EQ(session.Open(), kSetupOk);
    for (const int margin : {-5, -1, 513}) {
        SetupValues written;
        written.leftMargin = margin;
        written.customizeCode = QStringLiteral("0");
        bool stopChanged = false;
        EXPECT_EQ(session.Set(written, {}, stopChanged), kMsgValueRange512) << margin;
    }
    PumpUntil([] { return false; }, 50);
    EXPECT_TRUE(printer.Received().isEmpty());
    session.Close();
}

// ---- answers that come outside the read they belong to ----

// The sink of these tests counts every value handed to it, taken or not.
class CountingSink : public SetupReplySink {
public:
    using SetupReplySink::SetupReplySink;
    int Messages() const { return m_nMessages; }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == WindowMessage::TypeFor(kMsgSetupValues))
            ++m_nMessages;
        return SetupReplySink::event(event);
    }

private:
    int m_nMessages = 0;
};

enum class Line { Serial, Usb };

struct LateCase {
    const char *name;
    Line line;
};

void PrintTo(const LateCase &c, std::ostream *os)
{
    *os << c.name;
}

class LateAnswersTest : public SetupSessionTest, public ::testing::WithParamInterface<LateCase> {};

// One session, as the dialog keeps it: the printer answers the first read
// only after the read gave up, and after a set changed its margin. Those
// answers, with the margin of before, change nothing when they come (the
// serial line hands them over at once) and are thrown away by the next read
// (a USB printer keeps them until read): that read gives what the printer
// holds now.
TEST_P(LateAnswersTest, AnswersOfAnEarlierReadAreNeverTaken)
{
    // A quarter of the waits: the slow answers still come inside them.
    ShortenedClock clock(4);
    const bool usb = GetParam().line == Line::Usb;
    PtyPair pty;
    std::optional<FakeDeviceTree> tree;
    FakeSetupPrinter::Options options;
    options.holdReplies = true;
    // Each answer takes a moment: all of the late ones are there first.
    options.replyDelayMs = 5;
    CPorts port;
    if (usb) {
        tree.emplace();
        tree->AddUsbDevice(QStringLiteral("1-1"), "4f9c", "3004");
        tree->AddUsbPrinterEntry(QStringLiteral("lp0"), QStringLiteral("1-1"), pty.SlavePath());
        options.usbEscapes = true;
        port.m_strPort = QStringLiteral("USB");
        port.m_nModel = 3;
    } else {
        port.m_strPort = pty.SlavePath();
        SetLine(port, 115200, 8, 0, 0, 1);
    }
    FakeSetupPrinter printer(pty.Master(), SampleSetupValues(), options);
    SetupValues values;
    CountingSink sink(values, 6);
    SetupSession session(port, &sink, false);
    sink.Attach(&session);
    ASSERT_EQ(session.Open(), kSetupOk);
    EXPECT_EQ(GetAllValues(session, sink), kMsgReadFail);

    SetupValues written;
    written.leftMargin = 300;
    written.customizeCode = QStringLiteral("1A2B");
    bool stopChanged = false;
    ASSERT_EQ(session.Set(written, {}, stopChanged), kSetupOk);
    ASSERT_EQ(printer.Holds(kSetLeftMargin), QByteArray("144"));
    const int late = printer.ReleaseHeld();
    if (usb) {
        ASSERT_TRUE(PumpUntil([&] {
            int waiting = 0;
            return ::ioctl(port.m_hComm, FIONREAD, &waiting) == 0 && waiting >= late;
        }));
    } else {
        const int count = static_cast<int>(SerialGetOrder().size());
        ASSERT_TRUE(PumpUntil([&] { return sink.Messages() >= count; }));
        EXPECT_EQ(values, SetupValues());
    }

    ASSERT_EQ(GetAllValues(session, sink), kSetupOk);
    SetupValues expected = ExpectedSample();
    expected.leftMargin = 300;
    EXPECT_EQ(values, expected);
    session.Close();
}

INSTANTIATE_TEST_SUITE_P(Lines, LateAnswersTest,
                         ::testing::Values(LateCase{"Serial", Line::Serial},
                                           LateCase{"Usb", Line::Usb}),
                         [](const ::testing::TestParamInfo<LateCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
