#include "logo/ui/Page4Print.h"

#include "logo/jobs/LogoJobs.h"
#include "logo/jobs/LogoList.h"
#include "core/PrinterModels.h"
#include "ports/Ports.h"
#include "logo/ui/Print.h"
#include "widgets/NumberField.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Auto-default is off so Enter inside the page does not press this button.
QPushButton *MakeButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

QRadioButton *MakeRadio(const QString &text, const QString &name, QWidget *parent)
{
    auto *radio = new QRadioButton(text, parent);
    radio->setObjectName(name);
    return radio;
}

// Two radios of which the first means on: id 0 (on) and 1 (off), as the
// members count them.
QButtonGroup *PairGroup(QRadioButton *on, QRadioButton *off, QObject *parent)
{
    auto *group = new QButtonGroup(parent);
    group->addButton(on, 0);
    group->addButton(off, 1);
    return group;
}

QSpinBox *MakeLogoNumber(const QString &name, QWidget *parent)
{
    // Logo numbers 1..255 only, as the printer numbers its images.
    auto *spin = new NumberSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(1, 255);
    return spin;
}

// Created empty; OnInitDialog adds LEFT, CENTER and RIGHT, so the current index is the alignment
// value that CurrentLogoValues sends.
QComboBox *MakeAlign(const QString &name, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    return combo;
}

// An id with no button, such as -1 or an out-of-range value, leaves the group's current check as
// it is.
void CheckId(QButtonGroup *group, int id)
{
    if (QAbstractButton *button = group->button(id))
        button->setChecked(true);
}

} // namespace

