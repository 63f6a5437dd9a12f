/*
 * Builds the third wizard page: a single-selection image list, the count fields, Upload and Erase
 * buttons and a read-only printer details box. On activation the page refills the list from
 * g_strLogoFiles, selects the row remembered there and shows the printer name and port again.
 * Upload asks first, then runs UploadLogoList inside a CPrograss dialog; with an empty list it
 * offers to erase the printer's images instead. Erase asks, erases, then disables both buttons for
 * kEraseRestMs.
 */
#include "logo/ui/Page3Upload.h"

#include "core/PrinterModels.h"
#include "core/Clock.h"
#include "logo/ui/ListCtrlS.h"
#include "logo/ui/LogoFields.h"
#include "logo/jobs/LogoJobs.h"
#include "logo/jobs/LogoList.h"
#include "core/UserPrompts.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "ports/Ports.h"
#include "logo/ui/Prograss.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// Defined here with external linkage so that the header's extern declaration refers to this text,
// which OnErase shows as a yes/no question.
const char *const kEraseQuestion = "Do you want to erase all image in your printer?";

namespace {

// Auto-default is turned off so the button never becomes the default button that Enter presses
// while it has focus inside a dialog.
QPushButton *MakeButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

QLineEdit *MakeReadOnly(const QString &name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    return edit;
}

} // namespace

CPage3Upload::CPage3Upload(QWidget *parent) : CLogoPage(parent)
{
    setWindowTitle(QStringLiteral("Upload Bitmap"));

    m_lblList = new QLabel(tr("&Image List"), this);
    m_ListCtrl = new CListCtrlS(this);
    m_ListCtrl->setObjectName(QStringLiteral("list"));
    m_ListCtrl->SetMultiSelection(false);
    // The & in the label's text gives a mnemonic, and the buddy makes it move focus to the list.
    m_lblList->setBuddy(m_ListCtrl);
    m_fields = new CLogoCountFields(this);
    m_btnUpload = MakeButton(tr("&Upload"), QStringLiteral("upload"), this);
    m_btnErase = MakeButton(tr("&Erase"), QStringLiteral("erase"), this);

    m_grpPrinter = new QGroupBox(tr("Printer Details"), this);
    m_lblPrinterName = new QLabel(tr("Printer Name"), m_grpPrinter);
    m_editPrinterName = MakeReadOnly(QStringLiteral("printerName"), m_grpPrinter);
    m_lblPortName = new QLabel(tr("Printer Port"), m_grpPrinter);
    m_editPortName = MakeReadOnly(QStringLiteral("portName"), m_grpPrinter);
    m_lblPrinterName->setBuddy(m_editPrinterName);
    m_lblPortName->setBuddy(m_editPortName);
    auto *details = new QGridLayout(m_grpPrinter);
    details->addWidget(m_lblPrinterName, 0, 0);
    details->addWidget(m_editPrinterName, 0, 1);
    details->addWidget(m_lblPortName, 1, 0);
    details->addWidget(m_editPortName, 1, 1);
    details->setColumnStretch(1, 1);

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_btnUpload);
    buttons->addWidget(m_btnErase);
    buttons->addStretch(1);
    auto *middle = new QHBoxLayout;
    middle->addWidget(m_ListCtrl, 1);
    middle->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_lblList);
    layout->addLayout(middle, 1);
    layout->addWidget(m_fields);
    layout->addWidget(m_grpPrinter);

    connect(m_btnUpload, &QPushButton::clicked, this, &CPage3Upload::OnUpload);
    connect(m_btnErase, &QPushButton::clicked, this, &CPage3Upload::OnErase);
    connect(m_ListCtrl, &CListCtrlS::ItemChanged, this, &CPage3Upload::OnItemChanged);
    connect(m_ListCtrl, &CListCtrlS::ColumnClicked, this, &CPage3Upload::OnColumnClick);
}

