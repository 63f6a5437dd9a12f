// The user setup from the command line against printer-sim: values written
// are the values read back, over TCP, the serial pseudo-terminal, the USB
// stand-in and a parallel port with automatic status blocks.

#include "tests/e2e/E2eSupport.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

using namespace e2e;

namespace {

// Picks the transport a test runs over; Start builds the matching simulator and Connection the
// matching command-line options from it.
enum class Link { Tcp, Pty, Usb, Parallel };

// Each test gets its own temporary directory, a Cli that runs from its work subdirectory, and the
// simulators it starts itself.
class SetupEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        // The work directory must exist before the Cli is built on it, so a failure here ends the
        // test before m_cli is set.
        ASSERT_TRUE(QDir().mkpath(Work()));
        m_cli = std::make_unique<Cli>(Work());
        // Pauses (the 3 s before a USB reopen, 4 s after "OUT" on a parallel
        // port) are shortened; the waits for replies keep their length.
        m_cli->SetEnv(QStringLiteral("PRTOOL_TIME_SCALE"), QStringLiteral("0.5"));
    }

    QString Work() const { return m_tmp.filePath(QStringLiteral("work")); }
    QString Path(const QString &name) const { return m_tmp.filePath(name); }

    // The name keeps the state files of several simulators apart, so that two printers can run in
    // one test with their own settings.
    std::unique_ptr<Simulator> Start(Link link, const QString &name = QStringLiteral("state"))
    {
        std::unique_ptr<Simulator> sim;
        const QString state = Path(name);
        switch (link) {
        case Link::Tcp:
        case Link::Pty:
            // TCP and the pseudo-terminal share one simulator: it offers both, and Connection
            // picks sim.Port() or sim.Link() from it.
            sim = std::make_unique<Simulator>(state, Path(name + QStringLiteral("-tty")));
            break;
        case Link::Usb:
            sim = std::make_unique<Simulator>(
                state, Path(QStringLiteral("usb/dev/usb/lp0")),
                QStringList{"--usb-tree", Path(QStringLiteral("usb"))}, Simulator::PtyInArgs::Yes);
            break;
        case Link::Parallel:
            sim = std::make_unique<Simulator>(
                state, Path(QStringLiteral("lpt/lp0")),
                QStringList{"--pty", Path(QStringLiteral("lpt/lp0")), "--asb"},
                Simulator::PtyInArgs::Yes);
            break;
        }
        // Made for every link: it is the device root that the parallel case hands to prtool-cli
        // below.
        EXPECT_TRUE(QDir().mkpath(Path(QStringLiteral("lpt"))));
        // The simulator must be ready before its printed lines are read, or the USB exports below
        // would be missed.
        EXPECT_TRUE(sim->WaitReady());
        if (link == Link::Usb) {
            // The environment the simulator prints points prtool-cli at its tree.
            for (const QString &line : sim->Lines()) {
                if (!line.startsWith(QLatin1String("export ")))
                    continue;
                // For "export A='b'", eq is 8, so the name is mid(7, 1) = "A" (seven being the
                // length of "export "), and the value "'b'" loses its quotes and becomes "b".
                // Every single quote in the value is removed, not just the outer pair.
                const int eq = line.indexOf(QLatin1Char('='));
                QString value = line.mid(eq + 1);
                value.remove(QLatin1Char('\''));
                m_cli->SetEnv(line.mid(7, eq - 7), value);
            }
        }
        // The program's LPT1 is DIR/lp0 under PRTOOL_DEV_ROOT=DIR, which is where the simulator's
        // pty was put.
        if (link == Link::Parallel)
            m_cli->SetEnv(QStringLiteral("PRTOOL_DEV_ROOT"), Path(QStringLiteral("lpt")));
        return sim;
    }

    // The device model and the way to reach it. USB names no port, because the exported
    // environment already points the program at the tree.
    static QStringList Connection(Link link, const Simulator &sim)
    {
        switch (link) {
        case Link::Tcp:
            return {"--device", "PALDO-100 E-II", "--tcp-port", QString::number(sim.Port())};
        case Link::Pty: return {"--device", "PALDO-100 S", "--port", sim.Link()};
        case Link::Usb: return {"--device", "PALDO-100 U-II"};
        case Link::Parallel: return {"--device", "PALDO-100 P", "--port", "LPT1"};
        }
        // Reached only with a Link value outside the four cases.
        return {};
    }

    // Runs one command with a 60 s limit. On the pty-based links it then waits until the simulator
    // logs one more "pty: job ends" than before, so that the next command never overlaps the job
    // still in progress. Both TCP and a command that did not finish skip this wait.
    CliResult Run(Link link, const Simulator &sim, const QStringList &args)
    {
        const QString jobEnd = QStringLiteral("pty: job ends");
        const qsizetype before = sim.LogLines(jobEnd).size();
        CliResult r = m_cli->Run(Connection(link, sim) + args, 60000);
        if (link != Link::Tcp && r.finished) {
            EXPECT_TRUE(WaitFor([&] { return sim.LogLines(jobEnd).size() > before; }));
        }
        return r;
    }

    QTemporaryDir m_tmp;
    std::unique_ptr<Cli> m_cli;
};

