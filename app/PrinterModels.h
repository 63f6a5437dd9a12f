#pragma once

#include <QString>
#include <QStringList>

// What a device name says about the printer: its family, its interface and
// its model index. The three rules read the name independently.

// 7, 6 or 5 for a known family; 0 for a name the program does not know.
int DeviceFamily(const QString &deviceName);

enum DeviceInterface {
    kIfNone = 0,
    kIfSerial = 1,
    kIfParallel = 2,
    kIfUsbSerial = 3,
    kIfUsbPrinter = 4,
    kIfEthernet = 6,
    kIfWlan = 7,
};
DeviceInterface DeviceInterfaceOf(const QString &deviceName);

// g_nModel for a device name: 1..7 (2 = TAMRO10, 7 = PALDO-100).
int ModelIndexOf(const QString &deviceName);

// Text that starts the connection description for a model.
QString ModelMenuText(int model);

// The built-in device names, after those of the profile.
QStringList BuiltInDeviceNames();

// Hardware-id prefixes the main dialog searches: the USB printer of family 7,
// and the USB virtual serial port of a family (tried in order, each only when
// the one before found nothing).
QStringList UsbPrinterSearchPrefixes();
QStringList UsbSerialSearchPrefixes(int family);

// The profile section of extra device names, and the name of its n-th entry
// (n = 1, 2, ...).
extern const char *const kDeviceListSection;
QString DeviceListKey(int n);
