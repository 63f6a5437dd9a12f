// Reruns of prtool-cli provision against printer-sim: with an earlier run's
// report as the baseline, what a printer already holds is not sent again
// (checked in the simulators' logs and state, not the program's word); the
// printer is told by its MAC, so one replaced at the same address gets
// everything; --force sends everything; a dry run says per step what would
// change, and its report cannot be retried.

#include "tests/e2e/E2eSupport.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace e2e;

namespace {

QJsonObject ReadJson(const QString &path)
{
    return QJsonDocument::fromJson(ReadFileBytes(path)).object();
}

QJsonObject Row(const QJsonObject &report, const QString &name)
{
    for (const QJsonValue &p : report.value("printers").toArray()) {
        if (p.toObject().value("name").toString() == name)
            return p.toObject();
    }
    return {};
}

QJsonObject Step(const QJsonObject &row, const QString &step)
{
    for (const QJsonValue &s : row.value("steps").toArray()) {
        if (s.toObject().value("step").toString() == step)
            return s.toObject();
    }
    return {};
}

QString Result(const QJsonObject &row, const QString &step)
{
    return Step(row, step).value("result").toString();
}

int PaperCount(const QString &state)
{
    return static_cast<int>(QDir(QDir(state).filePath("paper"))
                                .entryList({QStringLiteral("*.png")}, QDir::Files)
                                .size());
}

// A TCP port of loopback that nothing listens on.
int FreeTcpPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof in;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&in), sizeof in) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&in), &size) == 0)
        port = ntohs(in.sin_port);
    ::close(fd);
    return port;
}

// The process among the children of parent that holds the TCP connection
// whose local port is port (the far end of a connection this test accepted);
// 0 when none does.
pid_t ChildConnectedTo(pid_t parent, int listenerPort)
{
    // A client's row names the listener's port as its remote end.
    QStringList sockets;
    const QStringList rows =
        QString::fromLatin1(ReadFileBytes(QStringLiteral("/proc/net/tcp"))).split('\n');
    for (const QString &row : rows) {
        const QStringList cols = row.simplified().split(' ');
        if (cols.size() > 9 && cols[2].section(':', 1).toInt(nullptr, 16) == listenerPort)
            sockets << QStringLiteral("socket:[%1]").arg(cols[9]);
    }
    if (sockets.isEmpty())
        return 0;
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString stat = QString::fromLatin1(ReadFileBytes("/proc/" + pid + "/stat"));
        // pid (name) state ppid ...
        if (stat.mid(stat.lastIndexOf(')') + 2).section(' ', 1, 1).toInt() != parent)
            continue;
        const QDir fds("/proc/" + pid + "/fd");
        for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            // The link's target "socket:[inode]" comes back as a path.
            const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
            if (std::any_of(sockets.begin(), sockets.end(),
                            [&](const QString &socket) { return target.endsWith(socket); }))
                return static_cast<pid_t>(pid.toInt());
        }
    }
    return 0;
}

// The simulator's MAC, as its log states it.
QString MacOf(const Simulator &sim)
{
    return QRegularExpression("mac ([0-9A-F:]{17})").match(sim.Log()).captured(1);
}

// What a printer was sent since a point of its log: the writes a rerun must
// not make.
struct Sent {
    int erases = 0;      // FS q: the NV memory erased and rewritten
    int logoValues = 0;  // the top and bottom logo written
    int setupWrites = 0; // settings written
    int networkSets = 0; // network settings taken over UDP
};

Sent SentSince(const Simulator &sim, qsizetype from)
{
    const QString log = sim.Log().mid(from);
    return Sent{static_cast<int>(log.count(QStringLiteral("FS q:"))),
                static_cast<int>(log.count(QStringLiteral("logo values:"))),
                static_cast<int>(log.count(QStringLiteral("user setting mode"))),
                static_cast<int>(log.count(QStringLiteral("committed over UDP")))};
}

