// Firmware updates from prtool-cli into printer-sim's flash: the download
// frame over TCP and over the pseudo-terminal, the older block protocol over
// the pseudo-terminal with refused blocks, and a printer switched off half
// way.

#include "tests/e2e/E2eSupport.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <random>
#include <string>
#include <tuple>

#include <sys/types.h>

using namespace e2e;

namespace {

// 2 MiB, the only image size accepted: a file one byte shorter fails firmware check.
constexpr int kImageSize = 0x200000;

// The mark "100" sits at 0x1FFFFC, and the same seed always gives the same bytes, so a test can
// compare the flash with the returned copy.
QByteArray WriteImage(const QString &path, unsigned seed)
{
    std::mt19937 gen(seed);
    QByteArray image(kImageSize, '\0');
    for (char &c : image)
        c = static_cast<char>(gen() & 0xFF);
    image.replace(0x1FFFFC, 3, "100");
    WriteFileBytes(path, image);
    return image;
}

class FirmwareEndToEnd : public ::testing::Test {
protected:
    // Every test calls this first, since the simulator's arguments differ per test. The work
    // directory must exist before the Cli runs in it and before the image is written into it.
    void Start(const QStringList &simArgs)
    {
        ASSERT_TRUE(m_tmp.isValid());
        ASSERT_TRUE(QDir().mkpath(Work()));
        m_sim =
            std::make_unique<Simulator>(State(), m_tmp.filePath(QStringLiteral("ttySIM")), simArgs);
        ASSERT_TRUE(m_sim->WaitReady());
        m_cli = std::make_unique<Cli>(Work());
        // The erase waits and the waiting animation, scaled down.
        m_cli->SetEnv(QStringLiteral("PRTOOL_TIME_SCALE"), QStringLiteral("0.02"));
        m_image = WriteImage(Image(), 77);
    }

    QString Work() const { return m_tmp.filePath(QStringLiteral("work")); }
    QString State() const { return m_tmp.filePath(QStringLiteral("state")); }
    QString Image() const { return QDir(Work()).filePath(QStringLiteral("fw.T25")); }
    QByteArray Flash() const
    {
        return ReadFileBytes(QDir(State()).filePath(QStringLiteral("flash.bin")));
    }
    QStringList Tcp() const
    {
        return {"--device", "PALDO-100 E-II", "--tcp-port", QString::number(m_sim->Port())};
    }
    QStringList Serial(int model) const
    {
        // Model 7 sends the download frame, as over TCP, and model 2 the older block protocol, as
        // the tests below show; no flow control is set on the pseudo-terminal.
        return {"--device", "PALDO-100 S", "--model", QString::number(model),
                "--port",   m_sim->Link(), "--flow",  "none"};
    }
    // The flash outside [at, at + n) is still erased.
    void ExpectOnlyRegion(const QByteArray &flash, int at, int n) const
    {
        // For the program area at 0x20000 with 0x96000 bytes, the image must match there, the
        // 0x20000 bytes below it must be 0xFF, and so must the 0x200000 - 0xB6000 = 0x14A000 bytes
        // above it.
        ASSERT_EQ(flash.size(), kImageSize);
        EXPECT_EQ(flash.mid(at, n), m_image.mid(at, n));
        EXPECT_EQ(flash.left(at), QByteArray(at, static_cast<char>(0xFF)));
        EXPECT_EQ(flash.mid(at + n), QByteArray(kImageSize - at - n, static_cast<char>(0xFF)));
    }

