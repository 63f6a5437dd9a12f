/*
 * Runs the advanced user setup dialog: its radio groups and lists are mirrored in one SetupValues
 * member, m_values, and values move between the widgets and the printer through a SetupSession.
 * The constructor builds the controls, then OnInitDialog clears them and opens the session; if the
 * open fails, exec returns at once. Get Value does one of three things: it polls a parallel port
 * with a single-shot timer, only writes the requests on a file port, or waits for the whole read.
 * During that read each reply arrives as a window message, which event() applies to m_values and
 * shows. Set Value reads the controls back, refuses incomplete values and hands m_values to the
 * session, while m_bBusy keeps the window from closing as long as a job holds the port.
 */
#include "usersetup/ui/UserSetup2Dlg.h"

#include "core/Clock.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "core/PrinterModels.h"
#include "core/SyncCall.h"
#include "core/UserPrompts.h"
#include "ports/PortKind.h"
#include "ports/Ports.h"
#include "usersetup/jobs/SetupProfile.h"
#include "usersetup/jobs/SetupReader.h"
#include "widgets/NumberField.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QEventLoop>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// Title of the informational boxes: nothing to write, file port, margin range, and the water mark
// and two-colour questions.
const QString kNotice = QStringLiteral("Notice");

// Selects the whole text when the field gets the focus.
class SelectAllEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        QLineEdit::focusInEvent(event);
        // The selection is made from a zero-delay timer, so it runs after the focus event has
        // returned rather than inside it.
        QTimer::singleShot(0, this, &QLineEdit::selectAll);
    }
};

// Reads an integer field as the dialog framework does, with its range prompt.
// The number read is kept as it is, a text that is no number as -1: Set Value
// refuses either outside the range instead of writing a number nobody typed
// (the frame holds one byte: 300 would go out as 44).
int ReadInt(QLineEdit *edit, int low, int high)
{
    // A number outside the range and a text that ReadInteger cannot read both show the prompt. For
    // 0..255, "300" returns 300 and an unreadable text returns -1; OnSetValue then stops when that
    // function is on, since both lie outside the range.
    const std::optional<int> value = ReadInteger(edit->text());
    if (!value || *value < low || *value > high)
        ShowMessage(
            QStringLiteral("Please enter an integer between %1 and %2.").arg(low).arg(high));
    return value.value_or(-1);
}

// The margin field: no value while it is empty; a text that is not a whole
// number is kept as a margin outside 0..512, so that Set Value refuses it
// (with its one message) rather than writing a number nobody typed.
std::optional<int> ReadMargin(QLineEdit *edit)
{
    // Whitespace alone counts as empty: no margin, which MissingForWrite reports. A text that
    // ReadInteger cannot read becomes -1, which IsLeftMarginInRange refuses in OnSetValue.
    if (edit->text().trimmed().isEmpty())
        return std::nullopt;
    return ReadInteger(edit->text()).value_or(-1);
}

} // namespace

CUserSetup2Dlg::CUserSetup2Dlg(const QString &portInfo, QWidget *parent)
    : QDialog(parent), m_strPortInfo(portInfo)
{
    setObjectName(QStringLiteral("userSetup2"));
    // With mouse tracking on, mouseMoveEvent runs without a pressed button, so the cursor is
    // reapplied on every move.
    setMouseTracking(true);
    // The timer must exist before OnInitDialog runs, because a failed open calls PortCleanup,
    // which stops it.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &CUserSetup2Dlg::OnParallelTimer);
    BuildControls();
    OnInitDialog();
}

CUserSetup2Dlg::~CUserSetup2Dlg()
{
    // Closes the session even when the dialog was never shown or ended without EXIT.
    PortCleanup();
}

int CUserSetup2Dlg::exec()
{
    // A failed open has already shown its message and closed the port, so the dialog is not shown
    // and the caller sees Rejected.
    if (m_bInitFailed)
        return QDialog::Rejected;
    return QDialog::exec();
}

QRadioButton *CUserSetup2Dlg::Radio(int id) const
{
    // Each accessor casts the widget stored under id without a check: the id must be one that
    // BuildControls registered with that widget type.
    return static_cast<QRadioButton *>(m_controls.value(id));
}
QComboBox *CUserSetup2Dlg::Combo(int id) const
{
    return static_cast<QComboBox *>(m_controls.value(id));
}
QLineEdit *CUserSetup2Dlg::Edit(int id) const
{
    return static_cast<QLineEdit *>(m_controls.value(id));
}
QLabel *CUserSetup2Dlg::Label(int id) const
{
    return static_cast<QLabel *>(m_controls.value(id));
}
QPushButton *CUserSetup2Dlg::Button(int id) const
{
    return static_cast<QPushButton *>(m_controls.value(id));
}

