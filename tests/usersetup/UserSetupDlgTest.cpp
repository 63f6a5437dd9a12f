// The advanced user setup dialog offscreen, driven through its buttons, over
// a pseudo-terminal serial printer and a parallel port standing in as one.

#include "tests/ports/PortTestSupport.h"
#include "tests/usersetup/FakeSetupPrinter.h"

#include "core/AppProfile.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "core/PrinterModels.h"
#include "ports/Delivery.h"
#include "usersetup/ui/UserSetup2Dlg.h"
#include "ethlink/ethlink.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>

#include <optional>

namespace {

// On a serial line a set is over once the restarted printer was asked for
// the check after "OUT".
QByteArray SetEnd()
{
    return SetupOutFrame() + PrinterCheckCommand();
}

class UserSetupDlgTest : public PortTest {
protected:
    explicit UserSetupDlgTest(const char *locale = "LANG=en_US.UTF-8\n")
        : m_locale(LocaleFile(m_workDir, locale))
    {
        AppProfile().SetProfilePath(m_workDir.File(QStringLiteral("prtool.INI")));
        g_Port = CPorts();
        g_strPort = m_pty.SlavePath();
        g_Port.m_dwBaudRate = 115200;
        g_Port.m_nDataBits = 8;
        g_Port.m_nParity = 0;
        g_Port.m_nStopBits = 0;
        g_Port.m_nFlowCtrl = 1;
        g_nModel = 1;
    }
    ~UserSetupDlgTest() override
    {
        g_Port.Close();
        g_Port = CPorts();
    }

    static QString LocaleFile(const ScopedWorkDir &dir, const char *contents)
    {
        WriteFileBytes(dir.File(QStringLiteral("locale")), contents);
        return dir.File(QStringLiteral("locale"));
    }

    static QAbstractButton *ButtonOf(const CUserSetup2Dlg &d, int id)
    {
        return static_cast<QAbstractButton *>(d.Control(id));
    }
    static void Click(const CUserSetup2Dlg &d, int id) { ButtonOf(d, id)->click(); }
    static QString TextOf(const CUserSetup2Dlg &d, int id)
    {
        if (auto *label = qobject_cast<QLabel *>(d.Control(id)))
            return label->text();
        if (auto *edit = qobject_cast<QLineEdit *>(d.Control(id)))
            return edit->text();
        if (auto *combo = qobject_cast<QComboBox *>(d.Control(id)))
            return combo->currentText();
        return ButtonOf(d, id)->text();
    }
    static bool Checked(const CUserSetup2Dlg &d, int id) { return ButtonOf(d, id)->isChecked(); }

    ScopedSystemLocale m_locale;
    ShortenedClock m_quick{10};
    PtyPair m_pty;
};

TEST_F(UserSetupDlgTest, GetValueFillsTheControlsAndExitReleasesThePort)
{
    FakeSetupPrinter printer(m_pty.Master(), SampleSetupValues());
    const int before = OpenDescriptorCount();
    {
        CUserSetup2Dlg dialog;
        ASSERT_FALSE(dialog.InitFailed());
        EXPECT_EQ(g_Port.m_bConnected, 1);
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(kTitleUserSetup));
        // Before a read no bell type is chosen: nothing to count " / 5" of.
        EXPECT_EQ(TextOf(dialog, 1069), QString());
        EXPECT_EQ(TextOf(dialog, 1021), QStringLiteral("Times"));
        Click(dialog, 1032);
        ASSERT_TRUE(PumpUntil([&] { return TextOf(dialog, 1025) == QStringLiteral("1A2B"); }));
        ASSERT_TRUE(PumpUntil([&] { return TextOf(dialog, 1063) == QStringLiteral("260"); }));
        EXPECT_TRUE(Checked(dialog, 1037)); // 58mm
        EXPECT_EQ(TextOf(dialog, 1067), QStringLiteral("32 Column"));
        EXPECT_TRUE(dialog.Control(1067)->isEnabled());
        EXPECT_TRUE(Checked(dialog, 1006)); // 2Color
        EXPECT_EQ(TextOf(dialog, 1055), QStringLiteral("DARK"));
        EXPECT_TRUE(dialog.Control(1055)->isEnabled());
        EXPECT_EQ(TextOf(dialog, 1054), QStringLiteral("16| PC1252 (Windows CP)"));
        EXPECT_EQ(TextOf(dialog, 1069), QStringLiteral("VELTO Melody 1"));
        EXPECT_EQ(TextOf(dialog, 1021), QStringLiteral(" / 5"));
        EXPECT_TRUE(Checked(dialog, 1072)); // stop bits TWO
        EXPECT_EQ(TextOf(dialog, 1029), QStringLiteral("12"));
        Click(dialog, 1070);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(g_Port.m_bConnected, 0);
        EXPECT_EQ(g_Port.m_hNotifyWnd.data(), nullptr);
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(UserSetupDlgTest, InterlocksAndTheirQuestions)
{
    FakeSetupPrinter printer(m_pty.Master(), SampleSetupValues());
    CUserSetup2Dlg dialog;
    // 2Color, then water mark Enable answered Yes: Black, Enable, up-side Disable.
    Click(dialog, 1006);
    EXPECT_TRUE(dialog.Control(1055)->isEnabled());
    m_messages.Answer({IDYES});
    Click(dialog, 1011);
    EXPECT_TRUE(Checked(dialog, 1004));
    EXPECT_TRUE(Checked(dialog, 1011));
    EXPECT_TRUE(Checked(dialog, 1092));
    EXPECT_FALSE(dialog.Control(1055)->isEnabled());
    EXPECT_TRUE(dialog.Control(1026)->isEnabled());
    ASSERT_EQ(m_messages.Texts().size(), 1);
    EXPECT_EQ(m_messages.Messages().back().caption, QStringLiteral("Notice"));

    // 2Color with the water mark on, answered No: back to Black.
    m_messages.Answer({IDNO});
    Click(dialog, 1006);
    EXPECT_TRUE(Checked(dialog, 1004));
    EXPECT_TRUE(Checked(dialog, 1011));
    EXPECT_FALSE(dialog.Control(1055)->isEnabled());
    // Up-side print Enable with the water mark on is undone with the message.
    Click(dialog, 1091);
    EXPECT_TRUE(Checked(dialog, 1092));
    EXPECT_TRUE(m_messages.Texts().last().startsWith(QStringLiteral("If WaterMark/Two Color")));
    // 58mm selects "32 Column"; 80mm disables the column list.
    Click(dialog, 1037);
    EXPECT_EQ(TextOf(dialog, 1067), QStringLiteral("32 Column"));
    Click(dialog, 1039);
    EXPECT_FALSE(dialog.Control(1067)->isEnabled());
    Click(dialog, 1070);
}

TEST_F(UserSetupDlgTest, DefaultThenSetWarnsOfStopBitsAndWritesThem)
{
    FakeSetupPrinter printer(m_pty.Master(), SampleSetupValues());
    CUserSetup2Dlg dialog;
    m_messages.Answer({IDYES});
    Click(dialog, 1059);
    EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(kMsgConfirmDefaults)});
    EXPECT_TRUE(dialog.StopBitChanged());
    EXPECT_TRUE(Checked(dialog, 1071));
    EXPECT_EQ(TextOf(dialog, 1068), QStringLiteral("4"));
    Click(dialog, 1052);
    EXPECT_EQ(m_messages.Texts().last(), MsgText(kMsgStopBitsWarning));
    EXPECT_FALSE(dialog.StopBitChanged());
    ASSERT_TRUE(PumpUntil([&] { return printer.Received().endsWith(SetEnd()); }));
    EXPECT_TRUE(printer.Received().contains(QByteArray::fromHex("FD0001FC3034FA0000FF0000000004")));
    Click(dialog, 1070);
}

