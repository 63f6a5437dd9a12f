#include "provision/LocalPrinters.h"

#include "core/PrinterModels.h"
#include "ports/PortKind.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

bool WatchesUsbPrinter(const PlanPrinter &p)
{
    if (!p.port.isEmpty())
        return p.port.compare(QLatin1String("USB"), Qt::CaseInsensitive) == 0;
    return DeviceInterfaceOf(p.device) == kIfUsbPrinter;
}

QByteArray Attribute(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(256).trimmed();
}

// The node as this plugging-in made it: the kernel makes the node anew (a
// new inode) for every device it adds, and a stand-in node is a link made
// anew to another terminal. Times are left out: writing to a terminal node
// touches them.
QString NodeIdentity(const QString &node, const QString &serial)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(node).constData(), &st) != 0)
        return QString();
    return QStringLiteral("%1:%2:%3>%4|%5")
        .arg(st.st_dev)
        .arg(st.st_ino)
        .arg(st.st_rdev)
        .arg(QFileInfo(node).symLinkTarget(), serial);
}

PluggedPrinter Plugged(const QString &node, const QString &serial)
{
    return PluggedPrinter{node, serial, NodeIdentity(node, serial)};
}

// "USB\VID_xxxx&PID_yyyy" of a USB device directory, as the port layer makes
// it; empty when its ids cannot be read.
QString HardwareId(const QString &deviceDir)
{
    bool vendorOk = false;
    bool productOk = false;
    const uint vendor = Attribute(deviceDir + QStringLiteral("/idVendor")).toUInt(&vendorOk, 16);
    const uint product = Attribute(deviceDir + QStringLiteral("/idProduct")).toUInt(&productOk, 16);
    if (!vendorOk || !productOk)
        return QString();
    return QStringLiteral("USB\\VID_%1&PID_%2")
        .arg(vendor, 4, 16, QLatin1Char('0'))
        .arg(product, 4, 16, QLatin1Char('0'))
        .toUpper();
}

// A usblp printer of the model whose device node is there: the kernel
// removes both the class entry and the node when the printer goes.
std::optional<PluggedPrinter> FindUsbPrinter(int model)
{
    const QStringList prefixes = UsbPrinterIds(model);
    const QDir classDir(SysfsRoot() + QStringLiteral("/class/usbmisc"));
    QStringList names =
        classDir.entryList({QStringLiteral("lp*")}, QDir::AllEntries | QDir::System);
    names.sort();
    for (const QString &name : std::as_const(names)) {
        const QString node = DevRoot() + QStringLiteral("/usb/") + name;
        if (!QFileInfo::exists(node))
            continue;
        const QString interfaceDir =
            QFileInfo(classDir.filePath(name + QStringLiteral("/device"))).canonicalFilePath();
        if (interfaceDir.isEmpty())
            continue;
        const QString deviceDir = QFileInfo(interfaceDir).path();
        const QString id = HardwareId(deviceDir);
        for (const QString &prefix : prefixes) {
            if (!id.isEmpty() && id.startsWith(prefix.toUpper()))
                return Plugged(node,
                               QString::fromUtf8(Attribute(deviceDir + QStringLiteral("/serial"))));
        }
    }
    return std::nullopt;
}

} // namespace

bool CanWatchPort(const PlanPrinter &p, QString *why)
{
    if (!p.ip.isEmpty() || !p.mac.isEmpty()) {
        *why = QStringLiteral("--each is for printers on a local port; \"%1\" is a network "
                              "printer")
                   .arg(p.name);
        return false;
    }
    if (WatchesUsbPrinter(p) || p.port.startsWith(QLatin1Char('/')))
        return true;
    *why = QStringLiteral("--each waits for a USB printer or a port given by its path, not %1")
               .arg(p.port.isEmpty() ? p.device : p.port);
    return false;
}

std::optional<PluggedPrinter> FindPluggedPrinter(const PlanPrinter &p)
{
    if (WatchesUsbPrinter(p))
        return FindUsbPrinter(ModelIndexOf(p.device));
    if (p.port.startsWith(QLatin1Char('/')) && QFileInfo::exists(p.port))
        return Plugged(p.port, QString());
    return std::nullopt;
}
