/*
 * Drives a shown CListCtrlS list view and checks what it paints and reports. Rows come from the
 * global g_strLogoFiles arrays, which AddEntry fills and Refill loads. Render paints the viewport
 * into an image and InkIn finds the drawn pixels in a cell, so margins, alignment, highlight and
 * focus marks are checked on pixels. Other tests check FitCellText directly, check boxes and
 * selection across sorting and removal, sort order, and the ColumnClicked and ItemChanged signals.
 */
#include "logo/ui/ListCtrlS.h"
#include "logo/jobs/LogoList.h"
#include "tests/logo/ui/WizardFixtures.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>

namespace {

class ListCtrlSTest : public WizardTest {
protected:
    // The base fixture's SetUp runs first. The list is then sized and shown, and pending events
    // are processed so the view has its geometry before any cell is measured.
    void SetUp() override
    {
        WizardTest::SetUp();
        m_list.resize(420, 200);
        m_list.show();
        QApplication::processEvents();
    }

    // Appends to all four parallel arrays. Number and size get leading blanks up to 3 and 15
    // characters, which is why Column trims and why those texts sort numerically.
    static void AddEntry(int no, const QString &name, int size)
    {
        g_strLogoFiles.m_arrNo << QString::asprintf("%3d", no);
        g_strLogoFiles.m_arrName << name;
        g_strLogoFiles.m_arrSize << QString::asprintf("%15d", size);
        g_strLogoFiles.m_arrPath << QStringLiteral("/x/") + name;
    }

    QRect Cell(int row, int column) const
    {
        return m_list.visualRect(m_list.model()->index(row, column));
    }

    // Processes events first so pending layout and repaints are done; the magenta fill shows up
    // any pixel the viewport leaves unpainted.
    QImage Render()
    {
        QApplication::processEvents();
        QImage image(m_list.viewport()->size(), QImage::Format_ARGB32);
        image.fill(Qt::magenta);
        m_list.viewport()->render(&image);
        return image;
    }

    // Bounding box of the pixels in a cell (inside its outer pixel) whose
    // colour is not the background at the cell's left edge.
    static QRect InkIn(const QImage &image, const QRect &cell)
    {
        // The background is sampled one pixel in from the top-left corner. The scan also skips the
        // last row and column, since QRect bottom() and right() are inclusive.
        const QRgb background = image.pixel(cell.left() + 1, cell.top() + 1);
        QRect ink;
        for (int y = cell.top() + 1; y < cell.bottom(); ++y) {
            for (int x = cell.left() + 1; x < cell.right(); ++x) {
                if (image.pixel(x, y) != background)
                    ink = ink.united(QRect(x, y, 1, 1));
            }
        }
        return ink;
    }

    QStringList Column(int column) const
    {
        QStringList out;
        for (int row = 0; row < m_list.RowCount(); ++row)
            out << m_list.CellText(row, column).trimmed();
        return out;
    }

