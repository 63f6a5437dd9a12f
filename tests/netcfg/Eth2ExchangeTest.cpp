#include "netcfg/jobs/Eth2Exchange.h"
#include "tests/netcfg/UdpFakePrinter.h"
#include "tests/support/NetNamespaceProbe.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

// The exchanges' waits shortened five times (a second of silence becomes
// 200 ms), long enough for a thread on loopback to answer; every period asked
// for is kept.
class ShortClock final : public Clock {
public:
    // Installs itself as the global clock and restores the previous one on destruction, so only
    // the current test's waits are shortened.
    ShortClock() : m_previous(&TheClock()) { SetClock(this); }
    ~ShortClock() override { SetClock(m_previous); }
    // Pauses are skipped entirely rather than shortened.
    void Pause(int) override {}
    // Records the period asked for and returns a fifth of it, at least 1 ms; zero and negative
    // periods pass unchanged. For example, 1000 gives 200, 3 gives 1 and 0 stays 0.
    int Period(int ms) override
    {
        // The mutex lets Periods be read while periods are still being recorded from another
        // thread.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_periods.push_back(ms);
        return ms <= 0 ? ms : std::max(1, ms / 5);
    }
    // Only the waits are changed; local time still comes from the replaced clock.
    QDateTime LocalNow() override { return m_previous->LocalNow(); }
    std::vector<int> Periods() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_periods;
    }

private:
    Clock *m_previous;
    mutable std::mutex m_mutex;
    std::vector<int> m_periods;
};

// Builds a whole reply for 192.168.1.<lastOctet>, with the MAC ending in the same number as two
// decimal digits; 9 gives 00:11:22:33:44:09. The model byte is overwritten after the record is
// built.
QByteArray PrinterReply(int lastOctet, std::uint8_t model = kEth2ModelPaldo)
{
    Eth2NetRecord record = Eth2_TextToRecord(
        QStringLiteral("192.168.1.%1").arg(lastOctet), QStringLiteral("255.255.255.0"),
        QStringLiteral("192.168.1.1"),
        QStringLiteral("00:11:22:33:44:%1").arg(lastOctet, 2, 10, QLatin1Char('0')), 6001, false,
        0x01);
    record.model = model;
    return record.ToBytes();
}

class Eth2ExchangeTest : public ::testing::Test {
protected:
    Eth2ExchangeTest()
    {
        m_settings.broadcastAddress = QStringLiteral("127.0.0.2");
        m_settings.port = FreeUdpPort();
        m_settings.ownAddresses = {QStringLiteral("127.0.0.1")};
    }

    // Collects each listed record as its row texts, in the order the search reports them; when
    // given, failures counts the setup failures.
    std::vector<QStringList> Search(int *failures = nullptr)
    {
        std::vector<QStringList> rows;
        Eth2_Search(
            m_settings, [&rows](const Eth2NetRecord &r) { rows.push_back(Eth2_RowTexts(r)); },
            [failures](Eth2SetupFailure) {
                if (failures)
                    ++*failures;
            });
        return rows;
    }

    ShortClock m_clock;
    Eth2NetSettings m_settings;
};

TEST_F(Eth2ExchangeTest, SearchListsValidRepliesInArrivalOrderAndSkipsTheRest)
{
    // Broken copies of the .9 reply: code byte zero, first lead byte zero, last trail byte zero.
    QByteArray code0 = PrinterReply(9);
    code0[2] = 0;
    QByteArray lead = PrinterReply(9);
    lead[0] = 0x00;
    QByteArray trail = PrinterReply(9);
    trail[34] = 0x00;
    // Of the seven datagrams, only .20 and .10 are whole replies. The .9 reply comes with an extra
    // byte, a broken lead, code 0, a broken trail and cut to 34 bytes, and none of these is
    // listed.
    UdpFakePrinter printers(m_settings.broadcastAddress, m_settings.port, [&](const QByteArray &) {
        return std::vector<QByteArray>{
            PrinterReply(20),        PrinterReply(9) + "x", lead, code0, PrinterReply(10, 0), trail,
            PrinterReply(9).left(34)};
    });
    ASSERT_TRUE(printers.Ok());

    int failures = 0;
    const std::vector<QStringList> rows = Search(&failures);
    EXPECT_EQ(failures, 0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], QStringList({"192.168.1.20", "6001", "255.255.255.0", "192.168.1.1",
                                    "00:11:22:33:44:20", "PALDO-100"}));
    // Model byte 0 is shown as TAMRO in the ID column.
    EXPECT_EQ(rows[1][kColIp], QStringLiteral("192.168.1.10"));
    EXPECT_EQ(rows[1][kColId], QStringLiteral("TAMRO"));
    ASSERT_EQ(printers.Requests().size(), 1u);
    EXPECT_EQ(printers.Requests()[0], Eth2_SearchRequest().ToBytes());
    // One second of silence ends it, ten seconds at most in all.
    const std::vector<int> periods = m_clock.Periods();
    // The periods are recorded as the exchange asked for them, before ShortClock divides them:
    // 1000 ms of silence and 10000 ms in all.
    EXPECT_NE(std::find(periods.begin(), periods.end(), 1000), periods.end());
    EXPECT_NE(std::find(periods.begin(), periods.end(), 10000), periods.end());
}

