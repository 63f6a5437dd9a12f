// prtool-cli provision against printer-sim: a plan brings several virtual
// printers to the same logos and settings, each checked through the
// simulator's own state, not the program's word; a plan that is wrong sends
// nothing; a printer that goes away fails alone and a retry finishes it.

#include "tests/e2e/E2eSupport.h"

#include "firmware/protocol/FirmwareImage.h"
#include "provision/ProvisionPlan.h"
#include "provision/ProvisionRunner.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <QThread>

#include <csignal>
#include <cstdlib>
#include <set>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

using namespace e2e;

namespace {

// printer-sim --count N: the fleet's ports from its ready lines.
class Fleet {
public:
    Fleet(const QString &state, int count, const QStringList &extra = {})
    {
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(QStringLiteral(PRINTER_SIM_BIN),
                     QStringList{"--state", state, "--count", QString::number(count), "--tcp",
                                 "127.0.0.1:0"} +
                         extra);
    }
    // Stops the process only if it is still running. It gets 10 s after terminate, then is killed
    // and given 2 s more.
    ~Fleet()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(10000)) {
                m_proc.kill();
                m_proc.waitForFinished(2000);
            }
        }
    }
    Fleet(const Fleet &) = delete;
    Fleet &operator=(const Fleet &) = delete;

    bool WaitReady()
    {
        static const QRegularExpression listening(
            QStringLiteral("^printer-sim listening on 127\\.0\\.0\\.1:(\\d+)$"));
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            // Lines already buffered are drained before waiting again, so a ready line that
            // arrived together with earlier lines is not missed.
            while (m_proc.canReadLine()) {
                const QString line = QString::fromUtf8(m_proc.readLine()).trimmed();
                m_lines << line;
                if (const auto m = listening.match(line); m.hasMatch())
                    m_ports << m.captured(1).toInt();
                if (line == QLatin1String("printer-sim ready"))
                    return true;
            }
            // A wait that produced no data while the process has already exited ends the loop with
            // false, instead of spinning until 20 s have passed.
            if (!m_proc.waitForReadyRead(100) && m_proc.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }
    QList<int> Ports() const { return m_ports; }
    QStringList Lines() const { return m_lines; }
    QProcess &Process() { return m_proc; }

private:
    QProcess m_proc;
    QList<int> m_ports;
    QStringList m_lines;
};

QString StateFile(const QString &state, const QString &name)
{
    return QDir(state).filePath(name);
}

// The settings line of the simulator's configuration file: "number=hex".
bool HasSetting(const QString &state, const QString &line)
{
    const QString text = QString::fromUtf8(ReadFileBytes(StateFile(state, "setup-paldo-100.txt")));
    return text.split(QLatin1Char('\n')).contains(line);
}

// A missing or unparsable file gives an empty object, so every lookup in it returns empty values.
QJsonObject ReadJson(const QString &path)
{
    return QJsonDocument::fromJson(ReadFileBytes(path)).object();
}

// The report's entry of a printer.
QJsonObject PrinterIn(const QJsonObject &report, const QString &name)
{
    for (const QJsonValue &p : report.value("printers").toArray()) {
        if (p.toObject().value("name").toString() == name)
            return p.toObject();
    }
    return {};
}

// Returns the first step entry with that name, or an empty object when the printer has no such
// step.
QJsonObject StepOf(const QJsonObject &printer, const QString &step)
{
    for (const QJsonValue &s : printer.value("steps").toArray()) {
        if (s.toObject().value("step").toString() == step)
            return s.toObject();
    }
    return {};
}

class ProvisionEndToEnd : public ::testing::Test {
protected:
    // The work directory must exist before the Cli is built on it and the two pictures are written
    // into it. The plans name the pictures "top.png" (200×60) and "bottom.png" (120×40).
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        ASSERT_TRUE(QDir().mkpath(Work()));
        // The printers' real timing: a shortened clock would shorten the
        // setup's waits for replies too, and a loaded machine then loses
        // replies that a printer sends in time.
        m_cli = std::make_unique<Cli>(Work());
        m_top = WritePicture(WorkFile("top.png"), 200, 60, 1);
        m_bottom = WritePicture(WorkFile("bottom.png"), 120, 40, 2);
    }

    QString Work() const { return m_tmp.filePath(QStringLiteral("work")); }
    QString WorkFile(const QString &name) const { return QDir(Work()).filePath(name); }
    QString Path(const QString &name) const { return m_tmp.filePath(name); }

    // A plan of TCP printers at the ports, named p1.., with logos, settings
    // and the logo values; the second printer gets a left margin of its own,
    // the printer at plainIndex (when given) its logos without dithering.
    QString WritePlan(const QList<int> &ports, const QString &extra = QString(),
                      int plainIndex = -1)
    {
        // The extra text lands inside [defaults], after its keys and before the [defaults.setup]
        // header. The defaults set code page 16 and left margin 8 for every printer.
        QString text = QStringLiteral("[defaults]\n"
                                      "device = \"PALDO-100 E-II\"\n"
                                      "logos = [\"top.png\", \"bottom.png\"]\n"
                                      "threshold = 128\n"
                                      "top-logo = 1\n"
                                      "bottom-logo = 2\n") +
                       extra +
                       QStringLiteral("\n[defaults.setup]\n"
                                      "code-page = 16\n"
                                      "left-margin = 8\n");
        for (int i = 0; i < ports.size(); ++i) {
            text += QStringLiteral("\n[[printer]]\nname = \"p%1\"\nip = \"127.0.0.1\"\n"
                                   "tcp-port = %2\n")
                        .arg(i + 1)
                        .arg(ports[i]);
            // "dither = false" is written before any [printer.setup] header. Keys that follow that
            // header belong to the setup table, not to the printer.
            if (i == plainIndex)
                text += QStringLiteral("dither = false\n");
            // Only the second printer, index 1, overrides the left margin, to 24.
            if (i == 1)
                text += QStringLiteral("[printer.setup]\nleft-margin = 24\n");
        }
        // Every call overwrites the same work/plan.toml.
        const QString plan = WorkFile(QStringLiteral("plan.toml"));
        WriteFileBytes(plan, text.toUtf8());
        return plan;
    }

    // The logos stored in a simulator are the conversion of the plan's files
    // (by convert --no-dither when the plan said dither = false).
    void ExpectLogos(const QString &state, bool dither = true)
    {
        const QStringList images{m_top, m_bottom};
        for (int i = 0; i < images.size(); ++i) {
            const QString converted = WorkFile(QStringLiteral("converted%1.png").arg(i + 1));
            QStringList convert{"convert", images[i], "--png", converted};
            if (!dither)
                convert << QStringLiteral("--no-dither");
            const CliResult c = m_cli->Run(convert);
            ASSERT_EQ(c.status, 0) << c.err.toStdString();
            const QImage stored(
                StateFile(state, QStringLiteral("nv/%1.png").arg(i + 1, 3, 10, QLatin1Char('0'))));
            const QImage expected(converted);
            ASSERT_FALSE(stored.isNull()) << state.toStdString() << " logo " << i + 1;
            EXPECT_EQ(stored.size(), expected.size());
            QString where;
            EXPECT_TRUE(SameDots(stored, 0, 0, expected, &where)) << where.toStdString();
        }
        // The patterns end in a space, so "top=on 1 " cannot match a value such as 10 for the top
        // logo.
        const QString values =
            QString::fromUtf8(ReadFileBytes(StateFile(state, "logo-values.txt")));
        EXPECT_TRUE(values.contains(QStringLiteral("top=on 1 "))) << values.toStdString();
        EXPECT_TRUE(values.contains(QStringLiteral("bottom=on 2 "))) << values.toStdString();
    }

    QTemporaryDir m_tmp;
    std::unique_ptr<Cli> m_cli;
    QString m_top;
    QString m_bottom;
};