void CUserSetup2Dlg::BuildControls()
{
    // Every control gets a numeric id, registered in m_controls by the add helper, and later code
    // reaches widgets only through these ids. The radios and combo helpers also record the
    // SetupValues member that each group or list stands for, in m_radios and m_lists, which
    // ReadChoices and ShowChoices walk.
    auto *grid = new QGridLayout;
    int row = 0;
    const auto add = [this](int id, QWidget *widget) {
        widget->setObjectName(QStringLiteral("c%1").arg(id));
        m_controls.insert(id, widget);
        return widget;
    };
    const auto label = [&](int id, const QString &text) {
        return static_cast<QLabel *>(add(id, new QLabel(text, this)));
    };
    const auto radios = [&](int labelId, const QString &caption, int a, const QString &textA, int b,
                            const QString &textB, int SetupValues::*member, QGridLayout *into,
                            int &r) {
        if (labelId)
            into->addWidget(label(labelId, caption), r, 0);
        auto *first = static_cast<QRadioButton *>(add(a, new QRadioButton(textA, this)));
        auto *second = static_cast<QRadioButton *>(add(b, new QRadioButton(textB, this)));
        auto *group = new QButtonGroup(this);
        // The group is not exclusive, so that ShowChoices can turn both buttons off for a value of
        // -1. The click handlers below do the exclusion by hand and check the clicked button
        // again, because in a non-exclusive group a click could otherwise turn a checked button
        // off.
        group->setExclusive(false);
        group->addButton(first);
        group->addButton(second);
        into->addWidget(first, r, 1);
        into->addWidget(second, r, 2);
        // ReadChoices and ShowChoices read the first button as 0 and the second as 1 through this
        // entry.
        m_radios.push_back({a, b, member});
        // A click sets the group's member first; the other button goes off.
        connect(first, &QRadioButton::clicked, this, [this, first, second, member] {
            first->setChecked(true);
            second->setChecked(false);
            m_values.*member = 0;
        });
        connect(second, &QRadioButton::clicked, this, [this, first, second, member] {
            second->setChecked(true);
            first->setChecked(false);
            m_values.*member = 1;
        });
        // Each pair takes a row of its own; callers that add a widget beside it use row - 1.
        ++r;
    };
    const auto combo = [&](int id, const QStringList &items, int SetupValues::*member) {
        auto *box = static_cast<QComboBox *>(add(id, new QComboBox(this)));
        box->addItems(items);
        // No entry is current at first, matching a member of -1.
        box->setCurrentIndex(-1);
        m_lists.push_back({id, member});
        // activated comes only from the user's choice, not from setCurrentIndex, so ShowChoices
        // and the handlers that set an index do not write the member back here.
        connect(box, &QComboBox::activated, this,
                [this, box, member] { m_values.*member = box->currentIndex(); });
        return box;
    };
    // Every edit of the dialog holds a number (the code a hexadecimal one).
    const auto edit = [&](int id) {
        auto *field = static_cast<QLineEdit *>(add(id, new SelectAllEdit(this)));
        MakeNumberField(field);
        return field;
    };

    // The heading and the port line are set aside here and placed above the grid in the final
    // layout.
    auto *heading = label(1075, tr("SELECT USER SETUP FUNCTION"));
    auto *portInfo = label(1034, QString());

    radios(1076, tr("Paper Width && Max. Column").replace(QLatin1String("&&"), QLatin1String("&")),
           1039, QStringLiteral("80mm"), 1037, QStringLiteral("58mm"), &SetupValues::paperWidth,
           grid, row);
    // row - 1: the radios call has already moved on to the next row, so the list sits beside its
    // pair.
    grid->addWidget(combo(1067, {QStringLiteral("30 Column"), QStringLiteral("32 Column")},
                          &SetupValues::paperColumn),
                    row - 1, 3);
    radios(1077, tr("Paper Type"), 1004, tr("Black"), 1006, tr("2Color"), &SetupValues::paperType,
           grid, row);
    grid->addWidget(
        combo(1055, {QStringLiteral("LIGHT"), QStringLiteral("MEDIUM"), QStringLiteral("DARK")},
              &SetupValues::colorDensity),
        row - 1, 3);
    radios(1078, tr("Water Mark Function"), 1009, tr("Disable"), 1011, tr("Enable"),
           &SetupValues::waterMark, grid, row);
    grid->addWidget(label(1080, tr("Image#")), row - 1, 3);
    grid->addWidget(edit(1026), row - 1, 4);
    radios(1079, tr("Cutting postion adjustment Function"), 1014, tr("OFF"), 1016, tr("ON"),
           &SetupValues::cutPosition, grid, row);
    // The Lines field shares the cut position row; the handlers connected at the end of this
    // method enable it only while ON is chosen.
    grid->addWidget(edit(1029), row - 1, 4);
    radios(1081, tr("Drawer open with cutting"), 1020, tr("Disable"), 1024, tr("Enable"),
           &SetupValues::drawerOnCut, grid, row);
    // The bell row holds two lists rather than a radio pair, so it is laid out and its row is
    // advanced by hand.
    grid->addWidget(
        label(1082,
              tr("Kitchen Bell Type && Length").replace(QLatin1String("&&"), QLatin1String("&"))),
        row, 0);
    grid->addWidget(combo(1069, BellTypeList(), &SetupValues::bellType), row, 1);
    grid->addWidget(combo(1053, {"1", "2", "3", "4", "5"}, &SetupValues::bellTimes), row, 2);
    grid->addWidget(label(1021, tr("Times")), row, 3);
    // Label 1048 starts without text; AdaptToModel disables it on model index 4.
    grid->addWidget(label(1048, QString()), row, 4);
    ++row;
    grid->addWidget(label(1083, tr("Default Code Page")), row, 0);
    grid->addWidget(combo(1054, CodePageList(), &SetupValues::codePage), row, 1, 1, 2);
    ++row;
    // OnInitDialog changes the caption to "Bold Korean Font" on Korean systems; elsewhere it
    // disables the label and both buttons.
    radios(1058, QStringLiteral("Reserved"), 1049, QStringLiteral("OFF"), 1050,
           QStringLiteral("ON"), &SetupValues::boldKorean, grid, row);
    grid->addWidget(label(1064, tr("Set Left Paper Margin")), row, 0);
    grid->addWidget(edit(1063), row, 1);
    grid->addWidget(new QLabel(QStringLiteral("dot (0 ~ 512)"), this), row, 2);
    ++row;
    radios(1087, tr("Drawer Open In Self-Test"), 1065, tr("Enable"), 1066, tr("Disable"),
           &SetupValues::drawerSelfTest, grid, row);
    grid->addWidget(label(1088, tr("Receive Buffer Size")), row, 0);
    // Stays empty until OnInitDialog adds the receive buffer entries loaded for the system's
    // language.
    grid->addWidget(combo(1068, {}, &SetupValues::receiveBuffer), row, 1);
    grid->addWidget(new QLabel(QStringLiteral("Kbyte"), this), row, 2);
    ++row;
    radios(1089, tr("STOP BIT(COM PORT)"), 1071, QStringLiteral("ONE"), 1072, QStringLiteral("TWO"),
           &SetupValues::stopBits, grid, row);
    // Only a click here marks the stop bits as changed, which Set receives. Values set by
    // setChecked, from replies or ShowChoices, do not raise clicked and so leave the flag alone.
    for (const int id : {1071, 1072})
        connect(Radio(id), &QRadioButton::clicked, this, [this] { m_bStopBitChanged = true; });
    grid->addWidget(new QLabel(QStringLiteral("Customize Setup Code(HEX)"), this), row, 0);
    QLineEdit *code = edit(1025);
    // Eight characters is the most that HexToValue and IsCustomizeCodeValid accept.
    code->setMaxLength(8);
    grid->addWidget(code, row, 1);
    ++row;
    // Hidden settings: they take values from replies and are written back.
    radios(1086, tr("Cutting Mode Select"), 1051, tr("Partial"), 1061, tr("Full Cut"),
           &SetupValues::cutMode, grid, row);
    grid->addWidget(label(1085, tr("NV User Memory Size")), row, 0);
    grid->addWidget(combo(1057, NvUserMemoryList(), &SetupValues::nvUserMemory), row, 1);
    grid->addWidget(label(1084, tr("NV Graphic Memory Size")), row, 2);
    grid->addWidget(combo(1056, NvGraphicMemoryList(), &SetupValues::nvGraphicMemory), row, 3);
    ++row;
    grid->addWidget(label(1060, tr("Max Print Speed")), row, 0);
    grid->addWidget(combo(1062, PrintSpeedList(), &SetupValues::printSpeed), row, 1);
    ++row;
    radios(1104, QStringLiteral("WiFi Auto Keep-Connection"), 1038, QStringLiteral("Enable"), 1040,
           QStringLiteral("Disable"), &SetupValues::wifiKeep, grid, row);
    radios(1108, QStringLiteral("Font Select"), 1045, QStringLiteral("STD"), 1046,
           QStringLiteral("KOR"), &SetupValues::fontSelect, grid, row);

    // The new option group has its own grid and row counter and is laid out to the right of the
    // main grid.
    auto *newOption = new QGroupBox(QStringLiteral("New Option"), this);
    auto *options = new QGridLayout(newOption);
    int optionRow = 0;
    radios(1093, tr("Emulation"), 1094, tr("EPSON"), 1095, tr("STAR"), &SetupValues::emulation,
           options, optionRow);
    options->addWidget(label(1096, tr("Density")), optionRow, 0);
    options->addWidget(
        combo(1047, {"LEVEL 1", "LEVEL 2", "LEVEL 3", "LEVEL 4"}, &SetupValues::density), optionRow,
        1);
    ++optionRow;
    radios(1097, tr("Kitchen Bell"), 1015, tr("OFF"), 1017, tr("ON"), &SetupValues::kitchenBell,
           options, optionRow);
    radios(1098, tr("AutoCut"), 1030, tr("ON"), 1031, tr("OFF"), &SetupValues::autoCut, options,
           optionRow);
    radios(1099, QStringLiteral("SELF-TEST"), 1022, tr("Self-Test"), 1023, tr("HexaDump"),
           &SetupValues::selfTest, options, optionRow);
    radios(1101, tr("USB mode"), 1033, tr("USB"), 1036, tr("COM"), &SetupValues::usbMode, options,
           optionRow);
    // Label 1102 takes a row of its own; on model index 4 AdaptToModel gives it the text
    // "Reserved".
    options->addWidget(label(1102, QString()), optionRow++, 0);
    radios(1106, QStringLiteral("LCD Password"), 1041, QStringLiteral("Reset"), 1042,
           QStringLiteral("Don't touch"), &SetupValues::lcdPassword, options, optionRow);
    radios(1107, QStringLiteral("Internal KB Operation"), 1043, QStringLiteral("Internal KB"), 1044,
           QStringLiteral("Board Buzzer"), &SetupValues::kbOperation, options, optionRow);
    radios(1109, QStringLiteral("Up-side print"), 1091, QStringLiteral("Enable"), 1092,
           QStringLiteral("Disable"), &SetupValues::upsidePrint, options, optionRow);
    // AdaptToModel leaves label 1105 visible only for the model it tests first and hides it for
    // every other model.
    options->addWidget(label(1105, QString()), optionRow, 0);

    auto *buttons = new QHBoxLayout;
    const auto button = [&](int id, const QString &text) {
        auto *b = static_cast<QPushButton *>(add(id, new QPushButton(text, this)));
        // With autoDefault off, no button becomes the dialog's default as it takes the focus, so
        // Enter typed in a field presses none of them.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    connect(button(1032, tr("Get Value")), &QPushButton::clicked, this,
            &CUserSetup2Dlg::OnGetValue);
    connect(button(1052, tr("Set Value")), &QPushButton::clicked, this,
            &CUserSetup2Dlg::OnSetValue);
    connect(button(1035, tr("TEST")), &QPushButton::clicked, this, &CUserSetup2Dlg::OnTest);
    connect(button(1059, tr("Default")), &QPushButton::clicked, this, &CUserSetup2Dlg::OnDefault);
    connect(button(1070, tr("EXIT")), &QPushButton::clicked, this, &CUserSetup2Dlg::OnExit);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(portInfo);
    auto *columns = new QHBoxLayout;
    columns->addLayout(grid);
    columns->addWidget(newOption);
    layout->addLayout(columns);
    layout->addLayout(buttons);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    layout->addWidget(m_status);

    // These handlers are connected after the ones the radios helper made, and Qt calls slots in
    // connection order, so the group's member already holds the clicked value when they run.
    connect(Radio(1011), &QRadioButton::clicked, this, &CUserSetup2Dlg::OnWaterMarkEnable);
    connect(Radio(1009), &QRadioButton::clicked, this, &CUserSetup2Dlg::OnWaterMarkDisable);
    connect(Radio(1006), &QRadioButton::clicked, this, &CUserSetup2Dlg::OnTwoColor);
    connect(Radio(1004), &QRadioButton::clicked, this, &CUserSetup2Dlg::OnBlack);
    connect(Radio(1039), &QRadioButton::clicked, this, &CUserSetup2Dlg::On80mm);
    connect(Radio(1037), &QRadioButton::clicked, this, &CUserSetup2Dlg::On58mm);
    connect(Radio(1091), &QRadioButton::clicked, this, &CUserSetup2Dlg::OnUpsideEnable);
    connect(Radio(1014), &QRadioButton::clicked, this, [this] { Edit(1029)->setEnabled(false); });
    connect(Radio(1016), &QRadioButton::clicked, this, [this] { Edit(1029)->setEnabled(true); });
    // currentIndexChanged also fires for indexes set from code, so the label follows replies and
    // defaults as well.
    connect(Combo(1069), &QComboBox::currentIndexChanged, this, &CUserSetup2Dlg::UpdateTimesLabel);
}