TEST_F(Eth2ExchangeTest, RepliesFromAnOwnAddressAreNeverListed)
{
    UdpFakePrinter printer(m_settings.broadcastAddress, m_settings.port, [](const QByteArray &) {
        return std::vector<QByteArray>{PrinterReply(5)};
    });
    ASSERT_TRUE(printer.Ok());
    m_settings.ownAddresses = {QStringLiteral("10.9.9.9"), QStringLiteral("127.0.0.2")};
    EXPECT_TRUE(Search().empty());
    EXPECT_EQ(printer.Requests().size(), 1u);
}

TEST_F(Eth2ExchangeTest, OwnAddressesAreThisMachinesInterfaceAddresses)
{
    const QStringList own = Eth2_OwnAddresses();
    EXPECT_TRUE(own.contains(QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(own.contains(QStringLiteral("127.0.0.2")));
    for (const QString &address : own) {
        in_addr in{};
        EXPECT_EQ(::inet_pton(AF_INET, address.toLatin1().constData(), &in), 1)
            << address.toStdString();
    }
}

TEST_F(Eth2ExchangeTest, SearchStopsAtItsPrinterLimit)
{
    UdpFakePrinter printers(m_settings.broadcastAddress, m_settings.port, [](const QByteArray &) {
        std::vector<QByteArray> replies;
        for (int i = 1; i <= 6; ++i)
            replies.push_back(PrinterReply(i));
        return replies;
    });
    ASSERT_TRUE(printers.Ok());
    // Six printers answer, but the search stops after four, kept in arrival order.
    m_settings.maxPrinters = 4;
    const std::vector<QStringList> rows = Search();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3][kColIp], QStringLiteral("192.168.1.4"));
}

TEST_F(Eth2ExchangeTest, NoPrinterEndsTheSearchEmptyAndABindFailureIsReported)
{
    // With nobody listening on the port, the search ends empty after its silence wait.
    EXPECT_TRUE(Search().empty());

    // Someone holds the port alone: the listening socket cannot bind; the
    // search goes on and ends empty.
    const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // A zero address binds the port on every interface without any reuse option, so the search's
    // own listening socket cannot bind it.
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(m_settings.port);
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr *>(&in), sizeof in), 0);
    std::vector<Eth2SetupFailure> failures;
    const Eth2SearchResult result =
        Eth2_Search(m_settings, {}, [&](Eth2SetupFailure f) { failures.push_back(f); });
    ::close(holder);
    EXPECT_EQ(result.found, 0);
    // The request was still sent despite the bind failure, and Bind is the only failure reported.
    EXPECT_TRUE(result.request.Sent());
    EXPECT_EQ(failures, std::vector<Eth2SetupFailure>{Eth2SetupFailure::Bind});
}

TEST_F(Eth2ExchangeTest, ChangeSendsTheSetThenTheCommitAfterTheAnswer)
{
    UdpFakePrinter printer(m_settings.broadcastAddress, m_settings.port, [](const QByteArray &r) {
        // The fake answers only the set: first with a datagram too short for a record, then with a
        // reply. The commit gets no answer.
        return r[2] == kEth2Set ? std::vector<QByteArray>{"short", PrinterReply(7)}
                                : std::vector<QByteArray>{};
    });
    ASSERT_TRUE(printer.Ok());
    const Eth2NetRecord record = Eth2_TextToRecord(
        QStringLiteral("10.0.0.7"), QStringLiteral("255.0.0.0"), QStringLiteral("10.0.0.1"),
        QStringLiteral("00:11:22:33:44:07"), 9100, true, kEth2Set);
    Eth2ChangeExchange change(m_settings);
    int failures = 0;
    // Prepare reports setup failures through the callback; none is expected on loopback.
    change.Prepare([&failures](Eth2SetupFailure) { ++failures; });
    EXPECT_EQ(failures, 0);
    const Eth2ChangeResult result = change.Change(record);
    EXPECT_TRUE(result.answered);
    EXPECT_TRUE(result.Confirmed());
    // With a single broadcast address, the set went out only on that address.
    EXPECT_EQ(result.set.sentOn, QStringList{m_settings.broadcastAddress});
    change.Close();

    // The commit may reach the fake thread after Change returns, so the test pumps until both
    // requests have arrived.
    ASSERT_TRUE(PumpUntil([&] { return printer.Requests().size() == 2; }));
    // The commit is the set's record with only the code byte at offset 2 changed.
    QByteArray commit = record.ToBytes();
    commit[2] = kEth2Commit;
    EXPECT_EQ(printer.Requests()[0], record.ToBytes());
    EXPECT_EQ(printer.Requests()[1], commit);
}

