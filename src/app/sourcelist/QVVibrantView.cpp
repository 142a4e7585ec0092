/*
 * Accepts press, release and double click whatever the button; the attribute also stops mouse
 * events not overridden here, such as moves.
 */
#include "app/sourcelist/QVVibrantView.h"

#include <QMouseEvent>

QVVibrantView::QVVibrantView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoMousePropagation);
}

void QVVibrantView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void QVVibrantView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void QVVibrantView::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}