TEST_F(UserSetupDlgTest, MarginAbove512IsRefusedAndNothingSent)
{
    FakeSetupPrinter printer(m_pty.Master(), SampleSetupValues());
    CUserSetup2Dlg dialog;
    static_cast<QLineEdit *>(dialog.Control(1063))->setText(QStringLiteral("513"));
    Click(dialog, 1052);
    EXPECT_TRUE(m_messages.Texts().contains(MsgText(kMsgValueRange512)));
    PumpUntil([] { return false; }, 50);
    EXPECT_FALSE(printer.Received().contains(SetupInFrame()));
    Click(dialog, 1070);
}

TEST_F(UserSetupDlgTest, PaldoHidesItsControlsAndWritesNone)
{
    g_nModel = kModelPaldo100;
    FakeSetupPrinter printer(m_pty.Master(), SampleSetupValues());
    CUserSetup2Dlg dialog;
    for (const int id : {1093, 1094, 1095, 1096, 1047, 1097, 1015, 1017, 1098, 1030,
                         1031, 1099, 1022, 1023, 1101, 1033, 1036, 1106, 1041, 1042})
        EXPECT_TRUE(dialog.Control(id)->isHidden()) << id;
    EXPECT_FALSE(dialog.Control(1105)->isHidden());
    static_cast<QLineEdit *>(dialog.Control(1063))->setText(QStringLiteral("300"));
    static_cast<QLineEdit *>(dialog.Control(1025))->setText(QStringLiteral("0"));
    Click(dialog, 1052);
    ASSERT_TRUE(PumpUntil([&] { return printer.Received().endsWith(SetEnd()); }));
    EXPECT_TRUE(printer.Received().contains(QByteArray::fromHex("1D28450A0005FA2C01FF0000000004")));
    Click(dialog, 1070);
}

TEST_F(UserSetupDlgTest, ModelFourReservesTheBellAndUsbControls)
{
    g_nModel = 4;
    FakeSetupPrinter printer(m_pty.Master(), SampleSetupValues());
    CUserSetup2Dlg dialog;
    EXPECT_TRUE(dialog.Control(1105)->isHidden());
    EXPECT_FALSE(dialog.Control(1093)->isHidden());
    for (const int id : {1082, 1097, 1101, 1102, 1104})
        EXPECT_EQ(TextOf(dialog, id), QStringLiteral("Reserved")) << id;
    for (const int id :
         {1015, 1017, 1069, 1053, 1048, 1082, 1097, 1101, 1102, 1033, 1036, 1038, 1040})
        EXPECT_FALSE(dialog.Control(id)->isEnabled()) << id;
    EXPECT_TRUE(dialog.Control(1094)->isEnabled());
    Click(dialog, 1070);
}

TEST_F(UserSetupDlgTest, FailedReadLeavesOnlyExitAndDefault)
{
    CUserSetup2Dlg dialog;
    m_pty.CloseMaster();
    Click(dialog, 1032);
    EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(kMsgReadFail)});
    EXPECT_TRUE(dialog.IsFailedState());
    for (const int id : {1039, 1063, 1025, 1032, 1052, 1035})
        EXPECT_FALSE(dialog.Control(id)->isEnabled()) << id;
    EXPECT_TRUE(dialog.Control(1070)->isEnabled());
    EXPECT_TRUE(dialog.Control(1059)->isEnabled());
    EXPECT_EQ(g_Port.m_bConnected, 0);
    Click(dialog, 1070);
}

TEST_F(UserSetupDlgTest, OpenFailureEndsTheDialogAtOnce)
{
    g_strPort = QStringLiteral("/nonexistent/ttyQ");
    CUserSetup2Dlg dialog;
    EXPECT_TRUE(dialog.InitFailed());
    EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(kMsgInitFail)});
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}

