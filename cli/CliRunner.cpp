#include "cli/CliRunner.h"

#include "cli/NetCommand.h"
#include "cli/SetupCommand.h"

#include "logo/protocol/Bmp2NV.h"
#include "cli/CliOptions.h"
#include "logo/jobs/LogoJobs.h"
#include "logo/jobs/LogoList.h"
#include "core/JobCodes.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "core/MsgLog.h"
#include "ports/ConnectionRules.h"
#include "ports/Ports.h"
#include "core/PrinterModels.h"
#include "cli/RasterPicture.h"
#include "core/AppProfile.h"
#include "ethlink/ethlink.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// The logo job code of g_Port (the function menu sets it before the wizard).

// The progress line on a terminal: rewritten in place, ended before anything
// else is written to standard error.
class ProgressLine;
ProgressLine *g_activeProgress = nullptr;

class ProgressLine {
public:
    explicit ProgressLine(const CliConsole &console) : m_console(console) {}
    ~ProgressLine() { End(); }
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    void Show(const QString &text)
    {
        if (!m_console.progress || !m_console.err || text == m_last)
            return;
        QString line = QLatin1Char('\r') + text;
        // Blanks over the end of a longer previous text.
        if (text.size() < m_last.size())
            line += QString(m_last.size() - text.size(), QLatin1Char(' '));
        m_console.err(line);
        m_last = text;
        g_activeProgress = this;
    }

    void End()
    {
        if (g_activeProgress == this)
            g_activeProgress = nullptr;
        if (m_last.isEmpty())
            return;
        m_console.err(QStringLiteral("\n"));
        m_last.clear();
    }

private:
    const CliConsole &m_console;
    QString m_last;
};

void EndActiveProgress()
{
    if (g_activeProgress)
        g_activeProgress->End();
}

