/*
 * Shows the duplicates rows and turns mouse and key events into commands for the selection model
 * that setModel() installs. A press is noted in mousePressEvent() before Qt asks
 * selectionCommand(), which reads those notes again for the drag and the release. Questions about
 * the selection go to rowSelection() when it exists and to Qt's own ranges otherwise. When rows
 * leave, the model's two signals must come as a pair: the first notes what is on screen, the
 * second animates the rows that are gone. The context menu's row is held in m_clickedRow just
 * while the menu event is handled, and paintEvent() draws a ring around it.
 */
#include "results/list/QVResultTableView.h"

#include "platform/workspace/Workspace.h"
#include "results/QVFoundItem.h"
#include "results/list/QVResultListModel.h"
#include "results/list/QVResultSelectionModel.h"

#include <QGraphicsOpacityEffect>
#include <QHeaderView>
#include <QScrollBar>
#include <QLabel>
#include <QPropertyAnimation>

#include <algorithm>
#include <QItemSelectionModel>
#include <QContextMenuEvent>
#include <QGuiApplication>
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
    // With this policy the menu event emits customContextMenuRequested, which happens inside the
    // base call in viewportEvent().
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Tab leaves the list for the next control; the arrows move inside it.
    setTabKeyNavigation(false);
}

void QVResultTableView::setModel(QAbstractItemModel *newModel)
{
    // The two lambdas below have this view as their context, so this removes them as well;
    // otherwise a replaced model could still start the animation here.
    if (model())
        disconnect(model(), nullptr, this, nullptr);
    QTableView::setModel(newModel);
    if (!newModel)
        return;
    if (auto *rows = qobject_cast<QVResultListModel *>(newModel)) {
        connect(rows, &QVResultListModel::rowsAboutToLeave, this, [this] { noteRowsOnScreen(); });
        connect(rows, &QVResultListModel::rowsLeft, this, [this] { animateRowsThatLeft(); });
        // The rows' own selection in place of the one the view made.
        QItemSelectionModel *made = selectionModel();
        // Qt's view does not delete a selection model it is told to replace, so the one it made is
        // deleted here, after the swap, when the view no longer points to it.
        setSelectionModel(new QVResultSelectionModel(rows, this));
        delete made;
    }
}

QVResultSelectionModel *QVResultTableView::rowSelection() const
{
    // Null when the view has no selection model or one of another type; callers then fall back to
    // Qt's answers.
    return qobject_cast<QVResultSelectionModel *>(selectionModel());
}

// Another model than the list's (a test's) keeps Qt's selection, read the
// usual way.

bool QVResultTableView::isRowSelected(int row) const
{
    if (const QVResultSelectionModel *selection = rowSelection())
        return selection->rowIsSelected(row);
    return selectionModel() && selectionModel()->isRowSelected(row, rootIndex());
}

void QVResultTableView::clearSelection()
{
    if (QVResultSelectionModel *selection = rowSelection())
        selection->clearRows();
    else
        QTableView::clearSelection();
}

