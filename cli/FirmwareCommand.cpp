/*
 * Implements the firmware subcommands: parsing their words into a CliRequest, checking an image
 * file, and writing one flash area to the printer. Check loads the file with the dialog's tests
 * and lists each area's offset, length and frame checksum, as text or JSON. Download branches on
 * the model. For kModelTamro10 it reads a block image and drives a BlockDownload by polling the
 * port's reply queue. Other models build one download frame and hand it to a FrameSender over the
 * network or a port. Both paths show progress on one line and, when a stop ends them, say what the
 * printer may now hold.
 */
#include "cli/FirmwareCommand.h"

#include "cli/CliConsole.h"
#include "cli/CliJson.h"

#include "core/Clock.h"
#include "core/JobCodes.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "core/PrinterModels.h"
#include "core/UserPrompts.h"
#include "firmware/jobs/BlockDownload.h"
#include "firmware/jobs/FirmwareFile.h"
#include "firmware/jobs/FrameSender.h"
#include "firmware/protocol/BlockProtocol.h"
#include "firmware/protocol/FirmwareImage.h"
#include "ports/PortKind.h"
#include "ports/Ports.h"
#include "ports/SerialLine.h"
#include "ports/Transport.h"

#include <QFileInfo>
#include <QJsonArray>

#include <chrono>
#include <memory>
#include <thread>

const char kFirmwareHelp[] = "Usage: prtool-cli firmware check FILE\n"
                             "       prtool-cli [connection options] [--model N] firmware download "
                             "FILE --area AREA [--yes]\n"
                             "\n"
                             "'prtool-cli firmware COMMAND --help' describes one of them.\n";

const char kFirmwareCheckHelp[] =
    "Usage: prtool-cli firmware check FILE [--json]\n"
    "\n"
    "Checks a firmware image as the firmware dialog does (exactly 2,097,152 bytes, the\n"
    "mark \"100\" at 0x1FFFFC) and prints, for each flash area, its offset, length and\n"
    "the checksum its download frame carries. Exit status 1 when the file cannot be sent.\n"
    "  --json   one JSON document instead: {\"file\", \"size\", \"size_ok\", \"mark_ok\",\n"
    "           \"areas\": [{\"area\", \"offset\", \"length\", \"checksum\"}]}\n";

const char kFirmwareDownloadHelp[] =
    "Usage: prtool-cli [connection options] [--model N] firmware download FILE --area AREA\n"
    "                  [--yes]\n"
    "\n"
    "Writes one flash area of the printer from a firmware image, as the firmware dialog\n"
    "of the model does.\n"
    "  --area AREA   program, ext-font, downloader or boot; for the TAMRO10 (model 2)\n"
    "                program, boot or font (the older block protocol, on a serial port,\n"
    "                a parallel port or FILE:PATH)\n"
    "  --yes         confirm an area other than program (the dialog's question); without\n"
    "                it nothing is sent and the exit status is 2\n"
    "  --model N     the printer model index 1..7 instead of the device's (2 TAMRO10)\n"
    "Exit status 0 only when the last byte went out (and, for the older protocol, the\n"
    "printer answered every block once and acknowledged it); 1 when the download\n"
    "failed (a printer that takes no byte for 30 s, or whose answers do not match the\n"
    "blocks sent, among them); 130 when SIGINT, SIGTERM or SIGHUP stopped it, with what\n"
    "the printer may now hold on the last line (\"stopped: ...\").\n";

