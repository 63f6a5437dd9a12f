/*
 * Shows the entries of g_strLogoFiles as a four-column list over a QStandardItemModel. Each row's
 * check-column item carries the row's entry index under kEntryRole, so rows and array entries can
 * be mapped both ways after sorting or removal. drawRow paints every visible cell through
 * CListCtrlSDelegate with one shared selected state, then draws one focus rectangle across the
 * row. Check boxes toggle through ToggleRow, from Space or a left click released inside the box,
 * and report CheckChanged by entry. Methods that rebuild or reorder rows set m_bQuiet so the
 * selection changes they cause do not emit ItemChanged.
 */
#include "logo/ui/ListCtrlS.h"

#include "logo/jobs/LogoList.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <climits>

namespace {

// Holds the row's entry index on the check-column item; EntryOfRow reads it and RemoveRow rewrites
// it.
constexpr int kEntryRole = Qt::UserRole + 1;
const QString kEllipsis = QStringLiteral("...");

// Painting (paint) and hit testing (editorEvent, CheckBoxRect) share this rectangle, a style-sized
// indicator centred in the cell.
QRect CheckRectIn(const QRect &cell, const QStyle *style)
{
    const int w = style->pixelMetric(QStyle::PM_IndicatorWidth);
    const int h = style->pixelMetric(QStyle::PM_IndicatorHeight);
    QRect box(0, 0, w, h);
    box.moveCenter(cell.center());
    return box;
}

} // namespace

CellTextLayout FitCellText(const QFontMetrics &metrics, const QString &text, int columnWidth,
                           Qt::Alignment columnAlign)
{
    CellTextLayout out;
    out.align = columnAlign & Qt::AlignHorizontal_Mask;
    // room is the width between both margins; a 50-pixel column with kCellMargin 6 leaves 38
    // pixels.
    const int room = columnWidth - 2 * kCellMargin;
    if (text.isEmpty() || metrics.horizontalAdvance(text) <= room) {
        out.text = text;
        return out;
    }
    out.align = Qt::AlignLeft;
    // Only text that does not fit is hidden here; a fitting or empty text returned above is shown
    // even in a column of 14 pixels or less.
    if (columnWidth <= kNarrowColumn) {
        out.visible = false;
        return out;
    }
    // Tries prefixes from one unit shorter downward; e.g. "Logo001.bmp" first tries
    // "Logo001.bm...", then "Logo001.b...", until one fits in room.
    qsizetype keep = text.size() - 1;
    while (keep > 0) {
        // Never cut a character in half.
        if (text.at(keep - 1).isHighSurrogate()) {
            --keep;
            continue;
        }
        const QString candidate = text.left(keep) + kEllipsis;
        if (metrics.horizontalAdvance(candidate) <= room) {
            out.text = candidate;
            return out;
        }
        --keep;
    }
    // When not even one character plus "..." fits, the ellipsis alone is returned, even if it is
    // wider than room.
    out.text = kEllipsis;
    return out;
}

CListCtrlS::CListCtrlS(QWidget *parent) : QTreeView(parent)
{
    // The model keeps ColCount columns; SetColumns hides unused ones instead of removing them.
    m_model = new QStandardItemModel(0, ColCount, this);
    setModel(m_model);
    setItemDelegate(new CListCtrlSDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);

    QHeaderView *head = header();
    head->setStretchLastSection(false);
    head->setSectionsClickable(true);
    head->setSectionsMovable(false);
    head->setMinimumSectionSize(1);
    head->setSortIndicatorShown(false);
    // Header clicks are only forwarded; rows are reordered only when page code calls SortBy.
    connect(head, &QHeaderView::sectionClicked, this, &CListCtrlS::ColumnClicked);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CListCtrlS::OnSelectionChanged);

    // These widths are raised to MinimumWidth by ApplyWidths where the font needs more.
    SetColumns({{QStringLiteral(" "), 17, Qt::AlignCenter},
                {QStringLiteral("   No."), 50, Qt::AlignCenter},
                {QStringLiteral("Name"), kFill, Qt::AlignLeft},
                {QStringLiteral("Size"), 86, Qt::AlignRight}});
}

