#include "results/list/QVResultTableView.h"

#include "platform/workspace/Workspace.h"
#include "results/QVFoundItem.h"
#include "results/list/QVResultListModel.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

QVResultTableView::QVResultTableView(QWidget *parent) : QTableView(parent)
{
    setObjectName(QStringLiteral("resultTableView"));
    setAccessibleName(QStringLiteral("Duplicates"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setSortingEnabled(false); // the list controller sorts, group by group
    setWordWrap(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(40);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void QVResultTableView::setSelectionModel(QItemSelectionModel *selectionModel)
{
    QTableView::setSelectionModel(selectionModel);
    // At each paint the column header asks, for every column, whether all
    // its rows are selected, which its selection model answers row by row:
    // with a million rows selected, a paint holds the GUI thread for a
    // good part of a second. The header selects nothing itself (a click
    // sorts), so it is given a selection of its own that stays empty.
    QHeaderView *header = horizontalHeader();
    if (!header || !model())
        return;
    if (!m_headerSelection || m_headerSelection->model() != model()) {
        delete m_headerSelection;
        m_headerSelection = new QItemSelectionModel(model(), this);
    }
    header->setSelectionModel(m_headerSelection);
}

std::pair<int, int> QVResultTableView::visibleItemsRange() const
{
    if (!model() || model()->rowCount() == 0)
        return {-1, -1};
    const int first = rowAt(0);
    if (first < 0)
        return {-1, -1};
    int last = rowAt(viewport()->height() - 1);
    if (last < 0)
        last = model()->rowCount() - 1;
    return {first, last};
}

namespace {

// Rows are selected whole (a range of every column) in this table.
bool coversWholeRows(const QItemSelectionRange &range, int columns)
{
    return range.left() == 0 && range.right() >= columns - 1;
}

} // namespace

bool QVResultTableView::hasSelectedRows() const
{
    if (!selectionModel() || !model())
        return false;
    const int columns = model()->columnCount();
    const int rows = model()->rowCount();
    for (const QItemSelectionRange &range : selectionModel()->selection())
        if (coversWholeRows(range, columns) && range.top() < rows)
            return true;
    return false;
}

std::vector<int> QVResultTableView::selectedRowsInOrder() const
{
    std::vector<int> rows;
    if (!selectionModel())
        return rows;
    // From the selection's ranges: selectedRows() asks every cell of every
    // row, which holds the GUI thread for seconds once all rows are selected.
    // The ranges are put in order, not the rows: a million rows sorted one by
    // one would cost the GUI thread a frame.
    const int columns = model() ? model()->columnCount() : 0;
    std::vector<std::pair<int, int>> spans;
    for (const QItemSelectionRange &range : selectionModel()->selection())
        if (coversWholeRows(range, columns))
            spans.emplace_back(range.top(), range.bottom());
    std::sort(spans.begin(), spans.end());
    qsizetype count = 0;
    for (const auto &[top, bottom] : spans)
        count += bottom - top + 1;
    rows.reserve(size_t(count));
    for (const auto &[top, bottom] : spans)
        for (int row = std::max(top, rows.empty() ? top : rows.back() + 1); row <= bottom; ++row)
            rows.push_back(row);
    return rows;
}

void QVResultTableView::reloadVisibleRows()
{
    const auto [first, last] = visibleItemsRange();
    if (first < 0)
        return;
    const int end = std::min(first + 30, model()->rowCount()) - 1;
    emit model()->dataChanged(model()->index(first, 0), model()->index(end, model()->columnCount() - 1));
    Q_UNUSED(last);
}

void QVResultTableView::keyboardSearch(const QString &search)
{
    // Type-select matches the names, whatever column has the focus.
    if (!model() || search.isEmpty())
        return;
    const int nameColumn = QVResultListModel::columnWithIdentifier(QVFoundItem::kNameCol);
    const int start = currentIndex().isValid() ? currentIndex().row() : 0;
    const int rows = model()->rowCount();
    for (int step = 0; step < rows; ++step) {
        const int row = (start + step) % rows;
        const QModelIndex index = model()->index(row, nameColumn);
        if (model()->data(index).toString().startsWith(search, Qt::CaseInsensitive)) {
            setCurrentIndex(index);
            selectRow(row);
            scrollTo(index);
            return;
        }
    }
}

void QVResultTableView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (selectionModel() && selectionModel()->hasSelection()) {
            if (m_quickLook)
                m_quickLook();
        } else {
            platform::sharedWorkspace()->beep();
        }
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void QVResultTableView::mousePressEvent(QMouseEvent *event)
{
    // The contextual menu follows on its own event; the press must not
    // replace the selection it acts on.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

bool QVResultTableView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ContextMenu)
        return QTableView::viewportEvent(event);
    m_clickedRow = rowAt(static_cast<QContextMenuEvent *>(event)->pos().y());
    viewport()->update();
    // The menu runs inside this call.
    const bool handled = QTableView::viewportEvent(event);
    m_clickedRow = -1;
    viewport()->update();
    return handled;
}

void QVResultTableView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    if (m_clickedRow < 0 || !model() || m_clickedRow >= model()->rowCount())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    const QRectF ring(1, rowViewportPosition(m_clickedRow) + 1, viewport()->width() - 2, rowHeight(m_clickedRow) - 2);
    painter.drawRoundedRect(ring, 3, 3);
}