namespace {

// How often the queue of replies is looked at.
constexpr int kReplyTickMs = 10;

// The outcome of Split: the positional words, the --area value, whether --yes appeared, and the
// first error, which ends the scan.
struct SplitWords {
    QStringList positional;
    QString area;
    bool yes = false;
    QString error;
};

// Scans left to right. Both "--area X" and "--area=X" set the area, since mid(7) drops the seven
// characters of "--area=". A second --area is an error, and any other word starting with "--" and
// longer than two is unknown. A bare "--" is dropped and does not end option parsing. Example:
// {"--area=boot", "f.bin", "--yes"} gives area "boot", positional {"f.bin"} and yes true.
SplitWords Split(const QStringList &words)
{
    SplitWords out;
    bool areaGiven = false;
    for (int i = 0; i < words.size(); ++i) {
        const QString &word = words[i];
        if (word == QLatin1String("--yes")) {
            out.yes = true;
        } else if (word == QLatin1String("--area") || word.startsWith(QLatin1String("--area="))) {
            // Which area is written must never depend on the order of words.
            if (areaGiven) {
                out.error = QStringLiteral("--area given twice");
                return out;
            }
            areaGiven = true;
            if (word.contains(QLatin1Char('='))) {
                out.area = word.mid(7);
            } else if (i + 1 < words.size()) {
                out.area = words[++i];
            } else {
                out.error = QStringLiteral("--area needs a value");
                return out;
            }
        } else if (word.startsWith(QLatin1String("--")) && word.size() > 2) {
            out.error = QStringLiteral("unknown option %1").arg(word);
            return out;
        } else if (word != QLatin1String("--")) {
            out.positional << word;
        }
    }
    return out;
}

// The dialog's checks of a firmware file, with its texts; the image when it
// can be sent.
bool LoadImage(const QString &path, QByteArray &image, qint64 *size = nullptr)
{
    // The tests run in a fixed order, each showing its own message and stopping: open, exact size,
    // memory, whole read, then the mark. size is filled even when a test fails, which
    // RunFirmwareCheck uses to report a wrong-sized file.
    FirmwareFile file = ReadFirmwareFile(path);
    if (size)
        *size = file.size;
    if (!file.opened) {
        ShowMessage(QString::fromLatin1(kTextFileOpenError));
        return false;
    }
    if (file.size != kFirmwareImageSize) {
        ShowMessage(FileSizeErrorText(file.size), MsgButtons::Ok, MsgIcon::None,
                    QString::fromLatin1(kTextErrorCaption));
        return false;
    }
    if (file.outOfMemory) {
        ShowMessage(QString::fromLatin1(kTextMemoryError));
        return false;
    }
    if (!file.readWhole) {
        ShowMessage(QString::fromLatin1(kTextFileReadShort));
        return false;
    }
    if (!HasFirmwareMark(file.image)) {
        ShowMessage(QString::fromLatin1(kTextWrongFile), MsgButtons::Ok, MsgIcon::None,
                    QString::fromLatin1(kTextErrorCaption));
        return false;
    }
    // The image moves out only after every test has passed, so on failure the caller's buffer is
    // left as it was.
    image = std::move(file.image);
    return true;
}

// Done gives success and Stopped gives the interrupted status. Failed, PrinterNotReady and any
// value outside the enum fall through to failure.
int ExitOfFrame(FrameSendResult result)
{
    switch (result) {
    case FrameSendResult::Done: return kExitOk;
    case FrameSendResult::Stopped: return kExitInterrupted;
    case FrameSendResult::Failed:
    case FrameSendResult::PrinterNotReady: break;
    }
    return kExitFailed;
}

int RunFrameDownload(const CliRequest &r, const FirmwareArea &area, const CliConsole &console)
{
    // The file is loaded and checked before any port is touched, so a file that cannot be sent
    // never opens the printer's port.
    QByteArray image;
    if (!LoadImage(r.firmwareFile, image))
        return kExitFailed;
    const PortKind kind = ClassifyPort(g_strPort);
    // For every kind but Ethernet, the port is closed and opened again. An open failure ends with
    // the init-failure message before a frame is built.
    if (kind != PortKind::Ethernet) {
        g_Port.Close();
        if (!g_Port.Open()) {
            ShowMessage(MsgText(kMsgInitFail));
            return kExitFailed;
        }
    }
    // Once the frame holds the area's bytes, the image buffer is cleared and squeezed to give its
    // memory back, because only the frame is sent.
    QByteArray frame = BuildDownloadFrame(image, area);
    image.clear();
    image.squeeze();
    // The checksum printed here is the one firmware check lists for the same area, so the two can
    // be compared.
    if (console.out)
        console.out(QString::asprintf("%s area: %d bytes, checksum %X\n", area.word,
                                      static_cast<int>(frame.size()), FrameChecksum(frame)));

    ProgressLine progress(console);
    const int length = static_cast<int>(frame.size());
    FrameSendHooks hooks;
    // A progress value of 0 draws nothing. Later values show the title with the bytes done against
    // the frame length.
    hooks.progress = [&progress, length](int value) {
        if (value > 0)
            progress.Show(FrameProgressTitle(QStringLiteral("Firmware download"), value, length));
    };
    hooks.stop = console.stop;
    FrameSender sender(std::move(frame), hooks);
    // Ethernet goes over a printer link made from g_Port. Every other kind goes over the port
    // opened above, with the line I/O.
    const FrameSendResult result = kind == PortKind::Ethernet
                                       ? sender.SendNetwork(*MakePrinterLink(g_Port))
                                       : sender.SendPort(g_Port, kind, TheLineIo());
    progress.End();
    // A stop has three outcomes. If no byte went out, the flash is untouched. If Animating is
    // true, the whole frame went out and the printer is writing. Otherwise the printer holds a cut
    // frame. Each case returns through Stopped, not ExitOfFrame.
    if (result == FrameSendResult::Stopped) {
        Error(console,
              QStringLiteral("prtool-cli: download stopped. %1").arg(FrameStoppedText(sender)));
        if (sender.BytesOut() <= 0)
            return Stopped(console, QStringLiteral("nothing was sent; the printer's flash is as "
                                                   "it was"));
        if (sender.Animating())
            return Stopped(console, QStringLiteral("all %1 bytes of the %2 area went out; the "
                                                   "printer is writing its flash")
                                        .arg(sender.FrameLength())
                                        .arg(QString::fromLatin1(area.word)));
        return Stopped(console, QStringLiteral("%1 of %2 bytes of the %3 area went out; the "
                                               "printer holds a cut frame and must be updated "
                                               "again")
                                    .arg(sender.BytesOut())
                                    .arg(sender.FrameLength())
                                    .arg(QString::fromLatin1(area.word)));
    }
    return ExitOfFrame(result);
}

int RunBlockDownload(const CliRequest &r, const BlockArea &area, const CliConsole &console)
{
    // The port settings are fixed before Open, and the port is opened before the image is read, so
    // a file error has to close the port again.
    const PortKind kind = ClassifyPort(g_strPort);
    g_Port.m_nFlowCtrl = 3;
    g_Port.m_hNotifyWnd = nullptr;
    if (!g_Port.Open()) {
        ShowMessage(MsgText(kMsgInitFail));
        return kExitFailed;
    }
    QByteArray image;
    if (!ReadBlockImage(r.firmwareFile, area.end, image)) {
        ShowMessage(MsgText(kMsgFileOpenError));
        g_Port.Close();
        return kExitFailed;
    }

    ProgressLine progress(console);
    QString stalled;
    BlockDownload::Hooks hooks;
    hooks.title = [&progress](const QString &title) { progress.Show(title); };
    hooks.stop = console.stop;
    // A script has nobody to ask: a stall ends the download.
    hooks.askResend = [&](BlockStall stall) {
        stalled = BlockStallQuestion(stall).section(QLatin1Char('\n'), 0, 0);
        return false;
    };
    BlockDownload download(g_Port, kind, area, std::move(image), hooks);
    // Start can already end in Finished or Stopped. Only Waiting enters the polling loop below.
    BlockDownload::State state = download.Start();
    // The replies are looked for every tick; the silence is measured in the
    // clock's periods, so a scaled clock shortens both alike. Only a block
    // sent or an ACK or NAK ends a silence: a printer that sends nothing but
    // its status is silent.
    const auto silenceLimit = std::chrono::milliseconds(PeriodMs(kReplySilenceMs));
    const auto tick = std::chrono::milliseconds(PeriodMs(kReplyTickMs));
    auto lastExchange = std::chrono::steady_clock::now();
    // Aborts the download and reports the acknowledged blocks against the data block count. The
    // message says the area was erased, because a download that began writing blocks has wiped it.
    const auto stopped = [&] {
        download.Abort();
        progress.End();
        Error(console,
              QStringLiteral("prtool-cli: download stopped. %1").arg(BlockStoppedText(download)));
        return Stopped(console, QStringLiteral("the printer's %1 area was erased; it holds %2 "
                                               "of %3 blocks and must be updated again")
                                    .arg(QString::fromLatin1(area.word))
                                    .arg(download.BlocksAcknowledged())
                                    .arg(download.Sequence().DataBlockCount()));
    };
    // A Stopped state counts as a user stop only when the stop callback confirms it. Otherwise it
    // falls through to the failure path.
    if (state == BlockDownload::State::Stopped && console.stop && console.stop())
        return stopped();
    while (state == BlockDownload::State::Waiting) {
        if (console.stop && console.stop())
            return stopped();
        // Comparing the exchange count before and after OnReplies tells whether a block, ACK or
        // NAK went by. If it did, the silence clock restarts and the loop polls again without
        // sleeping.
        const int exchanges = download.Exchanges();
        if (!g_Port.m_QueueRead.IsEmpty())
            state = download.OnReplies();
        if (download.Exchanges() != exchanges) {
            lastExchange = std::chrono::steady_clock::now();
            continue;
        }
        if (state != BlockDownload::State::Waiting)
            break;
        std::this_thread::sleep_for(tick);
        // The silence is checked only after a sleep. When it reaches the limit, OnSilence runs and
        // the clock restarts, so OnSilence runs at most once per silence period.
        if (std::chrono::steady_clock::now() - lastExchange >= silenceLimit) {
            state = download.OnSilence();
            lastExchange = std::chrono::steady_clock::now();
        }
    }
    if (state == BlockDownload::State::Stopped && console.stop && console.stop())
        return stopped();
    progress.End();
    // Finished is the only success. Any other end is a failure, with the stall question's first
    // line added when a stall ended it.
    if (state == BlockDownload::State::Finished)
        return kExitOk;
    if (!stalled.isEmpty())
        Error(console, QStringLiteral("prtool-cli: %1 The download was stopped; the printer's %2 "
                                      "is incomplete.")
                           .arg(stalled, QString::fromLatin1(area.word)));
    return kExitFailed;
}

} // namespace

