/*
 * Tests the device-selection dialog CTamroToolDlg and the job menu CSelect. The fixture points the
 * profile at a scratch INI, resets the global g_Port, and fakes the device tree, the clock,
 * message boxes and the system locale. Each dialog test builds a ProbeDlg, picks a device through
 * Choose and presses OK. ProbeDlg replaces the menu and network dialogs with recorders of what OK
 * left in the globals g_strPort, g_nModel and g_Port. The Menu tests build CSelect straight from
 * those globals and close the modal dialogs it opens from a zero-delay timer.
 */
#include "ethernet/ui/EthernetIIDlg.h"
#include "tests/support/FakeDevices.h"
#include "core/MsgCatalog.h"
#include "core/MsgLog.h"
#include "ports/Ports.h"
#include "app/Select.h"
#include "core/AppProfile.h"
#include "app/TamroToolDlg.h"
#include "usersetup/ui/UserSetup2Dlg.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Built-in device names, listed when the profile has none; the tests show the suffix choosing the
// interface: U for USB, S serial, E Ethernet, W WLAN.
const char kPaldoUsb[] = "PALDO-100 U-II";
const char kPaldoSerial[] = "PALDO-100 S";
const char kPaldoEthernet[] = "PALDO-100 E-II";
const char kPaldoWlan[] = "PALDO-100 W";

// The main dialog with the menu and the network dialog replaced by probes
// that record what OK left in g_Port.
class ProbeDlg : public CTamroToolDlg {
public:
    int menuRuns = 0;
    int ethernetAnswer = QDialog::Accepted;
    QString portDuringEthernet;
    QString portInfoAtMenu;

protected:
    void RunMenu() override
    {
        ++menuRuns;
        // Captured when the menu would open, so tests see the connection text built from the
        // globals that OK has just set.
        portInfoAtMenu = MakePortInfo();
    }
    int RunEthernetDialog() override
    {
        // Records the port name OK set before the network dialog runs, e.g. "WIFI" for the WLAN
        // device.
        portDuringEthernet = g_strPort;
        return ethernetAnswer;
    }
};

class MainDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The profile lives in the scratch directory, and the first test finds error.log created
        // beside it.
        AppProfile().SetProfilePath(work.File("prtool.INI"));
        // g_Port is global and outlives each test, so it is closed and replaced by a default
        // CPorts before every test.
        g_Port.Close();
        g_Port = CPorts();
    }
    // Closes the global message log after each test so it is not left open into the next one.
    void TearDown() override { g_MsgLog.Close(); }

    // Calls OnSelchangeDevice itself after setting the index, because the tests depend on the
    // handler's effects; a name not in the list gives index -1.
    void Choose(CTamroToolDlg &dlg, const char *device)
    {
        dlg.m_cbDevice->setCurrentIndex(dlg.m_cbDevice->findText(QString::fromLatin1(device)));
        dlg.OnSelchangeDevice();
    }

    ScopedWorkDir work;
    FakeDeviceTree devices;
    FakeClock clock;
    MessageRecorder messages;
    // English by default: a locale file that does not exist selects English.
    ScopedSystemLocale english{"/nonexistent"};
};

TEST_F(MainDialog, StartsWithBuiltInNamesTitleAndEmptyLog)
{
    ProbeDlg dlg;
    // The window title carries the version; AppTitle does not.
    EXPECT_EQ(dlg.windowTitle(), "PALDO Tool 1.21");
    EXPECT_EQ(AppTitle(), "PALDO Tool");
    // Four built-in names with none selected, so OK and every port and line list start disabled,
    // while each line list still preselects its first entry.
    ASSERT_EQ(dlg.m_cbDevice->count(), 4);
    EXPECT_EQ(dlg.m_cbDevice->itemText(0), kPaldoUsb);
    EXPECT_EQ(dlg.m_cbDevice->currentIndex(), -1);
    EXPECT_FALSE(dlg.m_btnOk->isEnabled());
    EXPECT_FALSE(dlg.m_cbPort->isEnabled());
    for (QComboBox *list :
         {dlg.m_cbBaud, dlg.m_cbParity, dlg.m_cbDataLength, dlg.m_cbFlow, dlg.m_cbStop}) {
        EXPECT_FALSE(list->isEnabled());
        EXPECT_EQ(list->currentIndex(), 0);
    }
    EXPECT_EQ(dlg.m_cbBaud->currentText(), "115200");
    EXPECT_TRUE(QFile::exists(work.File("error.log")));
    EXPECT_EQ(QFileInfo(work.File("error.log")).size(), 0);
    EXPECT_TRUE(messages.Texts().isEmpty());
}