TEST_F(ProvisionEndToEnd, ThreePrintersGetLogosAndSettingsAndASecondRunChangesNothing)
{
    Fleet fleet(Path("fleet"), 3);
    ASSERT_TRUE(fleet.WaitReady());
    ASSERT_EQ(fleet.Ports().size(), 3);
    // The third printer's logos are thresholded, the others' diffused: the
    // same files make two conversions.
    const QString plan = WritePlan(fleet.Ports(), QString(), 2);

    // The run may take up to 120 s for three printers. A crash or timeout stops the test before
    // any state is checked.
    const CliResult r = m_cli->Run({"provision", plan, "--report", WorkFile("first.json")}, 120000);
    ASSERT_TRUE(r.finished && !r.crashed);
    EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    for (int i = 1; i <= 3; ++i) {
        const QString state = QDir(Path("fleet")).filePath(QString::number(i));
        SCOPED_TRACE(state.toStdString());
        // Printer 3, at plainIndex 2, has dither = false, so its logos are checked against the
        // --no-dither conversion.
        ExpectLogos(state, i != 3);
        // The settings file stores each value in hex: 0x0010 is the code page 16, 0x0018 is p2's
        // left margin 24, and 0x0008 is the default 8.
        EXPECT_TRUE(HasSetting(state, "246=0010"));                       // code page 16
        EXPECT_TRUE(HasSetting(state, i == 2 ? "250=0018" : "250=0008")); // left margin
    }
    // Without dithering the printer holds another picture than with it.
    for (const QString &logo : {QStringLiteral("nv/001.png"), QStringLiteral("nv/002.png")}) {
        // The same logo files are stored twice: diffused on printer 1 and thresholded on printer
        // 3. The two must differ for both logos, or the dither key had no effect.
        const QImage diffused(StateFile(QDir(Path("fleet")).filePath("1"), logo));
        const QImage plain(StateFile(QDir(Path("fleet")).filePath("3"), logo));
        ASSERT_FALSE(diffused.isNull() || plain.isNull());
        QString where;
        EXPECT_FALSE(SameDots(plain, 0, 0, diffused, &where)) << logo.toStdString();
    }
    const QJsonObject first = ReadJson(WorkFile("first.json"));
    EXPECT_EQ(first.value("plan").toString(), QFileInfo(plan).absoluteFilePath());
    EXPECT_FALSE(first.value("started").toString().isEmpty());
    EXPECT_FALSE(first.value("finished").toString().isEmpty());
    ASSERT_EQ(first.value("printers").toArray().size(), 3);
    // Each printer must report exactly the steps setup, logos and logo-set, in that order. Each
    // step is ok and carries its time in seconds as a number.
    for (const QString name : {"p1", "p2", "p3"}) {
        const QJsonObject p = PrinterIn(first, name);
        EXPECT_EQ(p.value("result").toString(), "ok") << name.toStdString();
        QStringList steps;
        for (const QJsonValue &s : p.value("steps").toArray()) {
            steps << s.toObject().value("step").toString();
            EXPECT_EQ(s.toObject().value("result").toString(), "ok");
            EXPECT_TRUE(s.toObject().value("seconds").isDouble());
        }
        EXPECT_EQ(steps, QStringList({"setup", "logos", "logo-set"}));
    }
    // p2's setup message records the change from the simulator's starting margin 0 to 24.
    EXPECT_TRUE(StepOf(PrinterIn(first, "p2"), "setup")
                    .value("message")
                    .toString()
                    .contains("left-margin 0 -> 24"));
    // The table names every printer with its result.
    EXPECT_TRUE(QRegularExpression("p2\\s+ok").match(r.out).hasMatch()) << r.out.toStdString();

    // Nothing left to change: the setup step reads, compares and writes nothing.
    const QString settingsBefore =
        QString::fromUtf8(ReadFileBytes(StateFile(QDir(Path("fleet")).filePath("1"), "sim.log")));
    const CliResult again =
        m_cli->Run({"provision", plan, "--report", WorkFile("second.json")}, 120000);
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    const QJsonObject second = ReadJson(WorkFile("second.json"));
    for (const QString name : {"p1", "p2", "p3"})
        EXPECT_EQ(StepOf(PrinterIn(second, name), "setup").value("result").toString(), "unchanged");
    const QString log1 =
        QString::fromUtf8(ReadFileBytes(StateFile(QDir(Path("fleet")).filePath("1"), "sim.log")));
    // mid() skips the old part of the log. No "user setting mode" may appear in the appended part,
    // so no setting was written.
    EXPECT_EQ(log1.mid(settingsBefore.size()).count(QStringLiteral("user setting mode")), 0)
        << "a setting was written although none differed";
}

