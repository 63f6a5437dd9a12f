/*
 * Builds a fake sysfs and /dev under a temporary folder as directories, text files and symbolic
 * links laid out like the kernel's. The whole-device methods chain the building blocks: a USB
 * device, a driver binding, a class entry and a /dev node. Each USB device takes the next port
 * name from NextUsbPort, so ports do not repeat within one tree.
 */
#include "tests/support/FakeDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

FakeDeviceTree::FakeDeviceTree()
{
    // Both roots exist before their variables point at them; the ScopedEnv objects are members, so
    // they last as long as the tree.
    MakeDir(Sys());
    MakeDir(Dev());
    m_sysEnv = std::make_unique<ScopedEnv>("PRTOOL_SYSFS_ROOT", Sys());
    m_devEnv = std::make_unique<ScopedEnv>("PRTOOL_DEV_ROOT", Dev());
}

void FakeDeviceTree::MakeDir(const QString &path)
{
    QDir().mkpath(path);
}

QString FakeDeviceTree::AddUsbDevice(const QString &port, const QByteArray &vendor,
                                     const QByteArray &product)
{
    // For port 1-1 this gives sys/devices/usb1/1-1 with the interface 1-1/1-1:1.0; the id files
    // end in a newline as sysfs files do.
    const QString device = Sys() + QStringLiteral("/devices/usb1/") + port;
    const QString interface = device + QLatin1Char('/') + port + QStringLiteral(":1.0");
    MakeDir(interface);
    WriteFileBytes(device + QStringLiteral("/idVendor"), vendor + "\n");
    WriteFileBytes(device + QStringLiteral("/idProduct"), product + "\n");
    return interface;
}

void FakeDeviceTree::AddUsbPrinterEntry(const QString &lpName, const QString &port,
                                        const QString &target)
{
    const QString entry = Sys() + QStringLiteral("/class/usbmisc/") + lpName;
    MakeDir(entry);
    // The relative target climbs from sys/class/usbmisc/lpN up to sys and resolves to
    // sys/devices/usb1/<port>/<port>:1.0, wherever the temporary folder lies.
    QFile::link(QStringLiteral("../../../devices/usb1/%1/%1:1.0").arg(port),
                entry + QStringLiteral("/device"));
    MakeDir(Dev() + QStringLiteral("/usb"));
    if (!target.isEmpty())
        QFile::link(target, Dev() + QStringLiteral("/usb/") + lpName);
}

void FakeDeviceTree::AddTtyEntry(const QString &name, const QString &deviceDir,
                                 const QByteArray &type)
{
    const QString entry = Sys() + QStringLiteral("/class/tty/") + name;
    MakeDir(entry);
    if (!deviceDir.isEmpty())
        QFile::link(deviceDir, entry + QStringLiteral("/device"));
    // A null type skips the file, while an empty but non-null one writes a lone newline.
    if (!type.isNull())
        WriteFileBytes(entry + QStringLiteral("/type"), type + "\n");
}

void FakeDeviceTree::BindDriver(const QString &interfaceDir, const QString &driver)
{
    const QString driverDir = Sys() + QStringLiteral("/bus/usb/drivers/") + driver;
    MakeDir(driverDir);
    WriteFileBytes(driverDir + QStringLiteral("/bind"), QByteArray());
    WriteFileBytes(driverDir + QStringLiteral("/uevent"), QByteArray());
    // Links both ways: the interface names its driver, and the driver directory lists the
    // interface under its base name, such as 1-1:1.0.
    QFile::link(driverDir, interfaceDir + QStringLiteral("/driver"));
    QFile::link(interfaceDir, driverDir + QLatin1Char('/') + QFileInfo(interfaceDir).fileName());
}

void FakeDeviceTree::AddParallel(const QString &lpName)
{
    MakeDir(Sys() + QStringLiteral("/class/printer/") + lpName);
}

void FakeDeviceTree::AddDevLink(const QString &name, const QString &target)
{
    QFile::link(target, Dev() + QLatin1Char('/') + name);
}

QString FakeDeviceTree::AddUsbPrinter(int index, const QString &vid, const QString &pid)
{
    const QString port = NextUsbPort();
    // Ids are lowercased, so ABCD is written as abcd.
    const QString interface =
        AddUsbDevice(port, vid.toLower().toLatin1(), pid.toLower().toLatin1());
    BindDriver(interface, QStringLiteral("usblp"));
    const QString lpName = QStringLiteral("lp%1").arg(index);
    AddUsbPrinterEntry(lpName, port, QString());
    // The entry was made with no target, so the node here is a plain empty file;
    // AddUsbPrinterEntry already created dev/usb for it.
    const QString node = Dev() + QStringLiteral("/usb/") + lpName;
    WriteFileBytes(node, QByteArray());
    return node;
}

QString FakeDeviceTree::AddTty(const QString &name, const QString &driver, int uartType)
{
    const QString device = Sys() + QStringLiteral("/devices/platform/%1.0").arg(name);
    const QString driverDir = Sys() + QStringLiteral("/bus/platform/drivers/") + driver;
    MakeDir(device);
    MakeDir(driverDir);
    QFile::link(driverDir, device + QStringLiteral("/driver"));
    // A uartType of -1 passes a null array, so no type file is written; 0 writes 0 followed by a
    // newline.
    AddTtyEntry(name, device, uartType >= 0 ? QByteArray::number(uartType) : QByteArray());
    const QString node = Dev() + QLatin1Char('/') + name;
    WriteFileBytes(node, QByteArray());
    return node;
}

QString FakeDeviceTree::AddUsbSerial(int index, const QString &vid, const QString &pid)
{
    const QString interface =
        AddUsbDevice(NextUsbPort(), vid.toLower().toLatin1(), pid.toLower().toLatin1());
    BindDriver(interface, QStringLiteral("cdc_acm"));
    const QString name = QStringLiteral("ttyACM%1").arg(index);
    const QString ttyDir = interface + QStringLiteral("/tty/") + name;
    MakeDir(ttyDir);
    MakeDir(Sys() + QStringLiteral("/class/tty"));
    // The class entry is a link to the tty directory inside the interface; class/tty is made first
    // so the link has a parent.
    QFile::link(ttyDir, Sys() + QStringLiteral("/class/tty/") + name);
    QFile::link(interface, ttyDir + QStringLiteral("/device"));
    const QString node = Dev() + QLatin1Char('/') + name;
    WriteFileBytes(node, QByteArray());
    return node;
}
