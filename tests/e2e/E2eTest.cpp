// prtool-cli against printer-sim, each in its own process, as a dealer's
// script runs them: what the virtual printer stores and prints is what the
// program converted and meant to send.

#include "tests/e2e/E2eSupport.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

using namespace e2e;

namespace {

// Standard-error text prtool-cli writes once an upload completes; SimulatorGone also checks that
// it is absent, so an interrupted upload is never reported as done.
const QString kUploadDone = QStringLiteral("Complete the NV bit image definition.");
// Standard-error text expected when the simulator goes away in the middle of a write.
const QString kWriteFailed = QStringLiteral("Communication error. Can not transimitted.");

// The two ways a test reaches the simulator; EveryLink runs its test body once for each value.
enum class Link { Tcp, Pty };

// Each test gets a fresh temporary folder, with a work folder where prtool-cli runs and a state
// folder for one printer-sim that has already printed its ready line before the test body starts.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp stops the test at once, so no body runs against a missing folder or a
        // simulator that never became ready.
        ASSERT_TRUE(m_tmp.isValid());
        ASSERT_TRUE(QDir().mkpath(Work()));
        // The pty link lies inside the temporary folder, so it goes away with the folder.
        m_sim = std::make_unique<Simulator>(State(), m_tmp.filePath(QStringLiteral("ttySIM")));
        ASSERT_TRUE(m_sim->WaitReady());
        // The Cli is made only after the simulator is ready; Connection later reads that
        // simulator's port and link path.
        m_cli = std::make_unique<Cli>(Work());
    }

    QString Work() const { return m_tmp.filePath(QStringLiteral("work")); }
    QString State() const { return m_tmp.filePath(QStringLiteral("state")); }
    QString WorkFile(const QString &name) const { return QDir(Work()).filePath(name); }
    // prtool-cli keeps its profile in its working folder; the tests compare it byte for byte
    // before and after uploads that fail.
    QByteArray Profile() const { return ReadFileBytes(WorkFile(QStringLiteral("prtool.INI"))); }

    // The connection options that reach the simulator: a network printer at
    // its TCP port, or a serial printer on its pseudo-terminal.
    QStringList Connection(Link link) const
    {
        // TCP: the network device model, on the loopback at the simulator's ephemeral port.
        if (link == Link::Tcp)
            return {"--device",  "PALDO-100 E-II", "--ip",
                    "127.0.0.1", "--tcp-port",     QString::number(m_sim->Port())};
        // Pty: the serial device model on the simulator's pseudo-terminal path, with fixed line
        // settings.
        return {
            "--device", "PALDO-100 S", "--port", m_sim->Link(), "--baud", "115200",      "--parity",
            "none",     "--data-bits", "8",      "--flow",      "hw",     "--stop-bits", "1"};
    }

    // Runs a command that must succeed. On the pseudo-terminal a job ends
    // when the line has been idle a while; the next command waits for that,
    // so that its paper is its own.
    CliResult Ok(Link link, const QStringList &args)
    {
        const QString jobEnd = QStringLiteral("pty: job ends");
        // The test counts job-end lines instead of looking for one, because earlier commands in
        // the same test have already logged that line; a new job end shows up as the count rising
        // above this number.
        const qsizetype jobsBefore = m_sim->LogLines(jobEnd).size();
        CliResult r = m_cli->Run(Connection(link) + args);
        // The message gives the arguments, the exit status and stderr, so the failing command can
        // be found in the test output.
        EXPECT_TRUE(r.finished && !r.crashed && r.status == 0)
            << args.join(' ').toStdString() << " -> " << r.status << ": " << r.err.toStdString();
        // Only the pty gets this idle wait; for TCP the command's exit is enough here.
        if (link == Link::Pty) {
            EXPECT_TRUE(WaitFor([&] { return m_sim->LogLines(jobEnd).size() > jobsBefore; }));
        }
        return r;
    }

    // The numbers of the print commands the simulator has seen, in order.
    QList<int> PrintedNumbers(const QString &size) const
    {
        // Captures the number that follows "FS p "; for example, a line with "FS p 3 normal:
        // printed logo 3" gives 3.
        static const QRegularExpression number(QStringLiteral("FS p (\\d+) "));
        QList<int> numbers;
        // The log lines come in log order, so the list keeps the order in which the simulator
        // received the commands.
        for (const QString &line : m_sim->LogLines(QStringLiteral("FS p "))) {
            // The size text keeps prints of other sizes out; the "normal" prints made earlier do
            // not show up when "double width" is asked for.
            if (line.contains(size))
                numbers << number.match(line).captured(1).toInt();
        }
        return numbers;
    }

    QTemporaryDir m_tmp;
    std::unique_ptr<Simulator> m_sim;
    std::unique_ptr<Cli> m_cli;
};