TEST_F(ProvisionEndToEnd, APrinterThatGoesAwayFailsAloneAndARetryFinishesIt)
{
    std::vector<std::unique_ptr<Simulator>> sims;
    QList<int> ports;
    // Three separate simulators, each with its own state and tty directories s1..s3 and
    // tty1..tty3, and ports read back one by one.
    for (int i = 1; i <= 3; ++i) {
        sims.push_back(std::make_unique<Simulator>(Path(QStringLiteral("s%1").arg(i)),
                                                   Path(QStringLiteral("tty%1").arg(i))));
        ASSERT_TRUE(sims.back()->WaitReady());
        ports << sims.back()->Port();
    }
    const QString plan = WritePlan(ports);

    // The second printer is switched off as soon as the program reaches it.
    QProcess run;
    // --jobs 3 runs all three printers at once, so p1 and p3 carry on while p2 fails.
    m_cli->Start(run, {"provision", plan, "--jobs", "3", "--report", WorkFile("first.json")});
    // The test waits until p2's simulator logs the program's connection, then stops that simulator
    // while the run is under way.
    ASSERT_TRUE(sims[1]->WaitLog(QStringLiteral("tcp: connection from"), 30000));
    sims[1]->Stop(true);
    const CliResult r = Cli::Finish(run, 120000);
    ASSERT_TRUE(r.finished && !r.crashed);
    // One failed printer makes the whole run exit with status 1.
    EXPECT_EQ(r.status, 1) << r.out.toStdString() << r.err.toStdString();

    const QJsonObject report = ReadJson(WorkFile("first.json"));
    const QJsonObject failed = PrinterIn(report, "p2");
    EXPECT_EQ(failed.value("result").toString(), "failed");
    QString failedStep;
    bool after = false;
    // Steps before the first failed step are not checked. The failed step's name and its non-empty
    // message are recorded, and every step after it must be "skipped". If no step failed,
    // failedStep stays empty and the next check fails.
    for (const QJsonValue &v : failed.value("steps").toArray()) {
        const QJsonObject s = v.toObject();
        if (after) {
            EXPECT_EQ(s.value("result").toString(), "skipped")
                << s.value("step").toString().toStdString();
        } else if (s.value("result").toString() == "failed") {
            failedStep = s.value("step").toString();
            EXPECT_FALSE(s.value("message").toString().isEmpty());
            after = true;
        }
    }
    EXPECT_FALSE(failedStep.isEmpty());
    // The table gives the failed step and its reason.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("p2\\s+failed\\s+%1\\s").arg(failedStep))
                    .match(r.out)
                    .hasMatch())
        << r.out.toStdString();
    for (const QString name : {"p1", "p3"}) {
        EXPECT_EQ(PrinterIn(report, name).value("result").toString(), "ok");
        ExpectLogos(Path(name == QLatin1String("p1") ? "s1" : "s3"));
    }

    // Back on at the same address: the retry runs only the printer that failed.
    Simulator back(Path("s2"), Path("tty2b"),
                   {"--tcp", QStringLiteral("127.0.0.1:%1").arg(ports[1]), "--pty", Path("tty2b")},
                   Simulator::PtyInArgs::Yes);
    ASSERT_TRUE(back.WaitReady());
    // The size of p1's log before the retry. It must be the same afterwards, so the retry never
    // connected to p1.
    const qsizetype p1Log = ReadFileBytes(StateFile(Path("s1"), "sim.log")).size();
    // --retry reads the first report and runs only its failed printers. The new report therefore
    // holds one entry.
    const CliResult retry = m_cli->Run(
        {"provision", plan, "--retry", WorkFile("first.json"), "--report", WorkFile("retry.json")},
        120000);
    EXPECT_EQ(retry.status, 0) << retry.out.toStdString() << retry.err.toStdString();
    const QJsonObject second = ReadJson(WorkFile("retry.json"));
    ASSERT_EQ(second.value("printers").toArray().size(), 1);
    EXPECT_EQ(PrinterIn(second, "p2").value("result").toString(), "ok");
    ExpectLogos(Path("s2"));
    // p2's own left margin, 24, written as hex 0x0018.
    EXPECT_TRUE(HasSetting(Path("s2"), "250=0018"));
    EXPECT_EQ(ReadFileBytes(StateFile(Path("s1"), "sim.log")).size(), p1Log)
        << "the retry reached a printer that had not failed";
}

// One refused plan case: a label for the trace, the plan text, and the text expected on standard
// error.
struct PlanFault {
    const char *what;
    const char *plan;       // %1 the simulator's port
    const char *stderrText; // "plan.toml:LINE: ..." expected in the refusal
};

TEST_F(ProvisionEndToEnd, APlanWithAnErrorIsRefusedWholeAndSendsNothing)
{
    Simulator sim(Path("s"), Path("tty"));
    ASSERT_TRUE(sim.WaitReady());
    const PlanFault faults[] = {
        {"unknown key",
         "[defaults]\ndevice = \"PALDO-100 E-II\"\n\n[[printer]]\nname = \"a\"\nip = "
         "\"127.0.0.1\"\ntcp-port = %1\ncolour = \"red\"\n",
         "plan.toml:8: unknown key 'colour'"},
        {"a printer's own key in the defaults",
         "[defaults]\ndevice = \"PALDO-100 E-II\"\nip = \"127.0.0.1\"\n\n[[printer]]\nname = "
         "\"a\"\nip = \"127.0.0.1\"\ntcp-port = %1\n",
         "plan.toml:3: 'ip' is each printer's own"},
        {"TOML syntax", "# %1\n[defaults]\ndevice = \"PALDO-100 E-II\"\nthreshold = = 3\n",
         "plan.toml:4: "},
        {"setting out of range",
         "[defaults]\ndevice = \"PALDO-100 E-II\"\n[defaults.setup]\nleft-margin = 999\n\n"
         "[[printer]]\nname = \"a\"\nip = \"127.0.0.1\"\ntcp-port = %1\n",
         "plan.toml:4: left-margin: '999' is not 0..512"},
        {"unknown setting",
         "[[printer]]\nname = \"a\"\ndevice = \"PALDO-100 E-II\"\nip = \"127.0.0.1\"\n"
         "tcp-port = %1\n[printer.setup]\nloudness = 3\n",
         "plan.toml:7: no setting 'loudness'"},
        {"threshold out of range",
         "[defaults]\nthreshold = 300\n[[printer]]\nname = \"a\"\ndevice = \"PALDO-100 E-II\"\n"
         "ip = \"127.0.0.1\"\ntcp-port = %1\n",
         "plan.toml:2: threshold = 300 is not in 0..255"},
        {"missing image",
         "[defaults]\ndevice = \"PALDO-100 E-II\"\nlogos = [\"top.png\", \"nowhere.png\"]\n\n"
         "[[printer]]\nname = \"a\"\nip = \"127.0.0.1\"\ntcp-port = %1\n",
         "plan.toml:3: cannot read "},
        {"duplicate MAC",
         "[defaults]\ndevice = \"PALDO-100 E-II\"\n\n[[printer]]\nname = \"a\"\nip = "
         "\"127.0.0.1\"\ntcp-port = %1\n\n[[printer]]\nname = \"b\"\nmac = "
         "\"00:1D:9A:01:02:03\"\n\n[[printer]]\nname = \"c\"\nmac = \"00:1d:9a:01:02:03\"\n",
         "plan.toml:13: printer \"c\": the MAC 00:1D:9A:01:02:03 is printer \"b\"'s too (line 9)"},
        {"duplicate name",
         "[defaults]\ndevice = \"PALDO-100 E-II\"\n\n[[printer]]\nname = \"a\"\nip = "
         "\"127.0.0.1\"\ntcp-port = %1\n\n[[printer]]\nname = \"a\"\nip = \"127.0.0.2\"\n",
         "plan.toml:9: printer \"a\": the name a is printer \"a\"'s too (line 4)"},
        {"bad device",
         "[[printer]]\nname = \"a\"\ndevice = \"NO-SUCH\"\nip = \"127.0.0.1\"\ntcp-port = %1\n",
         "plan.toml:3: 'NO-SUCH' is not a device name"},
        {"dither that is no truth value",
         "[defaults]\ndevice = \"PALDO-100 E-II\"\ndither = \"no\"\n[[printer]]\nname = \"a\"\n"
         "ip = \"127.0.0.1\"\ntcp-port = %1\n",
         "plan.toml:3: dither must be true or false"},
        {"bad logo number",
         "[defaults]\ndevice = \"PALDO-100 E-II\"\ntop-logo = 256\n[[printer]]\nname = \"a\"\n"
         "ip = \"127.0.0.1\"\ntcp-port = %1\n",
         "plan.toml:3: top-logo = 256 is not in 0..255"},
        {"firmware that is no image",
         "[defaults]\ndevice = \"PALDO-100 E-II\"\nfirmware = { file = \"top.png\", area = "
         "\"program\" }\n[[printer]]\nname = \"a\"\nip = \"127.0.0.1\"\ntcp-port = %1\n",
         "FileSize ("},
        {"network without a MAC",
         "[[printer]]\nname = \"a\"\ndevice = \"PALDO-100 E-II\"\nip = \"127.0.0.1\"\n"
         "tcp-port = %1\nnetwork = { ip = \"127.0.0.9\", subnet = \"255.0.0.0\", gateway = "
         "\"127.0.0.1\" }\n",
         "plan.toml:6: network needs the printer's mac"},
    };
    // Each case overwrites the same plan.toml, with %1 filled by the simulator's port. Each case
    // must be refused with status 2, its message, and "nothing was sent".
    for (const PlanFault &f : faults) {
        SCOPED_TRACE(f.what);
        const QString plan = WorkFile(QStringLiteral("plan.toml"));
        WriteFileBytes(plan, QString::fromUtf8(f.plan).arg(sim.Port()).toUtf8());
        const CliResult r = m_cli->Run({"provision", plan});
        ASSERT_TRUE(r.finished && !r.crashed);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(f.stderrText))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("nothing was sent"))) << r.err.toStdString();
    }
    // Across all the cases, the simulator never logged a connection.
    EXPECT_FALSE(sim.LogHas(QStringLiteral("tcp: connection from")))
        << "a refused plan reached the printer";
}