void CUserSetup2Dlg::OnInitDialog()
{
    m_bWaitCursor = false;
    setCursor(Qt::ArrowCursor);
    setWindowTitle(QString::fromUtf8(kTitleUserSetup));
    Label(1034)->setText(m_strPortInfo);
    m_bKorean = IsKoreanSystem();
    // With default-constructed values, UpdateData(false) below turns every radio off and leaves
    // every list without a current entry. It also puts 1 and 0 in Image# and Lines and empties the
    // margin and code fields.
    m_values = SetupValues();
    m_bStopBitChanged = false;

    // m_rxBuffers is kept because Set needs the same entries to encode the chosen receive buffer
    // index.
    m_rxBuffers = LoadReceiveBufferList(m_bKorean);
    Combo(1068)->addItems(m_rxBuffers);
    Combo(1068)->setCurrentIndex(-1);
    if (m_bKorean) {
        Label(1058)->setText(QStringLiteral("Bold Korean Font"));
    } else {
        for (const int id : {1058, 1049, 1050})
            Control(id)->setEnabled(false);
    }
    WriteCodePageKeys();
    // Hidden (and, but for the font, disabled) for every model.
    for (const int id :
         {1085, 1057, 1084, 1056, 1086, 1051, 1061, 1060, 1062, 1104, 1038, 1040, 1108, 1045, 1046})
        Control(id)->setVisible(false);
    for (const int id : {1057, 1056, 1051, 1061, 1062, 1038, 1040})
        Control(id)->setEnabled(false);
    // Edits and dependent lists start disabled until their choice is made.
    for (const int id : {1067, 1055, 1026, 1029})
        Control(id)->setEnabled(false);
    UpdateData(false);
    UpdateTimesLabel();

    m_session = std::make_unique<SetupSession>(g_Port, this, m_bKorean);
    // The pause hook routes the session's waits through PauseAnswering, so the window keeps
    // painting while the session waits.
    m_session->SetPauseHook([this](int ms) { PauseAnswering(ms); });
    QString detail;
    const int result = m_session->Open(&detail);
    // On failure the port is closed at once, and m_bInitFailed makes exec return without showing
    // the dialog.
    if (result != kSetupOk) {
        QString text = MsgText(result);
        // The parallel port's error, or the family of a USB printer that is
        // not the device's.
        if (result == kMsgInitFail && !detail.isEmpty())
            text += QLatin1Char('\n') + detail;
        ShowMessage(text);
        m_bInitFailed = true;
        PortCleanup();
        return;
    }
    // The model-dependent controls are adjusted only after the open has succeeded.
    AdaptToModel();
}