class EveryLink : public EndToEnd, public ::testing::WithParamInterface<Link> {};

TEST_P(EveryLink, UploadPrintLogoValuesReceiptAndErase)
{
    const Link link = GetParam();
    // The four inputs are uploaded in this order, so their positions 1 to 4 are the NV numbers
    // checked below: two generated pictures and two sample files.
    const QStringList images = {
        WritePicture(WorkFile(QStringLiteral("first.png")), 200, 60, 1),
        QStringLiteral(PRTOOL_SAMPLES "/thank-you.bmp"),
        WritePicture(WorkFile(QStringLiteral("third.png")), 90, 75, 2),
        QStringLiteral(PRTOOL_SAMPLES "/badge.tif"),
    };

    // Upload: the stored pictures are the conversion, numbered as given.
    CliResult r = Ok(link, QStringList{"logo", "upload"} + images);
    EXPECT_TRUE(r.err.contains(kUploadDone)) << r.err.toStdString();
    // The simulator logs the define separately; the test waits for that line before it reads the
    // NV files.
    ASSERT_TRUE(m_sim->WaitLog(QStringLiteral("FS q: 4 images defined")));
    for (int i = 0; i < images.size(); ++i) {
        const QString converted = WorkFile(QStringLiteral("converted%1.png").arg(i + 1));
        // Each input is converted on its own by the same program, so the reference picture is
        // prtool-cli's own conversion; index i is checked against NV number i + 1.
        const CliResult c = m_cli->Run({"convert", images[i], "--png", converted});
        ASSERT_EQ(c.status, 0) << c.err.toStdString();
        const QImage stored(m_sim->NvPicture(i + 1));
        const QImage expected(converted);
        ASSERT_FALSE(stored.isNull()) << i;
        ASSERT_EQ(stored.size(), expected.size()) << i;
        QString where;
        // The sizes are already known to be equal, so comparing at offset 0,0 means every dot of
        // the stored picture has to match.
        EXPECT_TRUE(SameDots(stored, 0, 0, expected, &where)) << i << ": " << where.toStdString();
        // The profile records each input's path under its NV number; for example, Logofile2 holds
        // the thank-you sample's path.
        EXPECT_TRUE(
            Profile().contains(QStringLiteral("Logofile%1=%2").arg(i + 1).arg(images[i]).toUtf8()));
    }

    // A selection, in the order typed, with headers.
    Ok(link, {"logo", "print", "3,1", "--header"});
    // Logo 1 was typed last, so its print line is the one to wait for.
    ASSERT_TRUE(m_sim->WaitLog(QStringLiteral("FS p 1 normal: printed logo 1")));
    // The print order follows the typed order, 3 and then 1, without sorting.
    EXPECT_EQ(PrintedNumbers(QStringLiteral("normal")), (QList<int>{3, 1}));
    EXPECT_TRUE(m_sim->LogHas(QStringLiteral("text: --- Logo 3 ---")));

    // All: 255 print commands, the pacing shortened through the clock.
    m_cli->SetEnv(QStringLiteral("PRTOOL_TIME_SCALE"), QStringLiteral("0.01"));
    Ok(link, {"logo", "print", "all", "--size", "double-width"});
    m_cli->UnsetEnv(QStringLiteral("PRTOOL_TIME_SCALE"));
    // Number 255 is printed last, and only four logos are stored, so its line reports that none is
    // stored; all 255 commands are sent no matter how many are defined.
    ASSERT_TRUE(m_sim->WaitLog(QStringLiteral("FS p 255 double width: no logo 255 stored")));
    QList<int> all;
    for (int n = 1; n <= 255; ++n)
        all << n;
    // The size filter leaves out the earlier "normal" prints, so the list has to be exactly 1 to
    // 255.
    EXPECT_EQ(PrintedNumbers(QStringLiteral("double width")), all);
    EXPECT_TRUE(m_sim->LogHas(QStringLiteral("FS p 4 double width: printed logo 4")));

    // Logo values, then the sample receipt carries the top and bottom logos.
    Ok(link, {"logo", "set", "--top", "2", "--top-align", "left", "--bottom", "3", "--bottom-align",
              "right"});
    ASSERT_TRUE(m_sim->WaitLog(
        QStringLiteral("logo values: top on 2 left, power-on off, bottom on 3 right")));
    Ok(link, {"logo", "test"});
    ASSERT_TRUE(m_sim->WaitLog(QStringLiteral("bottom logo 3 printed (right)")));
    ASSERT_TRUE(m_sim->WaitLog(QStringLiteral("ESC i: partial cut: paper")));
    // Only the last partial-cut line belongs to this receipt; it names the paper picture that the
    // simulator saved for it.
    const QString cut = m_sim->LogLines(QStringLiteral("ESC i: partial cut: paper")).last();
    const auto name = QRegularExpression(QStringLiteral("paper (\\d+)\\.png")).match(cut);
    ASSERT_TRUE(name.hasMatch()) << cut.toStdString();
    const QImage paper(m_sim->PaperPicture(name.captured(1).toInt()));
    const QImage top(m_sim->NvPicture(2));
    const QImage bottom(m_sim->NvPicture(3));
    ASSERT_FALSE(paper.isNull());
    QString where;
    // The top logo, number 2 and left-aligned, has to sit at the paper's top-left corner.
    EXPECT_TRUE(SameDots(paper, 0, 0, top, &where)) << where.toStdString();
    // The bottom logo, number 3 and right-aligned, is checked at the bottom-right corner; its
    // offset is the paper size minus the logo size in each direction.
    EXPECT_TRUE(SameDots(paper, paper.width() - bottom.width(), paper.height() - bottom.height(),
                         bottom, &where))
        << where.toStdString();
    EXPECT_TRUE(m_sim->LogHas(QStringLiteral("text:                  Sub-Total:      13.99")));

    // Erase.
    Ok(link, {"logo", "erase"});
    ASSERT_TRUE(m_sim->WaitLog(QStringLiteral("FS q: erase (NV emptied)")));
    // Once erased, the state's nv folder holds no PNG at all.
    EXPECT_TRUE(QDir(State() + QStringLiteral("/nv"))
                    .entryList({QStringLiteral("*.png")}, QDir::Files)
                    .isEmpty());
}