TEST_F(ProvisionEndToEnd, ADryRunReadsAndSaysWhatWouldChangeWritingNothing)
{
    Fleet fleet(Path("fleet"), 2);
    ASSERT_TRUE(fleet.WaitReady());
    const QString plan = WritePlan(fleet.Ports());
    const QString state2 = QDir(Path("fleet")).filePath("2");
    // The raw bytes of printer 2's settings file before the dry run. They must be unchanged
    // afterwards.
    const QByteArray setupBefore = ReadFileBytes(StateFile(state2, "setup-paldo-100.txt"));

    // --only p2 limits the dry run to the second printer. The header line shows its address with
    // the fleet's second port.
    const CliResult r = m_cli->Run({"provision", plan, "--dry-run", "--only", "p2"}, 60000);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("p2 (127.0.0.1:%1)").arg(fleet.Ports()[1])))
        << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("p1 ("))) << "--only ran another printer";
    // The dry run reads the printer's current values (code page 0, margin 0) and prints each
    // change the plan would make.
    EXPECT_TRUE(r.out.contains(QStringLiteral("code-page 0 -> 16"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("left-margin 0 -> 24"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("would store 2 logos"))) << r.out.toStdString();
    // Nothing was written: the settings file is byte-for-byte the same, no logo was stored, and
    // printer 1 never saw a connection.
    EXPECT_EQ(ReadFileBytes(StateFile(state2, "setup-paldo-100.txt")), setupBefore);
    EXPECT_FALSE(QFileInfo::exists(StateFile(state2, "nv/001.png")));
    EXPECT_FALSE(
        QString::fromUtf8(ReadFileBytes(StateFile(QDir(Path("fleet")).filePath("1"), "sim.log")))
            .contains("tcp: connection from"))
        << "--only reached another printer";

    // A name that is in no [[printer]] makes the run exit with status 2 and name it.
    const CliResult unknown = m_cli->Run({"provision", plan, "--only", "p9"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("no printer \"p9\"")))
        << unknown.err.toStdString();
}

TEST_F(ProvisionEndToEnd, StoppedByASignalEndsWithStatus130AndSkipsWhatIsLeft)
{
    Simulator sim(Path("s"), Path("tty"));
    ASSERT_TRUE(sim.WaitReady());
    const QString plan = WritePlan({sim.Port()});
    QProcess run;
    m_cli->Start(run, {"provision", plan, "--report", WorkFile("stopped.json")});
    ASSERT_TRUE(sim.WaitLog(QStringLiteral("tcp: connection from"), 30000));
    ::kill(static_cast<pid_t>(run.processId()), SIGINT);
    const CliResult r = Cli::Finish(run, 60000);
    ASSERT_TRUE(r.finished && !r.crashed);
    // 130 is 128 plus SIGINT's number, 2.
    EXPECT_EQ(r.status, 130) << r.out.toStdString() << r.err.toStdString();
    const QJsonObject p = PrinterIn(ReadJson(WorkFile("stopped.json")), "p1");
    EXPECT_EQ(p.value("result").toString(), "stopped");
    // The report still lists all three steps, with the last one skipped.
    const QJsonArray steps = p.value("steps").toArray();
    ASSERT_EQ(steps.size(), 3);
    EXPECT_EQ(steps.last().toObject().value("result").toString(), "skipped");
}

// A printer found by its MAC with the search (real broadcasts between two
// namespaces), given its new address, then provisioned there; a MAC that does
// not answer fails its printer at the search alone.
TEST_F(ProvisionEndToEnd, APrinterFoundByItsMacMovesToItsNewAddressAndIsProvisionedThere)
{
    // The PC's namespace routes everything through the link to the printers'
    // (10.231.0.0/24): nothing reaches the machine's own network from them.
    NetNamespaces ns;
    const QString pc = ns.Add(QStringLiteral("pc"));
    const QString printers = ns.Add(QStringLiteral("printers"));
    ns.Link(pc, QStringLiteral("10.231.0.1/24"), printers,
            {QStringLiteral("10.231.0.2/24"), QStringLiteral("10.231.0.50/24")});
    ns.Run({"-n", pc, "route", "add", "default", "dev", ns.LastLinkEnd()});
    if (!ns.Ok())
        GTEST_SKIP() << "cannot make network namespaces here (needs root and iproute2): "
                     << ns.Why().toStdString();
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral("ip"),
              NetNamespaces::Exec(printers, PRINTER_SIM_BIN,
                                  {"--state", Path("s"), "--tcp", "10.231.0.2:6001", "--udp",
                                   "10.231.0.2", "--follow-network"}));
    // Collects standard output for up to 10 s and stops early at the ready line or when the
    // process exits.
    QByteArray ready;
    QElapsedTimer timer;
    timer.start();
    while (!ready.contains("printer-sim ready") && sim.state() != QProcess::NotRunning &&
           timer.elapsed() < 10000) {
        sim.waitForReadyRead(100);
        ready += sim.readAll();
    }
    ASSERT_TRUE(ready.contains("printer-sim ready")) << ready.toStdString();
    const QString log = QString::fromUtf8(ReadFileBytes(StateFile(Path("s"), "sim.log")));
    // The first "mac " followed by 17 upper-case hex digits and colons in the log. The plan then
    // finds the printer by that MAC.
    const QString mac = QRegularExpression("mac ([0-9A-F:]{17})").match(log).captured(1);
    ASSERT_FALSE(mac.isEmpty()) << log.toStdString();
    const QString plan = WorkFile("plan.toml");
    WriteFileBytes(plan, QStringLiteral("[defaults]\n"
                                        "device = \"PALDO-100 E-II\"\n"
                                        "logos = [\"top.png\"]\n"
                                        "top-logo = 1\n"
                                        "[defaults.setup]\n"
                                        "code-page = 16\n"
                                        "\n[[printer]]\n"
                                        "name = \"counter\"\n"
                                        "mac = \"%1\"\n"
                                        "network = { ip = \"10.231.0.50\", subnet = "
                                        "\"255.255.255.0\", gateway = \"10.231.0.254\", port = "
                                        "9100, dhcp = false }\n"
                                        "\n[[printer]]\n"
                                        "name = \"absent\"\n"
                                        "mac = \"00:1D:9A:00:00:01\"\n")
                             .arg(mac)
                             .toUtf8());
    QProcess run;
    run.setWorkingDirectory(Work());
    // TIME_SCALE is removed, so the run uses the unscaled timing that SetUp's comment asks for.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PRTOOL_SYSTEM_LOCALE_FILE", WorkFile("no-such-locale"));
    env.remove("PRTOOL_TIME_SCALE");
    run.setProcessEnvironment(env);
    run.start(QStringLiteral("ip"),
              NetNamespaces::Exec(pc, PRTOOL_CLI_BIN,
                                  {"provision", plan, "--report", WorkFile("r.json")}));
    const CliResult r = Cli::Finish(run, 120000);
    ASSERT_TRUE(r.finished && !r.crashed);
    // "absent" fails, so the run exits with status 1 even though "counter" succeeds.
    EXPECT_EQ(r.status, 1) << r.out.toStdString() << r.err.toStdString();

    const QJsonObject report = ReadJson(WorkFile("r.json"));
    const QJsonObject counter = PrinterIn(report, "counter");
    EXPECT_EQ(counter.value("result").toString(), "ok") << r.out.toStdString();
    EXPECT_EQ(counter.value("mac").toString(), mac);
    EXPECT_EQ(counter.value("address").toString(), "10.231.0.50:9100");
    QStringList steps;
    for (const QJsonValue &v : counter.value("steps").toArray()) {
        steps << v.toObject().value("step").toString();
        EXPECT_EQ(v.toObject().value("result").toString(), "ok")
            << v.toObject().value("message").toString().toStdString();
    }
    // A printer found by its MAC gets the find and network steps before the usual three. The find
    // message gives the address where the search found it.
    EXPECT_EQ(steps, QStringList({"find", "network", "setup", "logos", "logo-set"}));
    EXPECT_EQ(StepOf(counter, "find").value("message").toString(), "at 10.231.0.2:6001");

    const QJsonObject absent = PrinterIn(report, "absent");
    EXPECT_EQ(absent.value("result").toString(), "failed");
    EXPECT_EQ(StepOf(absent, "find").value("result").toString(), "failed");
    EXPECT_TRUE(StepOf(absent, "find").value("message").toString().contains("00:1D:9A:00:00:01"));
    const QJsonArray absentSteps = absent.value("steps").toArray();
    // "absent" has no network table, so it has four steps: find, which failed, then three skipped
    // steps.
    ASSERT_EQ(absentSteps.size(), 4);
    for (int i = 1; i < absentSteps.size(); ++i)
        EXPECT_EQ(absentSteps[i].toObject().value("result").toString(), "skipped");

    // The printer's own state: its new settings, and the later steps reached
    // it at its new address.
    const QString network = QString::fromUtf8(ReadFileBytes(StateFile(Path("s"), "network.txt")));
    EXPECT_TRUE(network.contains("ip=10.231.0.50")) << network.toStdString();
    EXPECT_TRUE(network.contains("port=9100")) << network.toStdString();
    EXPECT_TRUE(HasSetting(Path("s"), "246=0010"));
    EXPECT_TRUE(QFileInfo::exists(StateFile(Path("s"), "nv/001.png")));
    const QString after = QString::fromUtf8(ReadFileBytes(StateFile(Path("s"), "sim.log")));
    const qsizetype moved =
        after.indexOf("tcp: listening on 10.231.0.50:9100 after the network change");
    ASSERT_GE(moved, 0) << after.toStdString();
    EXPECT_TRUE(after.indexOf("user setting mode", moved) > moved);
    EXPECT_TRUE(after.indexOf("FS q: 1 image defined", moved) > moved);

    // Terminate, then kill after 5 s if needed, so the simulator does not outlive the test.
    sim.terminate();
    if (!sim.waitForFinished(5000))
        sim.kill();
    sim.waitForFinished(5000);
}