class ProvisionRerun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        ASSERT_TRUE(QDir().mkpath(Work()));
        m_cli = std::make_unique<Cli>(Work());
        WritePicture(WorkFile("top.png"), 200, 60, 1);
        WritePicture(WorkFile("bottom.png"), 120, 40, 2);
    }

    QString Work() const { return m_tmp.filePath(QStringLiteral("work")); }
    QString WorkFile(const QString &name) const { return QDir(Work()).filePath(name); }
    QString Path(const QString &name) const { return m_tmp.filePath(name); }

    // A printer-sim on loopback TCP without a pseudo-terminal.
    std::unique_ptr<Simulator> Start(const QString &state, const QStringList &extra = {})
    {
        auto sim =
            std::make_unique<Simulator>(Path(state), QString(), extra, Simulator::PtyInArgs::Yes);
        EXPECT_TRUE(sim->WaitReady()) << state.toStdString();
        return sim;
    }

    // TCP printers p1.. at the ports, with two logos, the logo values, a
    // setting and the test receipt when something changed.
    QString WritePlan(const QList<int> &ports, const QString &extra = QString())
    {
        QString text = QStringLiteral("[defaults]\n"
                                      "device = \"PALDO-100 E-II\"\n"
                                      "logos = [\"top.png\", \"bottom.png\"]\n"
                                      "top-logo = 1\n"
                                      "bottom-logo = 2\n"
                                      "test-receipt = true\n") +
                       extra + QStringLiteral("[defaults.setup]\ncode-page = 16\n");
        for (int i = 0; i < ports.size(); ++i)
            text += QStringLiteral("\n[[printer]]\nname = \"p%1\"\nip = \"127.0.0.1\"\n"
                                   "tcp-port = %2\n")
                        .arg(i + 1)
                        .arg(ports[i]);
        const QString plan = WorkFile(QStringLiteral("plan.toml"));
        WriteFileBytes(plan, text.toUtf8());
        return plan;
    }

    CliResult Provision(const QString &plan, const QStringList &args)
    {
        const CliResult r = m_cli->Run(QStringList{"provision", plan} + args, 120000);
        EXPECT_TRUE(r.finished && !r.crashed);
        return r;
    }

    QTemporaryDir m_tmp;
    std::unique_ptr<Cli> m_cli;
};

