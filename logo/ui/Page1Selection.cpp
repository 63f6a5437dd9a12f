/*
 * Holds the first wizard page, where image files are added to, removed from and reset in the
 * shared g_strLogoFiles list through the page's CProcess. It also has the helpers that turn the
 * framework file filter into Qt's form and hook a Qt open dialog into CProcess::OpenFiles. The
 * list control is rebuilt by Refill after each change. The centre check boxes travel through
 * m_nCenter, whose slot i+1 belongs to entry i: CenterFlags reads it when the page is shown and
 * OnKillActive writes it back. The selection is remembered in m_nSelected and reset to -1 whenever
 * rows move or go.
 */
#include "logo/ui/Page1Selection.h"

#include "logo/protocol/Bmp2NV.h"
#include "logo/ui/ListCtrlS.h"
#include "logo/ui/LogoFields.h"
#include "core/UserPrompts.h"
#include "core/MsgCatalog.h"
#include "core/MsgNumbers.h"
#include "ports/Ports.h"
#include "core/AppProfile.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {

QPushButton *MakeButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    // Not auto-default, so Enter pressed elsewhere on the page does not click one of these
    // buttons.
    button->setAutoDefault(false);
    return button;
}

} // namespace

namespace {

// Image formats known by two file names: a filter that names one lists the
// files of the other as well ("badge.tif" beside "*.tiff").
const std::pair<QLatin1String, QLatin1String> kSameFormat[] = {
    {QLatin1String("*.tiff"), QLatin1String("*.tif")},
    {QLatin1String("*.tif"), QLatin1String("*.tiff")},
    {QLatin1String("*.jpg"), QLatin1String("*.jpeg")},
    {QLatin1String("*.jpeg"), QLatin1String("*.jpg")},
};

} // namespace

QString QtFileFilter(const QString &frameworkFilter)
{
    QStringList parts = frameworkFilter.split(QLatin1Char('|'));
    // Trailing empty parts from the closing "||" are dropped. A title left without patterns is
    // skipped, because the loop reads only complete pairs.
    while (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString title = parts[i];
        // The title's own parenthesised pattern list is cut off and rebuilt from the patterns
        // part.
        const qsizetype open = title.indexOf(QLatin1Char('('));
        if (open >= 0)
            title.truncate(open);
        title = title.trimmed();
        QStringList patterns;
        for (QString pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            pattern = pattern.trimmed();
            // Example: "Image (*.bmp;*.tif)|*.bmp;*.tif|All Files (*.*)|*.*||" becomes "Image
            // (*.bmp *.tif *.tiff);;All Files (*)". Here "*.*" turns into Qt's "*", and "*.tif"
            // brings in "*.tiff".
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
            else if (pattern.startsWith(QLatin1Char('*')) && pattern.size() > 1 &&
                     pattern.at(1) != QLatin1Char('.'))
                pattern.insert(1, QLatin1Char('.'));
            if (!patterns.contains(pattern))
                patterns << pattern;
            // The match ignores case, so "*.TIF" also adds the lowercase "*.tiff"; a pattern
            // already present is not added twice.
            for (const auto &[name, other] : kSameFormat) {
                if (pattern.compare(name, Qt::CaseInsensitive) == 0 && !patterns.contains(other))
                    patterns << other;
            }
        }
        filters << QStringLiteral("%1 (%2)").arg(title, patterns.join(QLatin1Char(' ')));
    }
    return filters.join(QStringLiteral(";;"));
}

void InstallLogoFileDialog(QWidget *parent)
{
    // QPointer becomes null if the sheet is destroyed, so a later call opens an unparented dialog
    // rather than using a dangling parent.
    QPointer<QWidget> owner(parent);
    SetLogoFileDialog([owner](QStringList &paths) {
        // The folder of the last choice is offered again, as the system's
        // file dialog does within one run.
        static QString s_lastDir;
        paths = QFileDialog::getOpenFileNames(owner.data(), QString(), s_lastDir,
                                              QtFileFilter(QString::fromLatin1(kLogoFileFilter)));
        // A cancelled dialog yields an empty list; the last folder is then kept.
        if (paths.isEmpty())
            return false;
        s_lastDir = QFileInfo(paths.first()).absolutePath();
        return true;
    });
}