// Event types with a rule of their own return from the switch. The rest break out to the modifier
// rules at the end: shift extends, control toggles, a drag replaces, and a plain action selects
// its row alone.
QItemSelectionModel::SelectionFlags QVResultTableView::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    if (selectionMode() != QAbstractItemView::ExtendedSelection || !rowSelection())
        return QTableView::selectionCommand(index, event);
    // Qt's extended selection, asking the rows' flags where Qt asks its
    // ranges (which stay empty here).
    using Flags = QItemSelectionModel::SelectionFlags;
    const Flags rows = QItemSelectionModel::Rows;
    const Qt::KeyboardModifiers modifiers = event && event->isInputEvent()
                                                ? static_cast<const QInputEvent *>(event)->modifiers()
                                                : QGuiApplication::keyboardModifiers();
    bool shift = modifiers & Qt::ShiftModifier;
    const bool control = modifiers & Qt::ControlModifier;
    const bool selected = index.isValid() && isRowSelected(index.row());
    switch (event ? event->type() : QEvent::None) {
    // Current makes each move undo the previous sweep, so rows the pointer backs out of get their
    // earlier flags again.
    case QEvent::MouseMove:
        // A control-drag selects or unselects as its press did.
        if (control)
            return m_controlDrag | QItemSelectionModel::Current | rows;
        break;
    case QEvent::MouseButtonPress: {
        const bool right = static_cast<const QMouseEvent *>(event)->button() & Qt::RightButton;
        if ((shift || control) && right)
            return QItemSelectionModel::NoUpdate;
        // A press on a selected row keeps the selection until the release.
        if (!shift && !control && selected)
            return QItemSelectionModel::NoUpdate;
        if (!index.isValid())
            return right || shift || control ? Flags(QItemSelectionModel::NoUpdate) : Flags(QItemSelectionModel::Clear);
        // Given as a select or an unselect (chosen at the press), not a
        // toggle: for a toggle Qt asks its own ranges which it is.
        if (control && !shift)
            return m_controlDrag | rows;
        break;
    }
    case QEvent::MouseButtonRelease: {
        const bool right = static_cast<const QMouseEvent *>(event)->button() & Qt::RightButton;
        const bool pressedHere = index.isValid() && index.row() == m_pressedRow;
        // Completes the press that was put off above. With rows 3, 5 and 7 selected, a plain press
        // on 5 changes nothing and the release on 5 leaves 5 alone selected. If the pointer moved
        // to another row, or a drag selection ran, the release changes nothing. A plain release
        // below the rows has an invalid index, so the same command just empties the selection.
        if (((pressedHere && selected) || !index.isValid()) && state() != QAbstractItemView::DragSelectingState
            && !shift && !control && (!right || !index.isValid()))
            return QItemSelectionModel::ClearAndSelect | rows;
        return QItemSelectionModel::NoUpdate;
    }
    case QEvent::KeyPress:
        switch (static_cast<const QKeyEvent *>(event)->key()) {
        case Qt::Key_Backtab:
            // Shift is part of this key, so it must not count as a wish to extend the selection.
            shift = false;
            Q_FALLTHROUGH();
        case Qt::Key_Down:
        case Qt::Key_Up:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Tab:
            // Control with a movement key moves the current index and leaves the selection as it
            // is.
            if (control)
                return QItemSelectionModel::NoUpdate;
            break;
        case Qt::Key_Select:
            return QItemSelectionModel::Toggle | rows;
        case Qt::Key_Space:
            // keyPressEvent() takes Space without modifiers for itself, so a key press passed on
            // from there has a modifier.
            return (control ? QItemSelectionModel::Toggle : QItemSelectionModel::Select) | rows;
        default:
            break;
        }
        break;
    default:
        break;
    }
    // SelectCurrent contains Current, which is what lets an extension shrink. After a click on row
    // 4, shift to row 7 selects 4-7; shift back to row 5 first restores those rows' old flags and
    // then selects 4-5.
    if (shift)
        return QItemSelectionModel::SelectCurrent | rows;
    if (control)
        return QItemSelectionModel::Toggle | rows;
    // Clear comes with each step, so a drag from row 2 to 6 and back to 4 leaves just 2-4,
    // whatever was selected before.
    if (state() == QAbstractItemView::DragSelectingState)
        return QItemSelectionModel::Clear | QItemSelectionModel::SelectCurrent | rows;
    return QItemSelectionModel::ClearAndSelect | rows;
}

void QVResultTableView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    // The selection model names no ranges: the rows on screen are painted
    // again, whichever changed.
    QTableView::selectionChanged(selected, deselected);
    viewport()->update();
}

QSize QVResultTableView::minimumSizeHint() const
{
    QSize least = QTableView::minimumSizeHint();
    const QHeaderView *header = horizontalHeader();
    const int name = QVResultListModel::columnWithIdentifier(QVFoundItem::kNameCol);
    // Without a shown name column there is nothing to reserve room for, and Qt's hint stands.
    if (!model() || !header || name < 0 || header->isSectionHidden(name))
        return least;
    int width = kLeastNameWidth;
    // Walks the visual order, since columns can stand in another order than their logical one, and
    // skips hidden ones. With shown columns of 90 and 44 before the name, the sum is 90 + 44 + 260
    // = 394, plus scroll bar and frame.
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
    // Emptied before the checks, so that an early return leaves no rows from an earlier change for
    // animateRowsThatLeft().
    m_onScreen.clear();
    const auto *rows = qobject_cast<const QVResultListModel *>(model());
    const auto [first, last] = visibleItemsRange();
    // The test of first also covers an empty table, where visibleItemsRange() gives -1 and the
    // loop below would start at a row that does not exist.
    if (!rows || first < 0 || !isVisible() || !QVResultListModel::animationsEnabled())
        return;
    for (int row = first; row <= last; ++row) {
        const QRect rect(0, rowViewportPosition(row), viewport()->width(), rowHeight(row));
        // Just the item's address is noted, as a key for finding its row afterwards; the note does
        // not keep the item alive.
        if (const QVFoundItemPtr item = rows->itemAtRow(row))
            m_onScreen.push_back({item.get(), rect});
    }
    // One picture of what is on screen; the rows that leave are cut from it.
    m_screen = viewport()->grab();
}

