// prtool-cli net search|set against far ends that answer the way busy
// networks and printers with automatic status do: on a network segment on
// loopback (other PCs and printers, each at an address of its own), and a
// printer on the USB cable played on a pseudo-terminal. Each case says what
// was printed and what every printer holds afterwards.

#include "tests/cli/CliTestSupport.h"
#include "tests/netcfg/FakeNetSegment.h"
#include "tests/netcfg/UdpFakePrinter.h"
#include "tests/netcfg/UsbFakePrinter.h"
#include "tests/support/FakeDevices.h"
#include "usbport/usbport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

const QString kMacA = QStringLiteral("00:1D:9A:00:00:0A");
const QString kMacB = QStringLiteral("00:1D:9A:00:00:0B");
const QString kMistyped = QStringLiteral("00:1D:9A:00:00:0C");

// The far ends at host numbers of net ("127.0.0." on loopback).
struct Hosts {
    explicit Hosts(const QString &net)
    {
        printerA = {FarEnd::Printer, net + "3", kMacA, QStringLiteral("192.168.1.30")};
        printerB = {FarEnd::Printer, net + "4", kMacB, QStringLiteral("192.168.1.40")};
        twinA = {FarEnd::Printer, net + "5", kMacA, QStringLiteral("192.168.1.50")};
        looseB = {FarEnd::LoosePrinter, net + "4", kMacB, QStringLiteral("192.168.1.40")};
        chattyPc = {FarEnd::ChattyPc, net + "9", QString(), QString()};
        strayForA = {FarEnd::StrayRequester, net + "8", kMacA, QString()};
    }
    FarEnd printerA{};
    FarEnd printerB{};
    FarEnd twinA{}; // a second printer with A's MAC
    FarEnd looseB{};
    FarEnd chattyPc{};
    FarEnd strayForA{};
};

const char kComplete[] =
    "Update Complete.\nPlease wait beep the buzzer and automatically restart printer.";
const char kFinished[] = "The printer has finished searching.";
const char kNote[] = "same MAC as another printer";

QString Unconfirmed(const QString &mac)
{
    return QStringLiteral("No printer with the MAC address %1 answered the new settings, but they "
                          "were sent: the printer may restart with them.\nSearch again to see the "
                          "printer's settings.")
        .arg(mac);
}

QString Shared(const QString &mac)
{
    return QStringLiteral("More than one printer answered with the MAC address %1: new settings "
                          "would reach all of them, so nothing was sent.\nUnplug one of them from "
                          "the network and search again.")
        .arg(mac);
}

QString Line(const FarEnd &end, bool shared = false)
{
    return Eth2_RowTexts(FarEndRecord(end)).join(QLatin1Char('\t')) +
           (shared ? QStringLiteral("\t") + QLatin1String(kNote) : QString()) + QLatin1Char('\n');
}

QString Ip(const Eth2NetRecord &record)
{
    return Eth2_RowTexts(record)[kColIp];
}

struct UdpCase {
    const char *what;
    std::vector<FarEnd> ends;
    QStringList searchLines;
    QString setMac;
    int setStatus;
    QString setMessage;
    // Per far end, the IP address it holds after the set (printers).
    QStringList heldIps;
    // The requests the set sent: its search, then set and commit.
    int setRequests;
};

class NetCommandTest : public ::testing::Test {
protected:
    NetCommandTest()
        : m_scale("PRTOOL_TIME_SCALE", QStringLiteral("0.2")),
          m_address("PRTOOL_NETCFG_BROADCAST", FakeNetSegment::Address()),
          m_udpPort("PRTOOL_NETCFG_PORT", QString::number(m_port))
    {}
    ~NetCommandTest() override { DLLfunc_USB_Close(); }

    // Runs net search and net set of the case, each through inPc (which runs
    // it where the PC is), against the segment.
    void RunUdpCase(const UdpCase &c, FakeNetSegment &segment,
                    const std::function<void(const std::function<void()> &)> &inPc);

    CliHarness::Result Set(const QString &mac, const char *via = "udp")
    {
        m_cli.m_messages.Clear();
        return m_cli.Run({"--via", via, "net", "set", "--mac", mac, "--ip", "127.0.0.77",
                          "--subnet", "255.0.0.0", "--gateway", "127.0.0.1", "--yes"});
    }
    CliHarness::Result Search(const char *via = "udp")
    {
        m_cli.m_messages.Clear();
        return m_cli.Run({"--via", via, "net", "search"});
    }
    QString LastMessage() const
    {
        const QStringList texts = m_cli.m_messages.Texts();
        return texts.isEmpty() ? QString() : texts.last();
    }