// --each on the USB stand-in: a printer plugged in is provisioned and named
// by its serial number, unplugged, and the next (without a serial number) is
// named by its turn; stopping while waiting ends the run with the rows of
// both in the report.
TEST_F(ProvisionEndToEnd, EachPrinterPluggedInOnItsPortInTurn)
{
    const QString plan = WorkFile("plan.toml");
    WriteFileBytes(plan, "[[printer]]\n"
                         "name = \"bench\"\n"
                         "device = \"PALDO-100 U-II\"\n"
                         "logos = [\"top.png\"]\n"
                         "top-logo = 1\n"
                         "[printer.setup]\n"
                         "left-margin = 16\n");
    // Each plug-in starts a simulator with the same USB tree and the same device path
    // usb/dev/usb/lp0. The previous one is stopped before the next is plugged in.
    const auto plugIn = [&](const QString &state, const QStringList &extra) {
        auto sim = std::make_unique<Simulator>(Path(state), Path("usb/dev/usb/lp0"),
                                               QStringList{"--usb-tree", Path("usb")} + extra,
                                               Simulator::PtyInArgs::Yes);
        EXPECT_TRUE(sim->WaitReady());
        return sim;
    };
    auto first = plugIn("a", {"--usb-serial", "SN-0042"});
    // The export lines are taken from the first plug-in only. The later plug-ins use the same tree
    // and device path.
    for (const QString &line : first->Lines()) {
        if (!line.startsWith(QLatin1String("export ")))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        m_cli->SetEnv(line.mid(7, eq - 7), line.mid(eq + 1).remove(QLatin1Char('\'')));
    }
    QProcess run;
    m_cli->Start(run, {"provision", plan, "--each", "--report", WorkFile("each.json")});
    QByteArray out;
    // Collects the run's standard output and rescans all of it on each poll. Returns true as soon
    // as any line starts with the prefix, or false once the run exits or 60 s pass. Earlier text
    // is kept, so a line that arrived before the call still counts.
    const auto waitLine = [&](const QByteArray &start) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000 && run.state() != QProcess::NotRunning) {
            run.waitForReadyRead(100);
            out += run.readAllStandardOutput();
            for (const QByteArray &line : out.split('\n')) {
                if (line.startsWith(start))
                    return true;
            }
        }
        return false;
    };
    // The first printer's row is named by its USB serial number, SN-0042.
    ASSERT_TRUE(waitLine("SN-0042  ok  ")) << out.toStdString();
    // "0010" is hex for the plan's left margin 16.
    EXPECT_TRUE(HasSetting(Path("a"), "250=0010"));
    EXPECT_TRUE(QFileInfo::exists(StateFile(Path("a"), "nv/001.png")));
    first->Stop(false);

    auto second = plugIn("b", {});
    // The second printer has no serial number, so its row is named by its turn, "2".
    ASSERT_TRUE(waitLine("2  ok  ")) << out.toStdString();
    EXPECT_TRUE(HasSetting(Path("b"), "250=0010"));
    EXPECT_TRUE(QFileInfo::exists(StateFile(Path("b"), "nv/001.png")));
    second->Stop(false);

    ::kill(static_cast<pid_t>(run.processId()), SIGINT);
    const CliResult r = Cli::Finish(run, 30000);
    ASSERT_TRUE(r.finished && !r.crashed);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QJsonArray rows = ReadJson(WorkFile("each.json")).value("printers").toArray();
    // One report row per printer, in the order they were plugged in.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toObject().value("name").toString(), "SN-0042");
    EXPECT_EQ(rows[1].toObject().value("name").toString(), "2");
    for (const QJsonValue &row : rows)
        EXPECT_EQ(row.toObject().value("result").toString(), "ok");

    // A dry run with that report as the baseline: the first printer again
    // has everything, and its line says so in the dry run's words.
    QProcess dry;
    // The report just written serves as the baseline, and the same printer, with serial SN-0042,
    // is plugged in again.
    m_cli->Start(dry,
                 {"provision", plan, "--each", "--dry-run", "--baseline", WorkFile("each.json")});
    // out is cleared so that only the dry run's output is searched.
    out.clear();
    auto again = plugIn("a", {"--usb-serial", "SN-0042"});
    // Matches the prefix at the very start of the output or right after a newline.
    const auto waitDry = [&](const QByteArray &start) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000 && dry.state() != QProcess::NotRunning) {
            dry.waitForReadyRead(100);
            out += dry.readAllStandardOutput();
            if (out.contains("\n" + start) || out.startsWith(start))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitDry("SN-0042  unchanged  ")) << out.toStdString();
    again->Stop(false);
    ::kill(static_cast<pid_t>(dry.processId()), SIGINT);
    const CliResult d = Cli::Finish(dry, 30000);
    ASSERT_TRUE(d.finished && !d.crashed);
    EXPECT_EQ(d.status, 0) << d.err.toStdString();
    // Reading is all a dry run does (the printer's log begins at its plug-in).
    const QByteArray log = ReadFileBytes(StateFile(Path("a"), "sim.log"));
    EXPECT_TRUE(log.contains("GS ( E 6: setting")) << log.toStdString();
    EXPECT_FALSE(log.contains("user setting mode")) << log.toStdString();
    EXPECT_FALSE(log.contains("FS q")) << log.toStdString();
    EXPECT_FALSE(log.contains("logo values:")) << log.toStdString();
}