TEST_F(Eth2ExchangeTest, ChangeCommitsAlsoWithoutAnAnswer)
{
    struct Case {
        const char *what;
        QStringList own;
        bool printerAnswers;
    };
    // The change stays unanswered when the fake is silent and when its answer comes from an
    // address marked as own; in both cases the commit is still sent.
    const Case cases[] = {
        {"silent printer", {QStringLiteral("127.0.0.1")}, false},
        {"answer from an own address", {QStringLiteral("127.0.0.2")}, true},
    };
    for (const Case &c : cases) {
        UdpFakePrinter printer(m_settings.broadcastAddress, m_settings.port,
                               [&](const QByteArray &r) {
                                   return c.printerAnswers && r[2] == kEth2Set
                                              ? std::vector<QByteArray>{PrinterReply(7)}
                                              : std::vector<QByteArray>{};
                               });
        ASSERT_TRUE(printer.Ok());
        // Each case works on a copy, so the fixture's own-address list stays the same for the next
        // case.
        Eth2NetSettings settings = m_settings;
        settings.ownAddresses = c.own;
        Eth2ChangeExchange change(settings);
        change.Prepare();
        const Eth2ChangeResult result = change.Change(
            Eth2_TextToRecord(QStringLiteral("1.2.3.4"), {}, {},
                              QStringLiteral("00:00:00:00:00:01"), 6001, false, kEth2Set));
        EXPECT_FALSE(result.answered) << c.what;
        EXPECT_FALSE(result.Confirmed()) << c.what;
        EXPECT_TRUE(result.commit.Sent()) << c.what;
        ASSERT_TRUE(PumpUntil([&] { return printer.Requests().size() == 2; })) << c.what;
        EXPECT_EQ(printer.Requests()[1][2], kEth2Commit) << c.what;
    }
}

// Only the record of the set's MAC confirms a change; whatever else comes
// first is waited past.
TEST_F(Eth2ExchangeTest, ChangeIsConfirmedOnlyByTheRecordOfItsMac)
{
    const Eth2NetRecord record = Eth2_TextToRecord(
        QStringLiteral("10.0.0.7"), QStringLiteral("255.0.0.0"), QStringLiteral("10.0.0.1"),
        QStringLiteral("00:11:22:33:44:07"), 9100, false, kEth2Set);
    QByteArray otherSet = record.ToBytes(); // another PC's set for the same MAC
    // The second lead byte and the first trail byte are broken. The change's check looks at these,
    // while the search's reply check in the protocol tests looks only at bytes 0 and 34.
    QByteArray brokenLead = PrinterReply(7);
    brokenLead[1] = 0x00;
    QByteArray brokenTrail = PrinterReply(7);
    brokenTrail[33] = 0x00;
    struct Case {
        const char *what;
        std::vector<QByteArray> answers;
        bool answered;
    };
    // Only a reply carrying the set's MAC confirms the change; the last case shows that strays
    // arriving first do not end the wait.
    const Case cases[] = {
        {"the printer", {PrinterReply(7)}, true},
        {"another PC's search", {Eth2_SearchRequest().ToBytes()}, false},
        {"another PC's set for the MAC", {otherSet}, false},
        {"another printer", {PrinterReply(8)}, false},
        {"no record's lead or trail", {brokenLead, brokenTrail}, false},
        {"strays, then the printer",
         {Eth2_SearchRequest().ToBytes(), otherSet, PrinterReply(8), PrinterReply(7)},
         true},
    };
    for (const Case &c : cases) {
        // Answers only the set, with the case's datagrams; the commit goes unanswered in every
        // case.
        UdpFakePrinter far(m_settings.broadcastAddress, m_settings.port, [&](const QByteArray &r) {
            return r[2] == kEth2Set ? c.answers : std::vector<QByteArray>{};
        });
        ASSERT_TRUE(far.Ok());
        Eth2ChangeExchange change(m_settings);
        change.Prepare();
        const Eth2ChangeResult result = change.Change(record);
        change.Close();
        EXPECT_EQ(result.answered, c.answered) << c.what;
        EXPECT_EQ(result.Confirmed(), c.answered) << c.what;
        EXPECT_TRUE(result.commit.Sent()) << c.what;
        ASSERT_TRUE(PumpUntil([&] { return far.Requests().size() == 2; })) << c.what;
        EXPECT_EQ(far.Requests()[1][2], kEth2Commit) << c.what;
    }
}