void CUserSetup2Dlg::AdaptToModel()
{
    if (g_nModel == kModelPaldo100) {
        // On this model the new option group's controls are hidden, leaving only label 1105, and
        // the two NV memory lists stay disabled.
        for (const int id : {1093, 1094, 1095, 1096, 1047, 1097, 1015, 1017, 1098, 1030,
                             1031, 1099, 1022, 1023, 1101, 1033, 1036, 1106, 1041, 1042})
            Control(id)->setVisible(false);
        Control(1056)->setEnabled(false);
        Control(1057)->setEnabled(false);
        return;
    }
    // Every other model hides label 1105. Model index 4 also disables the kitchen bell, bell list
    // and USB mode controls, and gives five captions the text "Reserved".
    Control(1105)->setVisible(false);
    if (g_nModel == 4) {
        for (const int id : {1015, 1017, 1069, 1053, 1048})
            Control(id)->setEnabled(false);
        for (const int id : {1082, 1097, 1101, 1102, 1104})
            Label(id)->setText(QStringLiteral("Reserved"));
        for (const int id : {1082, 1097, 1101, 1102, 1033, 1036, 1038, 1040})
            Control(id)->setEnabled(false);
    }
}

void CUserSetup2Dlg::ReadChoices()
{
    // A radio pair reads 0 for its first button, 1 for its second and -1 when neither is checked;
    // a list takes its current index, -1 when it has none. For example, 58mm checked gives
    // paperWidth 1.
    for (const RadioPair &pair : m_radios) {
        m_values.*pair.member = Radio(pair.first)->isChecked()    ? 0
                                : Radio(pair.second)->isChecked() ? 1
                                                                  : -1;
    }
    for (const ListMember &list : m_lists)
        m_values.*list.member = Combo(list.id)->currentIndex();
}

void CUserSetup2Dlg::ShowChoices()
{
    // Redraws every group and list from m_values, so it also serves after replies, clears and
    // defaults.
    for (const RadioPair &pair : m_radios) {
        const int value = m_values.*pair.member;
        Radio(pair.first)->setChecked(value == 0);
        Radio(pair.second)->setChecked(value == 1);
    }
    for (const ListMember &list : m_lists) {
        const int value = m_values.*list.member;
        // An index past the list's last entry shows no entry. m_values keeps that number until
        // ReadChoices next reads the list back as -1.
        Combo(list.id)->setCurrentIndex(value < Combo(list.id)->count() ? value : -1);
    }
}

