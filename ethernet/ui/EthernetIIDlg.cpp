#include "ethernet/ui/EthernetIIDlg.h"

#include "widgets/IpAddressEdit.h"
#include "widgets/NumberField.h"
#include "core/UserPrompts.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "ports/ConnectionRules.h"
#include "ports/Ports.h"
#include "ethlink/ethlink.h"
#include "netcfg/netcfg.h"
#include "wifilink/wifilink.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The connection test holds the dialog; show that it is busy.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace

cEthernetII::cEthernetII(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Ethernet-II Network"));

    m_lblIP = new QLabel(QStringLiteral("IP :"), this);
    m_lblPort = new QLabel(QStringLiteral("PORT :"), this);
    m_ctrlIP = new IpAddressEdit(this);
    m_ctrlIP->setObjectName(QStringLiteral("ip"));
    m_editPort = new QLineEdit(this);
    m_editPort->setObjectName(QStringLiteral("port"));
    MakeNumberField(m_editPort);
    m_lblIP->setBuddy(m_ctrlIP);
    m_lblPort->setBuddy(m_editPort);

    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnOK->setObjectName(QStringLiteral("ok"));
    m_btnOK->setDefault(true);
    m_btnCancel = new QPushButton(tr("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("cancel"));
    m_btnNetSetting = new QPushButton(tr("Network Setting"), this);
    m_btnNetSetting->setObjectName(QStringLiteral("networkSetting"));
    m_btnReserved = new QPushButton(QStringLiteral("Reserved"), this);
    m_btnReserved->setObjectName(QStringLiteral("reserved"));
    for (QPushButton *button : {m_btnCancel, m_btnNetSetting, m_btnReserved})
        button->setAutoDefault(false);

    m_grpAddress = new QGroupBox(this);
    auto *fields = new QFormLayout(m_grpAddress);
    fields->addRow(m_lblIP, m_ctrlIP);
    fields->addRow(m_lblPort, m_editPort);

    m_grpSetting = new QGroupBox(QStringLiteral("Setting"), this);
    auto *settings = new QHBoxLayout(m_grpSetting);
    settings->addWidget(m_btnNetSetting);
    settings->addWidget(m_btnReserved);

    auto *left = new QVBoxLayout;
    left->addWidget(m_grpAddress);
    left->addWidget(m_grpSetting);

    auto *right = new QVBoxLayout;
    right->addWidget(m_btnOK);
    right->addWidget(m_btnCancel);
    right->addStretch(1);

    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right);
    // Texts change with the mode and the language; the dialog follows them.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_btnOK, &QPushButton::clicked, this, &cEthernetII::OnOK);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_btnNetSetting, &QPushButton::clicked, this, &cEthernetII::OnNetworkSetting);
    connect(m_btnReserved, &QPushButton::clicked, this, &cEthernetII::OnReserved);
}

void cEthernetII::setVisible(bool visible)
{
    if (visible && !isVisible())
        OnInitDialog();
    QDialog::setVisible(visible);
}

bool cEthernetII::IsEthernetMode()
{
    return g_strPort.left(3).compare(QLatin1String("ETH"), Qt::CaseInsensitive) == 0;
}

void cEthernetII::OnInitDialog()
{
    m_editPort->setText(QString::number(m_nPort));
    m_ctrlIP->SetAddress(m_strIP);

    // The texts follow the mode and the language of each showing. The WLAN
    // buttons' texts have no Korean form: they read the same in both.
    m_btnReserved->setEnabled(false);
    if (IsEthernetMode()) {
        setWindowTitle(QStringLiteral("Ethernet-II Network"));
        m_btnNetSetting->setText(tr("Network Setting"));
        m_btnReserved->setText(QStringLiteral("Reserved"));
    } else {
        setWindowTitle(QStringLiteral("WLAN(WiFi) Network"));
        m_btnNetSetting->setText(QStringLiteral("Infrastructure"));
        m_btnReserved->setText(QStringLiteral("Limited AP"));
        m_btnReserved->setEnabled(true);
    }
    m_btnCancel->setText(tr("Cancel"));
    m_ctrlIP->setFocus();
}

QString cEthernetII::IntegerMessage()
{
    return tr("Please enter an integer.");
}

bool cEthernetII::IsAcceptablePort(int port)
{
    return IsAcceptedTcpPort(port);
}

void cEthernetII::OnOK()
{
    // POSIX sockets need no start-up: the "Init Fail" case of a sockets
    // library that cannot start does not arise here.
    m_strIP = m_ctrlIP->Address();
    // Read as the dialog framework reads an integer field (blanks and a sign
    // around decimal digits, within int), in the digits of any script. A text
    // that is no number stops here: the connection is only ever tested on a
    // port the user typed, and the field keeps the text to be corrected.
    const std::optional<int> port = ReadInteger(m_editPort->text());
    if (!port) {
        ShowMessage(IntegerMessage(), MsgButtons::Ok, MsgIcon::Warning);
        m_editPort->setFocus();
        m_editPort->selectAll();
        return;
    }
    m_nPort = *port;

    if (!IsAcceptablePort(m_nPort)) {
        ShowMessage(MsgText(kMsgPortRange), MsgButtons::Ok, MsgIcon::Warning);
        m_editPort->setFocus();
        return;
    }
    m_nTargetPort = m_nPort;

    int connected = 0;
    {
        WaitCursor wait;
        const QByteArray ip = m_strIP.toUtf8();
        EthSetTarget(static_cast<QObject *>(this), "Ethernet", ip.constData(), m_nTargetPort);
        connected = EthConnect();
        EthClose();
    }
    if ((connected & 0xFF) != 0) {
        accept();
        return;
    }
    ShowMessage(MsgText(kMsgPrinterCheck), MsgButtons::Ok, MsgIcon::Warning);
}

void cEthernetII::TellToConnectUsb()
{
    ShowMessage(tr("Turn on the printer and Connect a USB cable."), MsgButtons::Ok,
                MsgIcon::Information, tr("Notice"));
}

void cEthernetII::OnNetworkSetting()
{
    if (IsEthernetMode()) {
        DLLfunc_Eth2_Setting();
        return;
    }
    TellToConnectUsb();
    WifiInfraSetting(static_cast<QObject *>(this));
}

void cEthernetII::OnReserved()
{
    // In Ethernet mode the button is disabled and has nothing to do.
    if (IsEthernetMode())
        return;
    TellToConnectUsb();
    WifiLimitedApSetting(static_cast<QObject *>(this));
}