    quint16 m_port = FreeUdpPort();
    ScopedEnv m_scale; // usbport's read-back waits
    ScopedEnv m_address;
    ScopedEnv m_udpPort;
    FakeDeviceTree m_tree; // no USB printer unless a case attaches one
    CliHarness m_cli;
    // The exchanges' waits a fifth (a second of silence is 200 ms): long
    // enough for the far ends on loopback to answer.
    ShortenedClock m_clock{5};
};

// What answers on the segment, and what net search and net set make of it.
std::vector<UdpCase> UdpCases(const QString &net)
{
    const Hosts h(net);
    return {
        {"one printer", {h.printerA}, {Line(h.printerA)}, kMacA, 0, kComplete, {"127.0.0.77"}, 3},
        {"chatty PC, mistyped MAC",
         {h.chattyPc, h.printerA},
         {Line(h.printerA)},
         kMistyped,
         1,
         Unconfirmed(kMistyped),
         {"", "192.168.1.30"},
         3},
        {"chatty PC, the printer's MAC",
         {h.chattyPc, h.printerA},
         {Line(h.printerA)},
         kMacA,
         0,
         kComplete,
         {"", "127.0.0.77"},
         3},
        {"stray request, its printer silent",
         {h.strayForA, h.printerB},
         {Line(h.printerB)},
         kMacA,
         1,
         Unconfirmed(kMacA),
         {"", "192.168.1.40"},
         3},
        {"duplicate MACs",
         {h.printerA, h.twinA, h.printerB},
         {Line(h.printerA, true), Line(h.twinA, true), Line(h.printerB)},
         kMacA,
         1,
         Shared(kMacA),
         {"192.168.1.30", "192.168.1.50", "192.168.1.40"},
         1},
        {"duplicate MACs, another printer",
         {h.printerA, h.twinA, h.printerB},
         {Line(h.printerA, true), Line(h.twinA, true), Line(h.printerB)},
         kMacB,
         0,
         kComplete,
         {"192.168.1.30", "192.168.1.50", "127.0.0.77"},
         3},
        {"mistyped MAC, another host answers every set",
         {h.looseB},
         {Line(h.looseB)},
         kMistyped,
         1,
         Unconfirmed(kMistyped),
         {"192.168.1.40"},
         3},
    };
}

void NetCommandTest::RunUdpCase(const UdpCase &c, FakeNetSegment &segment,
                                const std::function<void(const std::function<void()> &)> &inPc)
{
    ASSERT_TRUE(segment.Ok());
    CliHarness::Result search;
    inPc([&] { search = Search(); });
    EXPECT_EQ(search.status, 0);
    EXPECT_EQ(search.out, c.searchLines.join(QString()));
    EXPECT_EQ(LastMessage(), QLatin1String(kFinished));

    const size_t before = segment.Requests().size();
    CliHarness::Result set;
    inPc([&] { set = Set(c.setMac); });
    EXPECT_EQ(set.status, c.setStatus);
    EXPECT_EQ(LastMessage(), c.setMessage);
    if (c.setStatus != 0) {
        EXPECT_FALSE(m_cli.m_messages.Texts().contains(QLatin1String(kComplete)));
    }
    // The commit may still be on its way when the command returns.
    ASSERT_TRUE(PumpUntil([&] { return segment.Requests().size() == before + c.setRequests; }));
    const std::vector<QByteArray> requests = segment.Requests();
    EXPECT_EQ(requests[before][2], kEth2Search);
    if (c.setRequests == 3) {
        EXPECT_EQ(requests[before + 1][2], kEth2Set);
        EXPECT_EQ(requests[before + 2][2], kEth2Commit);
    }
    for (int i = 0; i < static_cast<int>(c.ends.size()); ++i) {
        if (!c.heldIps[i].isEmpty()) {
            EXPECT_EQ(Ip(segment.Held(i)), c.heldIps[i]) << "far end " << i;
        }
    }
}

// The segment on loopback: requests to 127.0.0.2, the far ends at 127.0.0.N.
TEST_F(NetCommandTest, UdpFarEnds)
{
    for (const UdpCase &c : UdpCases(QStringLiteral("127.0.0."))) {
        SCOPED_TRACE(c.what);
        FakeNetSegment segment(m_port, c.ends);
        RunUdpCase(c, segment, [](const std::function<void()> &run) { run(); });
    }
}

