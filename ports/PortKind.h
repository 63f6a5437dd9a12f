#pragma once

#include <QString>

// The kind of a port name. Every place that needs to know whether a name is a
// serial, parallel, USB, file or network port asks ClassifyPort, so Windows
// names ("COM3", "LPT1") and Linux device paths behave alike.
enum class PortKind { Invalid, Serial, Parallel, Usb, File, Ethernet };

// "COMn" and tty device paths are serial; "LPTn", /dev/lpN and /dev/parportN
// parallel; "USB" the USB printer; "FILE" print to file; "ETHERNET_II" (and
// "WIFI") the network. Keywords compare without regard to case. Any other
// name, a plain file name among them, is invalid.
PortKind ClassifyPort(const QString &name);

// The device path to open for a port name: "COMn" is /dev/ttyS(n-1), "LPTn"
// /dev/lp(n-1) (under the /dev root); a path is used as it is.
QString PortDevicePath(const QString &name);

// Roots of the device trees, settable for tests through PRTOOL_SYSFS_ROOT and
// PRTOOL_DEV_ROOT; "/sys" and "/dev" otherwise.
QString SysfsRoot();
QString DevRoot();