void CListCtrlS::SetColumns(const QList<Column> &columns)
{
    m_columns = columns;
    // Pads a shorter list with default Columns (width 0, so hidden) and drops extras, so m_columns
    // always holds ColCount entries for ApplyWidths, ColumnAlignment and sizeHint to index.
    m_columns.resize(ColCount);
    // The check-box column is always centred.
    m_columns[ColCheck].align = Qt::AlignCenter;
    for (int c = 0; c < ColCount; ++c) {
        m_model->setHeaderData(c, Qt::Horizontal, m_columns[c].title);
        // The header keeps only the column's horizontal alignment and always adds vertical
        // centring.
        m_model->setHeaderData(
            c, Qt::Horizontal,
            QVariant::fromValue(
                Qt::Alignment((m_columns[c].align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter)),
            Qt::TextAlignmentRole);
    }
    ApplyWidths();
}

void CListCtrlS::ApplyWidths()
{
    QHeaderView *head = header();
    for (int c = 0; c < ColCount; ++c) {
        const Column &col = m_columns[c];
        // Width 0 hides the column; a negative width other than kFill leaves its resize mode and
        // size untouched.
        setColumnHidden(c, col.width == 0);
        if (col.width == kFill) {
            head->setSectionResizeMode(c, QHeaderView::Stretch);
        } else if (col.width > 0) {
            // The check column cannot be dragged wider; other columns can, starting from at least
            // MinimumWidth.
            head->setSectionResizeMode(c, c == ColCheck ? QHeaderView::Fixed
                                                        : QHeaderView::Interactive);
            head->resizeSection(c, std::max(col.width, MinimumWidth(c)));
        }
    }
}

int CListCtrlS::MinimumWidth(int column) const
{
    // The widths are those of the original dialog font; a wider font must
    // still show every number whole rather than as "...".
    QString widest;
    // widest is the largest value padded with spaces to 3 or 15 characters; its advance plus both
    // margins is the smallest width at which FitCellText never shortens it.
    if (column == ColNo)
        widest = QString::asprintf("%3d", kMaxLogoFiles);
    else if (column == ColSize)
        widest = QString::asprintf("%15d", kLogoMaxKB * 1024);
    else
        return 0;
    return fontMetrics().horizontalAdvance(widest) + 2 * kCellMargin;
}

void CListCtrlS::changeEvent(QEvent *event)
{
    QTreeView::changeEvent(event);
    // m_columns stays empty until the constructor's SetColumns, and ApplyWidths indexes all
    // ColCount columns, so earlier font changes are ignored.
    if (event->type() == QEvent::FontChange && !m_columns.isEmpty())
        ApplyWidths();
}

Qt::Alignment CListCtrlS::ColumnAlignment(int column) const
{
    // The check column and columns outside m_columns are always centred.
    if (column <= ColCheck || column >= m_columns.size())
        return Qt::AlignHCenter;
    return m_columns[column].align & Qt::AlignHorizontal_Mask;
}

bool CListCtrlS::HasCheckBoxes() const
{
    return !m_columns.isEmpty() && m_columns[ColCheck].width != 0;
}

void CListCtrlS::SetMultiSelection(bool multi)
{
    setSelectionMode(multi ? QAbstractItemView::ExtendedSelection
                           : QAbstractItemView::SingleSelection);
}

void CListCtrlS::SetShowSelectionAlways(bool always)
{
    m_bShowSelAlways = always;
    viewport()->update();
}

void CListCtrlS::Refill(const std::vector<bool> &checked)
{
    const CLogoFiles &list = g_strLogoFiles;
    // m_bQuiet keeps the row removal and selection clear below from emitting ItemChanged.
    m_bQuiet = true;
    m_model->removeRows(0, m_model->rowCount());
    const bool boxes = HasCheckBoxes();
    for (int i = 0; i < list.EntryCount(); ++i) {
        auto *check = new QStandardItem;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (boxes)
            flags |= Qt::ItemIsUserCheckable;
        check->setFlags(flags);
        // Entries past the end of checked start unchecked, so the default empty vector unchecks
        // every row.
        const bool on = static_cast<size_t>(i) < checked.size() && checked[static_cast<size_t>(i)];
        check->setData(on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        // Right after Refill, row i shows entry i.
        check->setData(i, kEntryRole);
        QList<QStandardItem *> row{check};
        // value(i) yields an empty cell where an array is shorter than EntryCount.
        for (const QString &text :
             {list.m_arrNo.value(i), list.m_arrName.value(i), list.m_arrSize.value(i)}) {
            auto *cell = new QStandardItem(text);
            cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            row.append(cell);
        }
        m_model->appendRow(row);
    }
    selectionModel()->clear();
    // Rows are back in array order, so the indicator is hidden, but m_nSortColumn and m_bAscending
    // stay. A following SortBy of the same column therefore reverses the previous direction.
    header()->setSortIndicatorShown(false);
    m_bQuiet = false;
}

void CListCtrlS::Clear()
{
    m_bQuiet = true;
    m_model->removeRows(0, m_model->rowCount());
    selectionModel()->clear();
    header()->setSortIndicatorShown(false);
    m_bQuiet = false;
}

int CListCtrlS::RowCount() const
{
    return m_model->rowCount();
}

int CListCtrlS::EntryOfRow(int row) const
{
    if (row < 0 || row >= m_model->rowCount())
        return -1;
    return m_model->item(row, ColCheck)->data(kEntryRole).toInt();
}

// Linear search: sorting keeps no reverse map, only each row's entry index.
int CListCtrlS::RowOfEntry(int entry) const
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (EntryOfRow(row) == entry)
            return row;
    }
    return -1;
}

