#include "ports/ConnectionRules.h"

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
    for (const QString &prefix : UsbPrinterSearchPrefixes()) {
        count = CountUsbPrinters(prefix.toLatin1().constData());
        if (count != -1)
            break;
    }
    return count;
}

void SortPortNames(QStringList &names)
{
    std::sort(names.begin(), names.end(), NaturalLess);
}

bool IsAcceptedTcpPort(int port)
{
    return port == 515 || (port >= 1024 && port <= 65534);
}
