// A command that is stopped (Ctrl-C, kill, a closed terminal or dropped
// session: SIGINT, SIGTERM, SIGHUP) ends with status 130, sends nothing new
// after the signal, and its last line on standard error says what the
// printer holds. One table: each command, in one phase of its work, against
// a far end that keeps it waiting (a silent printer, a printer that stopped
// reading, a network that keeps the search listening, a printer that does
// not answer a change), under each of the three signals.

#include "tests/e2e/E2eSupport.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace e2e;

namespace {

// What the far end received, and when: each chunk of bytes or datagram with
// the number of chunks seen before it.
class Received {
public:
    void Add(const QByteArray &bytes)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_chunks.push_back(bytes);
    }
    int Count() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(m_chunks.size());
    }
    QByteArray Since(int first) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        QByteArray all;
        for (size_t i = static_cast<size_t>(first); i < m_chunks.size(); ++i)
            all += m_chunks[i];
        return all;
    }
    // The datagrams whose code byte (the record's third) is code.
    int WithCode(char code) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const QByteArray &chunk : m_chunks)
            n += chunk.size() == 35 && chunk[2] == code ? 1 : 0;
        return n;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<QByteArray> m_chunks;
};

// A parallel printer that takes every byte and never answers: a
// pseudo-terminal whose far end the test reads, its slave linked as
// DIR/lp0 (the program's LPT1 under PRTOOL_DEV_ROOT=DIR).
class SilentParallelPrinter {
public:
    explicit SilentParallelPrinter(const QString &devRoot)
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        char name[128] = {};
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
            ::ptsname_r(m_master, name, sizeof name) != 0)
            return;
        QDir().mkpath(devRoot);
        if (::symlink(name, QFile::encodeName(devRoot + QStringLiteral("/lp0")).constData()) != 0)
            return;
        // Held open, so that the line does not hang up between opens.
        m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_master, POLLIN, 0};
                ::poll(&p, 1, 20);
                char buffer[4096];
                const ssize_t n = ::read(m_master, buffer, sizeof buffer);
                if (n > 0)
                    m_received.Add(QByteArray(buffer, static_cast<int>(n)));
            }
        });
        m_ok = true;
    }
    ~SilentParallelPrinter()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : {m_slave, m_master}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    SilentParallelPrinter(const SilentParallelPrinter &) = delete;
    SilentParallelPrinter &operator=(const SilentParallelPrinter &) = delete;

    bool Ok() const { return m_ok; }
    const Received &Got() const { return m_received; }

private:
    int m_master = -1;
    int m_slave = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    Received m_received;
    std::thread m_thread;
};

// The network as the program's UDP exchanges see it on loopback: requests
// go to 127.0.0.2:port, where this far end records them and never answers a
// printer's record; it keeps sending short stray datagrams to the program's
// listening port, so that every wait for a datagram goes on (a busy network,
// a printer that answers late). With afterSet it starts only once a set
// request came (the search before a change ends as usual).
class BusyNetwork {
public:
    BusyNetwork(quint16 port, bool afterSet) : m_port(port), m_bAfterSet(afterSet)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.2", &in.sin_addr);
        m_ok = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&in), sizeof in) == 0;
        if (!m_ok)
            return;
        m_thread = std::thread([this] {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(m_port);
            ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
            int tick = 0;
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                ::poll(&p, 1, 20);
                char buffer[128];
                const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
                if (n > 0)
                    m_received.Add(QByteArray(buffer, static_cast<int>(n)));
                const bool busy = !m_bAfterSet || m_received.WithCode(0x02) > 0;
                if (++tick % 10 == 0 && busy)
                    ::sendto(m_fd, "busy", 4, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
            }
        });
    }
    ~BusyNetwork()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    BusyNetwork(const BusyNetwork &) = delete;
    BusyNetwork &operator=(const BusyNetwork &) = delete;

    bool Ok() const { return m_ok; }
    const Received &Got() const { return m_received; }

private:
    quint16 m_port;
    bool m_bAfterSet;
    int m_fd = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    Received m_received;
    std::thread m_thread;
};