void Error(const CliConsole &console, const QString &text)
{
    EndActiveProgress();
    if (console.err)
        console.err(text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n'));
}

int UsageError(const CliConsole &console, const QString &text)
{
    Error(console, QStringLiteral("prtool-cli: %1\nTry 'prtool-cli --help'.").arg(text));
    return kExitUsage;
}

// A job's message box with a warning icon, as the pages show their refusals.
void Warn(const QString &text)
{
    ShowMessage(text, MsgButtons::Ok, MsgIcon::Warning);
}

int ExitOf(JobResult result)
{
    switch (result) {
    case JobResult::Done: return kExitOk;
    case JobResult::Cancelled: return kExitInterrupted;
    case JobResult::Failed: break;
    }
    return kExitFailed;
}

// Print to file without the dialog: FILE:PATH writes PATH; plain FILE gives
// the dialog's cancelled answer, temp.prn in the working directory.
class ScopedFileName {
public:
    explicit ScopedFileName(const QString &path)
    {
        SetFileNamePrompt([path](QString &name) {
            if (path.isEmpty())
                return false;
            name = path;
            return true;
        });
    }
    ~ScopedFileName() { SetFileNamePrompt(nullptr); }
    ScopedFileName(const ScopedFileName &) = delete;
    ScopedFileName &operator=(const ScopedFileName &) = delete;
};

struct PortChoice {
    QString port;
    QString fileName; // for FILE:PATH
};

// The first port the device's interface offers, as the main dialog would
// preselect it.
QString FirstPortOf(const QString &device)
{
    const QStringList ports = PortsForInterface(DeviceInterfaceOf(device), DeviceFamily(device));
    return ports.isEmpty() ? QString() : ports.first();
}

// The port the command line names, else the one the device's interface
// implies, by the main dialog's rules. Returns an exit status, or -1 to go on.
int ChoosePort(const CliConnection &c, PortChoice &choice, const CliConsole &console)
{
    if (!c.port.isEmpty()) {
        if (c.port.startsWith(QLatin1String("FILE:"), Qt::CaseInsensitive)) {
            choice.port = QStringLiteral("FILE");
            choice.fileName = c.port.mid(5);
            if (choice.fileName.isEmpty())
                return UsageError(console, QStringLiteral("FILE: needs a file name (FILE:PATH)"));
            return -1;
        }
        switch (ClassifyPort(c.port)) {
        case PortKind::Invalid:
            return UsageError(console,
                              QStringLiteral("'%1' is no port: give USB, ETHERNET_II, COMn, LPTn, "
                                             "a device path, FILE or FILE:PATH")
                                  .arg(c.port));
        case PortKind::Ethernet:
            // The WLAN kind reaches its printer through the same transport.
            choice.port = QStringLiteral("ETHERNET_II");
            return -1;
        case PortKind::Serial:
        case PortKind::Parallel:
        case PortKind::Usb:
        case PortKind::File: break;
        }
        choice.port = c.port;
        return -1;
    }

    switch (DeviceInterfaceOf(c.device)) {
    case kIfUsbPrinter:
    case kIfEthernet:
    case kIfWlan: choice.port = FixedPortOf(DeviceInterfaceOf(c.device)); return -1;
    case kIfParallel:
        choice.port = FirstPortOf(c.device);
        if (choice.port.isEmpty()) {
            Warn(MsgText(kMsgNoLptPort));
            return kExitFailed;
        }
        return -1;
    case kIfSerial:
    case kIfUsbSerial:
        choice.port = FirstPortOf(c.device);
        if (choice.port.isEmpty()) {
            Warn(MsgText(kMsgNoComPort));
            return kExitFailed;
        }
        return -1;
    case kIfNone: break;
    }
    Warn(MsgText(kMsgInvalidDevice));
    return kExitUsage;
}

// The main dialog's check of a USB printer of family 7 (one try: a script
// does not wait for someone to switch the printer on).
bool CheckUsbPrinter(const QString &device)
{
    if (DeviceFamily(device) != kFamilyPaldo)
        return true;
    const int count = CountPaldoUsbPrinters();
    if (count == -1) {
        ShowMessage(MsgText(kMsgTurnOnUsbPrinter));
        return false;
    }
    if (count >= 2) {
        ShowMessage(MsgText(kMsgTooManyUsbDevices));
        return false;
    }
    return true;
}

// The connection settings into g_Port and ethlink, as the main dialog's OK and
// the Ethernet-II dialog leave them. Returns an exit status, or -1 to go on.
int SetUpConnection(const CliConnection &c, PortChoice &choice, const CliConsole &console)
{
    if (const int status = ChoosePort(c, choice, console); status >= 0)
        return status;
    g_strPort = choice.port;
    g_Port.m_byJob = kJobLogo;
    g_Port.m_bReceiveThread = false;
    g_Port.m_dwBaudRate = c.baud;
    g_Port.m_nDataBits = c.dataBits;
    g_Port.m_nParity = c.parity;
    g_Port.m_nStopBits = c.stopBits;
    g_Port.m_nFlowCtrl = c.flow;

    const PortKind kind = ClassifyPort(g_strPort);
    if (kind == PortKind::Ethernet) {
        if (!IsAcceptedTcpPort(c.tcpPort)) {
            Warn(MsgText(kMsgPortRange));
            return kExitUsage;
        }
        EthSetTarget(nullptr, "prtool-cli", c.ip.toLatin1().constData(), c.tcpPort);
    }
    if (kind == PortKind::Usb && !CheckUsbPrinter(c.device))
        return kExitFailed;
    return -1;
}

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

int RunUpload(const CliRequest &r, const CliConsole &console)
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
    CProcess process;
    process.ResetList();
    for (const QString &image : r.images) {
        const QString path = QFileInfo(image).absoluteFilePath();
        if (!QFileInfo(path).isFile()) {
            Error(console, QStringLiteral("prtool-cli: cannot read %1").arg(image));
            return kExitFailed;
        }
        int width = 0;
        int height = 0;
        if (!ProbeImageFile(path, &width, &height)) {
            Warn(ImageRefusedText(path));
            return kExitFailed;
        }
        // Refusals (the 255 limit, the NV area) are told by the list editor.
        if (!process.AddDecodedFile(0, path, width, height))
            return kExitFailed;
    }
    for (int i = 1; i <= g_strLogoFiles.EntryCount(); ++i)
        g_strLogoFiles.m_nCenter[static_cast<size_t>(i)] = r.centerAll ? 1 : 0;
    if (ShowNvNoticeIfNeeded(g_nModel, g_strLogoFiles.m_strKByte))
        return kExitFailed;

    ProgressLine progress(console);
    const JobResult result = UploadLogoList([&](UploadJob &job) {
        job.m_onProgress = [&progress](const QString &status, int) { progress.Show(status); };
        return job.Run(console.stop);
    });
    progress.End();
    if (result == JobResult::Done && console.out) {
        for (int i = 0; i < g_strLogoFiles.EntryCount(); ++i)
            console.out(QStringLiteral("%1 %2\n").arg(g_strLogoFiles.m_arrNo[i],
                                                      g_strLogoFiles.m_arrPath[i]));
    }
    return ExitOf(result);
}