// The instances get the names Tcp and Pty, so the test names read clearly.
INSTANTIATE_TEST_SUITE_P(Links, EveryLink, ::testing::Values(Link::Tcp, Link::Pty),
                         [](const ::testing::TestParamInfo<Link> &info) {
                             return info.param == Link::Tcp ? "Tcp" : "Pty";
                         });

// Three pictures of 25,600 raster bytes each: about half a second apiece.
QStringList LongUpload(const QString &folder)
{
    QStringList images;
    // A 512-by-400 picture at one bit per dot is 512 / 8 × 400 = 25,600 raster bytes.
    for (int i = 1; i <= 3; ++i)
        images << WritePicture(QDir(folder).filePath(QStringLiteral("long%1.png").arg(i)), 512, 400,
                               i);
    return images;
}

// true stops the simulator with SIGKILL and false with SIGTERM, through Simulator::Stop.
class SimulatorGone : public EndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(SimulatorGone, MidUploadIsAClearErrorAndTheProfileStays)
{
    const bool kill = GetParam();
    const QString kept = WritePicture(WorkFile(QStringLiteral("kept.png")), 64, 32, 3);
    // A small upload that completes comes first, so there is a stored picture and a profile entry
    // to compare against after the failed upload.
    Ok(Link::Tcp, {"logo", "upload", kept});
    ASSERT_TRUE(m_sim->WaitLog(QStringLiteral("FS q: 1 image defined")));
    const QByteArray stored = ReadFileBytes(m_sim->NvPicture(1));
    const QByteArray profile = Profile();
    ASSERT_TRUE(profile.contains("Logofile1="));