void CUserSetup2Dlg::ShowEditOf(int number)
{
    // Only the four settings backed by an edit have a field to refresh; any other number leaves
    // the edits as they are, so callers can pass any reply's number.
    switch (number) {
    case kSetWaterMark: Edit(1026)->setText(QString::number(m_values.imageNo)); break;
    case kSetCutPosition: Edit(1029)->setText(QString::number(m_values.lines)); break;
    case kSetLeftMargin:
        Edit(1063)->setText(m_values.leftMargin ? QString::number(*m_values.leftMargin)
                                                : QString());
        break;
    case kSetCustomizeCode: Edit(1025)->setText(m_values.customizeCode); break;
    default: break;
    }
}

void CUserSetup2Dlg::UpdateData(bool save)
{
    // With save true the controls are read into m_values: the choices, then Image#, Lines, the
    // margin and the code. With save false, m_values is put back on every control, including all
    // four edits.
    if (save) {
        ReadChoices();
        m_values.imageNo = ReadInt(Edit(1026), 1, 255);
        m_values.lines = ReadInt(Edit(1029), 0, 255);
        m_values.leftMargin = ReadMargin(Edit(1063));
        // The code is kept trimmed and otherwise as typed; only Set Value checks whether it is
        // valid.
        m_values.customizeCode = Edit(1025)->text().trimmed();
        return;
    }
    ShowChoices();
    for (const int number : {kSetWaterMark, kSetCutPosition, kSetLeftMargin, kSetCustomizeCode})
        ShowEditOf(number);
}

QString CUserSetup2Dlg::StatusText() const
{
    return m_status->text();
}

