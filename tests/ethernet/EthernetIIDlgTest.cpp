#include "tests/netcfg/DialogChecks.h"
#include "ethernet/ui/EthernetIIDlg.h"
#include "widgets/IpAddressEdit.h"
#include "core/MsgCatalog.h"
#include "ports/Ports.h"
#include "tests/support/TestSupport.h"
#include "ethlink/ethlink.h"
#include "wifilink/wifilink.h"

#include <QApplication>
#include <QGroupBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

// A port on 127.0.0.1 with nobody listening.
int ClosedPort()
{
    // The server listens on a free port picked by the system and closes when it goes out of scope
    // at return, so the number returned is a port with no listener.
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
    return server.serverPort();
}

class EthernetDialog : public ::testing::Test {
protected:
    // m_dir is declared before m_locale, so it exists when LocaleFile writes into it during member
    // setup. The catalog language is chosen after that locale is in effect.
    explicit EthernetDialog(const char *locale = "LANG=en_US.UTF-8\n")
        : m_locale(LocaleFile(m_dir, locale))
    {
        SelectCatalogLanguage();
        // Ethernet-II mode is the default; the WLAN tests switch to "WIFI" before the dialog is
        // shown.
        g_strPort = QStringLiteral("ETHERNET_II");
    }
    ~EthernetDialog() override
    {
        // The port is cleared so that the global does not carry over to the next test.
        g_strPort.clear();
        SelectCatalogLanguage();
    }

    // Fills in the fields and presses OK.
    void PressOk(cEthernetII &dlg, const QString &ip, const QString &port)
    {
        dlg.m_ctrlIP->setText(ip);
        dlg.m_editPort->setText(port);
        dlg.m_btnOK->click();
    }

    // Static, because it runs in the member initializer list before the fixture is fully built.
    static QString LocaleFile(const ScopedWorkDir &dir, const char *contents)
    {
        WriteFileBytes(dir.File("locale"), contents);
        return dir.File("locale");
    }

    // The declaration order is the construction order, and m_locale depends on m_dir.
    ScopedWorkDir m_dir;
    ScopedSystemLocale m_locale;
    MessageRecorder m_messages;
};

TEST_F(EthernetDialog, FirstShowingOffersTheDefaultPrinterAddress)
{
    cEthernetII dlg;
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Ethernet-II Network");
    EXPECT_EQ(dlg.m_ctrlIP->text(), "192.168.0.254");
    EXPECT_EQ(dlg.m_editPort->text(), "6001");
    EXPECT_EQ(dlg.m_btnOK->text(), "OK");
    EXPECT_TRUE(dlg.m_btnOK->isDefault());
    EXPECT_EQ(dlg.m_btnCancel->text(), "Cancel");
    EXPECT_EQ(dlg.m_btnNetSetting->text(), "Network Setting");
    EXPECT_TRUE(dlg.m_btnNetSetting->isEnabled());
    EXPECT_EQ(dlg.m_btnReserved->text(), "Reserved");
    EXPECT_FALSE(dlg.m_btnReserved->isEnabled());
    EXPECT_EQ(dlg.m_grpSetting->title(), "Setting");
    QStringList labels;
    for (QLabel *label : dlg.findChildren<QLabel *>())
        labels << label->text();
    // The labels are compared in the order findChildren returns them.
    EXPECT_EQ(labels, (QStringList{"IP :", "PORT :"}));
    ExpectTextsFit(&dlg);
    SaveScreenshot(&dlg, QStringLiteral("ethernet-English"));
}

struct PortCase {
    const char *text;
    bool accepted; // passes the range check
};

void PrintTo(const PortCase &c, std::ostream *os)
{
    *os << '"' << c.text << '"';
}

class EthernetPort : public EthernetDialog, public ::testing::WithParamInterface<PortCase> {};