CPage1Selection::CPage1Selection(QWidget *parent) : CLogoPage(parent)
{
    SetLogoDefaults(g_nModel);
    setWindowTitle(QStringLiteral("Select Bitmap"));

    m_lblList = new QLabel(tr("&Bitmap List"), this);
    m_ListCtrl = new CListCtrlS(this);
    m_ListCtrl->setObjectName(QStringLiteral("list"));
    m_ListCtrl->SetMultiSelection(true);
    m_lblList->setBuddy(m_ListCtrl);
    m_btnOpen = MakeButton(tr("&Open File"), QStringLiteral("open"), this);
    m_btnRemove = MakeButton(tr("&Remove"), QStringLiteral("remove"), this);
    m_btnReset = MakeButton(tr("R&eset"), QStringLiteral("reset"), this);
    m_fields = new CLogoCountFields(this);

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_btnOpen);
    buttons->addWidget(m_btnRemove);
    buttons->addWidget(m_btnReset);
    buttons->addStretch(1);
    auto *middle = new QHBoxLayout;
    middle->addWidget(m_ListCtrl, 1);
    middle->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_lblList);
    layout->addLayout(middle, 1);
    layout->addWidget(m_fields);

    connect(m_btnOpen, &QPushButton::clicked, this, &CPage1Selection::OnOpenFile);
    connect(m_btnRemove, &QPushButton::clicked, this, &CPage1Selection::OnRemove);
    connect(m_btnReset, &QPushButton::clicked, this, &CPage1Selection::OnReset);
    connect(m_ListCtrl, &CListCtrlS::ItemChanged, this, &CPage1Selection::OnItemChanged);
    connect(m_ListCtrl, &CListCtrlS::ColumnClicked, this, &CPage1Selection::OnColumnClick);
}

void CPage1Selection::OnInitDialog()
{
    // Set first: OnSetActive calls this only while the flag is false, so it runs once per page
    // object.
    m_bInitDone = true;
    m_ListCtrl->SetColumns({{QStringLiteral(" "), 17, Qt::AlignCenter},
                            {QStringLiteral("   No."), 50, Qt::AlignCenter},
                            {QStringLiteral("Name"), CListCtrlS::kFill, Qt::AlignLeft},
                            {QStringLiteral("Size"), 86, Qt::AlignRight}});
    // When the texts were just reset, the editor's total starts at 0. Otherwise it takes the total
    // kept in the record from an earlier load.
    if (InitLogoRecordTexts())
        m_Process.SetTotalBytes(0);
    else
        m_Process.SetTotalBytes(g_strLogoFiles.m_nTotalBytes);
    m_fields->ShowRecord();
    g_strLogoFiles.m_nSelected = -1;
    ShowNvNoticeIfNeeded(g_nModel, g_strLogoFiles.m_strKByte);
}

std::vector<bool> CPage1Selection::CenterFlags()
{
    const CLogoFiles &list = g_strLogoFiles;
    std::vector<bool> flags(static_cast<size_t>(list.EntryCount()), false);
    // Only as many flags as both the entries and m_nCenter allow are read; the rest stay
    // unchecked. Example: three entries and m_nCenter {x, 1, 0} give {true, false, false}.
    for (size_t i = 0; i < flags.size() && i + 1 < list.m_nCenter.size(); ++i)
        flags[i] = list.m_nCenter[i + 1] == 1;
    return flags;
}

void CPage1Selection::SelectRemembered()
{
    m_ListCtrl->SelectRow(g_strLogoFiles.m_nSelected);
}

void CPage1Selection::OnSetActive()
{
    if (!m_bInitDone)
        OnInitDialog();
    m_Process.SyncCount();
    m_ListCtrl->Refill(CenterFlags());
    m_fields->ShowRecord();
    SelectRemembered();
    g_strLogoFiles.m_nActivePage = 0;
}

