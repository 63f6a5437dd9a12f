/*
 * Runs the printer network-settings dialog: a search fills the list with one row per printer, over
 * UDP, or from the USB record when the firmware check picks a USB printer. A left click on a row
 * copies its texts into the address fields, m_nPort and m_strMac, and enables Change. Change
 * builds a record from the fields and sends it along the same path the search took.
 * Eth2_CheckFirmware's result (0 network, 1 stop, 2 USB) chooses that path in both OnSearch and
 * OnChange. Each search clears the list and m_sharedMacs together, so the shared-MAC refusal in
 * OnChange concerns the rows on screen.
 */
#include "netcfg/ui/Eth2SetUpDlg.h"

#include "core/UserPrompts.h"
#include "netcfg/jobs/Eth2Usb.h"
#include "widgets/IpAddressEdit.h"
#include "widgets/NumberField.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <iterator>
#include <utility>

namespace {

// One list column: its title and the share of the list's client width it gets, as width divided by
// divisor.
struct ListColumn {
    const char *title;
    int divisor; // the column takes this fraction of the list's width
};

// The order must match Eth2Column (kColIp to kColId), since rows are read back by those indexes;
// with a client width of 640 the widths are 106, 80, 106, 106, 128 and 106, which is 632 in all
// and fits without a scroll bar.
constexpr ListColumn kColumns[] = {
    {"IP", 6}, {"PORT", 8}, {"Subnet", 6}, {"Gateway", 6}, {"Mac Address", 5}, {"ID", 6},
};

} // namespace