CPage4Print::CPage4Print(QWidget *parent) : CLogoPage(parent)
{
    setWindowTitle(QStringLiteral("Print && Setup"));

    // Print range
    m_grpRange = new QGroupBox(QStringLiteral("Range"), this);
    m_radAll = MakeRadio(tr("All"), QStringLiteral("all"), m_grpRange);
    m_radSelection = MakeRadio(tr("Selection"), QStringLiteral("selection"), m_grpRange);
    m_editRange = new QLineEdit(m_grpRange);
    m_editRange->setObjectName(QStringLiteral("range"));
    // The placeholder shows the accepted form, numbers and ranges separated by commas; OnPrint
    // checks the typed text with CheckPrintRange.
    m_editRange->setPlaceholderText(QStringLiteral("1,3,5-12"));
    MakeNumberField(m_editRange);
    // The filter lets a click or Tab into the range edit switch the range to Selection (see
    // eventFilter).
    m_editRange->installEventFilter(this);
    // Ids 0 All and 1 Selection are the values of m_nRange.
    m_rangeGroup = new QButtonGroup(this);
    m_rangeGroup->addButton(m_radAll, 0);
    m_rangeGroup->addButton(m_radSelection, 1);
    auto *range = new QGridLayout(m_grpRange);
    range->addWidget(m_radAll, 0, 0);
    range->addWidget(m_radSelection, 1, 0);
    range->addWidget(m_editRange, 1, 1);
    range->setColumnStretch(1, 1);
    range->setRowStretch(2, 1);

    // Size
    m_grpSize = new QGroupBox(tr("Size"), this);
    // Index i is both the button id and m_nQuality, so this order sets the size code sent as
    // PrintRequest::quality: 0 Normal, 1 Double Width, 2 Double Height, 3 Quadruple.
    const QString qualityTexts[4] = {tr("&Normal"), tr("Double &Width"), tr("Double &Height"),
                                     tr("&Quadraple")};
    const QString qualityNames[4] = {QStringLiteral("normal"), QStringLiteral("doubleWidth"),
                                     QStringLiteral("doubleHeight"), QStringLiteral("quadruple")};
    m_qualityGroup = new QButtonGroup(this);
    auto *size = new QVBoxLayout(m_grpSize);
    for (int i = 0; i < 4; ++i) {
        m_radQuality[i] = MakeRadio(qualityTexts[i], qualityNames[i], m_grpSize);
        m_qualityGroup->addButton(m_radQuality[i], i);
        size->addWidget(m_radQuality[i]);
    }
    size->addStretch(1);

    // Header
    m_grpHeader = new QGroupBox(tr("Header"), this);
    m_radNoHeader = MakeRadio(tr("No Header"), QStringLiteral("noHeader"), m_grpHeader);
    m_radAddHeader = MakeRadio(tr("Add Header"), QStringLiteral("addHeader"), m_grpHeader);
    m_headerGroup = new QButtonGroup(this);
    // Ids 0 No Header and 1 Add Header are the values of m_nHeader.
    m_headerGroup->addButton(m_radNoHeader, 0);
    m_headerGroup->addButton(m_radAddHeader, 1);
    auto *header = new QVBoxLayout(m_grpHeader);
    header->addWidget(m_radNoHeader);
    header->addWidget(m_radAddHeader);
    header->addStretch(1);

    // Printer details and the print button
    m_grpPrinter = new QGroupBox(tr("Printer Details"), this);
    m_lblPrinterName = new QLabel(tr("Printer Name"), m_grpPrinter);
    m_editPrinterName = new QLineEdit(m_grpPrinter);
    m_editPrinterName->setObjectName(QStringLiteral("printerName"));
    m_lblPortName = new QLabel(tr("Printer Port"), m_grpPrinter);
    m_editPortName = new QLineEdit(m_grpPrinter);
    m_editPortName->setObjectName(QStringLiteral("portName"));
    for (QLineEdit *edit : {m_editPrinterName, m_editPortName})
        edit->setReadOnly(true);
    m_lblPrinterName->setBuddy(m_editPrinterName);
    m_lblPortName->setBuddy(m_editPortName);
    m_btnPrint = MakeButton(tr("&Print"), QStringLiteral("print"), this);
    auto *details = new QGridLayout(m_grpPrinter);
    details->addWidget(m_lblPrinterName, 0, 0);
    details->addWidget(m_editPrinterName, 0, 1);
    details->addWidget(m_lblPortName, 0, 2);
    details->addWidget(m_editPortName, 0, 3);
    details->setColumnStretch(1, 1);
    details->setColumnStretch(3, 2);

    // Top and bottom logos
    m_grpLogo = new QGroupBox(QStringLiteral("Top / Bottom Logo"), this);
    m_radTopOn = MakeRadio(QStringLiteral("Enable"), QStringLiteral("topOn"), m_grpLogo);
    m_radTopOff = MakeRadio(QStringLiteral("Disable"), QStringLiteral("topOff"), m_grpLogo);
    m_radPowerOn = MakeRadio(QStringLiteral("Enable"), QStringLiteral("powerOn"), m_grpLogo);
    m_radPowerOff = MakeRadio(QStringLiteral("Disable"), QStringLiteral("powerOff"), m_grpLogo);
    m_radBottomOn = MakeRadio(QStringLiteral("Enable"), QStringLiteral("bottomOn"), m_grpLogo);
    m_radBottomOff = MakeRadio(QStringLiteral("Disable"), QStringLiteral("bottomOff"), m_grpLogo);
    // The members start at 1 for all three pairs, so until the user changes them every logo shows
    // as Disable.
    m_topGroup = PairGroup(m_radTopOn, m_radTopOff, this);
    m_powerGroup = PairGroup(m_radPowerOn, m_radPowerOff, this);
    m_bottomGroup = PairGroup(m_radBottomOn, m_radBottomOff, this);
    m_editTopNo = MakeLogoNumber(QStringLiteral("topNo"), m_grpLogo);
    m_editBottomNo = MakeLogoNumber(QStringLiteral("bottomNo"), m_grpLogo);
    m_comboTopAlign = MakeAlign(QStringLiteral("topAlign"), m_grpLogo);
    m_comboBottomAlign = MakeAlign(QStringLiteral("bottomAlign"), m_grpLogo);
    m_btnSetLogo = MakeButton(QStringLiteral("Set Logo values"), QStringLiteral("setLogo"), this);
    m_btnTest = MakeButton(QStringLiteral("Test"), QStringLiteral("test"), this);

    auto *logo = new QGridLayout(m_grpLogo);
    logo->addWidget(new QLabel(QStringLiteral("No."), m_grpLogo), 0, 3);
    logo->addWidget(new QLabel(QStringLiteral("Align"), m_grpLogo), 0, 4);
    // The power-on row passes no number and no alignment, which leaves columns 3 and 4 of that row
    // empty.
    const auto row = [&](int r, const QString &title, QRadioButton *on, QRadioButton *off,
                         QSpinBox *number, QComboBox *align) {
        logo->addWidget(new QLabel(title, m_grpLogo), r, 0);
        logo->addWidget(on, r, 1);
        logo->addWidget(off, r, 2);
        if (number)
            logo->addWidget(number, r, 3);
        if (align)
            logo->addWidget(align, r, 4);
    };
    row(1, QStringLiteral("Top Logo"), m_radTopOn, m_radTopOff, m_editTopNo, m_comboTopAlign);
    row(2, QStringLiteral("Power-on Logo"), m_radPowerOn, m_radPowerOff, nullptr, nullptr);
    row(3, QStringLiteral("Bottom Logo"), m_radBottomOn, m_radBottomOff, m_editBottomNo,
        m_comboBottomAlign);
    logo->setColumnStretch(5, 1);
    auto *logoButtons = new QVBoxLayout;
    logoButtons->addWidget(m_btnSetLogo);
    logoButtons->addWidget(m_btnTest);
    logoButtons->addStretch(1);
    // The two buttons span logo rows 1 to 3 in column 6; the stretch on column 5 pushes them to
    // the right edge.
    logo->addLayout(logoButtons, 1, 6, 3, 1);

    auto *choices = new QHBoxLayout;
    choices->addWidget(m_grpRange, 2);
    choices->addWidget(m_grpSize, 1);
    choices->addWidget(m_grpHeader, 1);
    auto *printRow = new QHBoxLayout;
    printRow->addWidget(m_grpPrinter, 1);
    printRow->addWidget(m_btnPrint, 0, Qt::AlignBottom);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(choices);
    layout->addLayout(printRow);
    layout->addWidget(m_grpLogo);
    layout->addStretch(1);

    connect(m_radAll, &QRadioButton::clicked, this, &CPage4Print::OnRangeAll);
    connect(m_radSelection, &QRadioButton::clicked, this, &CPage4Print::OnRangeSelection);
    connect(m_editRange, &QLineEdit::textChanged, this, &CPage4Print::OnRangeChange);
    // Size and header clicks write their member directly instead of going through UpdateData.
    connect(m_qualityGroup, &QButtonGroup::idClicked, this, [this](int id) { m_nQuality = id; });
    connect(m_headerGroup, &QButtonGroup::idClicked, this, [this](int id) { m_nHeader = id; });
    connect(m_btnPrint, &QPushButton::clicked, this, &CPage4Print::OnPrint);
    connect(m_btnSetLogo, &QPushButton::clicked, this, &CPage4Print::OnSetLogo);
    connect(m_btnTest, &QPushButton::clicked, this, &CPage4Print::OnTest);
}

