#pragma once

#include "TestSupport.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A fake /sys and /dev for USB printers and serial ports, installed through
// PRTOOL_SYSFS_ROOT and PRTOOL_DEV_ROOT for the lifetime of the object.
// Device nodes are regular files unless a test links something else there.
class FakeDeviceTree {
public:
    FakeDeviceTree();

    QString Sys() const { return m_dir.filePath(QStringLiteral("sys")); }
    QString Dev() const { return m_dir.filePath(QStringLiteral("dev")); }

    // A usblp printer lpN of the given USB ids; returns its node path.
    QString AddUsbPrinter(int index, const QString &vid, const QString &pid);
    // A tty under class/tty with a device link; driver "serial8250" with
    // uartType 0 stands for a port without hardware.
    QString AddTty(const QString &name, const QString &driver, int uartType = -1);
    // A USB virtual serial port ttyACMn of the given USB ids, bound to cdc_acm.
    QString AddUsbSerial(int index, const QString &vid, const QString &pid);

private:
    // A USB device with the ids and one interface; returns the interface path.
    QString AddUsbInterface(const QString &vid, const QString &pid);

    QTemporaryDir m_dir;
    std::unique_ptr<ScopedEnv> m_sysEnv;
    std::unique_ptr<ScopedEnv> m_devEnv;
    int m_nextUsbDevice = 1;
};
