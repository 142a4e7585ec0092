/*
 * Paints the card's background from the current palette and announces size changes to whoever lays
 * out its parts. A paint event goes through paintBackground, which takes its three greys from
 * colorsForAppearance; both are static and depend only on their arguments. Palette changes
 * schedule a repaint.
 */
#include "results/preview/QVPreviewCardView.h"

#include "library/SystemUtilities.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

QVPreviewCardView::Colors QVPreviewCardView::colorsForAppearance(bool dark)
{
    const auto grey = [](double level, double alpha) { return QColor::fromRgbF(level, level, level, alpha); };
    if (dark)
        return {grey(0.08, 0.8), grey(0.12, 0.8), grey(0.27, 1.0)};
    return {grey(0.95, 0.8), grey(0.99, 0.8), grey(0.753, 1.0)};
}

void QVPreviewCardView::paintBackground(QPainter &painter, const QSizeF &size, bool dark)
{
    const Colors colors = colorsForAppearance(dark);
    // One pixel stays free on each side, and the box never shrinks below 75: a 200 x 100 card
    // gives 198 x 98. The half-pixel inset below puts the 1-wide outline's centre line mid-pixel,
    // keeping it sharp.
    const QRectF box(1, 1, std::max(75.0, size.width() - 2), std::max(75.0, size.height() - 2));
    QPainterPath path;
    path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    QLinearGradient gradient(box.bottomLeft(), box.topLeft());
    gradient.setColorAt(0, colors.gradientBottom);
    gradient.setColorAt(1, colors.gradientTop);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, gradient);
    painter.setPen(QPen(colors.stroke, 1));
    painter.drawPath(path);
}

QVPreviewCardView::QVPreviewCardView(QWidget *parent) : QWidget(parent)
{
}

void QVPreviewCardView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBackground(painter, size(), appearanceIsDark(palette()));
}

void QVPreviewCardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit frameDidChange();
}

void QVPreviewCardView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        update();
    QWidget::changeEvent(event);
}
