// prtool-cli net search|set against printer-sim: over UDP on loopback (the
// simulator on an address of its own), over its USB stand-in, and with real
// broadcasts between two network namespaces joined by a veth link.

#include "tests/e2e/E2eSupport.h"
#include "tests/support/CommaLocale.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace e2e;

namespace {

// Splits the command's standard output into rows, one printer per row. Empty pieces are dropped,
// so a trailing newline adds no blank row and empty output gives an empty list.
QStringList Rows(const QString &out)
{
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Returns the fifth tab-separated column, index 4, which holds the MAC in the rows checked below
// (ip, port, subnet, gateway, MAC, model). QStringList::value gives an empty string when a row has
// fewer than five columns, so a short row never crashes.
QString MacOf(const QString &row)
{
    return row.split(QLatin1Char('\t')).value(4);
}

// printer-sim on UDP only; ready once it says so.
std::unique_ptr<Simulator> UdpSimulator(const QString &state, const QString &address, quint16 port)
{
    // The simulator answers only on the given address and port. It is not waited for here, so
    // callers must call WaitReady before running any command against it.
    auto sim = std::make_unique<Simulator>(
        state, QString(), QStringList{"--udp", QStringLiteral("%1:%2").arg(address).arg(port)},
        Simulator::PtyInArgs::Yes);
    return sim;
}

// Each test gets a fresh temporary directory, and the Cli is built on its path. m_dir is declared
// before m_cli, so it is constructed first and m_dir.path() is already valid in the initializer
// list.
class NetE2eTest : public ::testing::Test {
protected:
    NetE2eTest() : m_cli(m_dir.path()) {}
    // Names a file inside the test's temporary directory. It is removed with m_dir when the test
    // ends.
    QString Path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    Cli m_cli;
};

// One machine: the simulator on 127.0.0.2, the requests pointed at it.
TEST_F(NetE2eTest, UdpSearchThenSetThenSearchOnLoopback)
{
    // The port comes from FreeUdpPort rather than a fixed number. The simulator and both
    // environment variables below must all use this same value.
    const quint16 port = FreeUdpPort();
    auto sim = UdpSimulator(Path(QStringLiteral("sim")), QStringLiteral("127.0.0.2"), port);
    ASSERT_TRUE(sim->WaitReady());
    m_cli.SetEnv(QStringLiteral("PRTOOL_NETCFG_BROADCAST"), QStringLiteral("127.0.0.2"));
    m_cli.SetEnv(QStringLiteral("PRTOOL_NETCFG_PORT"), QString::number(port));

    CliResult r = m_cli.Run({"--via", "udp", "net", "search"});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    QStringList rows = Rows(r.out);
    // Exactly one printer must answer: the simulator on 127.0.0.2.
    ASSERT_EQ(rows.size(), 1) << r.out.toStdString();
    // The MAC is chosen by the simulator, so it is read from the output. It is reused as the
    // target of every set below.
    const QString mac = MacOf(rows[0]);
    EXPECT_EQ(rows[0],
              QStringLiteral("127.0.0.2\t6001\t255.0.0.0\t0.0.0.0\t%1\tPALDO-100").arg(mac));
    // Rows go to standard output and progress messages to standard error, so the message is looked
    // for in r.err.
    EXPECT_TRUE(r.err.contains(QStringLiteral("The printer has finished searching.")));

    // Refused before anything is sent: the port, the confirmation, the MAC.
    struct Refusal {
        QStringList args;
        const char *message;
    };
    // Each case must exit with status 2 and print its message. The three cases are: port 1023, one
    // below the 1024 lower limit; no --yes, so the confirmation question is never answered; and no
    // --mac, which a UDP set needs to name its printer.
    const Refusal refusals[] = {
        {{"--via", "udp", "net", "set", "--mac", mac, "--ip", "127.0.0.9", "--subnet", "255.0.0.0",
          "--gateway", "127.0.0.1", "--port", "1023", "--yes"},
         "Please enter PORT number between 1024 ~ 65534."},
        {{"--via", "udp", "net", "set", "--mac", mac, "--ip", "127.0.0.9", "--subnet", "255.0.0.0",
          "--gateway", "127.0.0.1"},
         "Do you want to change the Network Settings?."},
        {{"--via", "udp", "net", "set", "--ip", "127.0.0.9", "--subnet", "255.0.0.0", "--gateway",
          "127.0.0.1", "--yes"},
         "needs --mac"},
    };
    for (const Refusal &refusal : refusals) {
        r = m_cli.Run(refusal.args);
        EXPECT_EQ(r.status, 2) << refusal.message;
        EXPECT_TRUE(r.err.contains(QLatin1String(refusal.message))) << r.err.toStdString();
    }
    // The simulator logs each datagram it receives. After the three refusals only the first
    // search's line is there, so none of the refused commands sent anything.
    EXPECT_EQ(sim->LogLines(QStringLiteral("UDP from")).size(), 1);

    // A valid set: port 9100 lies inside 1024..65534, --yes answers the confirmation, and DHCP is
    // switched on.
    r = m_cli.Run({"--via", "udp", "net", "set", "--mac", mac, "--ip", "127.0.0.9", "--subnet",
                   "255.255.0.0", "--gateway", "127.0.0.1", "--port", "9100", "--dhcp", "on",
                   "--yes"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Update Complete.")));
    // The simulator may write its log after the command has already returned, so the test waits
    // for the line rather than reading it once.
    EXPECT_TRUE(sim->WaitLog(QStringLiteral("committed over UDP")));

    // The second search reports the committed values. With DHCP on, the address column gains a "
    // (DHCP)" suffix. The MAC is unchanged, which shows it is the same printer.
    r = m_cli.Run({"--via", "udp", "net", "search"});
    rows = Rows(r.out);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(
        rows[0],
        QStringLiteral("127.0.0.9 (DHCP)\t9100\t255.255.0.0\t127.0.0.1\t%1\tPALDO-100").arg(mac));
}

// The printer on the USB cable: the firmware check finds it, so neither
// command goes onto the network. The PC's language writes decimals with a
// comma; the printer's "1.11" is still newer than 1.04.
TEST_F(NetE2eTest, UsbPrinterIsSearchedAndSetOverTheCableInACommaDecimalLanguage)
{
    // The comma-decimal locale is built inside the test directory. LOCPATH points the C library at
    // it, and LANG and LC_ALL select it for every command the Cli runs.
    const CommaLocale comma(m_dir.path());
    ASSERT_TRUE(comma.Ok()) << comma.Why().toStdString();
    m_cli.SetEnv(QStringLiteral("LOCPATH"), comma.Path());
    m_cli.SetEnv(QStringLiteral("LANG"), CommaLocale::Name());
    m_cli.SetEnv(QStringLiteral("LC_ALL"), CommaLocale::Name());
    {
        // A program started with this environment writes decimals with a comma.
        QProcess check;
        // Checks that the locale takes effect in a child process. printf parses "1,5" and prints
        // "1,50" only when the decimal separator is a comma; otherwise the test stops here instead
        // of passing without the comma locale.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LOCPATH"), comma.Path());
        env.insert(QStringLiteral("LC_ALL"), CommaLocale::Name());
        check.setProcessEnvironment(env);
        check.start(QStringLiteral("/usr/bin/printf"), {"%.2f", "1,5"});
        ASSERT_TRUE(check.waitForFinished(10000));
        ASSERT_EQ(check.readAllStandardOutput(), QByteArray("1,50"));
    }

    // --usb-tree makes the simulator present itself as a USB printer under the "usb" directory of
    // the test.
    Simulator sim(Path(QStringLiteral("sim")), QString(),
                  {"--usb-tree", Path(QStringLiteral("usb"))}, Simulator::PtyInArgs::Yes);
    ASSERT_TRUE(sim.WaitReady());
    // The simulator prints "export NAME='value'" lines. Each becomes an environment variable of
    // the Cli: the name is the text between the 7 characters of "export " and the first '=', and
    // the value is the rest with its single quotes removed. For example, export A='/x' gives A=/x.
    for (const QString &line : sim.Lines()) {
        if (!line.startsWith(QLatin1String("export ")))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        m_cli.SetEnv(line.mid(7, eq - 7), line.mid(eq + 1).remove(QLatin1Char('\'')));
    }
    // Nothing may answer over UDP: requests would go to a port nobody holds.
    m_cli.SetEnv(QStringLiteral("PRTOOL_NETCFG_BROADCAST"), QStringLiteral("127.0.0.2"));
    // A fresh free port that no simulator holds, so any UDP request goes unanswered.
    m_cli.SetEnv(QStringLiteral("PRTOOL_NETCFG_PORT"), QString::number(FreeUdpPort()));
    // The program's time scale is set to 0.5. The 60000 ms limits on the commands below leave room
    // for the runs.
    m_cli.SetEnv(QStringLiteral("PRTOOL_TIME_SCALE"), QStringLiteral("0.5"));

    // No --via: the firmware check over USB has to find the printer by itself.
    CliResult r = m_cli.Run({"net", "search"}, 60000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    QStringList rows = Rows(r.out);
    ASSERT_EQ(rows.size(), 1) << r.out.toStdString();
    // Only the fixed start of the MAC is checked; the rest comes from the simulator.
    EXPECT_TRUE(
        rows[0].startsWith(QStringLiteral("127.0.0.1\t6001\t255.0.0.0\t0.0.0.0\t00:1D:9A:")))
        << rows[0].toStdString();
    // The simulator answered the version query with "1.11", and the search still went on. That
    // means 1.11 counted as newer than 1.04 even though the locale writes decimals with a comma.
    EXPECT_TRUE(sim.LogHas(QStringLiteral("GS I 65: answered \"1.11\"")));
    // The request that follows the version check was answered as well. The old-firmware test below
    // expects this request never to be sent.
    EXPECT_TRUE(sim.LogHas(QStringLiteral("08 04 30 01 01: answered")));

    // No --mac and no --via: over the cable the set needs no MAC, unlike the UDP refusal above.
    // The simulator's log confirms that the change went over USB.
    r = m_cli.Run({"net", "set", "--ip", "192.168.3.40", "--subnet", "255.255.255.0", "--gateway",
                   "192.168.3.1", "--port", "9100", "--yes"},
                  60000);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(sim.WaitLog(QStringLiteral("network settings set over USB: ip 192.168.3.40")));
    // --via usb forces the cable, so the new values come straight from the printer.
    r = m_cli.Run({"--via", "usb", "net", "search"}, 60000);
    rows = Rows(r.out);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(
        rows[0].startsWith(QStringLiteral("192.168.3.40\t9100\t255.255.255.0\t192.168.3.1\t")));
}

// Firmware 1.04 is too old. The search exits with status 1, prints the update message, and writes
// no rows. The simulator never logs the "08 04 30" request, so the program stopped at the version
// check.
TEST_F(NetE2eTest, OldUsbFirmwareStopsTheSearch)
{
    Simulator sim(Path(QStringLiteral("sim")), QString(),
                  {"--usb-tree", Path(QStringLiteral("usb")), "--firmware-version", "1.04"},
                  Simulator::PtyInArgs::Yes);
    ASSERT_TRUE(sim.WaitReady());
    // Same conversion of "export" lines into the Cli's environment as in the previous test.
    for (const QString &line : sim.Lines()) {
        if (!line.startsWith(QLatin1String("export ")))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        m_cli.SetEnv(line.mid(7, eq - 7), line.mid(eq + 1).remove(QLatin1Char('\'')));
    }
    m_cli.SetEnv(QStringLiteral("PRTOOL_TIME_SCALE"), QStringLiteral("0.5"));
    const CliResult r = m_cli.Run({"net", "search"}, 60000);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("F/W version is low. Please update printer latest F/W.")));
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_FALSE(sim.LogHas(QStringLiteral("08 04 30")));
}

// printer-sim answering over UDP on address inside a namespace; stopped when
// the object goes.
class SimInNamespace {
public:
    // Starts printer-sim inside the namespace through `ip netns exec`, with TCP off and UDP on the
    // given address. Its standard error is forwarded to the test's output. The constructor does
    // not wait; callers must call WaitReady.
    SimInNamespace(const QString &ns, const QString &state, const QString &address) : m_state(state)
    {
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(QStringLiteral("ip"), {"netns", "exec", ns, PRINTER_SIM_BIN, "--state", state,
                                            "--tcp", "off", "--udp", address});
    }
    // Asks the process to terminate and waits 5 s. If it is still running, it is killed and waited
    // for again, so no simulator outlives the object.
    ~SimInNamespace()
    {
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000))
            m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    // Copying is deleted: the object owns its QProcess, and the destructor stops that process
    // exactly once.
    SimInNamespace(const SimInNamespace &) = delete;
    SimInNamespace &operator=(const SimInNamespace &) = delete;

    // Polls standard output in 20 ms steps inside WaitFor and collects all text read so far. The
    // wait ends when the ready line appears or the process exits. The result is true only if the
    // ready line was seen and the process is still running, so a simulator that printed ready and
    // then died counts as failure.
    bool WaitReady()
    {
        QByteArray out;
        WaitFor([this, &out] {
            m_proc.waitForReadyRead(20);
            out += m_proc.readAll();
            return out.contains("printer-sim ready") || m_proc.state() == QProcess::NotRunning;
        });
        return out.contains("printer-sim ready") && m_proc.state() == QProcess::Running;
    }
    // Reads the whole sim.log in the state directory on every call. A log that does not exist yet
    // gives an empty string, so early calls simply find nothing.
    QString Log() const
    {
        QFile f(m_state + QStringLiteral("/sim.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Rereads the full log on each poll until the text appears or WaitFor gives up.
    bool WaitLog(const QString &text) const
    {
        return WaitFor([&] { return Log().contains(text); });
    }

private:
    QProcess m_proc;
    QString m_state;
};

// Takes the address column of each row and sorts the result. Printers answer in any order, so
// comparisons use this sorted list.
QStringList IpsOf(const QStringList &rows)
{
    QStringList ips;
    for (const QString &row : rows)
        ips << row.section(QLatin1Char('\t'), 0, 0);
    ips.sort();
    return ips;
}

QString MacOfIp(const QStringList &rows, const QString &ip)
{
    for (const QString &row : rows) {
        if (row.section(QLatin1Char('\t'), 0, 0) == ip)
            return MacOf(row);
    }
    return QString();
}

// Unsetting both variables makes the commands use the system's own broadcast address and port,
// which the namespaces then have to carry.
class NetNamespaceTest : public NetE2eTest {
protected:
    NetNamespaceTest()
    {
        // The real broadcast address and port: nothing points the requests.
        m_cli.UnsetEnv(QStringLiteral("PRTOOL_NETCFG_BROADCAST"));
        m_cli.UnsetEnv(QStringLiteral("PRTOOL_NETCFG_PORT"));
    }

    // Searches from the PC's namespace, changes the cable printer at
    // 10.231.0.2 to 10.231.0.50, searches again; then a change for a MAC that
    // no printer has is refused by every printer and exits 1. others: the
    // rows of the other printers, which stay as they are.
    void SearchAndChange(const QString &pc, SimInNamespace &cable, const QStringList &others)
    {
        // Runs the command inside the PC's namespace, so it sees only that namespace's interfaces
        // and routes.
        CliResult r = m_cli.RunInNamespace(pc, {"--via", "udp", "net", "search"});
        ASSERT_TRUE(r.finished);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        QStringList rows = Rows(r.out);
        EXPECT_EQ(IpsOf(rows), QStringList(QStringList{"10.231.0.2"} + others))
            << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("The printer has finished searching.")));
        // The cable printer's MAC is taken from its row, found by address, since the row order is
        // not fixed.
        const QString mac = MacOfIp(rows, QStringLiteral("10.231.0.2"));
        ASSERT_FALSE(mac.isEmpty());

        r = m_cli.RunInNamespace(pc, {"--via", "udp", "net", "set", "--mac", mac, "--ip",
                                      "10.231.0.50", "--subnet", "255.255.255.0", "--gateway",
                                      "10.231.0.254", "--port", "9100", "--yes"});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Update Complete.")));
        // The cable simulator must log the commit with all three new values. That shows the
        // request reached it and was taken.
        EXPECT_TRUE(cable.WaitLog(QStringLiteral("network settings committed over UDP: ip "
                                                 "10.231.0.50 subnet 255.255.255.0 gateway "
                                                 "10.231.0.254")));

        r = m_cli.RunInNamespace(pc, {"--via", "udp", "net", "search"});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        rows = Rows(r.out);
        EXPECT_EQ(IpsOf(rows), QStringList(QStringList{"10.231.0.50"} + others))
            << r.out.toStdString();
        // The printer at the new address has the same MAC as before, so it is the same printer
        // that moved.
        EXPECT_EQ(MacOfIp(rows, QStringLiteral("10.231.0.50")), mac);

        // The MAC 00:00:00:00:00:01 belongs to no printer. The set exits with status 1, names that
        // MAC, and never reports "Update Complete.". The cable printer logs that it heard the
        // request and ignored it.
        r = m_cli.RunInNamespace(pc, {"--via", "udp", "net", "set", "--mac", "00:00:00:00:00:01",
                                      "--ip", "10.231.0.60", "--subnet", "255.255.255.0",
                                      "--gateway", "10.231.0.254", "--yes"});
        EXPECT_EQ(r.status, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(
            QStringLiteral("No printer with the MAC address 00:00:00:00:00:01 answered")))
            << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("Update Complete.")));
        EXPECT_TRUE(cable.WaitLog(QStringLiteral("set for 00:00:00:00:00:01, not mine, ignored")));
    }
};

// A laptop cabled straight to the printer, fixed addresses, no default route:
// the system refuses a broadcast that names no interface there.
TEST_F(NetNamespaceTest, CableWithoutDefaultRoute)
{
    // Any failure while building namespaces or links is kept by nets. Ok() reports it afterwards,
    // and the test is skipped instead of failing.
    NetNamespaces nets;
    const QString pc = nets.Add(QStringLiteral("pc"));
    const QString printer = nets.Add(QStringLiteral("pr"));
    nets.Link(pc, QStringLiteral("10.231.0.1/24"), printer, {QStringLiteral("10.231.0.2/24")});
    if (!nets.Ok())
        GTEST_SKIP() << "cannot make network namespaces here (needs root and iproute2): "
                     << nets.Why().toStdString();

    SimInNamespace cable(printer, Path(QStringLiteral("cable")), QStringLiteral("10.231.0.2"));
    ASSERT_TRUE(cable.WaitReady());
    SearchAndChange(pc, cable, {});
}

// The printer on the cable, the default route on another interface (Wi-Fi),
// where another printer answers too: the broadcast leaves by both.
TEST_F(NetNamespaceTest, DefaultRouteOnTheOtherInterface)
{
    NetNamespaces nets;
    const QString pc = nets.Add(QStringLiteral("pc"));
    const QString printer = nets.Add(QStringLiteral("pr"));
    const QString wifi = nets.Add(QStringLiteral("wl"));
    nets.Link(pc, QStringLiteral("10.231.0.1/24"), printer, {QStringLiteral("10.231.0.2/24")});
    nets.Link(pc, QStringLiteral("10.232.0.1/24"), wifi,
              {QStringLiteral("10.232.0.254/24"), QStringLiteral("10.232.0.2/24")});
    // The default route leaves through the Wi-Fi link, while the printer sits on the other link.
    // The search must still find both printers.
    nets.Run({"-n", pc, "route", "add", "default", "via", "10.232.0.254"});
    if (!nets.Ok())
        GTEST_SKIP() << "cannot make network namespaces here (needs root and iproute2): "
                     << nets.Why().toStdString();

    SimInNamespace cable(printer, Path(QStringLiteral("cable")), QStringLiteral("10.231.0.2"));
    SimInNamespace office(wifi, Path(QStringLiteral("office")), QStringLiteral("10.232.0.2"));
    ASSERT_TRUE(cable.WaitReady());
    ASSERT_TRUE(office.WaitReady());
    SearchAndChange(pc, cable, {QStringLiteral("10.232.0.2")});
    // The other printer heard the change too and kept its own settings.
    EXPECT_TRUE(office.Log().contains(QStringLiteral(", not mine, ignored")));
    EXPECT_FALSE(office.Log().contains(QStringLiteral("committed")));
}

// No interface a broadcast can leave by: a failure, never a finished search
// or a completed change.
TEST_F(NetNamespaceTest, NoInterfaceToSendByFailsBothCommands)
{
    NetNamespaces nets;
    // The namespace has only its loopback interface, so a broadcast has no interface to leave by.
    const QString pc = nets.Add(QStringLiteral("lo"));
    if (!nets.Ok())
        GTEST_SKIP() << "cannot make network namespaces here (needs root and iproute2): "
                     << nets.Why().toStdString();

    // The new address is a value inside the record; the namespace has only
    // its loopback, so nothing can leave it, let alone reach that address.
    const QStringList commands[] = {
        {"--via", "udp", "net", "search"},
        {"--via", "udp", "net", "set", "--mac", "00:1D:9A:00:00:01", "--ip", "10.231.0.60",
         "--subnet", "255.255.255.0", "--gateway", "10.231.0.254", "--yes"},
    };
    // Both commands fail the same way: status 1, the send-failure message, neither success
    // message, and empty standard output.
    for (const QStringList &command : commands) {
        const CliResult r = m_cli.RunInNamespace(pc, command);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.status, 1) << command.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(
            QStringLiteral("The request could not be sent on any network interface")))
            << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("finished searching")));
        EXPECT_FALSE(r.err.contains(QStringLiteral("Update Complete.")));
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST_F(NetE2eTest, RealBroadcastBetweenTwoNamespaces)
{
    NetNamespaces nets;
    const QString pcNs = nets.Add(QStringLiteral("pc"));
    const QString printersNs = nets.Add(QStringLiteral("pr"));
    nets.Link(pcNs, QStringLiteral("10.231.0.1/24"), printersNs,
              {QStringLiteral("10.231.0.2/24"), QStringLiteral("10.231.0.3/24")});
    // The PC's default route goes out through its end of the last link, so the broadcast leaves by
    // the veth.
    nets.Run({"-n", pcNs, "route", "add", "default", "dev", nets.LastLinkEnd()});
    if (!nets.Ok())
        GTEST_SKIP() << "cannot make network namespaces here (needs root and iproute2): "
                     << nets.Why().toStdString();

    // Starts a simulator in the printers namespace. TCP is off, UDP is on the given address, and
    // its standard error is forwarded to the test's output.
    auto start = [&](const QString &state, const QString &address) {
        auto proc = std::make_unique<QProcess>();
        proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc->start(QStringLiteral("ip"), {"netns", "exec", printersNs, PRINTER_SIM_BIN, "--state",
                                           state, "--tcp", "off", "--udp", address});
        return proc;
    };
    auto sim1 = start(Path(QStringLiteral("sim1")), QStringLiteral("10.231.0.2"));
    auto sim2 = start(Path(QStringLiteral("sim2")), QStringLiteral("10.231.0.3"));
    // Each simulator must print its ready line and still be running. A process that exits first
    // ends the wait early and fails the ASSERT_EQ.
    for (QProcess *p : {sim1.get(), sim2.get()}) {
        QByteArray out;
        ASSERT_TRUE(WaitFor([p, &out] {
            p->waitForReadyRead(20);
            out += p->readAll();
            return out.contains("printer-sim ready") || p->state() == QProcess::NotRunning;
        }));
        ASSERT_EQ(p->state(), QProcess::Running);
    }
    // Terminate, wait 5 s, kill if still running, then wait again. The same shutdown as
    // SimInNamespace's destructor.
    auto stop = [](QProcess &p) {
        p.terminate();
        if (!p.waitForFinished(5000))
            p.kill();
        p.waitForFinished(5000);
    };

    // Runs the search in the PC's namespace directly through `ip netns exec`, with the temporary
    // directory as working directory. It returns the rows of the search's standard output.
    auto search = [&](bool withStrays) {
        QProcess cli;
        cli.setWorkingDirectory(m_dir.path());
        cli.start(QStringLiteral("ip"),
                  {"netns", "exec", pcNs, PRTOOL_CLI_BIN, "--via", "udp", "net", "search"});
        if (withStrays) {
            // While the search listens, once both printers have answered:
            // stray datagrams from the printers' side, then one more printer;
            // the strays neither end the search nor make rows.
            for (const char *log : {"sim1/sim.log", "sim2/sim.log"}) {
                const QString path = Path(QString::fromLatin1(log));
                EXPECT_TRUE(WaitFor([&] {
                    QFile f(path);
                    return f.open(QIODevice::ReadOnly) && f.readAll().contains("search, answered");
                }));
            }
            // A socket opened from the printers' namespace for 10.231.0.3. EXPECT_GE records a
            // failure but does not stop the test.
            const int fd = NetNamespaces::SocketIn(printersNs, QStringLiteral("10.231.0.3"));
            EXPECT_GE(fd, 0);
            // Every datagram goes to the PC's address at port 2918.
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(2918);
            ::inet_pton(AF_INET, "10.231.0.1", &to.sin_addr);
            // The record is 25 bytes from the hex groups. Eight zero bytes and two more bytes make
            // good 35 bytes long, with indexes 0..34.
            QByteArray good = QByteArray::fromHex("AAAA01"
                                                  "0AE70063"
                                                  "FFFFFF00"
                                                  "0AE70001"
                                                  "001D9A000063"
                                                  "00"
                                                  "1771"
                                                  "64");
            good += QByteArray(8, '\0') + QByteArray::fromHex("5555");
            // lead differs from good only in its first byte, and trail only in its last byte,
            // index 34. good + "!" is one byte too long. The unchanged good is sent last and is
            // the one more printer, while the three strays must make no rows.
            QByteArray lead = good, trail = good;
            lead[0] = 0x00;
            trail[34] = 0x00;
            for (const QByteArray &d : {good + "!", lead, trail, good})
                ::sendto(fd, d.constData(), static_cast<size_t>(d.size()), 0,
                         reinterpret_cast<const sockaddr *>(&to), sizeof to);
            // The socket is closed only when it was opened.
            if (fd >= 0)
                ::close(fd);
        }
        EXPECT_TRUE(cli.waitForFinished(30000));
        EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
        return Rows(QString::fromUtf8(cli.readAllStandardOutput()));
    };

    // With the strays, exactly three rows are expected: the two simulators and the record from the
    // unchanged datagram.
    QStringList rows = search(true);
    ASSERT_EQ(rows.size(), 3) << rows.join('\n').toStdString();
    QStringList ips;
    for (const QString &row : rows)
        ips << row.section(QLatin1Char('\t'), 0, 0);
    ips.sort();
    EXPECT_EQ(ips, QStringList({"10.231.0.2", "10.231.0.3", "10.231.0.99"}));
    // The rows come in arrival order. The injected record was sent after both simulators had
    // answered, so its row comes last.
    EXPECT_EQ(rows.last().section(QLatin1Char('\t'), 0, 0), QStringLiteral("10.231.0.99"));
    QString mac1;
    for (const QString &row : rows) {
        if (row.startsWith(QLatin1String("10.231.0.2\t")))
            mac1 = MacOf(row);
    }
    ASSERT_FALSE(mac1.isEmpty());

    // The new settings are values inside the record the printer takes (an
    // address of the namespaces' own subnet); the request is a broadcast in the
    // PC's namespace and nothing is ever sent to the new address.
    QProcess set;
    set.setWorkingDirectory(m_dir.path());
    // The set is a broadcast in the PC's namespace that names mac1. Only that printer takes the
    // new address.
    set.start(QStringLiteral("ip"), {"netns", "exec", pcNs, PRTOOL_CLI_BIN, "--via", "udp", "net",
                                     "set", "--mac", mac1, "--ip", "10.231.0.50", "--subnet",
                                     "255.255.255.0", "--gateway", "10.231.0.254", "--yes"});
    ASSERT_TRUE(set.waitForFinished(30000));
    EXPECT_EQ(set.exitCode(), 0) << set.readAllStandardError().toStdString();

    rows = search(false);
    ASSERT_EQ(rows.size(), 2) << rows.join('\n').toStdString();
    ips.clear();
    for (const QString &row : rows)
        ips << row.section(QLatin1Char('\t'), 0, 0);
    ips.sort();
    EXPECT_EQ(ips, QStringList({"10.231.0.3", "10.231.0.50"}));

    // Both simulators are stopped explicitly before their QProcess objects are destroyed.
    stop(*sim1);
    stop(*sim2);
}

} // namespace