// Builds the widgets and layouts and wires the signals, then runs OnInitDialog last, because the
// column widths are measured from the finished layout.
CEth2_SetUp::CEth2_SetUp(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(Caption());

    // The list starts with no rows, and its column count comes from kColumns, so the titles and
    // widths set in OnInitDialog cover every column.
    m_ctrlList = new QTableWidget(0, static_cast<int>(std::size(kColumns)), this);
    m_ctrlList->setObjectName(QStringLiteral("list"));
    m_ctrlList->setMinimumSize(640, 180);
    m_ctrlList->verticalHeader()->hide();
    m_ctrlList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_ctrlList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_ctrlList->horizontalHeader()->setStretchLastSection(false);

    m_lblIP = new QLabel(QStringLiteral("IP"), this);
    m_lblSubnet = new QLabel(QStringLiteral("Subnet"), this);
    m_lblGateway = new QLabel(QStringLiteral("Gateway"), this);
    m_lblPort = new QLabel(QStringLiteral("PORT"), this);
    m_ctrlIP = new IpAddressEdit(this);
    m_ctrlIP->setObjectName(QStringLiteral("ip"));
    m_ctrlSubnet = new IpAddressEdit(this);
    m_ctrlSubnet->setObjectName(QStringLiteral("subnet"));
    m_ctrlGateway = new IpAddressEdit(this);
    m_ctrlGateway->setObjectName(QStringLiteral("gateway"));
    m_editPort = new QLineEdit(this);
    m_editPort->setObjectName(QStringLiteral("port"));
    MakeNumberField(m_editPort);
    // Wide enough for seven digits plus a margin; the largest accepted port, 65534, has five.
    m_editPort->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
    m_chkDhcp = new QCheckBox(QStringLiteral("DHCP"), this);
    m_chkDhcp->setObjectName(QStringLiteral("dhcp"));
    m_lblIP->setBuddy(m_ctrlIP);
    m_lblSubnet->setBuddy(m_ctrlSubnet);
    m_lblGateway->setBuddy(m_ctrlGateway);
    m_lblPort->setBuddy(m_editPort);

    // Only the three buttons have Korean texts; the caption, the labels and
    // the list's column titles read the same in both languages.
    m_btnSearch = new QPushButton(tr("1.Search Printer"), this);
    m_btnSearch->setObjectName(QStringLiteral("search"));
    m_btnChange = new QPushButton(tr("2.Change Setting"), this);
    m_btnChange->setObjectName(QStringLiteral("change"));
    m_btnExit = new QPushButton(tr("EXIT"), this);
    m_btnExit->setObjectName(QStringLiteral("exit"));
    m_btnExit->setDefault(true);
    // These buttons are never shown: OnSearch and OnChange call the USB read and write directly,
    // and the buttons only carry connections to the same methods.
    m_btnUsbRead = new QPushButton(QStringLiteral("Button1"), this);
    m_btnUsbRead->setObjectName(QStringLiteral("usbRead"));
    m_btnUsbRead->hide();
    m_btnUsbWrite = new QPushButton(QStringLiteral("Button2"), this);
    m_btnUsbWrite->setObjectName(QStringLiteral("usbWrite"));
    m_btnUsbWrite->hide();
    // Enter closes the dialog as the default button does; it never starts a
    // search or a change.
    m_btnSearch->setAutoDefault(false);
    m_btnChange->setAutoDefault(false);

    auto *fields = new QGridLayout;
    fields->addWidget(m_lblIP, 0, 0);
    fields->addWidget(m_lblSubnet, 0, 1);
    fields->addWidget(m_lblGateway, 0, 2);
    fields->addWidget(m_lblPort, 0, 3);
    fields->addWidget(m_ctrlIP, 1, 0);
    fields->addWidget(m_ctrlSubnet, 1, 1);
    fields->addWidget(m_ctrlGateway, 1, 2);
    fields->addWidget(m_editPort, 1, 3);
    fields->addWidget(m_chkDhcp, 1, 4);
    fields->setColumnStretch(5, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_btnSearch);
    buttons->addWidget(m_btnChange);
    buttons->addStretch(1);
    buttons->addWidget(m_btnExit);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_ctrlList, 1);
    layout->addLayout(fields);
    layout->addSpacing(6);
    layout->addLayout(buttons);

    // EXIT closes the dialog the way OK would; the dialog has no Cancel.
    connect(m_btnExit, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnSearch, &QPushButton::clicked, this, &CEth2_SetUp::OnSearch);
    connect(m_btnChange, &QPushButton::clicked, this, &CEth2_SetUp::OnChange);
    connect(m_btnUsbRead, &QPushButton::clicked, this, &CEth2_SetUp::Eth2_UsbRead);
    connect(m_btnUsbWrite, &QPushButton::clicked, this, [this] { Eth2_UsbWrite(); });
    // Only the user's clicks change which fields can be edited; a row that
    // ticks the box does not.
    connect(m_chkDhcp, &QCheckBox::clicked, this, &CEth2_SetUp::OnDhcpClicked);
    // A click anywhere in the list, on a row or not.
    m_ctrlList->viewport()->installEventFilter(this);

    // Runs after the layouts exist, since OnInitDialog sizes the dialog and reads the list's
    // geometry.
    OnInitDialog();
}

// Puts m_nPort (6001 until a row is clicked) into the port field, then sets the header items and
// column widths.
void CEth2_SetUp::OnInitDialog()
{
    UpdateControls();

    // The column widths follow the list's client width as the dialog opens
    // (the list inside its frame; an empty list has no scroll bar).
    resize(sizeHint());
    // Lays the widgets out now so that contentsRect gives the list's real width and not the size
    // of a widget that was never laid out.
    layout()->activate();
    const int width = m_ctrlList->contentsRect().width();
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
        auto *header = new QTableWidgetItem(QString::fromLatin1(kColumns[i].title));
        header->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_ctrlList->setHorizontalHeaderItem(i, header);
        m_ctrlList->setColumnWidth(i, width / kColumns[i].divisor);
    }
    m_ctrlList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_ctrlList->setShowGrid(true);

    // Change stays off until OnListClick has loaded a row, because a change needs m_strMac from
    // the clicked row.
    m_btnChange->setEnabled(false);
}

