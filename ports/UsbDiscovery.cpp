// USB discovery over sysfs. A usblp printer is /sys/class/usbmisc/lpN; its
// "device" link leads to the USB interface, whose parent directory is the USB
// device with the idVendor and idProduct attributes. The node to open is
// /dev/usb/lpN. A USB virtual serial port is a tty bound to cdc_acm.

#include "ports/Ports.h"

#include "ports/PortKind.h"
#include "ports/PortsInternal.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kDevicePathSize = 1024;
constexpr int kInstanceIdLength = 21;

// What one step of a printer search found.
enum class IdResult { Found, NoDevice, Unreadable };

QString UsbMiscDir()
{
    return SysfsRoot() + QStringLiteral("/class/usbmisc");
}

bool IsPrinterNode(const QString &name)
{
    static const QRegularExpression form(QStringLiteral("^lp[0-9]+$"));
    return form.match(name).hasMatch();
}

// "USB\VID_xxxx&PID_yyyy" of the USB device directory, in upper case.
bool HardwareIdOf(const QString &usbDeviceDir, QByteArray *id)
{
    QByteArray vendorText;
    QByteArray productText;
    if (!ReadAttribute(usbDeviceDir + QStringLiteral("/idVendor"), &vendorText) ||
        !ReadAttribute(usbDeviceDir + QStringLiteral("/idProduct"), &productText))
        return false;
    bool vendorOk = false;
    bool productOk = false;
    const uint vendor = vendorText.toUInt(&vendorOk, 16);
    const uint product = productText.toUInt(&productOk, 16);
    if (!vendorOk || !productOk || vendor > 0xFFFF || product > 0xFFFF)
        return false;
    *id = QStringLiteral("USB\\VID_%1&PID_%2")
              .arg(vendor, 4, 16, QLatin1Char('0'))
              .arg(product, 4, 16, QLatin1Char('0'))
              .toUpper()
              .toLatin1();
    return true;
}

// The id, upper cased, starts with the prefix (compared over its length).
bool IdStartsWith(QByteArray id, const char *prefix)
{
    if (!prefix)
        return false;
    id = id.toUpper();
    const size_t length = std::strlen(prefix);
    return static_cast<size_t>(id.size()) >= length &&
           std::memcmp(id.constData(), prefix, length) == 0;
}

// The USB device directory (the parent of the interface a link leads to).
QString UsbDeviceOfInterfaceLink(const QString &link)
{
    const QString interfaceDir = ResolvePath(link);
    if (interfaceDir.isEmpty())
        return QString();
    return QFileInfo(interfaceDir).path();
}

void CopyPath(const QString &path, char *devicePath)
{
    if (!devicePath)
        return;
    const QByteArray encoded = QFile::encodeName(path);
    const size_t length =
        std::min<size_t>(static_cast<size_t>(encoded.size()), kDevicePathSize - 1);
    std::memcpy(devicePath, encoded.constData(), length);
    devicePath[length] = '\0';
}

// The usblp printers present, in natural order; false when the class
// directory cannot be read.
bool ListPrinters(QStringList *names)
{
    bool ok = false;
    const QStringList entries = ListDirectory(UsbMiscDir(), &ok);
    for (const QString &name : entries) {
        if (IsPrinterNode(name))
            *names << name;
    }
    return ok;
}

struct PrinterEntry {
    QString node;      // the device node to open
    QString deviceDir; // the USB device directory, empty when the link is broken
};

PrinterEntry EntryOf(const QString &name)
{
    return {DevRoot() + QStringLiteral("/usb/") + name,
            UsbDeviceOfInterfaceLink(UsbMiscDir() + QLatin1Char('/') + name +
                                     QStringLiteral("/device"))};
}

} // namespace