TEST_F(UserSetupDlgTest, ReceiveBufferListFromTheProfile)
{
    FakeSetupPrinter printer(m_pty.Master(), SampleSetupValues());
    {
        CUserSetup2Dlg dialog;
        EXPECT_EQ(static_cast<QComboBox *>(dialog.Control(1068))->count(), 4);
        EXPECT_EQ(
            AppProfile().GetProfileString(QStringLiteral("USER"), QStringLiteral("R_BUF_SZ3")),
            QStringLiteral("4"));
        EXPECT_EQ(
            AppProfile().GetProfileString(QStringLiteral("USER"), QStringLiteral("CodePage16")),
            QStringLiteral("16|WPC1252 (Windows CP)"));
        EXPECT_EQ(
            AppProfile().GetProfileString(QStringLiteral("USER"), QStringLiteral("CodePage255")),
            QStringLiteral("254|SPACE PAGE"));
        EXPECT_TRUE(AppProfile()
                        .GetProfileString(QStringLiteral("USER"), QStringLiteral("CodePage13"))
                        .isEmpty());
        Click(dialog, 1070);
    }
    // A later entry that is not one or two digits is not offered.
    AppProfile().WriteProfileString(QStringLiteral("USER"), QStringLiteral("R_BUF_SZ4"),
                                    QStringLiteral("8"));
    AppProfile().WriteProfileString(QStringLiteral("USER"), QStringLiteral("R_BUF_SZ5"),
                                    QStringLiteral("128"));
    CUserSetup2Dlg dialog;
    auto *list = static_cast<QComboBox *>(dialog.Control(1068));
    EXPECT_EQ(list->count(), 5);
    EXPECT_EQ(list->itemText(4), QStringLiteral("8"));
    Click(dialog, 1070);
}

void Type(const CUserSetup2Dlg &d, int id, const QString &text)
{
    static_cast<QLineEdit *>(d.Control(id))->setText(text);
}

const QString kNoValueText = QStringLiteral("The left margin or the customize code has no value");

// A printer that does not answer for the margin and the code: their fields
// stay empty, Set Value says so and sends nothing; typed in, they are written.
TEST_F(UserSetupDlgTest, PartialReadLeavesFieldsEmptyAndSetSendsNothing)
{
    std::map<int, QByteArray> answers = SampleSetupValues();
    answers.erase(250);
    answers.erase(255);
    FakeSetupPrinter printer(m_pty.Master(), answers);
    CUserSetup2Dlg dialog;
    EXPECT_EQ(TextOf(dialog, 1063), QString());
    EXPECT_EQ(TextOf(dialog, 1025), QString());
    Click(dialog, 1032);
    // 2, the last number that answers, is the NV graphic memory.
    ASSERT_TRUE(PumpUntil([&] { return dialog.Values().nvGraphicMemory == 5; }));
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(TextOf(dialog, 1054), QStringLiteral("16| PC1252 (Windows CP)"));
    EXPECT_EQ(TextOf(dialog, 1063), QString());
    EXPECT_EQ(TextOf(dialog, 1025), QString());
    const QByteArray before = printer.Received();
    Click(dialog, 1052);
    ASSERT_FALSE(m_messages.Texts().isEmpty());
    EXPECT_TRUE(m_messages.Texts().last().startsWith(kNoValueText))
        << m_messages.Texts().join(QLatin1Char('|')).toStdString();
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(printer.Received(), before);
    EXPECT_FALSE(dialog.IsFailedState());

    // Only the margin typed: still nothing.
    Type(dialog, 1063, QStringLiteral("300"));
    Click(dialog, 1052);
    EXPECT_TRUE(m_messages.Texts().last().startsWith(kNoValueText));
    EXPECT_EQ(printer.Received(), before);
    Type(dialog, 1025, QStringLiteral("1a"));
    Click(dialog, 1052);
    ASSERT_TRUE(PumpUntil([&] { return printer.Received().endsWith(SetEnd()); }));
    EXPECT_TRUE(printer.Received().contains(QByteArray::fromHex("FA2C01FF1A00000004")));
    Click(dialog, 1070);
}

// A bell type without its number of times is not written with a made-up one.
TEST_F(UserSetupDlgTest, BellTypeWaitsForItsTimes)
{
    FakeSetupPrinter printer(m_pty.Master(), SampleSetupValues());
    CUserSetup2Dlg dialog;
    Type(dialog, 1063, QStringLiteral("0"));
    Type(dialog, 1025, QStringLiteral("0"));
    static_cast<QComboBox *>(dialog.Control(1069))->setCurrentIndex(1);
    Click(dialog, 1052);
    ASSERT_FALSE(m_messages.Texts().isEmpty());
    EXPECT_TRUE(m_messages.Texts().last().startsWith(QStringLiteral("Choose the number of times")));
    PumpUntil([] { return false; }, 50);
    EXPECT_FALSE(printer.Received().contains(SetupInFrame()));
    static_cast<QComboBox *>(dialog.Control(1053))->setCurrentIndex(4);
    Click(dialog, 1052);
    ASSERT_TRUE(PumpUntil([&] { return printer.Received().endsWith(SetEnd()); }));
    EXPECT_TRUE(printer.Received().contains(QByteArray::fromHex("1D28450D0005F50204FA0000")));
    Click(dialog, 1070);
}

// A negative margin, or one that is no number, is refused like one above
// 512: one message, nothing sent.
TEST_F(UserSetupDlgTest, NegativeMarginIsRefused)
{
    FakeSetupPrinter printer(m_pty.Master(), SampleSetupValues());
    CUserSetup2Dlg dialog;
    for (const char *margin : {"-5", "513", "abc"}) {
        m_messages.Clear();
        Type(dialog, 1063, QString::fromLatin1(margin));
        Type(dialog, 1025, QStringLiteral("0"));
        Click(dialog, 1052);
        EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(kMsgValueRange512)}) << margin;
    }
    PumpUntil([] { return false; }, 50);
    EXPECT_FALSE(printer.Received().contains(SetupInFrame()));
    Click(dialog, 1070);
}