void QVResultTableView::animateRowsThatLeft()
{
    const auto *rows = qobject_cast<const QVResultListModel *>(model());
    // The notes and the picture are moved out first, so each pair of signals uses them once and
    // the large pixmap is released when this returns.
    std::vector<OnScreen> noted = std::move(m_onScreen);
    m_onScreen.clear();
    QPixmap screen = std::move(m_screen);
    m_screen = QPixmap();
    if (!rows || noted.empty() || screen.isNull())
        return;
    const qreal ratio = screen.devicePixelRatio();
    for (const OnScreen &was : noted) {
        // An item that still has a row has merely moved, or stayed, and gets no picture.
        if (rows->rowOfItem(static_cast<const QVFoundItem *>(was.item)) >= 0)
            continue;
        auto *picture = new QLabel(viewport());
        picture->setObjectName(QStringLiteral("leavingRow"));
        // Clicks go through the fading picture to the row now in its place.
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The row's rectangle is in logical pixels, but copy() counts device pixels. At a ratio of
        // 2, a row at y 80 with height 40 is cut from y 160 with height 80.
        const QRect source(QPoint(int(was.rect.x() * ratio), int(was.rect.y() * ratio)), was.rect.size() * ratio);
        picture->setPixmap(screen.copy(source));
        picture->setGeometry(was.rect);
        auto *fade = new QGraphicsOpacityEffect(picture);
        picture->setGraphicsEffect(fade);
        picture->show();
        // No start value is given, so the slide starts from where the picture stands; a row 40
        // high ends 20 pixels lower.
        auto *slide = new QPropertyAnimation(picture, "pos", picture);
        slide->setDuration(kLeavingMs);
        slide->setEndValue(was.rect.topLeft() + QPoint(0, was.rect.height() / 2));
        auto *vanish = new QPropertyAnimation(fade, "opacity", picture);
        vanish->setDuration(kLeavingMs);
        vanish->setStartValue(0.9);
        vanish->setEndValue(0.0);
        // The effect and both animations are children of the picture, so deleting it frees them
        // too. Both run equally long, so the end of the fade can stand for the end of both.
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
    // A selection model serves one item model, so a change of model needs a new one. While the
    // model stays the same, the existing one is reused, however often the rows' selection is
    // replaced.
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
    // There is no row at the bottom edge when the rows end above it. Five rows of 40 in a viewport
    // 400 high give -1 here, and the last row, 4, is taken.
    if (last < 0)
        last = model()->rowCount() - 1;
    return {first, last};
}

bool QVResultTableView::hasSelectedRows() const
{
    return selectedRowCount() > 0;
}

int QVResultTableView::selectedRowCount() const
{
    if (const QVResultSelectionModel *selection = rowSelection())
        return selection->rowsSelectedCount();
    return int(selectedRowsInOrder().size());
}

std::vector<int> QVResultTableView::selectedRowsInOrder() const
{
    if (const QVResultSelectionModel *selection = rowSelection())
        return selection->rowsSelected();
    std::vector<int> rows;
    if (selectionModel())
        for (const QModelIndex &index : selectionModel()->selectedRows())
            rows.push_back(index.row());
    // Qt's selectedRows() promises no order, but callers are to get rows from top to bottom.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void QVResultTableView::reloadVisibleRows()
{
    const auto [first, last] = visibleItemsRange();
    if (first < 0)
        return;
    // With row 10 first and 100 rows, rows 10-39 are reported; with 25 rows the range stops at 24.
    // The signal is the model's own, so other views of the same model receive it as well.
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
    // The search starts with the current row itself and wraps around: from row 8 of 10 it tries 8,
    // 9, then 0 to 7. If no name matches, the current index and the selection stay as they are.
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
    // Space is accepted with or without a selection, so the base class never gets to use it for
    // selecting or for type-select.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (hasSelectedRows()) {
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
    // Both members must be set before the base call, which asks selectionCommand() for this press.
    // The row's flag also has to be read now, before the press changes it: a control-press on a
    // selected row gives Deselect, and the drag that follows unselects the other rows it covers. A
    // press below the rows gives -1.
    m_pressedRow = indexAt(event->position().toPoint()).row();
    m_controlDrag = QItemSelectionModel::NoUpdate;
    if ((event->modifiers() & Qt::ControlModifier) && m_pressedRow >= 0)
        m_controlDrag = isRowSelected(m_pressedRow) ? QItemSelectionModel::Deselect : QItemSelectionModel::Select;
    QTableView::mousePressEvent(event);
}

bool QVResultTableView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ContextMenu)
        return QTableView::viewportEvent(event);
    // Below the last row this is -1 and no ring is drawn. The first update() brings the ring up,
    // the one after the menu removes it.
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
    // Rows can go while the menu is open, so the noted row may lie past the end by now.
    if (m_clickedRow < 0 || !model() || m_clickedRow >= model()->rowCount())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // The pen is 2 wide and centred on the outline, so an inset of 1 on each side keeps the whole
    // stroke inside the row: 38 high for a row of 40.
    const QRectF ring(1, rowViewportPosition(m_clickedRow) + 1, viewport()->width() - 2, rowHeight(m_clickedRow) - 2);
    painter.drawRoundedRect(ring, 3, 3);
}