// The incomplete address "127.0.0" always fails the printer check. A port that passes the range
// check therefore reaches that failure and becomes m_nTargetPort, while one that fails stays at
// the range message with m_nTargetPort still 0.
TEST_P(EthernetPort, OnlyPrinterPortsPassTheRangeCheck)
{
    cEthernetII dlg;
    dlg.show();
    m_messages.Clear();
    // An incomplete address, refused before any connect: a port that passes
    // the check ends at the connection test, one that fails it never gets
    // there.
    PressOk(dlg, "127.0.0", QString::fromLatin1(GetParam().text));
    // m_nPort takes the typed number even when it is refused; for "-6001" that is -6001.
    const int port = QString::fromLatin1(GetParam().text).toInt();
    EXPECT_EQ(dlg.m_nPort, port);
    EXPECT_TRUE(dlg.isVisible());
    if (GetParam().accepted) {
        EXPECT_EQ(m_messages.Texts(), QStringList{"ERROR : Printer check."});
        EXPECT_EQ(dlg.m_nTargetPort, port);
    } else {
        EXPECT_EQ(m_messages.Texts(),
                  QStringList{"Please enter PORT number between 1024 ~ 65534."});
        EXPECT_EQ(dlg.m_nTargetPort, 0);
    }
    for (const MessageRequest &message : m_messages.Messages())
        EXPECT_EQ(message.caption, AppTitle());
}

// The limits of each range are tested from both sides: 1023 and 1024, 65534 and 65535, and 514,
// 515 and 516 around the one port accepted below 1024.
INSTANTIATE_TEST_SUITE_P(Ports, EthernetPort,
                         ::testing::Values(PortCase{"515", true}, PortCase{"1024", true},
                                           PortCase{"9100", true}, PortCase{"65534", true},
                                           PortCase{"1023", false}, PortCase{"65535", false},
                                           PortCase{"514", false}, PortCase{"516", false},
                                           PortCase{"0", false}, PortCase{"-6001", false}));

// A port text that is no number is refused with its message, and nothing is
// tested: never a port the user did not type. The field keeps the text to be
// corrected.
TEST_F(EthernetDialog, PortTextThatIsNotANumberIsRefusedAndNothingIsTested)
{
    // An accepted first OK makes this server's port the dialog's stored value, which a refused
    // text must leave alone.
    QTcpServer previous; // a printer on the port used before, which must not be reached
    ASSERT_TRUE(previous.listen(QHostAddress::LocalHost));
    cEthernetII dlg;
    dlg.show();
    PressOk(dlg, "127.0.0.1", QString::number(previous.serverPort()));
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    // The first check's connection is taken off the queue, so the final hasPendingConnections sees
    // only what the refused texts might have started.
    delete previous.nextPendingConnection();
    dlg.show();
    // Letters, an empty field, an inner space, a trailing letter and a number too big for an int
    // all get the same message.
    for (const char *text : {"abc", "", "60 01", "6001x", "99999999999"}) {
        m_messages.Clear();
        PressOk(dlg, "127.0.0.1", QString::fromLatin1(text));
        EXPECT_EQ(m_messages.Texts(), QStringList{"Please enter an integer."}) << text;
        EXPECT_TRUE(dlg.isVisible()) << text;
        EXPECT_EQ(dlg.m_nPort, previous.serverPort()) << text;
        EXPECT_EQ(dlg.m_editPort->text(), QString::fromLatin1(text)) << text;
    }
    EXPECT_FALSE(previous.hasPendingConnections());
}

TEST_F(EthernetDialog, ReachablePrinterAcceptsAndBecomesEveryJobsTarget)
{
    QTcpServer printer;
    ASSERT_TRUE(printer.listen(QHostAddress::LocalHost));
    const int port = printer.serverPort();

    cEthernetII dlg;
    dlg.show();
    // Leading zeros are read the way an address field reads them.
    PressOk(dlg, "127.000.000.001", QString::number(port));
    EXPECT_TRUE(m_messages.Texts().isEmpty()) << m_messages.Texts().join('|').toStdString();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_strIP, "127.0.0.1");
    EXPECT_EQ(dlg.m_nTargetPort, port);
    // The test connection reached the printer and was closed again.
    ASSERT_TRUE(printer.waitForNewConnection(2000));
    QTcpSocket *test = printer.nextPendingConnection();
    ASSERT_TRUE(test);
    // The check connection is closed by the dialog, not left open for the job.
    test->waitForDisconnected(2000);
    EXPECT_EQ(test->state(), QAbstractSocket::UnconnectedState);

    // A job connects to the same target afterwards.
    ASSERT_EQ(EthConnect(), 1);
    const unsigned char init[] = {0x1B, 0x40};
    EXPECT_EQ(EthWrite(init, 2), 2);
    ASSERT_TRUE(printer.waitForNewConnection(2000));
    QTcpSocket *job = printer.nextPendingConnection();
    ASSERT_TRUE(job->waitForReadyRead(2000));
    // The job's bytes arrive on a new connection, unchanged.
    EXPECT_EQ(job->readAll(), QByteArray("\x1B\x40"));
    EthClose();
}