// On a file port nothing can answer: Get Value writes its requests into the
// file and says that no value was read, without the failed state; what the
// user typed stays and Set Value writes it after the requests.
TEST_F(UserSetupDlgTest, FilePortGetValueSaysNothingAnswers)
{
    g_strPort = QStringLiteral("FILE");
    {
        CUserSetup2Dlg dialog;
        ASSERT_FALSE(dialog.InitFailed()) << m_messages.Texts().join('|').toStdString();
        Type(dialog, 1063, QStringLiteral("300"));
        Type(dialog, 1025, QStringLiteral("0"));
        Click(dialog, 1032);
        ASSERT_EQ(m_messages.Texts().size(), 1);
        EXPECT_TRUE(
            m_messages.Texts().front().startsWith(QStringLiteral("Nothing answers on a file port")))
            << m_messages.Texts().front().toStdString();
        EXPECT_FALSE(dialog.IsFailedState());
        EXPECT_TRUE(dialog.Control(1052)->isEnabled());
        EXPECT_EQ(TextOf(dialog, 1063), QStringLiteral("300"));
        Click(dialog, 1052);
        EXPECT_EQ(m_messages.Texts().size(), 1) << m_messages.Texts().join('|').toStdString();
        Click(dialog, 1070);
    }
    const QByteArray file = ReadFileBytes(m_workDir.File(QStringLiteral("temp.prn")));
    EXPECT_TRUE(file.startsWith(SetupRequestFrame(kSetPaperWidth)))
        << file.toHex(' ').toStdString();
    EXPECT_TRUE(file.endsWith(
        SetupInFrame() + QByteArray::fromHex("1D28450A0005FA2C01FF0000000004") + SetupOutFrame()))
        << file.toHex(' ').toStdString();
}

// A printer on the serial line that never answers the check after Set Value
// or TEST: the dialog warns that the printer may not have the job and leaves
// only Exit and Default.
TEST_F(UserSetupDlgTest, UnansweredCheckIsAWarning)
{
    // Nothing comes however long the wait: a short one does.
    ShortenedClock brief(100);
    FakeSetupPrinter::Options silent;
    silent.checkAnswer.clear();
    for (const int button : {1052, 1035}) {
        m_messages.Clear();
        FakeSetupPrinter printer(m_pty.Master(), SampleSetupValues(), silent);
        CUserSetup2Dlg dialog;
        Type(dialog, 1063, QStringLiteral("300"));
        Type(dialog, 1025, QStringLiteral("0"));
        Click(dialog, button);
        ASSERT_EQ(m_messages.Messages().size(), 1u) << button;
        EXPECT_EQ(m_messages.Messages().front().text,
                  DeliveryFailureText(Delivery{DeliveryResult::NoAnswer}, 0));
        EXPECT_EQ(m_messages.Messages().front().icon, MsgIcon::Warning);
        EXPECT_TRUE(dialog.IsFailedState());
        EXPECT_TRUE(PumpUntil([&] { return printer.Received().endsWith(PrinterCheckCommand()); }));
        Click(dialog, 1070);
    }
}

// What the user typed in the margin, Lines, Image# and the code survives
// every interlock and is what Set Value writes.
TEST_F(UserSetupDlgTest, TypedValuesSurviveTheInterlocks)
{
    FakeSetupPrinter printer(m_pty.Master(), SampleSetupValues());
    CUserSetup2Dlg dialog;
    Click(dialog, 1032);
    ASSERT_TRUE(PumpUntil([&] { return TextOf(dialog, 1025) == QStringLiteral("1A2B"); }));
    ASSERT_TRUE(PumpUntil([&] { return TextOf(dialog, 1063) == QStringLiteral("260"); }));
    Type(dialog, 1063, QStringLiteral("77"));
    Type(dialog, 1025, QStringLiteral("BEEF"));
    Type(dialog, 1029, QStringLiteral("9"));
    // 2Color is what the printer holds: Enable asks, Yes goes to Black.
    m_messages.Answer({IDYES});
    Click(dialog, 1011);
    EXPECT_TRUE(Checked(dialog, 1011));
    EXPECT_TRUE(Checked(dialog, 1004));
    Type(dialog, 1026, QStringLiteral("4"));
    m_messages.Answer({IDNO});
    Click(dialog, 1006); // 2Color with the water mark on, answered No
    Click(dialog, 1091); // up-side print Enable, undone with its message
    Click(dialog, 1009);
    Click(dialog, 1011);
    for (const auto &[id, text] : std::vector<std::pair<int, const char *>>{
             {1063, "77"}, {1025, "BEEF"}, {1029, "9"}, {1026, "4"}})
        EXPECT_EQ(TextOf(dialog, id), QString::fromLatin1(text)) << id;
    Click(dialog, 1052);
    ASSERT_TRUE(PumpUntil([&] { return printer.Received().endsWith(SetEnd()); }));
    const QByteArray sent = printer.Received();
    for (const char *item : {"C5FF00", "F20004", "F30109", "FA4D00", "FFEFBE000004"})
        EXPECT_TRUE(sent.contains(QByteArray::fromHex(item))) << item;
    Click(dialog, 1070);
}

