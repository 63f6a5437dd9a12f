/*
 * Runs the main connection dialog. OnInitDialog fills its lists once: device names from the
 * profile's device list, then the built-in names, with the first one preselected when a USB
 * printer is found and the profile lists none. Choosing a device calls OnSelchangeDevice, which
 * reads the name's family and interface into m_nDevFamily and m_nInterface, fills the port list
 * and decides which lists, and whether OK, are enabled. OK copies the choice into g_strPort,
 * g_nModel and g_Port, possibly through the Ethernet dialog, and opens the function menu on top of
 * this dialog.
 */
#include "app/TamroToolDlg.h"

#include "core/Clock.h"
#include "ethernet/ui/EthernetIIDlg.h"
#include "core/UserPrompts.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "core/MsgLog.h"
#include "ports/ConnectionRules.h"
#include "ports/Ports.h"
#include "ports/PortsInternal.h"
#include "core/PrinterModels.h"
#include "app/Select.h"
#include "core/AppProfile.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// At most 16 searches, 250 ms apart, so a missing printer holds the dialog for about four seconds
// plus the time of the searches themselves.
constexpr int kUsbSearchTries = 16;
constexpr int kUsbSearchPauseMs = 250;

// The first rate is the one selected whenever the list is filled.
const char *const kBaudRates[] = {"115200", "57600", "38400", "19200", "9600"};

QComboBox *MakeList(QWidget *parent, const QString &name)
{
    auto *list = new QComboBox(parent);
    list->setObjectName(name);
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return list;
}

void FillList(QComboBox *list, const QStringList &items)
{
    list->clear();
    list->addItems(items);
}

} // namespace

QIcon AppIcon()
{
    return QIcon(QStringLiteral(":/icons/prtool.png"));
}