// Only the port passes through here; the address fields and the DHCP box are read directly when a
// record is built.
void CEth2_SetUp::UpdateData(bool save)
{
    if (save) {
        // A text that is no number counts as 0, which no port check passes.
        m_nPort = ReadInteger(m_editPort->text()).value_or(0);
        return;
    }
    m_editPort->setText(QString::number(m_nPort));
}

// Only ConfirmChange asks Yes/No; OnChange compares the returned button with IDYES.
int CEth2_SetUp::Tell(Eth2Message message)
{
    const Eth2MessageText m = Eth2_MessageText(message);
    const bool question = message == Eth2Message::ConfirmChange;
    return ShowMessage(m.text, question ? MsgButtons::YesNo : MsgButtons::Ok,
                       question ? MsgIcon::Question : MsgIcon::None, m.caption);
}

int CEth2_SetUp::Tell(const Eth2MessageText &message)
{
    return ShowMessage(message.text, MsgButtons::Ok, MsgIcon::None, message.caption);
}

// Checks IP, Subnet and Gateway in that order, stops at the first whose text normalizes to empty
// and names it by its label's text. It runs even when DHCP is ticked and the fields are disabled.
bool CEth2_SetUp::AddressesComplete()
{
    // The record's octets are cut from these texts: "192.168.1" would
    // become 192.168.1.1 in the printer, an empty gateway 0.0.0.0.
    const std::pair<IpAddressEdit *, QLabel *> fields[] = {
        {m_ctrlIP, m_lblIP}, {m_ctrlSubnet, m_lblSubnet}, {m_ctrlGateway, m_lblGateway}};
    for (const auto &[edit, label] : fields) {
        if (!IpAddressEdit::NormalizedAddress(edit->text()).isEmpty())
            continue;
        Tell(Eth2_IncompleteAddressText(label->text()));
        edit->setFocus();
        return false;
    }
    return true;
}

bool CEth2_SetUp::eventFilter(QObject *watched, QEvent *event)
{
    // Only left-button releases on the list's viewport count; indexAt gives row -1 on empty space,
    // which OnListClick turns into disabling Change.
    if (watched == m_ctrlList->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            OnListClick(m_ctrlList->indexAt(mouse->position().toPoint()).row());
    }
    // The event is passed on and not consumed, so the table still handles selection itself.
    return QDialog::eventFilter(watched, event);
}

// Shows the stop message here, so callers just return on 1. The switches in OnSearch and OnChange
// rely on the result's values being 0, 1 and 2, as the header states.
int CEth2_SetUp::Eth2_CheckFirmware()
{
    const Eth2FirmwareCheck check = ::Eth2_CheckFirmware(this);
    if (check.result == Eth2Firmware::Stop)
        Tell(check.stop == Eth2FirmwareStop::TooOld ? Eth2Message::FirmwareTooOld
                                                    : Eth2Message::SystemError);
    return static_cast<int>(check.result);
}

void CEth2_SetUp::Eth2_UsbRead()
{
    // Clears rows and shared MACs first, so that rows from an earlier network search never stay
    // beside the USB record; results other than NoEthernet or Record add nothing and show nothing
    // here.
    m_ctrlList->setRowCount(0);
    m_sharedMacs.clear();
    const Eth2UsbReadResult read = Eth2_UsbReadRecord(this);
    if (read.result == Eth2UsbRead::NoEthernet)
        Tell(Eth2Message::NoEthernet);
    else if (read.result == Eth2UsbRead::Record)
        Eth2_AddRow(*read.record);
}

// The port 0 and DHCP off are placeholders: both callers check the port and then set port and dhcp
// on the returned record. The MAC is that of the row last clicked.
Eth2NetRecord CEth2_SetUp::Eth2_TextToRecord(std::uint8_t code) const
{
    return ::Eth2_TextToRecord(m_ctrlIP->Address(), m_ctrlSubnet->Address(),
                               m_ctrlGateway->Address(), m_strMac, 0, false, code);
}