void CPage4Print::OnInitDialog()
{
    m_bInitDone = true;
    // Only range, size and header are reset here; the logo members keep their initial values (all
    // off, numbers 1 and 2).
    m_nRange = 0;
    m_nQuality = 0;
    m_nHeader = 0;
    for (QComboBox *combo : {m_comboTopAlign, m_comboBottomAlign}) {
        combo->addItems(
            {QStringLiteral("LEFT"), QStringLiteral("CENTER"), QStringLiteral("RIGHT")});
        // kLogoAlignCenter is used directly as an index into the list just added.
        combo->setCurrentIndex(kLogoAlignCenter);
    }
    // Pushes the member values into the controls, so the radios are checked before the page is
    // first shown.
    UpdateData(false);
}

void CPage4Print::OnSetActive()
{
    if (!m_bInitDone)
        OnInitDialog();
    // Any model other than kModelTamro10 shows as PALDO.
    m_strPrinterName =
        g_nModel == kModelTamro10 ? QStringLiteral("TAMRO10") : QStringLiteral("PALDO");
    m_strPortName = g_strPort;
    // Checked again on every activation, so Print follows changes to g_strPort.
    m_btnPrint->setEnabled(CanPrintLogos(g_strPort));
    UpdateData(false);
}

void CPage4Print::UpdateData(bool save)
{
    if (save) {
        // checkedId is -1 when nothing is checked; for range and header that falls to 0 (All, no
        // header), for the logo pairs to 1 (off), and quality clamps -1 to 0.
        m_nRange = m_rangeGroup->checkedId() == 1 ? 1 : 0;
        m_strRange = m_editRange->text();
        m_nQuality = std::max(m_qualityGroup->checkedId(), 0);
        m_nHeader = m_headerGroup->checkedId() == 1 ? 1 : 0;
        m_nTopLogo = m_topGroup->checkedId() == 0 ? 0 : 1;
        // The spin boxes are limited to 1..255, so the unsigned conversion never sees a negative
        // value.
        m_nTopLogoNo = static_cast<unsigned>(m_editTopNo->value());
        m_nPowerOnLogo = m_powerGroup->checkedId() == 0 ? 0 : 1;
        m_nBottomLogo = m_bottomGroup->checkedId() == 0 ? 0 : 1;
        m_nBottomLogoNo = static_cast<unsigned>(m_editBottomNo->value());
        return;
    }
    CheckId(m_rangeGroup, m_nRange);
    // This direction also runs while the user is in the edit (OnRangeSelection, focus-in), so the
    // text is written only when it differs, and the edit is not reset under the user's cursor.
    if (m_editRange->text() != m_strRange)
        m_editRange->setText(m_strRange);
    CheckId(m_qualityGroup, m_nQuality);
    CheckId(m_headerGroup, m_nHeader);
    m_editPrinterName->setText(m_strPrinterName);
    m_editPortName->setText(m_strPortName);
    CheckId(m_topGroup, m_nTopLogo);
    m_editTopNo->setValue(static_cast<int>(m_nTopLogoNo));
    CheckId(m_powerGroup, m_nPowerOnLogo);
    CheckId(m_bottomGroup, m_nBottomLogo);
    m_editBottomNo->setValue(static_cast<int>(m_nBottomLogoNo));
}