enum class FarEnd {
    SilentParallel, // takes every byte, never answers
    UsbFrozen,      // printer-sim's USB stand-in, stopped (SIGSTOP) before the command
    UsbRunning,     // printer-sim's USB stand-in, answering
    TcpRunning,     // printer-sim on TCP, taking bytes
    SerialRunning,  // printer-sim's pseudo-terminal, taking bytes
    Network,        // BusyNetwork
};

enum class Job { SetupGet, SetupSetRead, SetupSetNoRead, Search, NetSet, Upload, Print, Firmware };

struct StopCase {
    const char *name;
    Job job;
    FarEnd farEnd;
    // The phase: the signal comes this long after what marks it (a line of
    // the simulator's log, the far end's first bytes, the command's start).
    int afterMs;
    // The last line of standard error, as a pattern.
    const char *stoppedLine;
};

const StopCase kCases[] = {
    // Waiting for a silent parallel printer's answers (it would wait 30 s).
    {"SetupGetSilentParallel", Job::SetupGet, FarEnd::SilentParallel, 500,
     "^stopped: nothing was written to the printer$"},
    // Reading a USB printer that stopped reading, before the write.
    {"SetupSetWhileReading", Job::SetupSetRead, FarEnd::UsbFrozen, 1000,
     "^stopped: nothing was written$"},
    // In the pause while the printer restarts after the write.
    {"SetupSetWhileRestarting", Job::SetupSetNoRead, FarEnd::UsbRunning, 300,
     "^stopped: the setting was written, not read back$"},
    // Listening on a network that keeps the search going.
    {"NetSearchListening", Job::Search, FarEnd::Network, 1000,
     "^stopped: nothing was written to the printer$"},
    // Waiting for the printer's answer to the new settings.
    {"NetSetWaitingForAnswer", Job::NetSet, FarEnd::Network, 300,
     "^stopped: the printer's network settings were not changed$"},
    // A USB printer that stopped reading blocks the upload's write.
    {"UploadUsbStoppedReading", Job::Upload, FarEnd::UsbFrozen, 1500,
     "^stopped: the printer's logos were erased; it holds 0 of 3 images \\(the define was cut "
     "off after \\d images"},
    // A network printer taking bytes: the image in flight is finished.
    {"UploadTcpTakingBytes", Job::Upload, FarEnd::TcpRunning, 800,
     "^stopped: the printer's logos were erased; it holds [0-3] of 3 images$"},
    // Between print commands.
    {"PrintSerial", Job::Print, FarEnd::SerialRunning, 100,
     "^stopped: \\d+ of 255 print commands were sent, the last not confirmed; nothing more "
     "was sent$"},
    // A firmware frame blocked in a USB write.
    {"FirmwareUsbStoppedReading", Job::Firmware, FarEnd::UsbFrozen, 300,
     "^stopped: \\d+ of 614410 bytes of the program area went out; the printer holds a cut "
     "frame and must be updated again$"},
};

void PrintTo(const StopCase &c, std::ostream *os)
{
    *os << c.name;
}

class StopE2e : public ::testing::TestWithParam<std::tuple<StopCase, int>> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("work"))));
        m_cli = std::make_unique<Cli>(Path(QStringLiteral("work")));
    }
    QString Path(const QString &name) const { return m_tmp.filePath(name); }

    QTemporaryDir m_tmp;
    std::unique_ptr<Cli> m_cli;
};

// The last non-empty line of a text.
QString LastLine(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
}