int OpenUsbPrinter(const char *hardwareIdPrefix, char *devicePath)
{
    QStringList printers;
    if (!ListPrinters(&printers)) {
        PortLog("[Error] SetupDiGetClassDevs");
        return -1;
    }
    for (const QString &name : printers) {
        const PrinterEntry entry = EntryOf(name);
        if (entry.deviceDir.isEmpty()) {
            PortLog("[Error] SetupDiGetDeviceInterfaceDetail");
            return -1;
        }
        CopyPath(entry.node, devicePath);
        // An unreadable hardware id is logged under the name of the set's
        // release, not of the property read. The read logged as the property
        // read (the driver key) has no counterpart here: a usbmisc printer
        // entry exists only while usblp is bound to the device.
        QByteArray id;
        if (!HardwareIdOf(entry.deviceDir, &id)) {
            PortLog("[Error] SetupDiDestroyDeviceInfoList");
            return -1;
        }
        if (!IdStartsWith(id, hardwareIdPrefix))
            continue;
        const int fd = OpenDescriptor(entry.node, O_RDWR | O_NOCTTY);
        if (fd < 0) {
            PortLog("CreateFile Fail [%d]", errno);
            return -1;
        }
        PortLog("CreateFile Success [%X]", static_cast<unsigned>(fd));
        return fd;
    }
    PortLog("[Error] SetupDiEnumDeviceInterfaces(%d)\r\n", ENODEV);
    return -1;
}

int CountUsbPrinters(const char *hardwareIdPrefix)
{
    QStringList printers;
    if (!ListPrinters(&printers))
        return -1;
    int count = 0;
    for (const QString &name : printers) {
        const PrinterEntry entry = EntryOf(name);
        if (entry.deviceDir.isEmpty()) {
            PortLog("[Error]SetupDiGetDeviceInterfaceDetail");
            return -1;
        }
        QByteArray id;
        if (!HardwareIdOf(entry.deviceDir, &id)) {
            PortLog("[Error]SetupDiGetDeviceRegistryProperty");
            return -1;
        }
        if (!IdStartsWith(id, hardwareIdPrefix))
            continue;
        ++count;
        const int fd = OpenDescriptor(entry.node, O_WRONLY | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            PortLog("Create File error\r\n");
            break;
        }
        ::close(fd);
    }
    return count == 0 ? -1 : count;
}

QString FindUsbSerialPort(const char *hardwareIdPrefix)
{
    const QString classDir = SysfsRoot() + QStringLiteral("/class/tty");
    bool ok = false;
    const QStringList ttys = ListDirectory(classDir, &ok);
    for (const QString &name : ttys) {
        const QString device = classDir + QLatin1Char('/') + name + QStringLiteral("/device");
        const QString driver = ResolvePath(device + QStringLiteral("/driver"));
        if (driver.isEmpty() || QFileInfo(driver).fileName() != QLatin1String("cdc_acm"))
            continue;
        QByteArray id;
        const QString usbDevice = UsbDeviceOfInterfaceLink(device);
        if (!usbDevice.isEmpty() && HardwareIdOf(usbDevice, &id) &&
            IdStartsWith(id, hardwareIdPrefix))
            return DevRoot() + QLatin1Char('/') + name;
    }
    return QString();
}

bool IsUsbSerialDevice(const char *hardwareIdPrefix)
{
    const QString driverDir = SysfsRoot() + QStringLiteral("/bus/usb/drivers/cdc_acm");
    bool ok = false;
    const QStringList entries = ListDirectory(driverDir, &ok);
    for (const QString &name : entries) {
        // The bound interfaces are the entries named bus-port:config.interface;
        // the rest are the driver's own files (bind, unbind, module, ...).
        if (!name.contains(QLatin1Char(':')))
            continue;
        QByteArray id;
        const QString usbDevice = UsbDeviceOfInterfaceLink(driverDir + QLatin1Char('/') + name);
        if (usbDevice.isEmpty() || !HardwareIdOf(usbDevice, &id))
            return false;
        return IdStartsWith(id.left(kInstanceIdLength), hardwareIdPrefix);
    }
    return false;
}