TEST_F(ProvisionRerun, ARerunWithTheBaselineSendsNothingAndAChangedConversionSendsTheLogos)
{
    auto s1 = Start("s1");
    auto s2 = Start("s2");
    const QString plan = WritePlan({s1->Port(), s2->Port()});

    const CliResult first = Provision(plan, {"--report", WorkFile("r1.json")});
    ASSERT_EQ(first.status, 0) << first.out.toStdString() << first.err.toStdString();
    const QJsonObject r1 = ReadJson(WorkFile("r1.json"));
    EXPECT_FALSE(r1.value("dry_run").toBool(true));
    EXPECT_TRUE(r1.value("baseline").isNull());
    const QJsonObject p1 = Row(r1, "p1");
    EXPECT_EQ(p1.value("result").toString(), "ok");
    EXPECT_TRUE(p1.value("changed").toBool());
    EXPECT_EQ(p1.value("address").toString(), QStringLiteral("127.0.0.1:%1").arg(s1->Port()));
    for (const QString step : {"setup", "logos", "logo-set", "test-receipt"}) {
        EXPECT_EQ(Result(p1, step), "ok") << step.toStdString();
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$")
                        .match(Step(p1, step).value("fingerprint").toString())
                        .hasMatch())
            << step.toStdString();
    }
    // Both printers got the same logos: the same fingerprint.
    EXPECT_EQ(Step(p1, "logos").value("fingerprint"),
              Step(Row(r1, "p2"), "logos").value("fingerprint"));
    for (const auto *sim : {s1.get(), s2.get()}) {
        EXPECT_EQ(PaperCount(Path(sim == s1.get() ? "s1" : "s2")), 1);
        EXPECT_EQ(SentSince(*sim, 0).erases, 1);
    }

    // Twice with the baseline of the run before: nothing is sent, and the
    // third run still names the time the logos were really sent.
    const qsizetype log1 = s1->Log().size();
    const qsizetype log2 = s2->Log().size();
    const QString sentAt = Step(p1, "logos").value("sent").toString();
    ASSERT_FALSE(sentAt.isEmpty());
    for (const char *run : {"r2", "r3"}) {
        SCOPED_TRACE(run);
        const QString baseline =
            WorkFile(QString::fromLatin1(run) == QLatin1String("r2") ? QStringLiteral("r1.json")
                                                                     : QStringLiteral("r2.json"));
        const QString report = WorkFile(QStringLiteral("%1.json").arg(QLatin1String(run)));
        const CliResult again = Provision(plan, {"--baseline", baseline, "--report", report});
        EXPECT_EQ(again.status, 0) << again.out.toStdString() << again.err.toStdString();
        const QJsonObject r = ReadJson(report);
        EXPECT_EQ(r.value("baseline").toString(), baseline);
        for (const QString name : {"p1", "p2"}) {
            const QJsonObject row = Row(r, name);
            EXPECT_EQ(row.value("result").toString(), "ok");
            EXPECT_FALSE(row.value("changed").toBool(true)) << name.toStdString();
            for (const QString step : {"setup", "logos", "logo-set", "test-receipt"})
                EXPECT_EQ(Result(row, step), "unchanged") << step.toStdString();
            EXPECT_EQ(Step(row, "logos").value("message").toString(),
                      QStringLiteral("2 logos as sent %1").arg(sentAt));
            EXPECT_EQ(Step(row, "logos").value("sent").toString(), sentAt);
            EXPECT_TRUE(Step(row, "logo-set").value("message").toString().contains("as sent "));
        }
        for (const auto &[sim, from] : {std::pair{s1.get(), log1}, std::pair{s2.get(), log2}}) {
            const Sent sent = SentSince(*sim, from);
            EXPECT_EQ(sent.erases, 0);
            EXPECT_EQ(sent.logoValues, 0);
            EXPECT_EQ(sent.setupWrites, 0);
            EXPECT_TRUE(sim->Log().mid(from).contains("tcp: connection from"))
                << "the setup was not read";
        }
        EXPECT_EQ(PaperCount(Path("s1")), 1);
        EXPECT_EQ(PaperCount(Path("s2")), 1);
    }

    // Another threshold converts other rasters: the logos go again, the logo
    // values do not, and the receipt shows the change.
    const QString changed = WritePlan({s1->Port(), s2->Port()}, "threshold = 60\n");
    const CliResult fourth =
        Provision(changed, {"--baseline", WorkFile("r3.json"), "--report", WorkFile("r4.json")});
    EXPECT_EQ(fourth.status, 0) << fourth.out.toStdString() << fourth.err.toStdString();
    const QJsonObject r4 = Row(ReadJson(WorkFile("r4.json")), "p1");
    EXPECT_TRUE(r4.value("changed").toBool());
    EXPECT_EQ(Result(r4, "logos"), "ok");
    EXPECT_NE(Step(r4, "logos").value("fingerprint"), Step(p1, "logos").value("fingerprint"));
    EXPECT_EQ(Result(r4, "logo-set"), "unchanged");
    EXPECT_EQ(Result(r4, "test-receipt"), "ok");
    EXPECT_EQ(SentSince(*s1, log1).erases, 1);
    EXPECT_EQ(SentSince(*s1, log1).logoValues, 0);
    EXPECT_EQ(PaperCount(Path("s1")), 2);
}

