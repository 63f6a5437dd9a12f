// prtool-cli net search|set against printer-sim: over UDP on loopback (the
// simulator on an address of its own), over its USB stand-in, and with real
// broadcasts between two network namespaces joined by a veth link.

#include "tests/e2e/E2eSupport.h"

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

QStringList Rows(const QString &out)
{
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString MacOf(const QString &row)
{
    return row.split(QLatin1Char('\t')).value(4);
}

// printer-sim on UDP only; ready once it says so.
std::unique_ptr<Simulator> UdpSimulator(const QString &state, const QString &address, quint16 port)
{
    auto sim = std::make_unique<Simulator>(
        state, QString(), QStringList{"--udp", QStringLiteral("%1:%2").arg(address).arg(port)},
        Simulator::PtyInArgs::Yes);
    return sim;
}

quint16 FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof in;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&in), sizeof in) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&in), &size) == 0)
        port = ntohs(in.sin_port);
    ::close(fd);
    return port;
}

class NetE2eTest : public ::testing::Test {
protected:
    NetE2eTest() : m_cli(m_dir.path()) {}
    QString Path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    Cli m_cli;
};

// One machine: the simulator on 127.0.0.2, the requests pointed at it.
TEST_F(NetE2eTest, UdpSearchThenSetThenSearchOnLoopback)
{
    const quint16 port = FreePort();
    auto sim = UdpSimulator(Path(QStringLiteral("sim")), QStringLiteral("127.0.0.2"), port);
    ASSERT_TRUE(sim->WaitReady());
    m_cli.SetEnv(QStringLiteral("PRTOOL_NETCFG_BROADCAST"), QStringLiteral("127.0.0.2"));
    m_cli.SetEnv(QStringLiteral("PRTOOL_NETCFG_PORT"), QString::number(port));

    CliResult r = m_cli.Run({"--via", "udp", "net", "search"});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    QStringList rows = Rows(r.out);
    ASSERT_EQ(rows.size(), 1) << r.out.toStdString();
    const QString mac = MacOf(rows[0]);
    EXPECT_EQ(rows[0],
              QStringLiteral("127.0.0.2\t6001\t255.0.0.0\t0.0.0.0\t%1\tPALDO-100").arg(mac));
    EXPECT_TRUE(r.err.contains(QStringLiteral("The printer has finished searching.")));

    // Refused before anything is sent: the port, the confirmation, the MAC.
    struct Refusal {
        QStringList args;
        const char *message;
    };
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
    EXPECT_EQ(sim->LogLines(QStringLiteral("UDP from")).size(), 1);

    r = m_cli.Run({"--via", "udp", "net", "set", "--mac", mac, "--ip", "127.0.0.9", "--subnet",
                   "255.255.0.0", "--gateway", "127.0.0.1", "--port", "9100", "--dhcp", "on",
                   "--yes"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Update Complete.")));
    EXPECT_TRUE(sim->WaitLog(QStringLiteral("committed over UDP")));

    r = m_cli.Run({"--via", "udp", "net", "search"});
    rows = Rows(r.out);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(
        rows[0],
        QStringLiteral("127.0.0.9 (DHCP)\t9100\t255.255.0.0\t127.0.0.1\t%1\tPALDO-100").arg(mac));
}

// The printer on the USB cable: the firmware check finds it, so neither
// command goes onto the network.
TEST_F(NetE2eTest, UsbPrinterIsSearchedAndSetOverTheCable)
{
    Simulator sim(Path(QStringLiteral("sim")), QString(),
                  {"--usb-tree", Path(QStringLiteral("usb"))}, Simulator::PtyInArgs::Yes);
    ASSERT_TRUE(sim.WaitReady());
    for (const QString &line : sim.Lines()) {
        if (!line.startsWith(QLatin1String("export ")))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        m_cli.SetEnv(line.mid(7, eq - 7), line.mid(eq + 1).remove(QLatin1Char('\'')));
    }
    // Nothing may answer over UDP: requests would go to a port nobody holds.
    m_cli.SetEnv(QStringLiteral("PRTOOL_NETCFG_BROADCAST"), QStringLiteral("127.0.0.2"));
    m_cli.SetEnv(QStringLiteral("PRTOOL_NETCFG_PORT"), QString::number(FreePort()));
    m_cli.SetEnv(QStringLiteral("PRTOOL_TIME_SCALE"), QStringLiteral("0.5"));

    CliResult r = m_cli.Run({"net", "search"}, 60000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    QStringList rows = Rows(r.out);
    ASSERT_EQ(rows.size(), 1) << r.out.toStdString();
    EXPECT_TRUE(
        rows[0].startsWith(QStringLiteral("127.0.0.1\t6001\t255.0.0.0\t0.0.0.0\t00:1D:9A:")))
        << rows[0].toStdString();
    EXPECT_TRUE(sim.LogHas(QStringLiteral("GS I 65: answered \"1.11\"")));
    EXPECT_TRUE(sim.LogHas(QStringLiteral("08 04 30 01 01: answered")));

    r = m_cli.Run({"net", "set", "--ip", "192.168.3.40", "--subnet", "255.255.255.0", "--gateway",
                   "192.168.3.1", "--port", "9100", "--yes"},
                  60000);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(sim.WaitLog(QStringLiteral("network settings set over USB: ip 192.168.3.40")));
    r = m_cli.Run({"--via", "usb", "net", "search"}, 60000);
    rows = Rows(r.out);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(
        rows[0].startsWith(QStringLiteral("192.168.3.40\t9100\t255.255.255.0\t192.168.3.1\t")));
}

TEST_F(NetE2eTest, OldUsbFirmwareStopsTheSearch)
{
    Simulator sim(Path(QStringLiteral("sim")), QString(),
                  {"--usb-tree", Path(QStringLiteral("usb")), "--firmware-version", "1.04"},
                  Simulator::PtyInArgs::Yes);
    ASSERT_TRUE(sim.WaitReady());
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

// Two network namespaces joined by a veth link: the PC's in one, two
// simulators (two addresses) in the other, real broadcasts to port 2918.
class NamespacePair {
public:
    NamespacePair()
    {
        const QString id = QString::number(::getpid());
        m_pc = QStringLiteral("prt-pc-") + id;
        m_printers = QStringLiteral("prt-pr-") + id;
        const QString a = QStringLiteral("prta") + id.right(6);
        const QString b = QStringLiteral("prtb") + id.right(6);
        m_ok = Ip({"netns", "add", m_pc}) && (m_made = 1) && Ip({"netns", "add", m_printers}) &&
               (m_made = 2) && Ip({"link", "add", a, "type", "veth", "peer", "name", b}) &&
               Ip({"link", "set", a, "netns", m_pc}) &&
               Ip({"link", "set", b, "netns", m_printers}) &&
               Ip({"-n", m_pc, "addr", "add", "10.231.0.1/24", "dev", a}) &&
               Ip({"-n", m_printers, "addr", "add", "10.231.0.2/24", "dev", b}) &&
               Ip({"-n", m_printers, "addr", "add", "10.231.0.3/24", "dev", b}) &&
               Ip({"-n", m_pc, "link", "set", a, "up"}) &&
               Ip({"-n", m_pc, "link", "set", "lo", "up"}) &&
               Ip({"-n", m_printers, "link", "set", b, "up"}) &&
               Ip({"-n", m_printers, "link", "set", "lo", "up"}) &&
               Ip({"-n", m_pc, "route", "add", "default", "dev", a});
    }
    ~NamespacePair()
    {
        if (m_made >= 2)
            Ip({"netns", "del", m_printers});
        if (m_made >= 1)
            Ip({"netns", "del", m_pc});
    }
    NamespacePair(const NamespacePair &) = delete;
    NamespacePair &operator=(const NamespacePair &) = delete;

    bool Ok() const { return m_ok; }
    QString Why() const { return m_why; }
    QString Pc() const { return m_pc; }
    QString Printers() const { return m_printers; }

    // A UDP socket made inside a namespace (a socket keeps the namespace it
    // was made in), bound to address.
    int SocketIn(const QString &ns, const QString &address) const
    {
        int result = -1;
        std::thread([&] {
            const int nsFd =
                ::open(QFile::encodeName(QStringLiteral("/var/run/netns/") + ns).constData(),
                       O_RDONLY | O_CLOEXEC);
            if (nsFd < 0 || ::setns(nsFd, CLONE_NEWNET) != 0) {
                if (nsFd >= 0)
                    ::close(nsFd);
                return;
            }
            ::close(nsFd);
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in in{};
            in.sin_family = AF_INET;
            ::inet_pton(AF_INET, address.toLatin1().constData(), &in.sin_addr);
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&in), sizeof in) == 0)
                result = fd;
            else if (fd >= 0)
                ::close(fd);
        }).join();
        return result;
    }

private:
    bool Ip(const QStringList &args)
    {
        QProcess ip;
        ip.setProcessChannelMode(QProcess::MergedChannels);
        ip.start(QStringLiteral("ip"), args);
        if (!ip.waitForFinished(10000) || ip.exitStatus() != QProcess::NormalExit ||
            ip.exitCode() != 0) {
            m_why = QStringLiteral("ip %1: %2")
                        .arg(args.join(' '), ip.errorString() + QLatin1Char(' ') +
                                                 QString::fromLocal8Bit(ip.readAll()).trimmed());
            return false;
        }
        return true;
    }

    QString m_pc, m_printers, m_why;
    bool m_ok = false;
    int m_made = 0;
};

TEST_F(NetE2eTest, RealBroadcastBetweenTwoNamespaces)
{
    NamespacePair ns;
    if (!ns.Ok())
        GTEST_SKIP() << "cannot make network namespaces here (needs root and iproute2): "
                     << ns.Why().toStdString();

    auto start = [&](const QString &state, const QString &address) {
        auto proc = std::make_unique<QProcess>();
        proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc->start(QStringLiteral("ip"), {"netns", "exec", ns.Printers(), PRINTER_SIM_BIN,
                                           "--state", state, "--tcp", "off", "--udp", address});
        return proc;
    };
    auto sim1 = start(Path(QStringLiteral("sim1")), QStringLiteral("10.231.0.2"));
    auto sim2 = start(Path(QStringLiteral("sim2")), QStringLiteral("10.231.0.3"));
    for (QProcess *p : {sim1.get(), sim2.get()}) {
        QByteArray out;
        ASSERT_TRUE(WaitFor([p, &out] {
            p->waitForReadyRead(20);
            out += p->readAll();
            return out.contains("printer-sim ready") || p->state() == QProcess::NotRunning;
        }));
        ASSERT_EQ(p->state(), QProcess::Running);
    }
    auto stop = [](QProcess &p) {
        p.terminate();
        if (!p.waitForFinished(5000))
            p.kill();
        p.waitForFinished(5000);
    };

    auto search = [&](bool withStrays) {
        QProcess cli;
        cli.setWorkingDirectory(m_dir.path());
        cli.start(QStringLiteral("ip"),
                  {"netns", "exec", ns.Pc(), PRTOOL_CLI_BIN, "--via", "udp", "net", "search"});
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
            const int fd = ns.SocketIn(ns.Printers(), QStringLiteral("10.231.0.3"));
            EXPECT_GE(fd, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(2918);
            ::inet_pton(AF_INET, "10.231.0.1", &to.sin_addr);
            QByteArray good = QByteArray::fromHex("AAAA01"
                                                  "0AE70063"
                                                  "FFFFFF00"
                                                  "0AE70001"
                                                  "001D9A000063"
                                                  "00"
                                                  "1771"
                                                  "64");
            good += QByteArray(8, '\0') + QByteArray::fromHex("5555");
            QByteArray lead = good, trail = good;
            lead[0] = 0x00;
            trail[34] = 0x00;
            for (const QByteArray &d : {good + "!", lead, trail, good})
                ::sendto(fd, d.constData(), static_cast<size_t>(d.size()), 0,
                         reinterpret_cast<const sockaddr *>(&to), sizeof to);
            if (fd >= 0)
                ::close(fd);
        }
        EXPECT_TRUE(cli.waitForFinished(30000));
        EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
        return Rows(QString::fromUtf8(cli.readAllStandardOutput()));
    };

    QStringList rows = search(true);
    ASSERT_EQ(rows.size(), 3) << rows.join('\n').toStdString();
    QStringList ips;
    for (const QString &row : rows)
        ips << row.section(QLatin1Char('\t'), 0, 0);
    ips.sort();
    EXPECT_EQ(ips, QStringList({"10.231.0.2", "10.231.0.3", "10.231.0.99"}));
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
    set.start(QStringLiteral("ip"), {"netns", "exec", ns.Pc(), PRTOOL_CLI_BIN, "--via", "udp",
                                     "net", "set", "--mac", mac1, "--ip", "10.231.0.50", "--subnet",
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

    stop(*sim1);
    stop(*sim2);
}

} // namespace
