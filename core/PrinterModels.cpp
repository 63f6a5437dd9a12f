/*
 * Describes the known printer models in one table and answers questions about device names and
 * model indexes from it. A device name picks its row by prefix, which gives its family and model
 * index. A model index picks a row again for menu text, USB printer ids, memory size and logo
 * width. The interface comes from the name's ending instead. The last row answers for any name or
 * index the table does not hold.
 */
#include "core/PrinterModels.h"

#include <iterator>

namespace {

// Hardware ids of the printers' USB interfaces.
constexpr UsbIdList kPaldoPrinter = {{"USB\\VID_4F9C&PID_3A0E", "USB\\VID_4F9C&PID_3A10"}};
constexpr UsbIdList kTamro20Printer = {{"USB\\VID_4F9C&PID_3004"}};
constexpr UsbIdList kTamro40Printer = {{"USB\\VID_4F9C&PID_3012", "USB\\VID_4F9C&PID_3004",
                                        "USB\\VID_4F9C&PID_3512", "USB\\VID_4F9C&PID_3A08"}};
constexpr UsbIdList kOtherPrinter = {{"USB\\VID_4F9C&PID_0101"}};
constexpr UsbIdList kQxSerial = {
    {"USB\\VID_4F9C&PID_3011", "USB\\VID_4F9C&PID_3511", "USB\\VID_4F9C&PID_3A07"}};
constexpr UsbIdList kOtherSerial = {
    {"USB\\VID_4F9C&PID_3001", "USB\\VID_4F9C&PID_3501", "USB\\VID_4F9C&PID_3A05"}};

// Memory sizes in kilobytes, as NvKBOf returns them, and the two logo widths.
constexpr int kFullNvKB = 384;
constexpr int kPaldoNvKB = 128;
constexpr int kWideLogo = 512;
constexpr int kNarrowLogo = 384;

// No prefix is the start of another, so at most one row matches a name.
constexpr PrinterModelRow kRows[] = {
    // prefix      family model menu text       USB printer      USB serial   NV KB       width
    {"PALDO-100", 7, 7, "PALDO-100 - ", kPaldoPrinter, kOtherSerial, kPaldoNvKB, kWideLogo},
    {"TAMRO50", 7, 1, "TAMRO20 - ", kOtherPrinter, kOtherSerial, kFullNvKB, kWideLogo},
    {"HB55", 7, 1, "TAMRO20 - ", kOtherPrinter, kOtherSerial, kFullNvKB, kWideLogo},
    {"Val", 5, 5, "TAMRO30 - ", kOtherPrinter, kOtherSerial, kFullNvKB, kWideLogo},
    {"QX90", 6, 1, "TAMRO20 - ", kOtherPrinter, kQxSerial, kFullNvKB, kWideLogo},
    {"TAMRO10", 0, 2, "TAMRO10 - ", kOtherPrinter, kOtherSerial, kFullNvKB, kNarrowLogo},
    {"TAMRO20II", 0, 3, "TAMRO20 - ", kTamro20Printer, kOtherSerial, kFullNvKB, kWideLogo},
    {"ORN-5120", 0, 3, "TAMRO20 - ", kTamro20Printer, kOtherSerial, kFullNvKB, kWideLogo},
    {"VXN 07II", 0, 3, "TAMRO20 - ", kTamro20Printer, kOtherSerial, kFullNvKB, kWideLogo},
    {"HB-4410", 0, 3, "TAMRO20 - ", kTamro20Printer, kOtherSerial, kFullNvKB, kWideLogo},
    {"MV-6600", 0, 4, "TAMRO40i - ", kTamro20Printer, kOtherSerial, kFullNvKB, kWideLogo},
    {"TAMRO30", 0, 5, "TAMRO30 - ", kOtherPrinter, kOtherSerial, kFullNvKB, kWideLogo},
    {"TAMRO40", 0, 6, "TAMRO40 - ", kTamro40Printer, kOtherSerial, kFullNvKB, kWideLogo},
    // Any other name.
    {"", 0, 1, "TAMRO20 - ", kOtherPrinter, kOtherSerial, kFullNvKB, kWideLogo},
};
// The empty-prefix row, kept last. ModelRowForName skips it by address, because an empty prefix
// starts every name.
constexpr const PrinterModelRow &kFallback = kRows[std::size(kRows) - 1];

struct SuffixRule {
    const char *suffix;
    DeviceInterface value;
};

// First match wins.
constexpr SuffixRule kInterfaces[] = {
    {"E-II", kIfEthernet}, {"W", kIfWlan},   {"II", kIfUsbPrinter},
    {"P", kIfParallel},    {"S", kIfSerial}, {"-I", kIfUsbSerial},
};

constexpr const char *kBuiltInDevices[] = {
    "PALDO-100 U-II",
    "PALDO-100 S",
    "PALDO-100 E-II",
    "PALDO-100 W",
};

QStringList ToList(const UsbIdList &list)
{
    QStringList out;
    // Null entries are skipped, so the list gives only the ids it holds.
    for (const char *id : list.ids) {
        if (id)
            out << QString::fromLatin1(id);
    }
    return out;
}

} // namespace

