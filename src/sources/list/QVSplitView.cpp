/*
 * Watches a horizontal splitter's panes: after each handle move or resize the pane sizes are read
 * again, and while one of them is 0 the handle gets the thicker width, otherwise the thin one.
 */
#include "sources/list/QVSplitView.h"

QVSplitView::QVSplitView(QWidget *parent) : QSplitter(Qt::Horizontal, parent)
{
    setChildrenCollapsible(true);
    setHandleWidth(kGrabMargin);
    connect(this, &QSplitter::splitterMoved, this, [this] { updateDivider(); });
}

bool QVSplitView::isPaneCollapsed() const
{
    const QList<int> panes = sizes();
    return std::any_of(panes.cbegin(), panes.cend(), [](int size) { return size == 0; });
}

void QVSplitView::updateDivider()
{
    const int width = isPaneCollapsed() ? kCollapsedThickness : kGrabMargin;
    if (handleWidth() != width)
        setHandleWidth(width);
}

void QVSplitView::resizeEvent(QResizeEvent *event)
{
    QSplitter::resizeEvent(event);
    updateDivider();
}