// The baseline is what the report says, not what the printer holds now:
// logos erased behind the program's back stay erased on a rerun with the
// baseline, and --force sends everything again.
TEST_F(ProvisionRerun, LogosErasedOutOfBandComeBackWithForce)
{
    auto sim = Start("s");
    const QString plan = WritePlan({sim->Port()});
    ASSERT_EQ(Provision(plan, {"--report", WorkFile("r1.json")}).status, 0);
    const QString nv1 = QDir(Path("s")).filePath("nv/001.png");
    ASSERT_TRUE(QFileInfo::exists(nv1));

    const CliResult erase =
        m_cli->Run({"--device", "PALDO-100 E-II", "--ip", "127.0.0.1", "--tcp-port",
                    QString::number(sim->Port()), "logo", "erase"},
                   60000);
    ASSERT_EQ(erase.status, 0) << erase.err.toStdString();
    ASSERT_FALSE(QFileInfo::exists(nv1));

    const qsizetype before = sim->Log().size();
    const CliResult trusted =
        Provision(plan, {"--baseline", WorkFile("r1.json"), "--report", WorkFile("r2.json")});
    EXPECT_EQ(trusted.status, 0) << trusted.err.toStdString();
    EXPECT_EQ(Result(Row(ReadJson(WorkFile("r2.json")), "p1"), "logos"), "unchanged");
    EXPECT_EQ(SentSince(*sim, before).erases, 0);
    EXPECT_FALSE(QFileInfo::exists(nv1));

    const CliResult forced = Provision(
        plan, {"--baseline", WorkFile("r1.json"), "--force", "--report", WorkFile("r3.json")});
    EXPECT_EQ(forced.status, 0) << forced.err.toStdString();
    const QJsonObject row = Row(ReadJson(WorkFile("r3.json")), "p1");
    EXPECT_TRUE(row.value("changed").toBool());
    for (const QString step : {"logos", "logo-set", "test-receipt"})
        EXPECT_EQ(Result(row, step), "ok") << step.toStdString();
    EXPECT_TRUE(QFileInfo::exists(nv1));
    EXPECT_TRUE(QFileInfo::exists(QDir(Path("s")).filePath("nv/002.png")));
    EXPECT_EQ(SentSince(*sim, before).erases, 1);
    EXPECT_EQ(SentSince(*sim, before).logoValues, 1);
    EXPECT_EQ(PaperCount(Path("s")), 2);
}

// The printer at a plan's address is told by the MAC its network record
// states: the same printer is skipped, another one put in its place is not.
TEST_F(ProvisionRerun, APrinterReplacedAtTheSameAddressIsNotSkipped)
{
    const quint16 udp = FreeUdpPort();
    m_cli->SetEnv(QStringLiteral("PRTOOL_NETCFG_BROADCAST"), QStringLiteral("127.0.0.2"));
    m_cli->SetEnv(QStringLiteral("PRTOOL_NETCFG_PORT"), QString::number(udp));
    // Each record states the plan's address; the MAC comes from the state
    // folder, so the two simulators differ in it.
    for (const QString state : {"a", "b"}) {
        ASSERT_TRUE(QDir().mkpath(Path(state)));
        WriteFileBytes(QDir(Path(state)).filePath("network.txt"), "ip=127.0.0.1\n");
    }
    const QStringList answers{"--udp", QStringLiteral("127.0.0.2:%1").arg(udp)};
    auto first = Start("a", answers);
    const int port = first->Port();
    const QString macA = MacOf(*first);
    ASSERT_FALSE(macA.isEmpty());
    const QString plan = WritePlan({port});

    ASSERT_EQ(Provision(plan, {"--report", WorkFile("r1.json")}).status, 0);
    EXPECT_EQ(Row(ReadJson(WorkFile("r1.json")), "p1").value("mac").toString(), macA);
    const qsizetype before = first->Log().size();
    ASSERT_EQ(Provision(plan, {"--baseline", WorkFile("r1.json"), "--report", WorkFile("r2.json")})
                  .status,
              0);
    EXPECT_EQ(Result(Row(ReadJson(WorkFile("r2.json")), "p1"), "logos"), "unchanged");
    EXPECT_EQ(SentSince(*first, before).erases, 0);
    first->Stop(false);
    first.reset();

    auto second =
        Start("b", answers + QStringList{"--tcp", QStringLiteral("127.0.0.1:%1").arg(port)});
    ASSERT_EQ(second->Port(), port);
    const QString macB = MacOf(*second);
    ASSERT_FALSE(macB.isEmpty());
    ASSERT_NE(macA, macB);
    const CliResult r =
        Provision(plan, {"--baseline", WorkFile("r1.json"), "--report", WorkFile("r3.json")});
    EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    const QJsonObject row = Row(ReadJson(WorkFile("r3.json")), "p1");
    EXPECT_EQ(row.value("mac").toString(), macB);
    EXPECT_EQ(row.value("family").toString(), "PALDO-100");
    EXPECT_TRUE(row.value("changed").toBool());
    for (const QString step : {"logos", "logo-set", "test-receipt"})
        EXPECT_EQ(Result(row, step), "ok") << step.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(Path("b")).filePath("nv/002.png")));
    EXPECT_EQ(SentSince(*second, 0).logoValues, 1);
    EXPECT_EQ(PaperCount(Path("b")), 1);
}

