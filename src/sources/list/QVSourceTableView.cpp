/*
 * Draws a source table and turns its input into calls on two other objects. Drags and drops go to
 * the shared QVDragAndDrop object, whose answer is written back to the event, while the list keys
 * go to the controller with the current row. Painting lets QTableView draw first and then adds the
 * lines and the outline, which gridRows and outlineRect work out from the model and m_menuOpenRow
 * at that moment.
 */
#include "sources/list/QVSourceTableView.h"

#include "sources/list/QVDragAndDrop.h"
#include "sources/list/QVSourceViewCntrl.h"

#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>

QVSourceTableView::QVSourceTableView(QVSourceViewCntrl *controller, QWidget *parent)
    : QTableView(parent), m_controller(controller)
{
    // Tab leaves the list for the pane; the arrows move inside it.
    setTabKeyNavigation(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DropOnly);
    setShowGrid(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The selection is always drawn in its inactive style.
    QPalette look = palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        look.setColor(QPalette::Active, role, look.color(QPalette::Inactive, role));
    setPalette(look);
}

void QVSourceTableView::setMenuOpenRow(qint64 row)
{
    m_menuOpenRow = row;
    // Painting happens on the viewport, so that is the widget to update for the outline to appear
    // or go.
    viewport()->update();
}

QList<int> QVSourceTableView::gridRows() const
{
    QList<int> rows;
    const int count = model() ? model()->rowCount() : 0;
    // Three rows give 0 and 1; one row or none gives an empty list.
    for (int row = 0; row + 1 < count; ++row)
        rows.append(row);
    return rows;
}

QRect QVSourceTableView::outlineRect() const
{
    // The kept row is a plain number that no model change adjusts, so it may lie past the end of a
    // shortened list; the empty rectangle then draws nothing.
    if (m_menuOpenRow < 0 || !model() || m_menuOpenRow >= model()->rowCount())
        return {};
    const QRect row(0, rowViewportPosition(int(m_menuOpenRow)), viewport()->width(), rowHeight(int(m_menuOpenRow)));
    return row.adjusted(3, 3, -3, -3);
}

void QVSourceTableView::dragEnterEvent(QDragEnterEvent *event)
{
    // QTableView's handlers are left out of all four drag events, so the model is never asked to
    // take the data.
    QVDragAndDrop::answerEvent(event, QVDragAndDrop::sharedControl()->performDraggingEntered(event->mimeData()));
}

void QVSourceTableView::dragMoveEvent(QDragMoveEvent *event)
{
    QVDragAndDrop::answerEvent(event, QVDragAndDrop::sharedControl()->performDraggingUpdated(event->mimeData()));
}

void QVSourceTableView::dragLeaveEvent(QDragLeaveEvent *)
{
    QVDragAndDrop::sharedControl()->performDraggingExited();
}

void QVSourceTableView::dropEvent(QDropEvent *event)
{
    const bool taken = QVDragAndDrop::sharedControl()->doPerformDragOperation(event->mimeData());
    QVDragAndDrop::answerEvent(event, taken ? Qt::CopyAction : Qt::IgnoreAction);
}

void QVSourceTableView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Mid));
    for (int row : gridRows()) {
        // The last pixel line inside the row: a row at 40 that is 40 high gets its line at 79.
        const int y = rowViewportPosition(row) + rowHeight(row) - 1;
        painter.drawLine(0, y, viewport()->width(), y);
    }
    const QRect outline = outlineRect();
    if (!outline.isEmpty()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(outline, 6, 6);
    }
}

void QVSourceTableView::mousePressEvent(QMouseEvent *event)
{
    // The empty space below the rows: the selection stays.
    if (!indexAt(event->position().toPoint()).isValid()) {
        // Ending here keeps QTableView from acting on the press.
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void QVSourceTableView::keyPressEvent(QKeyEvent *event)
{
    // The current index is used, not the selection, so the keys also work in the popover's table,
    // which selects nothing.
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    if (m_controller && row >= 0) {
        const bool menuKey =
            event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && (event->modifiers() & Qt::ShiftModifier));
        if (event->key() == Qt::Key_Space) {
            m_controller->switchActionOfRow(row);
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
            m_controller->removeItemWithRow({row});
            event->accept();
            return;
        }
        if (menuKey) {
            m_controller->openMenuOfRow(row);
            event->accept();
            return;
        }
    }
    // Other keys, and all keys while there is no current row, keep the behaviour of QTableView.
    QTableView::keyPressEvent(event);
}