// The README's demo: the sample plan against printer-sim --count 4, with the
// fleet's own ports in place of 6101..6104.
TEST_F(ProvisionEndToEnd, TheSampleFleetPlanRuns)
{
    Fleet fleet(Path("fleet"), 4);
    ASSERT_TRUE(fleet.WaitReady());
    ASSERT_EQ(fleet.Ports().size(), 4);
    ASSERT_TRUE(QDir().mkpath(Path("samples/fleet")));
    // The copies keep the layout of PRTOOL_SAMPLES: logos in samples/ and the plan in
    // samples/fleet/.
    for (const char *logo : {"shop-logo.png", "thank-you.bmp"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(PRTOOL_SAMPLES "/") + QLatin1String(logo),
                                Path(QStringLiteral("samples/") + QLatin1String(logo))));
    QString text =
        QString::fromUtf8(ReadFileBytes(QStringLiteral(PRTOOL_SAMPLES "/fleet/plan.toml")));
    // The sample plan must contain each line "tcp-port = 6101".."6104". Each is replaced by the
    // fleet's real port, in order, so a changed sample fails here rather than later.
    for (int i = 0; i < 4; ++i) {
        const QString from = QStringLiteral("tcp-port = %1\n").arg(6101 + i);
        ASSERT_TRUE(text.contains(from));
        text.replace(from, QStringLiteral("tcp-port = %1\n").arg(fleet.Ports()[i]));
    }
    WriteFileBytes(Path("samples/fleet/plan.toml"), text.toUtf8());

    const CliResult r = m_cli->Run({"provision", Path("samples/fleet/plan.toml")}, 120000);
    EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    // The sample plan stores its line-art logos without dithering.
    ASSERT_TRUE(text.contains(QStringLiteral("\ndither = false")));
    const CliResult c = m_cli->Run({"convert", Path("samples/shop-logo.png"), "--threshold", "128",
                                    "--no-dither", "--png", WorkFile("shop-logo.png")});
    ASSERT_EQ(c.status, 0) << c.err.toStdString();
    const QImage expected(WorkFile("shop-logo.png"));
    for (int i = 1; i <= 4; ++i) {
        const QString state = QDir(Path("fleet")).filePath(QString::number(i));
        const QImage stored(StateFile(state, "nv/001.png"));
        ASSERT_EQ(stored.size(), expected.size()) << state.toStdString();
        QString where;
        EXPECT_TRUE(SameDots(stored, 0, 0, expected, &where))
            << state.toStdString() << " " << where.toStdString();
        EXPECT_TRUE(QFileInfo::exists(StateFile(state, "nv/002.png")));
        EXPECT_TRUE(QFileInfo::exists(StateFile(state, "paper/0001.png")));
        // The sample gives the fourth printer a left margin of 0 and the others 8, written as hex
        // 0000 and 0008.
        EXPECT_TRUE(HasSetting(state, i == 4 ? "250=0000" : "250=0008"));
    }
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

// The runner in this process, its commands the real prtool-cli.
class ProvisionRunner : public ProvisionEndToEnd {
protected:
    RunOptions Options() const
    {
        RunOptions o;
        o.program = QStringLiteral(PRTOOL_CLI_BIN);
        // The time scale is removed, so the program uses its unscaled clock.
        o.environment.insert("PRTOOL_SYSTEM_LOCALE_FILE", WorkFile("no-such-locale"));
        o.environment.remove("PRTOOL_TIME_SCALE");
        // The identifying search of network printers stays on loopback.
        o.environment.insert("PRTOOL_NETCFG_BROADCAST", "127.0.0.2");
        return o;
    }
    // Writes the text to work/plan.toml and parses it. A parse error is reported but does not stop
    // the test, so the returned plan may be empty.
    Plan Read(const QString &text)
    {
        const QString path = WorkFile("plan.toml");
        WriteFileBytes(path, text.toUtf8());
        const PlanParse parse = ReadPlan(path, {});
        EXPECT_TRUE(parse.Ok()) << parse.errors.join('\n').toStdString();
        return parse.plan;
    }
};

// dither = false reaches logo upload as --no-dither; a printer's own key
// overrides the defaults' either way.
TEST_F(ProvisionRunner, DitherFalseUploadsWithoutDithering)
{
    const Plan plan = Read(QStringLiteral("[defaults]\n"
                                          "device = \"PALDO-100 E-II\"\n"
                                          "logos = [\"top.png\"]\n"
                                          "dither = false\n"
                                          "[[printer]]\nname = \"plain\"\nip = \"127.0.0.1\"\n"
                                          "[[printer]]\nname = \"diffused\"\nip = \"127.0.0.2\"\n"
                                          "dither = true\n"));
    ASSERT_EQ(plan.printers.size(), 2U);
    EXPECT_FALSE(plan.printers[0].dither);
    EXPECT_TRUE(LogoUploadArguments(plan.printers[0]).contains(QStringLiteral("--no-dither")));
    EXPECT_TRUE(plan.printers[1].dither);
    EXPECT_FALSE(LogoUploadArguments(plan.printers[1]).contains(QStringLiteral("--no-dither")));
    // The option stands before the "--" that ends the options.
    const QStringList args = LogoUploadArguments(plan.printers[0]);
    // "--no-dither" must come before "--". If either is absent, indexOf returns -1 and the
    // comparison fails.
    EXPECT_LT(args.indexOf(QStringLiteral("--no-dither")), args.indexOf(QStringLiteral("--")));

    const Plan noKey = Read(QStringLiteral("[[printer]]\nname = \"a\"\n"
                                           "device = \"PALDO-100 E-II\"\nip = \"127.0.0.1\"\n"
                                           "logos = [\"top.png\"]\n"));
    ASSERT_EQ(noKey.printers.size(), 1U);
    // With no dither key anywhere in the plan, dither is true and no --no-dither is passed.
    EXPECT_TRUE(noKey.printers[0].dither);
    EXPECT_FALSE(LogoUploadArguments(noKey.printers[0]).contains(QStringLiteral("--no-dither")));
}

// A printer that takes its new settings and never answers at its new
// address fails at the network step once a minute has passed on the
// program's clock.
TEST_F(ProvisionRunner, ANewAddressThatNeverAnswersFailsAfterAMinute)
{
    // The port number on which the simulator's UDP endpoint listens, on 127.0.0.2.
    const int udpPort = FreeTcpPort();
    Simulator sim(Path("s"), QString(),
                  {"--tcp", "off", "--udp", QStringLiteral("127.0.0.2:%1").arg(udpPort)},
                  Simulator::PtyInArgs::Yes);
    QElapsedTimer timer;
    timer.start();
    QString log;
    // Polls the log every 20 ms for up to 10 s until the simulator reports its UDP endpoint. Only
    // then is its MAC read from the log.
    while (!log.contains("UDP on") && timer.elapsed() < 10000) {
        QThread::msleep(20);
        log = QString::fromUtf8(ReadFileBytes(StateFile(Path("s"), "sim.log")));
    }
    const QString mac = QRegularExpression("mac ([0-9A-F:]{17})").match(log).captured(1);
    ASSERT_FALSE(mac.isEmpty()) << log.toStdString();
    // Nothing listens on this port, so the printer never answers at its new address.
    const int newPort = FreeTcpPort();
    const Plan plan =
        Read(QStringLiteral("[[printer]]\nname = \"moved\"\ndevice = \"PALDO-100 E-II\"\n"
                            "mac = \"%1\"\ntest-receipt = true\n"
                            "network = { ip = \"127.0.0.9\", subnet = \"255.0.0.0\", "
                            "gateway = \"127.0.0.1\", port = %2 }\n")
                 .arg(mac)
                 .arg(newPort));
    RunOptions options = Options();
    options.environment.insert("PRTOOL_NETCFG_BROADCAST", "127.0.0.2");
    options.environment.insert("PRTOOL_NETCFG_PORT", QString::number(udpPort));

    // clock records the time the run pauses for. A result from 59000 to 61000 ms means the
    // one-minute wait, within a second either way.
    FakeClock clock;
    const ProvisionReport report = RunPlan(plan, {}, options);
    ASSERT_EQ(report.printers.size(), 1u);
    const PrinterOutcome &p = report.printers.front();
    EXPECT_FALSE(p.ok);
    ASSERT_EQ(p.steps.size(), 3u);
    EXPECT_EQ(p.steps[0].result, "ok");
    EXPECT_EQ(p.steps[1].step, "network");
    EXPECT_EQ(p.steps[1].result, "failed");
    EXPECT_TRUE(p.steps[1].message.contains(QStringLiteral("127.0.0.9:%1").arg(newPort)))
        << p.steps[1].message.toStdString();
    EXPECT_EQ(p.steps[2].result, "skipped");
    // The printer took the change; the wait was the minute, on the clock.
    EXPECT_TRUE(sim.WaitLog("committed over UDP"));
    EXPECT_GE(clock.TotalPausedMs(), 59000);
    EXPECT_LE(clock.TotalPausedMs(), 61000);
}

// --jobs N: never more than N printers at a time, and all of them run.
TEST_F(ProvisionRunner, NoMoreThanJobsPrintersAtATime)
{
    Fleet fleet(Path("fleet"), 5);
    ASSERT_TRUE(fleet.WaitReady());
    QString text =
        QStringLiteral("[defaults]\ndevice = \"PALDO-100 E-II\"\ntest-receipt = \"always\"\n");
    for (int i = 0; i < fleet.Ports().size(); ++i)
        text += QStringLiteral("[[printer]]\nname = \"p%1\"\nip = \"127.0.0.1\"\ntcp-port = %2\n")
                    .arg(i + 1)
                    .arg(fleet.Ports()[i]);
    const Plan plan = Read(text);
    RunOptions options = Options();
    options.jobs = 2;
    std::set<int> running;
    std::set<int> seen;
    size_t most = 0;
    // A status of "ok" or "failed" removes the printer from running; any other status adds it.
    // most keeps the largest number of printers running at once. For example, with p1 and p2
    // running, p3 may start only after one of them has ended, so most stays 2.
    options.status = [&](int index, const QString &status) {
        if (status == QLatin1String("ok") || status == QLatin1String("failed")) {
            running.erase(index);
            return;
        }
        running.insert(index);
        seen.insert(index);
        most = std::max(most, running.size());
    };
    const ProvisionReport report = RunPlan(plan, {}, options);
    EXPECT_TRUE(report.AllOk());
    EXPECT_EQ(seen.size(), 5u);
    // Exactly 2: never more than --jobs, and at least two did run at the same time.
    EXPECT_EQ(most, 2u);
    // Every printer printed its test receipt, paper/0001.png, so all five ran through.
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(QFileInfo::exists(
            StateFile(QDir(Path("fleet")).filePath(QString::number(i)), "paper/0001.png")));
}

// On a terminal each printer has a line of its own, rewritten in place as its
// steps go; the table follows on standard output.
TEST_F(ProvisionEndToEnd, OnATerminalEachPrinterHasALiveLine)
{
    Fleet fleet(Path("fleet"), 2);
    ASSERT_TRUE(fleet.WaitReady());
    const QString plan = WorkFile("plan.toml");
    WriteFileBytes(plan, QStringLiteral("[defaults]\ndevice = \"PALDO-100 E-II\"\n"
                                        "test-receipt = \"always\"\n"
                                        "[[printer]]\nname = \"front\"\nip = \"127.0.0.1\"\n"
                                        "tcp-port = %1\n"
                                        "[[printer]]\nname = \"back\"\nip = \"127.0.0.1\"\n"
                                        "tcp-port = %2\n")
                             .arg(fleet.Ports()[0])
                             .arg(fleet.Ports()[1])
                             .toUtf8());
    // A pseudo-terminal. The slave side becomes the program's standard error, so it sees a
    // terminal. The master is non-blocking, so drain stops once nothing is left to read.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    char name[128] = {};
    ASSERT_EQ(::ptsname_r(master, name, sizeof name), 0);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    QProcess run;
    // Opening the slave by its name makes it the program's standard error.
    run.setStandardErrorFile(QString::fromLocal8Bit(name));
    m_cli->Start(run, {"provision", plan});
    QByteArray screen;
    const auto drain = [&] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            screen.append(buffer, n);
        }
    };
    QElapsedTimer timer;
    timer.start();
    // The master is read while the program runs, so the terminal's buffer is emptied as output
    // comes. A final drain picks up what remains after exit.
    while (!run.waitForFinished(50) && timer.elapsed() < 60000)
        drain();
    drain();
    ::close(master);
    EXPECT_EQ(run.exitCode(), 0) << screen.toStdString();
    // Both lines redrawn together: up two lines, then each line cleared and
    // written.
    EXPECT_TRUE(screen.contains("\x1b[2A")) << screen.toStdString();
    EXPECT_TRUE(screen.contains("\x1b[Kfront  test-receipt")) << screen.toStdString();
    EXPECT_TRUE(screen.contains("\x1b[Kback   ok")) << screen.toStdString();
    EXPECT_TRUE(screen.contains("\x1b[Kfront  ok")) << screen.toStdString();
    const QString table = QString::fromUtf8(run.readAllStandardOutput());
    EXPECT_TRUE(table.startsWith("PRINTER")) << table.toStdString();
}

