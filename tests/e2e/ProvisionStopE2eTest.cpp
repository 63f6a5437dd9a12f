// prtool-cli provision stopped by SIGINT, SIGTERM and SIGHUP while printers
// of a printer-sim fleet are mid-setup and mid-upload: the run ends its
// commands, writes its report, leaves no process or temporary folder behind,
// and every printer's row says where it stopped and what the printer holds,
// checked against the simulators' own state.

#include "tests/e2e/E2eSupport.h"
#include "tests/e2e/ProvisionSupport.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

#include <unistd.h>

using namespace e2e;

namespace {

// Processes whose working folder lies in folder: the commands a run started
// there.
QStringList ProcessesIn(const QString &folder)
{
    QStringList found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        bool number = false;
        pid.toInt(&number);
        if (!number)
            continue;
        const QString cwd = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget();
        if (cwd.startsWith(folder))
            found << QStringLiteral("%1 in %2").arg(pid, cwd);
    }
    return found;
}

enum class Phase {
    SetupWritten, // the first printer's setup write went out
    Uploading,    // the first printer's logo upload is under way
};

struct StopCase {
    const char *what;
    int signal;
    Phase phase;
    int jobs;
    // Standard output and error are a terminal that is gone (closed) when
    // the signal comes, as after a dropped session.
    bool terminalGone;
};

class ProvisionStop : public ::testing::TestWithParam<StopCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        ASSERT_TRUE(QDir().mkpath(Work()));
        ASSERT_TRUE(QDir().mkpath(Temp()));
        m_cli = std::make_unique<Cli>(Work());
        // The run's temporary folders go where the test can look for them.
        m_cli->SetEnv(QStringLiteral("TMPDIR"), Temp());
    }

    QString Work() const { return m_tmp.filePath(QStringLiteral("work")); }
    QString Temp() const { return m_tmp.filePath(QStringLiteral("tmp")); }
    QString WorkFile(const QString &name) const { return QDir(Work()).filePath(name); }

    QTemporaryDir m_tmp;
    std::unique_ptr<Cli> m_cli;
};

