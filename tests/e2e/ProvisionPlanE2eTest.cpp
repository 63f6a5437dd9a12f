// prtool-cli provision against printer-sim: plans that cannot work are
// refused before any printer is reached, each fault once at its own line;
// setup values compare by meaning; --only and --retry keep the rows of the
// printers not run in the fleet's report; the live view on a terminal of 24
// rows never scrolls, whatever the number of printers.

#include "tests/e2e/E2eSupport.h"
#include "tests/e2e/ProvisionSupport.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace e2e;

namespace {

QJsonObject ReadJson(const QString &path)
{
    return QJsonDocument::fromJson(ReadFileBytes(path)).object();
}

// Returns the first entry of the report's "printers" array whose "name" equals name exactly, or an
// empty object when none matches, so a missing row makes later value() checks fail rather than
// crash.
QJsonObject Row(const QJsonObject &report, const QString &name)
{
    for (const QJsonValue &p : report.value("printers").toArray()) {
        if (p.toObject().value("name").toString() == name)
            return p.toObject();
    }
    return {};
}

// Same lookup one level down: the first entry of the row's "steps" array with that "step" value,
// or an empty object whose "result" reads as an empty string.
QJsonObject Step(const QJsonObject &row, const QString &step)
{
    for (const QJsonValue &s : row.value("steps").toArray()) {
        if (s.toObject().value("step").toString() == step)
            return s.toObject();
    }
    return {};
}

// Keeps the report's row order, so tests comparing the whole list also check that rows stay in
// plan order across runs.
QStringList Names(const QJsonObject &report)
{
    QStringList names;
    for (const QJsonValue &p : report.value("printers").toArray())
        names << p.toObject().value("name").toString();
    return names;
}

// Each test gets its own temporary directory: "work" holds the plan, pictures and reports, and
// simulator state sits beside it through Path(). The Cli is rooted at the work folder, so relative
// logo names in plans such as "top.png" are the pictures written here.
class ProvisionPlan : public ::testing::Test {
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
    // Every call overwrites the same plan.toml, which is why the error messages below all start
    // with "plan.toml:".
    QString WritePlan(const QString &text) const
    {
        WriteFileBytes(WorkFile("plan.toml"), text.toUtf8());
        return WorkFile("plan.toml");
    }