    QTemporaryDir m_tmp;
    std::unique_ptr<Simulator> m_sim;
    std::unique_ptr<Cli> m_cli;
    QByteArray m_image;
};

TEST_F(FirmwareEndToEnd, FrameOverTcpWritesTheProgramArea)
{
    Start({});
    const CliResult r =
        m_cli->Run(Tcp() + QStringList{"firmware", "download", Image(), "--area", "program"});
    ASSERT_TRUE(r.finished && !r.crashed);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // The completion message goes to standard error, not standard output.
    EXPECT_TRUE(r.err.contains(QStringLiteral("Update Complete."))) << r.err.toStdString();
    ASSERT_TRUE(m_sim->WaitLog(
        QStringLiteral("flash: program area written (0x020000..0x0B5FFF); update complete")));
    ExpectOnlyRegion(Flash(), 0x20000, 0x96000);
}

TEST_F(FirmwareEndToEnd, FrameOverThePseudoTerminalAndConfirmation)
{
    Start({});
    // Without --yes nothing is sent.
    CliResult r = m_cli->Run(Serial(7) +
                             QStringList{"firmware", "download", Image(), "--area", "downloader"});
    // Status 2 with the question on standard error; the program area needs no --yes, but the
    // downloader area does.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Are you sure the Downloader area download?")));
    // The simulator never logged a job, so the refusal came before anything was sent.
    EXPECT_FALSE(m_sim->LogHas(QStringLiteral("pty: job begins")));

    r = m_cli->Run(Serial(7) +
                   QStringList{"firmware", "download", Image(), "--area", "downloader", "--yes"});
    ASSERT_TRUE(r.finished && !r.crashed);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    ASSERT_TRUE(m_sim->WaitLog(QStringLiteral("flash: download area written")));
    ExpectOnlyRegion(Flash(), 0xC000, 0x14000);
}

TEST_F(FirmwareEndToEnd, OlderProtocolWithRefusedBlocks)
{
    Start({"--erase-ms", "50", "--nak-every", "5"});
    const CliResult r =
        m_cli->Run(Serial(2) + QStringList{"firmware", "download", Image(), "--area", "program"});
    ASSERT_TRUE(r.finished && !r.crashed);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("COMPLETED")));
    // 0x20000 bytes in 256 blocks gives 512 bytes a block; one refusal every fifth block gives 256
    // / 5 rounded down = 51 refused.
    ASSERT_TRUE(m_sim->WaitLog(QStringLiteral("flash loader: program area written, 256 blocks, 51 "
                                              "refused; update complete")));
    ExpectOnlyRegion(Flash(), 0x1D0000, 0x20000);
}

TEST_F(FirmwareEndToEnd, SimulatorKilledMidTransferIsAClearError)
{
    // A minute-long erase holds the transfer in its erase step, so the stop below certainly comes
    // mid-update.
    Start({"--erase-ms", "60000"});
    QProcess download;
    m_cli->Start(download, Serial(2) + QStringList{"firmware", "download", Image(), "--area",
                                                   "font", "--yes"});
    ASSERT_TRUE(m_sim->WaitLog(QStringLiteral("flash loader: erase font area")));
    // The stop waits until the erase of the font area has been logged, so the update has begun but
    // cannot have finished.
    m_sim->Stop(true);
    const CliResult r = Cli::Finish(download, 20000);
    ASSERT_TRUE(r.finished);
    EXPECT_FALSE(r.crashed);
    // Status 1, not 0 or a crash: the CLI notices the silence by itself and names the result as
    // incomplete.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("The printer has not answered for 10 seconds.")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("incomplete")));
    EXPECT_FALSE(r.err.contains(QStringLiteral("COMPLETED")));

    // The line is free again: a new simulator on the same state takes a
    // whole update from a new run.
    m_sim = std::make_unique<Simulator>(State(), m_tmp.filePath(QStringLiteral("ttySIM")),
                                        QStringList{"--erase-ms", "50"});
    ASSERT_TRUE(m_sim->WaitReady());
    const CliResult again = m_cli->Run(
        Serial(2) + QStringList{"firmware", "download", Image(), "--area", "font", "--yes"});
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    ASSERT_TRUE(m_sim->WaitLog(QStringLiteral("font area written")));
    // The font area is 0x20000 bytes from 0x190000, and all the rest is still erased, although the
    // first try already began on that area.
    ExpectOnlyRegion(Flash(), 0x190000, 0x20000);
}