// The same far ends in a namespace of their own, cabled to the PC's: real
// broadcasts to 255.255.255.255 on port 2918, as on a shop's network.
TEST_F(NetCommandTest, UdpFarEndsBehindACable)
{
    const QString net = QStringLiteral("10.233.0.");
    QStringList farAddresses;
    for (int host = 3; host <= 9; ++host)
        farAddresses << net + QString::number(host);
    LinkedNamespaces nets(net + QStringLiteral("1"), farAddresses);
    if (!nets.Ok())
        GTEST_SKIP() << "cannot make network namespaces here (needs root and iproute2): "
                     << nets.Why().toStdString();
    ScopedEnv broadcast("PRTOOL_NETCFG_BROADCAST", QString());
    ScopedEnv port("PRTOOL_NETCFG_PORT", QString());
    for (const UdpCase &c : UdpCases(net)) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<FakeNetSegment> segment;
        ASSERT_TRUE(nets.InFar([&] {
            segment = std::make_unique<FakeNetSegment>(2918, c.ends, QStringLiteral("0.0.0.0"));
        }));
        RunUdpCase(c, *segment,
                   [&nets](const std::function<void()> &run) { ASSERT_TRUE(nets.InPc(run)); });
    }
}

TEST_F(NetCommandTest, UsbFarEnds)
{
    const Eth2NetRecord settings = Eth2_TextToRecord(
        QStringLiteral("192.168.1.9"), QStringLiteral("255.255.255.0"),
        QStringLiteral("192.168.1.1"), QStringLiteral("00:1D:9A:01:02:03"), 6001, false, 0x01);
    const QString row = Eth2_RowTexts(settings).join(QLatin1Char('\t')) + QLatin1Char('\n');
    const QStringList written = {"127.0.0.77",        "6001", "255.0.0.0", "127.0.0.1",
                                 "00:1D:9A:01:02:03", "TAMRO"};
    const char kNoRecord[] = "The USB printer did not send its network settings.";
    const char kNoEthernet[] = "This printer does not have Ethernet interface.";

    struct Case {
        const char *what;
        UsbNetPrinter::Behaviour behaviour;
        QString searchOut;
        QString searchMessage; // the first message of the search
        QString setMessage;
        int setStatus;
        bool written;
    };
    const QByteArray status = AutoStatusBlock();
    const Case cases[] = {
        {"the record alone", {}, row, kFinished, kComplete, 0, true},
        {"a status block before the record",
         {"1.11", status, true, true},
         row,
         kFinished,
         kComplete,
         0,
         true},
        {"status blocks, no record",
         {"1.11", status, false, true},
         "",
         kFinished,
         kNoRecord,
         1,
         false},
        {"a status block before the record of a printer without Ethernet",
         {"1.11", status, true, false},
         "",
         kNoEthernet,
         kNoEthernet,
         1,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeDeviceTree tree;
        PtyPair pty;
        tree.AddUsbDevice(QStringLiteral("1-1"), "4f9c", "3a0e"); // PALDO-100
        tree.AddUsbPrinterEntry(QStringLiteral("lp0"), QStringLiteral("1-1"), pty.SlavePath());
        UsbNetPrinter printer(pty, settings, c.behaviour);
        // Nothing may answer over UDP: the printer on the cable is used.
        FakeNetSegment network(m_port, {Hosts(QStringLiteral("127.0.0.")).printerA});

        // The firmware check decides for the cable, as in the dialog.
        m_cli.m_messages.Clear();
        const CliHarness::Result search = m_cli.Run({"net", "search"});
        EXPECT_EQ(search.status, 0);
        EXPECT_EQ(search.out, c.searchOut);
        ASSERT_FALSE(m_cli.m_messages.Texts().isEmpty());
        EXPECT_EQ(m_cli.m_messages.Texts().first(), c.searchMessage);

        m_cli.m_messages.Clear();
        const CliHarness::Result set = m_cli.Run({"net", "set", "--ip", "127.0.0.77", "--subnet",
                                                  "255.0.0.0", "--gateway", "127.0.0.1", "--yes"});
        EXPECT_EQ(set.status, c.setStatus);
        EXPECT_EQ(LastMessage(), c.setMessage);
        if (c.written) {
            ASSERT_TRUE(PumpUntil([&] { return printer.Writes() == 1; }));
            EXPECT_EQ(Eth2_RowTexts(printer.Held()), written);
        } else {
            EXPECT_EQ(printer.Writes(), 0);
            EXPECT_EQ(printer.Held().ToBytes(), settings.ToBytes());
            EXPECT_FALSE(printer.Received().contains(Eth2_UsbRecordHeader()));
        }
        EXPECT_TRUE(network.Requests().empty());
    }
}

} // namespace
