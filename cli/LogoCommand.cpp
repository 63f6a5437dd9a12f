#include "cli/CliCommands.h"

#include "cli/CliConnection.h"
#include "core/AppProfile.h"
#include "core/MsgLog.h"
#include "core/StopFlag.h"
#include "logo/jobs/LogoJobs.h"
#include "logo/jobs/LogoList.h"
#include "logo/protocol/Bmp2NV.h"
#include "ports/Ports.h"

#include <QFileInfo>

namespace {

// The number of "Logofile%d" keys in a row from 1, as the wizard counts the
// keys of the stored list.
int StoredKeyCount()
{
    int k = 0;
    while (k < kMaxLogoFiles && !AppProfile()
                                     .GetProfileString(QString::fromLatin1(kLogoSection),
                                                       QString::asprintf("Logofile%d", k + 1))
                                     .isEmpty())
        ++k;
    return k;
}

// The list of an upload, from the image files: read before any printer is
// looked for, so that a file that cannot be uploaded is told as such whatever
// the printer's state. Returns an exit status, or -1 to go on.
int PrepareUpload(const CliRequest &r, const CliConsole &console)
{
    SetLogoDefaults(g_nModel);
    if (r.threshold)
        g_nThreshold = *r.threshold;

    // A fresh list, numbered 1..n in the order given, as if the wizard had
    // been opened on an empty list and the files added in this order.
    g_strLogoFiles = CLogoFiles();
    g_strLogoFiles.m_strCount = FormatCount(0);
    g_strLogoFiles.m_strKByte = FormatKByte(0, g_strLogoFiles.m_nMaxKB);
    g_strLogoFiles.m_nCenter[0] = StoredKeyCount();
    CProcess process(g_strLogoFiles);
    process.ResetList();
    for (const QString &image : r.images) {
        const QString path = QFileInfo(image).absoluteFilePath();
        if (!QFileInfo(path).isFile()) {
            Error(console, QStringLiteral("prtool-cli: cannot read %1").arg(image));
            return kExitFailed;
        }
        const ImageCheck check = ProbeImage(path);
        if (!check.Ok()) {
            Warn(ImageRefusedText(path, check));
            return kExitFailed;
        }
        // Refusals (the 255 limit, the NV area) are told by the list editor.
        if (!process.AddDecodedFile(0, path, check.size.width(), check.size.height()))
            return kExitFailed;
    }
    for (int i = 1; i <= g_strLogoFiles.EntryCount(); ++i)
        g_strLogoFiles.m_nCenter[static_cast<size_t>(i)] = r.centerAll ? 1 : 0;
    if (ShowNvNoticeIfNeeded(g_nModel, g_strLogoFiles.m_strKByte))
        return kExitFailed;
    return -1;
}

// The exit status of a one-command job; a job that a stop ended says
// whether its command went out.
int StoppedOr(const CliConsole &console, JobResult result, bool sent, const QString &sentText,
              const QString &nothingText)
{
    if (result != JobResult::Done && StopRequested())
        return Stopped(console, sent ? sentText : nothingText);
    return ExitOf(result);
}

// Sends the list PrepareUpload made; PrepareUpload decoded every file.
int RunUpload(const CliRequest &r, const CliConsole &console)
{
    ProgressLine progress(console);
    UploadSummary summary;
    const JobResult result = UploadLogoList(
        g_Port, g_strLogoFiles,
        [&](UploadJob &job) {
            job.m_bDither = !r.noDither;
            job.m_onProgress = [&progress](const QString &status, int) { progress.Show(status); };
            return job.Run(console.stop);
        },
        /*imagesChecked=*/true, &summary);
    progress.End();
    if (result != JobResult::Done && StopRequested()) {
        if (!summary.defineSent)
            return Stopped(
                console, QStringLiteral("nothing was sent; the printer's logos are as they were"));
        if (summary.defineEnded)
            return Stopped(console, QStringLiteral("the printer's logos were erased; it holds %1 "
                                                   "of %2 images")
                                        .arg(summary.defined)
                                        .arg(summary.count));
        // The printer stopped taking bytes inside the define: what it got
        // is no whole define.
        return Stopped(console,
                       QStringLiteral("the printer's logos were erased; it holds 0 of %1 images "
                                      "(the define was cut off after %2 images, so the printer "
                                      "takes what it gets next as image data until it is "
                                      "switched off and on)")
                           .arg(summary.count)
                           .arg(summary.defined));
    }
    if (result == JobResult::Done && console.out) {
        for (int i = 0; i < g_strLogoFiles.EntryCount(); ++i)
            console.out(QStringLiteral("%1 %2\n").arg(g_strLogoFiles.m_arrNo[i],
                                                      g_strLogoFiles.m_arrPath[i]));
    }
    return ExitOf(result);
}

int RunPrint(const CliRequest &r, const CliConsole &console)
{
    // The selection was checked with the command line.
    PrintRequest request;
    request.range = r.printAll ? PrintJob::Range::All : PrintJob::Range::Selection;
    request.selection = r.selection;
    request.quality = r.size;
    request.header = r.header;

    ProgressLine progress(console);
    int printed = 0;
    int count = 0;
    const JobResult result = PrintLogos(g_Port, g_strLogoFiles, request, [&](PrintJob &job) {
        job.m_onProgress = [&progress, &job](int printed, const QString &) {
            progress.Show(QStringLiteral("Printing... %1/%2").arg(printed).arg(job.JobCount()));
        };
        const bool ended = job.Run(console.stop);
        printed = job.m_nPrinted;
        count = job.JobCount();
        return ended;
    });
    progress.End();
    if (result != JobResult::Done && StopRequested()) {
        if (printed == 0)
            return Stopped(console, QStringLiteral("nothing was sent; no logo was printed"));
        return Stopped(console, QStringLiteral("%1 of %2 print commands were sent, the last "
                                               "not confirmed; nothing more was sent")
                                    .arg(printed)
                                    .arg(count));
    }
    return ExitOf(result);
}

} // namespace

int RunLogoCommand(const CliRequest &r, const CliConsole &console)
{
    if (r.command == CliCommand::LogoUpload) {
        if (const int status = PrepareUpload(r, console); status >= 0)
            return status;
    }
    return RunConnected(r, console, [](const CliRequest &req, const CliConsole &out) {
        switch (req.command) {
        case CliCommand::LogoUpload: return RunUpload(req, out);
        case CliCommand::LogoErase: {
            bool sent = false;
            const JobResult result = EraseLogos(g_Port, &sent);
            return StoppedOr(out, result, sent,
                             QStringLiteral("the erase was sent, not confirmed; the printer's "
                                            "logos were erased"),
                             QStringLiteral("nothing was sent; the printer's logos are as they "
                                            "were"));
        }
        case CliCommand::LogoPrint: return RunPrint(req, out);
        case CliCommand::LogoSet: {
            bool sent = false;
            const JobResult result = SendLogoValues(g_Port, req.values, &sent);
            return StoppedOr(out, result, sent,
                             QStringLiteral("the logo values were sent, not confirmed"),
                             QStringLiteral("nothing was sent; the printer's logo values are as "
                                            "they were"));
        }
        case CliCommand::LogoTest: {
            bool sent = false;
            const JobResult result = PrintSampleReceipt(g_Port, &sent);
            return StoppedOr(out, result, sent,
                             QStringLiteral("the sample receipt was sent, not confirmed"),
                             QStringLiteral("nothing was sent; no receipt was printed"));
        }
        default: break;
        }
        return static_cast<int>(kExitUsage);
    });
}