TEST_F(MainDialog, ProfileNamesComeFirstAndStopAtFirstGap)
{
    // Device4 is never read because Device3 is missing, and profile names come before the four
    // built-in ones: 2 + 4 = 6 entries.
    WriteFileBytes(work.File("prtool.INI"),
                   "[DEVICELIST]\r\nDevice1=QX90-S\r\nDevice2=Val-30 P\r\nDevice4=lost\r\n");
    devices.AddTty("ttyUSB0", "ftdi_sio");
    ProbeDlg dlg;
    ASSERT_EQ(dlg.m_cbDevice->count(), 6);
    EXPECT_EQ(dlg.m_cbDevice->itemText(0), "QX90-S");
    EXPECT_EQ(dlg.m_cbDevice->itemText(1), "Val-30 P");
    EXPECT_EQ(dlg.m_cbDevice->itemText(2), kPaldoUsb);

    Choose(dlg, "QX90-S");
    // With one serial port present, choosing the device preselects it; OK then sets g_nModel and
    // opens the menu once.
    EXPECT_EQ(dlg.m_nDevFamily, 6);
    EXPECT_EQ(dlg.m_nInterface, 1);
    EXPECT_EQ(dlg.m_cbPort->currentText(), devices.Dev() + "/ttyUSB0");
    dlg.OnOK();
    EXPECT_EQ(g_nModel, 1);
    EXPECT_EQ(dlg.menuRuns, 1);
}

TEST_F(MainDialog, OneUsbPrinterIsPreselectedWithoutSearching)
{
    // Exactly one matching USB printer at start-up preselects the USB device with no timed search,
    // so no pauses are recorded; lowercase ids match here as uppercase ones do elsewhere.
    devices.AddUsbPrinter(0, "4f9c", "3a10");
    ProbeDlg dlg;
    EXPECT_EQ(dlg.m_cbDevice->currentText(), kPaldoUsb);
    EXPECT_TRUE(dlg.m_btnOk->isEnabled());
    EXPECT_EQ(dlg.m_nInterface, 4);
    EXPECT_EQ(dlg.windowTitle(), "PALDO Tool 1.21");
    EXPECT_TRUE(clock.Pauses().empty());
    for (QComboBox *list : {dlg.m_cbPort, dlg.m_cbBaud, dlg.m_cbParity, dlg.m_cbDataLength,
                            dlg.m_cbFlow, dlg.m_cbStop})
        EXPECT_FALSE(list->isEnabled());

    dlg.OnOK();
    // A USB connection's menu text has no port name and no line settings.
    EXPECT_EQ(g_strPort, "USB");
    EXPECT_EQ(g_nModel, 7);
    EXPECT_EQ(dlg.portInfoAtMenu, "PALDO \r\nUSB-II Interface");
}

TEST_F(MainDialog, TwoUsbPrintersAreRefused)
{
    // Two matching printers are refused with message 11, and nothing is selected.
    devices.AddUsbPrinter(0, "4F9C", "3A0E");
    devices.AddUsbPrinter(1, "4F9C", "3A0E");
    ProbeDlg dlg;
    ASSERT_EQ(messages.Texts(), QStringList{MsgText(11)});
    EXPECT_FALSE(dlg.m_btnOk->isEnabled());
    EXPECT_EQ(dlg.m_cbDevice->currentIndex(), -1);
}