    QProcess upload;
    // The upload is started without waiting, so the simulator can be stopped while it runs.
    m_cli->Start(upload,
                 Connection(Link::Tcp) + QStringList{"logo", "upload"} + LongUpload(Work()));
    // The first connection was the small upload's, so a count of two means the long upload has
    // connected before the stop.
    ASSERT_TRUE(WaitFor(
        [&] { return m_sim->LogLines(QStringLiteral("tcp: connection from")).size() == 2; }));
    m_sim->Stop(kill);
    // Finish waits at most 15 seconds; a finished value of false would mean the command hung on
    // the dead connection.
    const CliResult r = Cli::Finish(upload, 15000);

    EXPECT_TRUE(r.finished);
    EXPECT_FALSE(r.crashed);
    // Status 1 means a failure while running, which ExitStatusOfTheProgram keeps apart from status
    // 2 for refused arguments.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(kWriteFailed)) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(kUploadDone));
    // The profile is unchanged, so the failed upload recorded no new logo files.
    EXPECT_EQ(Profile(), profile);
    // error.log in the working folder receives an entry that contains the expected text.
    EXPECT_TRUE(ReadFileBytes(WorkFile(QStringLiteral("error.log"))).contains("CPrograss"));

    // The printer, switched on again, still holds what it held.
    Simulator again(State(), m_tmp.filePath(QStringLiteral("ttySIM2")));
    ASSERT_TRUE(again.WaitReady());
    // NV 1 is unchanged byte for byte and there is no NV 2, so the interrupted define stored
    // nothing.
    EXPECT_EQ(ReadFileBytes(again.NvPicture(1)), stored);
    EXPECT_FALSE(QFileInfo::exists(again.NvPicture(2)));
}

INSTANTIATE_TEST_SUITE_P(Stops, SimulatorGone, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Killed" : "Terminated";
                         });

TEST_F(EndToEnd, StopSignalEndsTheDefineAndKeepsTheProfile)
{
    const QByteArray profile = Profile();
    QProcess upload;
    m_cli->Start(upload,
                 Connection(Link::Tcp) + QStringList{"logo", "upload"} + LongUpload(Work()));
    // Waiting for the connection makes the terminate land during the upload rather than before it.
    ASSERT_TRUE(m_sim->WaitLog(QStringLiteral("tcp: connection from")));
    // On Unix, QProcess::terminate sends SIGTERM.
    upload.terminate();
    const CliResult r = Cli::Finish(upload, 15000);
    EXPECT_TRUE(r.finished && !r.crashed);
    // The expected status, 130, is distinct from 1 (communication error) and 2 (refused
    // arguments).
    EXPECT_EQ(r.status, 130) << r.err.toStdString();
    EXPECT_EQ(Profile(), profile);
    // The define command was completed (with empty images), not cut off.
    ASSERT_TRUE(m_sim->WaitLog(QStringLiteral("tcp: connection closed by the host")));
    // Either line counts as a complete define reaching the simulator; the test does not fix which
    // of the two appears.
    EXPECT_TRUE(m_sim->LogHas(QStringLiteral("FS q: erase (NV emptied)")) ||
                m_sim->LogHas(QStringLiteral("FS q: 3 images defined")))
        << m_sim->Log().toStdString();
    EXPECT_FALSE(m_sim->LogHas(QStringLiteral("define discarded")));
}