// A USB printer is told by its USB serial number: the same one is skipped,
// another plugged in its place is not.
TEST_F(ProvisionRerun, AUsbPrinterIsToldByItsSerialNumber)
{
    const QString node = Path("usb/dev/usb/lp0");
    const auto plugIn = [&](const QString &state, const QString &serial) {
        auto sim = std::make_unique<Simulator>(
            Path(state), node, QStringList{"--usb-tree", Path("usb"), "--usb-serial", serial},
            Simulator::PtyInArgs::Yes);
        EXPECT_TRUE(sim->WaitReady());
        m_cli->TakeExports(sim->Lines());
        return sim;
    };
    const QString plan = WorkFile("plan.toml");
    WriteFileBytes(plan, "[[printer]]\nname = \"bench\"\ndevice = \"PALDO-100 U-II\"\n"
                         "logos = [\"top.png\"]\ntop-logo = 1\n");

    auto first = plugIn("a", "SN-0007");
    ASSERT_EQ(Provision(plan, {"--report", WorkFile("r1.json")}).status, 0);
    const QJsonObject r1 = Row(ReadJson(WorkFile("r1.json")), "bench");
    EXPECT_EQ(r1.value("usb_serial").toString(), "SN-0007");
    EXPECT_EQ(r1.value("address").toString(), node);
    const qsizetype before = first->Log().size();
    ASSERT_EQ(Provision(plan, {"--baseline", WorkFile("r1.json"), "--report", WorkFile("r2.json")})
                  .status,
              0);
    const QJsonObject r2 = Row(ReadJson(WorkFile("r2.json")), "bench");
    EXPECT_EQ(Result(r2, "logos"), "unchanged");
    EXPECT_EQ(Result(r2, "logo-set"), "unchanged");
    EXPECT_EQ(SentSince(*first, before).erases + SentSince(*first, before).logoValues, 0);
    first->Stop(false);
    first.reset();

    auto second = plugIn("b", "SN-0008");
    const CliResult r =
        Provision(plan, {"--baseline", WorkFile("r1.json"), "--report", WorkFile("r3.json")});
    EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    const QJsonObject r3 = Row(ReadJson(WorkFile("r3.json")), "bench");
    EXPECT_EQ(r3.value("usb_serial").toString(), "SN-0008");
    EXPECT_EQ(Result(r3, "logos"), "ok");
    EXPECT_EQ(Result(r3, "logo-set"), "ok");
    EXPECT_TRUE(QFileInfo::exists(QDir(Path("b")).filePath("nv/001.png")));
}

