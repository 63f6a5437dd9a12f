/*
 * Tests the wizard's selection page and the file filter it passes to Open File. The SelectionPage
 * fixture opens a sheet whose first page is active. WizardTest queues the paths each Open File run
 * returns and records every message box, answering it from a script. ShownNumbers, ShownNames and
 * RowOf read the table in display order, while the fixture's Numbers and Names read the shared
 * list in entry order, so the tests can tell sorting apart from real reordering. The tests cover
 * numbering and its reuse, removal, check boxes, Reset from the profile, the size and count
 * limits, refused files and the Korean texts.
 */
#include "logo/ui/ListCtrlS.h"
#include "logo/ui/LogoFields.h"
#include "logo/jobs/LogoList.h"
#include "logo/ui/LogoWizard.h"
#include "core/MsgCatalog.h"
#include "logo/ui/Page1Selection.h"
#include "ports/Ports.h"
#include "core/AppProfile.h"
#include "tests/logo/ui/WizardFixtures.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>

namespace {

// Keeps the sheet and the selection page's list for one test; the sheet is destroyed before the
// base TearDown clears the globals.
class SelectionPage : public WizardTest {
protected:
    // A sheet on screen with the selection page active.
    void Open()
    {
        m_sheet = std::make_unique<CMyProperty>();
        m_sheet->show();
        // Lets the sheet finish showing, so the page's activation has run before the test reads
        // the list or the messages.
        QApplication::processEvents();
        m_page = m_sheet->m_page1;
        m_list = m_page->m_ListCtrl;
    }
    void TearDown() override
    {
        m_sheet.reset();
        WizardTest::TearDown();
    }

    // Modifiers allow Ctrl-clicks for a multiple selection.
    void ClickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QRect cell = m_list->visualRect(m_list->model()->index(row, CListCtrlS::ColName));
        Click(m_list->viewport(), cell.center(), modifiers);
    }
    void ClickHeader(int column)
    {
        // Clicks 8 pixels inside the column's header section, vertically centred, which sorts by
        // that column.
        QHeaderView *head = m_list->header();
        Click(head->viewport(),
              QPoint(head->sectionViewportPosition(column) + 8, head->height() / 2));
    }
    // Clicks the centre of the row's check box instead of its text.
    void ClickBox(int row) { Click(m_list->viewport(), m_list->CheckBoxRect(row).center()); }
    // Values in display order, which differs from entry order after sorting.
    QStringList ShownNumbers() const
    {
        QStringList out;
        for (int row = 0; row < m_list->RowCount(); ++row)
            out << m_list->CellText(row, CListCtrlS::ColNo);
        return out;
    }
    QStringList ShownNames() const
    {
        QStringList out;
        for (int row = 0; row < m_list->RowCount(); ++row)
            out << m_list->CellText(row, CListCtrlS::ColName);
        return out;
    }
    QString CountText() const { return m_page->m_fields->m_editCount->text(); }
    QString KByteText() const { return m_page->m_fields->m_editKByte->text(); }
    // The shown row of the entry with that name.
    int RowOf(const QString &name) const { return ShownNames().indexOf(name); }

    std::unique_ptr<CMyProperty> m_sheet;
    CPage1Selection *m_page = nullptr;
    CListCtrlS *m_list = nullptr;
};

TEST_F(SelectionPage, OpensEmptyWithZeroTexts)
{
    Open();
    EXPECT_EQ(m_sheet->windowTitle(), "PALDO Tool : Velto Image Logo Setup");
    EXPECT_EQ(m_sheet->m_buttons->button(QDialogButtonBox::Close)->text(), "Close");
    EXPECT_EQ(m_list->RowCount(), 0);
    // The count is padded to three places in front of the 255 limit.
    EXPECT_EQ(CountText(), "  0 / 255");
    EXPECT_EQ(KByteText(), "  0 / 384 KByte");
    EXPECT_EQ(g_strLogoFiles.m_strCount, "  0 / 255");
    // SetUp cleared this flag; opening the sheet sets it.
    EXPECT_TRUE(AppProfile().m_bLogoInit);
    EXPECT_EQ(g_strLogoFiles.m_nActivePage, 0);
    EXPECT_EQ(m_list->model()->headerData(1, Qt::Horizontal).toString(), "   No.");
    EXPECT_EQ(m_list->columnWidth(CListCtrlS::ColCheck), 17);
    // 86 pixels, or more when the font needs it for the widest size text.
    const int sizeWidth = m_list->columnWidth(CListCtrlS::ColSize);
    EXPECT_GE(sizeWidth, 86);
    EXPECT_EQ(FitCellText(m_list->fontMetrics(), QString::asprintf("%15d", 393216), sizeWidth,
                          Qt::AlignRight)
                  .text,
              QString::asprintf("%15d", 393216));
    EXPECT_TRUE(m_page->m_fields->m_editCount->isReadOnly());
    EXPECT_TRUE(m_messages.Texts().isEmpty());
}