int RunPrint(const CliRequest &r, const CliConsole &console)
{
    // A selection the page would refuse is refused before the printer is
    // touched.
    if (!r.printAll && !CheckPrintRange(r.selection)) {
        Warn(MsgText(kMsgBadNvImageNumber));
        return kExitUsage;
    }
    PrintRequest request;
    request.range = r.printAll ? PrintJob::Range::All : PrintJob::Range::Selection;
    request.selection = r.selection;
    request.quality = r.size;
    request.header = r.header;

    ProgressLine progress(console);
    const JobResult result = PrintLogos(request, [&](PrintJob &job) {
        job.m_onProgress = [&progress, &job](int printed, const QString &) {
            progress.Show(QStringLiteral("Printing... %1/%2").arg(printed).arg(job.JobCount()));
        };
        return job.Run(console.stop);
    });
    progress.End();
    return ExitOf(result);
}

int RunLogoJob(const CliRequest &r, const CliConsole &console)
{
    PortChoice choice;
    if (const int status = SetUpConnection(r.connection, choice, console); status >= 0)
        return status;
    // The log of this run, as prtool starts one.
    g_MsgLog.Open(QStringLiteral("error.log"));
    const ScopedFileName fileName(choice.fileName);

    switch (r.command) {
    case CliCommand::LogoUpload: return RunUpload(r, console);
    case CliCommand::LogoErase: return ExitOf(EraseLogos());
    case CliCommand::LogoPrint: return RunPrint(r, console);
    case CliCommand::LogoSet: return ExitOf(SendLogoValues(r.values));
    case CliCommand::LogoTest: return ExitOf(PrintSampleReceipt());
    case CliCommand::Setup: return RunSetupCommand(r, console);
    case CliCommand::Help:
    case CliCommand::Ports:
    case CliCommand::Convert:
    case CliCommand::Net: break;
    }
    return kExitUsage;
}

