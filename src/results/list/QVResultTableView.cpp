#include "results/list/QVResultTableView.h"

#include "platform/workspace/Workspace.h"
#include "results/QVFoundItem.h"
#include "results/list/QVResultListModel.h"

#include <QGraphicsOpacityEffect>
#include <QHeaderView>
#include <QScrollBar>
#include <QLabel>
#include <QPropertyAnimation>

#include <algorithm>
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
    // Tab leaves the list for the next control; the arrows move inside it.
    setTabKeyNavigation(false);
}

void QVResultTableView::setModel(QAbstractItemModel *newModel)
{
    if (model())
        disconnect(model(), nullptr, this, nullptr);
    QTableView::setModel(newModel);
    if (!newModel)
        return;
    if (const auto *rows = qobject_cast<const QVResultListModel *>(newModel)) {
        connect(rows, &QVResultListModel::rowsAboutToLeave, this, [this] { noteRowsOnScreen(); });
        connect(rows, &QVResultListModel::rowsLeft, this, [this] { animateRowsThatLeft(); });
    }
}

QSize QVResultTableView::minimumSizeHint() const
{
    QSize least = QTableView::minimumSizeHint();
    const QHeaderView *header = horizontalHeader();
    const int name = QVResultListModel::columnWithIdentifier(QVFoundItem::kNameCol);
    if (!model() || !header || name < 0 || header->isSectionHidden(name))
        return least;
    int width = kLeastNameWidth;
    for (int visual = 0; visual < header->visualIndex(name); ++visual) {
        const int column = header->logicalIndex(visual);
        if (!header->isSectionHidden(column))
            width += header->sectionSize(column);
    }
    width += verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
    least.setWidth(std::max(least.width(), width));
    return least;
}

void QVResultTableView::noteRowsOnScreen()
{
    m_onScreen.clear();
    const auto *rows = qobject_cast<const QVResultListModel *>(model());
    const auto [first, last] = visibleItemsRange();
    if (!rows || first < 0 || !isVisible() || !QVResultListModel::animationsEnabled())
        return;
    for (int row = first; row <= last; ++row) {
        const QRect rect(0, rowViewportPosition(row), viewport()->width(), rowHeight(row));
        if (const QVFoundItemPtr item = rows->itemAtRow(row))
            m_onScreen.push_back({item.get(), rect});
    }
    // One picture of what is on screen; the rows that leave are cut from it.
    m_screen = viewport()->grab();
}

void QVResultTableView::animateRowsThatLeft()
{
    const auto *rows = qobject_cast<const QVResultListModel *>(model());
    std::vector<OnScreen> noted = std::move(m_onScreen);
    m_onScreen.clear();
    QPixmap screen = std::move(m_screen);
    m_screen = QPixmap();
    if (!rows || noted.empty() || screen.isNull())
        return;
    const qreal ratio = screen.devicePixelRatio();
    for (const OnScreen &was : noted) {
        if (rows->rowOfItem(static_cast<const QVFoundItem *>(was.item)) >= 0)
            continue;
        auto *picture = new QLabel(viewport());
        picture->setObjectName(QStringLiteral("leavingRow"));
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        const QRect source(QPoint(int(was.rect.x() * ratio), int(was.rect.y() * ratio)), was.rect.size() * ratio);
        picture->setPixmap(screen.copy(source));
        picture->setGeometry(was.rect);
        auto *fade = new QGraphicsOpacityEffect(picture);
        picture->setGraphicsEffect(fade);
        picture->show();
        auto *slide = new QPropertyAnimation(picture, "pos", picture);
        slide->setDuration(kLeavingMs);
        slide->setEndValue(was.rect.topLeft() + QPoint(0, was.rect.height() / 2));
        auto *vanish = new QPropertyAnimation(fade, "opacity", picture);
        vanish->setDuration(kLeavingMs);
        vanish->setStartValue(0.9);
        vanish->setEndValue(0.0);
        connect(vanish, &QPropertyAnimation::finished, picture, &QObject::deleteLater);
        slide->start();
        vanish->start();
    }
}

int QVResultTableView::leavingRowsShown() const
{
    return int(viewport()->findChildren<QLabel *>(QStringLiteral("leavingRow"), Qt::FindDirectChildrenOnly).size());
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
