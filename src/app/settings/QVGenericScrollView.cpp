/*
 * Chooses for each wheel event between scrolling here and passing it outwards.
 */
#include "app/settings/QVGenericScrollView.h"

#include <QScrollBar>
#include <QWheelEvent>

QVGenericScrollView::QVGenericScrollView(QWidget *parent) : QScrollArea(parent)
{
}

void QVGenericScrollView::wheelEvent(QWheelEvent *event)
{
    const QScrollBar *bar = verticalScrollBar();
    const int dy = event->angleDelta().y();
    const bool noRange = bar->maximum() <= bar->minimum();
    // With a range of 0 to 200 and the value at 200, a dy of -120 is ignored while 120 scrolls up.
    const bool atEnd = (dy > 0 && bar->value() <= bar->minimum()) || (dy < 0 && bar->value() >= bar->maximum());
    if (dy != 0 && (noRange || atEnd)) {
        event->ignore();
        return;
    }
    QScrollArea::wheelEvent(event);
}
