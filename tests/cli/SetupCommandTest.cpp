// prtool-cli setup against scripted printers on loopback TCP, on a
// pseudo-terminal and behind a USB printer node that answer only part of a
// read, cut a record, answer slowly or late, answer what cannot be read,
// refuse the connection after the probe or never answer the printer check:
// what reaches the printer, what it holds afterwards, the exit status and
// what is said.

#include "cli/CliOptions.h"
#include "ports/Delivery.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/ports/PortTestSupport.h"
#include "tests/support/FakeDevices.h"
#include "tests/usersetup/FakeSetupPrinter.h"
#include "usersetup/protocol/SetupProtocol.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

enum class Far { Pty, Tcp, Usb };

class SetupCommandTest : public ::testing::Test {
protected:
    // The scripted printer: answers, cut records and so on; model is what
    // --model says (the device names are PALDO-100, model 7).
    void Start(Far far, const std::map<int, QByteArray> &answers = SampleSetupValues(),
               FakeSetupPrinter::Options options = {}, int acceptLimit = 0)
    {
        m_far = far;
        if (far == Far::Tcp) {
            m_server = std::make_unique<FakeSetupServer>(answers, options, acceptLimit);
            return;
        }
        m_pty = std::make_unique<PtyPair>();
        if (far == Far::Usb) {
            // The PALDO-100's USB printer, whose node is the pseudo-terminal.
            m_tree = std::make_unique<FakeDeviceTree>();
            m_tree->BindDriver(m_tree->AddUsbDevice(QStringLiteral("1-1"), "4f9c", "3a0e"),
                               QStringLiteral("usblp"));
            m_tree->AddUsbPrinterEntry(QStringLiteral("lp0"), QStringLiteral("1-1"),
                                       m_pty->SlavePath());
            options.usbEscapes = true;
        }
        m_printer = std::make_unique<FakeSetupPrinter>(m_pty->Master(), answers, options);
    }

    QStringList Connection(int model) const
    {
        QStringList args;
        if (m_far == Far::Pty)
            args = {"--device", "PALDO-100 S", "--port", m_pty->SlavePath()};
        else if (m_far == Far::Usb)
            args = {"--device", "PALDO-100 U-II"};
        else
            args = {"--device",  "PALDO-100 E-II", "--ip",
                    "127.0.0.1", "--tcp-port",     QString::number(m_server->Port())};
        if (model != 7)
            args << "--model" << QString::number(model);
        return args;
    }

    CliHarness::Result Run(const QStringList &setup, int model = 7)
    {
        return cli.Run(Connection(model) + QStringList{"setup"} + setup);
    }

    // Everything the printer got so far (over TCP: of the connections ended).
    QByteArray Received() const
    {
        PumpUntil([] { return false; }, 50);
        return m_printer ? m_printer->Received() : m_server->Received();
    }
    bool GotWrite() const { return Received().contains(SetupInFrame()); }
    // The reply text the printer holds for a setting.
    QByteArray Holds(int number) const
    {
        return m_printer ? m_printer->Holds(number) : m_server->Holds(number);
    }

    CliHarness cli;
    // The waits for replies keep half their length: a loaded machine still
    // answers inside them.
    ShortenedClock m_quick{2};
    Far m_far = Far::Tcp;
    std::unique_ptr<FakeDeviceTree> m_tree;
    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<FakeSetupPrinter> m_printer;
    std::unique_ptr<FakeSetupServer> m_server;
};

QString WriteFile(const CliHarness &cli, const QString &name, const QByteArray &text)
{
    QString path = cli.File(name);
    WriteFileBytes(path, text);
    return path;
}

