// A job counts as done only once the printer has its bytes. A network
// printer that stops reading (SIGSTOP: its system still takes what fits into
// its socket, the printer itself handles nothing) or whose cable goes dead
// fails the job however far the job got; a slow serial line neither loses an
// earlier job's bytes nor makes the next job fail.

#include "tests/e2e/E2eSupport.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

using namespace e2e;

namespace {

const QString kUploadDone = QStringLiteral("Complete the NV bit image definition.");
const QString kUpdateDone = QStringLiteral("Update Complete");
const QString kNotConfirmed =
    QStringLiteral("The printer did not confirm that it received the job");
const QString kNotReached = QStringLiteral("bytes did not reach the printer.");
const QString kWriteFailed = QStringLiteral("Communication error. Can not transimitted.");

constexpr int kFirmwareSize = 0x200000;
constexpr int kProgramAt = 0x20000;
constexpr int kProgramLength = 0x96000;

// A firmware image the program accepts: 2 MiB with the "100" mark.
QByteArray WriteFirmware(const QString &path)
{
    std::mt19937 gen(31);
    QByteArray image(kFirmwareSize, '\0');
    for (char &c : image)
        c = static_cast<char>(gen() & 0xFF);
    image.replace(0x1FFFFC, 3, "100");
    WriteFileBytes(path, image);
    return image;
}

QStringList NvFiles(const QString &state)
{
    return QDir(QDir(state).filePath(QStringLiteral("nv")))
        .entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
}

// Pictures of 25,600 raster bytes each: an upload of a few is still going
// out when the printer freezes or its cable goes dead.
QStringList LongPictures(const QString &folder, int count)
{
    QStringList images;
    for (int i = 1; i <= count; ++i)
        images << WritePicture(QDir(folder).filePath(QStringLiteral("long%1.png").arg(i)), 512, 400,
                               i);
    return images;
}

// The logo files the program's profile names as the printer's logos.
QStringList LogoEntries(const QString &profile)
{
    const QStringList lines = QString::fromUtf8(ReadFileBytes(profile))
                                  .split(QRegularExpression(QStringLiteral("\\r?\\n")));
    return lines.filter(QStringLiteral("Logofile"));
}

enum class Job { Upload, Set, Firmware };

struct FrozenCase {
    const char *name;
    Job job;
    // The log line of the simulator's after whose n-th new occurrence it
    // freezes; none: frozen before the command starts.
    const char *freezeAfter;
    int occurrence;
    // Connections the command makes before it gives up.
    int connections;
};

void PrintTo(const FrozenCase &c, std::ostream *os)
{
    *os << c.name;
}

class FrozenNetworkPrinter : public ::testing::TestWithParam<FrozenCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        ASSERT_TRUE(QDir().mkpath(Work()));
        m_sim = std::make_unique<Simulator>(State(), m_tmp.filePath(QStringLiteral("tty")));
        ASSERT_TRUE(m_sim->WaitReady());
        m_cli = std::make_unique<Cli>(Work());
    }

    QString Work() const { return m_tmp.filePath(QStringLiteral("work")); }
    QString State() const { return m_tmp.filePath(QStringLiteral("state")); }
    QString WorkFile(const QString &name) const { return QDir(Work()).filePath(name); }
    QStringList Tcp() const
    {
        return {"--device",  "PALDO-100 E-II", "--ip",
                "127.0.0.1", "--tcp-port",     QString::number(m_sim->Port())};
    }
    QByteArray Flash() const
    {
        return ReadFileBytes(QDir(State()).filePath(QStringLiteral("flash.bin")));
    }
    QByteArray SetupFile() const
    {
        return ReadFileBytes(QDir(State()).filePath(QStringLiteral("setup-paldo-100.txt")));
    }

    QTemporaryDir m_tmp;
    std::unique_ptr<Simulator> m_sim;
    std::unique_ptr<Cli> m_cli;
};