    QTemporaryDir m_tmp;
    std::unique_ptr<Cli> m_cli;
};

// One refused plan. what labels the case in SCOPED_TRACE; said lists fragments, several when a
// message holds a path in between, and each fragment must appear exactly once.
struct PlanFault {
    const char *what;
    // %1 a simulator's TCP port, %2 a link to a pseudo-terminal, %3 that
    // terminal itself, %4 the node of a USB printer (a link to a terminal).
    const char *plan;
    // Each told exactly once on standard error.
    std::vector<const char *> said;
};

// One valid TCP printer. Its %1 is filled in by the same fill lambda as the faults, and it is used
// only for the --report checks, where the plan itself must pass.
const char *const kValidPrinter = "[[printer]]\nname = \"a\"\ndevice = \"PALDO-100 E-II\"\n"
                                  "ip = \"127.0.0.1\"\ntcp-port = %1\ntest-receipt = true\n";

TEST_F(ProvisionPlan, APlanThatCannotWorkIsRefusedOnceAtEachErrorsLineAndReachesNoPrinter)
{
    // Both simulators run during the refusals so that their logs can prove no refused plan reached
    // them; the TCP one also makes the tty link whose target serves as %3.
    Simulator tcp(Path("tcp"), Path("tty"));
    ASSERT_TRUE(tcp.WaitReady());
    Simulator usb(Path("usb-state"), Path("usb/dev/usb/lp0"),
                  {"--usb-tree", Path("usb"), "--usb-serial", "SN-0042"},
                  Simulator::PtyInArgs::Yes);
    ASSERT_TRUE(usb.WaitReady());
    // Hands the Cli the lines the USB simulator printed. The plans naming PALDO-100 U-II without a
    // port then resolve to this simulator's node.
    m_cli->TakeExports(usb.Lines());
    const QString link = Path("tty");
    // The link and its target are two spellings of one terminal, which the "a port and a link to
    // it" case relies on; an empty target means the link was never made and the case would prove
    // nothing.
    const QString terminal = QFileInfo(link).symLinkTarget();
    ASSERT_FALSE(terminal.isEmpty());
    // A picture large enough that, converted, it exceeds the 128 KByte NV limit quoted in the last
    // fault.
    WritePicture(WorkFile("big.png"), 512, 2300, 3);
    // Log snapshots taken before any refused run; the end of the test compares against them, so
    // the setup's own log lines are not counted.
    const QString tcpLog = tcp.Log();
    const QString usbLog = usb.Log();

    const PlanFault faults[] = {
        {"two entries on the default USB printer",
         "[defaults]\ndevice = \"PALDO-100 U-II\"\n[[printer]]\nname = \"a\"\n[[printer]]\n"
         "name = \"b\"\n",
         {"plan.toml:2: printers \"a\" (line 3), \"b\" (line 5) all reach the USB printer "
          "(PALDO-100 U-II without port)"}},
        {"two entries on the default serial port",
         "[[printer]]\nname = \"a\"\ndevice = \"PALDO-100 S\"\n[[printer]]\nname = \"b\"\n"
         "device = \"PALDO-100 S\"\n",
         {"plan.toml:4: printer \"b\": the ",
          "PALDO-100 S without port) is printer \"a\"'s too (line 1)"}},
        {"a port and a link to it",
         "[defaults]\ndevice = \"PALDO-100 S\"\n[[printer]]\nname = \"a\"\nport = \"%2\"\n"
         "[[printer]]\nname = \"b\"\nport = \"%3\"\n",
         {"plan.toml:6: printer \"b\": the port %3 is printer \"a\"'s too (line 3)"}},
        {"the USB printer and its node",
         "[[printer]]\nname = \"a\"\ndevice = \"PALDO-100 U-II\"\n[[printer]]\nname = \"b\"\n"
         "device = \"PALDO-100 S\"\nport = \"%4\"\n",
         {"plan.toml:4: printer \"b\": the port %4 (", ") is printer \"a\"'s too (line 1)"}},
        {"an address with the default data port",
         "[defaults]\ndevice = \"PALDO-100 E-II\"\n[[printer]]\nname = \"a\"\nip = \"127.0.0.1\"\n"
         "tcp-port = 9100\n[[printer]]\nname = \"b\"\nip = \"127.0.0.1\"\n",
         {"plan.toml:7: printer \"b\": the address 127.0.0.1:9100 is printer \"a\"'s too (line "
          "3)"}},
        {"one MAC spelt two ways",
         "[defaults]\ndevice = \"PALDO-100 E-II\"\n[[printer]]\nname = \"a\"\n"
         "mac = \"00:1D:9A:01:02:03\"\n[[printer]]\nname = \"b\"\nmac = \"00-1d-9a-01-02-03\"\n",
         {"plan.toml:6: printer \"b\": the MAC 00:1D:9A:01:02:03 is printer \"a\"'s too (line "
          "3)"}},
        {"a logo value above the logos stored",
         "[defaults]\ndevice = \"PALDO-100 E-II\"\nlogos = [\"top.png\", \"bottom.png\"]\n"
         "top-logo = 1\nbottom-logo = 3\n[[printer]]\nname = \"a\"\nip = \"127.0.0.1\"\n"
         "tcp-port = %1\n[[printer]]\nname = \"b\"\nip = \"127.0.0.2\"\ntcp-port = %1\n",
         {"plan.toml:5: bottom-logo = 3, but the plan stores 2 logos"}},
        {"an error in [defaults], once for three printers",
         "[defaults]\ndevice = \"PALDO-100 E-II\"\nthreshold = 300\n"
         "[[printer]]\nname = \"a\"\nip = \"127.0.0.1\"\ntcp-port = %1\n"
         "[[printer]]\nname = \"b\"\nip = \"127.0.0.2\"\ntcp-port = %1\n"
         "[[printer]]\nname = \"c\"\nip = \"127.0.0.3\"\ntcp-port = %1\n",
         {"plan.toml:3: threshold = 300 is not in 0..255"}},
        {"a missing logo, at its line in the list",
         "[defaults]\ndevice = \"PALDO-100 E-II\"\nlogos = [\"top.png\",\n"
         "         \"nowhere.png\"]\n"
         "[[printer]]\nname = \"a\"\nip = \"127.0.0.1\"\ntcp-port = %1\n"
         "[[printer]]\nname = \"b\"\nip = \"127.0.0.2\"\ntcp-port = %1\n",
         {"plan.toml:4: cannot read "}},
        {"logos larger than the limit applied",
         "[defaults]\ndevice = \"PALDO-100 E-II\"\nlogos = [\"big.png\"]\n"
         "[[printer]]\nname = \"a\"\nip = \"127.0.0.1\"\ntcp-port = %1\n",
         {"plan.toml:3: the logos need ",
          "KByte (with each image's 4-byte size header), more than the limit applied: 128 "
          "KByte, the NV graphic memory of a PALDO-100 printer"}},
    };
    // Fills the placeholders in both the plan and the expected fragments, so an expected message
    // names the same port or path the plan did. For example, "tcp-port = %1" becomes the TCP
    // simulator's real port.
    const auto fill = [&](const char *text) {
        return QString::fromUtf8(text)
            .replace("%1", QString::number(tcp.Port()))
            .replace("%2", link)
            .replace("%3", terminal)
            .replace("%4", Path("usb/dev/usb/lp0"));
    };
    for (const PlanFault &f : faults) {
        SCOPED_TRACE(f.what);
        // Status 2 is the refusal status here; a crash or a hang would fail the ASSERT before the
        // message checks run.
        const CliResult r = m_cli->Run({"provision", WritePlan(fill(f.plan))});
        ASSERT_TRUE(r.finished && !r.crashed);
        EXPECT_EQ(r.status, 2) << r.err.toStdString();
        for (const char *said : f.said)
            EXPECT_EQ(r.err.count(fill(said)), 1) << fill(said).toStdString() << "\n"
                                                  << r.err.toStdString();
        EXPECT_EQ(r.err.count("plan.toml:"), 1) << r.err.toStdString(); // nothing else
        EXPECT_TRUE(r.err.contains("the plan was not run; nothing was sent"));
    }

    // A report that could not be written is found before any printer is.
    const QString plan = WritePlan(fill(kValidPrinter));
    // Two report paths that cannot be written: one whose folder does not exist, and one in a
    // folder made read-only below.
    QString unwritable = Path("read-only/report.json");
    ASSERT_TRUE(QDir().mkpath(Path("read-only")));
    // Mode 0555 removes write permission from the folder, so the tool cannot create report.json
    // there. It is set back to 0755 after the loop so the temporary directory can be removed.
    ASSERT_EQ(::chmod(QFile::encodeName(Path("read-only")).constData(), 0555), 0);
    // Permission bits do not stop root, so as root the report goes under /proc, where file
    // creation fails whatever the user.
    if (::geteuid() == 0) // root writes anywhere a file system lets it
        unwritable = QStringLiteral("/proc/prtool-report.json");
    const struct {
        QString report;
        QString said;
    } reports[] = {
        {Path("no/such/folder/report.json"),
         QStringLiteral("--report %1: there is no folder %2")
             .arg(Path("no/such/folder/report.json"), Path("no/such/folder"))},
        {unwritable, QStringLiteral("--report %1: no file can be written in ").arg(unwritable)},
    };
    for (const auto &report : reports) {
        SCOPED_TRACE(report.report.toStdString());
        const CliResult r = m_cli->Run({"provision", plan, "--report", report.report});
        EXPECT_EQ(r.status, 2) << r.err.toStdString();
        EXPECT_EQ(r.err.count(report.said), 1) << r.err.toStdString();
        // The refusal must come before the report is opened for writing, so no empty or partial
        // file is left behind.
        EXPECT_FALSE(QFileInfo::exists(report.report));
    }
    ::chmod(QFile::encodeName(Path("read-only")).constData(), 0755);

    // Whole-log equality covers every run above, both the plan faults and the report faults.
    EXPECT_EQ(tcp.Log(), tcpLog) << "a refused plan reached a printer";
    EXPECT_EQ(usb.Log(), usbLog) << "a refused plan reached the USB printer";
    EXPECT_FALSE(tcp.LogHas("tcp: connection from"));
}

// Values the printer reads back in another form are the same values: the
// second run reads, compares and writes nothing.
TEST_F(ProvisionPlan, SetupValuesCompareByMeaning)
{
    // The setup values in this plan are written with leading zeros or in hex, a different form
    // from the one the simulator stores.
    Simulator sim(Path("s"), Path("tty"));
    ASSERT_TRUE(sim.WaitReady());
    const QString plan = WritePlan(QStringLiteral("[[printer]]\nname = \"a\"\n"
                                                  "device = \"PALDO-100 E-II\"\n"
                                                  "ip = \"127.0.0.1\"\ntcp-port = %1\n"
                                                  "[printer.setup]\nleft-margin = \"08\"\n"
                                                  "code-page = \"016\"\n"
                                                  "customize-code = \"001f\"\nwatermark = 0\n")
                                       .arg(sim.Port()));
    const CliResult first =
        m_cli->Run({"provision", plan, "--report", WorkFile("first.json")}, 120000);
    ASSERT_EQ(first.status, 0) << first.out.toStdString() << first.err.toStdString();
    EXPECT_EQ(Step(Row(ReadJson(WorkFile("first.json")), "a"), "setup").value("result").toString(),
              "ok");
    const QString settings =
        QString::fromUtf8(ReadFileBytes(QDir(Path("s")).filePath("setup-paldo-100.txt")));
    // Lines the simulator wrote to its setup file after the first run; their presence shows each
    // plan value reached the printer in the printer's own form.
    for (const char *line : {"250=0008", "246=0010", "255=001F", "242=0000"})
        EXPECT_TRUE(settings.split('\n').contains(QLatin1String(line))) << line;

    // Offset into the log, so mid(logBefore) only sees what the second run caused.
    const qsizetype logBefore = sim.Log().size();
    const CliResult second =
        m_cli->Run({"provision", plan, "--report", WorkFile("second.json")}, 120000);
    ASSERT_EQ(second.status, 0) << second.out.toStdString() << second.err.toStdString();
    EXPECT_EQ(Step(Row(ReadJson(WorkFile("second.json")), "a"), "setup").value("result").toString(),
              "unchanged");
    // "user setting mode" appears in the log when settings are written, so its absence means the
    // comparison found every value equal and wrote nothing.
    EXPECT_FALSE(sim.Log().mid(logBefore).contains("user setting mode"))
        << "a setting was written again";
}

// A name with a comma is one name; a printer that failed says the whole
// message of its command with its address; a retry and a run of one
// printer, written over the fleet's report, keep the other printers' rows.
TEST_F(ProvisionPlan, OnlyAndRetryKeepTheOtherRowsOfTheFleetsReport)
{
    Simulator front(Path("front"), Path("tty1"));
    ASSERT_TRUE(front.WaitReady());
    // Nothing listens on this port during the first run, so "back" fails while "front, left"
    // succeeds, and the run exits with status 1.
    const quint16 backPort = FreeTcpPort();
    ASSERT_NE(backPort, 0);
    const QString plan = WritePlan(QStringLiteral("[defaults]\ndevice = \"PALDO-100 E-II\"\n"
                                                  "test-receipt = \"always\"\n"
                                                  "[[printer]]\nname = \"front, left\"\n"
                                                  "ip = \"127.0.0.1\"\ntcp-port = %1\n"
                                                  "[[printer]]\nname = \"back\"\n"
                                                  "ip = \"127.0.0.1\"\ntcp-port = %2\n")
                                       .arg(front.Port())
                                       .arg(backPort));
    const QString report = WorkFile("fleet.json");
    const CliResult first = m_cli->Run({"provision", plan, "--report", report}, 120000);
    ASSERT_EQ(first.status, 1) << first.out.toStdString() << first.err.toStdString();
    const QJsonObject run1 = ReadJson(report);
    ASSERT_EQ(Names(run1), QStringList({"front, left", "back"}));
    EXPECT_EQ(Row(run1, "front, left").value("result").toString(), "ok");
    EXPECT_EQ(Row(run1, "back").value("result").toString(), "failed");
    // The whole message the command gives, with where it tried.
    const CliResult alone = m_cli->Run({"--device", "PALDO-100 E-II", "--ip", "127.0.0.1",
                                        "--tcp-port", QString::number(backPort), "logo", "test"});
    ASSERT_EQ(alone.status, 1);
    const QString reason = Step(Row(run1, "back"), "test-receipt").value("message").toString();
    for (const QString &line : alone.err.split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(reason.contains(line.trimmed())) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("127.0.0.1:%1").arg(backPort)))
        << reason.toStdString();