QString CListCtrlS::CellText(int row, int column) const
{
    if (row < 0 || row >= m_model->rowCount() || column < 0 || column >= ColCount)
        return QString();
    return m_model->item(row, column)->text();
}

int CListCtrlS::RowNumber(int row) const
{
    // The number text is trimmed before conversion; an empty or non-numeric cell gives 0.
    return CellText(row, ColNo).trimmed().toInt();
}

std::vector<bool> CListCtrlS::CheckedEntries() const
{
    // Sized by the row count; entry indexes outside that size are skipped rather than written.
    std::vector<bool> out(static_cast<size_t>(m_model->rowCount()), false);
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const int entry = EntryOfRow(row);
        if (entry >= 0 && static_cast<size_t>(entry) < out.size())
            out[static_cast<size_t>(entry)] =
                m_model->item(row, ColCheck)->checkState() == Qt::Checked;
    }
    return out;
}

bool CListCtrlS::IsEntryChecked(int entry) const
{
    const int row = RowOfEntry(entry);
    return row >= 0 && m_model->item(row, ColCheck)->checkState() == Qt::Checked;
}

void CListCtrlS::SetEntryChecked(int entry, bool checked)
{
    const int row = RowOfEntry(entry);
    if (row >= 0)
        m_model->item(row, ColCheck)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

QList<int> CListCtrlS::SelectedRows() const
{
    QList<int> rows;
    // selectedIndexes holds one index per selected cell, so a row appears several times; the
    // duplicates are dropped before sorting.
    for (const QModelIndex &index : selectionModel()->selectedIndexes()) {
        if (!rows.contains(index.row()))
            rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CListCtrlS::SelectRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    m_bQuiet = true;
    // The current index must sit on a visible column, so ColNo is used when the check column is
    // hidden.
    const int column = isColumnHidden(ColCheck) ? ColNo : ColCheck;
    selectionModel()->setCurrentIndex(m_model->index(row, column),
                                      QItemSelectionModel::ClearAndSelect |
                                          QItemSelectionModel::Rows);
    scrollTo(m_model->index(row, column));
    m_bQuiet = false;
}

void CListCtrlS::RemoveRow(int row)
{
    const int entry = EntryOfRow(row);
    if (entry < 0)
        return;
    m_bQuiet = true;
    // Entries after the removed one shift down by one to match the arrays' renumbering; e.g.
    // removing entry 2 from entries 0..4 relabels 3 and 4 as 2 and 3.
    m_model->removeRow(row);
    for (int r = 0; r < m_model->rowCount(); ++r) {
        QStandardItem *item = m_model->item(r, ColCheck);
        const int e = item->data(kEntryRole).toInt();
        if (e > entry)
            item->setData(e - 1, kEntryRole);
    }
    m_bQuiet = false;
}

void CListCtrlS::SortBy(int column)
{
    if (column < 0 || column >= ColCount)
        return;
    // Clicking the same column again flips direction; a new column always starts ascending.
    if (column == m_nSortColumn) {
        m_bAscending = !m_bAscending;
    } else {
        m_nSortColumn = column;
        m_bAscending = true;
    }

    // Selection and current row follow their entries.
    QList<int> selectedEntries;
    for (int row : SelectedRows())
        selectedEntries.append(EntryOfRow(row));
    const int currentEntry = EntryOfRow(currentIndex().row());

    m_bQuiet = true;
    std::vector<QList<QStandardItem *>> rows;
    // takeRow hands the items out and appendRow takes them back, so items move with their check
    // states and entry roles instead of being recreated.
    while (m_model->rowCount() > 0)
        rows.push_back(m_model->takeRow(0));
    const bool ascending = m_bAscending;
    // stable_sort keeps rows with equal text in their previous order. The case-sensitive compare
    // only decides between texts equal apart from case, such as "abc" and "ABC".
    std::stable_sort(
        rows.begin(), rows.end(),
        [column, ascending](const QList<QStandardItem *> &a, const QList<QStandardItem *> &b) {
            const QString &x = a[column]->text();
            const QString &y = b[column]->text();
            int c = QString::compare(x, y, Qt::CaseInsensitive);
            if (c == 0)
                c = QString::compare(x, y, Qt::CaseSensitive);
            // Descending inverts the comparison; identical texts give false either way, as the
            // strict ordering of stable_sort needs.
            return ascending ? c < 0 : c > 0;
        });
    for (const QList<QStandardItem *> &row : rows)
        m_model->appendRow(row);

    selectionModel()->clear();
    for (int entry : std::as_const(selectedEntries)) {
        const int row = RowOfEntry(entry);
        if (row >= 0)
            selectionModel()->select(m_model->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // NoUpdate moves the current index back onto its entry without disturbing the selection just
    // restored.
    if (currentEntry >= 0)
        selectionModel()->setCurrentIndex(m_model->index(RowOfEntry(currentEntry), ColNo),
                                          QItemSelectionModel::NoUpdate);
    header()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    header()->setSortIndicatorShown(true);
    m_bQuiet = false;
}

// Adds the visible fixed-width columns, room for 24 'x' characters of names and both frame edges;
// the base hint is kept when it is wider.
QSize CListCtrlS::sizeHint() const
{
    QSize hint = QTreeView::sizeHint();
    int fixed = 0;
    for (int c = 0; c < ColCount; ++c) {
        if (!isColumnHidden(c) && c < m_columns.size() && m_columns[c].width != kFill)
            fixed += columnWidth(c);
    }
    const int names = fontMetrics().horizontalAdvance(QLatin1Char('x')) * 24;
    hint.setWidth(std::max(hint.width(), fixed + names + 2 * frameWidth()));
    return hint;
}

QRect CListCtrlS::CheckBoxRect(int row) const
{
    // An index for a row that does not exist gives an invalid rectangle, and then an empty QRect
    // is returned.
    const QRect cell = visualRect(m_model->index(row, ColCheck));
    if (!cell.isValid())
        return QRect();
    return CheckRectIn(cell, style());
}

void CListCtrlS::ToggleRow(int row)
{
    if (!HasCheckBoxes() || row < 0 || row >= m_model->rowCount())
        return;
    QStandardItem *item = m_model->item(row, ColCheck);
    // checked is the new state: anything other than Checked becomes Checked.
    const bool checked = item->checkState() != Qt::Checked;
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    // Reports the entry, not the row, so listeners stay correct after sorting.
    emit CheckChanged(EntryOfRow(row), checked);
}

void CListCtrlS::OnSelectionChanged()
{
    if (m_bQuiet)
        return;
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty())
        return;
    const int current = currentIndex().row();
    // Reports the current row when it is selected, otherwise the lowest selected row.
    emit ItemChanged(rows.contains(current) ? current : rows.first());
}

void CListCtrlS::drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    const QHeaderView *head = header();
    // Testing the number cell as well gives every cell of the row the same highlight, whichever
    // index is painted.
    const bool selected = selectionModel()->isSelected(index) ||
                          selectionModel()->isSelected(m_model->index(index.row(), ColNo));
    int left = INT_MAX;
    int right = INT_MIN;
    // Visits sections in visual order, skipping hidden ones, and gives each cell its header
    // section's geometry; left and right collect the painted span.
    for (int visual = 0; visual < head->count(); ++visual) {
        const int column = head->logicalIndex(visual);
        if (head->isSectionHidden(column))
            continue;
        const QModelIndex cell = m_model->index(index.row(), column);
        QStyleOptionViewItem cellOption = option;
        cellOption.rect = QRect(head->sectionViewportPosition(column), option.rect.y(),
                                head->sectionSize(column), option.rect.height());
        cellOption.state.setFlag(QStyle::State_Selected, selected);
        // Per-cell focus is cleared so that only the single row-wide rectangle below is drawn.
        cellOption.state.setFlag(QStyle::State_HasFocus, false);
        itemDelegate()->paint(painter, cellOption, cell);
        left = std::min(left, cellOption.rect.left());
        right = std::max(right, cellOption.rect.right());
    }
    // left <= right fails when every column is hidden, so no focus rectangle is drawn then.
    if (hasFocus() && currentIndex().isValid() && currentIndex().row() == index.row() &&
        left <= right) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = QRect(QPoint(left, option.rect.top()), QPoint(right, option.rect.bottom()));
        focus.backgroundColor =
            palette().color(QPalette::Active, selected ? QPalette::Highlight : QPalette::Base);
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, this);
    }
}