// The first word is the subcommand, and the rest go through Split. Both subcommands need exactly
// one positional word, the file. check takes no --area and no --yes; download needs --area and
// takes --yes as its confirmation. An empty return means r was filled. Example: {"download",
// "fw.bin", "--area", "program"} sets FirmwareDownload, area "program" and confirmed false.
QString ParseFirmware(const QStringList &words, CliRequest &r)
{
    if (words.isEmpty())
        return QStringLiteral("firmware needs a command: check or download");
    const QString &sub = words.first();
    const SplitWords split = Split(words.mid(1));
    if (!split.error.isEmpty())
        return split.error;
    if (split.positional.size() != 1)
        return QStringLiteral("firmware %1 takes one file").arg(sub);
    r.firmwareFile = split.positional.first();
    if (sub == QLatin1String("check")) {
        if (!split.area.isEmpty() || split.yes)
            return QStringLiteral("firmware check takes only a file");
        r.command = CliCommand::FirmwareCheck;
        return QString();
    }
    if (sub == QLatin1String("download")) {
        if (split.area.isEmpty())
            return QStringLiteral("firmware download needs --area AREA");
        r.firmwareArea = split.area;
        r.confirmed = split.yes;
        r.command = CliCommand::FirmwareDownload;
        return QString();
    }
    return QStringLiteral("unknown firmware command '%1'").arg(sub);
}