// Order: whole addresses, then the record, then the port read from its field. An empty or
// non-numeric port text becomes 0 and fails here, as does 80; 6001 passes.
bool CEth2_SetUp::Eth2_UsbWrite()
{
    if (!AddressesComplete())
        return false;
    Eth2NetRecord record = Eth2_TextToRecord(kEth2SetUsb);
    UpdateData(true);
    if (!Eth2_PortInRange(m_nPort)) {
        Tell(Eth2Message::PortOutOfRange);
        return false;
    }
    record.SetPort(m_nPort);
    record.dhcp = m_chkDhcp->isChecked() ? 1 : 0;
    return Eth2_UsbWriteRecord(this, record);
}

void CEth2_SetUp::Eth2_AddRow(const Eth2NetRecord &record)
{
    // The texts come in column order, so text i goes into column i; the new row is appended and
    // scrolled into view as answers arrive.
    const QStringList texts = Eth2_RowTexts(record);
    const int row = m_ctrlList->rowCount();
    m_ctrlList->insertRow(row);
    for (int column = 0; column < texts.size(); ++column)
        m_ctrlList->setItem(row, column, new QTableWidgetItem(texts[column]));
    m_ctrlList->scrollToItem(m_ctrlList->item(row, 0));
}

void CEth2_SetUp::Eth2_Search()
{
    m_ctrlList->setRowCount(0);
    m_sharedMacs.clear();
    // Rows are added by the callback as replies come in. Failures to set the broadcast option or
    // open the listen socket carry the SystemError caption; other failures carry "Notice".
    const Eth2SearchResult result = ::Eth2_Search(
        m_netSettings, [this](const Eth2NetRecord &record) { Eth2_AddRow(record); },
        [](Eth2SetupFailure failure) {
            ShowMessage(Eth2_SetupFailureText(failure, false), MsgButtons::Ok, MsgIcon::None,
                        failure == Eth2SetupFailure::BroadcastOption ||
                                failure == Eth2SetupFailure::ListenSocket
                            ? Eth2_MessageText(Eth2Message::SystemError).caption
                            : QStringLiteral("Notice"));
        });
    // A request that left by no interface was never a search.
    if (!result.request.Sent()) {
        Tell(Eth2_NotSentText(result.request));
        return;
    }
    // Runs only when the request was sent, after all rows exist, so every row with a shared MAC
    // gets its note.
    MarkSharedMacs(result.SharedMacs());
    Tell(Eth2Message::SearchFinished);
}

void CEth2_SetUp::MarkSharedMacs(const QStringList &macs)
{
    // A note reads "<ID text> (<note>)", for example "PALDO-100 (<note>)"; rows with a missing MAC
    // or ID item are skipped.
    m_sharedMacs = macs;
    // The note goes beside the family name: the Mac Address text is what a
    // change sends, and it stays the address alone.
    for (int row = 0; row < m_ctrlList->rowCount(); ++row) {
        const QTableWidgetItem *mac = m_ctrlList->item(row, kColMac);
        QTableWidgetItem *id = m_ctrlList->item(row, kColId);
        if (!mac || !id || !macs.contains(mac->text()))
            continue;
        id->setText(QStringLiteral("%1 (%2)").arg(id->text(), Eth2_SharedMacNote()));
    }
}

void CEth2_SetUp::OnSearch()
{
    // The list is rebuilt below and no row stays chosen, so Change goes off.
    m_btnChange->setEnabled(false);
    switch (Eth2_CheckFirmware()) {
    case 1: return;
    case 2:
        Eth2_UsbRead();
        // SearchFinished follows the USB read whatever its result, so it also comes after the
        // NoEthernet message.
        Tell(Eth2Message::SearchFinished);
        return;
    default: Eth2_Search(); return;
    }
}