TEST_P(FrozenNetworkPrinter, TheJobFailsAndNothingIsClaimed)
{
    const FrozenCase c = GetParam();
    // Something the printer holds already, so that a change shows.
    const QString earlier = WritePicture(WorkFile(QStringLiteral("earlier.png")), 64, 32, 4);
    ASSERT_EQ(m_cli->Run(Tcp() + QStringList{"logo", "upload", earlier}).status, 0);
    ASSERT_TRUE(m_sim->WaitLog(QStringLiteral("FS q: 1 image defined")));
    const QByteArray logoBefore = ReadFileBytes(m_sim->NvPicture(1));
    const QStringList logosBefore = LogoEntries(WorkFile(QStringLiteral("prtool.INI")));
    const QByteArray setupBefore = SetupFile();
    // Closed by the host, or broken by the reset that drops what a job
    // gave up on.
    const QString closed = QStringLiteral("tcp: connection ");
    const qsizetype closedBefore = m_sim->LogLines(closed).size();

    QStringList args;
    QByteArray firmware;
    int images = 0;
    switch (c.job) {
    case Job::Upload:
        if (c.freezeAfter) {
            // Still going out when the printer freezes.
            args = QStringList{"logo", "upload"} + LongPictures(Work(), 3);
            images = 3;
        } else {
            args = {"logo", "upload", QStringLiteral(PRTOOL_SAMPLES "/shop-logo.png"),
                    QStringLiteral(PRTOOL_SAMPLES "/thank-you.bmp")};
            images = 2;
        }
        // The wait for the printer's answer, and the pacing, shortened.
        m_cli->SetEnv(QStringLiteral("PRTOOL_TIME_SCALE"), QStringLiteral("0.5"));
        break;
    case Job::Set: args = {"setup", "set", "left-margin=40", "code-page=16"}; break;
    case Job::Firmware:
        firmware = WriteFirmware(WorkFile(QStringLiteral("fw.T25")));
        args = {"firmware", "download", WorkFile(QStringLiteral("fw.T25")), "--area", "program"};
        // The erase waits and the waiting animation.
        m_cli->SetEnv(QStringLiteral("PRTOOL_TIME_SCALE"), QStringLiteral("0.02"));
        break;
    }

    QProcess command;
    QElapsedTimer frozen;
    if (!c.freezeAfter) {
        m_sim->Signal(SIGSTOP);
        frozen.start();
        m_cli->Start(command, Tcp() + args);
    } else {
        const QString line = QString::fromLatin1(c.freezeAfter);
        const qsizetype seen = m_sim->LogLines(line).size();
        m_cli->Start(command, Tcp() + args);
        ASSERT_TRUE(
            WaitFor([&] { return m_sim->LogLines(line).size() >= seen + c.occurrence; }, 30000))
            << m_sim->Log().toStdString();
        m_sim->Signal(SIGSTOP);
        frozen.start();
    }
    const CliResult r = Cli::Finish(command, 120000);
    const double seconds = static_cast<double>(frozen.elapsed()) / 1000.0;
    std::cout << "[ MEASURED ] " << c.name << ": " << QString::number(seconds, 'f', 2).toStdString()
              << " s from the freeze to the command's exit" << std::endl;
    RecordProperty("freeze_to_exit_seconds", QString::number(seconds, 'f', 2).toStdString());

    // The printer, frozen still, holds nothing of the job.
    EXPECT_EQ(NvFiles(State()), QStringList{QStringLiteral("001.png")});
    EXPECT_EQ(ReadFileBytes(m_sim->NvPicture(1)), logoBefore);
    EXPECT_EQ(SetupFile(), setupBefore);
    const QByteArray flashWhileFrozen = Flash();
    EXPECT_EQ(flashWhileFrozen.count(static_cast<char>(0xFF)), flashWhileFrozen.size());
    m_sim->Signal(SIGCONT);

    ASSERT_TRUE(r.finished) << r.err.toStdString();
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(kUploadDone)) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(kUpdateDone)) << r.err.toStdString();
    // The program's own record names no logo the printer did not confirm.
    EXPECT_EQ(LogoEntries(WorkFile(QStringLiteral("prtool.INI"))), logosBefore);
    switch (c.job) {
    case Job::Upload:
        EXPECT_TRUE(r.err.contains(kNotConfirmed) || r.err.contains(kNotReached))
            << r.err.toStdString();
        break;
    case Job::Set:
        // The printer froze while it was being read: nothing was written.
        EXPECT_TRUE(r.err.contains(QStringLiteral("ERROR : Read Fail!")) ||
                    r.err.contains(QStringLiteral(": nothing was written to the printer.")))
            << r.err.toStdString();
        break;
    case Job::Firmware:
        EXPECT_TRUE(r.err.contains(QStringLiteral(" of 614410 bytes were never taken by it.")))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Run the update again"))) << r.err.toStdString();
        break;
    }

    // Woken, the printer handles what its system took in: a whole job or
    // nothing of it, never a cut one.
    ASSERT_TRUE(WaitFor(
        [&] { return m_sim->LogLines(closed).size() >= closedBefore + c.connections; }, 60000))
        << m_sim->Log().toStdString();
    const QStringList nv = NvFiles(State());
    if (nv.size() == 1)
        EXPECT_EQ(ReadFileBytes(m_sim->NvPicture(1)), logoBefore) << m_sim->Log().toStdString();
    else
        EXPECT_EQ(nv.size(), images) << nv.join(' ').toStdString();
    EXPECT_EQ(SetupFile(), setupBefore);
    const QByteArray flash = Flash();
    if (flash.count(static_cast<char>(0xFF)) != flash.size()) {
        ASSERT_EQ(flash.size(), kFirmwareSize);
        EXPECT_EQ(flash.mid(kProgramAt, kProgramLength), firmware.mid(kProgramAt, kProgramLength));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, FrozenNetworkPrinter,
    ::testing::Values(FrozenCase{"UploadFrozenBefore", Job::Upload, nullptr, 0, 1},
                      FrozenCase{"UploadFrozenDuring", Job::Upload, "tcp: connection from", 1, 1},
                      // The opening probe, then the reading: frozen as the
                      // reading begins.
                      FrozenCase{"SetFrozenWhileReading", Job::Set, "tcp: connection from", 2, 2},
                      // Frozen before the frame: the printer's system takes
                      // its beginning, then nothing more. A printer frozen
                      // once it has begun reading may already have taken the
                      // whole frame, and then the update is complete.
                      FrozenCase{"FirmwareFrozenBefore", Job::Firmware, nullptr, 0, 1}),
    [](const ::testing::TestParamInfo<FrozenCase> &info) { return std::string(info.param.name); });