TEST_P(ProvisionStop, EndsItsCommandsWritesTheReportAndTellsWhatEachPrinterHolds)
{
    const StopCase &c = GetParam();
    SimFleet fleet(m_tmp.filePath("fleet"), 3);
    ASSERT_TRUE(fleet.WaitReady());
    ASSERT_EQ(fleet.Ports().size(), 3);
    WritePicture(WorkFile("top.png"), 512, 900, 1);
    WritePicture(WorkFile("bottom.png"), 512, 900, 2);
    QString plan = QStringLiteral("[defaults]\ndevice = \"PALDO-100 E-II\"\n"
                                  "logos = [\"top.png\", \"bottom.png\"]\n"
                                  "top-logo = 1\nbottom-logo = 2\n"
                                  "[defaults.setup]\nleft-margin = 8\n");
    for (int i = 0; i < 3; ++i)
        plan += QStringLiteral("[[printer]]\nname = \"p%1\"\nip = \"127.0.0.1\"\ntcp-port = %2\n")
                    .arg(i + 1)
                    .arg(fleet.Ports()[i]);
    WriteFileBytes(WorkFile("plan.toml"), plan.toUtf8());

    int master = -1;
    QProcess run;
    if (c.terminalGone) {
        QString slave;
        master = OpenTerminal(24, 80, &slave);
        ASSERT_GE(master, 0);
        run.setStandardOutputFile(slave);
        run.setStandardErrorFile(slave);
    }
    m_cli->Start(run, {"provision", WorkFile("plan.toml"), "--jobs", QString::number(c.jobs),
                       "--report", WorkFile("report.json")});
    QByteArray said;
    const auto drain = [&] {
        if (master >= 0) {
            ReadTerminal(master);
        } else {
            said += run.readAllStandardError();
        }
    };
    const auto waitUntil = [&](const std::function<bool()> &done) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (run.state() == QProcess::NotRunning || timer.elapsed() > 60000)
                return false;
            run.waitForReadyRead(20);
            drain();
        }
        return true;
    };
    if (c.phase == Phase::SetupWritten) {
        ASSERT_TRUE(waitUntil([&] { return fleet.Log(1).contains("settings applied"); }))
            << said.toStdString();
    } else {
        // The upload's own connection: the first after the setup's read
        // back, with no define completed yet.
        const auto uploading = [&] {
            const QString log = fleet.Log(1);
            const qsizetype applied = log.lastIndexOf("settings applied");
            const qsizetype readBack = log.lastIndexOf("GS ( E 6");
            const qsizetype connection = log.lastIndexOf("tcp: connection from");
            return applied >= 0 && readBack > applied && connection > readBack &&
                   !log.mid(readBack).contains("FS q");
        };
        ASSERT_TRUE(waitUntil(uploading)) << fleet.Log(1).toStdString();
    }
    if (master >= 0) {
        drain();
        ::close(master); // the terminal is gone: every write to it fails
    }
    ::kill(static_cast<pid_t>(run.processId()), c.signal);
    const CliResult r = Cli::Finish(run, 60000);
    ASSERT_TRUE(r.finished && !r.crashed) << r.err.toStdString();
    EXPECT_EQ(r.status, 130) << r.out.toStdString() << r.err.toStdString();

    // Nothing of the run is left: no command still running, no folder.
    EXPECT_EQ(ProcessesIn(Temp()), QStringList());
    EXPECT_EQ(QDir(Temp()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());

    const QJsonObject report =
        QJsonDocument::fromJson(ReadFileBytes(WorkFile("report.json"))).object();
    ASSERT_FALSE(report.isEmpty()) << "no report after the stop";
    EXPECT_TRUE(report.value("stopped").toBool());
    const QJsonArray rows = report.value("printers").toArray();
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject row = rows[i].toObject();
        const QString name = row.value("name").toString();
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(name, QStringLiteral("p%1").arg(i + 1));
        const QString result = row.value("result").toString();
        const QString where = row.value("where").toString();
        QMap<QString, QJsonObject> steps;
        for (const QJsonValue &s : row.value("steps").toArray())
            steps[s.toObject().value("step").toString()] = s.toObject();
        ASSERT_EQ(steps.size(), 3);
        // The stop is no printer's failure.
        for (const QJsonObject &s : std::as_const(steps))
            EXPECT_NE(s.value("result").toString(), "failed")
                << s.value("message").toString().toStdString();
        // The setup goes first and writes the margin: a printer that has
        // it was changed, also when the stop cut a later step.
        EXPECT_EQ(row.value("changed").toBool(), fleet.HasSetting(i + 1, "250=0008"));
        if (result == QLatin1String("ok")) {
            EXPECT_TRUE(where.isEmpty());
            continue;
        }
        ASSERT_EQ(result, "stopped");
        // Nothing went out after the stop: no step after the one it cut.
        if (steps["logo-set"].value("result").toString() == QLatin1String("skipped"))
            EXPECT_FALSE(fleet.Log(i + 1).contains("logo values:"));
        // What the row says the printer holds is what it holds.
        const bool written = fleet.HasSetting(i + 1, "250=0008");
        if (where == QLatin1String("not started")) {
            for (const QJsonObject &s : std::as_const(steps))
                EXPECT_EQ(s.value("result").toString(), "skipped");
            EXPECT_FALSE(fleet.Log(i + 1).contains("tcp: connection from"))
                << "a printer reported not started was reached";
        } else if (where == QLatin1String("setup not written")) {
            EXPECT_EQ(steps["setup"].value("result").toString(), "stopped");
            EXPECT_FALSE(written);
        } else if (where == QLatin1String("setup written, not read back")) {
            EXPECT_EQ(steps["setup"].value("result").toString(), "stopped");
            EXPECT_TRUE(written);
        } else {
            // Past the setup: its result is kept, and the printer has it.
            EXPECT_EQ(steps["setup"].value("result").toString(), "ok");
            EXPECT_TRUE(written);
            EXPECT_TRUE(QRegularExpression("^(before logo-set|before logos|logos (erased|kept), "
                                           "[0-2] of 2 defined|logos not written)$")
                            .match(where)
                            .hasMatch())
                << where.toStdString();
        }
    }

    const QJsonObject first = rows[0].toObject();
    const QString firstWhere = first.value("where").toString();
    if (c.phase == Phase::SetupWritten) {
        // Its write went out before the stop: never "setup failed: stopped".
        EXPECT_EQ(firstWhere, "setup written, not read back");
    } else {
        EXPECT_TRUE(firstWhere.startsWith("logos ")) << firstWhere.toStdString();
    }
    if (c.jobs == 1) {
        for (int i = 1; i < 3; ++i)
            EXPECT_EQ(rows[i].toObject().value("where").toString(), "not started");
    }
}

const StopCase kStopCases[] = {
    {"SIGINT while uploading", SIGINT, Phase::Uploading, 3, false},
    {"SIGHUP after a setup write, terminal gone", SIGHUP, Phase::SetupWritten, 3, true},
    {"SIGTERM with printers not started", SIGTERM, Phase::SetupWritten, 1, false},
};

INSTANTIATE_TEST_SUITE_P(Signals, ProvisionStop, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase> &info) {
                             return std::to_string(info.index);
                         });

} // namespace