bool CPage1Selection::OnKillActive()
{
    CLogoFiles &list = g_strLogoFiles;
    list.m_nActivePage = 0;
    const std::vector<bool> checked = m_ListCtrl->CheckedEntries();
    // Each check box goes back to slot i+1, and entries past the end of m_nCenter keep no flag.
    // The page never refuses to be left.
    for (size_t i = 0; i < checked.size() && i + 1 < list.m_nCenter.size(); ++i)
        list.m_nCenter[i + 1] = checked[i] ? 1 : 0;
    return true;
}

void CPage1Selection::OnOpenFile()
{
    m_Process.TakeRefused();
    // Read before OpenFiles, since until OnKillActive stores them the boxes exist only in the
    // control.
    std::vector<bool> checked = m_ListCtrl->CheckedEntries();
    // A cancelled or failed open changes nothing on the page.
    if (!m_Process.OpenFiles())
        return;
    // Names chosen together are added until one is refused: every one that
    // did not make it into the list is named, the refused one first.
    if (const QStringList notAdded = m_Process.NotAdded(); !notAdded.isEmpty()) {
        QStringList names;
        for (const QString &path : notAdded)
            names << FileNameOfPath(path);
        ShowMessage(
            tr("These files were not added to the list:\n%1").arg(names.join(QLatin1Char('\n'))),
            MsgButtons::Ok, MsgIcon::Warning);
    }
    // New entries start unchecked; the others keep their boxes.
    checked.resize(static_cast<size_t>(g_strLogoFiles.EntryCount()), false);
    m_ListCtrl->Refill(checked);
    m_fields->ShowRecord();
    ShowNvNoticeIfNeeded(g_nModel, g_strLogoFiles.m_strKByte);
    SelectRemembered();
}

void CPage1Selection::OnRemove()
{
    const QList<int> rows = m_ListCtrl->SelectedRows();
    if (rows.isEmpty()) {
        ShowMessage(MsgText(kMsgNoImageSelected), MsgButtons::Ok, MsgIcon::Warning);
        return;
    }
    if (ShowMessage(QStringLiteral("Remove selected file?"), MsgButtons::YesNo,
                    MsgIcon::Question) != IDYES)
        return;
    CLogoFiles &list = g_strLogoFiles;
    // Walks the selected rows from the last one back. With rows in ascending order, a removal
    // never shifts a row still waiting to be removed. The row's number is read before the row
    // goes.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const int row = *it;
        m_Process.RemoveFile(m_ListCtrl->RowNumber(row));
        m_ListCtrl->RemoveRow(row);
        // A count of stored images, so it does not go below none.
        list.m_nStored = std::max(list.m_nStored - 1, 0);
    }
    m_fields->ShowRecord();
    // The selected rows are gone, so no row stays remembered.
    list.m_nSelected = -1;
}

void CPage1Selection::OnReset()
{
    if (ShowMessage(MsgText(kMsgResetList), MsgButtons::YesNo, MsgIcon::Question) != IDYES)
        return;
    CLogoFiles &list = g_strLogoFiles;
    m_ListCtrl->Clear();
    list.ClearEntries();
    // Zeros show while the list is empty; ShowRecord at the end replaces them with the texts of
    // the list reloaded from the profile.
    m_fields->m_editCount->setText(FormatCount(0));
    m_fields->m_editKByte->setText(FormatKByte(0, list.m_nMaxKB));
    list.m_nSelected = -1;
    ReloadLogoListFromProfile(m_Process);
    m_ListCtrl->Refill(CenterFlags());
    m_fields->ShowRecord();
}

void CPage1Selection::OnItemChanged(int row)
{
    g_strLogoFiles.m_nSelected = row;
}

void CPage1Selection::OnColumnClick(int column)
{
    // The check boxes are carried into the rebuilt list before sorting so they follow their rows.
    // The old selection would no longer name the same entry, so it is forgotten.
    m_ListCtrl->Refill(m_ListCtrl->CheckedEntries());
    g_strLogoFiles.m_nSelected = -1;
    m_ListCtrl->SortBy(column);
}