// Image# and Lines outside their range, or no number at all: the range
// prompt is the one message, and Set Value sends nothing (the frame's byte
// would carry another number than the one typed).
TEST_F(UserSetupDlgTest, ImageNumberAndLinesOutsideTheirRangeSendNothing)
{
    struct Case {
        int field;
        const char *typed;
        const char *prompt;
    };
    const Case cases[] = {
        {1026, "300", "Please enter an integer between 1 and 255."},
        {1026, "0", "Please enter an integer between 1 and 255."},
        {1026, "abc", "Please enter an integer between 1 and 255."},
        {1026, "", "Please enter an integer between 1 and 255."},
        {1029, "256", "Please enter an integer between 0 and 255."},
        {1029, "x9", "Please enter an integer between 0 and 255."},
    };
    FakeSetupPrinter printer(m_pty.Master(), SampleSetupValues());
    CUserSetup2Dlg dialog;
    Click(dialog, 1032);
    ASSERT_TRUE(PumpUntil([&] { return TextOf(dialog, 1025) == QStringLiteral("1A2B"); }));
    m_messages.Answer({IDYES});
    Click(dialog, 1011); // water mark Enable (2Color answered Yes: Black)
    Click(dialog, 1016); // cut position ON
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " in " + std::to_string(c.field));
        Type(dialog, 1026, QStringLiteral("4"));
        Type(dialog, 1029, QStringLiteral("9"));
        Type(dialog, c.field, QString::fromLatin1(c.typed));
        m_messages.Clear();
        const qsizetype before = printer.Received().size();
        Click(dialog, 1052);
        EXPECT_EQ(m_messages.Texts(), QStringList{QString::fromLatin1(c.prompt)});
        PumpUntil([] { return false; }, 50);
        EXPECT_EQ(printer.Received().size(), before);
        EXPECT_TRUE(dialog.Control(1052)->isEnabled());
    }
    // In range again, the values typed are what goes out.
    Type(dialog, 1026, QStringLiteral("255"));
    Type(dialog, 1029, QStringLiteral("0"));
    m_messages.Clear();
    Click(dialog, 1052);
    ASSERT_TRUE(PumpUntil([&] { return printer.Received().endsWith(SetEnd()); }));
    for (const char *item : {"F200FF", "F30100"})
        EXPECT_TRUE(printer.Received().contains(QByteArray::fromHex(item))) << item;
    Click(dialog, 1070);
}

// Over the network, a printer that takes the opening probe and then refuses
// the connection: Set Value and TEST report the failed write and enter the
// failed state, as on the other ports; nothing reaches the printer.
TEST_F(UserSetupDlgTest, NetworkRefusalAfterTheProbeIsAFailedWrite)
{
    for (const int button : {1052, 1035}) {
        m_messages.Clear();
        FakeSetupServer server(SampleSetupValues(), {}, 1);
        g_strPort = QStringLiteral("ETHERNET_II");
        EthSetTarget(nullptr, "Ethernet", "127.0.0.1", server.Port());
        CUserSetup2Dlg dialog;
        ASSERT_FALSE(dialog.InitFailed());
        Type(dialog, 1063, QStringLiteral("300"));
        Type(dialog, 1025, QStringLiteral("0"));
        Click(dialog, button);
        EXPECT_EQ(m_messages.Texts(), QStringList{MsgText(kMsgWriteFail)}) << button;
        EXPECT_TRUE(dialog.IsFailedState());
        EXPECT_FALSE(dialog.Control(1052)->isEnabled());
        Click(dialog, 1070);
        EXPECT_EQ(server.Connections(), 1);
        EXPECT_TRUE(server.Received().isEmpty());
    }
}

// During the pause after Set Value over the network the window takes its
// events and says the printer is restarting; the pause itself is kept.
TEST_F(UserSetupDlgTest, NetworkSetKeepsTheWindowAnswering)
{
    FakeSetupServer server(SampleSetupValues());
    g_strPort = QStringLiteral("ETHERNET_II");
    EthSetTarget(nullptr, "Ethernet", "127.0.0.1", server.Port());
    CUserSetup2Dlg dialog;
    ASSERT_FALSE(dialog.InitFailed());
    Type(dialog, 1063, QStringLiteral("300"));
    Type(dialog, 1025, QStringLiteral("0"));
    QString during;
    QTimer::singleShot(0, &dialog, [&] { during = dialog.StatusText(); });
    const long long before = m_quick.PausedMs();
    Click(dialog, 1052);
    EXPECT_TRUE(during.contains(QStringLiteral("restarts"))) << during.toStdString();
    EXPECT_TRUE(dialog.StatusText().isEmpty());
    EXPECT_EQ(m_quick.PausedMs() - before, 3000);
    EXPECT_TRUE(m_messages.Texts().isEmpty())
        << m_messages.Texts().join(QLatin1Char('|')).toStdString();
    Click(dialog, 1070);
    ASSERT_TRUE(PumpUntil([&] { return server.Received().contains(SetupOutFrame()); }));
}

// ---- reads that do not bring every answer, and what Set Value then says ----

enum class DlgFar { Serial, Usb, Network, Parallel };

struct DlgFarCase {
    const char *name;
    DlgFar far;
};

void PrintTo(const DlgFarCase &c, std::ostream *os)
{
    *os << c.name;
}

// The dialog over one of the far ends: a printer on the serial line, behind
// a USB printer node or a parallel port (each a pseudo-terminal), or on
// loopback TCP.
class DialogFarTest : public UserSetupDlgTest {
protected:
    void StartPrinter(DlgFar far, const std::map<int, QByteArray> &answers)
    {
        m_far = far;
        FakeSetupPrinter::Options options;
        switch (far) {
        case DlgFar::Serial: break;
        case DlgFar::Usb:
            m_tree.emplace();
            m_tree->AddUsbDevice(QStringLiteral("1-1"), "4f9c", "3004");
            m_tree->AddUsbPrinterEntry(QStringLiteral("lp0"), QStringLiteral("1-1"),
                                       m_pty.SlavePath());
            options.usbEscapes = true;
            g_strPort = QStringLiteral("USB");
            g_nModel = 3;
            break;
        case DlgFar::Network:
            m_server.emplace(answers);
            g_strPort = QStringLiteral("ETHERNET_II");
            EthSetTarget(nullptr, "Ethernet", "127.0.0.1", m_server->Port());
            return;
        case DlgFar::Parallel:
            m_devRoot.emplace();
            QFile::link(m_pty.SlavePath(), m_devRoot->filePath(QStringLiteral("lp0")));
            m_env.emplace("PRTOOL_DEV_ROOT", m_devRoot->path());
            g_strPort = QStringLiteral("LPT1");
            // Fifteen quiet passes of the repeats before the read gives up.
            m_parallelClock.emplace(100);
            break;
        }
        m_printer.emplace(m_pty.Master(), answers, options);
    }
    void SetAnswers(const std::map<int, QByteArray> &answers)
    {
        if (m_printer)
            m_printer->SetValues(answers);
        else
            m_server->SetValues(answers);
    }
    QByteArray Received() const
    {
        PumpUntil([] { return false; }, 50);
        return m_printer ? m_printer->Received() : m_server->Received();
    }
    QByteArray Holds(int number) const
    {
        return m_printer ? m_printer->Holds(number) : m_server->Holds(number);
    }
    // Get Value, up to the end of the read (the parallel port's ends in its
    // timer).
    void GetValue(CUserSetup2Dlg &dialog) const
    {
        Click(dialog, 1032);
        if (m_far == DlgFar::Parallel)
            EXPECT_TRUE(PumpUntil([&] { return !dialog.ParallelReadRunning(); }, 10000));
    }
    // 253 is asked for on the serial line and USB only.
    bool AsksStopBits() const { return m_far == DlgFar::Serial || m_far == DlgFar::Usb; }

