#pragma once

#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A fake /sys and /dev for USB printers, serial and parallel ports, installed
// through PRTOOL_SYSFS_ROOT and PRTOOL_DEV_ROOT for the lifetime of the
// object. It starts empty: no class directory exists until something is
// added, so tests can also present a machine without one.
class FakeDeviceTree {
public:
    FakeDeviceTree();

    QString Sys() const { return m_dir.filePath(QStringLiteral("sys")); }
    QString Dev() const { return m_dir.filePath(QStringLiteral("dev")); }

    // Building blocks.
    // A USB device usb1/<port> with the ids (hex text) and interface <port>:1.0;
    // returns the interface directory.
    QString AddUsbDevice(const QString &port, const QByteArray &vendor, const QByteArray &product);
    // A usblp printer lpN on the interface of <port>; its node links to target
    // (no node when target is empty).
    void AddUsbPrinterEntry(const QString &lpName, const QString &port, const QString &target);
    // A tty of class/tty; device links to deviceDir when given, type is written
    // when not null.
    void AddTtyEntry(const QString &name, const QString &deviceDir, const QByteArray &type = {});
    // Binds an interface directory to a USB driver (driver link and the
    // driver's entry for it).
    void BindDriver(const QString &interfaceDir, const QString &driver);
    void AddParallel(const QString &lpName);
    // A /dev entry linking to target.
    void AddDevLink(const QString &name, const QString &target);
    void MakeDir(const QString &path);

    // Whole devices, with regular files as their nodes.
    // A usblp printer lpN of the given USB ids; returns its node path.
    QString AddUsbPrinter(int index, const QString &vid, const QString &pid);
    // A platform tty bound to driver; a uartType of 0 stands for an 8250 port
    // without hardware, -1 writes no type.
    QString AddTty(const QString &name, const QString &driver, int uartType = -1);
    // A USB virtual serial port ttyACMn of the given USB ids, bound to cdc_acm.
    QString AddUsbSerial(int index, const QString &vid, const QString &pid);

private:
    QString NextUsbPort() { return QStringLiteral("1-%1").arg(m_nextUsbDevice++); }

    QTemporaryDir m_dir;
    std::unique_ptr<ScopedEnv> m_sysEnv;
    std::unique_ptr<ScopedEnv> m_devEnv;
    int m_nextUsbDevice = 1;
};
