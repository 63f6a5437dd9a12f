// prtool-cli's older firmware download, the real program against loaders on
// a pseudo-terminal that answer at a distance from the blocks they answer:
// exit status 0 and COMPLETED only when each block had exactly one answer.

#include "firmware/jobs/BlockDownload.h"
#include "firmware/protocol/BlockProtocol.h"
#include "tests/firmware/FirmwareTestSupport.h"
#include "tests/ports/PortTestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// prtool-cli's clock runs this much faster: the silence is 2 s, late
// replies are looked for 200 ms.
constexpr double kTimeScale = 0.2;

struct CliRun {
    bool finished = false;
    int status = -1;
    QString err;
};

CliRun RunCli(const QString &workDir, const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The texts looked for are the English ones.
    env.insert(QStringLiteral("PRTOOL_SYSTEM_LOCALE_FILE"), workDir + QStringLiteral("/none"));
    env.insert(QStringLiteral("PRTOOL_TIME_SCALE"), QString::number(kTimeScale));
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PRTOOL_CLI_BIN), args);
    CliRun run;
    run.finished = process.waitForFinished(30000);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(1000);
    }
    run.status = process.exitCode();
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

TEST(BlockDownloadCommand, FarEnds)
{
    ScopedWorkDir work;
    const QString image = work.File(QStringLiteral("fw.bin"));
    const QByteArray bytes = WriteFirmwareFile(image, 41);
    const BlockArea &area = *BlockAreaByWord(QStringLiteral("boot"));
    for (const FarEnd &end : FarEnds()) {
        PtyPair pty;
        PtyLoader loader(pty.Master(), end.turn, static_cast<int>(end.statusEveryMs * kTimeScale));
        const CliRun run = RunCli(work.Path(), {"--device", "PALDO-100 S", "--model", "2", "--port",
                                                pty.SlavePath(), "--flow", "none", "firmware",
                                                "download", image, "--area", "boot", "--yes"});
        loader.Stop();
        ASSERT_TRUE(run.finished) << end.name;
        const QByteArray flash = loader.Flash(area.start, area.end);
        switch (end.outcome) {
        case FarEnd::Outcome::Completed:
            EXPECT_EQ(run.status, 0) << end.name << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QStringLiteral("COMPLETED"))) << end.name;
            EXPECT_EQ(flash, bytes.mid(area.start, area.end - area.start)) << end.name;
            continue;
        case FarEnd::Outcome::Mismatch:
            EXPECT_TRUE(run.err.contains(BlockMismatchText(area)))
                << end.name << run.err.toStdString();
            if (end.spoilt != 0) {
                EXPECT_EQ(flash.mid(end.spoilt - area.start, kBlockDataMax),
                          QByteArray(kBlockDataMax, '\xFF'))
                    << end.name;
            }
            break;
        case FarEnd::Outcome::Silent:
            // Its status bytes came twice as often as the silence limit.
            EXPECT_TRUE(run.err.contains(
                BlockStallQuestion(BlockStall::Silent).section(QLatin1Char('\n'), 0, 0)))
                << end.name << run.err.toStdString();
            EXPECT_GE(loader.StatusBytes(), 1) << end.name;
            EXPECT_EQ(loader.Count(), 1) << end.name; // the erase block only
            break;
        }
        EXPECT_EQ(run.status, 1) << end.name << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QStringLiteral("COMPLETED"))) << end.name;
    }
}

} // namespace