    CListCtrlS m_list;
};

TEST_F(ListCtrlSTest, FitCellTextShortensFromTheEndAndLeftAligns)
{
    const QFontMetrics metrics(QApplication::font());
    const QString text = QStringLiteral("a_rather_long_file_name.png");
    const int full = metrics.horizontalAdvance(text);
    // Widths straddle 12 pixels of total margin. At full + 12 the text and alignment are kept, one
    // pixel less shortens the text and aligns it left, and 14 or less hides it while 15 still
    // shows a shortened text.
    struct Case {
        int width;
        Qt::Alignment align;
        bool visible;
        bool shortened;
        Qt::Alignment expected;
    } cases[] = {
        {full + 12, Qt::AlignRight, true, false, Qt::AlignRight}, // fits exactly with margins
        {full + 40, Qt::AlignHCenter, true, false, Qt::AlignHCenter},
        {full + 11, Qt::AlignRight, true, true, Qt::AlignLeft},
        {full / 2, Qt::AlignHCenter, true, true, Qt::AlignLeft},
        {15, Qt::AlignRight, true, true, Qt::AlignLeft},
        {14, Qt::AlignRight, false, true, Qt::AlignLeft},
        {0, Qt::AlignLeft, false, true, Qt::AlignLeft},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        const CellTextLayout fit = FitCellText(metrics, text, c.width, c.align);
        EXPECT_EQ(fit.visible, c.visible);
        EXPECT_EQ(fit.align, c.expected);
        if (!c.visible)
            continue;
        if (!c.shortened) {
            EXPECT_EQ(fit.text, text);
            continue;
        }
        // A shortened text is a prefix of the original plus three dots. At width 15 the prefix may
        // be empty, so the width checks run only when something is kept.
        ASSERT_TRUE(fit.text.endsWith(QStringLiteral("...")));
        const QString kept = fit.text.chopped(3);
        EXPECT_TRUE(text.startsWith(kept));
        if (!kept.isEmpty()) {
            EXPECT_LE(metrics.horizontalAdvance(fit.text), c.width - 12);
            // One more character would not have fitted.
            EXPECT_GT(metrics.horizontalAdvance(text.left(kept.size() + 1) + "..."), c.width - 12);
        }
    }
    // A short text is never touched, even in a narrow column.
    EXPECT_EQ(FitCellText(metrics, QString(), 10, Qt::AlignRight).text, QString());
}

TEST_F(ListCtrlSTest, CellsAreDrawnWithMarginsAlignmentAndEllipsis)
{
    // Name takes the remaining width (kFill) and the others are fixed, so the long name overflows
    // its column and has to be shortened.
    m_list.SetColumns({{" ", 17, Qt::AlignCenter},
                       {"   No.", 50, Qt::AlignCenter},
                       {"Name", CListCtrlS::kFill, Qt::AlignLeft},
                       {"Size", 86, Qt::AlignRight}});
    AddEntry(123, QStringLiteral("short.png"), 208);
    AddEntry(255, QStringLiteral("a_file_name_far_too_long_for_its_column_of_the_list_view.png"),
             5632);
    m_list.Refill();
    m_list.setFocus();
    const QImage image = Render();
    const int margin = kCellMargin;

    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        // Size: right-aligned, 6 pixels from the right edge.
        const QRect size = Cell(row, CListCtrlS::ColSize);
        const QRect sizeInk = InkIn(image, size);
        ASSERT_FALSE(sizeInk.isEmpty());
        // The digits must end between three pixels inside and one pixel past the right margin
        // line.
        EXPECT_LE(sizeInk.right(), size.right() - margin + 1);
        EXPECT_GE(sizeInk.right(), size.right() - margin - 3);
        // Vertically centred.
        EXPECT_NEAR(sizeInk.center().y(), size.center().y(), 2);

        // No.: centred (three digits, so no leading blanks).
        const QRect no = Cell(row, CListCtrlS::ColNo);
        const QRect noInk = InkIn(image, no);
        ASSERT_FALSE(noInk.isEmpty());
        EXPECT_NEAR(noInk.left() - no.left(), no.right() - noInk.right(), 3);
    }

    // Name: the short one starts at the margin; the long one too, shortened
    // so that it stays clear of the right margin.
    const QRect shortName = Cell(0, CListCtrlS::ColName);
    const QRect shortInk = InkIn(image, shortName);
    EXPECT_NEAR(shortInk.left(), shortName.left() + margin, 2);
    const QRect longName = Cell(1, CListCtrlS::ColName);
    const QRect longInk = InkIn(image, longName);
    EXPECT_NEAR(longInk.left(), longName.left() + margin, 2);
    EXPECT_LE(longInk.right(), longName.right() - margin + 1);
    // Ending past the middle shows that the shortened name still fills most of the column rather
    // than collapsing to the dots.
    EXPECT_GT(longInk.right(), longName.center().x());
    const CellTextLayout fit =
        FitCellText(m_list.fontMetrics(), m_list.CellText(1, 2), longName.width(), Qt::AlignLeft);
    EXPECT_TRUE(fit.text.endsWith("..."));

    // The size column dragged too narrow for its texts shows nothing; a
    // little wider, the shortened text stays within the margins.
    m_list.header()->resizeSection(CListCtrlS::ColSize, 14);
    const QImage narrow = Render();
    EXPECT_TRUE(InkIn(narrow, Cell(0, CListCtrlS::ColSize)).isEmpty());
    m_list.header()->resizeSection(CListCtrlS::ColSize, 40);
    const QImage cut = Render();
    const QRect cutCell = Cell(0, CListCtrlS::ColSize);
    const QRect cutInk = InkIn(cut, cutCell);
    ASSERT_FALSE(cutInk.isEmpty());
    EXPECT_GE(cutInk.left(), cutCell.left() + margin - 1);
    EXPECT_LE(cutInk.right(), cutCell.right() - margin + 1);
    EXPECT_TRUE(FitCellText(m_list.fontMetrics(), m_list.CellText(0, CListCtrlS::ColSize), 40,
                            Qt::AlignRight)
                    .text.endsWith("..."));
}