void CUserSetup2Dlg::PauseAnswering(int ms)
{
    // Short slices: the window paints and takes timer events between them;
    // clicks and keys wait until the job is over.
    constexpr int kSliceMs = 20;
    // For example, 800 ms runs as 40 slices of 20 ms, and 50 ms runs as 20, 20 and 10. A time of
    // zero or less returns at once.
    for (int left = ms; left > 0; left -= kSliceMs) {
        PauseMs(std::min(left, kSliceMs));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

void CUserSetup2Dlg::UpdateTimesLabel()
{
    // Bell entries 0 and 4 keep "Times"; every other entry shows " / 5".
    const int entry = Combo(1069)->currentIndex();
    // " / 5" counts the length of a chosen bell; with no bell type (before a
    // read) there is nothing to count.
    Label(1021)->setText(entry == 0 || entry == 4 || entry < 0 ? tr("Times")
                                                               : QStringLiteral(" / 5"));
}

void CUserSetup2Dlg::EnableButtons(bool enable)
{
    // Get Value, Test, Set Value, EXIT and Default go on or off together.
    for (const int id : {1032, 1035, 1052, 1070, 1059})
        Control(id)->setEnabled(enable);
    // Get Value stays off on a parallel port opened with time-outs.
    if (enable && m_session && m_session->Transport() == SetupTransport::Parallel &&
        m_session->ParallelPort().m_bWin9xTimeouts)
        Control(1032)->setEnabled(false);
}

bool CUserSetup2Dlg::ParallelReadRunning() const
{
    // False when there is no session.
    return m_session && m_session->ParallelReadRunning();
}

void CUserSetup2Dlg::EnterFailedState()
{
    // After a failed job the session's failed cleanup runs, and m_bFailed stops later handlers
    // from enabling the dependent list and edits again. The controls listed below, with Get, Set
    // and Test, are disabled, while Default and EXIT stay usable. Off a parallel port, Image# and
    // Lines first go back to 1 and 0.
    m_bFailed = true;
    if (m_session)
        m_session->FailedCleanup();
    if (!m_session || m_session->Transport() != SetupTransport::Parallel) {
        m_values.imageNo = 1;
        m_values.lines = 0;
    }
    UpdateData(false);
    for (const int id : {1039, 1037, 1004, 1006, 1009, 1011, 1014, 1016, 1020, 1024, 1026,
                         1029, 1055, 1054, 1053, 1056, 1057, 1051, 1061, 1049, 1050, 1062,
                         1063, 1069, 1068, 1067, 1065, 1066, 1025, 1032, 1052, 1035})
        Control(id)->setEnabled(false);
}

QString CUserSetup2Dlg::SettingCaption(int number) const
{
    // Maps each setting number to the label that names it in the dialog.
    static const std::pair<int, int> rows[] = {
        {kSetNvUserMemory, 1085},  {kSetNvGraphicMemory, 1084},
        {kSetPaperWidth, 1076},    {kSetPaperType, 1077},
        {kSetWaterMark, 1078},     {kSetCutPosition, 1079},
        {kSetDrawerOnCut, 1081},   {kSetBell, 1082},
        {kSetCodePage, 1083},      {kSetCutMode, 1086},
        {kSetBoldKorean, 1058},    {kSetPrintSpeed, 1060},
        {kSetLeftMargin, 1064},    {kSetDrawerSelfTest, 1087},
        {kSetReceiveBuffer, 1088}, {kSetStopBits, 1089}};
    QString caption;
    for (const auto &[setting, label] : rows) {
        if (setting == number)
            caption = Label(label)->text();
    }
    // The density list and the code field have no label of their own.
    if (number == kSetColorDensity)
        caption = Label(1077)->text() + QStringLiteral(" LIGHT/MEDIUM/DARK");
    else if (number == kSetCustomizeCode)
        caption = QStringLiteral("Customize Setup Code(HEX)");
    // For example, kSetBell gives the bell label's text followed by " (245)", which on model index
    // 4 reads "Reserved (245)". A number with no row and no special case gives an empty caption, "
    // (n)".
    return QStringLiteral("%1 (%2)").arg(caption).arg(number);
}

void CUserSetup2Dlg::ClearUnanswered()
{
    // The numbers the session reports as unanswered lose their values. Unless the dialog has
    // failed, the dependent list and edits then follow whatever values are left.
    for (const int number : m_session->MissingReplies())
        ClearSetting(m_values, number, g_nModel);
    if (!m_bFailed) {
        Control(1067)->setEnabled(m_values.paperWidth == 1);
        Control(1055)->setEnabled(m_values.paperType == 1);
        Control(1026)->setEnabled(m_values.waterMark == 1);
        Control(1029)->setEnabled(m_values.cutPosition == 1);
    }
    // Image# and Lines keep what they show: the user may be typing there.
    ShowChoices();
    ShowEditOf(kSetLeftMargin);
    ShowEditOf(kSetCustomizeCode);
    UpdateTimesLabel();
}

void CUserSetup2Dlg::EndRead(int result)
{
    // A complete read needs nothing here. An incomplete read clears and names what did not answer
    // but leaves the dialog usable. A read failure also clears, and then, like any other result,
    // shows its failure and puts the dialog in the failed state.
    if (result == kSetupOk)
        return;
    // What did not answer shows no value: a value left from before, or a
    // default, would be written back as if the printer had said it.
    if (result == kSetupIncomplete || result == kMsgReadFail)
        ClearUnanswered();
    if (result == kSetupIncomplete) {
        QStringList names;
        for (const int number : m_session->MissingReplies())
            names << SettingCaption(number);
        ShowMessage(tr("The printer did not answer for:\n%1\nThese settings are left without a "
                       "value and are not written. Press Get Value to read again.")
                        .arg(names.join(QLatin1Char('\n'))),
                    MsgButtons::Ok, MsgIcon::Warning);
        return;
    }
    ShowFailure(result);
    EnterFailedState();
}

QString CUserSetup2Dlg::NotWrittenText(int result) const
{
    // Turns a not-written result into the user's message; any result other than the two named
    // gives the nothing-to-write text.
    switch (result) {
    case kSetupNoValue:
        return tr("The left margin or the customize code has no value: the printer did not "
                  "send it.\nPress Get Value again, or type the value.");
    case kSetupBadCode:
        return tr("The customize setup code \"%1\" is not a hexadecimal number of up to 8 "
                  "digits (0-9, A-F).\nNothing was written.")
            .arg(m_values.customizeCode);
    default:
        return tr("There is nothing to write: no setting has a value.\nPress Get Value, or "
                  "choose the settings to write.");
    }
}

void CUserSetup2Dlg::ShowFailure(int result)
{
    // An unconfirmed delivery shows the session's DeliveryText as a warning rather than a
    // catalogue message.
    if (result == kSetupUnconfirmed) {
        ShowMessage(m_session->DeliveryText(), MsgButtons::Ok, MsgIcon::Warning);
        return;
    }
    ShowMessage(result == kSetupGetCmdFail ? QStringLiteral("GetValueCmd Fail!") : MsgText(result));
}

void CUserSetup2Dlg::OnGetValue()
{
    // The port decides how the values are read. A parallel port sends the requests and returns,
    // leaving OnParallelTimer to poll. A file port only writes the requests, and every other port
    // waits here until GetAllValues ends.
    if (m_session->Transport() == SetupTransport::Parallel) {
        const int result = m_session->Get();
        if (result != kSetupOk) {
            ShowFailure(result);
            EnterFailedState();
            return;
        }
        EnableButtons(false);
        m_bWaitCursor = true;
        setCursor(Qt::WaitCursor);
        // The first tick waits the first-wait period; OnParallelTimer then re-arms the timer at
        // the repeat period until the session reports an end.
        m_timer->start(PeriodMs(SetupSession::kParallelFirstWaitMs));
        return;
    }
    if (ClassifyPort(m_session->PortName()) == PortKind::File) {
        // The requests go into the file as on any port, but nothing can
        // answer there: what the user chose stays, and no failure is made of
        // a port that works as it should.
        const int result = m_session->Get();
        // The session's read is ended right away, since no reply can come on a file.
        m_session->EndRead();
        if (result != kSetupOk) {
            ShowFailure(result);
            EnterFailedState();
            return;
        }
        ShowMessage(tr("Nothing answers on a file port: the requests were written to the file "
                       "and no value was read."),
                    MsgButtons::Ok, MsgIcon::None, kNotice);
        return;
    }
    // The read waits for its answers so that the dialog can tell what did
    // not come, rather than leave it looking like what the printer holds.
    EnableButtons(false);
    m_bBusy = true;
    // While this flag is set, a reply that event() handles leaves Default, Get and Set for this
    // method to enable once the read is over.
    m_bReading = true;
    m_bWaitCursor = true;
    setCursor(Qt::WaitCursor);
    const int result = GetAllValues(*m_session);
    m_bReading = false;
    m_bBusy = false;
    m_bWaitCursor = false;
    setCursor(Qt::ArrowCursor);
    EnableButtons(true);
    // EndRead decides from the read's result what the settings that did not answer show.
    EndRead(result);
}

void CUserSetup2Dlg::OnParallelTimer()
{
    // Each timeout asks the session how the parallel read stands; only Again keeps the wait cursor
    // on and the buttons off.
    const ParallelTick tick = m_session->ParallelTimer();
    if (tick == ParallelTick::Again) {
        m_timer->start(PeriodMs(SetupSession::kParallelRepeatMs));
        return;
    }
    m_bWaitCursor = false;
    setCursor(Qt::ArrowCursor);
    switch (tick) {
    case ParallelTick::Done: EnableButtons(true); break;
    case ParallelTick::CmdFail:
        ShowFailure(kSetupGetCmdFail);
        EnableButtons(true);
        break;
    case ParallelTick::GaveUp:
        EnableButtons(true);
        // A read that gave up goes through EndRead like a waited read, so its unanswered settings
        // are cleared or the dialog fails.
        EndRead(m_session->ReadOutcome());
        break;
    case ParallelTick::Again: break;
    }
}

void CUserSetup2Dlg::OnSetValue()
{
    // Every control is read first, so the checks below see what is on screen.
    UpdateData(true);
    // Image# and Lines go out only with their function on; outside their
    // range the prompt of reading them was the message, and nothing is sent.
    if ((m_values.waterMark == 1 && (m_values.imageNo < 1 || m_values.imageNo > 255)) ||
        (m_values.cutPosition == 1 && (m_values.lines < 0 || m_values.lines > 255)))
        return;
    // IsEmpty treats an absent or 0 margin and an absent or "0" code as having no value. For
    // example, with nothing chosen, margin "0" and code "0", MissingForWrite is empty and the
    // nothing-to-write text shows; with an empty margin field, the no-value text shows.
    if (m_values.IsEmpty()) {
        ShowMessage(
            NotWrittenText(MissingForWrite(m_values).empty() ? kSetupNothing : kSetupNoValue),
            MsgButtons::Ok, MsgIcon::None, kNotice);
        return;
    }
    // A margin of 600, or the -1 that an unreadable text became, is refused here with the 0..512
    // message.
    if (m_values.leftMargin && !IsLeftMarginInRange(*m_values.leftMargin)) {
        ShowMessage(MsgText(kMsgValueRange512), MsgButtons::Ok, MsgIcon::None, kNotice);
        return;
    }
    // Every frame carries the margin and the code: a field that the printer
    // did not fill and the user did not type is not made up.
    if (!MissingForWrite(m_values).empty()) {
        ShowMessage(NotWrittenText(kSetupNoValue), MsgButtons::Ok, MsgIcon::None, kNotice);
        return;
    }
    // A typing mistake in the code is the user's to correct: the field keeps
    // it, and the printer keeps its code.
    if (!IsCustomizeCodeValid(m_values.customizeCode)) {
        ShowMessage(NotWrittenText(kSetupBadCode), MsgButtons::Ok, MsgIcon::None, kNotice);
        return;
    }
    // The bell type goes out with its number of times: none chosen or read is
    // not made up either.
    if (m_values.bellType >= 0 && m_values.bellTimes < 0) {
        ShowMessage(tr("Choose the number of times of the kitchen bell: it is written together "
                       "with the bell type."),
                    MsgButtons::Ok, MsgIcon::None, kNotice);
        return;
    }
    // Only now is the port busy; the status line shows while Set runs and is cleared however it
    // ends.
    EnableButtons(false);
    m_bBusy = true;
    m_status->setText(tr("Writing the settings; the printer restarts with them."));
    bool usbChanged = false;
    // m_rxBuffers is the list that the receive buffer index in m_values refers to, and
    // m_bStopBitChanged tells whether the user clicked a stop bit button.
    const int result = m_session->Set(m_values, m_rxBuffers, m_bStopBitChanged, &usbChanged);
    m_status->clear();
    m_bBusy = false;
    // The session checks again and can return the same not-written results; these leave the dialog
    // usable.
    if (result == kSetupNothing || result == kSetupNoValue || result == kSetupBadCode) {
        ShowMessage(NotWrittenText(result), MsgButtons::Ok, MsgIcon::None, kNotice);
        EnableButtons(true);
        return;
    }
    if (result != kSetupOk) {
        ShowFailure(result);
        EnableButtons(true);
        EnterFailedState();
        return;
    }
    EnableButtons(true);
    // m_values is put back on every control once the write has succeeded.
    UpdateData(false);
}

void CUserSetup2Dlg::OnTest()
{
    // Default, Get and Set are off while the test page prints; Test and EXIT keep their state.
    for (const int id : {1059, 1032, 1052})
        Control(id)->setEnabled(false);
    m_bBusy = true;
    const int result = m_session->Test();
    m_bBusy = false;
    if (result != kSetupOk) {
        ShowFailure(result);
        // Default is given back before the failed state, which leaves it and EXIT as the only
        // usable buttons.
        Control(1059)->setEnabled(true);
        EnterFailedState();
        return;
    }
    for (const int id : {1059, 1032, 1052})
        Control(id)->setEnabled(true);
    // EnableButtons then keeps Get Value off again on a parallel port opened with time-outs.
    EnableButtons(true);
}

void CUserSetup2Dlg::OnDefault()
{
    if (ShowMessage(MsgText(kMsgConfirmDefaults), MsgButtons::YesNo) != IDYES)
        return;
    // The controls are read first, so the members ApplyDefaults does not set keep what is on
    // screen rather than older values.
    UpdateData(true);
    ApplyDefaults(m_values, m_bKorean);
    // After the defaults are applied the stop bits count as changed, so Set treats them as the
    // user's choice.
    m_bStopBitChanged = true;
    // The dependent list and edits are turned off; in the failed state EnterFailedState has
    // already turned them off.
    if (!m_bFailed) {
        for (const int id : {1055, 1067, 1029, 1026})
            Control(id)->setEnabled(false);
    }
    UpdateData(false);
    UpdateTimesLabel();
}

void CUserSetup2Dlg::OnExit()
{
    PauseMs(300);
    PortCleanup();
    reject();
}

void CUserSetup2Dlg::closeEvent(QCloseEvent *event)
{
    if (m_bBusy) {
        // The job ends on its own in a moment; the port is its until then.
        event->ignore();
        return;
    }
    // The port is closed before the dialog closes; EXIT and the destructor run the same cleanup.
    PortCleanup();
    QDialog::closeEvent(event);
}

void CUserSetup2Dlg::PortCleanup()
{
    // A pending parallel tick is stopped first, so that none runs after the session is closed.
    // Called from the destructor, EXIT, closing and a failed open.
    m_timer->stop();
    if (m_session)
        m_session->Close();
    if (m_bWaitCursor) {
        m_bWaitCursor = false;
        setCursor(Qt::ArrowCursor);
    }
}

void CUserSetup2Dlg::mouseMoveEvent(QMouseEvent *event)
{
    // Reapplied on every move, so the cursor shown always matches m_bWaitCursor.
    setCursor(m_bWaitCursor ? Qt::WaitCursor : Qt::ArrowCursor);
    QDialog::mouseMoveEvent(event);
}

bool CUserSetup2Dlg::event(QEvent *event)
{
    // Two window messages from the port layer are handled here. Port data goes to the session, and
    // the session applies a setup value message to m_values, with the setting's number in the low
    // byte of wParam. A number the session does not know, or a message that comes without a
    // session, is swallowed with no change.
    if (event->type() == WindowMessage::TypeFor(kMsgPortData)) {
        if (m_session)
            m_session->OnPortData();
        return true;
    }
    if (event->type() != WindowMessage::TypeFor(kMsgSetupValues))
        return QDialog::event(event);
    const auto *message = static_cast<WindowMessage *>(event);
    if (!m_session)
        return true;
    if (!m_session->OnSetupValue(message->wParam(), message->lParam(), m_values, g_nModel))
        return true;
    if (!m_bFailed) {
        // Only the list or edit that depends on the answered setting follows it, and none does
        // once the dialog has failed.
        switch (static_cast<int>(message->wParam() & 0xFF)) {
        case kSetPaperWidth: Control(1067)->setEnabled(m_values.paperWidth == 1); break;
        case kSetPaperType: Control(1055)->setEnabled(m_values.paperType == 1); break;
        case kSetWaterMark: Control(1026)->setEnabled(m_values.waterMark == 1); break;
        case kSetCutPosition: Control(1029)->setEnabled(m_values.cutPosition == 1); break;
        default: break;
        }
    }
    // Only the value that came is shown: what the user is typing elsewhere
    // stays.
    ShowChoices();
    ShowEditOf(static_cast<int>(message->wParam() & 0xFF));
    UpdateTimesLabel();
    // On the network, an arriving customize code is followed by an 800 ms pause with Default, Get
    // and Set off.
    if ((message->wParam() & 0xFF) == kSetCustomizeCode &&
        m_session->Transport() == SetupTransport::Ethernet) {
        for (const int id : {1059, 1032, 1052})
            Control(id)->setEnabled(false);
        const bool busy = m_bBusy;
        // m_bBusy is raised for the pause so the window cannot close, then set back to its earlier
        // value, which keeps an enclosing read marked busy.
        m_bBusy = true;
        PauseAnswering(800);
        m_bBusy = busy;
        // A read still waiting for answers gives the buttons back itself.
        if (!m_bReading) {
            for (const int id : {1059, 1032, 1052})
                Control(id)->setEnabled(!m_bFailed || id == 1059);
        }
    }
    return true;
}

void CUserSetup2Dlg::OnWaterMarkEnable()
{
    // Enabling the water mark sets up-side print to its second button, Disable. Against two-colour
    // paper the user chooses: Yes makes the paper Black and turns the density list off, while No
    // sets the water mark back to Disable and turns Image# off. ShowChoices then redraws every
    // group.
    m_values.upsidePrint = 1;
    Edit(1026)->setEnabled(true);
    if (m_values.paperType == 1) {
        const int answer = ShowMessage(QStringLiteral("Water mark print is impossible in Two-color "
                                                      "print mode.\nSelect One-color mode?"),
                                       MsgButtons::YesNo, MsgIcon::None, kNotice);
        if (answer == IDYES) {
            m_values.paperType = 0;
            Control(1055)->setEnabled(false);
        } else {
            m_values.waterMark = 0;
            Edit(1026)->setEnabled(false);
        }
    }
    ShowChoices();
}

void CUserSetup2Dlg::OnWaterMarkDisable()
{
    Edit(1026)->setEnabled(false);
}

void CUserSetup2Dlg::OnTwoColor()
{
    // Choosing two-colour paper also sets up-side print to Disable. With the water mark on, Yes
    // turns the water mark off and No sets the paper back to Black.
    m_values.upsidePrint = 1;
    if (m_values.waterMark == 1) {
        const int answer = ShowMessage(QStringLiteral("Water mark print is impossible in Two-color "
                                                      "print mode.\nDisable water mark function?"),
                                       MsgButtons::YesNo, MsgIcon::None, kNotice);
        if (answer == IDYES) {
            m_values.waterMark = 0;
            Edit(1026)->setEnabled(false);
        } else {
            m_values.paperType = 0;
        }
    }
    // The density list follows the paper type whatever the answer.
    Control(1055)->setEnabled(m_values.paperType == 1);
    // The density becomes MEDIUM, index 1, when two-colour paper is kept and no density was
    // chosen.
    if (m_values.paperType == 1 && m_values.colorDensity < 0)
        m_values.colorDensity = 1;
    // Only the three groups this handler can change are redrawn, then the density list, where -1
    // shows no entry.
    for (const RadioPair &pair : m_radios) {
        if (pair.member == &SetupValues::paperType || pair.member == &SetupValues::waterMark ||
            pair.member == &SetupValues::upsidePrint) {
            Radio(pair.first)->setChecked(m_values.*pair.member == 0);
            Radio(pair.second)->setChecked(m_values.*pair.member == 1);
        }
    }
    Combo(1055)->setCurrentIndex(m_values.colorDensity);
}

void CUserSetup2Dlg::OnBlack()
{
    Control(1055)->setEnabled(false);
}

void CUserSetup2Dlg::On80mm()
{
    Control(1067)->setEnabled(false);
}

void CUserSetup2Dlg::On58mm()
{
    // Each click on 58mm selects "32 Column", index 1, and enables the list.
    m_values.paperColumn = 1;
    Combo(1067)->setCurrentIndex(1);
    Control(1067)->setEnabled(true);
}

void CUserSetup2Dlg::OnUpsideEnable()
{
    // The click has already set up-side print to 0, Enable, and ReadChoices takes every group and
    // list from the screen. With two-colour paper or the water mark on, the message is shown, in
    // Korean on a Korean system, and up-side print goes back to Disable.
    ReadChoices();
    if ((m_values.paperType == 1 || m_values.waterMark == 1) && m_values.upsidePrint == 0) {
        ShowMessage(m_bKorean ? QStringLiteral("WaterMark/Two Color/Top & bottom logo \n기능이 "
                                               "설정되어 있으면 사용하실수없습니다.")
                              : QStringLiteral("If WaterMark/Two Color/Top & bottom logo "
                                               "function is on, \nthis function is impossible to "
                                               "set."));
        m_values.upsidePrint = 1;
        ShowChoices();
    }
}

void RunUserSetup(const QString &portInfo, QWidget *parent)
{
    // The dialog is shown modally and its result is not used; its destructor closes the port when
    // it goes out of scope.
    CUserSetup2Dlg dialog(portInfo, parent);
    dialog.exec();
}