void CListCtrlS::keyPressEvent(QKeyEvent *event)
{
    // Space without modifiers toggles the current row's box; otherwise the key goes to the tree
    // view's own handling.
    if (event->key() == Qt::Key_Space && HasCheckBoxes() && currentIndex().isValid() &&
        event->modifiers() == Qt::NoModifier) {
        ToggleRow(currentIndex().row());
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void CListCtrlS::focusInEvent(QFocusEvent *event)
{
    QTreeView::focusInEvent(event);
    // The delegate highlights selected rows only while focused (unless ShowSelectionAlways is
    // set), so focus changes need a full repaint.
    viewport()->update();
}

void CListCtrlS::focusOutEvent(QFocusEvent *event)
{
    QTreeView::focusOutEvent(event);
    viewport()->update();
}

CListCtrlSDelegate::CListCtrlSDelegate(CListCtrlS *list) : QStyledItemDelegate(list), m_list(list)
{}

void CListCtrlSDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    painter->save();
    // Without focus and without ShowSelectionAlways, a selected cell is drawn like an unselected
    // one.
    const bool highlight = option.state.testFlag(QStyle::State_Selected) &&
                           (m_list->hasFocus() || m_list->ShowSelectionAlways());
    const QPalette &pal = m_list->palette();
    painter->fillRect(
        option.rect, pal.color(QPalette::Active, highlight ? QPalette::Highlight : QPalette::Base));
    const QColor textColour =
        pal.color(QPalette::Active, highlight ? QPalette::HighlightedText : QPalette::Text);

    const int column = index.column();
    if (column == CListCtrlS::ColCheck && m_list->HasCheckBoxes()) {
        QStyleOptionButton box;
        box.initFrom(m_list);
        box.rect = CheckRectIn(option.rect, m_list->style());
        box.state = QStyle::State_Enabled |
                    (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On
                                                                           : QStyle::State_Off);
        m_list->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, m_list);
    }

    const QString text = index.data(Qt::DisplayRole).toString();
    // The check-column item has no display text, so nothing is drawn over its box.
    const CellTextLayout fit = FitCellText(QFontMetrics(m_list->font()), text, option.rect.width(),
                                           m_list->ColumnAlignment(column));
    if (fit.visible && !fit.text.isEmpty()) {
        painter->setFont(m_list->font());
        painter->setPen(textColour);
        painter->drawText(option.rect.adjusted(kCellMargin, 0, -kCellMargin, 0),
                          int(fit.align | Qt::AlignVCenter | Qt::TextSingleLine), fit.text);
    }
    painter->restore();
}