class EveryTransport : public SetupEndToEnd, public ::testing::WithParamInterface<Link> {};

TEST_P(EveryTransport, SetThenGetShowsTheValuesAndTestPrints)
{
    const Link link = GetParam();
    std::unique_ptr<Simulator> sim = Start(link);

    CliResult r = Run(link, *sim, {"setup", "get"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("left-margin=0\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("paper-width=80\n")));

    // customize-code is given in lower case here and read back in upper case below.
    r = Run(link, *sim,
            {"setup", "set", "left-margin=300", "watermark=7", "paper-width=58/32",
             "customize-code=1a2b", "bell=other-dk2", "bell-times=5", "code-page=16"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(sim->WaitLog(QStringLiteral("printer restarts")));
    // The log shows the value as four hex digits: 300 is 0x012C.
    EXPECT_TRUE(sim->LogHas(QStringLiteral("setup: left-margin (250) = 012C")));

    r = Run(link, *sim, {"setup", "get"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    for (const char *line :
         {"left-margin=300\n", "watermark=7\n", "paper-width=58/32\n", "customize-code=1A2B\n",
          "bell=other-dk2\n", "bell-times=5\n", "code-page=16\n", "paper-type=black\n"})
        EXPECT_TRUE(r.out.contains(QLatin1String(line))) << line << "\n" << r.out.toStdString();

    r = Run(link, *sim, {"setup", "test"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The test print shows up as the simulator's first paper picture.
    EXPECT_TRUE(WaitFor([&] { return QFileInfo::exists(sim->PaperPicture(1)); }));
}

std::string LinkName(const ::testing::TestParamInfo<Link> &info)
{
    // This table is indexed by the enum's value, so it must follow the order in which Link
    // declares its members.
    static const char *const names[] = {"Tcp", "Pty", "Usb", "Parallel"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Links, EveryTransport,
                         ::testing::Values(Link::Tcp, Link::Pty, Link::Usb, Link::Parallel),
                         LinkName);

TEST_F(SetupEndToEnd, SaveOnOnePrinterLoadOnAnother)
{
    // Two separate printers, kept apart by their state names, so that the load is checked against
    // a printer the set never touched.
    std::unique_ptr<Simulator> first = Start(Link::Tcp, QStringLiteral("first"));
    std::unique_ptr<Simulator> second = Start(Link::Tcp, QStringLiteral("second"));
    CliResult r = Run(Link::Tcp, *first,
                      {"setup", "set", "--no-read", "left-margin=44", "customize-code=5",
                       "cut-position=9", "paper-type=2color", "color-density=dark"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QString file = Path(QStringLiteral("settings.txt"));
    r = Run(Link::Tcp, *first, {"setup", "save", file});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    r = Run(Link::Tcp, *second, {"setup", "load", file});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const CliResult a = Run(Link::Tcp, *first, {"setup", "get"});
    const CliResult b = Run(Link::Tcp, *second, {"setup", "get"});
    ASSERT_EQ(a.status, 0);
    // The two outputs must match in full, not only in the three lines checked below.
    EXPECT_EQ(a.out, b.out);
    EXPECT_TRUE(b.out.contains(QStringLiteral("left-margin=44\n")));
    EXPECT_TRUE(b.out.contains(QStringLiteral("color-density=dark\n")));
    EXPECT_TRUE(b.out.contains(QStringLiteral("customize-code=5\n")));
    // The file names the model it was read from, then what get prints.
    EXPECT_EQ(QString::fromUtf8(ReadFileBytes(file)), QStringLiteral("model=7\n") + a.out);
}

TEST_F(SetupEndToEnd, DefaultWritesWhatTheDefaultButtonSets)
{
    std::unique_ptr<Simulator> sim = Start(Link::Tcp);
    // The defaults are checked against values that differ from them, so that a default that wrote
    // nothing would fail.
    ASSERT_EQ(Run(Link::Tcp, *sim, {"setup", "set", "left-margin=12", "code-page=99"}).status, 0);
    const CliResult r = Run(Link::Tcp, *sim, {"setup", "default"});
    ASSERT_EQ(r.status, 0);
    // Default marks the stop bits changed, so the warning comes first.
    EXPECT_TRUE(r.err.contains(QStringLiteral("If you change the stop bit configuration")));
    const CliResult get = Run(Link::Tcp, *sim, {"setup", "get"});
    EXPECT_TRUE(get.out.contains(QStringLiteral("left-margin=0\n")));
    EXPECT_TRUE(get.out.contains(QStringLiteral("code-page=0\n")));
    // receive-buffer was never set, so this line shows that default writes settings beyond the
    // ones that were changed.
    EXPECT_TRUE(get.out.contains(QStringLiteral("receive-buffer=4\n")));
}

// name becomes the test's name; text must appear somewhere in standard error.
struct Refusal {
    const char *name;
    QStringList args;
    const char *text;
};

class Refusals : public SetupEndToEnd, public ::testing::WithParamInterface<Refusal> {};

// Refused with exit status 2 and nothing sent.
TEST_P(Refusals, UsageErrorAndNothingSent)
{
    std::unique_ptr<Simulator> sim = Start(Link::Tcp);
    const CliResult r = Run(Link::Tcp, *sim, GetParam().args);
    EXPECT_EQ(r.status, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(GetParam().text))) << r.err.toStdString();
    // The refusal comes before any connection, so the simulator never logs one.
    EXPECT_FALSE(sim->LogHas(QStringLiteral("tcp: connection")));
}

// Each case sits just past a limit that an accepted value respects elsewhere: 513 against the
// 0..512 range, code page 15 while 16 is accepted above, and a buffer of 8 while 4 is the default.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        Refusal{"WaterMarkWith2Color",
                {"setup", "set", "watermark=3", "paper-type=2color"},
                "Water mark print is impossible in Two-color print mode."},
        Refusal{"UpsideWithWaterMark",
                {"setup", "set", "watermark=3", "upside-print=on"},
                "this function is impossible to set"},
        Refusal{"HiddenForPaldo", {"setup", "set", "emulation=star"}, "model 7"},
        Refusal{"AlwaysHidden", {"setup", "set", "print-speed=150"}, "hides it"},
        Refusal{"MarginRange", {"setup", "set", "left-margin=513"}, "0..512"},
        Refusal{"WrongHex", {"setup", "set", "customize-code=XYZ"}, "hexadecimal"},
        Refusal{"CodePageUnknown", {"setup", "set", "code-page=15"}, "code page"},
        Refusal{"BufferNotInList", {"setup", "set", "receive-buffer=8"}, "not in the list"}),
    [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

// --model picks the model directly: model 1 shows the emulation and writes it.
TEST_F(SetupEndToEnd, ModelOptionAllowsItsSettings)
{
    std::unique_ptr<Simulator> sim = Start(Link::Tcp);
    // --model 1 replaces the detected model 7, which refuses emulation (see HiddenForPaldo).
    const CliResult r = Run(Link::Tcp, *sim, {"--model", "1", "setup", "set", "emulation=star"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(sim->WaitLog(QStringLiteral("setup: emulation (204) = 0001")));
}

// A FILE port cannot answer: set writes only what is named, and the margin and
// the code that every frame carries must be among it.
TEST_F(SetupEndToEnd, FilePortWritesTheFrameWithoutReading)
{
    const QString out = Path(QStringLiteral("setup.prn"));
    // Run directly on m_cli, with no simulator: the FILE port writes only to the file.
    CliResult r = m_cli->Run({"--port", "FILE:" + out, "setup", "set", "left-margin=300"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("name customize-code too"))) << r.err.toStdString();
    // A refused set must not even create the output file.
    EXPECT_FALSE(QFileInfo::exists(out));
    r = m_cli->Run(
        {"--port", "FILE:" + out, "setup", "set", "left-margin=300", "customize-code=0"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The whole frame is compared byte for byte, so any change to what set writes, or to its
    // order, fails here.
    EXPECT_EQ(ReadFileBytes(out), QByteArray::fromHex("1D28450300"
                                                      "01494E"
                                                      "1D28450A0005FA2C01FF0000000004"
                                                      "1D2845040002"
                                                      "4F5554"));
}

} // namespace