// A printer heard twice is listed once; two printers with one MAC are both
// listed, and the MAC is named as shared.
TEST_F(Eth2ExchangeTest, SearchListsEachAnswerOnceAndNamesSharedMacs)
{
    QByteArray twin = PrinterReply(21);
    twin[6] = 99; // 192.168.1.99, with the MAC of .21
    // A record carrying the set code, as another PC's request would, is dropped by the search.
    QByteArray request = PrinterReply(30);
    request[2] = kEth2Set;
    // Six datagrams give three rows: .20 and .21 are heard twice but listed once, the twin with
    // .21's MAC is a row of its own, and the set is dropped.
    UdpFakePrinter printers(m_settings.broadcastAddress, m_settings.port, [&](const QByteArray &) {
        return std::vector<QByteArray>{PrinterReply(20), PrinterReply(21), PrinterReply(20), twin,
                                       request,          PrinterReply(21)};
    });
    ASSERT_TRUE(printers.Ok());
    std::vector<QStringList> rows;
    const Eth2SearchResult result = Eth2_Search(
        m_settings, [&rows](const Eth2NetRecord &r) { rows.push_back(Eth2_RowTexts(r)); });
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][kColIp], QStringLiteral("192.168.1.20"));
    EXPECT_EQ(rows[1][kColIp], QStringLiteral("192.168.1.21"));
    EXPECT_EQ(rows[2][kColIp], QStringLiteral("192.168.1.99"));
    EXPECT_EQ(result.found, 3);
    ASSERT_EQ(result.printers.size(), 3u);
    // Each listed printer keeps the address it was heard from.
    EXPECT_EQ(result.printers[2].sender, m_settings.broadcastAddress);
    // Only the MAC that two listed printers share is named.
    EXPECT_EQ(result.SharedMacs(), QStringList{QStringLiteral("00:11:22:33:44:21")});
}

// Nothing to send a broadcast by: the search says so instead of listening,
// the change is not confirmed, and neither waits for answers.
TEST_F(Eth2ExchangeTest, ARequestThatLeftByNoInterfaceIsReported)
{
    // Skips with the reason when the process cannot make network namespaces.
    if (const QString why = NetNamespacesUnusable(); !why.isEmpty())
        GTEST_SKIP() << NetNamespacesSkipText(why).toStdString();
    ScopedEmptyNetwork empty;
    ASSERT_TRUE(empty.Ok());
    EXPECT_TRUE(Eth2_BroadcastInterfaces().empty());

    Eth2NetSettings settings = m_settings;
    // The all-ones broadcast is sent by interface, and with none the request is refused; the
    // reason starts with the address and a colon.
    settings.broadcastAddress = QStringLiteral("255.255.255.255");
    int rows = 0;
    const Eth2SearchResult search =
        Eth2_Search(settings, [&rows](const Eth2NetRecord &) { ++rows; });
    EXPECT_FALSE(search.request.Sent());
    EXPECT_EQ(rows, 0);
    EXPECT_FALSE(search.request.refused.isEmpty());
    EXPECT_TRUE(search.request.Reason().contains(QStringLiteral("255.255.255.255: ")))
        << search.request.Reason().toStdString();

    Eth2ChangeExchange change(settings);
    change.Prepare();
    const Eth2ChangeResult result = change.Change(Eth2_TextToRecord(
        QStringLiteral("10.0.0.7"), QStringLiteral("255.0.0.0"), QStringLiteral("10.0.0.1"),
        QStringLiteral("00:11:22:33:44:07"), 9100, false, kEth2Set));
    change.Close();
    EXPECT_FALSE(result.set.Sent());
    EXPECT_FALSE(result.answered);
    EXPECT_FALSE(result.Confirmed());
    // Neither listened: no second of silence was waited for.
    const std::vector<int> periods = m_clock.Periods();
    // No 1000 ms period was asked for, which shows that neither exchange waited for silence.
    EXPECT_EQ(std::find(periods.begin(), periods.end(), 1000), periods.end());
}

