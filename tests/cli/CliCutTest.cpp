// prtool-cli runs the same jobs with its own driver (UploadJob::Run,
// PrintJob::Run): a write cut off in the middle of a command is ended there
// too, so that the printer is not left inside it.

#include "cli/CliOptions.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/logo/jobs/RecordingLink.h"
#include "tests/logo/jobs/StreamCheck.h"

#include <gtest/gtest.h>

namespace {

TEST(CliCutTest, ACommandCutOffIsEndedBeforeTheJobFails)
{
    CliHarness cli;
    const QString tall = cli.Image(QStringLiteral("tall.png"), 8, 16);
    const QString wide = cli.Image(QStringLiteral("wide.png"), 16, 8);
    const QStringList upload{"logo", "upload", tall, wide};
    struct Case {
        QStringList command;
        int write; // 1-based; print to file has no printer check for uploads
        int keep;
        bool hidden;
        QStringList events;
    };
    const Case cases[] = {
        {upload, 1, 2, false, {"define 2", "reset"}}, // define header
        {upload, 2, 3, false, {"define 2", "reset"}}, // first block header
        {upload, 4, 1, true, {"define 2", "reset"}},  // second, failure reported
        {upload, 5, 7, true, {"define 2", "reset"}},  // second raster
        {{"logo", "print", "4,5"},
         4,
         2,
         false,
         {"identify 1", "reset", "print 4 1x1", "print 5 1x1"}},
        {{"logo", "set"}, 3, 5, false, {"identify 1", "reset", "values 0 1 1 0 0 2 1"}},
        {{"logo", "erase"}, 1, 4, true, {"define 1"}},
    };
    for (const Case &c : cases) {
        const std::string name =
            QStringLiteral("%1, write %2 cut after %3 bytes%4")
                .arg(c.command.join(' '))
                .arg(c.write)
                .arg(c.keep)
                .arg(c.hidden ? QStringLiteral(", failure reported") : QString())
                .toStdString();
        WriteLog log;
        log.cutAt = c.write;
        log.cutKeep = c.keep;
        log.cutHidden = c.hidden;
        ScopedRecordingLinks links(log);
        const auto result = cli.Run(QStringList{"--port", "FILE:out.prn"} + c.command);
        EXPECT_EQ(result.status, kExitFailed) << name;
        EXPECT_EQ(log.failures, 1) << name;
        const DecodedStream d = DecodeStream(cli.Bytes(QStringLiteral("out.prn")));
        EXPECT_FALSE(d.inCommand) << name << "\n" << d.Dump().toStdString();
        EXPECT_EQ(d.events, c.events) << name << "\n" << d.Dump().toStdString();
        EXPECT_TRUE(d.notes.isEmpty()) << name << "\n" << d.Dump().toStdString();
    }
}

} // namespace