QSize CListCtrlSDelegate::sizeHint(const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const QFontMetrics metrics(m_list->font());
    const int box = m_list->style()->pixelMetric(QStyle::PM_IndicatorHeight);
    const int text = metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
    Q_UNUSED(option);
    // Row height is the larger of text height plus 4 and indicator height plus 2; e.g. a 13-pixel
    // font and a 13-pixel indicator give max(17, 15) = 17.
    return QSize(text + 2 * kCellMargin, std::max(metrics.height() + 4, box + 2));
}

bool CListCtrlSDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                     const QStyleOptionViewItem &option, const QModelIndex &index)
{
    Q_UNUSED(model);
    if (index.column() != CListCtrlS::ColCheck || !m_list->HasCheckBoxes())
        return false;
    const QEvent::Type type = event->type();
    // Press and double-click inside the box are consumed too, so they neither select the row nor
    // toggle it a second time.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    // Other buttons, or clicks outside the box, fall through to normal selection handling.
    if (mouse->button() != Qt::LeftButton ||
        !CheckRectIn(option.rect, m_list->style()).contains(mouse->position().toPoint()))
        return false;
    // A click on the box changes the box, not the selection.
    if (type == QEvent::MouseButtonRelease)
        m_list->ToggleRow(index.row());
    return true;
}