// Runs ip with args; false when it fails.
bool Ip(const QStringList &args)
{
    QProcess ip;
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(QStringLiteral("ip"), args);
    // Output is merged and ignored; success needs a normal exit with code 0 within 10 seconds.
    return ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit &&
           ip.exitCode() == 0;
}

// In a namespace of the test's own: one interface up with two addresses (one
// under a label), one down, one up without an IPv4 address, the loopback up.
// Only the first is a way out for a broadcast, once, by its first address.
TEST(Eth2Interfaces, EveryUpBroadcastInterfaceOnceNeverTheLoopback)
{
    if (const QString why = NetNamespacesUnusable(); !why.isEmpty())
        GTEST_SKIP() << NetNamespacesSkipText(why).toStdString();
    // The process id in the name keeps parallel runs from clashing.
    const QString ns = QStringLiteral("prt-if-%1").arg(::getpid());
    ASSERT_TRUE(Ip({"netns", "add", ns}));
    // The && chain stops at the first failed step. made is asserted only after the namespace is
    // deleted, so a failed step does not leave it behind. Per the expectation, v2 and v4 stay
    // down, v3 is up without IPv4, and v1 carries two addresses.
    const bool made = Ip({"-n", ns, "link", "set", "lo", "up"}) &&
                      Ip({"-n", ns, "link", "add", "v1", "type", "veth", "peer", "name", "v2"}) &&
                      Ip({"-n", ns, "link", "add", "v3", "type", "veth", "peer", "name", "v4"}) &&
                      Ip({"-n", ns, "addr", "add", "10.61.0.1/24", "brd", "+", "dev", "v1"}) &&
                      Ip({"-n", ns, "addr", "add", "10.61.1.1/24", "dev", "v1", "label", "v1:1"}) &&
                      Ip({"-n", ns, "addr", "add", "10.62.0.1/24", "dev", "v2"}) &&
                      Ip({"-n", ns, "link", "set", "v1", "up"}) &&
                      Ip({"-n", ns, "link", "set", "v3", "up"});

    std::vector<Eth2Interface> interfaces;
    bool entered = false;
    // setns switches only the calling thread's network namespace, so a thread that is then
    // discarded enters it while the test thread stays in the original one.
    std::thread([&] {
        const int fd = ::open(QFile::encodeName(QStringLiteral("/var/run/netns/") + ns).constData(),
                              O_RDONLY | O_CLOEXEC);
        // entered stays false if the namespace file cannot be opened or joined, and then no
        // interfaces are read.
        entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            ::close(fd);
        if (entered)
            interfaces = Eth2_BroadcastInterfaces();
    }).join();
    // Deleted before the asserts so that a failure does not leave the namespace behind.
    Ip({"netns", "del", ns});

    ASSERT_TRUE(made);
    ASSERT_TRUE(entered);
    // Only v1 is both up and able to broadcast, and it is listed once, by its first address rather
    // than the labelled one.
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_EQ(interfaces[0].name, QStringLiteral("v1"));
    EXPECT_EQ(interfaces[0].address, QStringLiteral("10.61.0.1"));
    // Kernel interface indexes start at 1, so zero would mean that no index was read.
    EXPECT_NE(interfaces[0].index, 0u);
}

TEST(Eth2NetSettings, EnvironmentPointsTheExchanges)
{
    {
        // Read before the variables below are set: a global broadcast on port 2918, a 1 s receive
        // timeout, at most 255 printers and 254 change replies.
        const Eth2NetSettings settings = Eth2NetSettings::FromEnvironment();
        EXPECT_EQ(settings.broadcastAddress, QStringLiteral("255.255.255.255"));
        EXPECT_EQ(settings.port, 2918);
        EXPECT_EQ(settings.receiveTimeoutMs, 1000);
        EXPECT_EQ(settings.maxPrinters, 255);
        EXPECT_EQ(settings.maxChangeReplies, 254);
    }
    ScopedEnv address("PRTOOL_NETCFG_BROADCAST", QStringLiteral("127.0.0.2"));
    ScopedEnv port("PRTOOL_NETCFG_PORT", QStringLiteral("12918"));
    const Eth2NetSettings settings = Eth2NetSettings::FromEnvironment();
    EXPECT_EQ(settings.broadcastAddress, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(settings.port, 12918);
}

} // namespace
