/*
 * Lists every port a printer can be reached on: serial and parallel ports from g_Port, USB
 * printers counted per search prefix, and USB virtual serial ports looked up by prefix for
 * families 7 and 6. RunPortsCommand first gathers them all as PortEntry rows, then writes either a
 * JSON document {"ports": [...]} or one "NAME\tDESCRIPTION" line per port. Finding nothing writes
 * an error line, but the exit status is still kExitOk.
 */
#include "cli/CliCommands.h"

#include "cli/CliJson.h"

#include "core/PrinterModels.h"
#include "ports/Ports.h"

#include <QJsonArray>

#include <vector>

namespace {

// One port as the plain line shows it ("NAME\tDESCRIPTION") and its kind.
struct PortEntry {
    QString port;
    QString kind; // serial, parallel, usb-printer, usb-serial
    QString description;
    // Only usb-printer rows set this; every other row keeps the default of 1.
    int count = 1; // usb-printer: how many of one model prefix are plugged in
};

} // namespace

int RunPortsCommand(const CliRequest &r, const CliConsole &console)
{
    std::vector<PortEntry> entries;
    QStringList ports;
    g_Port.EnumPorts(false, ports);
    for (const QString &port : std::as_const(ports))
        entries.push_back({port, QStringLiteral("serial"), QStringLiteral("serial")});
    ports.clear();
    g_Port.EnumPorts(true, ports);
    for (const QString &port : std::as_const(ports))
        entries.push_back({port, QStringLiteral("parallel"), QStringLiteral("parallel")});
    // All USB printer rows share the port name "USB" and differ only by prefix. The count goes
    // into the description only above one: with 3 printers the text is "USB printer PREFIX (3
    // printers)", and with 1 it is "USB printer PREFIX".
    for (const QString &prefix : UsbPrinterSearchPrefixes()) {
        const int count = CountUsbPrinters(prefix.toLatin1().constData());
        if (count > 0)
            entries.push_back(
                {QStringLiteral("USB"), QStringLiteral("usb-printer"),
                 QStringLiteral("USB printer %1%2")
                     .arg(prefix,
                          count > 1 ? QStringLiteral(" (%1 printers)").arg(count) : QString()),
                 count});
    }
    // A port that more than one prefix finds, in the same family or across both, is listed once,
    // under the first prefix that found it. Family 7 is searched before 6.
    QStringList seen;
    for (const int family : {7, 6}) {
        for (const QString &prefix : UsbSerialSearchPrefixes(family)) {
            QString port = FindUsbSerialPort(prefix.toLatin1().constData());
            if (port.isEmpty() || seen.contains(port))
                continue;
            seen << port;
            entries.push_back({port, QStringLiteral("usb-serial"),
                               QStringLiteral("USB virtual serial port ") + prefix});
        }
    }
    // This writes the error but does not return, so JSON output still gets its empty "ports" list.
    if (entries.empty())
        Error(console, QStringLiteral("prtool-cli: no serial or parallel port and no USB printer"));
    if (r.json) {
        // An empty list is still a document: the command did not fail.
        QJsonArray list;
        for (const PortEntry &e : entries) {
            QJsonObject entry{{QStringLiteral("port"), e.port},
                              {QStringLiteral("kind"), e.kind},
                              {QStringLiteral("description"), e.description}};
            // The "count" key appears only on usb-printer objects.
            if (e.kind == QLatin1String("usb-printer"))
                entry.insert(QStringLiteral("count"), e.count);
            list.append(entry);
        }
        WriteJson(console, QJsonObject{{QStringLiteral("ports"), list}});
        return kExitOk;
    }
    // In plain mode an empty list prints nothing on out, since the error line above has already
    // said why.
    if (entries.empty())
        return kExitOk;
    QStringList lines;
    for (const PortEntry &e : entries)
        lines << e.port + QLatin1Char('\t') + e.description;
    if (console.out)
        console.out(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    return kExitOk;
}
