/*
 * Paints the box behind a message and keeps two flags that announce each assignment through a
 * signal. boxRect turns the view's size into the box, and paintEvent lays shadow, fill and border
 * over it in that order. Colours are taken from the palette at paint time, so a palette change
 * needs no more than a repaint.
 */
#include "results/list/QVResultBackView.h"

#include "library/SystemUtilities.h"

#include <QEvent>
#include <QPainter>

QVResultBackView::QVResultBackView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("resultBackView"));
}

void QVResultBackView::setShowHiddenBtn(bool value)
{
    // The signal goes out even when the value is unchanged, so a slot that sets the flag again
    // would recurse.
    m_showHiddenBtn = value;
    emit showHiddenBtnChanged(value);
}

void QVResultBackView::setSwitchIsOn(bool value)
{
    m_switchIsOn = value;
    emit switchIsOnChanged(value);
}

QRect QVResultBackView::boxRect(const QSize &size)
{
    // Origin (5, 10) from the lower left: the top edge lies 30 below ours.
    const int width = size.width() - 20;
    // A view of 300 by 200 gives a box of 280 by 160 at (5, 30). Very small views give a zero or
    // negative size, which paintEvent skips.
    const int height = size.height() - 40;
    return QRect(5, size.height() - 10 - height, width, height);
}

void QVResultBackView::paintEvent(QPaintEvent *)
{
    const QRect box = boxRect(size());
    if (box.width() <= 0 || box.height() <= 0)
        return;
    const bool dark = appearanceIsDark(palette());
    QPainter painter(this);
    painter.save();
    // Shadow: offset (3, 3) downwards, blur about 6, at alpha 0.6.
    const QColor shadow = dark ? QColor(0, 0, 0) : QColor(85, 85, 85);
    // The integer halves make the layers reach out by 3, 2, 2, 1, 1 and 0, so the overlap thins
    // towards the edge.
    for (int blur = 6; blur >= 1; --blur) {
        QColor layer = shadow;
        layer.setAlphaF(0.6 / 6.0);
        painter.fillRect(box.translated(3, 3).adjusted(-blur / 2, -blur / 2, blur / 2, blur / 2), layer);
    }
    const int fill = int(255 * (dark ? 0.157 : 0.957) + 0.5);
    painter.fillRect(box, QColor(fill, fill, fill));
    painter.restore();
    painter.save();
    const int border = dark ? 0 : int(255 * 0.67 + 0.5);
    painter.setPen(QPen(QColor(border, border, border), 1));
    painter.setBrush(Qt::NoBrush);
    // drawRect with a one-wide pen covers one pixel more than the rectangle's size, hence the -1.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.restore();
}

void QVResultBackView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        update();
}