// Carries bytes between a pseudo-terminal the program opens and the
// simulator's, a few at a time with a pause after each: a line far slower
// than the program writes.
class SlowLine {
public:
    explicit SlowLine(const QString &simulatorLink)
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        char name[128] = {};
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
            ::ptsname_r(m_master, name, sizeof name) != 0)
            return;
        m_simulator =
            ::open(QFile::encodeName(simulatorLink).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        if (m_simulator < 0 || ::tcgetattr(m_simulator, &raw) != 0)
            return;
        // The simulator's bytes as they are: no echo, no line editing.
        ::cfmakeraw(&raw);
        if (::tcsetattr(m_simulator, TCSANOW, &raw) != 0)
            return;
        ::fcntl(m_simulator, F_SETFL, ::fcntl(m_simulator, F_GETFL) | O_NONBLOCK);
        m_path = QString::fromLocal8Bit(name);
        m_thread = std::thread([this] { Run(); });
    }
    ~SlowLine()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : {m_master, m_simulator}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    SlowLine(const SlowLine &) = delete;
    SlowLine &operator=(const SlowLine &) = delete;

    // The line the program opens; empty when it could not be made.
    QString Path() const { return m_path; }

private:
    static constexpr int kChunk = 16;
    static constexpr auto kPause = std::chrono::milliseconds(2);

    void Run()
    {
        while (!m_stop) {
            pollfd fds[2] = {{m_master, POLLIN, 0}, {m_simulator, POLLIN, 0}};
            ::poll(fds, 2, 10);
            const bool fromProgram = Carry(m_master, m_simulator);
            const bool fromPrinter = Carry(m_simulator, m_master);
            // Also while nobody has the program's end open (it hangs up
            // between commands): never a busy loop.
            if (fromProgram || fromPrinter || (fds[0].revents & (POLLHUP | POLLERR)))
                std::this_thread::sleep_for(kPause);
        }
    }

    // One chunk, if any is there; true when one went.
    bool Carry(int from, int to)
    {
        char buffer[kChunk];
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        for (ssize_t done = 0; done < n && !m_stop;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
            if (w > 0)
                done += w;
            else
                std::this_thread::sleep_for(kPause);
        }
        return true;
    }

    int m_master = -1;
    int m_simulator = -1;
    QString m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// An upload over a slow serial line and at once a reading on the same line:
