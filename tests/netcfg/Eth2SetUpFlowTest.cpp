// The network setting dialog at work, offscreen: the search and change over
// UDP against a printer played on loopback, and over USB against printer-sim's
// USB stand-in. Messages are answered by a script.

#include "netcfg/ui/Eth2SetUpDlg.h"
#include "tests/netcfg/FakeNetSegment.h"
#include "tests/netcfg/UdpFakePrinter.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/FakeDevices.h"
#include "tests/support/NetNamespaceProbe.h"
#include "tests/support/TestSupport.h"
#include "widgets/IpAddressEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Waits of the exchanges shortened five times: long enough for a thread on
// loopback to answer.
class ShortClock final : public Clock {
public:
    // Installs itself as the process clock for its lifetime and puts back the clock it replaced
    // when destroyed, so scoped instances must end in reverse order of creation.
    ShortClock() : m_previous(&TheClock()) { SetClock(this); }
    ~ShortClock() override { SetClock(m_previous); }
    void Pause(int ms) override
    {
        // A zero or negative pause sleeps not at all; otherwise a fifth of the time, at least 1
        // ms: Pause(1000) sleeps 200 ms and Pause(3) sleeps 1 ms instead of 0.
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::max(1, ms / 5)));
    }
    // Non-positive periods pass through unchanged (-1 stays -1); others shrink to a fifth with a
    // floor of 1: Period(500) is 100 and Period(4) is 1.
    int Period(int ms) override { return ms <= 0 ? ms : std::max(1, ms / 5); }
    // Only waits are shortened; the time of day still comes from the replaced clock.
    QDateTime LocalNow() override { return m_previous->LocalNow(); }

private:
    // Not owned: the replaced clock must outlive this one.
    Clock *m_previous;
};

// Builds the bytes of a search answer. Subnet and gateway are fixed, and the record's code is
// 0x01, the same value the UDP fixture's script writes into a set's answer.
QByteArray Reply(const char *ip, const char *mac, bool dhcp, int port, std::uint8_t model)
{
    Eth2NetRecord record = Eth2_TextToRecord(
        QString::fromLatin1(ip), QStringLiteral("255.255.255.0"), QStringLiteral("192.168.1.1"),
        QString::fromLatin1(mac), port, dhcp, 0x01);
    // Set after the conversion, which takes no model. The tests show kEth2ModelPaldo listed as
    // "PALDO-100".
    record.model = model;
    return record.ToBytes();
}

// Sends a press and then a release. The press carries the left button in its button state and the
// release carries none, as a real click does. sendEvent delivers at once, without the event loop,
// so checks right after the call see its effect.
void ClickAt(QWidget *widget, const QPoint &pos)
{
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, pos, widget->mapToGlobal(pos), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
}

void ClickRow(CEth2_SetUp &dlg, int row)
{
    // visualItemRect is in viewport coordinates, so the click goes to the viewport at the centre
    // of the row's first cell. The row must exist.
    ClickAt(dlg.m_ctrlList->viewport(),
            dlg.m_ctrlList->visualItemRect(dlg.m_ctrlList->item(row, 0)).center());
}

void ClickBelowRows(CEth2_SetUp &dlg)
{
    // A point 10 px in and 3 px above the viewport's bottom edge. The tests use it as a spot below
    // the last of two rows, where a click leaves no row selected.
    QWidget *viewport = dlg.m_ctrlList->viewport();
    ClickAt(viewport, QPoint(10, viewport->height() - 3));
}

QStringList Row(const QTableWidget *list, int row)
{
    // Reads every column's text, so every cell of the row must have an item.
    QStringList texts;
    for (int c = 0; c < list->columnCount(); ++c)
        texts << list->item(row, c)->text();
    return texts;
}

class Eth2DialogUdpTest : public ::testing::Test {
protected:
    // Members are built in declaration order. m_port is therefore set before m_printers'
    // initializer reads it, and m_clock is installed before the dialog exists.
    Eth2DialogUdpTest()
        : m_scale("PRTOOL_TIME_SCALE", QStringLiteral("0.5")),
          m_printers(QStringLiteral("127.0.0.2"), m_port, [this](const QByteArray &request) {
              // Byte 2 of a request is its code. A search gets two printers' records. A set is
              // echoed back with code 0x01. Anything else, such as the commit, gets no answer.
              if (request[2] == kEth2Search)
                  return std::vector<QByteArray>{
                      Reply("192.168.1.20", "00:11:22:33:44:20", false, 6001, kEth2ModelPaldo),
                      Reply("192.168.1.21", "00:11:22:33:44:21", true, 9100, 0)};
              // The printer of the set's MAC answers with its record.
              QByteArray answer = request;
              answer[2] = 0x01;
              return request[2] == kEth2Set ? std::vector<QByteArray>{answer}
                                            : std::vector<QByteArray>{};
          })
    {
        // Requests go to the loopback address the fake printer listens on. The dialog is shown so
        // its list has a laid-out viewport for the position-based clicks.
        m_dlg.m_netSettings.broadcastAddress = QStringLiteral("127.0.0.2");
        m_dlg.m_netSettings.port = m_port;
        m_dlg.show();
    }