// A file as save writes it for a model 7 printer in the sample state.
QByteArray SavedSample(int model)
{
    return "model=" + QByteArray::number(model) +
           "\nnv-user-memory=128\nnv-graphic-memory=320\npaper-width=58/32\npaper-type=2color\n"
           "color-density=dark\nwatermark=off\ncut-position=12\ncut-mode=full\ndrawer-on-cut=on\n"
           "bell=velto-melody-1\nbell-times=4\ncode-page=16\nbold-korean=on\nleft-margin=260\n"
           "drawer-in-self-test=off\nreceive-buffer=32\ncustomize-code=1A2B\n";
}

struct PartialCase {
    const char *name;
    Far far;
    std::set<int> silent;
    std::set<int> cut;
    int delayMs;
    const char *named; // what the message names; nullptr: it varies
};

void PrintTo(const PartialCase &c, std::ostream *os)
{
    *os << c.name;
}

class PartialRead : public SetupCommandTest, public ::testing::WithParamInterface<PartialCase> {
protected:
    void SetUp() override
    {
        std::map<int, QByteArray> answers = SampleSetupValues();
        for (const int number : GetParam().silent)
            answers.erase(number);
        FakeSetupPrinter::Options options;
        options.cutRecords = GetParam().cut;
        options.replyDelayMs = GetParam().delayMs;
        Start(GetParam().far, answers, options);
    }
    // A slow printer's late replies may reach the next command: which numbers
    // are missing then varies, but never is nothing.
    void ExpectNamed(const QString &err) const
    {
        if (GetParam().named)
            EXPECT_TRUE(err.contains(QLatin1String(GetParam().named))) << err.toStdString();
        else
            EXPECT_TRUE(err.contains(QLatin1String("did not answer")) ||
                        err.contains(QLatin1String("Read Fail")))
                << err.toStdString();
    }
};

// get, save, set and load fail with exit 1, name what did not answer, and
// write nothing: no value line, no file, no byte of a write frame.
TEST_P(PartialRead, GetSaveSetAndLoadFailAndWriteNothing)
{
    CliHarness::Result r = Run({"get"});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    ExpectNamed(r.err);

    const QString saved = cli.File(QStringLiteral("saved.txt"));
    r = Run({"save", saved});
    EXPECT_EQ(r.status, kExitFailed);
    ExpectNamed(r.err);
    EXPECT_TRUE(r.err.contains(QStringLiteral("was not written")));
    EXPECT_FALSE(QFileInfo::exists(saved));

    r = Run({"set", "bell-times=2"});
    EXPECT_EQ(r.status, kExitFailed);
    ExpectNamed(r.err);
    EXPECT_TRUE(r.err.contains(QStringLiteral("nothing was written")));

    r = Run({"load", WriteFile(cli, QStringLiteral("in.txt"), SavedSample(7))});
    EXPECT_EQ(r.status, kExitFailed);
    ExpectNamed(r.err);
    EXPECT_FALSE(GotWrite());
}

INSTANTIATE_TEST_SUITE_P(
    Printers, PartialRead,
    ::testing::Values(PartialCase{"TcpSilent",
                                  Far::Tcp,
                                  {250, 255},
                                  {},
                                  0,
                                  "for left-margin (250), customize-code (255):"},
                      PartialCase{"PtySilent",
                                  Far::Pty,
                                  {250, 255},
                                  {},
                                  0,
                                  "for left-margin (250), customize-code (255):"},
                      PartialCase{"TcpCutMargin", Far::Tcp, {}, {250}, 0, "for left-margin (250):"},
                      PartialCase{"PtyCutMargin", Far::Pty, {}, {250}, 0, "for left-margin (250):"},
                      PartialCase{"TcpSlow", Far::Tcp, {}, {}, 100, nullptr},
                      PartialCase{"PtySlow", Far::Pty, {}, {}, 100, nullptr}),
    [](const ::testing::TestParamInfo<PartialCase> &info) { return std::string(info.param.name); });