void CEth2_SetUp::OnListClick(int row)
{
    // A click outside any row clears the choice without emptying the fields.
    if (row < 0) {
        m_btnChange->setEnabled(false);
        return;
    }
    auto text = [this, row](int column) {
        const QTableWidgetItem *item = m_ctrlList->item(row, column);
        return item ? item->text() : QString();
    };
    const QString ip = text(kColIp);
    // setChecked does not emit clicked, so a row changes the box but not which address fields can
    // be edited.
    m_chkDhcp->setChecked(Eth2_RowShowsDhcp(ip));
    // The address field takes the address; the box shows the " (DHCP)".
    m_ctrlIP->setText(ip.section(QLatin1Char(' '), 0, 0));
    // A non-numeric PORT text gives 0, which the port check in a later change refuses.
    m_nPort = text(kColPort).toInt();
    m_ctrlSubnet->setText(text(kColSubnet));
    m_ctrlGateway->setText(text(kColGateway));
    m_strMac = text(kColMac);
    m_btnChange->setEnabled(true);
    // Shows the row's port in the port field.
    UpdateData(false);
}

void CEth2_SetUp::OnDhcpClicked()
{
    // The fixed-address fields can be edited only while DHCP is unticked.
    const bool fixed = !m_chkDhcp->isChecked();
    m_ctrlIP->setEnabled(fixed);
    m_ctrlSubnet->setEnabled(fixed);
    m_ctrlGateway->setEnabled(fixed);
}

void CEth2_SetUp::OnChange()
{
    // Refused before anything is sent, the firmware check included.
    if (!AddressesComplete())
        return;
    switch (Eth2_CheckFirmware()) {
    // Network path: a MAC that several printers answered with is refused before a record is built,
    // because a set request names its printer only by MAC.
    case 0: {
        if (m_sharedMacs.contains(m_strMac)) {
            Tell(Eth2_SharedMacText(m_strMac));
            return;
        }
        Eth2NetRecord record = Eth2_TextToRecord(kEth2Set);
        UpdateData(true);
        if (!Eth2_PortInRange(m_nPort)) {
            Tell(Eth2Message::PortOutOfRange);
            return;
        }
        record.SetPort(m_nPort);
        record.dhcp = m_chkDhcp->isChecked() ? 1 : 0;
        Eth2ChangeExchange change(m_netSettings);
        // Set up before the question is asked; setup failures are shown with the change wording
        // and the "Notice" caption.
        change.Prepare([](Eth2SetupFailure failure) {
            ShowMessage(Eth2_SetupFailureText(failure, true), MsgButtons::Ok, MsgIcon::None,
                        QStringLiteral("Notice"));
        });
        if (Tell(Eth2Message::ConfirmChange) == IDYES) {
            const Eth2ChangeResult result = change.Change(record);
            // Reports the first step that failed: set not sent, commit not sent, no matching
            // answer, else success.
            if (!result.set.Sent())
                Tell(Eth2_NotSentText(result.set));
            else if (!result.commit.Sent())
                Tell(Eth2_NotSentText(result.commit));
            else if (!result.answered)
                Tell(Eth2_UnconfirmedText(m_strMac));
            else
                Tell(Eth2Message::ChangeComplete);
        }
        // Closes whether or not the user said Yes, and Change then needs a new row click.
        change.Close();
        m_btnChange->setEnabled(false);
        return;
    }
    case 2:
        // USB path: the question comes first, then Eth2_UsbWrite checks the addresses again and
        // validates the port.
        if (Tell(Eth2Message::ConfirmChange) != IDYES)
            return;
        {
            const bool written = Eth2_UsbWrite();
            // Change goes off even when nothing was written; completion is told only for a written
            // record.
            m_btnChange->setEnabled(false);
            if (written)
                Tell(Eth2Message::ChangeComplete);
        }
        return;
    // 1: the firmware check stopped and has already shown its message.
    default: return;
    }
}