    // PRTOOL_TIME_SCALE is set to 0.5 only while the fixture lives.
    ScopedEnv m_scale;
    ScopedWorkDir m_dir;
    FakeDeviceTree m_tree; // no USB printer: the dialog goes onto the network
    ShortClock m_clock;
    MessageRecorder m_messages;
    quint16 m_port = FreeUdpPort();
    UdpFakePrinter m_printers;
    // Declared last, so it is destroyed first, while the fake printer and the short clock it used
    // still exist.
    CEth2_SetUp m_dlg;
};

TEST_F(Eth2DialogUdpTest, SearchListsThePrintersAndARowClickFillsTheFields)
{
    ASSERT_TRUE(m_printers.Ok());
    // The search runs to its end inside click(): the rows and the notice are already there when it
    // returns.
    m_dlg.m_btnSearch->click();
    ASSERT_EQ(m_dlg.m_ctrlList->rowCount(), 2);
    EXPECT_EQ(Row(m_dlg.m_ctrlList, 0),
              QStringList({"192.168.1.20", "6001", "255.255.255.0", "192.168.1.1",
                           "00:11:22:33:44:20", "PALDO-100"}));
    // A DHCP printer's address is listed with " (DHCP)" after it.
    EXPECT_EQ(Row(m_dlg.m_ctrlList, 1)[0], QStringLiteral("192.168.1.21 (DHCP)"));
    ASSERT_EQ(m_messages.Messages().size(), 1u);
    EXPECT_EQ(m_messages.Messages()[0].text, QStringLiteral("The printer has finished searching."));
    EXPECT_EQ(m_messages.Messages()[0].caption, QStringLiteral("Notice"));
    ASSERT_EQ(m_printers.Requests().size(), 1u);
    // Exactly one datagram went out, byte for byte a search request.
    EXPECT_EQ(m_printers.Requests()[0], Eth2_SearchRequest().ToBytes());
    // Change stays disabled until a row is picked.
    EXPECT_FALSE(m_dlg.m_btnChange->isEnabled());

    ClickRow(m_dlg, 1);
    EXPECT_TRUE(m_dlg.m_btnChange->isEnabled());
    EXPECT_TRUE(m_dlg.m_chkDhcp->isChecked());
    EXPECT_TRUE(m_dlg.m_ctrlIP->isEnabled()); // a row's tick changes no field
    EXPECT_EQ(m_dlg.m_ctrlIP->text(), QStringLiteral("192.168.1.21"));
    EXPECT_EQ(m_dlg.m_editPort->text(), QStringLiteral("9100"));
    EXPECT_EQ(m_dlg.m_ctrlSubnet->text(), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(m_dlg.m_ctrlGateway->text(), QStringLiteral("192.168.1.1"));
    EXPECT_EQ(m_dlg.m_strMac, QStringLiteral("00:11:22:33:44:21"));

    ClickRow(m_dlg, 0);
    EXPECT_FALSE(m_dlg.m_chkDhcp->isChecked());
    EXPECT_EQ(m_dlg.m_nPort, 6001);
    EXPECT_EQ(m_dlg.m_strMac, QStringLiteral("00:11:22:33:44:20"));

    // A click on empty list space deselects, and Change is disabled again.
    ClickBelowRows(m_dlg);
    EXPECT_FALSE(m_dlg.m_btnChange->isEnabled());

    // The user's tick makes the address fields read-only, clearing it not.
    m_dlg.m_chkDhcp->click();
    for (QWidget *field : {m_dlg.m_ctrlIP, m_dlg.m_ctrlSubnet, m_dlg.m_ctrlGateway})
        EXPECT_FALSE(field->isEnabled());
    m_dlg.m_chkDhcp->click();
    for (QWidget *field : {m_dlg.m_ctrlIP, m_dlg.m_ctrlSubnet, m_dlg.m_ctrlGateway})
        EXPECT_TRUE(field->isEnabled());

    // A second search starts over and disables the change until a click.
    ClickRow(m_dlg, 0);
    m_dlg.m_btnSearch->click();
    EXPECT_EQ(m_dlg.m_ctrlList->rowCount(), 2);
    EXPECT_FALSE(m_dlg.m_btnChange->isEnabled());
}

TEST_F(Eth2DialogUdpTest, ChangeChecksThePortAsksAndSendsSetThenCommit)
{
    ASSERT_TRUE(m_printers.Ok());
    m_dlg.m_btnSearch->click();
    ClickRow(m_dlg, 0);
    m_messages.Clear();

    // The ports checked are 1023 just below the range, 65535 just above it, 515 well below, and
    // "x", which is not a number. Each is refused with the same text, no question is asked, and
    // Change stays enabled.
    for (const char *port : {"1023", "65535", "515", "x"}) {
        m_dlg.m_editPort->setText(QString::fromLatin1(port));
        m_dlg.m_btnChange->click();
        ASSERT_EQ(m_messages.Texts(),
                  QStringList{QStringLiteral("Please enter PORT number between 1024 ~ 65534.")})
            << port;
        EXPECT_TRUE(m_dlg.m_btnChange->isEnabled()) << port;
        m_messages.Clear();
    }

    m_dlg.m_editPort->setText(QStringLiteral("1024"));
    // The queued No answers the confirmation. After it, Change is disabled and no set or commit is
    // sent.
    m_messages.Answer({IDNO});
    m_dlg.m_btnChange->click();
    EXPECT_EQ(m_messages.Texts(),
              QStringList{QStringLiteral("Do you want to change the Network Settings?.")});
    EXPECT_EQ(m_messages.Messages()[0].buttons, MsgButtons::YesNo);
    EXPECT_FALSE(m_dlg.m_btnChange->isEnabled());
    EXPECT_EQ(m_printers.Requests().size(), 1u); // only the search
    m_messages.Clear();

    // Picking the row again re-enables Change after the declined question.
    ClickRow(m_dlg, 0);
    m_dlg.m_ctrlIP->setText(QStringLiteral("192.168.1.77"));
    m_dlg.m_editPort->setText(QStringLiteral("65534"));
    // Row 0 has DHCP off, so this click turns it on, and the expected record carries true.
    m_dlg.m_chkDhcp->click();
    m_messages.Answer({IDYES});
    m_dlg.m_btnChange->click();
    EXPECT_EQ(m_messages.Texts(),
              QStringList({"Do you want to change the Network Settings?.",
                           "Update Complete.\nPlease wait beep the buzzer and automatically "
                           "restart printer."}));
    EXPECT_FALSE(m_dlg.m_btnChange->isEnabled());
    // The set's answer yields "Update Complete." The test still pumps events until the third
    // datagram, the commit, has arrived.
    ASSERT_TRUE(PumpUntil([&] { return m_printers.Requests().size() == 3; }));
    Eth2NetRecord expected = ::Eth2_TextToRecord(
        QStringLiteral("192.168.1.77"), QStringLiteral("255.255.255.0"),
        QStringLiteral("192.168.1.1"), QStringLiteral("00:11:22:33:44:20"), 65534, true, kEth2Set);
    EXPECT_EQ(m_printers.Requests()[1], expected.ToBytes());
    expected.code = kEth2Commit;
    EXPECT_EQ(m_printers.Requests()[2], expected.ToBytes());
}

// Each field's incomplete address is refused before anything is sent: the
// record would carry "192.168.1" as 192.168.1.1, an empty gateway as 0.0.0.0.
TEST_F(Eth2DialogUdpTest, ChangeRefusesAnIncompleteAddressBeforeSendingAnything)
{
    ASSERT_TRUE(m_printers.Ok());
    m_dlg.m_btnSearch->click();
    ClickRow(m_dlg, 0);
    m_messages.Clear();

    struct Field {
        IpAddressEdit *edit;
        const char *label;
    };
    const Field fields[] = {
        {m_dlg.m_ctrlIP, "IP"}, {m_dlg.m_ctrlSubnet, "Subnet"}, {m_dlg.m_ctrlGateway, "Gateway"}};
    for (const Field &field : fields) {
        // Each text is tried in each field: three numbers, empty, two numbers, and three numbers
        // with a trailing dot.
        for (const char *text : {"192.168.1", "", "10.1", "192.168.1."}) {
            // Re-picking the row restores every field from the row, so only the field under test
            // is wrong.
            ClickRow(m_dlg, 0);
            field.edit->setText(QString::fromLatin1(text));
            // A Yes is queued so that a wrongly asked question would lead straight to sending. The
            // expected texts show the refusal alone, with no question.
            m_messages.Answer({IDYES});
            m_dlg.m_btnChange->click();
            ASSERT_EQ(m_messages.Texts(),
                      QStringList{QStringLiteral("The %1 address is incomplete. Please enter "
                                                 "four numbers from 0 to 255.")
                                      .arg(QLatin1String(field.label))})
                << field.label << " '" << text << "'";
            EXPECT_TRUE(m_dlg.m_btnChange->isEnabled()) << field.label << " '" << text << "'";
            m_messages.Clear();
        }
    }
    // Only the search went out.
    EXPECT_EQ(m_printers.Requests().size(), 1u);

    // Whole addresses go as they read, leading zeros aside.
    ClickRow(m_dlg, 0);
    // Each part is read as decimal despite the leading zeros. 192, 168, 1 and 77 give C0 A8 01 4D;
    // read as octal, 077 would give 3F instead.
    m_dlg.m_ctrlIP->setText(QStringLiteral("192.168.001.077"));
    m_messages.Answer({IDYES});
    m_dlg.m_btnChange->click();
    ASSERT_TRUE(PumpUntil([&] { return m_printers.Requests().size() == 3; }));
    // The address occupies bytes 3 to 6 of the set record.
    EXPECT_EQ(m_printers.Requests()[1].mid(3, 4), QByteArray::fromHex("C0A8014D"));
}

// The change's set record was answered by nobody: no "Update Complete.", but
// the commit went out and the printer may have taken the settings.
TEST_F(Eth2DialogUdpTest, AChangeNobodyAnsweredIsNotComplete)
{
    const quint16 port = FreeUdpPort();
    // This script answers only the search, so the set and commit go unanswered.
    UdpFakePrinter silent(QStringLiteral("127.0.0.2"), port, [](const QByteArray &request) {
        return request[2] == kEth2Search
                   ? std::vector<QByteArray>{Reply("192.168.1.20", "00:11:22:33:44:20", false, 6001,
                                                   kEth2ModelPaldo)}
                   : std::vector<QByteArray>{};
    });
    ASSERT_TRUE(silent.Ok());
    // This dialog talks to the silent printer on its own port. The fixture's dialog is left idle.
    CEth2_SetUp dlg;
    dlg.m_netSettings.broadcastAddress = QStringLiteral("127.0.0.2");
    dlg.m_netSettings.port = port;
    dlg.show();
    dlg.m_btnSearch->click();
    ClickRow(dlg, 0);
    m_messages.Clear();
    m_messages.Answer({IDYES});
    dlg.m_btnChange->click();
    // After Yes, the text names the row's MAC and is given in place of "Update Complete.".
    EXPECT_EQ(m_messages.Texts(),
              QStringList({"Do you want to change the Network Settings?.",
                           "No printer with the MAC address 00:11:22:33:44:20 answered the new "
                           "settings, but they were sent: the printer may restart with them.\n"
                           "Search again to see the printer's settings."}));
    EXPECT_FALSE(dlg.m_btnChange->isEnabled());
    // The commit still follows the set.
    ASSERT_TRUE(PumpUntil([&] { return silent.Requests().size() == 3; }));
    // Byte 2 of the third datagram is the commit code.
    EXPECT_EQ(silent.Requests()[2][2], kEth2Commit);
}

// A busy segment: another PC searching whenever this one sends, another PC
// changing A's settings, two printers with A's MAC and printer B. The rows
// are the three printers, once each; both rows of A's MAC say so, and a
// change for it is refused with nothing sent, while B can be changed.
TEST_F(Eth2DialogUdpTest, BusySegmentListsPrintersOnlyAndRefusesASharedMac)
{
    const QString macA = QStringLiteral("00:1D:9A:00:00:0A");
    // There are five far ends on loopback addresses. A PC at .9 is chatty, a requester at .8 uses
    // A's MAC, printers at .3 and .5 both have A's MAC, and printer B is at .4.
    const std::vector<FarEnd> ends = {
        {FarEnd::ChattyPc, QStringLiteral("127.0.0.9"), QString(), QString()},
        {FarEnd::StrayRequester, QStringLiteral("127.0.0.8"), macA, QString()},
        {FarEnd::Printer, QStringLiteral("127.0.0.3"), macA, QStringLiteral("192.168.1.30")},
        {FarEnd::Printer, QStringLiteral("127.0.0.5"), macA, QStringLiteral("192.168.1.50")},
        {FarEnd::Printer, QStringLiteral("127.0.0.4"), QStringLiteral("00:1D:9A:00:00:0B"),
         QStringLiteral("192.168.1.40")},
    };
    const quint16 port = FreeUdpPort();
    auto segment = std::make_unique<FakeNetSegment>(port, ends);
    ASSERT_TRUE(segment->Ok());
    CEth2_SetUp dlg;
    dlg.m_netSettings.broadcastAddress = FakeNetSegment::Address();
    dlg.m_netSettings.port = port;
    dlg.show();

    dlg.m_btnSearch->click();
    // Only the three printers become rows. The other PCs' traffic on the port is not listed.
    ASSERT_EQ(dlg.m_ctrlList->rowCount(), 3);
    const QString shared = QStringLiteral("PALDO-100 (same MAC as another printer)");
    // Rows follow the order of the printers among the far ends: .30, .50, then B at .40. Both of
    // A's rows carry the shared-MAC note in the ID column.
    EXPECT_EQ(Row(dlg.m_ctrlList, 0),
              QStringList({"192.168.1.30", "6001", "255.255.255.0", "192.168.1.1", macA, shared}));
    EXPECT_EQ(Row(dlg.m_ctrlList, 1)[kColIp], QStringLiteral("192.168.1.50"));
    EXPECT_EQ(Row(dlg.m_ctrlList, 1)[kColId], shared);
    EXPECT_EQ(Row(dlg.m_ctrlList, 2)[kColIp], QStringLiteral("192.168.1.40"));
    EXPECT_EQ(Row(dlg.m_ctrlList, 2)[kColId], QStringLiteral("PALDO-100"));
    EXPECT_EQ(m_messages.Texts(),
              QStringList{QStringLiteral("The printer has finished searching.")});

    // Both rows with A's MAC are refused with one message and no confirmation, although a Yes is
    // queued.
    for (int row : {0, 1}) {
        m_messages.Clear();
        ClickRow(dlg, row);
        EXPECT_EQ(dlg.m_strMac, macA);
        m_messages.Answer({IDYES});
        dlg.m_btnChange->click();
        EXPECT_EQ(m_messages.Texts(),
                  QStringList{QStringLiteral(
                      "More than one printer answered with the MAC address 00:1D:9A:00:00:0A: new "
                      "settings would reach all of them, so nothing was sent.\nUnplug one of them "
                      "from the network and search again.")})
            << row;
    }
    EXPECT_EQ(segment->Requests().size(), 1u) << "only the search went out";

    m_messages.Clear();
    ClickRow(dlg, 2);
    dlg.m_ctrlIP->setText(QStringLiteral("192.168.1.77"));
    m_messages.Answer({IDYES});
    dlg.m_btnChange->click();
    EXPECT_EQ(m_messages.Texts(),
              QStringList({"Do you want to change the Network Settings?.",
                           "Update Complete.\nPlease wait beep the buzzer and automatically "
                           "restart printer."}));
    ASSERT_TRUE(PumpUntil([&] { return segment->Requests().size() == 3; }));
    // Held takes the far end's index: 4 is B, now at .77, while A's two printers, 2 and 3, keep
    // their addresses.
    EXPECT_EQ(Eth2_RowTexts(segment->Held(4))[kColIp], QStringLiteral("192.168.1.77"));
    EXPECT_EQ(Eth2_RowTexts(segment->Held(2))[kColIp], QStringLiteral("192.168.1.30"));
    EXPECT_EQ(Eth2_RowTexts(segment->Held(3))[kColIp], QStringLiteral("192.168.1.50"));

    // One of the two unplugged, a new search lifts the refusal.
    segment.reset();
    FakeNetSegment unplugged(port, {ends[2]});
    ASSERT_TRUE(unplugged.Ok());
    dlg.m_btnSearch->click();
    // With A's MAC now seen once, its row has no shared-MAC note and the change completes.
    ASSERT_EQ(dlg.m_ctrlList->rowCount(), 1);
    EXPECT_EQ(Row(dlg.m_ctrlList, 0)[kColId], QStringLiteral("PALDO-100"));
    m_messages.Clear();
    ClickRow(dlg, 0);
    dlg.m_ctrlIP->setText(QStringLiteral("192.168.1.88"));
    m_messages.Answer({IDYES});
    dlg.m_btnChange->click();
    EXPECT_EQ(m_messages.Texts().value(1), QStringLiteral("Update Complete.\nPlease wait beep the "
                                                          "buzzer and automatically restart "
                                                          "printer."));
    ASSERT_TRUE(PumpUntil([&] { return unplugged.Requests().size() == 3; }));
    // Held(0) is the segment's only far end.
    EXPECT_EQ(Eth2_RowTexts(unplugged.Held(0))[kColIp], QStringLiteral("192.168.1.88"));
}

TEST(Eth2DialogKorean, TextsOfSharedMacsAndUnconfirmedChanges)
{
    ScopedWorkDir dir;
    // ScopedSystemLocale is pointed at a locale file naming a Korean UTF-8 LANG.
    WriteFileBytes(dir.File("locale"), "LANG=ko_KR.UTF-8\n");
    ScopedSystemLocale korean(dir.File("locale"));
    const QString mac = QStringLiteral("00:1D:9A:00:00:0A");
    EXPECT_EQ(Eth2_SharedMacNote(), QStringLiteral("다른 프린터와 같은 MAC 주소"));
    const Eth2MessageText shared = Eth2_SharedMacText(mac);
    EXPECT_EQ(shared.text, QStringLiteral("MAC 주소가 00:1D:9A:00:00:0A인 프린터가 둘 이상 "
                                          "응답했습니다. 새 설정이 모든 프린터에 적용되므로 "
                                          "아무것도 보내지 않았습니다.\n그중 한 대를 "
                                          "네트워크에서 분리한 뒤 다시 검색하십시오."));
    // The shared-MAC text takes the same caption as the Korean port error, and the unconfirmed
    // text the same caption as the Korean search notice.
    EXPECT_EQ(shared.caption, QStringLiteral("에러"));
    const Eth2MessageText unconfirmed = Eth2_UnconfirmedText(mac);
    EXPECT_EQ(unconfirmed.text,
              QStringLiteral("MAC 주소가 00:1D:9A:00:00:0A인 프린터가 새 설정에 응답하지 "
                             "않았지만 설정은 전송되었습니다. 프린터가 새 설정으로 다시 시작할 "
                             "수 있습니다.\n프린터를 다시 검색하여 설정을 확인하십시오."));
    EXPECT_EQ(unconfirmed.caption, QStringLiteral("알림"));
}

// Nothing to send the broadcast by: said so, instead of a finished search or
// a completed change.
TEST_F(Eth2DialogUdpTest, ARequestThatLeftByNoInterfaceIsTold)
{
    // This is skipped, with the reason, where network namespaces cannot be used.
    if (const QString why = NetNamespacesUnusable(); !why.isEmpty())
        GTEST_SKIP() << NetNamespacesSkipText(why).toStdString();
    ScopedEmptyNetwork empty;
    ASSERT_TRUE(empty.Ok());
    CEth2_SetUp dlg;
    // The limited broadcast address is the target, with no interface to carry it.
    dlg.m_netSettings.broadcastAddress = QStringLiteral("255.255.255.255");
    dlg.m_netSettings.port = m_port;
    dlg.show();
    dlg.m_btnSearch->click();
    ASSERT_EQ(m_messages.Messages().size(), 1u);
    EXPECT_TRUE(m_messages.Messages()[0].text.startsWith(QStringLiteral(
        "The request could not be sent on any network interface (255.255.255.255: ")))
        << m_messages.Messages()[0].text.toStdString();
    // Only the sending failure is shown. There is no finished-search notice and no rows.
    EXPECT_EQ(dlg.m_ctrlList->rowCount(), 0);
    m_messages.Clear();

    // A row as a search before would have left it.
    dlg.Eth2_AddRow(*Eth2NetRecord::FromBytes(
        Reply("192.168.1.20", "00:11:22:33:44:20", false, 6001, kEth2ModelPaldo)));
    ClickRow(dlg, 0);
    m_messages.Answer({IDYES});
    dlg.m_btnChange->click();
    // Exactly two messages appear: the confirmation, then the sending failure instead of "Update
    // Complete.".
    ASSERT_EQ(m_messages.Texts().size(), 2);
    EXPECT_TRUE(m_messages.Texts()[1].startsWith(
        QStringLiteral("The request could not be sent on any network interface")));
}

TEST_F(Eth2DialogUdpTest, MessagesAreKoreanOnAKoreanSystem)
{
    WriteFileBytes(m_dir.File("locale"), "LANG=ko_KR.UTF-8\n");
    ScopedSystemLocale korean(m_dir.File("locale"));
    CEth2_SetUp dlg;
    // The settings are copied so the new dialog reaches the fixture's fake printer. It is made
    // after the Korean locale is in place.
    dlg.m_netSettings = m_dlg.m_netSettings;
    dlg.m_btnSearch->click();
    ASSERT_EQ(m_messages.Messages().size(), 1u);
    EXPECT_EQ(m_messages.Messages()[0].text, QStringLiteral("검색 완료"));
    EXPECT_EQ(m_messages.Messages()[0].caption, QStringLiteral("알림"));
    ClickRow(dlg, 0);
    // Port 80 is refused before any question, so no answer is queued.
    dlg.m_editPort->setText(QStringLiteral("80"));
    dlg.m_btnChange->click();
    EXPECT_EQ(m_messages.Messages()[1].text,
              QStringLiteral("포트번호는 1024 ~ 65534 범위의 값으로 입력해 주시기 바랍니다."));
    EXPECT_EQ(m_messages.Messages()[1].caption, QStringLiteral("에러"));
}

// printer-sim as the printer on the USB cable.
class Eth2DialogUsbTest : public ::testing::Test {
protected:
    Eth2DialogUsbTest() : m_scale("PRTOOL_TIME_SCALE", QStringLiteral("0.5")) {}
    // The destructor body runs before the members are destroyed. The simulator is therefore
    // stopped, with up to 5 s to finish, before m_tmp deletes its state directory.
    ~Eth2DialogUsbTest() override
    {
        m_sim.terminate();
        m_sim.waitForFinished(5000);
    }

    bool StartSim(const QStringList &extra = {})
    {
        // The simulator runs with TCP off and its state and USB tree under the temporary
        // directory, followed by any extra arguments.
        m_sim.start(QStringLiteral(PRINTER_SIM_BIN),
                    QStringList{"--state", m_tmp.filePath("sim"), "--tcp", "off", "--usb-tree",
                                m_tmp.filePath("usb")} +
                        extra);
        QByteArray out;
        // Output is gathered for up to 10 s until the ready line appears. Each round blocks at
        // most 10 ms waiting for output.
        if (!PumpUntil(
                [&] {
                    m_sim.waitForReadyRead(10);
                    out += m_sim.readAllStandardOutput();
                    return out.contains("printer-sim ready");
                },
                10000))
            return false;
        // Each "export NAME=value" line becomes a scoped variable. The name runs from offset 7,
        // just past "export ", up to the '=', and single quotes are dropped from the value. For
        // example, "export FOO='/tmp/x'" sets FOO to /tmp/x.
        for (const QByteArray &line : out.split('\n')) {
            if (!line.startsWith("export "))
                continue;
            const int eq = line.indexOf('=');
            m_env.push_back(
                std::make_unique<ScopedEnv>(line.mid(7, eq - 7).constData(),
                                            QString::fromLocal8Bit(line.mid(eq + 1)).remove('\'')));
        }
        // Success requires exactly two exports in total. Because m_env keeps growing, a second
        // StartSim in one test would fail.
        return m_env.size() == 2;
    }
    QString SimLog() const
    {
        // Returns an empty string until the log exists, so the PumpUntil checks built on it simply
        // keep waiting.
        QFile f(m_tmp.filePath("sim/sim.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    ScopedEnv m_scale;
    QTemporaryDir m_tmp;
    QProcess m_sim;
    // These restore the exported variables when the fixture ends.
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
    ShortClock m_clock;
    MessageRecorder m_messages;
};

// In a language that writes decimals with a comma, as Qt sets LC_NUMERIC
// from the user's: the printer's "1.11" is still new enough.
TEST_F(Eth2DialogUsbTest, SearchAndChangeGoOverTheCableNotTheNetwork)
{
    // The comma-decimal locale is set up under the temporary directory and made the numeric locale
    // before the simulator and the dialog start.
    const CommaLocale comma(m_tmp.path());
    ASSERT_TRUE(comma.Ok()) << comma.Why().toStdString();
    const ScopedNumericLocale numeric(comma);
    ASSERT_TRUE(numeric.Ok());
    ASSERT_TRUE(StartSim());
    const quint16 port = FreeUdpPort();
    // This fake answers nothing and only records. It is used at the end to show that nothing
    // reached the network.
    UdpFakePrinter network(QStringLiteral("127.0.0.2"), port,
                           [](const QByteArray &) { return std::vector<QByteArray>{}; });
    CEth2_SetUp dlg;
    dlg.m_netSettings.broadcastAddress = QStringLiteral("127.0.0.2");
    dlg.m_netSettings.port = port;
    dlg.show();

    dlg.m_btnSearch->click();
    ASSERT_EQ(dlg.m_ctrlList->rowCount(), 1);
    const QStringList row = Row(dlg.m_ctrlList, 0);
    // These are the simulator's starting address, port, mask and gateway, as listed before the
    // change.
    EXPECT_EQ(row.mid(0, 4), QStringList({"127.0.0.1", "6001", "255.0.0.0", "0.0.0.0"}));
    EXPECT_EQ(row[5], QStringLiteral("PALDO-100"));
    EXPECT_EQ(m_messages.Texts(),
              QStringList{QStringLiteral("The printer has finished searching.")});
    m_messages.Clear();

    ClickRow(dlg, 0);
    dlg.m_ctrlIP->setText(QStringLiteral("192.168.5.6"));
    dlg.m_ctrlSubnet->setText(QStringLiteral("255.255.255.0"));
    dlg.m_ctrlGateway->setText(QStringLiteral("192.168.5.1"));
    dlg.m_editPort->setText(QStringLiteral("9100"));
    m_messages.Answer({IDYES});
    dlg.m_btnChange->click();
    EXPECT_EQ(m_messages.Texts().size(), 2);
    EXPECT_TRUE(m_messages.Texts().value(1).startsWith(QStringLiteral("Update Complete.")));
    EXPECT_FALSE(dlg.m_btnChange->isEnabled());
    // The simulator logs the set it received over USB. The test waits up to 10 s for that line.
    ASSERT_TRUE(
        PumpUntil([&] { return SimLog().contains("set over USB: ip 192.168.5.6"); }, 10000));

    // A second search replaces the row.
    dlg.m_btnSearch->click();
    ASSERT_EQ(dlg.m_ctrlList->rowCount(), 1);
    EXPECT_EQ(Row(dlg.m_ctrlList, 0).mid(0, 4),
              QStringList({"192.168.5.6", "9100", "255.255.255.0", "192.168.5.1"}));
    EXPECT_TRUE(network.Requests().empty()) << "nothing goes onto the network";
}

// As scripts/run sets it up: the virtual printer's UDP side on 127.0.0.2 and
// the dialog's requests pointed there through the environment.
TEST_F(Eth2DialogUsbTest, FindsTheVirtualPrinterOnTheNetworkAndChangesItsAddress)
{
    const quint16 port = FreeUdpPort();
    m_sim.start(QStringLiteral(PRINTER_SIM_BIN),
                {"--state", m_tmp.filePath("sim"), "--tcp", "off", "--udp",
                 QStringLiteral("127.0.0.2:%1").arg(port)});
    QByteArray out;
    ASSERT_TRUE(PumpUntil([&] {
        m_sim.waitForReadyRead(10);
        out += m_sim.readAllStandardOutput();
        return out.contains("printer-sim ready");
    }));
    // An empty device tree, with no USB printer, sends the dialog onto the network.
    FakeDeviceTree noUsb;
    // Both variables are set before the dialog is made. Nothing else points it at the simulator.
    ScopedEnv address("PRTOOL_NETCFG_BROADCAST", QStringLiteral("127.0.0.2"));
    ScopedEnv udpPort("PRTOOL_NETCFG_PORT", QString::number(port));
    CEth2_SetUp dlg;
    dlg.show();

    dlg.m_btnSearch->click();
    ASSERT_EQ(dlg.m_ctrlList->rowCount(), 1);
    EXPECT_EQ(Row(dlg.m_ctrlList, 0).mid(0, 4),
              QStringList({"127.0.0.2", "6001", "255.0.0.0", "0.0.0.0"}));
    ClickRow(dlg, 0);
    dlg.m_ctrlIP->setText(QStringLiteral("10.20.30.40"));
    m_messages.Answer({IDYES});
    dlg.m_btnChange->click();
    // The test waits until the simulator logs the commit carrying the new address.
    ASSERT_TRUE(PumpUntil([&] { return SimLog().contains("committed over UDP: ip 10.20.30.40"); }));
    dlg.m_btnSearch->click();
    ASSERT_EQ(dlg.m_ctrlList->rowCount(), 1);
    EXPECT_EQ(Row(dlg.m_ctrlList, 0)[0], QStringLiteral("10.20.30.40"));
}

TEST_F(Eth2DialogUsbTest, OldFirmwareStopsTheSearch)
{
    ASSERT_TRUE(StartSim({"--firmware-version", "1.04"}));
    CEth2_SetUp dlg;
    dlg.show();
    // The search ends with the firmware notice alone: no rows and no finished-search notice.
    dlg.m_btnSearch->click();
    EXPECT_EQ(dlg.m_ctrlList->rowCount(), 0);
    ASSERT_EQ(m_messages.Messages().size(), 1u);
    EXPECT_EQ(m_messages.Messages()[0].text,
              QStringLiteral("F/W version is low. Please update printer latest F/W."));
    EXPECT_EQ(m_messages.Messages()[0].caption, QStringLiteral("Notice"));
    EXPECT_FALSE(SimLog().contains("08 04 30"));
}

} // namespace
