/*
 * Checks the printer model table. It covers how a device name maps to a family, an interface and a
 * model index, and the menu texts and USB id lists kept for each model. It also checks that the
 * table's rows agree with each other. Names are matched against row name prefixes with case
 * counting, so a lowercase name falls back to family 0 and model 1. The interface comes from the
 * name's suffix, and is kIfNone when no suffix matches.
 */
#include "core/PrinterModels.h"

#include <gtest/gtest.h>

namespace {

// The family, interface constant and model index expected for one device name.
struct NameCase {
    const char *name;
    int family;
    int interface;
    int model;
};

class DeviceNaming : public ::testing::TestWithParam<NameCase> {};

TEST_P(DeviceNaming, FamilyInterfaceAndModelFollowTheName)
{
    const NameCase &c = GetParam();
    const QString name = QString::fromLatin1(c.name);
    EXPECT_EQ(DeviceFamily(name), c.family);
    EXPECT_EQ(DeviceInterfaceOf(name), c.interface);
    EXPECT_EQ(ModelIndexOf(name), c.model);
}

// A name with no space before its suffix, such as "QX90-S", still gives the serial interface.
INSTANTIATE_TEST_SUITE_P(
    Names, DeviceNaming,
    ::testing::Values(
        NameCase{"PALDO-100 U-II", 7, kIfUsbPrinter, 7}, NameCase{"PALDO-100 S", 7, kIfSerial, 7},
        NameCase{"PALDO-100 E-II", 7, kIfEthernet, 7}, NameCase{"PALDO-100 W", 7, kIfWlan, 7},
        NameCase{"QX90-S", 6, kIfSerial, 1}, NameCase{"QX90 U-I", 6, kIfUsbSerial, 1},
        NameCase{"TAMRO50 P", 7, kIfParallel, 1}, NameCase{"HB55 U-II", 7, kIfUsbPrinter, 1},
        NameCase{"Val-30 S", 5, kIfSerial, 5}, NameCase{"TAMRO10 S", 0, kIfSerial, 2},
        NameCase{"TAMRO20II", 0, kIfUsbPrinter, 3}, NameCase{"ORN-5120 P", 0, kIfParallel, 3},
        NameCase{"VXN 07II", 0, kIfUsbPrinter, 3}, NameCase{"HB-4410 S", 0, kIfSerial, 3},
        NameCase{"MV-6600 S", 0, kIfSerial, 4}, NameCase{"TAMRO30 E-II", 0, kIfEthernet, 5},
        NameCase{"TAMRO40 W", 0, kIfWlan, 6},
        // Interface rules are tried in order: "E-II" before
        // "II", "W" before anything else.
        NameCase{"PALDO-100 X", 7, kIfNone, 7}, NameCase{"paldo-100 S", 0, kIfSerial, 1}));

// Models 1 and 3 share one menu text. The search lists are ordered, and the USB serial list
// depends on the number passed: 6 and 7 give different ids.
TEST(DeviceNaming, ModelTextsAndSearchTables)
{
    EXPECT_EQ(ModelMenuText(2), "TAMRO10 - ");
    EXPECT_EQ(ModelMenuText(4), "TAMRO40i - ");
    EXPECT_EQ(ModelMenuText(5), "TAMRO30 - ");
    EXPECT_EQ(ModelMenuText(6), "TAMRO40 - ");
    EXPECT_EQ(ModelMenuText(7), "PALDO-100 - ");
    EXPECT_EQ(ModelMenuText(1), "TAMRO20 - ");
    EXPECT_EQ(ModelMenuText(3), "TAMRO20 - ");
    EXPECT_EQ(UsbPrinterSearchPrefixes(),
              QStringList({"USB\\VID_4F9C&PID_3A0E", "USB\\VID_4F9C&PID_3A10"}));
    EXPECT_EQ(UsbSerialSearchPrefixes(6),
              QStringList(
                  {"USB\\VID_4F9C&PID_3011", "USB\\VID_4F9C&PID_3511", "USB\\VID_4F9C&PID_3A07"}));
    EXPECT_EQ(UsbSerialSearchPrefixes(7),
              QStringList(
                  {"USB\\VID_4F9C&PID_3001", "USB\\VID_4F9C&PID_3501", "USB\\VID_4F9C&PID_3A05"}));
    EXPECT_EQ(BuiltInDeviceNames(),
              QStringList({"PALDO-100 U-II", "PALDO-100 S", "PALDO-100 E-II", "PALDO-100 W"}));
}

} // namespace

// The port layer opens a USB printer by the ids of g_nModel's row, tried in
// order; every row of one model must agree on what the model is.
TEST(DeviceNaming, ModelFactsComeFromOneRowPerModel)
{
    // UsbPrinterIds returns a model's ids in the order they are tried; models 1, 2, 5 and 9 share
    // one id, and model 6 lists four.
    EXPECT_EQ(UsbPrinterIds(7), QStringList({"USB\\VID_4F9C&PID_3A0E", "USB\\VID_4F9C&PID_3A10"}));
    EXPECT_EQ(UsbPrinterIds(3), QStringList({"USB\\VID_4F9C&PID_3004"}));
    EXPECT_EQ(UsbPrinterIds(4), QStringList({"USB\\VID_4F9C&PID_3004"}));
    EXPECT_EQ(UsbPrinterIds(6), QStringList({"USB\\VID_4F9C&PID_3012", "USB\\VID_4F9C&PID_3004",
                                             "USB\\VID_4F9C&PID_3512", "USB\\VID_4F9C&PID_3A08"}));
    for (int model : {1, 2, 5, 9})
        EXPECT_EQ(UsbPrinterIds(model), QStringList({"USB\\VID_4F9C&PID_0101"})) << model;
    EXPECT_EQ(LogoWidthOf(kModelTamro10), 384);
    EXPECT_EQ(LogoWidthOf(kModelPaldo100), 512);
    EXPECT_EQ(NvKBOf(kModelPaldo100), 128);
    EXPECT_EQ(NvKBOf(3), 384);

    // ModelRows returns the whole table and its row count. ModelRowForIndex returns the row a
    // model's facts are taken from. Every other row of that model must match it on menu prefix, NV
    // size, logo width and all four USB printer id slots.
    int count = 0;
    const PrinterModelRow *rows = ModelRows(&count);
    for (int i = 0; i < count; ++i) {
        const PrinterModelRow &first = ModelRowForIndex(rows[i].model);
        EXPECT_STREQ(rows[i].menuPrefix, first.menuPrefix) << rows[i].namePrefix;
        EXPECT_EQ(rows[i].nvKB, first.nvKB) << rows[i].namePrefix;
        EXPECT_EQ(rows[i].logoWidth, first.logoWidth) << rows[i].namePrefix;
        for (int k = 0; k < 4; ++k)
            EXPECT_STREQ(rows[i].usbPrinter.ids[k], first.usbPrinter.ids[k]) << rows[i].namePrefix;
        // No prefix starts another, so a name has one row.
        for (int j = 0; j < count - 1; ++j) {
            if (i != j && i != count - 1) {
                EXPECT_FALSE(QString::fromLatin1(rows[j].namePrefix)
                                 .startsWith(QLatin1String(rows[i].namePrefix)))
                    << rows[i].namePrefix << " / " << rows[j].namePrefix;
            }
        }
    }
}