    DlgFar m_far = DlgFar::Serial;
    std::optional<FakeDeviceTree> m_tree;
    std::optional<QTemporaryDir> m_devRoot;
    std::optional<ScopedEnv> m_env;
    std::optional<ShortenedClock> m_parallelClock;
    std::optional<FakeSetupPrinter> m_printer;
    std::optional<FakeSetupServer> m_server;
};

enum class Answers { None, Unreadable };

struct DlgReadCase {
    const char *name;
    DlgFar far;
    Answers answers;
};

void PrintTo(const DlgReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class DialogRead : public DialogFarTest, public ::testing::WithParamInterface<DlgReadCase> {};

const QString kNotAnsweredText = QStringLiteral("The printer did not answer for:");

// A first Get Value fills the fields; a second one to a printer that answers
// nothing shows catalogue message 60, one that answers some settings with
// what cannot be read lists them. Either way those fields lose the values of
// the first read instead of showing them as the printer's, and Set Value
// then says why it sends nothing.
TEST_P(DialogRead, MissingAnswersAreToldAndLeaveTheFieldsEmpty)
{
    const DlgReadCase &c = GetParam();
    StartPrinter(c.far, SampleSetupValues());
    CUserSetup2Dlg dialog;
    ASSERT_FALSE(dialog.InitFailed()) << m_messages.Texts().join('|').toStdString();
    GetValue(dialog);
    ASSERT_EQ(TextOf(dialog, 1063), QStringLiteral("260"));
    ASSERT_EQ(dialog.Values().nvUserMemory, 1);
    EXPECT_TRUE(m_messages.Texts().isEmpty()) << m_messages.Texts().join('|').toStdString();

    std::map<int, QByteArray> answers;
    if (c.answers == Answers::Unreadable) {
        answers = SampleSetupValues();
        answers[kSetNvUserMemory] = "";
        answers[kSetNvGraphicMemory] = "x";
        answers[kSetDrawerSelfTest] = "?";
        answers[kSetStopBits] = "";
        answers[kSetLeftMargin] = "";
    }
    SetAnswers(answers);
    GetValue(dialog);
    ASSERT_EQ(m_messages.Texts().size(), 1) << m_messages.Texts().join('|').toStdString();
    EXPECT_EQ(TextOf(dialog, 1063), QString());
    EXPECT_FALSE(dialog.Values().leftMargin.has_value());
    EXPECT_EQ(dialog.Values().nvUserMemory, -1);
    EXPECT_EQ(dialog.Values().nvGraphicMemory, -1);
    EXPECT_EQ(dialog.Values().drawerSelfTest, -1);
    EXPECT_FALSE(Checked(dialog, 1065) || Checked(dialog, 1066));
    EXPECT_EQ(dialog.Values().stopBits, -1);
    if (c.answers == Answers::None) {
        EXPECT_EQ(m_messages.Texts().front(), MsgText(kMsgReadFail));
        EXPECT_TRUE(dialog.IsFailedState());
        EXPECT_EQ(TextOf(dialog, 1025), QString());
        Click(dialog, 1070);
        return;
    }
    const QString told = m_messages.Texts().front();
    EXPECT_TRUE(told.startsWith(kNotAnsweredText)) << told.toStdString();
    for (const char *caption : {"NV User Memory Size (1)", "NV Graphic Memory Size (2)",
                                "Set Left Paper Margin (250)", "Drawer Open In Self-Test (251)"})
        EXPECT_TRUE(told.contains(QLatin1String(caption))) << caption << ": " << told.toStdString();
    EXPECT_EQ(told.contains(QLatin1String("STOP BIT(COM PORT) (253)")), AsksStopBits())
        << told.toStdString();
    EXPECT_FALSE(told.contains(QLatin1String("(255)"))) << told.toStdString();
    EXPECT_FALSE(dialog.IsFailedState());
    // What did answer is shown as read.
    EXPECT_EQ(TextOf(dialog, 1025), QStringLiteral("1A2B"));
    EXPECT_EQ(TextOf(dialog, 1054), QStringLiteral("16| PC1252 (Windows CP)"));

    m_messages.Clear();
    Click(dialog, 1052);
    EXPECT_EQ(m_messages.Texts().size(), 1);
    EXPECT_TRUE(m_messages.Texts().value(0).startsWith(kNoValueText))
        << m_messages.Texts().join('|').toStdString();
    EXPECT_FALSE(Received().contains(SetupInFrame()));
    EXPECT_EQ(Holds(kSetLeftMargin), QByteArray(""));
    Click(dialog, 1070);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, DialogRead,
    ::testing::Values(DlgReadCase{"SerialNone", DlgFar::Serial, Answers::None},
                      DlgReadCase{"UsbNone", DlgFar::Usb, Answers::None},
                      DlgReadCase{"NetworkNone", DlgFar::Network, Answers::None},
                      DlgReadCase{"ParallelNone", DlgFar::Parallel, Answers::None},
                      DlgReadCase{"SerialUnreadable", DlgFar::Serial, Answers::Unreadable},
                      DlgReadCase{"UsbUnreadable", DlgFar::Usb, Answers::Unreadable},
                      DlgReadCase{"NetworkUnreadable", DlgFar::Network, Answers::Unreadable},
                      DlgReadCase{"ParallelUnreadable", DlgFar::Parallel, Answers::Unreadable}),
    [](const ::testing::TestParamInfo<DlgReadCase> &info) { return std::string(info.param.name); });

class DialogCodeTypo : public DialogFarTest, public ::testing::WithParamInterface<DlgFarCase> {};

// Set Value that cannot go ahead says why, on an empty dialog as with the
// margin and code at 0 alone. A typing mistake in the customize code ("fi")
// is refused before anything is sent, and the field keeps it for the user to
// correct: the printer keeps its code until a valid one is written.
TEST_P(DialogCodeTypo, RefusedBeforeAnythingIsSentAndTheFieldKeepsIt)
{
    StartPrinter(GetParam().far, SampleSetupValues());
    CUserSetup2Dlg dialog;
    ASSERT_FALSE(dialog.InitFailed()) << m_messages.Texts().join('|').toStdString();
    Click(dialog, 1052);
    ASSERT_EQ(m_messages.Texts().size(), 1);
    EXPECT_TRUE(m_messages.Texts().front().startsWith(kNoValueText))
        << m_messages.Texts().front().toStdString();
    Type(dialog, 1063, QStringLiteral("0"));
    Type(dialog, 1025, QStringLiteral("0"));
    Click(dialog, 1052);
    ASSERT_EQ(m_messages.Texts().size(), 2);
    EXPECT_TRUE(m_messages.Texts().back().startsWith(QStringLiteral("There is nothing to write")))
        << m_messages.Texts().back().toStdString();

    GetValue(dialog);
    ASSERT_EQ(TextOf(dialog, 1025), QStringLiteral("1A2B"));
    m_messages.Clear();
    Type(dialog, 1025, QStringLiteral("fi"));
    Click(dialog, 1052);
    ASSERT_EQ(m_messages.Texts().size(), 1);
    EXPECT_TRUE(m_messages.Texts().front().contains(QStringLiteral("\"fi\"")))
        << m_messages.Texts().front().toStdString();
    EXPECT_EQ(m_messages.Messages().front().caption, QStringLiteral("Notice"));
    EXPECT_EQ(TextOf(dialog, 1025), QStringLiteral("fi"));
    EXPECT_FALSE(dialog.IsFailedState());
    EXPECT_FALSE(Received().contains(SetupInFrame()));
    EXPECT_EQ(Holds(kSetCustomizeCode), QByteArray("6699"));

    // Corrected, it is written.
    m_messages.Clear();
    Type(dialog, 1025, QStringLiteral("beef"));
    Click(dialog, 1052);
    EXPECT_TRUE(m_messages.Texts().isEmpty()) << m_messages.Texts().join('|').toStdString();
    EXPECT_TRUE(PumpUntil([&] { return Holds(kSetCustomizeCode) == "48879"; }, 5000))
        << Holds(kSetCustomizeCode).toStdString();
    EXPECT_EQ(Holds(kSetLeftMargin), QByteArray("14"));
    Click(dialog, 1070);
}

INSTANTIATE_TEST_SUITE_P(Ports, DialogCodeTypo,
                         ::testing::Values(DlgFarCase{"Serial", DlgFar::Serial},
                                           DlgFarCase{"Usb", DlgFar::Usb},
                                           DlgFarCase{"Network", DlgFar::Network},
                                           DlgFarCase{"Parallel", DlgFar::Parallel}),
                         [](const ::testing::TestParamInfo<DlgFarCase> &info) {
                             return std::string(info.param.name);
                         });

class UserSetupKorean : public UserSetupDlgTest {
protected:
    UserSetupKorean() : UserSetupDlgTest("LANG=ko_KR.UTF-8\n") {}
};

TEST_F(UserSetupKorean, KoreanCaptionsAndThreeBuffersOnFirstOpening)
{
    FakeSetupPrinter printer(m_pty.Master(), SampleSetupValues());
    CUserSetup2Dlg dialog;
    EXPECT_EQ(TextOf(dialog, 1075), QStringLiteral("사용자 설정"));
    EXPECT_EQ(TextOf(dialog, 1076), QStringLiteral("용지 폭"));
    EXPECT_EQ(TextOf(dialog, 1011), QStringLiteral("사용"));
    EXPECT_EQ(TextOf(dialog, 1070), QStringLiteral("취소"));
    EXPECT_EQ(TextOf(dialog, 1036), QStringLiteral("가상시리얼"));
    // Not in the Korean table: stays English.
    EXPECT_EQ(TextOf(dialog, 1091), QStringLiteral("Enable"));
    EXPECT_EQ(TextOf(dialog, 1058), QStringLiteral("Bold Korean Font"));
    EXPECT_TRUE(dialog.Control(1049)->isEnabled());
    EXPECT_EQ(static_cast<QComboBox *>(dialog.Control(1068))->count(), 3);
    Click(dialog, 1070);
}

// On a Korean system the list of settings that did not answer is in Korean,
// with the rows' Korean captions.
TEST_F(UserSetupKorean, MissingAnswersAreListedInKorean)
{
    std::map<int, QByteArray> answers = SampleSetupValues();
    answers[kSetLeftMargin] = "";
    FakeSetupPrinter printer(m_pty.Master(), answers);
    CUserSetup2Dlg dialog;
    Click(dialog, 1032);
    ASSERT_EQ(m_messages.Texts().size(), 1);
    EXPECT_EQ(m_messages.Texts().front(),
              QStringLiteral("프린터가 다음 설정에 응답하지 않았습니다:\n용지 좌측 여백 (250)\n"
                             "이 설정들은 값 없이 남겨 두며 기록하지 않습니다. 다시 읽으려면 "
                             "설정 읽기를 누르십시오."));
    Click(dialog, 1070);
}

class ParallelDlgTest : public UserSetupDlgTest {
protected:
    ParallelDlgTest() : m_env("PRTOOL_DEV_ROOT", m_devRoot.path())
    {
        QFile::link(m_pty.SlavePath(), m_devRoot.filePath(QStringLiteral("lp0")));
        g_strPort = QStringLiteral("LPT1");
    }
    QTemporaryDir m_devRoot;
    ScopedEnv m_env;
};

TEST_F(ParallelDlgTest, ReadShowsTheWaitCursorUntilEveryReplyIsIn)
{
    FakeSetupPrinter::Options options;
    options.statusBlocks = true;
    options.answerFrom = {{246, 2}};
    FakeSetupPrinter printer(m_pty.Master(), SampleSetupValues(), options);
    CUserSetup2Dlg dialog;
    ASSERT_FALSE(dialog.InitFailed());
    EXPECT_EQ(g_Port.m_bConnected, 1);
    Click(dialog, 1032);
    EXPECT_TRUE(dialog.ParallelReadRunning());
    EXPECT_EQ(dialog.cursor().shape(), Qt::WaitCursor);
    EXPECT_FALSE(dialog.Control(1070)->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return !dialog.ParallelReadRunning(); }, 10000));
    EXPECT_EQ(dialog.cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(dialog.Control(1070)->isEnabled());
    EXPECT_EQ(TextOf(dialog, 1054), QStringLiteral("16| PC1252 (Windows CP)"));
    EXPECT_GE(printer.Requests(246), 2);
    Click(dialog, 1070);
    EXPECT_EQ(g_Port.m_bConnected, 0);
}

