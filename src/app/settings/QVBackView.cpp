/*
 * Takes the colours from the palette at each paint and stores none, so a palette change needs
 * nothing but a repaint.
 */
#include "app/settings/QVBackView.h"

#include "library/SystemUtilities.h"

#include <QEvent>
#include <QPainter>

QVBackView::QVBackView(QWidget *parent) : QWidget(parent)
{
}

QColor QVBackView::fillColor(bool dark)
{
    return QColor::fromRgbF(dark ? 0.157f : 0.957f, dark ? 0.157f : 0.957f, dark ? 0.157f : 0.957f);
}

QColor QVBackView::lineColor(bool dark)
{
    const float grey = dark ? 0.87f : 0.67f;
    return QColor::fromRgbF(grey, grey, grey);
}

void QVBackView::paintEvent(QPaintEvent *)
{
    if (height() <= 3)
        return;
    const bool dark = appearanceIsDark(palette());
    QPainter painter(this);
    painter.fillRect(rect(), fillColor(dark));
    painter.setPen(QPen(lineColor(dark), 1));
    painter.drawLine(0, 0, width(), 0);
    // The last row inside the widget is height() - 1: at a height of 100 the two lines lie on rows
    // 0 and 99.
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

void QVBackView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}
