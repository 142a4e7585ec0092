/*
 * Turns Qt's selection commands into changes of the list model's row flags. Both select()
 * overloads reduce their input to row spans and hand them to apply(), which edits the flags
 * through m_rows and announces a change through changed(). What the last command did stays in
 * m_current and m_before, two lists of equal length, so that a following Current command can undo
 * it first. They hold row numbers, so finalize() must drop them whenever rows move or the flags
 * are set by another route.
 */
#include "results/list/QVResultSelectionModel.h"

#include <algorithm>

QVResultSelectionModel::QVResultSelectionModel(QVResultListModel *model, QObject *parent)
    : QItemSelectionModel(model, parent), m_rows(model)
{
    // The saved flags of a pending part name rows by number.
    connect(model, &QAbstractItemModel::layoutChanged, this, &QVResultSelectionModel::finalize);
    connect(model, &QAbstractItemModel::modelReset, this, &QVResultSelectionModel::finalize);
    connect(model, &QAbstractItemModel::rowsInserted, this, &QVResultSelectionModel::finalize);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &QVResultSelectionModel::finalize);
    connect(model, &QVResultListModel::selectedRowsChanged, this, &QVResultSelectionModel::changed);
}

void QVResultSelectionModel::select(const QModelIndex &index, QItemSelectionModel::SelectionFlags command)
{
    // An invalid index becomes an empty selection, so a Clear in the command still takes effect
    // although no row is added.
    select(index.isValid() ? QItemSelection(index, index) : QItemSelection(), command);
}

void QVResultSelectionModel::select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command)
{
    std::vector<Span> spans;
    spans.reserve(size_t(selection.size()));
    // Cells stand for their rows when the command says so (the view's
    // commands all do); otherwise only a range of every column is a row's:
    // an unselect of some columns leaves the rows alone.
    const bool rows = command & QItemSelectionModel::Rows;
    const int lastColumn = m_rows ? m_rows->columnCount() - 1 : 0;
    for (const QItemSelectionRange &range : selection)
        if (range.isValid() && range.model() == m_rows && (rows || (range.left() == 0 && range.right() >= lastColumn)))
            spans.emplace_back(range.top(), range.bottom());
    apply(std::move(spans), command);
}

void QVResultSelectionModel::apply(std::vector<Span> spans, QItemSelectionModel::SelectionFlags command)
{
    if (!m_rows || command == QItemSelectionModel::NoUpdate)
        return;
    const int rowCount = m_rows->rowCount();
    bool touched = false;
    // Clear drops the saved part too; otherwise a Current in the same command would put back flags
    // that were just cleared.
    if (command & QItemSelectionModel::Clear) {
        m_current.clear();
        m_before.clear();
        touched = m_rows->clearRowSelection();
    }
    if (command & QItemSelectionModel::Current) {
        // The last part goes back to what its rows were before it.
        for (size_t i = m_current.size(); i-- > 0;) {
            // Goes backwards because spans may overlap. With spans 2-5 and 4-6, the second saved
            // row 4 as already selected; the first, restored last, gives it its real earlier flag.
            m_rows->setRowSelectionFlags(m_current[i].first, m_before[i]);
            touched = true;
        }
    }
    m_current.clear();
    m_before.clear();
    using Change = QVResultListModel::SelectionChange;
    Change change;
    if (command & QItemSelectionModel::Toggle)
        change = Change::Toggle;
    else if (command & QItemSelectionModel::Select)
        change = Change::Select;
    else if (command & QItemSelectionModel::Deselect)
        change = Change::Deselect;
    else {
        if (touched)
            changed();
        return;
    }
    for (auto &[first, last] : spans) {
        // With 10 rows, a span 8-15 is cut to 8-9, while 12-15 becomes 12-9 and is skipped.
        first = std::max(first, 0);
        last = std::min(last, rowCount - 1);
        if (first > last)
            continue;
        // The flags must be read before changeRowSelection() alters them.
        m_before.push_back(m_rows->rowSelectionFlags(first, last - first + 1));
        m_current.emplace_back(first, last);
        touched |= m_rows->changeRowSelection(first, last, change);
    }
    if (touched)
        changed();
}

void QVResultSelectionModel::finalize()
{
    m_current.clear();
    m_before.clear();
}

void QVResultSelectionModel::changed()
{
    emit selectionChanged(QItemSelection(), QItemSelection());
}

void QVResultSelectionModel::selectRows(const std::vector<int> &rows)
{
    // Without this, a later Current command would write old flags over the rows selected here.
    finalize();
    if (m_rows && m_rows->selectRows(rows))
        changed();
}

void QVResultSelectionModel::clearRows()
{
    finalize();
    if (m_rows && m_rows->clearRowSelection())
        changed();
}

void QVResultSelectionModel::clear()
{
    clearRows();
    clearCurrentIndex();
}

void QVResultSelectionModel::reset()
{
    // As Qt's: emptied without a word.
    const QSignalBlocker quiet(this);
    finalize();
    if (m_rows)
        m_rows->clearRowSelection();
    QItemSelectionModel::reset();
}

bool QVResultSelectionModel::rowIsSelected(int row) const
{
    return m_rows && m_rows->isRowSelected(row);
}

std::vector<int> QVResultSelectionModel::rowsSelected() const
{
    return m_rows ? m_rows->selectedRows() : std::vector<int>();
}

int QVResultSelectionModel::rowsSelectedCount() const
{
    return m_rows ? int(m_rows->selectedRowCount()) : 0;
}
