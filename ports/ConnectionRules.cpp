/*
 * Maps a device interface to the port names this machine offers and checks which USB printer
 * family is plugged in. Serial and parallel ports come from CPorts in natural order, the USB
 * virtual serial port from the first family prefix that finds one, and fixed names stand for USB
 * and network interfaces.
 */
#include "ports/ConnectionRules.h"

#include "core/PrinterModels.h"

#include "ports/Ports.h"
#include "ports/PortsInternal.h"

#include <algorithm>

QStringList PortsForInterface(DeviceInterface iface, int family)
{
    QStringList ports;
    switch (iface) {
    case kIfSerial:
    case kIfParallel: {
        CPorts enumerator;
        enumerator.EnumPorts(iface == kIfParallel, ports);
        SortPortNames(ports);
        break;
    }
    case kIfUsbSerial:
        // The first prefix that yields a port ends the search, so the list holds at most one port.
        for (const QString &prefix : UsbSerialSearchPrefixes(family)) {
            const QString port = FindUsbSerialPort(prefix.toLatin1().constData());
            if (!port.isEmpty()) {
                ports << port;
                break;
            }
        }
        break;
    case kIfNone:
    case kIfUsbPrinter:
    case kIfEthernet:
    case kIfWlan: break;
    }
    return ports;
}

QString FixedPortOf(DeviceInterface iface)
{
    switch (iface) {
    case kIfUsbPrinter: return QStringLiteral("USB");
    case kIfEthernet:
    case kIfWlan: return QStringLiteral("ETHERNET_II");
    case kIfNone:
    case kIfSerial:
    case kIfParallel:
    case kIfUsbSerial: break;
    }
    return QString();
}

int CountPaldoUsbPrinters()
{
    int count = -1;
    // Any value other than -1, 0 included, ends the search and is returned.
    for (const QString &prefix : UsbPrinterSearchPrefixes()) {
        count = CountUsbPrinters(prefix.toLatin1().constData());
        if (count != -1)
            break;
    }
    return count;
}

namespace {

QString FamilyName(int model)
{
    return model == kModelPaldo100 ? QStringLiteral("PALDO-100") : QStringLiteral("TAMRO");
}

// "USB\VID_4F9C&PID_3A0E" as "4F9C:3A0E".
QString ShortUsbId(const char *id)
{
    const QString text = QString::fromLatin1(id);
    // Fixed offsets: in "USB\VID_4F9C&PID_3A0E" the vendor starts at 8 and the product at 17.
    return text.mid(8, 4) + QLatin1Char(':') + text.mid(17, 4);
}

} // namespace

QString UsbFamilyMismatch(int model)
{
    const PrinterModelRow &own = ModelRowForIndex(model);
    // A printer of the model's own ids wins over any other family's.
    for (const char *id : own.usbPrinter.ids) {
        if (id && CountUsbPrinters(id) != -1)
            return QString();
    }
    const bool paldo = model == kModelPaldo100;
    int count = 0;
    const PrinterModelRow *rows = ModelRows(&count);
    for (int i = 0; i < count; ++i) {
        // Only rows on the other side of the PALDO-100 / non-PALDO split are tried; the first id
        // found gives the sentence.
        if ((rows[i].model == kModelPaldo100) == paldo)
            continue;
        for (const char *id : rows[i].usbPrinter.ids) {
            if (id && CountUsbPrinters(id) != -1)
                return QStringLiteral("The USB printer plugged in is a %1 printer (USB id %2), "
                                      "the device is a %3 printer: nothing was sent.")
                    .arg(FamilyName(rows[i].model), ShortUsbId(id), FamilyName(model));
        }
    }
    return QString();
}

void SortPortNames(QStringList &names)
{
    std::sort(names.begin(), names.end(), NaturalLess);
}

bool IsAcceptedTcpPort(int port)
{
    // 515, or any port from 1024 to 65534; 80 and 65535 fail.
    return port == 515 || (port >= 1024 && port <= 65534);
}