CTamroToolDlg::CTamroToolDlg(QWidget *parent)
    : QDialog(parent), m_pEthernet(std::make_unique<cEthernetII>(this))
{
    m_lblDevice = new QLabel(tr("DEVICE"), this);
    m_lblPort = new QLabel(tr("PORT"), this);
    m_lblBaud = new QLabel(tr("Baudrate"), this);
    m_lblParity = new QLabel(tr("Parity"), this);
    m_lblDataLength = new QLabel(tr("Data Length"), this);
    m_lblFlow = new QLabel(tr("Flow control"), this);
    m_lblStop = new QLabel(tr("Stop Bit"), this);

    m_cbDevice = MakeList(this, QStringLiteral("device"));
    m_cbPort = MakeList(this, QStringLiteral("port"));
    m_cbBaud = MakeList(this, QStringLiteral("baud"));
    m_cbParity = MakeList(this, QStringLiteral("parity"));
    m_cbDataLength = MakeList(this, QStringLiteral("dataLength"));
    m_cbFlow = MakeList(this, QStringLiteral("flow"));
    m_cbStop = MakeList(this, QStringLiteral("stopBit"));
    m_cbDevice->setMinimumContentsLength(16);
    m_cbPort->setMinimumContentsLength(16);

    // OK reads the same in both languages.
    m_btnOk = new QPushButton(QStringLiteral("OK"), this);
    m_btnOk->setObjectName(QStringLiteral("ok"));
    m_btnOk->setDefault(true);
    m_btnCancel = new QPushButton(tr("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("cancel"));

    auto *grid = new QGridLayout;
    const std::pair<QLabel *, QComboBox *> rows[] = {
        {m_lblDevice, m_cbDevice},
        {m_lblPort, m_cbPort},
        {m_lblBaud, m_cbBaud},
        {m_lblParity, m_cbParity},
        {m_lblDataLength, m_cbDataLength},
        {m_lblFlow, m_cbFlow},
        {m_lblStop, m_cbStop},
    };
    int row = 0;
    for (const auto &[label, list] : rows) {
        label->setBuddy(list);
        grid->addWidget(label, row, 0);
        grid->addWidget(list, row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    // A gap between the printer's identity and its line settings.
    grid->setRowMinimumHeight(2, 0);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnOk);
    buttons->addWidget(m_btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // The dialog takes the size its contents ask for and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // activated fires only on a user's choice, not on setCurrentIndex, so OnInitDialog calls
    // OnSelchangeDevice itself for a preselected device.
    connect(m_cbDevice, qOverload<int>(&QComboBox::activated), this,
            &CTamroToolDlg::OnSelchangeDevice);
    connect(m_cbDataLength, qOverload<int>(&QComboBox::activated), this,
            &CTamroToolDlg::OnSelchangeDataLength);
    connect(m_btnOk, &QPushButton::clicked, this, &CTamroToolDlg::OnOK);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    OnInitDialog();
}

CTamroToolDlg::~CTamroToolDlg() = default;

void CTamroToolDlg::OnInitDialog()
{
    setWindowIcon(AppIcon());
    // Set before any ShowMessage call, so every box carries this title.
    SetAppTitle(QString::fromLatin1(kAppTitle));

    SelectCatalogLanguage();

    setWindowTitle(QString::fromLatin1(kTitleMainPrefix) + QString::fromLatin1(kProgramVersion));

    bool profileNames = false;
    // Reads Device1, Device2 and so on, and stops at the first empty entry; with Device1, Device2
    // and Device4 set, only the first two are listed.
    for (int n = 1;; ++n) {
        const QString name = AppProfile().GetProfileString(QString::fromLatin1(kDeviceListSection),
                                                           DeviceListKey(n));
        if (name.isEmpty())
            break;
        m_cbDevice->addItem(name);
        profileNames = true;
    }
    m_cbDevice->addItems(BuiltInDeviceNames());
    // No device is selected unless the search below finds a printer.
    m_cbDevice->setCurrentIndex(-1);

    if (!profileNames) {
        for (const QString &prefix : UsbPrinterSearchPrefixes()) {
            if (CountUsbPrinters(prefix.toLatin1().constData()) != -1) {
                // With no profile names, index 0 is the first built-in name, PALDO-100 U-II; a
                // count other than -1 means the prefix was found.
                m_cbDevice->setCurrentIndex(0);
                break;
            }
        }
    }

    m_cbPort->setEnabled(false);
    FillBaudList();
    FillList(m_cbParity, {QStringLiteral("NONE"), QStringLiteral("ODD"), QStringLiteral("EVEN")});
    FillList(m_cbDataLength, {QStringLiteral("8 Bits"), QStringLiteral("7 Bits")});
    FillList(m_cbFlow, {QStringLiteral("H/W"), QStringLiteral("S/W"), QStringLiteral("NONE")});
    FillList(m_cbStop, {QStringLiteral("1"), QStringLiteral("2")});
    // Every line setting starts at its first entry and stays disabled until a serial device is
    // chosen.
    for (QComboBox *list : {m_cbBaud, m_cbParity, m_cbDataLength, m_cbFlow, m_cbStop}) {
        list->setCurrentIndex(0);
        list->setEnabled(false);
    }
    m_btnOk->setEnabled(false);

    // A relative name, so the log is kept in the working directory.
    g_MsgLog.Open(QStringLiteral("error.log"));

    if (m_cbDevice->currentIndex() >= 0)
        OnSelchangeDevice();
}

void CTamroToolDlg::FillBaudList()
{
    m_cbBaud->clear();
    for (const char *rate : kBaudRates)
        m_cbBaud->addItem(QString::fromLatin1(rate));
    m_cbBaud->setCurrentIndex(0);
}

void CTamroToolDlg::SetLineSettingsEnabled(bool enabled)
{
    for (QComboBox *list : {m_cbParity, m_cbBaud, m_cbDataLength, m_cbFlow, m_cbStop})
        list->setEnabled(enabled);
}

bool CTamroToolDlg::SearchUsbPrinter(int &count)
{
    const QString title = windowTitle();
    // -1 means no printer was found; any other value is the count from the last search.
    count = -1;
    QString dots;
    for (int attempt = 0; attempt < kUsbSearchTries; ++attempt) {
        count = CountPaldoUsbPrinters();
        if (count != -1)
            break;
        dots += QLatin1Char('.');
        setWindowTitle(QStringLiteral("Searching for the printer") + dots);
        // The search holds the dialog, as the printer is expected within
        // seconds; only the new title is painted meanwhile.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        PauseMs(kUsbSearchPauseMs);
    }
    // The title is put back whether or not the printer was found.
    setWindowTitle(title);
    return count != -1;
}

void CTamroToolDlg::OnSelchangeDevice()
{
    const QString device = m_cbDevice->currentText();
    m_nDevFamily = DeviceFamily(device);
    // An unknown name leaves the lists as they were and only shows a message.
    if (m_nDevFamily == 0) {
        ShowMessage(MsgText(kMsgInvalidDevice));
        return;
    }

    m_nInterface = DeviceInterfaceOf(device);
    switch (m_nInterface) {
    // Network devices need no port or line settings in this dialog; their settings come from the
    // Ethernet dialog that OK opens.
    case kIfEthernet:
    case kIfWlan:
        m_cbPort->setEnabled(false);
        SetLineSettingsEnabled(false);
        m_btnOk->setEnabled(true);
        return;

    case kIfUsbPrinter: {
        // Other families are not searched here: their printer is looked for
        // when a job opens the port.
        int count = 1;
        if (m_nDevFamily == kFamilyPaldo && !SearchUsbPrinter(count)) {
            ShowMessage(MsgText(kMsgTurnOnUsbPrinter));
        } else if (count >= 2) {
            ShowMessage(MsgText(kMsgTooManyUsbDevices));
        } else {
            m_cbPort->setEnabled(false);
            SetLineSettingsEnabled(false);
            m_btnOk->setEnabled(true);
            return;
        }
        // Reached only on failure: the device choice is cleared and OK is disabled, so the user
        // must pick a device again.
        m_btnOk->setEnabled(false);
        m_cbPort->setCurrentIndex(-1);
        m_cbDevice->setCurrentIndex(-1);
        return;
    }

    case kIfParallel: {
        m_cbPort->clear();
        const QStringList ports = PortsForInterface(kIfParallel, m_nDevFamily);
        m_cbPort->addItems(ports);
        // With no port, the message is shown and the function returns before the other lists or OK
        // are changed.
        if (ports.isEmpty()) {
            ShowMessage(MsgText(kMsgNoLptPort));
            m_cbPort->setCurrentIndex(-1);
            return;
        }
        m_cbPort->setCurrentIndex(0);
        m_cbPort->setEnabled(true);
        SetLineSettingsEnabled(false);
        break;
    }

    case kIfSerial:
    case kIfUsbSerial: {
        m_cbPort->clear();
        const QStringList ports =
            PortsForInterface(static_cast<DeviceInterface>(m_nInterface), m_nDevFamily);
        m_cbPort->addItems(ports);
        if (ports.isEmpty()) {
            ShowMessage(MsgText(kMsgNoComPort));
            m_cbPort->setCurrentIndex(-1);
            return;
        }
        m_cbPort->setCurrentIndex(0);
        m_cbPort->setEnabled(true);
        SetLineSettingsEnabled(true);
        // Refilling resets the baud rate to 115200 each time a serial device is chosen.
        FillBaudList();
        break;
    }

    // Any other interface disables OK below.
    default: m_nInterface = kIfNone; break;
    }

    m_btnOk->setEnabled(m_nDevFamily != 0 && m_nInterface != kIfNone);
}

void CTamroToolDlg::OnSelchangeDataLength()
{
    // Keeps the stop bit across the refill: 2 stays 2, and an empty or unknown text falls back to
    // index 0, because std::max raises findText's -1 to 0.
    const QString stop = m_cbStop->currentText();
    FillList(m_cbStop, {QStringLiteral("1"), QStringLiteral("2")});
    m_cbStop->setCurrentIndex(
        stop.isEmpty() ? 0 : std::max(0, m_cbStop->findText(stop, Qt::MatchStartsWith)));
}

// Checks the lists in order and stops at the first one without a choice, showing its message;
// fields already read stay in g_Port.
bool CTamroToolDlg::ReadLineSettings()
{
    if (m_cbBaud->currentIndex() < 0) {
        ShowMessage(MsgText(kMsgNoBaudRate));
        return false;
    }
    g_Port.m_dwBaudRate = m_cbBaud->currentText().toUInt();

    if (m_cbDataLength->currentIndex() < 0) {
        ShowMessage(MsgText(kMsgNoDataLength));
        return false;
    }
    // 8 Bits gives 8, the text up to the first space.
    g_Port.m_nDataBits = m_cbDataLength->currentText().section(QLatin1Char(' '), 0, 0).toInt();

    if (m_cbParity->currentIndex() < 0) {
        ShowMessage(MsgText(kMsgNoParity));
        return false;
    }
    // 0 means none, 1 odd and 2 even, the codes MakePortInfo reads.
    g_Port.m_nParity = m_cbParity->currentIndex();

    const QString stop = m_cbStop->currentText();
    if (stop.isEmpty()) {
        ShowMessage(MsgText(kMsgNoStopBits));
        return false;
    }
    // 2 stores 2 and 1 stores 0, which MakePortInfo reads as two and one stop bits.
    g_Port.m_nStopBits = stop == QLatin1String("2") ? 2 : 0;

    if (m_cbFlow->currentIndex() < 0) {
        ShowMessage(MsgText(kMsgNoFlowControl));
        return false;
    }
    // H/W gives 1, S/W 2 and NONE 3; MakePortInfo treats any code other than 1 or 2 as no flow
    // control.
    g_Port.m_nFlowCtrl = m_cbFlow->currentIndex() + 1;
    return true;
}

void CTamroToolDlg::OnOK()
{
    // The port list's text, replaced below for USB and network devices.
    g_strPort = m_cbPort->currentText();
    const QString device = m_cbDevice->currentText();
    // PALDO-100 S, for example, gives 7.
    g_nModel = ModelIndexOf(device);

    switch (m_nInterface) {
    case kIfUsbPrinter: g_strPort = QStringLiteral("USB"); break;
    case kIfEthernet:
        g_strPort = QStringLiteral("ETHERNET_II");
        // A cancelled Ethernet dialog leaves the main dialog open without a menu.
        if (RunEthernetDialog() != QDialog::Accepted)
            return;
        break;
    case kIfWlan: {
        // The Ethernet dialog runs with g_strPort set to WIFI, and everything after it sees
        // ETHERNET_II, as for a wired device.
        g_strPort = QStringLiteral("WIFI");
        const int result = RunEthernetDialog();
        g_strPort = QStringLiteral("ETHERNET_II");
        if (result != QDialog::Accepted)
            return;
        break;
    }
    // A parallel port needs no line settings.
    case kIfParallel: break;
    default:
        if (!ReadLineSettings())
            return;
        break;
    }

    RunMenu();
}

int CTamroToolDlg::RunEthernetDialog()
{
    // The same dialog object is shown each time, so its widgets keep their contents from one OK to
    // the next.
    return m_pEthernet->exec();
}

void CTamroToolDlg::RunMenu()
{
    // Modal on top of this dialog; exec returns when the menu is closed, and this dialog stays
    // open.
    CSelect menu(this);
    menu.exec();
}