TEST_F(EndToEnd, ExitStatusOfTheProgram)
{
    struct Case {
        QStringList args;
        int status;
        const char *text; // on standard output (0) or standard error (other)
    };
    // Status 2 is for refused arguments, devices, numbers and ports; status 1 is for a failure
    // while running, such as an input file that cannot be read.
    const Case cases[] = {
        {{"--help"}, 0, "Usage: prtool-cli"},
        {{"logo", "set", "--help"}, 0, "--bottom-align"},
        {{"logo", "print"}, 2, "prtool-cli: logo print takes"},
        {{"--port", "FILE:out.prn", "logo", "print", "0"}, 2, "NV image number is incorrect."},
        {{"--device", "NOPE-S", "ports"}, 2, "Invalid Device! (NOPE-S)"},
        {{"--port", "ETHERNET_II", "--tcp-port", "1", "logo", "test"},
         2,
         "Please enter PORT number between 1024 ~ 65534."},
        {{"convert", "missing.png", "--png", "o.png"}, 1, "cannot read missing.png"},
    };
    for (const Case &c : cases) {
        const CliResult r = m_cli->Run(c.args);
        EXPECT_TRUE(r.finished && !r.crashed);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString();
        // Status 0 is checked on stdout and any other status on stderr; for example, --help looks
        // in out, and "logo print" with no numbers looks in err.
        const QString &stream = c.status == 0 ? r.out : r.err;
        EXPECT_TRUE(stream.contains(QString::fromUtf8(c.text)))
            << c.args.join(' ').toStdString() << ": " << stream.toStdString();
    }
    // A malformed time scale is refused before anything runs.
    m_cli->SetEnv(QStringLiteral("PRTOOL_TIME_SCALE"), QStringLiteral("10"));
    // The erase's FILE port would create out.prn in the working folder, so a missing out.prn shows
    // that the bad scale was refused before anything ran.
    const CliResult r = m_cli->Run({"--port", "FILE:out.prn", "logo", "erase"});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(QFileInfo::exists(WorkFile(QStringLiteral("out.prn"))));
}

// Reading the usual picture files takes no image plugin: Qt's reader, not
// told a file's format, would load every plugin installed (and the libraries
// they link) before reading one, for every upload. The dynamic loader lists
// what the program loads.
TEST_F(EndToEnd, UploadingUsualFilesLoadsNoImagePlugin)
{
    // The JPEG is written by this test process; only the prtool-cli process is checked for
    // plugins.
    const QString png = WritePicture(WorkFile(QStringLiteral("logo.png")), 120, 40, 1);
    QImage photo(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x * 4, y * 5, (x + y) * 2));
    }
    const QString jpeg = WorkFile(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(photo.save(jpeg, "JPEG"));
    const QStringList images = {png, QStringLiteral(PRTOOL_SAMPLES "/thank-you.bmp"), jpeg};

    // LD_DEBUG=files makes the dynamic loader report every library it loads on the command's
    // stderr; the variable is removed afterwards.
    m_cli->SetEnv(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    const CliResult r = Ok(Link::Tcp, QStringList{"logo", "upload"} + images);
    m_cli->UnsetEnv(QStringLiteral("LD_DEBUG"));
    EXPECT_TRUE(r.err.contains(kUploadDone)) << r.err.toStdString();
    EXPECT_TRUE(m_sim->WaitLog(QStringLiteral("FS q: 3 images defined")));
    // The loader did report what it loaded (Qt itself among it).
    EXPECT_TRUE(r.err.contains(QStringLiteral("libQt6Gui.so"))) << r.err.toStdString();
    QStringList plugins;
    // Any loaded path that passes through an imageformats folder counts as a plugin; the paths are
    // collected so a failure can print them.
    for (const QString &line : r.err.split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral("/imageformats/")))
            plugins << line.trimmed();
    }
    EXPECT_TRUE(plugins.isEmpty()) << plugins.join(QLatin1Char('\n')).toStdString();
}

} // namespace