TEST_F(FirmwareEndToEnd, FilesThatCannotBeSent)
{
    Start({});
    const QString shortFile = QDir(Work()).filePath(QStringLiteral("short.bin"));
    // One byte short of kImageSize, and firmware check needs no device.
    WriteFileBytes(shortFile, m_image.left(2097151));
    CliResult r = m_cli->Run({"firmware", "check", shortFile});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("FileSize (2097151 bytes) Error!")));

    QByteArray wrong = m_image;
    // Only the mark differs from the good image, so the refusal comes from the mark alone.
    wrong.replace(0x1FFFFC, 3, "101");
    const QString wrongFile = QDir(Work()).filePath(QStringLiteral("wrong.bin"));
    WriteFileBytes(wrongFile, wrong);
    r = m_cli->Run(Tcp() + QStringList{"firmware", "download", wrongFile, "--area", "program"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Wrong File!")));
    // No TCP connection reached the simulator: the file is checked before the printer is
    // contacted.
    EXPECT_FALSE(m_sim->LogHas(QStringLiteral("tcp: connection from")));

    r = m_cli->Run({"firmware", "check", Image()});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("mark \"100\" right")));
    // Area lines in check output pad the name to ten columns and show six-digit hexadecimal
    // offsets and lengths.
    EXPECT_TRUE(r.out.contains(QStringLiteral("program    offset 0x020000 length 0x096000")));
}

} // namespace

namespace {

// The simulator stops reading half way through a program-area frame
// (SIGSTOP), on each local port kind: prtool-cli neither hangs nor says the
// update is complete. Left alone it ends after the no-progress limit with
// "PRINTER IS NOT READY"; SIGINT or SIGTERM end it at once with status 130,
// telling what the printer may now hold.
enum class LocalLink { Usb, Parallel, Serial };
enum class Ending { Stall, Interrupt, Terminate };

// Each parameter pair builds its own simulator in the body, so SetUp only prepares the work
// directory, the lpt directory that stands in for the device root, and the Cli.
class FarEndStopsReading : public ::testing::TestWithParam<std::tuple<LocalLink, Ending>> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("work"))));
        ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("lpt"))));
        m_cli = std::make_unique<Cli>(Path(QStringLiteral("work")));
    }
    QString Path(const QString &name) const { return m_tmp.filePath(name); }

    QTemporaryDir m_tmp;
    std::unique_ptr<Cli> m_cli;
};

