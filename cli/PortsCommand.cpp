#include "cli/CliCommands.h"

#include "core/PrinterModels.h"
#include "ports/Ports.h"

int RunPortsCommand(const CliConsole &console)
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