TEST_F(MainDialog, MissingUsbPrinterIsSearchedSixteenTimes)
{
    // A printer that does not match is ignored, so choosing USB starts the timed search and fails
    // with message 10.
    devices.AddUsbPrinter(0, "4F9C", "3004"); // another model's printer
    ProbeDlg dlg;
    QStringList titles;
    QObject::connect(&dlg, &QWidget::windowTitleChanged, [&](const QString &t) { titles << t; });
    Choose(dlg, kPaldoUsb);

    // Sixteen pauses of 250 ms give 16 × 250 = 4000 ms, while the title gains a dot per step and
    // gets back its normal text afterwards.
    EXPECT_EQ(clock.Pauses(), std::vector<int>(16, 250));
    EXPECT_EQ(clock.TotalPausedMs(), 4000);
    ASSERT_GE(titles.size(), 3);
    EXPECT_EQ(titles[0], "Searching for the printer.");
    EXPECT_EQ(titles[1], "Searching for the printer..");
    EXPECT_EQ(dlg.windowTitle(), "PALDO Tool 1.21");
    EXPECT_EQ(messages.Texts(), QStringList{MsgText(10)});
    EXPECT_FALSE(dlg.m_btnOk->isEnabled());
    EXPECT_EQ(dlg.m_cbDevice->currentIndex(), -1);
}

TEST_F(MainDialog, SerialDeviceWithoutSerialPorts)
{
    // The last argument 0 gives a port with no UART behind it; such ports are skipped, leaving the
    // list empty with message 13.
    devices.AddTty("ttyS0", "serial8250", 0); // no UART behind it
    ProbeDlg dlg;
    Choose(dlg, kPaldoSerial);
    EXPECT_EQ(messages.Texts(), QStringList{MsgText(13)});
    EXPECT_EQ(dlg.m_cbPort->count(), 0);
    EXPECT_FALSE(dlg.m_btnOk->isEnabled());
}

TEST_F(MainDialog, SerialDeviceListsPortsAndStoresLineSettings)
{
    // Ports are ordered by number, not by text: ttyS2 comes before ttyS10 although it was added
    // later and sorts after it as a string.
    devices.AddTty("ttyS10", "serial8250", 4);
    devices.AddTty("ttyS2", "serial8250", 4);
    ProbeDlg dlg;
    Choose(dlg, kPaldoSerial);
    ASSERT_EQ(dlg.m_cbPort->count(), 2);
    EXPECT_EQ(dlg.m_cbPort->itemText(0), devices.Dev() + "/ttyS2");
    EXPECT_TRUE(dlg.m_cbPort->isEnabled());
    EXPECT_TRUE(dlg.m_cbStop->isEnabled());
    EXPECT_TRUE(dlg.m_btnOk->isEnabled());

    // The traced mapping: parity index 2 stores 2 (Even), data length index 1 stores 7 bits, flow
    // index 2 stores 3 (None), and stop index 1 stores 2 (Two Stop Bits).
    dlg.m_cbBaud->setCurrentText("9600");
    dlg.m_cbParity->setCurrentIndex(2);
    dlg.m_cbDataLength->setCurrentIndex(1);
    dlg.m_cbFlow->setCurrentIndex(2);
    dlg.m_cbStop->setCurrentIndex(1);
    dlg.OnOK();
    EXPECT_EQ(dlg.menuRuns, 1);
    EXPECT_EQ(g_strPort, devices.Dev() + "/ttyS2");
    EXPECT_EQ(g_Port.m_dwBaudRate, 9600u);
    EXPECT_EQ(g_Port.m_nParity, 2);
    EXPECT_EQ(g_Port.m_nDataBits, 7);
    EXPECT_EQ(g_Port.m_nFlowCtrl, 3);
    EXPECT_EQ(g_Port.m_nStopBits, 2);
    EXPECT_EQ(dlg.portInfoAtMenu, "PALDO-100 - " + devices.Dev() +
                                      "/ttyS2\r\nBaud : 9600\r\nData : 7 bit\r\nEven Parity\r\n"
                                      "None Flow control\r\nTwo Stop Bits");

    // Pressing OK again opens a new menu with the same settings.
    dlg.OnOK();
    EXPECT_EQ(dlg.menuRuns, 2);
}