// A printer found by its MAC and moved to its new address: a rerun with the
// baseline finds it there and sends no network change.
TEST_F(ProvisionRerun, ANetworkChangeIsNotSentAgain)
{
    const quint16 udp = FreeUdpPort();
    const int newPort = FreeTcpPort();
    m_cli->SetEnv(QStringLiteral("PRTOOL_NETCFG_BROADCAST"), QStringLiteral("127.0.0.2"));
    m_cli->SetEnv(QStringLiteral("PRTOOL_NETCFG_PORT"), QString::number(udp));
    auto sim = Start("s", {"--udp", QStringLiteral("127.0.0.2:%1").arg(udp), "--follow-network"});
    const QString mac = MacOf(*sim);
    ASSERT_FALSE(mac.isEmpty());
    const QString plan = WorkFile("plan.toml");
    WriteFileBytes(plan, QStringLiteral("[[printer]]\nname = \"moved\"\n"
                                        "device = \"PALDO-100 E-II\"\nmac = \"%1\"\n"
                                        "top-logo = 1\n"
                                        "network = { ip = \"127.0.0.9\", subnet = \"255.0.0.0\", "
                                        "gateway = \"127.0.0.1\", port = %2 }\n")
                             .arg(mac)
                             .arg(newPort)
                             .toUtf8());

    const CliResult first = Provision(plan, {"--report", WorkFile("r1.json")});
    ASSERT_EQ(first.status, 0) << first.out.toStdString() << first.err.toStdString();
    ASSERT_EQ(SentSince(*sim, 0).networkSets, 1);
    const qsizetype before = sim->Log().size();

    const CliResult again =
        Provision(plan, {"--baseline", WorkFile("r1.json"), "--report", WorkFile("r2.json")});
    EXPECT_EQ(again.status, 0) << again.out.toStdString() << again.err.toStdString();
    const QJsonObject row = Row(ReadJson(WorkFile("r2.json")), "moved");
    EXPECT_EQ(Step(row, "find").value("message").toString(),
              QStringLiteral("at 127.0.0.9:%1").arg(newPort));
    EXPECT_EQ(Result(row, "network"), "unchanged");
    EXPECT_TRUE(Step(row, "network").value("message").toString().startsWith("as sent "));
    EXPECT_EQ(Result(row, "logo-set"), "unchanged");
    EXPECT_FALSE(row.value("changed").toBool(true));
    const Sent sent = SentSince(*sim, before);
    EXPECT_EQ(sent.networkSets, 0);
    EXPECT_FALSE(sim->Log().mid(before).contains(": set ")) << "network settings were sent";
    EXPECT_EQ(sent.logoValues, 0);
}

// A dry run reads and compares: per step would-change or unchanged, per
// printer would-change, unchanged or failed (not read), marked as a dry run;
// nothing is written, and its report is no report to retry.
TEST_F(ProvisionRerun, ADryRunSaysPerStepWhatWouldChangeWithAndWithoutABaseline)
{
    auto sim = Start("s");
    const QString plan = WritePlan({sim->Port(), FreeTcpPort()});

    const CliResult dry = Provision(plan, {"--dry-run", "--report", WorkFile("d1.json")});
    EXPECT_EQ(dry.status, 1) << dry.out.toStdString() << dry.err.toStdString();
    const QJsonObject d1 = ReadJson(WorkFile("d1.json"));
    EXPECT_TRUE(d1.value("dry_run").toBool());
    EXPECT_TRUE(d1.value("baseline").isNull());
    const QJsonObject fresh = Row(d1, "p1");
    EXPECT_EQ(fresh.value("result").toString(), "would-change");
    for (const QString step : {"setup", "logos", "logo-set", "test-receipt"})
        EXPECT_EQ(Result(fresh, step), "would-change") << step.toStdString();
    EXPECT_TRUE(Step(fresh, "setup").value("message").toString().contains("code-page 0 -> 16"));
    EXPECT_EQ(Row(d1, "p2").value("result").toString(), "failed");
    EXPECT_TRUE(
        dry.out.contains(QStringLiteral("p1 (127.0.0.1:%1): would-change").arg(sim->Port())))
        << dry.out.toStdString();
    const Sent nothing = SentSince(*sim, 0);
    EXPECT_EQ(nothing.erases + nothing.logoValues + nothing.setupWrites, 0);
    EXPECT_EQ(PaperCount(Path("s")), 0);

    // A dry run's report is refused by --retry before anything is reached.
    const qsizetype before = sim->Log().size();
    const CliResult retry = Provision(plan, {"--retry", WorkFile("d1.json")});
    EXPECT_EQ(retry.status, 2);
    EXPECT_TRUE(retry.err.contains("is the report of a dry run")) << retry.err.toStdString();
    EXPECT_EQ(sim->Log().size(), before);

    ASSERT_EQ(Provision(plan, {"--only", "p1", "--report", WorkFile("r1.json")}).status, 0);
    // Without the baseline only the setup is read and found as it is; with
    // it, nothing would change.
    const CliResult plain = Provision(plan, {"--dry-run", "--only", "p1"});
    EXPECT_EQ(plain.status, 0) << plain.err.toStdString();
    EXPECT_TRUE(plain.out.contains("setup: unchanged")) << plain.out.toStdString();
    EXPECT_TRUE(plain.out.contains("logos: would-change")) << plain.out.toStdString();
    const qsizetype afterRun = sim->Log().size();
    const CliResult known = Provision(plan, {"--dry-run", "--only", "p1", "--baseline",
                                             WorkFile("r1.json"), "--report", WorkFile("d2.json")});
    EXPECT_EQ(known.status, 0) << known.err.toStdString();
    const QJsonObject d2 = ReadJson(WorkFile("d2.json"));
    EXPECT_TRUE(d2.value("dry_run").toBool());
    EXPECT_EQ(d2.value("baseline").toString(), WorkFile("r1.json"));
    const QJsonObject same = Row(d2, "p1");
    EXPECT_EQ(same.value("result").toString(), "unchanged");
    for (const QString step : {"setup", "logos", "logo-set", "test-receipt"})
        EXPECT_EQ(Result(same, step), "unchanged") << step.toStdString();
    EXPECT_TRUE(Step(same, "logos").value("message").toString().contains("as sent "));
    const Sent none = SentSince(*sim, afterRun);
    EXPECT_EQ(none.erases + none.logoValues + none.setupWrites, 0);
    EXPECT_EQ(PaperCount(Path("s")), 1);
}

