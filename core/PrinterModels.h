#pragma once

#include <QString>
#include <QStringList>

// Everything the program knows about a printer model, in one table: a row per
// device-name prefix. A device name that starts with no prefix gets the
// fallback row (family 0, model 1).

enum DeviceInterface {
    kIfNone = 0,
    kIfSerial = 1,
    kIfParallel = 2,
    kIfUsbSerial = 3,
    kIfUsbPrinter = 4,
    kIfEthernet = 6,
    kIfWlan = 7,
};

// Model indexes (g_nModel) with rules of their own.
constexpr int kModelTamro10 = 2;
constexpr int kModelPaldo100 = 7;
// The device family whose USB printers the main dialog looks for.
constexpr int kFamilyPaldo = 7;
// The family whose USB virtual serial port has ids of its own.
constexpr int kFamilyQx = 6;

// At most four hardware-id prefixes ("USB\VID_xxxx&PID_yyyy"), tried in order.
struct UsbIdList {
    const char *ids[4];
};

struct PrinterModelRow {
    const char *namePrefix; // device names that start with it
    int family;             // 7, 6, 5; 0 for a family the main dialog does not know
    int model;              // g_nModel: 1..7
    const char *menuPrefix; // start of the connection text
    UsbIdList usbPrinter;   // its USB printer interface
    UsbIdList usbSerial;    // its USB virtual serial port
    int nvKB;               // NV graphics memory the logo list may fill
    int logoWidth;          // widest logo in dots
};

// The row of a device name (the fallback row when no prefix matches).
const PrinterModelRow &ModelRowForName(const QString &deviceName);
// The first row of a model index (the fallback row for an unknown index).
const PrinterModelRow &ModelRowForIndex(int model);
// Every row, fallback last.
const PrinterModelRow *ModelRows(int *count);

// 7, 6 or 5 for a known family; 0 for a name the program does not know.
int DeviceFamily(const QString &deviceName);
DeviceInterface DeviceInterfaceOf(const QString &deviceName);
// g_nModel for a device name: 1..7 (2 = TAMRO10, 7 = PALDO-100).
int ModelIndexOf(const QString &deviceName);
// Text that starts the connection description for a model.
QString ModelMenuText(int model);
// Hardware-id prefixes of a model's USB printer interface, tried in order.
QStringList UsbPrinterIds(int model);
// The widest logo of a model, in dots.
int LogoWidthOf(int model);
// NV graphics memory of a model, in kilobytes.
int NvKBOf(int model);

// The built-in device names, after those of the profile.
QStringList BuiltInDeviceNames();

// Hardware-id prefixes the main dialog searches: the USB printer of the
// PALDO family, and the USB virtual serial port of a family (tried in order,
// each only when the one before found nothing).
QStringList UsbPrinterSearchPrefixes();
QStringList UsbSerialSearchPrefixes(int family);

// The profile section of extra device names, and the name of its n-th entry
// (n = 1, 2, ...).
extern const char *const kDeviceListSection;
QString DeviceListKey(int n);