TEST_F(EthernetDialog, UnreachablePrinterKeepsTheDialogOpen)
{
    cEthernetII dlg;
    dlg.show();
    const int port = ClosedPort();
    // The closed port refuses the connection at once, so the check fails without waiting.
    PressOk(dlg, "127.0.0.1", QString::number(port));
    EXPECT_EQ(m_messages.Texts(), QStringList{"ERROR : Printer check."});
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    // The failed test has already taken the new values.
    EXPECT_EQ(dlg.m_strIP, "127.0.0.1");
    EXPECT_EQ(dlg.m_nTargetPort, port);
}

TEST_F(EthernetDialog, AddressThatIsNotDottedIpv4FailsTheTestAtOnce)
{
    QTcpServer printer;
    ASSERT_TRUE(printer.listen(QHostAddress::LocalHost));
    cEthernetII dlg;
    dlg.show();
    // None of these is four dotted numbers, so each fails before any connect; the server's empty
    // queue at the end proves that.
    for (const char *ip : {"", "127.0.0", "127.0.0.", "localhost"}) {
        m_messages.Clear();
        PressOk(dlg, QString::fromLatin1(ip), QString::number(printer.serverPort()));
        EXPECT_EQ(m_messages.Texts(), QStringList{"ERROR : Printer check."}) << ip;
        EXPECT_TRUE(dlg.isVisible()) << ip;
    }
    EXPECT_FALSE(printer.hasPendingConnections());
}

TEST_F(EthernetDialog, EachShowingStartsFromTheLastValuesAndCancelChangesNothing)
{
    // A printer that is not there: the test connection is refused at once,
    // and the values it was made with stay.
    const QString port = QString::number(ClosedPort());
    cEthernetII dlg;
    dlg.show();
    PressOk(dlg, "127.0.0.1", port);
    EXPECT_EQ(m_messages.Texts(), QStringList{"ERROR : Printer check."});
    // The Cancel closes the dialog with Rejected, but the values from the failed check are kept.
    dlg.m_btnCancel->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);

    // A showing reloads the fields from m_strIP and m_nPort, not from what was last typed.
    dlg.show();
    EXPECT_EQ(dlg.m_ctrlIP->text(), "127.0.0.1");
    EXPECT_EQ(dlg.m_editPort->text(), port);
    dlg.m_ctrlIP->setText("127.0.0.2");
    dlg.m_editPort->setText("9101");
    dlg.m_btnCancel->click();
    // The edits were cancelled, so the stored values stay as the failed check left them.
    EXPECT_EQ(dlg.m_strIP, "127.0.0.1");
    EXPECT_EQ(dlg.m_nPort, port.toInt());

    dlg.show();
    EXPECT_EQ(dlg.m_ctrlIP->text(), "127.0.0.1");
    EXPECT_EQ(dlg.m_editPort->text(), port);
}

