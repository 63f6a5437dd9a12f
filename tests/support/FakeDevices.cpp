#include "FakeDevices.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>

namespace {

void MakeDir(const QString &path)
{
    QDir().mkpath(path);
}

void WriteText(const QString &path, const QString &text)
{
    WriteFileBytes(path, text.toUtf8() + '\n');
}

void Link(const QString &target, const QString &link)
{
    QFile::link(target, link);
}

} // namespace

FakeDeviceTree::FakeDeviceTree()
{
    MakeDir(Sys() + QStringLiteral("/class/tty"));
    MakeDir(Sys() + QStringLiteral("/class/usbmisc"));
    MakeDir(Sys() + QStringLiteral("/class/printer"));
    MakeDir(Sys() + QStringLiteral("/bus/usb/drivers/cdc_acm"));
    MakeDir(Sys() + QStringLiteral("/bus/usb/drivers/usblp"));
    MakeDir(Dev() + QStringLiteral("/usb"));
    m_sysEnv = std::make_unique<ScopedEnv>("PRTOOL_SYSFS_ROOT", Sys());
    m_devEnv = std::make_unique<ScopedEnv>("PRTOOL_DEV_ROOT", Dev());
}

QString FakeDeviceTree::AddUsbInterface(const QString &vid, const QString &pid)
{
    const QString usbDevice =
        Sys() + QStringLiteral("/devices/pci0000:00/usb1/1-%1").arg(m_nextUsbDevice++);
    const QString interface =
        usbDevice + QStringLiteral("/%1:1.0").arg(QFileInfo(usbDevice).fileName());
    MakeDir(interface);
    WriteText(usbDevice + QStringLiteral("/idVendor"), vid.toLower());
    WriteText(usbDevice + QStringLiteral("/idProduct"), pid.toLower());
    return interface;
}

QString FakeDeviceTree::AddUsbPrinter(int index, const QString &vid, const QString &pid)
{
    const QString interface = AddUsbInterface(vid, pid);
    Link(Sys() + QStringLiteral("/bus/usb/drivers/usblp"), interface + QStringLiteral("/driver"));
    const QString classDir = Sys() + QStringLiteral("/class/usbmisc/lp%1").arg(index);
    MakeDir(classDir);
    Link(interface, classDir + QStringLiteral("/device"));
    const QString node = Dev() + QStringLiteral("/usb/lp%1").arg(index);
    WriteFileBytes(node, QByteArray());
    return node;
}

QString FakeDeviceTree::AddTty(const QString &name, const QString &driver, int uartType)
{
    const QString device = Sys() + QStringLiteral("/devices/platform/%1.0").arg(name);
    MakeDir(device);
    MakeDir(Sys() + QStringLiteral("/bus/platform/drivers/") + driver);
    Link(Sys() + QStringLiteral("/bus/platform/drivers/") + driver,
         device + QStringLiteral("/driver"));
    const QString classDir = Sys() + QStringLiteral("/class/tty/") + name;
    MakeDir(classDir);
    Link(device, classDir + QStringLiteral("/device"));
    if (uartType >= 0)
        WriteText(classDir + QStringLiteral("/type"), QString::number(uartType));
    const QString node = Dev() + QLatin1Char('/') + name;
    WriteFileBytes(node, QByteArray());
    return node;
}

QString FakeDeviceTree::AddUsbSerial(int index, const QString &vid, const QString &pid)
{
    const QString interface = AddUsbInterface(vid, pid);
    const QString driver = Sys() + QStringLiteral("/bus/usb/drivers/cdc_acm");
    Link(driver, interface + QStringLiteral("/driver"));
    Link(interface, driver + QLatin1Char('/') + QFileInfo(interface).fileName());
    const QString name = QStringLiteral("ttyACM%1").arg(index);
    const QString ttyDir = interface + QStringLiteral("/tty/") + name;
    MakeDir(ttyDir);
    const QString classDir = Sys() + QStringLiteral("/class/tty/") + name;
    Link(ttyDir, classDir);
    Link(interface, ttyDir + QStringLiteral("/device"));
    const QString node = Dev() + QLatin1Char('/') + name;
    WriteFileBytes(node, QByteArray());
    return node;
}
