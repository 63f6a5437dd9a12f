#pragma once

#include <QFontMetrics>
#include <QList>
#include <QString>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <vector>

class QStandardItemModel;

// How one cell's text is drawn: the text itself (possibly shortened with
// "..."), its horizontal alignment, and whether it is drawn at all.
struct CellTextLayout {
    QString text;
    Qt::Alignment align = Qt::AlignLeft;
    bool visible = true;
};

// Margin in pixels left free on each side of a cell's text.
constexpr int kCellMargin = 6;
// A column this wide or narrower shows no shortened text at all.
constexpr int kNarrowColumn = 14;

// Fits a text into a column of columnWidth pixels (margins included). A text
// that fits keeps the column's alignment; one that does not is cut from the
// end, ends in "..." and is left-aligned, and in a narrow column is hidden.
CellTextLayout FitCellText(const QFontMetrics &metrics, const QString &text, int columnWidth,
                           Qt::Alignment columnAlign);

// The report list of logo images that every wizard page shows: columns
// check box, "   No.", "Name", "Size", filled from the parallel arrays of
// g_strLogoFiles. The whole row is drawn by the list itself (see
// CListCtrlSDelegate).
//
// Rows and entries: a row is a display position, an entry an index into the
// arrays of g_strLogoFiles. They are the same after Refill; sorting changes
// only the display order, so use EntryOfRow to get from one to the other.
// Each entry keeps its own check box through sorting and RemoveRow.
//
// Typical page code:
//   m_list->SetColumns({{" ", 0, Qt::AlignCenter}, {"   No.", 50, Qt::AlignCenter},
//                       {"Name", CListCtrlS::kFill, Qt::AlignLeft},
//                       {"Size", 86, Qt::AlignRight}});
//   connect(m_list, &CListCtrlS::ItemChanged, this, &Page::OnItemChanged);
//   connect(m_list, &CListCtrlS::ColumnClicked, this, &Page::OnColumnClick);
//   OnSetActive: m_list->Refill(); m_list->SelectRow(g_strLogoFiles.m_nSelected);
//   OnColumnClick(c): m_list->Refill(m_list->CheckedEntries()); ...; m_list->SortBy(c);
class CListCtrlS : public QTreeView {
    Q_OBJECT

public:
    // Column width that takes what the other columns leave of the list.
    static constexpr int kFill = -1;
    // Columns of the list, in order.
    enum { ColCheck = 0, ColNo = 1, ColName = 2, ColSize = 3, ColCount = 4 };

    struct Column {
        QString title;
        int width = 0; // pixels; 0 hides the column, kFill stretches it
        Qt::Alignment align = Qt::AlignLeft;
    };

    explicit CListCtrlS(QWidget *parent = nullptr);

    // Titles, widths and alignments of the four columns. A first column of
    // width 0 means no check boxes. The number and size columns are made
    // wide enough for any image number and size in the list's font.
    void SetColumns(const QList<Column> &columns);
    Qt::Alignment ColumnAlignment(int column) const;
    bool HasCheckBoxes() const;

    // Several rows may be selected (the selection page) or only one.
    void SetMultiSelection(bool multi);
    // A selected row is highlighted also while the list has no focus (on by
    // default, so the row being previewed or removed stays visible).
    void SetShowSelectionAlways(bool always);
    bool ShowSelectionAlways() const { return m_bShowSelAlways; }

    // Rebuilds the rows from m_arrNo, m_arrName and m_arrSize in array order;
    // entry i's check box is checked[i] (unchecked where checked is shorter).
    // Clears the selection without emitting ItemChanged.
    void Refill(const std::vector<bool> &checked = {});
    // Empties the list.
    void Clear();

    int RowCount() const;
    // Array index of the entry shown in that row; -1 for no such row.
    int EntryOfRow(int row) const;
    // Row showing that entry; -1 when it is not shown.
    int RowOfEntry(int entry) const;
    QString CellText(int row, int column) const;
    // The image number in the row's "   No." column (0 when there is none).
    int RowNumber(int row) const;

    // Check boxes, by entry.
    std::vector<bool> CheckedEntries() const;
    bool IsEntryChecked(int entry) const;
    void SetEntryChecked(int entry, bool checked);

    // Selected rows in ascending order.
    QList<int> SelectedRows() const;
    // Selects and focuses that row alone (nothing for a row that does not
    // exist) without emitting ItemChanged.
    void SelectRow(int row);

    // Deletes one row; the entries after it move up one place in the arrays'
    // numbering, each keeping its check box.
    void RemoveRow(int row);

    // Sorts the rows by a column's text (compared as strings); sorting by the
    // same column again reverses the direction. Check boxes stay with their
    // entries.
    void SortBy(int column);
    int SortColumn() const { return m_nSortColumn; }
    bool SortAscending() const { return m_bAscending; }

    // Room for the fixed columns and a useful width of names.
    QSize sizeHint() const override;

    // Rectangle of a row's check box in viewport coordinates.
    QRect CheckBoxRect(int row) const;

signals:
    // The selection changed and at least one row is selected; row is the row
    // of the notification (the current row when it is selected).
    void ItemChanged(int row);
    // A column header was clicked.
    void ColumnClicked(int column);
    // The user changed a check box.
    void CheckChanged(int entry, bool checked);

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                 const QModelIndex &index) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class CListCtrlSDelegate;
    void OnSelectionChanged();
    void ApplyWidths();
    int MinimumWidth(int column) const;
    void ToggleRow(int row);

    QStandardItemModel *m_model = nullptr;
    QList<Column> m_columns;
    bool m_bShowSelAlways = true;
    bool m_bQuiet = false;
    int m_nSortColumn = -1;
    bool m_bAscending = true;
};

// Draws one cell of a CListCtrlS row: highlight or window colours, the check
// box of the first column, the text fitted by FitCellText and vertically
// centred. The list draws the focus rectangle over the whole row.
class CListCtrlSDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit CListCtrlSDelegate(CListCtrlS *list);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    CListCtrlS *m_list;
};