TEST_F(EthernetDialog, NetworkSettingOpensTheNetworkSettingDialogWithoutAMessage)
{
    cEthernetII dlg;
    dlg.show();
    m_messages.Clear();
    QString title;
    // This runs while the modal window is open, so it checks that no message came before the
    // window appeared.
    ModalWatcher watcher([&](QWidget *modal) {
        title = modal->windowTitle();
        EXPECT_TRUE(m_messages.Texts().isEmpty());
    });
    dlg.m_btnNetSetting->click();
    EXPECT_TRUE(watcher.Handled());
    EXPECT_EQ(title, "Ethernet-II Network Setting");
    EXPECT_TRUE(m_messages.Texts().isEmpty());
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(EthernetDialog, ReservedDoesNothingInEthernetMode)
{
    cEthernetII dlg;
    dlg.show();
    m_messages.Clear();
    ModalWatcher watcher([](QWidget *) {});
    // Called directly, since the button is disabled in Ethernet mode and a click on it would do
    // nothing. processEvents lets a queued modal appear if one had been posted.
    dlg.OnReserved();
    QApplication::processEvents();
    EXPECT_FALSE(watcher.Handled());
    EXPECT_TRUE(m_messages.Texts().isEmpty());
}

// name is the button's object name for findChild; caption is the title expected on the WLAN
// message box.
struct WlanButton {
    const char *name;
    const char *caption; // of the WLAN box
};

void PrintTo(const WlanButton &button, std::ostream *os)
{
    *os << button.name;
}

class EthernetWlan : public EthernetDialog, public ::testing::WithParamInterface<WlanButton> {};

TEST_P(EthernetWlan, TellsToConnectUsbThenOpensTheWlanSetting)
{
    g_strPort = QStringLiteral("WIFI");
    cEthernetII dlg;
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "WLAN(WiFi) Network");
    EXPECT_EQ(dlg.m_btnNetSetting->text(), "Infrastructure");
    EXPECT_EQ(dlg.m_btnReserved->text(), "Limited AP");
    EXPECT_TRUE(dlg.m_btnReserved->isEnabled());
    ExpectTextsFit(&dlg);
    SaveScreenshot(&dlg, QStringLiteral("ethernet-WLAN-English"));

    QStringList events;
    // Messages and the WLAN box go into one list, so their order is checked along with their
    // texts.
    m_messages.OnMessage([&](const MessageRequest &request) {
        events << QStringLiteral("message:") + request.caption + QStringLiteral(":") + request.text;
    });
    ModalWatcher watcher([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_TRUE(box);
        // The WLAN box must be a child of the dialog, not a top-level window.
        EXPECT_EQ(box->parentWidget(), &dlg);
        events << QStringLiteral("wlan:") + box->windowTitle() + QStringLiteral(":") + box->text();
    });
    dlg.findChild<QPushButton *>(QString::fromLatin1(GetParam().name))->click();
    EXPECT_EQ(events,
              (QStringList{"message:Notice:Turn on the printer and Connect a USB cable.",
                           QStringLiteral("wlan:%1:WLAN set-up is not available in this build.")
                               .arg(QString::fromLatin1(GetParam().caption))}));
    EXPECT_TRUE(dlg.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Buttons, EthernetWlan,
                         ::testing::Values(WlanButton{"networkSetting", "Infrastructure"},
                                           WlanButton{"reserved", "Limited AP"}));

class EthernetKorean : public EthernetDialog {
protected:
    // Only the locale file differs; everything else is set up as in the base fixture.
    EthernetKorean() : EthernetDialog("LANG=ko_KR.UTF-8\n") {}
};

TEST_F(EthernetKorean, EthernetModeTexts)
{
    cEthernetII dlg;
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Ethernet-II Network");
    EXPECT_EQ(dlg.m_btnNetSetting->text(), QString::fromUtf8("네트워크 설정"));
    EXPECT_EQ(dlg.m_btnCancel->text(), QString::fromUtf8("취소"));
    EXPECT_EQ(dlg.m_btnReserved->text(), "Reserved");
    EXPECT_EQ(dlg.m_btnOK->text(), "OK");
    ExpectTextsFit(&dlg);
    SaveScreenshot(&dlg, QStringLiteral("ethernet-Korean"));

    m_messages.Clear();
    // Port 1023 fails the range check and "x" fails the integer check, giving one message each.
    PressOk(dlg, "127.0.0.1", "1023");
    PressOk(dlg, "127.0.0.1", "x");
    EXPECT_EQ(m_messages.Texts(),
              (QStringList{MsgText(55), QString::fromUtf8("정수를 입력하십시오.")}));
    // The range message is catalog entry 55, and in this locale it is taken from the Korean table.
    EXPECT_EQ(MsgText(55), QString::fromUtf8(g_MsgKorean[55]));
}

TEST_F(EthernetKorean, WlanModeTextsAndNotice)
{
    g_strPort = QStringLiteral("WIFI");
    cEthernetII dlg;
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "WLAN(WiFi) Network");
    // In this locale the WLAN buttons keep their English captions; only Cancel is translated.
    EXPECT_EQ(dlg.m_btnNetSetting->text(), "Infrastructure");
    EXPECT_EQ(dlg.m_btnReserved->text(), "Limited AP");
    EXPECT_EQ(dlg.m_btnCancel->text(), QString::fromUtf8("취소"));
    ExpectTextsFit(&dlg);
    SaveScreenshot(&dlg, QStringLiteral("ethernet-WLAN-Korean"));

    QString wlanText;
    ModalWatcher watcher([&](QWidget *modal) {
        wlanText = qobject_cast<QMessageBox *>(modal)->text();
        SaveScreenshot(modal, QStringLiteral("wifilink-Korean"));
    });
    dlg.m_btnReserved->click();
    // The notice is recorded as exactly one message, while the box from the WLAN library goes to
    // the watcher.
    ASSERT_EQ(m_messages.Messages().size(), 1u);
    EXPECT_EQ(m_messages.Messages()[0].text,
              QString::fromUtf8("프린터를 켜고 USB케이블을 연결하십시오."));
    EXPECT_EQ(m_messages.Messages()[0].caption, QString::fromUtf8("알림"));
    EXPECT_EQ(wlanText, QString::fromUtf8("이 프로그램에서는 WLAN 설정을 사용할 수 없습니다."));
}