void CPage4Print::OnRangeAll()
{
    m_nRange = 0;
    UpdateData(false);
}

void CPage4Print::OnRangeSelection()
{
    // Focus goes to the edit after m_nRange is already 1, so the focus-in check in eventFilter
    // does nothing more.
    m_nRange = 1;
    UpdateData(false);
    m_editRange->setFocus();
}

// Each edit of the range text copies every control into the members, not only the range text.
void CPage4Print::OnRangeChange()
{
    UpdateData(true);
}

bool CPage4Print::eventFilter(QObject *watched, QEvent *event)
{
    // Entering the range edit by any means selects Selection; the m_nRange check skips the update
    // when Selection is already chosen.
    if (watched == m_editRange && event->type() == QEvent::FocusIn && m_nRange != 1) {
        m_nRange = 1;
        UpdateData(false);
    }
    // The event is always passed on, never consumed here.
    return CLogoPage::eventFilter(watched, event);
}

LogoValues CPage4Print::CurrentLogoValues()
{
    // The members are refreshed from the controls first. The alignments come straight from the
    // combo boxes, which have no members.
    UpdateData(true);
    LogoValues values;
    // The members store 0 for on, so each flag is true exactly when its Enable radio is checked.
    values.topLogo = m_nTopLogo == 0;
    values.topLogoNo = static_cast<int>(m_nTopLogoNo);
    values.topAlign = m_comboTopAlign->currentIndex();
    values.powerOnLogo = m_nPowerOnLogo == 0;
    values.bottomLogo = m_nBottomLogo == 0;
    values.bottomLogoNo = static_cast<int>(m_nBottomLogoNo);
    values.bottomAlign = m_comboBottomAlign->currentIndex();
    return values;
}

void CPage4Print::OnPrint()
{
    UpdateData(true);
    PrintRequest request;
    request.range = m_nRange == 1 ? PrintJob::Range::Selection : PrintJob::Range::All;
    request.selection = m_strRange;
    request.quality = static_cast<std::uint8_t>(m_nQuality);
    request.header = m_nHeader == 1;
    // The flag is set only for a Selection whose text CheckPrintRange rejects; with All it is
    // always false.
    m_bRangeError = request.range == PrintJob::Range::Selection && !CheckPrintRange(m_strRange);
    // The callback records the job count before the modal dialog runs. CPrint also accepts when a
    // write fails, so true means the user did not cancel.
    PrintLogos(g_Port, g_strLogoFiles, request, [this](PrintJob &job) {
        m_nPrintCount = job.JobCount();
        CPrint progress(job, this);
        return progress.exec() == QDialog::Accepted;
    });
}

void CPage4Print::OnSetLogo()
{
    // CurrentLogoValues reads the controls first, so values the user has not yet saved into the
    // members are still sent.
    SendLogoValues(g_Port, CurrentLogoValues());
}

void CPage4Print::OnTest()
{
    PrintSampleReceipt(g_Port);
}