// A whole read: get prints every value; the save records the model.
TEST_F(SetupCommandTest, SaveRecordsTheModelAndOnlyWhatWasRead)
{
    Start(Far::Tcp);
    const QString saved = cli.File(QStringLiteral("saved.txt"));
    const CliHarness::Result r = Run({"save", saved});
    ASSERT_EQ(r.status, kExitOk) << r.err.toStdString();
    // Over the network the stop bits are not asked for, so not saved either.
    EXPECT_EQ(ReadFileBytes(saved), SavedSample(7));
    EXPECT_FALSE(GotWrite());
}

struct LoadCase {
    const char *name;
    int fileModel; // 0: a file without a model line
    int model;
    QStringList extraLines;
    QStringList options;
    int status;
    const char *err;      // part of the message
    const char *mustSend; // an item that goes out (hex), or nullptr
    const char *mustNotSend;
};

void PrintTo(const LoadCase &c, std::ostream *os)
{
    *os << c.name;
}

class LoadAcrossModels : public SetupCommandTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadAcrossModels, RefusedOrWrittenAsTheModelsAllow)
{
    const LoadCase &c = GetParam();
    Start(Far::Pty);
    QByteArray text = c.fileModel ? SavedSample(c.fileModel) : SavedSample(7).mid(8);
    for (const QString &line : c.extraLines)
        text += line.toUtf8() + '\n';
    const QString file = WriteFile(cli, QStringLiteral("load.txt"), text);
    const CliHarness::Result r = Run(QStringList{"load"} + c.options + QStringList{file}, c.model);
    EXPECT_EQ(r.status, c.status) << r.err.toStdString();
    if (c.err) {
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.err))) << r.err.toStdString();
    }
    if (c.status != kExitOk) {
        EXPECT_FALSE(GotWrite());
        return;
    }
    ASSERT_TRUE(PumpUntil([&] { return m_printer->Received().contains(SetupOutFrame()); }));
    const QByteArray sent = Received();
    const QByteArray frame = sent.mid(sent.indexOf(SetupInFrame()));
    if (c.mustSend) {
        EXPECT_TRUE(frame.contains(QByteArray::fromHex(c.mustSend))) << c.mustSend;
    }
    if (c.mustNotSend) {
        EXPECT_FALSE(frame.contains(QByteArray::fromHex(c.mustNotSend))) << c.mustNotSend;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadAcrossModels,
    ::testing::Values(
        LoadCase{"SameModel", 7, 7, {}, {}, kExitOk, nullptr, "FA0401FF2B1A000004", nullptr},
        LoadCase{"OtherModelRefused", 6, 7, {}, {}, kExitUsage, "model 6", nullptr, nullptr},
        LoadCase{"OtherModelNamesBoth", 6, 7, {}, {}, kExitUsage, "model 7", nullptr, nullptr},
        LoadCase{"CommonLeavesSpeedOut",
                 6,
                 7,
                 {"print-speed=150"},
                 {"--common"},
                 kExitOk,
                 "print-speed",
                 "FA0401",
                 "F99600"},
        LoadCase{"SpeedOnItsOwnModel",
                 6,
                 6,
                 {"print-speed=150"},
                 {},
                 kExitOk,
                 nullptr,
                 "F99600",
                 nullptr},
        LoadCase{"EmulationHiddenOnPaldo",
                 7,
                 7,
                 {"emulation=star"},
                 {},
                 kExitUsage,
                 "emulation",
                 nullptr,
                 nullptr},
        LoadCase{"UsbModeHiddenOnPaldo",
                 0,
                 7,
                 {"usb-mode=com"},
                 {},
                 kExitUsage,
                 "usb-mode",
                 nullptr,
                 nullptr},
        LoadCase{"SpeedNotReadOnPaldo",
                 0,
                 7,
                 {"print-speed=150"},
                 {},
                 kExitUsage,
                 "print-speed",
                 nullptr,
                 nullptr}),
    [](const ::testing::TestParamInfo<LoadCase> &info) { return std::string(info.param.name); });