TEST_F(EthernetDialog, ModeFollowsThePortOfEachShowing)
{
    cEthernetII dlg;
    // The port is set after the dialog is built, so the mode is taken when it is shown.
    g_strPort = QStringLiteral("WIFI");
    dlg.show();
    EXPECT_TRUE(dlg.m_btnReserved->isEnabled());
    // The dialog is closed and shown again as the same object, so a mode left over from the last
    // showing would show up here.
    dlg.reject();
    g_strPort = QStringLiteral("ETHERNET_II");
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Ethernet-II Network");
    EXPECT_EQ(dlg.m_btnNetSetting->text(), "Network Setting");
    EXPECT_EQ(dlg.m_btnReserved->text(), "Reserved");
    EXPECT_FALSE(dlg.m_btnReserved->isEnabled());
}

// The WLAN library tells its message in the system's language whatever
// program loads it: it installs its own copy of the Korean text for the call.
TEST(WlanLibrary, BringsItsOwnKoreanText)
{
    ScopedWorkDir dir;
    WriteFileBytes(dir.File("locale"), "LANG=ko_KR.UTF-8\n");
    // A host that has installed no translation.
    ScopedSystemLocale english(QStringLiteral("/nonexistent"));
    ScopedEnv korean("PRTOOL_SYSTEM_LOCALE_FILE", dir.File("locale"));
    const char *const englishText = "WLAN set-up is not available in this build.";
    // The application has no translation installed before the call.
    ASSERT_EQ(QCoreApplication::translate("WifiLink", englishText), englishText);

    QString shown;
    ModalWatcher watcher([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_TRUE(box);
        shown = box->text();
    });
    // No parent widget is passed; the return value is 0.
    EXPECT_EQ(WifiInfraSetting(nullptr), 0);
    EXPECT_TRUE(watcher.Handled());
    EXPECT_EQ(shown, QString::fromUtf8("이 프로그램에서는 WLAN 설정을 사용할 수 없습니다."));
    // The library's own copy of the Korean text is gone again after the call, and the application
    // still translates nothing.
    EXPECT_EQ(QCoreApplication::translate("WifiLink", englishText), englishText);
}

} // namespace