TEST_P(FarEndStopsReading, NeitherHangsNorClaimsSuccess)
{
    const auto [link, ending] = GetParam();
    const QString state = Path(QStringLiteral("state"));
    std::unique_ptr<Simulator> sim;
    QStringList connection;
    switch (link) {
    case LocalLink::Usb:
        // The USB case is given a tree to create; the parallel case uses the pseudo-terminal
        // lpt/lp0, found through PRTOOL_DEV_ROOT as LPT1.
        sim = std::make_unique<Simulator>(state, Path(QStringLiteral("usb/dev/usb/lp0")),
                                          QStringList{"--usb-tree", Path(QStringLiteral("usb"))},
                                          Simulator::PtyInArgs::Yes);
        connection = {"--device", "PALDO-100 U-II"};
        break;
    case LocalLink::Parallel:
        sim = std::make_unique<Simulator>(state, Path(QStringLiteral("lpt/lp0")),
                                          QStringList{"--pty", Path(QStringLiteral("lpt/lp0"))},
                                          Simulator::PtyInArgs::Yes);
        m_cli->SetEnv(QStringLiteral("PRTOOL_DEV_ROOT"), Path(QStringLiteral("lpt")));
        connection = {"--device", "PALDO-100 P", "--port", "LPT1"};
        break;
    case LocalLink::Serial:
        sim = std::make_unique<Simulator>(state, Path(QStringLiteral("tty")));
        connection = {"--device", "PALDO-100 S", "--port", sim->Link(), "--flow", "none"};
        break;
    }
    ASSERT_TRUE(sim->WaitReady());
    for (const QString &line : sim->Lines()) {
        // The simulator prints shell lines of the form export NAME='value'; 7 is the length of
        // "export ", so "export A='b'" sets A to b once the quotes are removed.
        if (!line.startsWith(QLatin1String("export ")))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        QString value = line.mid(eq + 1);
        value.remove(QLatin1Char('\''));
        m_cli->SetEnv(line.mid(7, eq - 7), value);
    }
    // The no-progress limit is 30 s: scaled to 0.6 s where the stall itself
    // is tried, kept long (15 s) where a signal must come first.
    m_cli->SetEnv(QStringLiteral("PRTOOL_TIME_SCALE"),
                  ending == Ending::Stall ? QStringLiteral("0.02") : QStringLiteral("0.5"));
    const QString image = QDir(Path(QStringLiteral("work"))).filePath(QStringLiteral("fw.T25"));
    WriteImage(image, 5);

    // The printer takes what fits into the line and then nothing more.
    sim->Signal(SIGSTOP);
    QProcess download;
    m_cli->Start(download,
                 connection + QStringList{"firmware", "download", image, "--area", "program"});
    // For a signal, the CLI must first be seen in the middle of sending: the area line on standard
    // output shows that the frame is built, and the fixed 300 ms pause lets the line fill.
    if (ending != Ending::Stall) {
        // The frame is made (its line is out) and is being sent: a moment
        // later the line is full and the write blocks.
        QByteArray out;
        ASSERT_TRUE(PumpUntil(
            [&] {
                out += download.readAllStandardOutput();
                return out.contains("program area");
            },
            10000));
        // A condition that never holds turns PumpUntil into a plain wait of 300 ms that still runs
        // the event loop.
        PumpUntil([] { return false; }, 300);
        ::kill(static_cast<pid_t>(download.processId()),
               ending == Ending::Interrupt ? SIGINT : SIGTERM);
    }
    const CliResult r = Cli::Finish(download, 10000);
    // The simulator resumes only after the CLI has ended, so it can read the cut frame and end its
    // job.
    sim->Signal(SIGCONT);
    ASSERT_TRUE(r.finished) << r.err.toStdString();
    EXPECT_FALSE(r.crashed);
    EXPECT_FALSE(r.err.contains(QStringLiteral("Update Complete"))) << r.err.toStdString();
    if (ending == Ending::Stall) {
        EXPECT_EQ(r.status, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("ERROR : PRINTER IS NOT READY!")))
            << r.err.toStdString();
    } else {
        // 130 for both SIGINT and SIGTERM, and the message says how much of the frame went out.
        EXPECT_EQ(r.status, 130) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("download stopped"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("of 614410 bytes went out")))
            << r.err.toStdString();
    }
    // The printer got a cut frame: its flash is as it was.
    ASSERT_TRUE(sim->WaitLog(QStringLiteral("job ends"))) << sim->Log().toStdString();
    const QByteArray flash = ReadFileBytes(QDir(state).filePath(QStringLiteral("flash.bin")));
    // A cut frame must not reach the flash: either no flash file exists yet or every byte is still
    // 0xFF.
    EXPECT_TRUE(flash.isEmpty() || flash.count(static_cast<char>(0xFF)) == flash.size());
}

// The arrays are indexed by enumerator value, so their order must follow the declaration order of
// LocalLink and Ending; names come out as, for example, "UsbStall" or "SerialSigterm".
std::string FarEndName(const ::testing::TestParamInfo<std::tuple<LocalLink, Ending>> &info)
{
    static const char *const links[] = {"Usb", "Parallel", "Serial"};
    static const char *const endings[] = {"Stall", "Sigint", "Sigterm"};
    return std::string(links[static_cast<int>(std::get<0>(info.param))]) +
           endings[static_cast<int>(std::get<1>(info.param))];
}

// Three links times three endings gives nine test cases.
INSTANTIATE_TEST_SUITE_P(
    EveryLocalPort, FarEndStopsReading,
    ::testing::Combine(::testing::Values(LocalLink::Usb, LocalLink::Parallel, LocalLink::Serial),
                       ::testing::Values(Ending::Stall, Ending::Interrupt, Ending::Terminate)),
    FarEndName);

} // namespace
