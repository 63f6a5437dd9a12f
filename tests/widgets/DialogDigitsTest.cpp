// Every number field of the dialogs, offscreen, in an Arabic and a Turkish
// session: typed in the digits of the system's script, it shows ASCII digits
// and sends or keeps exactly what the same number typed in ASCII does, with
// the same messages.

#include "core/AppProfile.h"
#include "core/MsgCatalog.h"
#include "core/PrinterModels.h"
#include "ethernet/ui/EthernetIIDlg.h"
#include "ethlink/ethlink.h"
#include "logo/jobs/LogoList.h"
#include "logo/jobs/PrintJob.h"
#include "logo/protocol/Bmp2NV.h"
#include "logo/ui/Page2Preview.h"
#include "logo/ui/Page4Print.h"
#include "netcfg/ui/Eth2SetUpDlg.h"
#include "ports/Ports.h"
#include "tests/netcfg/UdpFakePrinter.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/FakeDevices.h"
#include "tests/support/TestSupport.h"
#include "usersetup/ui/UserSetup2Dlg.h"
#include "widgets/IpAddressEdit.h"
#include "widgets/NumberField.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHostAddress>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The number as the keyboard of a system in that language types it: each
// ASCII digit as the language's own.
QString NativeDigits(const QString &ascii, const QLocale &locale)
{
    const QString zero = locale.zeroDigit();
    const char32_t base =
        zero.size() == 2 ? QChar::surrogateToUcs4(zero[0], zero[1]) : zero[0].unicode();
    QString out;
    for (const QChar c : ascii) {
        if (c.isDigit() && c.unicode() < 0x80)
            out += QString::fromUcs4(std::u32string(1, base + (c.unicode() - '0')).data(), 1);
        else
            out += c;
    }
    return out;
}

// Types text into the field key by key, as a keyboard does, over what it
// held.
void Type(QWidget *field, const QString &text)
{
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        edit->clear();
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(field)) {
        QKeyEvent all(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
        QApplication::sendEvent(spin, &all);
        QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(spin, &erase);
    }
    for (const QChar c : text) {
        const int key = c.unicode() < 0x80 ? c.toUpper().unicode() : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &release);
    }
}

QString Shown(QWidget *field)
{
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(field))
        return spin->text();
    return static_cast<QLineEdit *>(field)->text();
}