TEST_F(ParallelDlgTest, CloseBoxDuringTheReadEndsIt)
{
    FakeSetupPrinter printer(m_pty.Master(), {});
    auto dialog = std::make_unique<CUserSetup2Dlg>();
    Click(*dialog, 1032);
    EXPECT_TRUE(dialog->ParallelReadRunning());
    dialog->close();
    EXPECT_FALSE(dialog->ParallelReadRunning());
    dialog.reset();
    EXPECT_EQ(g_Port.m_bConnected, 0);
}

} // namespace

namespace {

// The dialog against the virtual printer itself, over TCP and its serial
// pseudo-terminal.
class DialogOnSimulator : public UserSetupDlgTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        const QString state = m_workDir.File(QStringLiteral("state"));
        m_link = m_workDir.File(QStringLiteral("ttySIM"));
        m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sim.start(QStringLiteral(PRINTER_SIM_BIN), {"--state", state, "--tcp", "127.0.0.1:0",
                                                      "--pty", m_link, "--idle-ms", "100"});
        const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)$"));
        QElapsedTimer timer;
        timer.start();
        bool ready = false;
        while (!ready && timer.elapsed() < 5000) {
            m_sim.waitForReadyRead(100);
            while (m_sim.canReadLine()) {
                const QString line = QString::fromUtf8(m_sim.readLine()).trimmed();
                const auto match = listening.match(line);
                if (match.hasMatch())
                    m_port = match.captured(1).toInt();
                ready = ready || line == QLatin1String("printer-sim ready");
            }
        }
        ASSERT_TRUE(ready);
        m_log = QDir(state).filePath(QStringLiteral("sim.log"));
        if (GetParam()) {
            g_strPort = QStringLiteral("ETHERNET_II");
            EthSetTarget(nullptr, "Ethernet", "127.0.0.1", m_port);
        } else {
            g_strPort = m_link;
        }
    }
    void TearDown() override
    {
        m_sim.terminate();
        m_sim.waitForFinished(3000);
    }
    bool LogHas(const char *text) const
    {
        return QString::fromUtf8(ReadFileBytes(m_log)).contains(QLatin1String(text));
    }

    QProcess m_sim;
    QString m_link;
    QString m_log;
    int m_port = 0;
};