const char *const kDeviceListSection = "DEVICELIST";

const PrinterModelRow &ModelRowForName(const QString &deviceName)
{
    for (const PrinterModelRow &row : kRows) {
        // Example: a name that no prefix starts, the empty name included, gets the fallback row,
        // with family 0 and model 1.
        if (&row != &kFallback && deviceName.startsWith(QLatin1String(row.namePrefix)))
            return row;
    }
    return kFallback;
}

const PrinterModelRow &ModelRowForIndex(int model)
{
    for (const PrinterModelRow &row : kRows) {
        // The first row with that index answers. Rows that share an index (1, 3, 5) hold the same
        // menu text, USB printer ids, memory size and width, so the getters below give the same
        // result whichever of them is taken. An index no row has gets the fallback.
        if (row.model == model)
            return row;
    }
    return kFallback;
}

const PrinterModelRow *ModelRows(int *count)
{
    *count = static_cast<int>(std::size(kRows));
    return kRows;
}

int DeviceFamily(const QString &deviceName)
{
    return ModelRowForName(deviceName).family;
}

DeviceInterface DeviceInterfaceOf(const QString &deviceName)
{
    for (const SuffixRule &rule : kInterfaces) {
        // Endings are tried in list order. "E-II" comes before "II", so a name ending "E-II" is
        // Ethernet rather than USB printer. A name with no listed ending gives kIfNone.
        if (deviceName.endsWith(QLatin1String(rule.suffix)))
            return rule.value;
    }
    return kIfNone;
}

int ModelIndexOf(const QString &deviceName)
{
    return ModelRowForName(deviceName).model;
}

QString ModelMenuText(int model)
{
    // The row's text as stored, each ending in " - ".
    return QString::fromLatin1(ModelRowForIndex(model).menuPrefix);
}

QStringList UsbPrinterIds(int model)
{
    return ToList(ModelRowForIndex(model).usbPrinter);
}

int LogoWidthOf(int model)
{
    // Model 2 gives the narrow 384; every other index, known or not, gives 512.
    return ModelRowForIndex(model).logoWidth;
}

int NvKBOf(int model)
{
    // Model 7 gives 128; every other index gives 384.
    return ModelRowForIndex(model).nvKB;
}

QStringList BuiltInDeviceNames()
{
    QStringList list;
    for (const char *name : kBuiltInDevices)
        list << QString::fromLatin1(name);
    return list;
}

QStringList UsbPrinterSearchPrefixes()
{
    for (const PrinterModelRow &row : kRows) {
        // The first row of that family supplies its USB printer ids; with no such row the list is
        // empty.
        if (row.family == kFamilyPaldo)
            return ToList(row.usbPrinter);
    }
    return {};
}

QStringList UsbSerialSearchPrefixes(int family)
{
    for (const PrinterModelRow &row : kRows) {
        // Family 0 never matches, so it, and any family no row has, gets the fallback's list.
        // Family 6 is the only family whose list differs from the fallback's.
        if (family != 0 && row.family == family)
            return ToList(row.usbSerial);
    }
    return ToList(kFallback.usbSerial);
}

QString DeviceListKey(int n)
{
    // Example: n = 3 gives "Device3".
    return QStringLiteral("Device%1").arg(n);
}