// The firmware step: the plan's image written into the area it names, as
// firmware download writes it.
TEST_F(ProvisionEndToEnd, FirmwareIsWrittenIntoTheAreaThePlanNames)
{
    Simulator sim(Path("s"), Path("tty"));
    ASSERT_TRUE(sim.WaitReady());
    // A 2 MiB image whose bytes depend on their offset and their 4096-byte block, so blocks
    // written to the wrong place do not compare equal.
    QByteArray image(0x200000, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    image.replace(0x1FFFFC, 3, "100");
    WriteFileBytes(WorkFile("fw.T25"), image);
    const QString plan = WorkFile("plan.toml");
    WriteFileBytes(plan, QStringLiteral("[defaults]\ndevice = \"PALDO-100 E-II\"\n"
                                        "firmware = { file = \"fw.T25\", area = \"program\" }\n"
                                        "[[printer]]\nname = \"a\"\nip = \"127.0.0.1\"\n"
                                        "tcp-port = %1\n")
                             .arg(sim.Port())
                             .toUtf8());
    // No reply waits in this plan: the animation after the frame is shortened.
    m_cli->SetEnv(QStringLiteral("PRTOOL_TIME_SCALE"), QStringLiteral("0.02"));
    const CliResult r = m_cli->Run({"provision", plan, "--report", WorkFile("r.json")}, 120000);
    EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    const QJsonObject a = PrinterIn(ReadJson(WorkFile("r.json")), "a");
    EXPECT_EQ(StepOf(a, "firmware").value("result").toString(), "ok");
    ASSERT_TRUE(sim.WaitLog(QStringLiteral("update complete")));
    // The "program" area's offset and length come from the program's own table. Only that range of
    // the simulator's flash.bin must equal the same range of the image.
    const FirmwareArea *area = FirmwareAreaByWord(QStringLiteral("program"));
    ASSERT_NE(area, nullptr);
    const QByteArray flash = ReadFileBytes(StateFile(Path("s"), "flash.bin"));
    ASSERT_GE(flash.size(), area->offset + area->length);
    EXPECT_EQ(flash.mid(area->offset, area->length), image.mid(area->offset, area->length));
}

} // namespace