// neither the line's slowness nor the second command's open may cost the
// printer a byte of the upload, and both commands are done.
TEST(SlowSerialLine, UploadThenReadingAtOnceBothComplete)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString work = tmp.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    Simulator sim(tmp.filePath(QStringLiteral("state")), tmp.filePath(QStringLiteral("tty")));
    ASSERT_TRUE(sim.WaitReady());
    SlowLine line(sim.Link());
    ASSERT_FALSE(line.Path().isEmpty());
    Cli cli(work);
    const QStringList serial = {"--device", "PALDO-100 S", "--port", line.Path(), "--flow", "none"};
    const QStringList images = {QStringLiteral(PRTOOL_SAMPLES "/shop-logo.png"),
                                QStringLiteral(PRTOOL_SAMPLES "/thank-you.bmp")};

    const CliResult upload = cli.Run(serial + QStringList{"logo", "upload"} + images, 60000);
    const CliResult get = cli.Run(serial + QStringList{"setup", "get"}, 60000);

    ASSERT_TRUE(upload.finished && !upload.crashed);
    EXPECT_EQ(upload.status, 0) << upload.err.toStdString();
    EXPECT_TRUE(upload.err.contains(kUploadDone)) << upload.err.toStdString();
    ASSERT_TRUE(get.finished && !get.crashed);
    EXPECT_EQ(get.status, 0) << get.err.toStdString();
    EXPECT_TRUE(get.out.contains(QStringLiteral("left-margin=0\n"))) << get.out.toStdString();
    EXPECT_TRUE(get.out.contains(QStringLiteral("paper-width=80\n"))) << get.out.toStdString();

    ASSERT_TRUE(sim.WaitLog(QStringLiteral("FS q: 2 images defined"))) << sim.Log().toStdString();
    EXPECT_FALSE(sim.LogHas(QStringLiteral("discarded"))) << sim.Log().toStdString();
    for (int i = 0; i < images.size(); ++i) {
        const QString converted = QDir(work).filePath(QStringLiteral("converted%1.png").arg(i + 1));
        ASSERT_EQ(cli.Run({"convert", images[i], "--png", converted}).status, 0);
        const QImage stored(sim.NvPicture(i + 1));
        const QImage expected(converted);
        ASSERT_EQ(stored.size(), expected.size()) << i;
        QString where;
        EXPECT_TRUE(SameDots(stored, 0, 0, expected, &where)) << i << ": " << where.toStdString();
    }
}

// The printer's cable goes dead while a logo upload runs: two network
// namespaces joined by a veth link, the link taken down once the printer has
// accepted the connection.
TEST(DeadCable, UploadFailsInsteadOfHanging)
{
    NetNamespaces nets;
    const QString pc = nets.Add(QStringLiteral("pc"));
    const QString printer = nets.Add(QStringLiteral("pr"));
    // The link between the two namespaces this test makes: the printer's
    // address exists only inside them.
    const QString printerIp = QStringLiteral("10.231.7.2");
    nets.Link(pc, QStringLiteral("10.231.7.1/24"), printer, {printerIp + QStringLiteral("/24")});
    if (!nets.Ok())
        GTEST_SKIP() << "cannot make network namespaces here (needs root and iproute2): "
                     << nets.Why().toStdString();

    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString work = tmp.filePath(QStringLiteral("work"));
    const QString state = tmp.filePath(QStringLiteral("state"));
    ASSERT_TRUE(QDir().mkpath(work));
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral("ip"), NetNamespaces::Exec(printer, PRINTER_SIM_BIN,
                                                        {"--state", state, "--tcp",
                                                         printerIp + QStringLiteral(":6001")}));
    QByteArray ready;
    ASSERT_TRUE(WaitFor([&] {
        sim.waitForReadyRead(20);
        ready += sim.readAll();
        return ready.contains("printer-sim ready") || sim.state() == QProcess::NotRunning;
    }));
    ASSERT_TRUE(ready.contains("printer-sim ready")) << ready.toStdString();
    const auto log = [&] {
        return QString::fromUtf8(ReadFileBytes(QDir(state).filePath(QStringLiteral("sim.log"))));
    };

    Cli cli(work);
    // The wait for the printer's answer, and the pacing, shortened.
    cli.SetEnv(QStringLiteral("PRTOOL_TIME_SCALE"), QStringLiteral("0.5"));
    QProcess upload;
    cli.StartInNamespace(upload, pc,
                         QStringList{"--device", "PALDO-100 E-II", "--ip", printerIp, "--tcp-port",
                                     "6001", "logo", "upload"} +
                             LongPictures(work, 3));
    ASSERT_TRUE(WaitFor([&] { return log().contains(QStringLiteral("tcp: connection from")); }))
        << log().toStdString();
    ASSERT_TRUE(nets.Run({"-n", pc, "link", "set", nets.LastLinkEnd(), "down"}))
        << nets.Why().toStdString();
    const CliResult r = Cli::Finish(upload, 90000);

    ASSERT_TRUE(r.finished) << "still running 90 s after the cable went dead";
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(kUploadDone)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(kNotConfirmed) || r.err.contains(kNotReached) ||
                r.err.contains(kWriteFailed))
        << r.err.toStdString();
    EXPECT_TRUE(NvFiles(state).isEmpty()) << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("images defined"))) << log().toStdString();
    EXPECT_TRUE(LogoEntries(QDir(work).filePath(QStringLiteral("prtool.INI"))).isEmpty());

    sim.terminate();
    if (!sim.waitForFinished(5000))
        sim.kill();
    sim.waitForFinished(5000);
}

} // namespace