TEST_F(ListCtrlSTest, SelectedRowUsesHighlightColours)
{
    AddEntry(1, QStringLiteral("one.png"), 208);
    AddEntry(2, QStringLiteral("two.png"), 208);
    m_list.Refill();
    m_list.SelectRow(1);
    const QColor highlight = m_list.palette().color(QPalette::Active, QPalette::Highlight);
    const QColor base = m_list.palette().color(QPalette::Active, QPalette::Base);
    const QRect selected = Cell(1, CListCtrlS::ColName);
    const QRect other = Cell(0, CListCtrlS::ColName);
    // A point near the right end of the selected Name cell, past the short text, so it shows only
    // the row background.
    const QPoint blank(selected.right() - 3, selected.center().y());

    // Shown while the list has no focus too (the default), and not when the
    // list is told to hide it then.
    m_list.clearFocus();
    QImage image = Render();
    EXPECT_EQ(QColor(image.pixel(blank)), highlight);
    EXPECT_EQ(QColor(image.pixel(other.right() - 3, other.center().y())), base);
    // With the option off and no focus, the selected row is painted in plain base colour.
    m_list.SetShowSelectionAlways(false);
    image = Render();
    EXPECT_EQ(QColor(image.pixel(blank)), base);
}

TEST_F(ListCtrlSTest, FocusedRowGetsAFocusRectangle)
{
    AddEntry(1, QStringLiteral("one.png"), 208);
    AddEntry(2, QStringLiteral("two.png"), 208);
    m_list.Refill();
    // NoUpdate makes row 1 current without selecting it, so the focus mark is the only difference
    // between the two renders.
    m_list.selectionModel()->setCurrentIndex(m_list.model()->index(1, CListCtrlS::ColNo),
                                             QItemSelectionModel::NoUpdate);
    // The window is activated so that setFocus takes effect; the assertion stops the test if focus
    // is not granted.
    m_list.activateWindow();
    m_list.setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(m_list.hasFocus());
    const QImage focused = Render();
    m_list.clearFocus();
    QApplication::processEvents();
    const QImage unfocused = Render();

    // A region spanning the check and name cells of each row; row 0 is the control and must render
    // the same both times.
    const QRect row = Cell(1, CListCtrlS::ColName).united(Cell(1, CListCtrlS::ColCheck));
    const QRect other = Cell(0, CListCtrlS::ColName).united(Cell(0, CListCtrlS::ColCheck));
    EXPECT_NE(focused.copy(row), unfocused.copy(row));
    EXPECT_EQ(focused.copy(other), unfocused.copy(other));
    // The rectangle runs along the row's edge, clear of the text.
    const QRgb base = m_list.palette().color(QPalette::Active, QPalette::Base).rgb();
    EXPECT_NE(focused.pixel(row.left() + row.width() / 2, row.top()), base);
    EXPECT_EQ(unfocused.pixel(row.left() + row.width() / 2, row.top()), base);
}

TEST_F(ListCtrlSTest, CheckBoxesStayWithTheirEntries)
{
    AddEntry(1, QStringLiteral("c.png"), 300);
    AddEntry(2, QStringLiteral("a.png"), 100);
    AddEntry(3, QStringLiteral("b.png"), 200);
    // Refill takes the initial check state of each entry, and CheckedEntries reports them in entry
    // order, not display order.
    m_list.Refill({false, true, false});
    EXPECT_EQ(m_list.CheckedEntries(), std::vector<bool>({false, true, false}));

    // A click on the box toggles it and leaves the selection alone.
    m_list.SelectRow(0);
    // Before any sort, rows and entries coincide, so this toggles entry 2 (b.png).
    Click(m_list.viewport(), m_list.CheckBoxRect(2).center());
    EXPECT_EQ(m_list.CheckedEntries(), std::vector<bool>({false, true, true}));
    EXPECT_EQ(m_list.SelectedRows(), QList<int>({0}));

    // After sorting by name the rows are a, b, c, that is entries 1, 2, 0. The check states stay
    // with their entries, and the selected c.png moves from row 0 to row 2.
    m_list.SortBy(CListCtrlS::ColName);
    EXPECT_EQ(Column(CListCtrlS::ColName), QStringList({"a.png", "b.png", "c.png"}));
    EXPECT_EQ(m_list.CheckedEntries(), std::vector<bool>({false, true, true}));
    EXPECT_EQ(m_list.EntryOfRow(0), 1);
    // The selection follows its entry.
    EXPECT_EQ(m_list.SelectedRows(), QList<int>({2}));

    // Removing "a.png" (entry 1): the entries after it move up one place and
    // keep their boxes.
    m_list.RemoveRow(0);
    // What is left is c.png (entry 0, unchecked) and b.png (now entry 1, checked); row 0 is b.png
    // because the name order still holds.
    EXPECT_EQ(m_list.RowCount(), 2);
    EXPECT_EQ(m_list.EntryOfRow(0), 1); // b.png, was entry 2
    EXPECT_EQ(m_list.CheckedEntries(), std::vector<bool>({false, true}));

    // The space bar toggles the current row's box.
    m_list.SelectRow(0);
    m_list.setFocus();
    // Row 0 is b.png, so Space clears its box and leaves c.png unchanged.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(&m_list, &space);
    EXPECT_EQ(m_list.CheckedEntries(), std::vector<bool>({false, false}));
}