struct UsageCase {
    const char *name;
    QStringList args;
    const char *err;
};

void PrintTo(const UsageCase &c, std::ostream *os)
{
    *os << c.name;
}

class SetUsage : public SetupCommandTest, public ::testing::WithParamInterface<UsageCase> {};

// Refused with exit 2 before anything is sent, whatever the order of the names.
TEST_P(SetUsage, RefusedAndNothingSent)
{
    Start(Far::Tcp);
    const CliHarness::Result r = Run(QStringList{"set"} + GetParam().args);
    EXPECT_EQ(r.status, kExitUsage) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(GetParam().err))) << r.err.toStdString();
    EXPECT_EQ(m_server->Connections(), 0);
}

const char *const kUpside = "this function is impossible to set";
const char *const kTwoColor = "Water mark print is impossible in Two-color print mode.";

INSTANTIATE_TEST_SUITE_P(
    Cases, SetUsage,
    ::testing::Values(
        UsageCase{"UpsideThen2Color", {"upside-print=on", "paper-type=2color"}, kUpside},
        UsageCase{"TwoColorThenUpside", {"paper-type=2color", "upside-print=on"}, kUpside},
        UsageCase{"UpsideThenWaterMark", {"upside-print=on", "watermark=3"}, kUpside},
        UsageCase{"WaterMarkThenUpside", {"watermark=3", "upside-print=on"}, kUpside},
        UsageCase{"WaterMarkThen2Color", {"watermark=3", "paper-type=2color"}, kTwoColor},
        UsageCase{"TwoColorThenWaterMark", {"paper-type=2color", "watermark=3"}, kTwoColor},
        UsageCase{"DensityWithoutPaperType",
                  {"--no-read", "color-density=dark", "left-margin=0", "customize-code=0"},
                  "name paper-type too"},
        UsageCase{"PaperTypeWithoutDensity",
                  {"--no-read", "paper-type=black", "left-margin=0", "customize-code=0"},
                  "name color-density too"},
        UsageCase{"TimesWithoutBell",
                  {"--no-read", "bell-times=2", "left-margin=0", "customize-code=0"},
                  "name bell too"},
        UsageCase{"BellWithoutTimes",
                  {"--no-read", "bell=velto-bell", "left-margin=0", "customize-code=0"},
                  "name bell-times too"},
        UsageCase{"NoReadWithoutCode", {"--no-read", "left-margin=300"}, "name customize-code too"},
        UsageCase{"NoReadWithoutEither",
                  {"--no-read", "drawer-on-cut=on"},
                  "name left-margin and customize-code too"},
        UsageCase{"NothingToWrite",
                  {"--no-read", "left-margin=0", "customize-code=0"},
                  "nothing to write"},
        UsageCase{"NegativeMargin", {"left-margin=-5"}, "0..512"},
        UsageCase{"CodeTypo",
                  {"left-margin=5", "customize-code=fi"},
                  "customize-code: 'fi' is not up to 8 hexadecimal digits"}),
    [](const ::testing::TestParamInfo<UsageCase> &info) { return std::string(info.param.name); });

// Water mark Enable or 2Color named alone set up-side print to Disable, as the
// dialog's clicks do; with a complete read the margin and the code go back as read.
TEST_F(SetupCommandTest, SetAfterAWholeReadWritesTheNamedAndTheRead)
{
    std::map<int, QByteArray> answers = SampleSetupValues();
    answers[116] = "1"; // Black
    Start(Far::Pty, answers);
    const CliHarness::Result r = Run({"set", "watermark=3", "bell-times=2"});
    ASSERT_EQ(r.status, kExitOk) << r.err.toStdString();
    ASSERT_TRUE(PumpUntil([&] { return m_printer->Received().contains(SetupOutFrame()); }));
    const QByteArray sent = Received();
    for (const char *item : {"C5FF00", "F20003", "F50201", "FA0401", "FF2B1A000004"})
        EXPECT_TRUE(sent.contains(QByteArray::fromHex(item))) << item;
}

