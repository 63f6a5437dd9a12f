#include "netcfg/ui/Eth2SetUpDlg.h"

#include "widgets/IpAddressEdit.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <iterator>

namespace {

struct ListColumn {
    const char *title;
    int divisor; // the column takes this fraction of the list's width
};

constexpr ListColumn kColumns[] = {
    {"IP", 6}, {"PORT", 8}, {"Subnet", 6}, {"Gateway", 6}, {"Mac Address", 5}, {"ID", 6},
};

} // namespace

CEth2_SetUp::CEth2_SetUp(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(Caption());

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

    OnInitDialog();
}

void CEth2_SetUp::OnInitDialog()
{
    UpdateControls();

    // The column widths follow the list's client width as the dialog opens
    // (the list inside its frame; an empty list has no scroll bar).
    resize(sizeHint());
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

    m_btnChange->setEnabled(false);
}

void CEth2_SetUp::UpdateControls()
{
    m_editPort->setText(QString::number(m_nPort));
}