    // A simulator now listens on the port that failed before, so the retry can succeed.
    Simulator back(Path("back"), Path("tty2"),
                   {"--tcp", QStringLiteral("127.0.0.1:%1").arg(backPort), "--pty", Path("tty2")},
                   Simulator::PtyInArgs::Yes);
    ASSERT_TRUE(back.WaitReady());
    const qsizetype frontLog = front.Log().size();
    const CliResult retry =
        m_cli->Run({"provision", plan, "--retry", report, "--report", report}, 120000);
    ASSERT_EQ(retry.status, 0) << retry.out.toStdString() << retry.err.toStdString();
    const QJsonObject run2 = ReadJson(report);
    ASSERT_EQ(Names(run2), QStringList({"front, left", "back"}));
    // The row of the printer not retried is copied unchanged, compared as a whole JSON object.
    EXPECT_EQ(Row(run2, "front, left"), Row(run1, "front, left"));
    EXPECT_EQ(Row(run2, "back").value("result").toString(), "ok");
    EXPECT_EQ(front.Log().size(), frontLog) << "the retry reached a printer that had not failed";

    const qsizetype backLog = back.Log().size();
    const CliResult only =
        m_cli->Run({"provision", plan, "--only", "front, left", "--report", report}, 120000);
    ASSERT_EQ(only.status, 0) << only.out.toStdString() << only.err.toStdString();
    const QJsonObject run3 = ReadJson(report);
    ASSERT_EQ(Names(run3), QStringList({"front, left", "back"}));
    EXPECT_EQ(Row(run3, "back"), Row(run2, "back"));
    // With test-receipt "always", a real rerun of "front, left" produces a new row, so inequality
    // shows it was run and not copied.
    EXPECT_NE(Row(run3, "front, left"), Row(run1, "front, left"));
    EXPECT_EQ(back.Log().size(), backLog) << "--only reached another printer";