void CPage3Upload::OnInitDialog()
{
    // Set first, so that OnSetActive calls this only once however often the page is shown.
    m_bInitDone = true;
    // The first column gets width 0, and Name takes whatever width the fixed No. and Size columns
    // leave.
    m_ListCtrl->SetColumns({{QStringLiteral(" "), 0, Qt::AlignCenter},
                            {QStringLiteral("   No."), 50, Qt::AlignCenter},
                            {QStringLiteral("Name"), CListCtrlS::kFill, Qt::AlignLeft},
                            {QStringLiteral("Size"), 86, Qt::AlignRight}});
    InitLogoRecordTexts();
    m_fields->ShowRecord();
}

void CPage3Upload::OnSetActive()
{
    if (!m_bInitDone)
        OnInitDialog();
    // The list is rebuilt before the remembered row is selected, so the selection applies to the
    // entries as they are now.
    m_ListCtrl->Refill();
    m_ListCtrl->SelectRow(g_strLogoFiles.m_nSelected);
    m_fields->ShowRecord();
    ShowPrinterDetails();
    g_strLogoFiles.m_nActivePage = 2;
}

bool CPage3Upload::OnKillActive()
{
    // Leaving the page writes the same page number as activation and never refuses.
    g_strLogoFiles.m_nActivePage = 2;
    return true;
}

void CPage3Upload::ShowPrinterDetails()
{
    // Worked out again on every call, so after an upload or erase the page follows the current
    // g_strPort; a file port shows "To File" in both fields.
    m_bToFile = ClassifyPort(g_strPort) == PortKind::File;
    if (m_bToFile) {
        m_editPrinterName->setText(QStringLiteral("To File"));
        m_editPortName->setText(QStringLiteral("To File"));
    } else {
        // Any model other than kModelTamro10 is shown as PALDO-100.
        m_editPrinterName->setText(g_nModel == kModelTamro10 ? QStringLiteral("TAMRO10")
                                                             : QStringLiteral("PALDO-100"));
        m_editPortName->setText(g_strPort);
    }
}

void CPage3Upload::OnUpload()
{
    // The model and the KByte field's current text decide whether a notice is shown; a true result
    // ends the upload before any question.
    if (ShowNvNoticeIfNeeded(g_nModel, m_fields->m_editKByte->text()))
        return;
    if (g_strLogoFiles.EntryCount() > 0) {
        if (ShowMessage(MsgText(kMsgAllImagesWritten), MsgButtons::YesNo, MsgIcon::Question) !=
            IDYES)
            return;
        // The dialog runs modally. CPrograss also accepts after a failed write, so a true result
        // means only that the user did not cancel.
        UploadLogoList([this](UploadJob &job) {
            CPrograss progress(job, this);
            return progress.exec() == QDialog::Accepted;
        });
    } else {
        // With no entries, an upload would only clear the printer's images, so the user is asked
        // whether to erase them all.
        if (ShowMessage(MsgText(kMsgNoFileErasesAll), MsgButtons::YesNo) != IDYES)
            return;
        EraseLogos();
    }
    ShowPrinterDetails();
}

void CPage3Upload::OnErase()
{
    if (ShowMessage(QString::fromLatin1(kEraseQuestion), MsgButtons::YesNo) != IDYES)
        return;
    EraseLogos();
    ShowPrinterDetails();
    // The printer is busy erasing; a new job must not reach it at once.
    m_btnUpload->setEnabled(false);
    m_btnErase->setEnabled(false);
    // Because the timer has this page as its context, the re-enabling lambda is dropped if the
    // page is destroyed first.
    QTimer::singleShot(PeriodMs(kEraseRestMs), this, [this] {
        m_btnUpload->setEnabled(true);
        m_btnErase->setEnabled(true);
    });
}

void CPage3Upload::OnItemChanged(int row)
{
    // The row is remembered globally so that OnSetActive can select it again when the page comes
    // back.
    g_strLogoFiles.m_nSelected = row;
}

void CPage3Upload::OnColumnClick(int column)
{
    // The list is refilled and the remembered row is forgotten before sorting, because the same
    // row number would point at a different entry once the rows are reordered.
    m_ListCtrl->Refill();
    g_strLogoFiles.m_nSelected = -1;
    m_ListCtrl->SortBy(column);
}