TEST_F(MainDialog, MissingLineSettingStopsOkWithItsMessage)
{
    devices.AddTty("ttyUSB0", "ftdi_sio");
    struct Case {
        QComboBox *CTamroToolDlg::*list;
        int message;
    };
    // Each case blanks one line list and expects that list's own message, with no menu run.
    const Case cases[] = {
        {&CTamroToolDlg::m_cbBaud, 5},   {&CTamroToolDlg::m_cbDataLength, 6},
        {&CTamroToolDlg::m_cbParity, 7}, {&CTamroToolDlg::m_cbStop, 53},
        {&CTamroToolDlg::m_cbFlow, 8},
    };
    for (const Case &c : cases) {
        ProbeDlg dlg;
        Choose(dlg, kPaldoSerial);
        // Drops anything Choose reported, so only OK's message is compared.
        messages.Clear();
        (dlg.*c.list)->setCurrentIndex(-1);
        dlg.OnOK();
        EXPECT_EQ(messages.Texts(), QStringList{MsgText(c.message)}) << c.message;
        EXPECT_EQ(dlg.menuRuns, 0) << c.message;
    }
}

TEST_F(MainDialog, DataLengthChangeKeepsStopBitChoice)
{
    devices.AddTty("ttyUSB0", "ftdi_sio");
    ProbeDlg dlg;
    Choose(dlg, kPaldoSerial);
    // After switching to 7 data bits, the stop list still has two entries and keeps "2" selected.
    dlg.m_cbStop->setCurrentIndex(1);
    dlg.m_cbDataLength->setCurrentIndex(1);
    dlg.OnSelchangeDataLength();
    EXPECT_EQ(dlg.m_cbStop->count(), 2);
    EXPECT_EQ(dlg.m_cbStop->currentText(), "2");
}

TEST_F(MainDialog, NetworkDevicesGoThroughTheEthernetDialog)
{
    ProbeDlg dlg;
    // WLAN enables OK without any port list; OK sets "WIFI" before the network dialog and
    // "ETHERNET_II" after it is accepted, and the menu text has no line settings.
    Choose(dlg, kPaldoWlan);
    EXPECT_TRUE(dlg.m_btnOk->isEnabled());
    dlg.OnOK();
    EXPECT_EQ(dlg.portDuringEthernet, "WIFI");
    EXPECT_EQ(g_strPort, "ETHERNET_II");
    EXPECT_EQ(dlg.menuRuns, 1);
    EXPECT_EQ(dlg.portInfoAtMenu, "PALDO-100 - ETHERNET_II");

    // A rejected network dialog opens no menu.
    Choose(dlg, kPaldoEthernet);
    dlg.ethernetAnswer = QDialog::Rejected;
    dlg.OnOK();
    EXPECT_EQ(dlg.portDuringEthernet, "ETHERNET_II");
    EXPECT_EQ(dlg.menuRuns, 1);

    // A cancelled WLAN dialog still leaves the network port name.
    Choose(dlg, kPaldoWlan);
    // ethernetAnswer is still Rejected, so the menu count stays at 1.
    dlg.OnOK();
    EXPECT_EQ(g_strPort, "ETHERNET_II");
    EXPECT_EQ(dlg.menuRuns, 1);
}

TEST_F(MainDialog, UnknownDeviceNameIsInvalid)
{
    // A profile name the dialog does not know gives message 9, resets the family to 0 and disables
    // OK.
    WriteFileBytes(work.File("prtool.INI"), "[DEVICELIST]\r\nDevice1=TAMRO10 S\r\n");
    ProbeDlg dlg;
    Choose(dlg, "TAMRO10 S");
    EXPECT_EQ(messages.Texts(), QStringList{MsgText(9)});
    EXPECT_EQ(dlg.m_nDevFamily, 0);
    EXPECT_FALSE(dlg.m_btnOk->isEnabled());
}