// A bell reply without its number of times: a set that does not name it
// writes nothing rather than a made-up one.
TEST_F(SetupCommandTest, BellWithoutReadableTimesIsNotWritten)
{
    std::map<int, QByteArray> answers = SampleSetupValues();
    answers[245] = "2";
    Start(Far::Pty, answers);
    CliHarness::Result r = Run({"set", "left-margin=5"});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_TRUE(r.err.contains(QStringLiteral("bell/bell-times (245)"))) << r.err.toStdString();
    EXPECT_FALSE(GotWrite());
    r = Run({"set", "left-margin=5", "bell-times=3"});
    ASSERT_EQ(r.status, kExitOk) << r.err.toStdString();
    ASSERT_TRUE(PumpUntil([&] { return m_printer->Received().contains(SetupOutFrame()); }));
    EXPECT_TRUE(Received().contains(QByteArray::fromHex("F50202")));
}

// A printer reporting water mark Enable with Image# 0: what get prints, set
// takes back.
TEST_F(SetupCommandTest, WhatGetPrintsSetAccepts)
{
    std::map<int, QByteArray> answers = SampleSetupValues();
    answers[116] = "1";
    answers[242] = "1";
    Start(Far::Pty, answers);
    CliHarness::Result r = Run({"get"});
    ASSERT_EQ(r.status, kExitOk) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nwatermark=0\n"))) << r.out.toStdString();
    QStringList names;
    for (const QString &line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The hidden settings read back are not for set to change.
        if (!line.startsWith(QLatin1String("nv-")) && !line.startsWith(QLatin1String("cut-mode")) &&
            !line.startsWith(QLatin1String("bold-korean")))
            names << line;
    }
    r = Run(QStringList{"set", "--no-read"} + names);
    EXPECT_EQ(r.status, kExitOk) << r.err.toStdString();
}

// Over the network, a printer that takes the opening probe and then refuses
// the connection: set and test fail with exit 1 and nothing reaches it.
TEST_F(SetupCommandTest, NetworkRefusalAfterTheProbeFails)
{
    for (const QStringList &args :
         {QStringList{"set", "--no-read", "left-margin=300", "customize-code=0"},
          QStringList{"test"}}) {
        Start(Far::Tcp, SampleSetupValues(), {}, 1);
        const CliHarness::Result r = Run(args);
        EXPECT_EQ(r.status, kExitFailed) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("ERROR : Write Fail!"))) << r.err.toStdString();
        EXPECT_EQ(m_server->Connections(), 1);
        EXPECT_TRUE(Received().isEmpty());
        m_server.reset();
    }
}

struct DeliveryCase {
    const char *name;
    Far far;
    QStringList command;
    bool answers;   // the printer answers the check
    bool checkSent; // the command ends with the check
    int status;
};

void PrintTo(const DeliveryCase &c, std::ostream *os)
{
    *os << c.name;
}

class DeliveryCheck : public SetupCommandTest,
                      public ::testing::WithParamInterface<DeliveryCase> {};

// A set or a test page is done once the printer answered the check sent
// after it; one that never answers fails with exit 1 and says so. Every
// printer here sent a status block before the job: it is no answer.
TEST_P(DeliveryCheck, DoneOnlyWhenThePrinterAnswers)
{
    const DeliveryCase &c = GetParam();
    // Nothing comes however long the wait: a short one does.
    std::optional<ShortenedClock> brief;
    if (!c.answers)
        brief.emplace(100);
    FakeSetupPrinter::Options options;
    options.unasked = QByteArray("\x10\x00\x00\x0f", 4);
    if (!c.answers)
        options.checkAnswer.clear();
    Start(c.far, SampleSetupValues(), options);
    const CliHarness::Result r = Run(c.command);
    EXPECT_EQ(r.status, c.status) << r.err.toStdString();
    const QString noAnswer = DeliveryFailureText(Delivery{DeliveryResult::NoAnswer}, 0);
    EXPECT_EQ(r.err.contains(noAnswer), c.status == kExitFailed) << r.err.toStdString();
    const QByteArray last = c.checkSent ? PrinterCheckCommand() : SetupOutFrame();
    EXPECT_TRUE(PumpUntil([&] {
        return (m_printer ? m_printer->Received() : m_server->Received()).endsWith(last);
    })) << Received().toHex(' ').toStdString();
}