    // In this plan a comma is part of a name, not a list.
    const CliResult list = m_cli->Run({"provision", plan, "--only", "back,front, left"});
    EXPECT_EQ(list.status, 2);
    EXPECT_TRUE(list.err.contains("the plan has no printer \"back,front, left\""))
        << list.err.toStdString();
}

// What a terminal shows of a byte stream: the cursor's moves, line clears,
// and the lines that scroll off its top.
class Screen {
public:
    // The cursor starts on the last row, so each newline of the first drawing scrolls the screen.
    // For example, a first drawing of 23 lines ending in newlines gives Scrolled() == 23.
    Screen(int rows, int columns) : m_rows(rows), m_columns(columns), m_lines(rows)
    {
        m_row = rows - 1; // the shell's prompt was on the last line
    }

    // A minimal decoder for the output under test. It handles ESC [ n A to move up n rows (no
    // number means 1), ESC [ K to clear to the end of the line, and ESC [ J to clear to the end of
    // the screen. Any other sequence is skipped, \r returns to column 0, and \n moves down without
    // resetting the column.
    void Feed(const QByteArray &bytes)
    {
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                qsizetype j = i + 2;
                int n = 0;
                bool digits = false;
                while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9') {
                    n = n * 10 + (bytes[j] - '0');
                    digits = true;
                    ++j;
                }
                // A sequence cut off at the end of the bytes stops decoding; the rest cannot be
                // read.
                if (j >= bytes.size())
                    break;
                const char op = bytes[j];
                if (op == 'A')
                    m_row = std::max(0, m_row - (digits ? std::max(n, 1) : 1));
                else if (op == 'K')
                    m_lines[m_row] = m_lines[m_row].left(m_column);
                else if (op == 'J') {
                    m_lines[m_row] = m_lines[m_row].left(m_column);
                    for (int r = m_row + 1; r < m_rows; ++r)
                        m_lines[r].clear();
                }
                i = j;
            } else if (c == '\r') {
                m_column = 0;
            } else if (c == '\n') {
                NewLine();
            } else {
                // Writing past the last column wraps first, which may scroll. On an 80-column
                // screen, the 81st character of a line lands in column 0 of the next row.
                if (m_column == m_columns) {
                    m_column = 0;
                    NewLine();
                }
                QString &line = m_lines[m_row];
                // A shorter line is padded with spaces up to the cursor before the character
                // replaces column m_column. For example, "ab" with the cursor at 4 becomes "ab
                // x".
                if (line.size() < m_column)
                    line = line.leftJustified(m_column);
                line = line.left(m_column) + QLatin1Char(c) + line.mid(m_column + 1);
                ++m_column;
            }
        }
    }
    int Scrolled() const { return m_scrolled; }
    // Blank rows are dropped and each line is trimmed, so callers see only the text rows, top to
    // bottom.
    QStringList Lines() const
    {
        QStringList shown;
        for (const QString &line : m_lines) {
            if (!line.trimmed().isEmpty())
                shown << line.trimmed();
        }
        return shown;
    }