TEST_F(MainDialog, UsbVirtualSerialPortOfTheFamily)
{
    WriteFileBytes(work.File("prtool.INI"),
                   "[DEVICELIST]\r\nDevice1=QX90 U-I\r\nDevice2=PALDO-100 U-I\r\n");
    // A virtual serial port counts only for the family whose ids match it, so the same ttyACM0 is
    // offered to one family and not the other.
    devices.AddUsbSerial(0, "4F9C", "3511");
    ProbeDlg dlg;
    Choose(dlg, "QX90 U-I");
    ASSERT_EQ(dlg.m_cbPort->count(), 1);
    EXPECT_EQ(dlg.m_cbPort->currentText(), devices.Dev() + "/ttyACM0");
    EXPECT_TRUE(dlg.m_btnOk->isEnabled());

    // Family 7 looks for other product ids and finds none.
    Choose(dlg, "PALDO-100 U-I");
    EXPECT_EQ(messages.Texts(), QStringList{MsgText(13)});
    EXPECT_EQ(dlg.m_cbPort->count(), 0);
}

TEST_F(MainDialog, KoreanSystemGetsKoreanCaptions)
{
    // Under a Korean locale the Cancel caption is translated, OK stays "OK", and messages come
    // from the Korean table.
    WriteFileBytes(work.File("locale"), "LANG=ko_KR.UTF-8\n");
    ScopedSystemLocale korean(work.File("locale"));
    ProbeDlg dlg;
    EXPECT_EQ(dlg.m_btnCancel->text(), QString::fromUtf8("취소"));
    EXPECT_EQ(dlg.m_btnOk->text(), "OK");
    Choose(dlg, "PALDO-100 U-II");
    EXPECT_EQ(messages.Texts(), QStringList{QString::fromUtf8(g_MsgKorean[10])});
}

TEST_F(MainDialog, HasTheProgramsIcon)
{
    // Not inherited from the application: the dialog sets its own.
    const QIcon before = QApplication::windowIcon();
    // The application icon is cleared first, so any icon the dialog has must be its own; both
    // images are converted to one pixel format before comparing, so a format difference alone
    // cannot fail the test.
    QApplication::setWindowIcon(QIcon());
    ProbeDlg dlg;
    EXPECT_FALSE(dlg.windowIcon().isNull());
    EXPECT_TRUE(dlg.windowIcon().availableSizes().contains(QSize(48, 48)));
    EXPECT_EQ(dlg.windowIcon().pixmap(48, 48).toImage().convertToFormat(
                  QImage::Format_ARGB32_Premultiplied),
              QImage(":/icons/prtool.png").convertToFormat(QImage::Format_ARGB32_Premultiplied));
    QApplication::setWindowIcon(before);
}