int RunPorts(const CliConsole &console)
{
    QStringList lines;
    QStringList ports;
    g_Port.EnumPorts(false, ports);
    for (const QString &port : std::as_const(ports))
        lines << port + QStringLiteral("\tserial");
    ports.clear();
    g_Port.EnumPorts(true, ports);
    for (const QString &port : std::as_const(ports))
        lines << port + QStringLiteral("\tparallel");
    for (const QString &prefix : UsbPrinterSearchPrefixes()) {
        const int count = CountUsbPrinters(prefix.toLatin1().constData());
        if (count > 0)
            lines << QStringLiteral("USB\tUSB printer %1%2")
                         .arg(prefix,
                              count > 1 ? QStringLiteral(" (%1 printers)").arg(count) : QString());
    }
    QStringList seen;
    for (const int family : {7, 6}) {
        for (const QString &prefix : UsbSerialSearchPrefixes(family)) {
            QString port = FindUsbSerialPort(prefix.toLatin1().constData());
            if (port.isEmpty() || seen.contains(port))
                continue;
            seen << port;
            lines << port + QStringLiteral("\tUSB virtual serial port ") + prefix;
        }
    }
    if (lines.isEmpty()) {
        Error(console, QStringLiteral("prtool-cli: no serial or parallel port and no USB printer"));
        return kExitOk;
    }
    if (console.out)
        console.out(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    return kExitOk;
}

bool SaveBytes(const QString &path, const QByteArray &bytes, QString &error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

bool SavePng(const QString &path, const QImage &image, QString &error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

int RunConvert(const CliRequest &r, const CliConsole &console)
{
    SetLogoDefaults(g_nModel);
    if (r.threshold)
        g_nThreshold = *r.threshold;
    if (r.maxWidth)
        g_nMaxWidth = *r.maxWidth;

    const QString path = QFileInfo(r.image).absoluteFilePath();
    if (!QFileInfo(path).isFile()) {
        Error(console, QStringLiteral("prtool-cli: cannot read %1").arg(r.image));
        return kExitFailed;
    }
    CBmp2NV converter;
    if (!converter.LoadImageFile(path)) {
        Warn(ImageRefusedText(path));
        return kExitFailed;
    }
    // The conversion reads the centre flag of a list entry; entry 1 stands in
    // for this image, and the list is left as it was.
    CLogoFiles &list = g_strLogoFiles;
    const int savedFlag = list.m_nCenter[1];
    const int savedTotal = list.m_nTotalBytes;
    list.m_nCenter[1] = r.center ? 1 : 0;
    MakeNVData(converter, 1);
    list.m_nCenter[1] = savedFlag;
    list.m_nTotalBytes = savedTotal;

    const std::uint8_t *raster = converter.m_byNVData.data();
    const int length = converter.m_nDataLen;
    const int width = converter.m_nWidthNV;
    const int height = converter.m_nHeightNV;
    if (!r.pngOut.isEmpty() && height == 0) {
        Error(console, QStringLiteral("prtool-cli: %1 has no dot row left at %2 dots wide: "
                                      "no picture to write")
                           .arg(r.image)
                           .arg(g_nMaxWidth));
        return kExitFailed;
    }
    QString error;
    if (!r.blockOut.isEmpty()) {
        const QByteArray block = RasterBlock(raster, length, width, height);
        if (block.isEmpty()) {
            Error(console, QStringLiteral("prtool-cli: %1 is too large for an image block (%2 x "
                                          "%3 dots)")
                               .arg(r.image)
                               .arg(width)
                               .arg(height));
            return kExitFailed;
        }
        if (!SaveBytes(r.blockOut, block, error)) {
            Error(console,
                  QStringLiteral("prtool-cli: cannot write %1: %2").arg(r.blockOut, error));
            return kExitFailed;
        }
    }
    if (!r.pngOut.isEmpty()) {
        const QImage picture = RasterToImage(raster, length, width, height);
        if (picture.isNull() || !SavePng(r.pngOut, picture, error)) {
            Error(console,
                  QStringLiteral("prtool-cli: cannot write %1: %2")
                      .arg(r.pngOut, error.isEmpty() ? QStringLiteral("no picture") : error));
            return kExitFailed;
        }
    }
    if (console.out)
        console.out(QStringLiteral("%1: %2 x %3 dots, %4 raster bytes\n")
                        .arg(r.image)
                        .arg(width)
                        .arg(height)
                        .arg(length));
    return kExitOk;
}

} // namespace

MessageHandler CliMessageHandler(std::function<void(const QString &)> err)
{
    return [err = std::move(err)](const MessageRequest &request) {
        EndActiveProgress();
        QString text = request.text;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        while (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        if (err)
            err(text + QLatin1Char('\n'));
        switch (request.buttons) {
        case MsgButtons::YesNo:
        case MsgButtons::YesNoCancel: return static_cast<int>(IDYES);
        case MsgButtons::Ok:
        case MsgButtons::OkCancel: break;
        }
        return static_cast<int>(IDOK);
    };
}

int RunPrtoolCli(const QStringList &args, const CliConsole &console)
{
    SelectCatalogLanguage();
    SetAppTitle(QString::fromLatin1(kAppTitle));

    const CliParse parse = ParseCliArguments(args);
    if (!parse.Ok())
        return UsageError(console, parse.error);
    const CliRequest &r = parse.request;
    if (r.command == CliCommand::Help) {
        if (console.out)
            console.out(CliHelp(r.helpTopic));
        return kExitOk;
    }
    if (r.command == CliCommand::Net)
        return RunNetCommand(r.netArgs, console);

    // The device name decides the model by the main dialog's rules; a name
    // the dialog would not accept is refused with its message.
    const QString &device = r.connection.device;
    if ((r.connection.model == 0 && DeviceFamily(device) == 0) ||
        DeviceInterfaceOf(device) == kIfNone) {
        Warn(MsgText(kMsgInvalidDevice) + QStringLiteral(" (") + device + QLatin1Char(')'));
        return kExitUsage;
    }
    g_nModel = r.connection.model > 0 ? r.connection.model : ModelIndexOf(device);
    AppProfile().SetProfilePath(QDir::current().absoluteFilePath(QStringLiteral("prtool.INI")));

    switch (r.command) {
    case CliCommand::Ports: return RunPorts(console);
    case CliCommand::Convert: return RunConvert(r, console);
    case CliCommand::Help: break;
    default: return RunLogoJob(r, console);
    }
    return kExitOk;
}