int RunFirmwareCheck(const CliRequest &r, const CliConsole &console)
{
    QByteArray image;
    qint64 size = 0;
    const bool good = LoadImage(r.firmwareFile, image, &size);
    // A file that does not exist gets only LoadImage's message and no report. This is recognised
    // by a size of 0 together with no regular file at the path.
    if (!good && size == 0 && !QFileInfo(r.firmwareFile).isFile())
        return kExitFailed;
    // Without an output callback, only the exit status is given.
    if (!console.out)
        return good ? kExitOk : kExitFailed;
    const bool sizeOk = size == kFirmwareImageSize;
    QJsonObject document{{QStringLiteral("file"), r.firmwareFile},
                         {QStringLiteral("size"), size},
                         {QStringLiteral("size_ok"), sizeOk},
                         // The mark is looked at only in an image of the right size.
                         {QStringLiteral("mark_ok"), sizeOk ? QJsonValue(good) : QJsonValue()}};
    QJsonArray areaList;
    // The text form prints one header line: for a wrong size, the size against the expected size;
    // for the right size, the mark result.
    if (!sizeOk) {
        if (!r.json)
            console.out(QStringLiteral("%1: %2 bytes, not an image of %3 bytes\n")
                            .arg(r.firmwareFile)
                            .arg(size)
                            .arg(kFirmwareImageSize));
    } else if (!r.json) {
        console.out(QStringLiteral("%1: %2 bytes, mark %3\n")
                        .arg(r.firmwareFile)
                        .arg(size)
                        .arg(good ? QStringLiteral("\"100\" right") : QStringLiteral("wrong")));
    }
    // Areas are listed only for a sendable image. Otherwise JSON gets an empty "areas" array. Each
    // checksum comes from the frame BuildDownloadFrame makes, which is the same frame download
    // sends.
    if (good) {
        int count = 0;
        const FirmwareArea *areas = FirmwareAreas(&count);
        for (int i = 0; i < count; ++i) {
            const QByteArray frame = BuildDownloadFrame(image, areas[i]);
            if (r.json)
                areaList.append(QJsonObject{
                    {QStringLiteral("area"), QString::fromLatin1(areas[i].word)},
                    {QStringLiteral("offset"), static_cast<qint64>(areas[i].offset)},
                    {QStringLiteral("length"), static_cast<qint64>(areas[i].length)},
                    {QStringLiteral("checksum"), static_cast<qint64>(FrameChecksum(frame))}});
            else
                console.out(QString::asprintf(
                    "%-10s offset 0x%06X length 0x%06X (%d) checksum %04X\n", areas[i].word,
                    areas[i].offset, areas[i].length, areas[i].length, FrameChecksum(frame)));
        }
    }
    if (r.json) {
        document.insert(QStringLiteral("areas"), areaList);
        WriteJson(console, document);
    }
    return good ? kExitOk : kExitFailed;
}