private:
    // On the last row, the top line is discarded and an empty line appended, counting one scroll;
    // elsewhere only the row moves.
    void NewLine()
    {
        if (m_row + 1 < m_rows) {
            ++m_row;
            return;
        }
        m_lines.removeFirst();
        m_lines.append(QString());
        ++m_scrolled;
    }

    int m_rows;
    int m_columns;
    QStringList m_lines;
    int m_row = 0;
    int m_column = 0;
    int m_scrolled = 0;
};

// 30 printers on a terminal of 24 rows: the view is redrawn in place and
// never scrolls after its first drawing; at the end it shows the printer
// that failed and counts the others.
TEST_F(ProvisionPlan, TheLiveViewFitsTheTerminal)
{
    constexpr int kPrinters = 30;
    // A fleet of 29 simulators; the 30th printer gets a port nothing listens on, so it fails and
    // the exit code is 1.
    SimFleet fleet(Path("fleet"), kPrinters - 1);
    ASSERT_TRUE(fleet.WaitReady());
    ASSERT_EQ(fleet.Ports().size(), kPrinters - 1);
    QString text = QStringLiteral("[defaults]\ndevice = \"PALDO-100 E-II\"\n"
                                  "test-receipt = \"always\"\n");
    // The last printer is not there: it fails.
    QList<int> ports = fleet.Ports();
    ports << FreeTcpPort();
    for (int i = 0; i < kPrinters; ++i)
        text += QStringLiteral("[[printer]]\nname = \"p%1\"\nip = \"127.0.0.1\"\ntcp-port = %2\n")
                    .arg(i + 1)
                    .arg(ports[i]);
    const QString plan = WritePlan(text);

    QString slave;
    // A 24 by 80 pseudo-terminal on standard error, so the tool sees a terminal and draws its live
    // view.
    const int master = OpenTerminal(24, 80, &slave);
    ASSERT_GE(master, 0);
    QProcess run;
    run.setStandardErrorFile(slave);
    m_cli->Start(run, {"provision", plan, "--jobs", "6"});
    QByteArray screenBytes;
    QElapsedTimer timer;
    timer.start();
    // Reads the master side while the run lasts, every 50 ms up to 120 seconds of waiting, so no
    // output is lost; a final read takes what was written just before exit.
    while (!run.waitForFinished(50) && timer.elapsed() < 120000)
        screenBytes += ReadTerminal(master);
    screenBytes += ReadTerminal(master);
    ::close(master);
    ASSERT_EQ(run.state(), QProcess::NotRunning);
    EXPECT_EQ(run.exitCode(), 1);

    Screen screen(24, 80);
    screen.Feed(screenBytes);
    // Only the first drawing moved what the terminal showed before.
    EXPECT_LE(screen.Scrolled(), 23) << screenBytes.toStdString();
    EXPECT_TRUE(screenBytes.contains("\x1b[K")) << "not redrawn in place";
    // Printers at work were shown by name, with their step.
    EXPECT_TRUE(screenBytes.contains(" test-receipt\r\n")) << screenBytes.toStdString();
    const QStringList lines = screen.Lines();
    ASSERT_GE(lines.size(), 2);
    // After the last redraw, the failed printer keeps its own line while the 29 that succeeded are
    // folded into a single count line.
    EXPECT_TRUE(lines.contains("p30  failed")) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), "29 more: 29 done") << lines.join('\n').toStdString();
    // The final view fits in 23 text rows whatever the number of printers.
    EXPECT_LE(lines.size(), 23);
}

} // namespace