void ClickRow(QTableWidget *list, int row)
{
    QWidget *viewport = list->viewport();
    const QPoint pos = list->visualItemRect(list->item(row, 0)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, pos, viewport->mapToGlobal(pos), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
}

// What one field did with one typed text.
struct Outcome {
    QString shown;    // the field's text after the typing
    QString sent;     // what went to the printer or into the program's keeping
    QStringList told; // the messages
};

class DialogDigitsTest;

// One number field: typed text goes in, its outcome comes out.
struct Field {
    const char *what;
    // The number meant, in ASCII; "%1" is the port of a printer of the test.
    const char *number;
    // Where the number is in what was sent or kept (hexadecimal bytes of a
    // command, or a description).
    const char *sentHas;
    std::function<Outcome(DialogDigitsTest &, const QString &typed)> run;
};

class DialogDigitsTest : public ::testing::Test {
public:
    DialogDigitsTest()
    {
        AppProfile().SetProfilePath(m_dir.File(QStringLiteral("prtool.INI")));
        SetFileNamePrompt([this](QString &name) {
            name = Output();
            return true;
        });
    }
    ~DialogDigitsTest() override
    {
        SetFileNamePrompt(nullptr);
        if (m_printerFd >= 0)
            ::close(m_printerFd);
        g_Port.Close();
        g_Port = CPorts();
        g_strPort.clear();
    }

    // A fresh print-to-file port.
    void FilePort()
    {
        g_Port.Close();
        g_Port = CPorts();
        g_strPort = QStringLiteral("FILE");
        QFile::remove(Output());
    }
    QString Output() const { return m_dir.File(QStringLiteral("out.prn")); }
    QString OutputHex() const { return QString::fromLatin1(ReadFileBytes(Output()).toHex(' ')); }

    ScopedWorkDir m_dir;
    FakeDeviceTree m_tree; // no USB printer: the network dialog goes onto UDP
    ShortenedClock m_clock{10};
    MessageRecorder m_messages;
    // The printer of the Ethernet-II dialog's connection test: a plain
    // listening socket, whose connections are taken and closed after each
    // test of a field.
    int m_printerFd = -1;
    int m_printerPort = 0;
    void DropPrinterConnections() const
    {
        int c;
        while ((c = ::accept4(m_printerFd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0)
            ::close(c);
    }
};

Outcome LogoNumber(DialogDigitsTest &t, const QString &typed, bool top)
{
    t.FilePort();
    CPage4Print page;
    page.OnSetActive();
    page.show();
    (top ? page.m_radTopOn : page.m_radBottomOn)->click();
    QSpinBox *field = top ? page.m_editTopNo : page.m_editBottomNo;
    Type(field, typed);
    Outcome out{Shown(field), {}, {}};
    page.m_btnSetLogo->click();
    out.sent = t.OutputHex();
    return out;
}

Outcome PrintRange(DialogDigitsTest &t, const QString &typed)
{
    t.FilePort();
    CPage4Print page;
    page.OnSetActive();
    page.show();
    page.m_radSelection->click();
    Type(page.m_editRange, typed);
    Outcome out{Shown(page.m_editRange), {}, {}};
    page.UpdateData(true);
    out.sent = page.m_strRange + (CheckPrintRange(page.m_strRange) ? " valid" : " refused");
    return out;
}

Outcome Threshold(DialogDigitsTest &, const QString &typed)
{
    CPage2Preview page;
    page.show();
    g_nThreshold = 128;
    Type(page.m_editThreshold, typed);
    Outcome out{Shown(page.m_editThreshold), {}, {}};
    page.m_btnApply->click();
    out.sent = QStringLiteral("threshold %1, slider %2")
                   .arg(g_nThreshold)
                   .arg(page.m_sliderThreshold->value());
    return out;
}

// The user setup dialog on a file port: Default fills every setting, the
// field gets the number, Set Value writes the frames.
Outcome SetupField(DialogDigitsTest &t, const QString &typed, int id)
{
    t.FilePort();
    g_nModel = 1;
    CUserSetup2Dlg dialog;
    dialog.show();
    t.m_messages.Answer({IDYES});
    dialog.OnDefault();
    // The fields that are off until their function is on.
    static_cast<QAbstractButton *>(dialog.Control(1011))->click(); // water mark
    static_cast<QAbstractButton *>(dialog.Control(1016))->click(); // cut position
    auto *field = static_cast<QLineEdit *>(dialog.Control(id));
    Type(field, typed);
    Outcome out{Shown(field), {}, {}};
    t.m_messages.Clear();
    static_cast<QAbstractButton *>(dialog.Control(1052))->click();
    out.sent = t.OutputHex();
    static_cast<QAbstractButton *>(dialog.Control(1070))->click();
    return out;
}

// The Ethernet-II dialog's OK tests the connection to the address and port
// typed: a printer of the test listens on loopback.
Outcome EthernetField(DialogDigitsTest &t, const QString &typed, bool port)
{
    g_strPort = QStringLiteral("ETHERNET_II");
    cEthernetII dlg;
    dlg.show();
    QWidget *field = port ? static_cast<QWidget *>(dlg.m_editPort) : dlg.m_ctrlIP;
    if (port)
        dlg.m_ctrlIP->setText(QStringLiteral("127.0.0.1"));
    else
        dlg.m_editPort->setText(QString::number(t.m_printerPort));
    Type(field, typed);
    Outcome out{Shown(field), {}, {}};
    dlg.m_btnOK->click();
    out.sent = QStringLiteral("%1:%2 %3")
                   .arg(dlg.m_strIP)
                   .arg(dlg.m_nTargetPort)
                   .arg(dlg.result() == QDialog::Accepted ? "accepted" : "open");
    t.DropPrinterConnections();
    return out;
}

// The network setting dialog: a printer found by a search on loopback gets
// the settings in its set request.
Outcome NetworkField(DialogDigitsTest &t, const QString &typed, int column)
{
    const quint16 udp = FreeUdpPort();
    UdpFakePrinter printer(QStringLiteral("127.0.0.2"), udp, [](const QByteArray &request) {
        QByteArray answer = request;
        answer[2] = 0x01;
        if (request[2] == kEth2Search)
            answer =
                Eth2_TextToRecord(QStringLiteral("192.168.1.20"), QStringLiteral("255.255.255.0"),
                                  QStringLiteral("192.168.1.1"),
                                  QStringLiteral("00:11:22:33:44:20"), 6001, false, 0x01)
                    .ToBytes();
        return request[2] == kEth2Commit ? std::vector<QByteArray>{}
                                         : std::vector<QByteArray>{answer};
    });
    CEth2_SetUp dlg;
    dlg.m_netSettings.broadcastAddress = QStringLiteral("127.0.0.2");
    dlg.m_netSettings.port = udp;
    dlg.show();
    dlg.m_btnSearch->click();
    if (dlg.m_ctrlList->rowCount() == 0)
        return {};
    ClickRow(dlg.m_ctrlList, 0);
    QWidget *const fields[] = {dlg.m_ctrlIP, dlg.m_ctrlSubnet, dlg.m_ctrlGateway, dlg.m_editPort};
    Type(fields[column], typed);
    Outcome out{Shown(fields[column]), {}, {}};
    t.m_messages.Answer({IDYES});
    dlg.m_btnChange->click();
    PumpUntil([&] { return printer.Requests().size() >= 3; });
    const std::vector<QByteArray> requests = printer.Requests();
    out.sent = requests.size() >= 2 ? QString::fromLatin1(requests[1].toHex(' ')) : QString();
    return out;
}

const Field kFields[] = {
    {"Print & Setup: top logo number", "12", "1c 01 30 01 0c 01",
     [](DialogDigitsTest &t, const QString &s) { return LogoNumber(t, s, true); }},
    {"Print & Setup: bottom logo number", "207", "01 01 cf 01",
     [](DialogDigitsTest &t, const QString &s) { return LogoNumber(t, s, false); }},
    {"Print & Setup: print range", "1,3,5-12", "1,3,5-12 valid", PrintRange},
    {"Preview: black / white point", "100", "threshold 100, slider 100", Threshold},
    {"User setup: image number", "12", "f2 00 0c",
     [](DialogDigitsTest &t, const QString &s) { return SetupField(t, s, 1026); }},
    {"User setup: cutting lines", "30", "f3 01 1e",
     [](DialogDigitsTest &t, const QString &s) { return SetupField(t, s, 1029); }},
    {"User setup: left margin", "33", "fa 21 00",
     [](DialogDigitsTest &t, const QString &s) { return SetupField(t, s, 1063); }},
    {"User setup: customize code", "1234ABCD", "ff cd ab 34 12",
     [](DialogDigitsTest &t, const QString &s) { return SetupField(t, s, 1025); }},
    {"Ethernet-II: IP", "127.0.0.1", "127.0.0.1:%1 accepted",
     [](DialogDigitsTest &t, const QString &s) { return EthernetField(t, s, false); }},
    {"Ethernet-II: port", "%1", "127.0.0.1:%1 accepted",
     [](DialogDigitsTest &t, const QString &s) { return EthernetField(t, s, true); }},
    {"Network setting: IP", "192.168.1.77", "aa aa 02 c0 a8 01 4d",
     [](DialogDigitsTest &t, const QString &s) { return NetworkField(t, s, 0); }},
    {"Network setting: subnet", "255.255.0.0", "c0 a8 01 14 ff ff 00 00",
     [](DialogDigitsTest &t, const QString &s) { return NetworkField(t, s, 1); }},
    {"Network setting: gateway", "192.168.7.1", "ff ff ff 00 c0 a8 07 01",
     [](DialogDigitsTest &t, const QString &s) { return NetworkField(t, s, 2); }},
    {"Network setting: port", "9102", "44 20 00 23 8e",
     [](DialogDigitsTest &t, const QString &s) { return NetworkField(t, s, 3); }},
};

TEST_F(DialogDigitsTest, EveryNumberFieldTakesTheSystemsDigitsAndShowsAscii)
{
    m_printerFd = ListenOnLoopback(1 << 16, &m_printerPort);
    ASSERT_GE(m_printerFd, 0);
    ASSERT_EQ(::fcntl(m_printerFd, F_SETFL, O_NONBLOCK), 0);
    const QString printerPort = QString::number(m_printerPort);
    for (const char *language : {"ar_EG", "tr_TR"}) {
        const CompiledLocale compiled(m_dir.Path(), QString::fromLatin1(language));
        ASSERT_TRUE(compiled.Ok()) << compiled.Why().toStdString();
        const ScopedUserLocale session(compiled);
        ASSERT_TRUE(session.Ok()) << language;
        for (const Field &field : kFields) {
            SCOPED_TRACE(std::string(language) + ": " + field.what);
            QString number = QString::fromLatin1(field.number);
            number.replace(QStringLiteral("%1"), printerPort);
            const QString native = NativeDigits(number, QLocale());
            if (QString::fromLatin1(language) == QLatin1String("ar_EG"))
                ASSERT_NE(native, number);
            m_messages.Clear();
            const Outcome ascii = field.run(*this, number);
            const QStringList asciiTold = ascii.told + m_messages.Texts();
            m_messages.Clear();
            const Outcome typed = field.run(*this, native);
            const QStringList typedTold = typed.told + m_messages.Texts();
            // Shown in ASCII; sent and told as the ASCII number is.
            EXPECT_EQ(typed.shown, number);
            EXPECT_EQ(ascii.shown, number);
            QString sentHas = QString::fromLatin1(field.sentHas);
            sentHas.replace(QStringLiteral("%1"), printerPort);
            EXPECT_TRUE(ascii.sent.contains(sentHas)) << ascii.sent.toStdString();
            EXPECT_EQ(typed.sent, ascii.sent);
            EXPECT_EQ(typedTold, asciiTold);
            // Nothing out of the ordinary was said about the number.
            for (const QString &text : typedTold)
                EXPECT_FALSE(text.contains(QStringLiteral("integer")) ||
                             text.contains(QStringLiteral("1024 ~ 65534")) ||
                             text.contains(QStringLiteral("0 ~ 512")))
                    << text.toStdString();
        }
    }
}

} // namespace