// Each printer's commands run in a process of the printer's own: one that
// crashes fails its printer alone, the other goes on to the end.
TEST_F(ProvisionRerun, APrintersCrashedProcessFailsThatPrinterAlone)
{
    auto sim = Start("s");
    // The first printer is a listener that takes the connection and never
    // answers: its command waits there until its process is killed.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof in;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&in), sizeof in), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::fcntl(listener, F_SETFL, O_NONBLOCK), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&in), &size), 0);
    const QString plan = WorkFile("plan.toml");
    WriteFileBytes(plan, QStringLiteral("[defaults]\ndevice = \"PALDO-100 E-II\"\n"
                                        "test-receipt = \"always\"\n"
                                        "[[printer]]\nname = \"silent\"\nip = \"127.0.0.1\"\n"
                                        "tcp-port = %1\n"
                                        "[[printer]]\nname = \"sim\"\nip = \"127.0.0.1\"\n"
                                        "tcp-port = %2\n")
                             .arg(ntohs(in.sin_port))
                             .arg(sim->Port())
                             .toUtf8());

    QProcess run;
    m_cli->Start(run, {"provision", plan, "--jobs", "2", "--report", WorkFile("r.json")});
    // Each of its commands connects anew and gives up on the silence: the
    // process to kill is the child of the run that is connected now.
    std::vector<int> connections;
    pid_t worker = 0;
    QElapsedTimer waited;
    waited.start();
    while (worker <= 0 && waited.elapsed() < 30000 && run.state() != QProcess::NotRunning) {
        int c;
        while ((c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0)
            connections.push_back(c);
        worker = ChildConnectedTo(static_cast<pid_t>(run.processId()), ntohs(in.sin_port));
        if (worker <= 0)
            ::usleep(5000);
    }
    ASSERT_GT(worker, 0) << "no process of the run was connected to the first printer";
    ASSERT_EQ(::kill(worker, SIGKILL), 0);

    const CliResult r = Cli::Finish(run, 120000);
    for (const int c : connections)
        ::close(c);
    ::close(listener);
    ASSERT_TRUE(r.finished && !r.crashed);
    EXPECT_EQ(r.status, 1) << r.out.toStdString() << r.err.toStdString();
    const QJsonObject report = ReadJson(WorkFile("r.json"));
    const QJsonObject silent = Row(report, "silent");
    EXPECT_EQ(silent.value("result").toString(), "failed");
    EXPECT_EQ(Step(silent, "test-receipt").value("message").toString(),
              QStringLiteral("prtool-cli did not run to its end (at 127.0.0.1:%1)")
                  .arg(ntohs(in.sin_port)));
    EXPECT_EQ(Row(report, "sim").value("result").toString(), "ok");
    EXPECT_EQ(PaperCount(Path("s")), 1);
}

} // namespace