TEST_F(MainDialog, ParallelDeviceListsTheParallelPorts)
{
    WriteFileBytes(work.File("prtool.INI"), "[DEVICELIST]\r\nDevice1=PALDO-100 P\r\n");
    // lp1 is added before lp0 yet listed after it, and the serial port is left out; the first
    // parallel port is preselected and the line lists stay disabled.
    devices.AddParallel("lp1");
    devices.AddParallel("lp0");
    devices.AddTty("ttyUSB0", "ftdi_sio"); // a serial port is not offered
    ProbeDlg dlg;
    Choose(dlg, "PALDO-100 P");
    EXPECT_TRUE(messages.Texts().isEmpty());
    EXPECT_EQ(dlg.m_nDevFamily, 7);
    EXPECT_EQ(dlg.m_nInterface, 2);
    ASSERT_EQ(dlg.m_cbPort->count(), 2);
    EXPECT_EQ(dlg.m_cbPort->itemText(0), devices.Dev() + "/lp0");
    EXPECT_EQ(dlg.m_cbPort->itemText(1), devices.Dev() + "/lp1");
    EXPECT_EQ(dlg.m_cbPort->currentIndex(), 0);
    EXPECT_TRUE(dlg.m_cbPort->isEnabled());
    for (QComboBox *list :
         {dlg.m_cbBaud, dlg.m_cbParity, dlg.m_cbDataLength, dlg.m_cbFlow, dlg.m_cbStop})
        EXPECT_FALSE(list->isEnabled());
    EXPECT_TRUE(dlg.m_btnOk->isEnabled());

    // OK keeps the chosen port's name; no line setting is read or asked for.
    dlg.m_cbPort->setCurrentIndex(1);
    // A baud rate set before OK survives it, which shows that OK stores no line settings for a
    // parallel port.
    g_Port.m_dwBaudRate = 4800;
    dlg.OnOK();
    EXPECT_TRUE(messages.Texts().isEmpty());
    EXPECT_EQ(dlg.menuRuns, 1);
    EXPECT_EQ(g_strPort, devices.Dev() + "/lp1");
    EXPECT_EQ(g_nModel, 7);
    EXPECT_EQ(g_Port.m_dwBaudRate, 4800u);
    EXPECT_EQ(dlg.portInfoAtMenu, "PALDO-100 - " + devices.Dev() + "/lp1");
}

TEST_F(MainDialog, ParallelDeviceWithoutParallelPorts)
{
    WriteFileBytes(work.File("prtool.INI"),
                   "[DEVICELIST]\r\nDevice1=PALDO-100 P\r\nDevice2=QX90-S\r\n");
    devices.AddTty("ttyUSB0", "ftdi_sio");
    ProbeDlg dlg;
    // A serial device first: its port stays listed until the parallel search.
    Choose(dlg, "QX90-S");
    ASSERT_EQ(dlg.m_cbPort->count(), 1);
    ASSERT_TRUE(dlg.m_btnOk->isEnabled());

    Choose(dlg, "PALDO-100 P");
    // The port list is emptied and deselected, but unlike a failed USB search the device stays
    // selected.
    EXPECT_EQ(messages.Texts(), QStringList{MsgText(12)});
    EXPECT_EQ(messages.Texts().front(), "Not exist LPT port on your system.");
    EXPECT_EQ(dlg.m_cbPort->count(), 0);
    EXPECT_EQ(dlg.m_cbPort->currentIndex(), -1);
    EXPECT_EQ(dlg.m_cbDevice->currentText(), "PALDO-100 P");
}

TEST_F(MainDialog, InvalidNameAfterNetworkDeviceKeepsTheOtherControls)
{
    WriteFileBytes(work.File("prtool.INI"), "[DEVICELIST]\r\nDevice1=TAMRO10 S\r\n");
    ProbeDlg dlg;
    Choose(dlg, kPaldoEthernet);
    ASSERT_TRUE(dlg.m_btnOk->isEnabled());
    // Kept so the test can show that an unknown name changes the family and nothing else.
    const int interfaceBefore = dlg.m_nInterface;

    Choose(dlg, "TAMRO10 S");
    EXPECT_EQ(messages.Texts(), QStringList{MsgText(9)});
    EXPECT_EQ(dlg.m_nDevFamily, 0);
    // Only the family changes; every control stays as the network device left it.
    EXPECT_TRUE(dlg.m_btnOk->isEnabled());
    EXPECT_EQ(dlg.m_nInterface, interfaceBefore);
    EXPECT_FALSE(dlg.m_cbPort->isEnabled());
    for (QComboBox *list :
         {dlg.m_cbBaud, dlg.m_cbParity, dlg.m_cbDataLength, dlg.m_cbFlow, dlg.m_cbStop}) {
        EXPECT_FALSE(list->isEnabled());
        EXPECT_EQ(list->currentIndex(), 0);
    }
    EXPECT_EQ(dlg.m_cbDevice->currentText(), "TAMRO10 S");
}