int RunFirmwareDownload(const CliRequest &r, const CliConsole &console)
{
    // The port's job and receive-thread flag are set before either path opens the port.
    g_Port.m_byJob = kJobFirmware;
    g_Port.m_bReceiveThread = JobReadsReplies(kJobFirmware, g_nModel);
    const PortKind kind = ClassifyPort(g_strPort);
    // kModelTamro10 uses block areas, where only value 0 goes without --yes. Other models ask for
    // --yes when the area carries a confirm message. A wrong area or a missing confirmation
    // returns the usage status before anything is opened or sent.
    if (g_nModel == kModelTamro10) {
        const BlockArea *area = BlockAreaByWord(r.firmwareArea);
        if (!area) {
            Error(console,
                  QStringLiteral("prtool-cli: --area for model 2 is program, boot or font"));
            return kExitUsage;
        }
        if (area->value != 0 && !r.confirmed) {
            Error(console,
                  QStringLiteral("prtool-cli: writing the %1 area needs --yes; nothing sent")
                      .arg(QString::fromLatin1(area->word)));
            return kExitUsage;
        }
        // The block protocol needs replies, so a port kind that BlockDownloadPortAllowed refuses
        // is turned away with the usage status.
        if (!BlockDownloadPortAllowed(kind)) {
            ShowMessage(NoReplyPortText());
            return kExitUsage;
        }
        return RunBlockDownload(r, *area, console);
    }
    const FirmwareArea *area = FirmwareAreaByWord(r.firmwareArea);
    if (!area) {
        Error(console,
              QStringLiteral("prtool-cli: --area is program, ext-font, downloader or boot"));
        return kExitUsage;
    }
    if (area->confirmMessage != 0 && !r.confirmed) {
        Error(console, QStringLiteral("prtool-cli: %1 Give --yes to confirm; nothing sent")
                           .arg(MsgText(area->confirmMessage)));
        return kExitUsage;
    }
    return RunFrameDownload(r, *area, console);
}