TEST_F(SelectionPage, AddsFilesNumbersThemAndReusesRemovedNumbers)
{
    const QString a = Image(100, 10, "a.png");
    const QString b = Image(100, 10, "b.png");
    const QString c = Image(600, 100, "c.png");
    // Three Open File runs are queued: first a, b and c together, then a alone, then b alone.
    ScriptFiles({{a, b, c}, {a}, {b}});
    Open();
    m_page->m_btnOpen->click();
    EXPECT_EQ(ShownNumbers(), QStringList({"  1", "  2", "  3"}));
    EXPECT_EQ(ShownNames(), QStringList({"a.png", "b.png", "c.png"}));
    EXPECT_EQ(m_list->CellText(2, CListCtrlS::ColSize), QString::asprintf("%15d", 5632));
    EXPECT_EQ(CountText(), "  3 / 255");
    // 208 + 208 + 5632 = 6048 bytes: 6 KB rounded up.
    EXPECT_EQ(KByteText(), "  6 / 384 KByte");

    ClickRow(1);
    EXPECT_EQ(g_strLogoFiles.m_nSelected, 1);
    // The Yes answer is queued before the click, because the confirmation box appears inside the
    // click.
    m_messages.Answer({IDYES});
    m_page->m_btnRemove->click();
    ASSERT_EQ(m_messages.Messages().size(), 1u);
    EXPECT_EQ(m_messages.Messages()[0].text, "Remove selected file?");
    EXPECT_EQ(m_messages.Messages()[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(m_messages.Messages()[0].icon, MsgIcon::Question);
    // Entry 2 is gone and the others keep their numbers 1 and 3 instead of being renumbered.
    EXPECT_EQ(ShownNumbers(), QStringList({"  1", "  3"}));
    EXPECT_EQ(Numbers(), QStringList({"  1", "  3"}));
    EXPECT_EQ(CountText(), "  2 / 255");
    // 208 + 5632 = 5840 bytes still rounds up to 6 KB.
    EXPECT_EQ(KByteText(), "  6 / 384 KByte");
    EXPECT_EQ(g_strLogoFiles.m_nSelected, -1);

    m_page->m_btnOpen->click();
    // A newly added file takes the lowest free number, 2, and the next one takes 4.
    EXPECT_EQ(ShownNumbers(), QStringList({"  1", "  3", "  2"}));
    m_page->m_btnOpen->click();
    EXPECT_EQ(ShownNumbers(), QStringList({"  1", "  3", "  2", "  4"}));
    EXPECT_EQ(CountText(), "  4 / 255");
    // Each Open click consumed exactly one queued dialog run.
    EXPECT_EQ(DialogRuns(), 3);
}

TEST_F(SelectionPage, RemoveAsksAndNeedsASelection)
{
    const QString a = Image(8, 8, "a.png");
    ScriptFiles({a, a, a});
    Open();
    m_page->m_btnOpen->click();
    ASSERT_EQ(m_list->RowCount(), 3);

    // With nothing selected, Remove warns instead of asking.
    m_page->m_btnRemove->click();
    ASSERT_EQ(m_messages.Messages().size(), 1u);
    EXPECT_EQ(m_messages.Messages()[0].text, MsgText(14));
    EXPECT_EQ(m_messages.Messages()[0].icon, MsgIcon::Warning);

    ClickRow(0);
    // Ctrl-click adds row 2 to the selection of row 0.
    ClickRow(2, Qt::ControlModifier);
    m_messages.Answer({IDNO});
    m_page->m_btnRemove->click();
    // Answering No leaves all three rows.
    EXPECT_EQ(m_list->RowCount(), 3);

    m_messages.Answer({IDYES});
    // Seeded at 3 so the test can check that removing two entries brings the count down to 1.
    g_strLogoFiles.m_nStored = 3;
    m_page->m_btnRemove->click();
    EXPECT_EQ(ShownNumbers(), QStringList({"  2"}));
    EXPECT_EQ(Numbers(), QStringList({"  2"}));
    EXPECT_EQ(g_strLogoFiles.m_nStored, 1);
    EXPECT_EQ(CountText(), "  1 / 255");
}

TEST_F(SelectionPage, CheckBoxesStayThroughRemovalSortingAndPageChanges)
{
    // The second Open run adds e.png.
    ScriptFiles(
        {{Image(8, 8, "c.png"), Image(8, 8, "a.png"), Image(8, 8, "d.png"), Image(8, 8, "b.png")},
         {Image(8, 8, "e.png")}});
    Open();
    m_page->m_btnOpen->click();
    // Boxes are found by name, since rows may move.
    ClickBox(RowOf("a.png"));
    ClickBox(RowOf("b.png"));

    // Remove "c.png", the first entry: the others move up with their boxes.
    ClickRow(RowOf("c.png"));
    m_messages.Answer({IDYES});
    m_page->m_btnRemove->click();
    EXPECT_EQ(Names(), QStringList({"a.png", "d.png", "b.png"}));
    // CheckedEntries is in entry order: a and b keep their ticks after c's removal.
    EXPECT_EQ(m_list->CheckedEntries(), std::vector<bool>({true, false, true}));

    // Sorting by name moves the rows, not the boxes.
    ClickHeader(CListCtrlS::ColName);
    EXPECT_EQ(ShownNames(), QStringList({"a.png", "b.png", "d.png"}));
    // Boxes follow their entries: the entry-order flags are unchanged, and entry 0 (a.png) is
    // still checked.
    EXPECT_EQ(m_list->CheckedEntries(), std::vector<bool>({true, false, true}));
    EXPECT_TRUE(m_list->IsEntryChecked(0));
    EXPECT_EQ(g_strLogoFiles.m_nSelected, -1);
    ClickHeader(CListCtrlS::ColName);
    // A second click on the same header reverses the order.
    EXPECT_EQ(ShownNames(), QStringList({"d.png", "b.png", "a.png"}));

    // Adding a file keeps the boxes and leaves the new entry unchecked.
    m_page->m_btnOpen->click();
    // After the add the rows are shown in entry order again, with e.png last and unchecked.
    EXPECT_EQ(ShownNames(), QStringList({"a.png", "d.png", "b.png", "e.png"}));
    EXPECT_EQ(m_list->CheckedEntries(), std::vector<bool>({true, false, true, false}));

    // Leaving the page stores the boxes as centre flags; coming back shows them.
    ASSERT_TRUE(m_sheet->SetActivePage(1));
    EXPECT_EQ(g_strLogoFiles.m_nActivePage, 1);
    const auto &center = g_strLogoFiles.m_nCenter;
    // Slots 1 to 4 of the centre flags match the entries in list order (a, d, b, e), and slot 5,
    // past the last entry, is 0.
    EXPECT_EQ(std::vector<int>(center.begin() + 1, center.begin() + 6),
              std::vector<int>({1, 0, 1, 0, 0}));
    ASSERT_TRUE(m_sheet->SetActivePage(0));
    EXPECT_EQ(g_strLogoFiles.m_nActivePage, 0);
    // The boxes are rebuilt from the stored flags when the page is shown again.
    EXPECT_EQ(m_list->CheckedEntries(), std::vector<bool>({true, false, true, false}));
}

TEST_F(SelectionPage, ResetGoesBackToTheProfile)
{
    const QString one = Image(100, 10, "one.png");
    const QString two = Image(100, 10, "two.png");
    const QString three = Image(100, 10, "three.png");
    StoreProfileKey(1, one);
    StoreProfileKey(2, two);
    StoreProfileKey(3, three);
    // two.png is deleted after its key was stored, so key 2 points at a missing file.
    QFile::remove(two);
    CProcess loader(g_strLogoFiles);
    LoadLogoListFromProfile(loader);
    // The startup load keeps only entry 1 and stops at the missing file, whereas Reset below skips
    // it and goes on.
    EXPECT_EQ(Numbers(), QStringList({"  1"}));
    ScriptFiles({Image(8, 8, "new.png")});
    Open();
    m_page->m_btnOpen->click();
    EXPECT_EQ(ShownNames(), QStringList({"one.png", "new.png"}));

    m_messages.Answer({IDNO});
    m_page->m_btnReset->click();
    // Answering No keeps the added new.png.
    EXPECT_EQ(m_list->RowCount(), 2);
    ASSERT_EQ(m_messages.Texts(), QStringList({MsgText(15)}));
    EXPECT_EQ(m_messages.Messages()[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(m_messages.Messages()[0].icon, MsgIcon::Question);

    m_messages.Answer({IDYES});
    m_page->m_btnReset->click();
    // The missing file is skipped; the keys keep their numbers.
    EXPECT_EQ(ShownNames(), QStringList({"one.png", "three.png"}));
    EXPECT_EQ(ShownNumbers(), QStringList({"  1", "  3"}));
    // The stored count follows the highest key number, 3, even though only two files are listed.
    EXPECT_EQ(g_strLogoFiles.m_nStored, 3);
    EXPECT_EQ(CountText(), "  2 / 255");
    // 208 + 208 = 416 bytes rounds up to 1 KB.
    EXPECT_EQ(KByteText(), "  1 / 384 KByte");
    EXPECT_EQ(g_strLogoFiles.m_nSelected, -1);

    // With no key at all Reset empties the list.
    AppProfile().DeleteProfileKey("LOGO", "Logofile1");
    m_page->m_btnReset->click();
    EXPECT_EQ(m_list->RowCount(), 0);
    EXPECT_EQ(CountText(), "  0 / 255");
    EXPECT_EQ(KByteText(), "  0 / 384 KByte");
    EXPECT_EQ(g_strLogoFiles.m_nTotalBytes, 0);
}

TEST_F(SelectionPage, NoticeAbove128KBytesOnThePaldo100)
{
    // (2100 + 7) / 8 rows of 512 dots: 134,656 bytes, 132 KB.
    const QString big = Image(512, 2100, "big.png");
    // Runs the same add under models 1 and 7; only model 7 gives the notice.
    for (int model : {1, 7}) {
        SCOPED_TRACE(model);
        // Each pass starts from an empty list, a cleared init flag and no messages, as if the
        // wizard were opened fresh.
        g_strLogoFiles = CLogoFiles{};
        AppProfile().m_bLogoInit = false;
        m_messages.Clear();
        g_nModel = model;
        ScriptFiles({big});
        Open();
        m_page->m_btnOpen->click();
        EXPECT_EQ(KByteText(), "132 / 384 KByte");
        if (model == 7) {
            ASSERT_EQ(m_messages.Messages().size(), 1u);
            EXPECT_EQ(m_messages.Messages()[0].text,
                      "PALDO-100 NV graphic memory size is 128Kbytes.");
            EXPECT_EQ(m_messages.Messages()[0].caption, "Notice");
        } else {
            EXPECT_TRUE(m_messages.Texts().isEmpty());
        }
        // The notice only informs; the file stays on the list.
        EXPECT_EQ(m_list->RowCount(), 1); // the list stays
        // Destroyed before the next pass, so the next Open builds a new sheet.
        m_sheet.reset();
    }

    // A list loaded from the profile gets the notice when the page opens.
    g_strLogoFiles = CLogoFiles{};
    m_messages.Clear();
    g_nModel = 7;
    StoreProfileKey(1, big);
    CProcess loader(g_strLogoFiles);
    LoadLogoListFromProfile(loader);
    Open();
    // For a list already loaded from the profile, the notice comes from opening the page, not from
    // adding a file.
    EXPECT_EQ(m_messages.Texts(), QStringList({"PALDO-100 NV graphic memory size is 128Kbytes."}));
}

TEST_F(SelectionPage, The256thFileIsRefused)
{
    const QString file = Image(8, 8, "small.png");
    QStringList many;
    for (int i = 0; i < 257; ++i)
        many << file;
    ScriptFiles(many);
    Open();
    m_page->m_btnOpen->click();
    // 255 copies are added; the 256th is refused.
    EXPECT_EQ(m_list->RowCount(), 255);
    EXPECT_EQ(CountText(), "255 / 255");
    // Why the first was refused, then which files were not added: the
    // remaining ones are not tried.
    EXPECT_EQ(m_messages.Texts(),
              QStringList({MsgText(43), "These files were not added to the list:\nsmall.png\n"
                                        "small.png"}));
    // A three-digit number fills the padded width, so it has no leading spaces.
    EXPECT_EQ(m_list->CellText(254, CListCtrlS::ColNo), "255");
}

TEST_F(SelectionPage, CancelledOrEmptyDialogChangesNothing)
{
    // One queued run returns an empty list, which the dialog hook treats as a cancel.
    ScriptFiles({QStringList()});
    Open();
    m_page->m_btnOpen->click();
    EXPECT_EQ(DialogRuns(), 1);
    EXPECT_EQ(m_list->RowCount(), 0);
    EXPECT_TRUE(m_messages.Texts().isEmpty());
}

// Names chosen together (typed into Open File): those added until a file
// does not decode; that one and the ones after it are named in a message.
TEST_F(SelectionPage, NamesChosenTogetherThatAreNotAddedAreNamed)
{
    const QString junk = m_dir.File("junk.png");
    WriteFileBytes(junk, "not an image");
    ScriptFiles(
        {QStringLiteral(PRTOOL_SOURCE_DIR "/samples/badge.tif"), junk, Image(8, 8, "ok.png")});
    Open();
    m_page->m_btnOpen->click();
    ASSERT_EQ(m_list->RowCount(), 1);
    EXPECT_EQ(m_list->CellText(0, CListCtrlS::ColName), "badge.tif");
    EXPECT_EQ(m_messages.Texts(),
              QStringList{"These files were not added to the list:\njunk.png\nok.png"});
    // The list of files not added comes with a warning icon.
    EXPECT_EQ(m_messages.Messages()[0].icon, MsgIcon::Warning);
}

TEST_F(SelectionPage, KoreanTexts)
{
    // The locale object is kept alive until the end of the test.
    auto korean = KoreanSystem();
    Open();
    EXPECT_EQ(m_page->m_lblList->text(), QString::fromUtf8("비트맵 목록"));
    EXPECT_EQ(m_page->m_btnOpen->text(), QString::fromUtf8("파일 열기"));
    EXPECT_EQ(m_page->m_btnRemove->text(), QString::fromUtf8("삭제"));
    EXPECT_EQ(m_page->m_btnReset->text(), QString::fromUtf8("초기화"));
    EXPECT_EQ(m_page->m_fields->m_lblCount->text(), QString::fromUtf8("이미지 파일 갯수"));
    EXPECT_EQ(m_page->m_fields->m_lblKByte->text(), QString::fromUtf8("전체 이미지 파일 크기"));
    EXPECT_EQ(m_sheet->m_buttons->button(QDialogButtonBox::Close)->text(),
              QString::fromUtf8("닫기"));
}

TEST(LogoFileFilter, FrameworkFilterBecomesQtFilter)
{
    // Both names of TIFF and of JPEG files.
    EXPECT_EQ(QtFileFilter(QString::fromLatin1(kLogoFileFilter)),
              "Image (*.bmp *.jpg *.jpeg *.png *.gif *.tiff *.tif);;All Files (*)");
    // Each "label|patterns" pair becomes "label (patterns)", and the closing "||" adds nothing.
    EXPECT_EQ(QtFileFilter("Text|*.txt||"), "Text (*.txt)");
    // The other spelling, *.tiff, is added to a *.TIF pattern.
    EXPECT_EQ(QtFileFilter("TIFF|*.TIF||"), "TIFF (*.TIF *.tiff)");
}

// Open File with the logo filter lists every picture of the project's
// samples, badge.tif among them.
TEST(LogoFileFilter, OpenFileListsTheSampleTif)
{
    QFileDialog dialog(nullptr, QString(), QStringLiteral(PRTOOL_SOURCE_DIR "/samples"),
                       QtFileFilter(QString::fromLatin1(kLogoFileFilter)));
    // The non-native dialog is needed so that its "listView" child can be found and read.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.show();
    auto *view = dialog.findChild<QListView *>(QStringLiteral("listView"));
    ASSERT_TRUE(view);
    const auto listed = [view] {
        QStringList names;
        const QAbstractItemModel *model = view->model();
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
            names << model->index(row, 0, view->rootIndex()).data().toString();
        names.sort();
        return names;
    };
    const QStringList expected{"badge.tif", "fleet", "shop-logo.png", "sphere.jpg",
                               "thank-you.bmp"};
    // The file model fills asynchronously, so events are pumped until the sorted names match or
    // the timeout runs out; on failure the names found are printed.
    EXPECT_TRUE(PumpUntil([&] { return listed() == expected; }, 10000))
        << listed().join(' ').toStdString();
    // The dialog must start with the image filter selected.
    EXPECT_EQ(dialog.selectedNameFilter(), "Image (*.bmp *.jpg *.jpeg *.png *.gif *.tiff *.tif)");
}

} // namespace