class Menu : public MainDialog {};

TEST_F(Menu, PortInfoAndButtonsFollowTheModel)
{
    // CSelect builds g_strPortInfo when constructed; model 2 gives the "TAMRO10" text and disables
    // User Setup, while model 7 enables it.
    g_strPort = "LPT1";
    g_nModel = 2;
    CSelect menu;
    EXPECT_EQ(g_strPortInfo, "TAMRO10 - LPT1");
    EXPECT_EQ(menu.windowTitle(), "PALDO Tool");
    EXPECT_FALSE(menu.m_btnUserSetup->isEnabled());
    EXPECT_TRUE(menu.m_btnFirmware->isEnabled());

    g_nModel = 7;
    g_strPort = "COM3";
    g_Port.m_dwBaudRate = 115200;
    g_Port.m_nDataBits = 8;
    g_Port.m_nParity = 0;
    g_Port.m_nFlowCtrl = 1;
    g_Port.m_nStopBits = 0;
    CSelect serial;
    EXPECT_TRUE(serial.m_btnUserSetup->isEnabled());
    // Traced: parity 0 reads "None Parity", flow 1 reads "H/W Flow control", and stop 0 reads "One
    // Stop Bit".
    EXPECT_EQ(g_strPortInfo.split("\r\n"),
              QStringList({"PALDO-100 - COM3", "Baud : 115200", "Data : 8 bit", "None Parity",
                           "H/W Flow control", "One Stop Bit"}));
}

TEST_F(Menu, FirmwareJobLeavesThePortClosed)
{
    const QString path = work.File("out.prn");
    // Answers the file-name prompt with a scratch path, so the "FILE" port writes there without a
    // dialog; it is reset at the end so later tests do not call a lambda holding this test's
    // locals.
    SetFileNamePrompt([&](QString &name) {
        name = path;
        return true;
    });
    g_strPort = "FILE";
    // 1 is the successful result that lets the test check the port is open before the job.
    ASSERT_EQ(g_Port.Open(), 1);
    ASSERT_TRUE(g_Port.m_bConnected);
    CSelect menu;
    // The firmware dialog opens; it is closed with EXIT at once.
    QString opened;
    // OnFirmwareDownload blocks in the modal dialog's event loop, so the zero-delay timer runs
    // inside it and can find and close that dialog.
    QTimer::singleShot(0, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            opened = modal->objectName();
            modal->close();
        }
    });
    menu.OnFirmwareDownload();
    EXPECT_EQ(opened, QStringLiteral("CPcDownLoad"));
    // The job code stays set after the dialog closes, but the port is closed.
    EXPECT_EQ(g_Port.m_byJob, 3);
    EXPECT_FALSE(g_Port.m_bConnected);
    SetFileNamePrompt(nullptr);
}

// User Setup sets the job code and runs the user setup dialog modally, which
// shows the menu's connection text and leaves the port closed behind it.
TEST_F(Menu, UserSetupOpensTheSetupDialog)
{
    const QString path = work.File("setup.prn");
    SetFileNamePrompt([&](QString &name) {
        name = path;
        return true;
    });
    g_strPort = "FILE";
    g_nModel = 7;
    CSelect menu;
    QString shownInfo;
    bool opened = false;
    // Runs inside the setup dialog's event loop: job code 2 is set and the port is open while it
    // shows, and clicking control 1070 ends the modal run so click() returns.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<CUserSetup2Dlg *>(QApplication::activeModalWidget());
        // A failed ASSERT returns only from the lambda; opened then stays false, and the check
        // after the click reports it along with any recorded messages.
        ASSERT_NE(dialog, nullptr);
        opened = true;
        EXPECT_EQ(g_Port.m_byJob, 2);
        EXPECT_TRUE(g_Port.m_bConnected);
        shownInfo = static_cast<QLabel *>(dialog->Control(1034))->text();
        static_cast<QPushButton *>(dialog->Control(1070))->click();
    });
    menu.m_btnUserSetup->click();
    EXPECT_TRUE(opened) << messages.Texts().join('|').toStdString();
    EXPECT_EQ(shownInfo, g_strPortInfo);
    EXPECT_FALSE(g_Port.m_bConnected);
    SetFileNamePrompt(nullptr);
}