const QStringList kSet{"set", "--no-read", "left-margin=300", "customize-code=0"};
const QStringList kTest{"test"};

INSTANTIATE_TEST_SUITE_P(
    Cases, DeliveryCheck,
    ::testing::Values(DeliveryCase{"SerialSetAnswered", Far::Pty, kSet, true, true, kExitOk},
                      DeliveryCase{"SerialSetSilent", Far::Pty, kSet, false, true, kExitFailed},
                      DeliveryCase{"SerialTestAnswered", Far::Pty, kTest, true, true, kExitOk},
                      DeliveryCase{"SerialTestSilent", Far::Pty, kTest, false, true, kExitFailed},
                      DeliveryCase{"UsbSetAnswered", Far::Usb, kSet, true, true, kExitOk},
                      DeliveryCase{"UsbSetSilent", Far::Usb, kSet, false, true, kExitFailed},
                      DeliveryCase{"UsbTestAnswered", Far::Usb, kTest, true, true, kExitOk},
                      DeliveryCase{"UsbTestSilent", Far::Usb, kTest, false, true, kExitFailed},
                      DeliveryCase{"NetworkTestAnswered", Far::Tcp, kTest, true, true, kExitOk},
                      DeliveryCase{"NetworkTestSilent", Far::Tcp, kTest, false, true, kExitFailed},
                      // The printer restarts on "OUT": over the network that
                      // it acknowledged every byte is all a set can know.
                      DeliveryCase{"NetworkSetSilent", Far::Tcp, kSet, false, false, kExitOk}),
    [](const ::testing::TestParamInfo<DeliveryCase> &info) {
        return std::string(info.param.name);
    });

// ---- answers of another read, and answers that cannot be read ----

// Until count bytes the printer sent wait unread in the port at path: what a
// command that opens the port next finds there.
bool WaitingInPort(const QString &path, int count)
{
    return PumpUntil([&] {
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
        int waiting = 0;
        if (fd >= 0) {
            ::ioctl(fd, FIONREAD, &waiting);
            ::close(fd);
        }
        return waiting >= count;
    });
}

struct FarCase {
    const char *name;
    Far far;
};

void PrintTo(const FarCase &c, std::ostream *os)
{
    *os << c.name;
}

class LateBatch : public SetupCommandTest, public ::testing::WithParamInterface<FarCase> {};

// A printer answers one read only after the command gave up, and after a set
// without reading changed its margin: those answers, with the margin of
// before, wait in the port for the next command. That command reads the
// printer as it is now: the set keeps the new margin, and get prints it.
TEST_P(LateBatch, AnswersOfAnEarlierReadAreNotTaken)
{
    FakeSetupPrinter::Options options;
    options.holdReplies = true;
    // Each answer takes a moment: all of the late ones are there before the
    // first new one.
    options.replyDelayMs = 10;
    Start(GetParam().far, SampleSetupValues(), options);
    CliHarness::Result r = Run({"get"});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    r = Run({"set", "--no-read", "left-margin=300", "customize-code=1A2B"});
    ASSERT_EQ(r.status, kExitOk) << r.err.toStdString();
    ASSERT_EQ(Holds(kSetLeftMargin), QByteArray("144"));
    const int late = m_printer->ReleaseHeld();
    ASSERT_GT(late, 0);
    ASSERT_TRUE(WaitingInPort(m_pty->SlavePath(), late));

    r = Run({"set", "code-page=0"});
    ASSERT_EQ(r.status, kExitOk) << r.err.toStdString();
    EXPECT_EQ(Holds(kSetCodePage), QByteArray("0"));
    EXPECT_EQ(Holds(kSetLeftMargin), QByteArray("144"));
    EXPECT_EQ(Holds(kSetCustomizeCode), QByteArray("6699"));
    r = Run({"get"});
    ASSERT_EQ(r.status, kExitOk) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\ncode-page=0\n"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nleft-margin=300\n"))) << r.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ports, LateBatch,
                         ::testing::Values(FarCase{"Usb", Far::Usb}, FarCase{"Serial", Far::Pty}),
                         [](const ::testing::TestParamInfo<FarCase> &info) {
                             return std::string(info.param.name);
                         });

