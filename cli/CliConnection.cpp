#include "cli/CliConnection.h"

#include "cli/CliConsole.h"
#include "core/JobCodes.h"
#include "core/MsgLog.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "core/PrinterModels.h"
#include "core/UserPrompts.h"
#include "ethlink/ethlink.h"
#include "ports/ConnectionRules.h"
#include "ports/PortKind.h"
#include "ports/Ports.h"

namespace {

// The first port the device's interface offers, as the main dialog would
// preselect it.
QString FirstPortOf(const QString &device)
{
    const QStringList ports = PortsForInterface(DeviceInterfaceOf(device), DeviceFamily(device));
    return ports.isEmpty() ? QString() : ports.first();
}

// The port the command line names (its form was checked with the command
// line), else the one the device's interface implies, by the main dialog's
// rules. Returns an exit status, or -1 to go on.
int ChoosePort(const CliConnection &c, PortChoice &choice)
{
    if (!c.port.isEmpty()) {
        if (c.port.startsWith(QLatin1String("FILE:"), Qt::CaseInsensitive)) {
            choice.port = QStringLiteral("FILE");
            choice.fileName = c.port.mid(5);
        } else if (ClassifyPort(c.port) == PortKind::Ethernet) {
            // The WLAN kind reaches its printer through the same transport.
            choice.port = QStringLiteral("ETHERNET_II");
        } else {
            choice.port = c.port;
        }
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

} // namespace

ScopedFileName::ScopedFileName(const QString &path)
{
    SetFileNamePrompt([path](QString &name) {
        if (path.isEmpty())
            return false;
        name = path;
        return true;
    });
}

ScopedFileName::~ScopedFileName()
{
    SetFileNamePrompt(nullptr);
}

// The connection settings into g_Port and ethlink, as the main dialog's OK and
// the Ethernet-II dialog leave them. Returns an exit status, or -1 to go on.
int SetUpConnection(const CliConnection &c, PortChoice &choice)
{
    if (const int status = ChoosePort(c, choice); status >= 0)
        return status;
    g_strPort = choice.port;
    g_Port.m_byJob = kJobLogo;
    g_Port.m_bReceiveThread = false;
    g_Port.m_dwBaudRate = c.baud;
    g_Port.m_nDataBits = c.dataBits;
    g_Port.m_nParity = c.parity;
    g_Port.m_nStopBits = c.stopBits;
    g_Port.m_nFlowCtrl = c.flow;

    // The data port was checked with the command line.
    const PortKind kind = ClassifyPort(g_strPort);
    if (kind == PortKind::Ethernet)
        EthSetTarget(nullptr, "prtool-cli", c.ip.toLatin1().constData(), c.tcpPort);
    if (kind == PortKind::Usb) {
        // A printer of the other family takes nothing meant for this one.
        if (const QString why = UsbFamilyMismatch(g_nModel); !why.isEmpty()) {
            ShowMessage(why);
            return kExitFailed;
        }
        if (!CheckUsbPrinter(c.device))
            return kExitFailed;
    }
    return -1;
}

int RunConnected(const CliRequest &r, const CliConsole &console,
                 const std::function<int(const CliRequest &, const CliConsole &)> &job)
{
    PortChoice choice;
    if (const int status = SetUpConnection(r.connection, choice); status >= 0)
        return status;
    g_MsgLog.Open(QStringLiteral("error.log"));
    const ScopedFileName fileName(choice.fileName);
    return job(r, console);
}
