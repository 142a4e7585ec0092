/*
 * Presents a QTableView to assistive technology as a table whose cells can be toggled, by check
 * box, button or row selection. installForViews() registers a factory, through which QAccessible
 * gets a QVAccessibleItemTable for views of the listed classes. cellAt() makes cells on demand,
 * registers them with QAccessible and keeps their ids in m_cells until the cell no longer matches
 * its position, the model changes or the table is destroyed. Selection is read from QVRowSelection
 * where the view has one, else from the selection model. A cell with nothing to check hands its
 * Toggle back to the table's selectRow() or unselectRow().
 */
#include "library/interface/QVAccessibleItemTable.h"

#include "library/interface/QVRowSelection.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSet>
#include <QTableView>

namespace {

QSet<QString> &viewClasses()
{
    // Built on first use, so it exists whichever of installForViews() and the factory comes first.
    static QSet<QString> names;
    return names;
}

QAccessibleInterface *tableFactory(const QString &className, QObject *object)
{
    // Returning null leaves the object to Qt's other factories. The type checks come before the
    // static_cast below because a class name alone does not prove that the object is a table view.
    if (!viewClasses().contains(className) || !object || !object->isWidgetType() || !qobject_cast<QTableView *>(object))
        return nullptr;
    return new QVAccessibleItemTable(static_cast<QWidget *>(object));
}

quint64 cellKey(int row, int column)
{
    // Row 2, column 3 gives 0x0000000200000003. The 32-bit casts keep a negative column from
    // spreading its sign bits into the row's half.
    return (quint64(quint32(row)) << 32) | quint32(column);
}

} // namespace

// ---- The table ------------------------------------------------------------------------

void QVAccessibleItemTable::installForViews(const QStringList &classNames)
{
    // The static's initializer runs once, so repeated calls add class names without installing the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&tableFactory);
        return true;
    }();
    Q_UNUSED(installed);
    for (const QString &name : classNames)
        viewClasses().insert(name);
}

QVAccessibleItemTable::QVAccessibleItemTable(QWidget *view) : QAccessibleWidget(view, QAccessible::Table)
{
}

QVAccessibleItemTable::~QVAccessibleItemTable()
{
    // The cells belong to QAccessible's registry, not to this object, so they have to be deleted
    // there by id.
    dropCells();
}

QTableView *QVAccessibleItemTable::view() const
{
    // Null once the view is gone, which is why the callers test it each time.
    return qobject_cast<QTableView *>(object());
}