struct UnreadableCase {
    const char *name;
    Far far;
    QStringList named; // what the failure names
};

void PrintTo(const UnreadableCase &c, std::ostream *os)
{
    *os << c.name;
}

class UnreadableAnswers : public SetupCommandTest,
                          public ::testing::WithParamInterface<UnreadableCase> {};

// Answers that are empty, not a number or a value the table does not list
// are no answers: get, save, set and load fail naming those settings, nothing
// is printed or saved for them, and the printer is not written.
TEST_P(UnreadableAnswers, CountAsNotAnsweredAndNothingIsWritten)
{
    std::map<int, QByteArray> answers = SampleSetupValues();
    answers[kSetNvUserMemory] = "";
    answers[kSetNvGraphicMemory] = "x";
    answers[kSetDrawerSelfTest] = "?";
    answers[kSetStopBits] = "";
    Start(GetParam().far, answers);
    const auto expectNamed = [&](const CliHarness::Result &r) {
        EXPECT_EQ(r.status, kExitFailed);
        EXPECT_TRUE(r.err.contains(QStringLiteral("did not answer for"))) << r.err.toStdString();
        for (const QString &name : GetParam().named)
            EXPECT_TRUE(r.err.contains(name)) << name.toStdString() << ": " << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("left-margin"))) << r.err.toStdString();
    };
    CliHarness::Result r = Run({"get"});
    expectNamed(r);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();

    const QString saved = cli.File(QStringLiteral("saved.txt"));
    expectNamed(Run({"save", saved}));
    EXPECT_FALSE(QFileInfo::exists(saved));

    r = Run({"set", "left-margin=10"});
    expectNamed(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("nothing was written"))) << r.err.toStdString();
    expectNamed(Run({"load", WriteFile(cli, QStringLiteral("in.txt"), SavedSample(7))}));

    EXPECT_FALSE(GotWrite());
    EXPECT_EQ(Holds(kSetNvUserMemory), QByteArray(""));
    EXPECT_EQ(Holds(kSetNvGraphicMemory), QByteArray("x"));
    EXPECT_EQ(Holds(kSetDrawerSelfTest), QByteArray("?"));
    EXPECT_EQ(Holds(kSetLeftMargin), QByteArray("14"));
}

const QStringList kUnreadableNames{"nv-user-memory (1)", "nv-graphic-memory (2)",
                                   "drawer-in-self-test (251)"};

INSTANTIATE_TEST_SUITE_P(
    Ports, UnreadableAnswers,
    ::testing::Values(
        UnreadableCase{"Serial", Far::Pty, kUnreadableNames + QStringList{"stop-bits (253)"}},
        UnreadableCase{"Usb", Far::Usb, kUnreadableNames + QStringList{"stop-bits (253)"}},
        // The stop bits are not asked for over the network.
        UnreadableCase{"Network", Far::Tcp, kUnreadableNames}),
    [](const ::testing::TestParamInfo<UnreadableCase> &info) {
        return std::string(info.param.name);
    });

} // namespace