// The menu's Korean texts come from the translation built into the program;
// once the system is English again a new menu is English again.
TEST_F(Menu, KoreanButtons)
{
    WriteFileBytes(work.File("locale"), "LANG=ko_KR.UTF-8\n");
    {
        // Scoped so the Korean locale ends before the English menu is built.
        ScopedSystemLocale korean(work.File("locale"));
        CSelect menu;
        EXPECT_EQ(menu.m_btnLogo->text(), QString::fromUtf8("로고 전송"));
        EXPECT_EQ(menu.m_btnUserSetup->text(), QString::fromUtf8("사용자 설정"));
        EXPECT_EQ(menu.m_btnFirmware->text(), QString::fromUtf8("펌웨어 전송"));
        EXPECT_EQ(menu.m_btnBack->text(), QString::fromUtf8("<< 뒤로"));
    }
    ScopedSystemLocale english(QStringLiteral("/nonexistent"));
    CSelect menu;
    EXPECT_EQ(menu.m_btnLogo->text(), QStringLiteral("&Logo Download"));
    EXPECT_EQ(menu.m_btnUserSetup->text(), QStringLiteral("&User Setup"));
    EXPECT_EQ(menu.m_btnFirmware->text(), QStringLiteral("&Firmware Download"));
    EXPECT_EQ(menu.m_btnBack->text(), QStringLiteral("<< &Back  "));
}

// Enter and Escape leave the menu like Back, also while a job button has
// the focus: no job starts and the job code stays.
TEST_F(Menu, EnterAndEscapeActAsBack)
{
    struct Case {
        int key;
        const char *name;
    };
    const Case keys[] = {
        {Qt::Key_Return, "Return"}, {Qt::Key_Enter, "Enter"}, {Qt::Key_Escape, "Escape"}};
    // Model 7 enables User Setup, so all three job buttons can take the focus.
    g_strPort = "LPT1";
    g_nModel = 7;
    for (const Case &key : keys) {
        CSelect menu;
        QPushButton *const jobs[] = {menu.m_btnLogo, menu.m_btnUserSetup, menu.m_btnFirmware};
        for (QPushButton *focused : jobs) {
            SCOPED_TRACE(testing::Message()
                         << key.name << " on " << focused->objectName().toStdString());
            // The jobs' own handlers would open their dialogs: count clicks instead.
            int jobClicks = 0;
            for (QPushButton *job : jobs) {
                // Removes every slot with the menu as receiver, including the previous round's
                // counter, so each round counts only its own clicks.
                QObject::disconnect(job, &QPushButton::clicked, &menu, nullptr);
                QObject::connect(job, &QPushButton::clicked, &menu, [&] { ++jobClicks; });
            }
            std::vector<int> results;
            // Disconnected at the end of each round because the lambda holds a reference to that
            // round's local vector.
            QObject::connect(&menu, &QDialog::finished, &menu,
                             [&](int r) { results.push_back(r); });
            g_Port.m_byJob = 0;
            // Shown again every round because the previous key closed the menu.
            menu.show();
            focused->setFocus();
            QKeyEvent press(QEvent::KeyPress, key.key, Qt::NoModifier);
            // sendEvent delivers the key at once to the focused button, so the checks below see
            // its full effect.
            QApplication::sendEvent(focused, &press);

            EXPECT_EQ(jobClicks, 0);
            // Exactly one finished signal carrying Rejected, the same result as Back.
            EXPECT_EQ(results, std::vector<int>{QDialog::Rejected});
            EXPECT_FALSE(menu.isVisible());
            EXPECT_EQ(g_Port.m_byJob, 0);
            QObject::disconnect(&menu, &QDialog::finished, &menu, nullptr);
        }
    }
}

} // namespace
