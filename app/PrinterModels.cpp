/*
 * Reads a printer's family, interface and model index from its device name through small ordered
 * rule tables. It also holds the fixed lists of built-in device names and hardware-id prefixes
 * that the main dialog searches. Each lookup walks its table from the top and stops at the first
 * rule that fits, so an earlier, longer pattern shadows a later one.
 */
#include "PrinterModels.h"

#include <iterator>

namespace {

struct PrefixRule {
    const char *prefix;
    int value;
};

struct SuffixRule {
    const char *suffix;
    DeviceInterface value;
};

// First match wins in each table.
constexpr PrefixRule kFamilies[] = {
    {"PALDO-100", 7}, {"TAMRO50", 7}, {"HB55", 7}, {"Val", 5}, {"QX90", 6},
};

// E-II comes before II, so PALDO-100 E-II reads as Ethernet; PALDO-100 U-II, which ends only in
// II, reads as a USB printer.
constexpr SuffixRule kInterfaces[] = {
    {"E-II", kIfEthernet}, {"W", kIfWlan},   {"II", kIfUsbPrinter},
    {"P", kIfParallel},    {"S", kIfSerial}, {"-I", kIfUsbSerial},
};

// Names that match no prefix get model 1. TAMRO20II gives 3, for which ModelMenuText has no entry
// and falls back to TAMRO20 - .
constexpr PrefixRule kModels[] = {
    {"TAMRO10", 2}, {"TAMRO20II", 3}, {"ORN-5120", 3}, {"VXN 07II", 3}, {"HB-4410", 3},
    {"MV-6600", 4}, {"TAMRO30", 5},   {"Val", 5},      {"TAMRO40", 6},  {"PALDO-100", 7},
};

struct ModelText {
    int model;
    const char *text;
};

constexpr ModelText kModelTexts[] = {
    {2, "TAMRO10 - "}, {4, "TAMRO40i - "},  {6, "TAMRO40 - "},
    {5, "TAMRO30 - "}, {7, "PALDO-100 - "},
};

constexpr const char *kBuiltInDevices[] = {
    "PALDO-100 U-II",
    "PALDO-100 S",
    "PALDO-100 E-II",
    "PALDO-100 W",
};

constexpr const char *kUsbPrinterFamily7[] = {
    "USB\\VID_4F9C&PID_3A0E",
    "USB\\VID_4F9C&PID_3A10",
};

constexpr const char *kUsbSerialFamily6[] = {
    "USB\\VID_4F9C&PID_3011",
    "USB\\VID_4F9C&PID_3511",
    "USB\\VID_4F9C&PID_3A07",
};

constexpr const char *kUsbSerialOther[] = {
    "USB\\VID_4F9C&PID_3001",
    "USB\\VID_4F9C&PID_3501",
    "USB\\VID_4F9C&PID_3A05",
};

// Returns the value of the first rule whose prefix starts the name; for example Val3 matches {Val,
// 5} in kFamilies and gives 5.
template <typename Table>
int FirstPrefixMatch(const Table &table, const QString &name, int otherwise)
{
    for (const PrefixRule &rule : table) {
        if (name.startsWith(QLatin1String(rule.prefix)))
            return rule.value;
    }
    return otherwise;
}

// Copies a fixed table of Latin-1 strings into a QStringList, keeping the table's order.
template <size_t N> QStringList ToList(const char *const (&items)[N])
{
    QStringList list;
    for (const char *item : items)
        list << QString::fromLatin1(item);
    return list;
}

} // namespace

const char *const kDeviceListSection = "DEVICELIST";

int DeviceFamily(const QString &deviceName)
{
    return FirstPrefixMatch(kFamilies, deviceName, 0);
}

DeviceInterface DeviceInterfaceOf(const QString &deviceName)
{
    for (const SuffixRule &rule : kInterfaces) {
        if (deviceName.endsWith(QLatin1String(rule.suffix)))
            return rule.value;
    }
    return kIfNone;
}

int ModelIndexOf(const QString &deviceName)
{
    return FirstPrefixMatch(kModels, deviceName, 1);
}

QString ModelMenuText(int model)
{
    for (const ModelText &entry : kModelTexts) {
        if (entry.model == model)
            return QString::fromLatin1(entry.text);
    }
    return QStringLiteral("TAMRO20 - ");
}

QStringList BuiltInDeviceNames()
{
    return ToList(kBuiltInDevices);
}

QStringList UsbPrinterSearchPrefixes()
{
    return ToList(kUsbPrinterFamily7);
}

QStringList UsbSerialSearchPrefixes(int family)
{
    return family == 6 ? ToList(kUsbSerialFamily6) : ToList(kUsbSerialOther);
}

// For n = 3 the key is Device3.
QString DeviceListKey(int n)
{
    return QStringLiteral("Device%1").arg(n);
}