TEST_P(StopE2e, ExitsWith130SendsNothingNewAndSaysWhatThePrinterHolds)
{
    const auto [c, signal] = GetParam();
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<SilentParallelPrinter> parallel;
    std::unique_ptr<BusyNetwork> network;
    QStringList connection;
    switch (c.farEnd) {
    case FarEnd::SilentParallel:
        parallel = std::make_unique<SilentParallelPrinter>(Path(QStringLiteral("lpt")));
        ASSERT_TRUE(parallel->Ok());
        m_cli->SetEnv(QStringLiteral("PRTOOL_DEV_ROOT"), Path(QStringLiteral("lpt")));
        connection = {"--device", "PALDO-100 P", "--port", "LPT1"};
        break;
    case FarEnd::UsbFrozen:
    case FarEnd::UsbRunning:
        sim = std::make_unique<Simulator>(
            Path(QStringLiteral("state")), Path(QStringLiteral("usb/dev/usb/lp0")),
            QStringList{"--usb-tree", Path(QStringLiteral("usb"))}, Simulator::PtyInArgs::Yes);
        ASSERT_TRUE(sim->WaitReady());
        m_cli->TakeExports(sim->Lines());
        connection = {"--device", "PALDO-100 U-II"};
        break;
    case FarEnd::TcpRunning:
    case FarEnd::SerialRunning:
        sim =
            std::make_unique<Simulator>(Path(QStringLiteral("state")), Path(QStringLiteral("tty")));
        ASSERT_TRUE(sim->WaitReady());
        connection =
            c.farEnd == FarEnd::TcpRunning
                ? QStringList{"--device",  "PALDO-100 E-II", "--ip",
                              "127.0.0.1", "--tcp-port",     QString::number(sim->Port())}
                : QStringList{"--device", "PALDO-100 S", "--port", sim->Link(), "--flow", "none"};
        break;
    case FarEnd::Network: {
        const quint16 port = FreeUdpPort();
        ASSERT_NE(port, 0);
        network = std::make_unique<BusyNetwork>(port, c.job == Job::NetSet);
        ASSERT_TRUE(network->Ok());
        m_cli->SetEnv(QStringLiteral("PRTOOL_NETCFG_PORT"), QString::number(port));
        connection = {"--via", "udp"};
        break;
    }
    }

    QStringList args;
    switch (c.job) {
    case Job::SetupGet: args = {"setup", "get"}; break;
    case Job::SetupSetRead: args = {"setup", "set", "left-margin=40"}; break;
    case Job::SetupSetNoRead:
        args = {"setup", "set", "--no-read", "left-margin=40", "customize-code=0A"};
        break;
    case Job::Search: args = {"net", "search"}; break;
    case Job::NetSet:
        args = {"net",      "set",       "--mac",     "00:1D:9A:01:02:03", "--ip", "127.0.0.9",
                "--subnet", "255.0.0.0", "--gateway", "127.0.0.1",         "--yes"};
        break;
    case Job::Upload:
        args = {"logo", "upload"};
        // 25,600 raster bytes each: more than the line holds.
        for (int i = 1; i <= 3; ++i)
            args << WritePicture(Path(QStringLiteral("work/long%1.png").arg(i)), 512, 400, i);
        break;
    case Job::Print: args = {"logo", "print", "all"}; break;
    case Job::Firmware: {
        const QString image = Path(QStringLiteral("work/fw.T25"));
        QByteArray bytes(0x200000, '\x5A');
        bytes.replace(0x1FFFFC, 3, "100");
        WriteFileBytes(image, bytes);
        args = {"firmware", "download", image, "--area", "program"};
        break;
    }
    }

    if (c.farEnd == FarEnd::UsbFrozen)
        sim->Signal(SIGSTOP);
    QProcess command;
    m_cli->Start(command, connection + args);
    ASSERT_TRUE(command.waitForStarted(5000));

    // The phase's mark.
    QByteArray out;
    const auto marked = [&]() -> bool {
        switch (c.job) {
        case Job::SetupGet: return parallel->Got().Count() > 0;
        case Job::SetupSetNoRead: return sim->LogHas(QStringLiteral("setup: OUT"));
        case Job::Search: return network->Got().Count() > 0;
        case Job::NetSet: return network->Got().WithCode(0x02) > 0;
        case Job::Upload:
            return c.farEnd != FarEnd::TcpRunning ||
                   sim->LogHas(QStringLiteral("tcp: connection from"));
        case Job::Print: return sim->LogLines(QStringLiteral("FS p ")).size() >= 2;
        case Job::Firmware:
            out += command.readAllStandardOutput();
            return out.contains("program area");
        case Job::SetupSetRead: return true;
        }
        return true;
    };
    ASSERT_TRUE(WaitFor(marked, 20000)) << (sim ? sim->Log().toStdString() : std::string());
    PumpUntil([] { return false; }, c.afterMs);

    const int receivedBefore = parallel  ? parallel->Got().Count()
                               : network ? network->Got().Count()
                                         : 0;
    const qsizetype printsBefore = sim ? sim->LogLines(QStringLiteral("FS p ")).size() : 0;
    ASSERT_EQ(command.state(), QProcess::Running) << "ended before the signal";
    ::kill(static_cast<pid_t>(command.processId()), signal);
    // A hang guard only: the command ends within a second of the signal.
    const CliResult r = Cli::Finish(command, 20000);
    if (c.farEnd == FarEnd::UsbFrozen)
        sim->Signal(SIGCONT);

    ASSERT_TRUE(r.finished) << "still running 20 s after the signal";
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.status, 130) << r.err.toStdString();
    const QString last = LastLine(r.err);
    EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.stoppedLine)).match(last).hasMatch())
        << last.toStdString() << "\n--- all of it:\n"
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("Complete"))) << r.err.toStdString();

    // Nothing new reached the far end after the signal.
    if (parallel) {
        PumpUntil([] { return false; }, 200);
        EXPECT_TRUE(parallel->Got().Since(receivedBefore).isEmpty())
            << parallel->Got().Since(receivedBefore).toHex().toStdString();
    }
    if (network) {
        PumpUntil([] { return false; }, 200);
        EXPECT_EQ(network->Got().Count(), receivedBefore);
        // No commit ever went out.
        EXPECT_EQ(network->Got().WithCode(0x04), 0);
    }
    if (!sim)
        return;
    // The simulator handles what it had been given before the signal.
    switch (c.job) {
    case Job::SetupSetRead:
        // Its reading was cut off: it was never put in the user setting mode.
        ASSERT_TRUE(sim->WaitLog(QStringLiteral("job ends"))) << sim->Log().toStdString();
        EXPECT_FALSE(sim->LogHas(QStringLiteral("GS ( E 1"))) << sim->Log().toStdString();
        break;
    case Job::SetupSetNoRead:
        // Written, and not asked afterwards (the printer check is not sent).
        PumpUntil([] { return false; }, 500);
        EXPECT_FALSE(sim->LogHas(QStringLiteral("GS I 1"))) << sim->Log().toStdString();
        break;
    case Job::Upload:
        if (c.farEnd == FarEnd::UsbFrozen) {
            // What the line held when the printer woke is a cut define.
            ASSERT_TRUE(sim->WaitLog(QStringLiteral("define discarded"), 20000))
                << sim->Log().toStdString();
            EXPECT_FALSE(sim->LogHas(QStringLiteral("images defined")));
        } else {
            // Ended as a whole define with as many images as were said.
            ASSERT_TRUE(sim->WaitLog(QStringLiteral("FS q: 3 images defined")))
                << sim->Log().toStdString();
            const QString line = sim->LogLines(QStringLiteral("FS q: 3 images defined")).value(0);
            const int real = static_cast<int>(line.count(QStringLiteral("512x400")));
            EXPECT_TRUE(last.contains(QStringLiteral("holds %1 of 3").arg(real)))
                << last.toStdString() << " / " << line.toStdString();
        }
        break;
    case Job::Print: {
        // No print command after the one in flight.
        PumpUntil([] { return false; }, 500);
        const qsizetype printed = sim->LogLines(QStringLiteral("FS p ")).size();
        EXPECT_LE(printed, printsBefore + 1);
        EXPECT_TRUE(last.contains(QStringLiteral("stopped: %1 of 255").arg(printed)))
            << last.toStdString() << " / " << printed;
        break;
    }
    case Job::Firmware:
        // A cut frame: the flash is as it was.
        ASSERT_TRUE(sim->WaitLog(QStringLiteral("job ends"), 20000)) << sim->Log().toStdString();
        EXPECT_FALSE(sim->LogHas(QStringLiteral("area written"))) << sim->Log().toStdString();
        break;
    case Job::SetupGet:
    case Job::Search:
    case Job::NetSet: break;
    }
}

std::string StopName(const ::testing::TestParamInfo<std::tuple<StopCase, int>> &info)
{
    const int signal = std::get<1>(info.param);
    const char *name = signal == SIGINT ? "Sigint" : signal == SIGTERM ? "Sigterm" : "Sighup";
    return std::string(std::get<0>(info.param).name) + name;
}

INSTANTIATE_TEST_SUITE_P(CommandSignalPhase, StopE2e,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(SIGINT, SIGTERM, SIGHUP)),
                         StopName);

} // namespace