void *QVAccessibleItemTable::interface_cast(QAccessible::InterfaceType type)
{
    // The caller casts the void pointer straight back to the interface type, so it must point at
    // that base subobject; with several bases its address can differ from this.
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

int QVAccessibleItemTable::rowCount() const
{
    const QTableView *v = view();
    // Counts the rows under the view's root index, which need not be the model's top level.
    return v && v->model() ? v->model()->rowCount(v->rootIndex()) : 0;
}

int QVAccessibleItemTable::columnCount() const
{
    const QTableView *v = view();
    return v && v->model() ? v->model()->columnCount(v->rootIndex()) : 0;
}

int QVAccessibleItemTable::childCount() const
{
    // Children are the data cells alone, numbered row by row; headers are not counted.
    return rowCount() * columnCount();
}

QAccessibleInterface *QVAccessibleItemTable::child(int index) const
{
    const int columns = columnCount();
    if (index < 0 || columns == 0)
        return nullptr;
    // With 4 columns, index 5 is row 1, column 1. An index past the end gives a row that cellAt()
    // refuses, so only negative values and a zero divisor are tested here.
    return cellAt(index / columns, index % columns);
}

int QVAccessibleItemTable::indexOfChild(const QAccessibleInterface *child) const
{
    const QAccessibleTableCellInterface *cell =
        child ? const_cast<QAccessibleInterface *>(child)->tableCellInterface() : nullptr;
    if (!cell)
        return -1;
    // The inverse of child(): row 1, column 1 of 4 columns gives 1 * 4 + 1 = 5.
    return cell->rowIndex() * columnCount() + cell->columnIndex();
}

QAccessibleInterface *QVAccessibleItemTable::childAt(int x, int y) const
{
    const QTableView *v = view();
    if (!v)
        return nullptr;
    // Accessibility passes screen coordinates, while indexAt() expects the viewport's. A point
    // beside the cells gives an invalid index and so no child.
    const QModelIndex index = v->indexAt(v->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
}

QAccessibleInterface *QVAccessibleItemTable::focusChild() const
{
    const QTableView *v = view();
    const QModelIndex current = v ? v->currentIndex() : QModelIndex();
    return current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
}

QAccessibleInterface *QVAccessibleItemTable::cellAt(int row, int column) const
{
    QTableView *v = view();
    if (!v || !v->model() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return nullptr;
    // At most one live cell is kept per position, so repeated queries get the same interface while
    // it still fits.
    const quint64 key = cellKey(row, column);
    if (const auto found = m_cells.constFind(key); found != m_cells.constEnd()) {
        // Rows come and go without a notice while no screen reader listens:
        // a cell whose index moved is made again.
        auto *cell = static_cast<QVAccessibleItemCell *>(QAccessible::accessibleInterface(found.value()));
        // The cell holds a persistent index that follows its item. After a row is inserted above
        // row 2, the cell stored for row 2 reports row 3, so it is deleted and a new one is made.
        // Pointers to the old cell are dangling from then on.
        if (cell && cell->isValid() && cell->rowIndex() == row && cell->columnIndex() == column)
            return cell;
        QAccessible::deleteAccessibleInterface(found.value());
        m_cells.remove(key);
    }
    auto *cell = new QVAccessibleItemCell(v, v->model()->index(row, column, v->rootIndex()));
    // Registration hands ownership to QAccessible; the id kept here is the means to find and
    // delete the cell later.
    m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

void QVAccessibleItemTable::dropCells() const
{
    for (const QAccessible::Id id : std::as_const(m_cells))
        QAccessible::deleteAccessibleInterface(id);
    m_cells.clear();
}

void QVAccessibleItemTable::modelChange(QAccessibleTableModelChangeEvent *)
{
    // Any change drops every cell, whatever the event says, and cellAt() makes them again when
    // asked.
    dropCells();
}

namespace {

// A view whose selection model keeps its rows its own way.
const QVRowSelection *rowSelectionOf(const QTableView *view)
{
    return view ? QVRowSelection::of(view->selectionModel()) : nullptr;
}

} // namespace

int QVAccessibleItemTable::selectedCellCount() const
{
    const QTableView *v = view();
    // Whole rows are selected, so the count needs no index list: 3 rows of 4 columns are 12 cells.
    if (const QVRowSelection *rows = rowSelectionOf(v))
        return rows->rowsSelectedCount() * columnCount();
    return v && v->selectionModel() ? int(v->selectionModel()->selectedIndexes().size()) : 0;
}

int QVAccessibleItemTable::selectedColumnCount() const
{
    return int(selectedColumns().size());
}

int QVAccessibleItemTable::selectedRowCount() const
{
    return int(selectedRows().size());
}

QString QVAccessibleItemTable::columnDescription(int column) const
{
    const QTableView *v = view();
    // Reads the accessible text role alone, so a header that has only display text gives an empty
    // description.
    return v && v->model() ? v->model()->headerData(column, Qt::Horizontal, Qt::AccessibleTextRole).toString()
                           : QString();
}

QString QVAccessibleItemTable::rowDescription(int row) const
{
    const QTableView *v = view();
    return v && v->model() ? v->model()->headerData(row, Qt::Vertical, Qt::AccessibleTextRole).toString() : QString();
}

QList<QAccessibleInterface *> QVAccessibleItemTable::selectedCells() const
{
    QList<QAccessibleInterface *> cells;
    const QTableView *v = view();
    if (!v || !v->selectionModel())
        return cells;
    if (const QVRowSelection *rows = rowSelectionOf(v)) {
        const int columns = columnCount();
        // Each selected row contributes all its columns, in the order rowsSelected() gives the
        // rows.
        for (int row : rows->rowsSelected())
            for (int column = 0; column < columns; ++column)
                if (QAccessibleInterface *cell = cellAt(row, column))
                    cells.append(cell);
        return cells;
    }
    for (const QModelIndex &index : v->selectionModel()->selectedIndexes())
        if (QAccessibleInterface *cell = cellAt(index.row(), index.column()))
            cells.append(cell);
    return cells;
}

QList<int> QVAccessibleItemTable::selectedColumns() const
{
    QList<int> columns;
    const QTableView *v = view();
    if (!v || !v->selectionModel())
        return columns;
    if (rowSelectionOf(v)) {
        // With whole-row selection the answer is the same for each column, so the list holds
        // either all of them or none.
        for (int column = 0; column < columnCount(); ++column)
            if (isColumnSelected(column))
                columns.append(column);
        return columns;
    }
    // Lists columns selected in full; the argument 0 only names the row whose index stands for
    // each column.
    for (const QModelIndex &index : v->selectionModel()->selectedColumns(0))
        columns.append(index.column());
    return columns;
}

QList<int> QVAccessibleItemTable::selectedRows() const
{
    QList<int> rows;
    const QTableView *v = view();
    if (!v || !v->selectionModel())
        return rows;
    if (const QVRowSelection *selection = rowSelectionOf(v)) {
        for (int row : selection->rowsSelected())
            rows.append(row);
        return rows;
    }
    // Likewise only rows selected in full, each represented by its index in column 0.
    for (const QModelIndex &index : v->selectionModel()->selectedRows(0))
        rows.append(index.row());
    return rows;
}

bool QVAccessibleItemTable::isColumnSelected(int column) const
{
    const QTableView *v = view();
    // Whole rows only: a column is selected when every row is.
    if (const QVRowSelection *rows = rowSelectionOf(v))
        return column >= 0 && column < columnCount() && rowCount() > 0 && rows->rowsSelectedCount() == rowCount();
    return v && v->selectionModel() && v->selectionModel()->isColumnSelected(column, v->rootIndex());
}

bool QVAccessibleItemTable::isRowSelected(int row) const
{
    const QTableView *v = view();
    if (const QVRowSelection *rows = rowSelectionOf(v))
        return rows->rowIsSelected(row);
    return v && v->selectionModel() && v->selectionModel()->isRowSelected(row, v->rootIndex());
}

bool QVAccessibleItemTable::selectRow(int row)
{
    QTableView *v = view();
    if (!v || !v->model() || !v->selectionModel() || v->selectionMode() == QAbstractItemView::NoSelection)
        return false;
    // The model gives an invalid index for a row out of range or a table without columns, so the
    // check below covers both.
    const QModelIndex index = v->model()->index(row, 0, v->rootIndex());
    if (!index.isValid())
        return false;
    // The Rows flag widens the single index in column 0 to the whole row.
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    // The selection model does not know the view's selection mode, so the earlier selection must
    // be cleared here; in the other modes the row is added to it.
    if (v->selectionMode() == QAbstractItemView::SingleSelection)
        flags |= QItemSelectionModel::Clear;
    v->selectionModel()->select(index, flags);
    return true;
}

bool QVAccessibleItemTable::selectColumn(int column)
{
    QTableView *v = view();
    // A view that selects by rows has no column selection to offer, so the request is refused.
    if (!v || !v->model() || !v->selectionModel() || v->selectionBehavior() == QAbstractItemView::SelectRows)
        return false;
    const QModelIndex index = v->model()->index(0, column, v->rootIndex());
    if (!index.isValid())
        return false;
    v->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Columns);
    return true;
}

bool QVAccessibleItemTable::unselectRow(int row)
{
    QTableView *v = view();
    if (!v || !v->model() || !v->selectionModel())
        return false;
    const QModelIndex index = v->model()->index(row, 0, v->rootIndex());
    // A row that is not selected gives false, so true means that a deselection was really asked of
    // the model.
    if (!index.isValid() || !isRowSelected(row))
        return false;
    v->selectionModel()->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

bool QVAccessibleItemTable::unselectColumn(int column)
{
    QTableView *v = view();
    if (!v || !v->model() || !v->selectionModel())
        return false;
    const QModelIndex index = v->model()->index(0, column, v->rootIndex());
    // Here too the column must be selected in full; one selected in part is left as it is.
    if (!index.isValid() || !isColumnSelected(column))
        return false;
    v->selectionModel()->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Columns);
    return true;
}

// ---- A cell ---------------------------------------------------------------------------

QVAccessibleItemCell::QVAccessibleItemCell(QTableView *view, const QModelIndex &index) : m_view(view), m_index(index)
{
}

bool QVAccessibleItemCell::isValid() const
{
    // The QPointer becomes null when the view is destroyed, and the persistent index turns invalid
    // when its row or column is removed. Either can happen while a client still holds the cell.
    return m_view && m_index.isValid();
}

QWindow *QVAccessibleItemCell::window() const
{
    return m_view ? m_view->window()->windowHandle() : nullptr;
}

QAccessibleInterface *QVAccessibleItemCell::parent() const
{
    // Looked up through the view each time rather than stored, so the cell never keeps a pointer
    // to a table that was deleted.
    return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
}

QAbstractButton *QVAccessibleItemCell::button() const
{
    if (!isValid())
        return nullptr;
    QWidget *shown = m_view->indexWidget(m_index);
    if (!shown)
        return nullptr;
    // The index widget may be the button itself or a container around it. A button that is not
    // checkable does not count, and of several inside a container the first checkable one found is
    // used.
    if (auto *direct = qobject_cast<QAbstractButton *>(shown); direct && direct->isCheckable())
        return direct;
    for (QAbstractButton *inside : shown->findChildren<QAbstractButton *>())
        if (inside->isCheckable())
            return inside;
    return nullptr;
}

bool QVAccessibleItemCell::isCheckable() const
{
    if (!isValid())
        return false;
    // A button shown in the cell takes precedence over the model's check state, here as in
    // isChecked() and doAction().
    if (button())
        return true;
    // The flag alone is not enough: the item must be enabled, and the model must really supply a
    // check state.
    return (m_index.flags() & Qt::ItemIsUserCheckable) && (m_index.flags() & Qt::ItemIsEnabled)
           && m_index.data(Qt::CheckStateRole).isValid();
}

bool QVAccessibleItemCell::isChecked() const
{
    if (QAbstractButton *shown = button())
        return shown->isChecked();
    // A partially checked item reads as unchecked, so toggling it sets it to checked.
    return isValid() && m_index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

QString QVAccessibleItemCell::text(QAccessible::Text t) const
{
    if (!isValid())
        return QString();
    switch (t) {
    case QAccessible::Name: {
        // The model's accessible text comes first, then its display text. A cell with neither is
        // named after its button, by accessible name before caption.
        QString name = m_index.data(Qt::AccessibleTextRole).toString();
        if (name.isEmpty())
            name = m_index.data(Qt::DisplayRole).toString();
        if (name.isEmpty())
            if (QAbstractButton *shown = button())
                name = shown->accessibleName().isEmpty() ? shown->text() : shown->accessibleName();
        return name;
    }
    case QAccessible::Description:
        return m_index.data(Qt::AccessibleDescriptionRole).toString();
    default:
        return QString();
    }
}

QRect QVAccessibleItemCell::rect() const
{
    if (!isValid())
        return QRect();
    const QRect local = m_view->visualRect(m_index);
    // visualRect() is relative to the viewport, and clients expect screen coordinates.
    return local.translated(m_view->viewport()->mapToGlobal(QPoint(0, 0)));
}

QAccessible::State QVAccessibleItemCell::state() const
{
    QAccessible::State st;
    // Returns at once, since everything below uses the view or the index.
    if (!isValid()) {
        st.invalid = true;
        return st;
    }
    const QRect shown(m_view->viewport()->mapToGlobal(QPoint(0, 0)), m_view->viewport()->size());
    // Both rectangles are in screen coordinates; a cell scrolled wholly out of the viewport is
    // reported as invisible.
    if (!shown.intersects(rect()))
        st.invisible = true;
    const Qt::ItemFlags flags = m_index.flags();
    if (flags & Qt::ItemIsSelectable) {
        st.selectable = true;
        st.focusable = true;
        if (m_view->selectionMode() == QAbstractItemView::ExtendedSelection
            || m_view->selectionMode() == QAbstractItemView::MultiSelection)
            st.multiSelectable = true;
    }
    if (!(flags & Qt::ItemIsEnabled))
        st.disabled = true;
    st.selected = isSelected();
    // Follows the current index, as the table's focusChild() does, so the two name the same cell.
    st.focused = m_view->selectionModel() && m_view->selectionModel()->currentIndex() == m_index;
    st.checkable = isCheckable();
    // checked is set only along with checkable, so a stray check state in the model is not
    // announced.
    st.checked = st.checkable && isChecked();
    return st;
}

void *QVAccessibleItemCell::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableCellInterface)
        return static_cast<QAccessibleTableCellInterface *>(this);
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface *>(this);
    return nullptr;
}

bool QVAccessibleItemCell::isSelected() const
{
    if (!isValid() || !m_view->selectionModel())
        return false;
    // The same source as the table's isRowSelected(), which keeps cell and table in agreement.
    if (const QVRowSelection *rows = QVRowSelection::of(m_view->selectionModel()))
        return rows->rowIsSelected(m_index.row());
    return m_view->selectionModel()->isSelected(m_index);
}

QStringList QVAccessibleItemCell::actionNames() const
{
    if (!isValid())
        return {};
    // Offered only where doAction() has something to act on: a button, a check box or a selectable
    // row.
    if (isCheckable() || (m_index.flags() & Qt::ItemIsSelectable))
        return {toggleAction()};
    return {};
}

void QVAccessibleItemCell::doAction(const QString &actionName)
{
    if (actionName != toggleAction() || !isValid())
        return;
    // The order matters: button, then check box, then row selection. A disabled button still ends
    // the action here, so toggling it does not select the row instead.
    if (QAbstractButton *shown = button()) {
        // As a click: the switch's own action runs.
        if (shown->isEnabled())
            shown->click();
        return;
    }
    if (isCheckable()) {
        // Goes through the model's setData(), so the model decides whether the new state is
        // accepted.
        m_view->model()->setData(m_index, isChecked() ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        return;
    }
    // The cast relies on the view's interface having been made by tableFactory(), as it is for the
    // cells that cellAt() creates.
    auto *table = static_cast<QVAccessibleItemTable *>(parent());
    if (!table)
        return;
    // Acts on the whole row although one cell was toggled, and is subject to the view's selection
    // mode through selectRow().
    if (isSelected())
        table->unselectRow(m_index.row());
    else
        table->selectRow(m_index.row());
}
