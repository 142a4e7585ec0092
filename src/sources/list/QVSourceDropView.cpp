/*
 * Passes the drag events of the area around an add button to a drag-and-drop object of its own and
 * answers each event with the returned action. The highlight and the decision live in that object,
 * while this view adds the check for a running removal.
 */
#include "sources/list/QVSourceDropView.h"

#include "sources/list/QVAddBtnView.h"
#include "sources/list/QVDragAndDrop.h"
#include "sources/list/QVSourceListHost.h"

#include <QDragEnterEvent>

QVSourceDropView::QVSourceDropView(QWidget *parent) : QWidget(parent), m_dragAndDrop(new QVDragAndDrop)
{
    // Parenting ties the object's lifetime to this view, so the destructor has nothing to delete.
    m_dragAndDrop->setParent(this);
    setAcceptDrops(true);
}

QVSourceDropView::~QVSourceDropView() = default;

void QVSourceDropView::setAddBtnView(QVAddBtnView *button)
{
    m_addBtnView = button;
    m_dragAndDrop->setAddBtnView(button);
}

QVAddBtnView *QVSourceDropView::addBtnView() const
{
    return m_addBtnView.data();
}

void QVSourceDropView::dragEnterEvent(QDragEnterEvent *event)
{
    const QVSourceListHost *host = sourceListHost();
    // Checked on entry only: a drag refused here sets no highlight, and later moves and the drop
    // depend on that. Without a host the check is skipped.
    if (host && host->isRemoving()) {
        event->ignore();
        return;
    }
    QVDragAndDrop::answerEvent(event, m_dragAndDrop->performDraggingEntered(event->mimeData()));
}

void QVSourceDropView::dragMoveEvent(QDragMoveEvent *event)
{
    QVDragAndDrop::answerEvent(event, m_dragAndDrop->performDraggingUpdated(event->mimeData()));
}

void QVSourceDropView::dragLeaveEvent(QDragLeaveEvent *)
{
    m_dragAndDrop->performDraggingExited();
}

void QVSourceDropView::dropEvent(QDropEvent *event)
{
    QVDragAndDrop::answerEvent(event, m_dragAndDrop->doPerformDragOperation(event->mimeData()) ? Qt::CopyAction
                                                                                               : Qt::IgnoreAction);
}
