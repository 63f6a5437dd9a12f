/*
 * Builds a sysfs-style tree under a given folder so that one USB printer lp0 appears with the
 * model's vendor and product ids and an optional serial number. It records the sys root, the dev
 * root and the path where the pty's slave is to be linked in a UsbTree. It also escapes answer
 * bytes the way a USB printer does.
 */
#include "sim/UsbTree.h"

#include <QDir>
#include <QFile>

namespace prsim {

namespace {

bool WriteText(const QString &path, const char *text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Succeeds only when both the text and its trailing newline are written; truncation means an
    // older value never survives.
    return file.write(text) >= 0 && file.write("\n") == 1;
}

} // namespace

bool LayOutUsbTree(const std::string &dir, const ModelInfo &model, UsbTree *tree,
                   std::string *error, const std::string &serial)
{
    // Absolute paths keep the stored roots valid whatever the working directory is later.
    const QString root = QDir(QString::fromStdString(dir)).absolutePath();
    const QString sys = root + QStringLiteral("/sys");
    const QString dev = root + QStringLiteral("/dev");
    const QString device = sys + QStringLiteral("/devices/usb1/1-1");
    const QString interface = device + QStringLiteral("/1-1:1.0");
    const QString entry = sys + QStringLiteral("/class/usbmisc/lp0");
    const QString deviceLink = entry + QStringLiteral("/device");
    QDir maker;
    // Creating the interface folder also creates the device folder above it, so the id files can
    // be written there next.
    bool ok = maker.mkpath(interface) && maker.mkpath(entry) &&
              maker.mkpath(dev + QStringLiteral("/usb")) &&
              WriteText(device + QStringLiteral("/idVendor"), model.usbVendor) &&
              WriteText(device + QStringLiteral("/idProduct"), model.usbProduct);
    // A printer plugged in where another was keeps none of its serial number.
    QFile::remove(device + QStringLiteral("/serial"));
    // An empty serial leaves the device with no serial file at all.
    if (ok && !serial.empty())
        ok = WriteText(device + QStringLiteral("/serial"), serial.c_str());
    if (ok) {
        // The old link is removed first because QFile::link does not replace an existing file.
        QFile::remove(deviceLink);
        // The relative target climbs from sys/class/usbmisc/lp0 up to sys and back down to the
        // interface folder.
        ok = QFile::link(QStringLiteral("../../../devices/usb1/1-1/1-1:1.0"), deviceLink);
    }
    if (!ok) {
        *error = "cannot lay out the USB tree in " + dir;
        return false;
    }
    tree->sysRoot = sys.toStdString();
    tree->devRoot = dev.toStdString();
    // Only the path is recorded; nothing here creates the node under dev/usb.
    tree->nodeLink = (dev + QStringLiteral("/usb/lp0")).toStdString();
    return true;
}

std::string UsbEscaped(const std::uint8_t *data, std::size_t size)
{
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0x00) {
            // The literal is split so the hex escape ends at 1b and does not absorb the '0'; for
            // example bytes 41 00 1B go out as 41 1B 30 1B 1B.
            out += "\x1b"
                   "0";
        } else if (data[i] == 0x1B) {
            out += "\x1b\x1b";
        } else {
            out.push_back(static_cast<char>(data[i]));
        }
    }
    return out;
}

} // namespace prsim