TEST_P(DialogOnSimulator, ReadsAndWritesTheSettings)
{
    {
        CUserSetup2Dlg dialog;
        ASSERT_FALSE(dialog.InitFailed()) << m_messages.Texts().join('|').toStdString();
        Click(dialog, 1032);
        ASSERT_TRUE(PumpUntil([&] { return Checked(dialog, 1039); }, 10000)); // 80mm
        EXPECT_TRUE(PumpUntil([&] { return TextOf(dialog, 1068) == QStringLiteral("4"); }));
        // The customize code, asked for last, is in before Set Value.
        EXPECT_TRUE(PumpUntil([&] { return TextOf(dialog, 1025) == QStringLiteral("0"); }));
        static_cast<QLineEdit *>(dialog.Control(1063))->setText(QStringLiteral("300"));
        Click(dialog, 1037); // 58mm, "32 Column"
        Click(dialog, 1052);
        EXPECT_TRUE(PumpUntil([&] { return LogHas("printer restarts"); }, 10000));
        EXPECT_TRUE(LogHas("setup: left-margin (250) = 012C"));
        Click(dialog, 1070);
    }
    // A fresh dialog reads back what was written.
    PumpUntil([] { return false; }, 300); // the serial job ends when the line is idle
    CUserSetup2Dlg dialog;
    Click(dialog, 1032);
    ASSERT_TRUE(PumpUntil([&] { return TextOf(dialog, 1063) == QStringLiteral("300"); }, 10000));
    EXPECT_TRUE(PumpUntil([&] { return TextOf(dialog, 1067) == QStringLiteral("32 Column"); }));
    Click(dialog, 1035);
    EXPECT_TRUE(PumpUntil(
        [&] { return QFileInfo::exists(m_workDir.File(QStringLiteral("state/paper/0001.png"))); },
        10000));
    Click(dialog, 1070);
}

INSTANTIATE_TEST_SUITE_P(Links, DialogOnSimulator, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Tcp" : "Serial");
                         });

} // namespace