TEST_F(ListCtrlSTest, SortingComparesTextsAndReversesOnTheSameColumn)
{
    AddEntry(10, QStringLiteral("b.png"), 5632);
    AddEntry(2, QStringLiteral("A.png"), 208);
    AddEntry(255, QStringLiteral("c.png"), 70000);
    m_list.Refill();
    // A copy kept to show later that sorting reorders only the view and not g_strLogoFiles.
    const QStringList arrays = g_strLogoFiles.m_arrNo;

    // The fixed-width number texts sort numerically.
    m_list.SortBy(CListCtrlS::ColNo);
    // Padded with leading blanks to three characters, the texts compare as strings in numeric
    // order.
    EXPECT_EQ(Column(CListCtrlS::ColNo), QStringList({"2", "10", "255"}));
    m_list.SortBy(CListCtrlS::ColNo);
    EXPECT_EQ(Column(CListCtrlS::ColNo), QStringList({"255", "10", "2"}));
    m_list.SortBy(CListCtrlS::ColSize);
    EXPECT_EQ(Column(CListCtrlS::ColSize), QStringList({"208", "5632", "70000"}));
    m_list.SortBy(CListCtrlS::ColName);
    // A.png comes before b.png whether or not case is ignored, since 'A' sorts before 'b' either
    // way.
    EXPECT_EQ(Column(CListCtrlS::ColName), QStringList({"A.png", "b.png", "c.png"}));
    // Row 0 now holds A.png, whose number is 2.
    EXPECT_EQ(m_list.RowNumber(0), 2);
    // Display order only.
    EXPECT_EQ(g_strLogoFiles.m_arrNo, arrays);

    // A click on a header is reported as a column click.
    QList<int> clicked;
    QObject::connect(&m_list, &CListCtrlS::ColumnClicked, [&](int c) { clicked << c; });
    QHeaderView *head = m_list.header();
    Click(head->viewport(),
          QPoint(head->sectionViewportPosition(CListCtrlS::ColSize) + 10, head->height() / 2));
    EXPECT_EQ(clicked, QList<int>({CListCtrlS::ColSize}));
}

TEST_F(ListCtrlSTest, ItemChangedReportsUserSelectionsOnly)
{
    AddEntry(1, QStringLiteral("one.png"), 208);
    AddEntry(2, QStringLiteral("two.png"), 208);
    // Connected before Refill, so neither the refill nor the programmatic SelectRow may emit
    // ItemChanged.
    m_list.SetMultiSelection(true);
    QList<int> changed;
    QObject::connect(&m_list, &CListCtrlS::ItemChanged, [&](int row) { changed << row; });
    m_list.Refill();
    m_list.SelectRow(0);
    EXPECT_TRUE(changed.isEmpty());

    // A plain click reports row 1, and the Ctrl-click adds row 0 and reports it, leaving both rows
    // selected.
    Click(m_list.viewport(), Cell(1, CListCtrlS::ColName).center());
    Click(m_list.viewport(), Cell(0, CListCtrlS::ColName).center(), Qt::ControlModifier);
    EXPECT_EQ(changed, QList<int>({1, 0}));
    EXPECT_EQ(m_list.SelectedRows(), QList<int>({0, 1}));
}

} // namespace
