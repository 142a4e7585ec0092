#include "library/interface/QVCheckBoxPainter.h"

#include "library/SystemUtilities.h"

#include <QPainter>
#include <QPalette>

namespace {

const QColor kCheckedBlue(30, 110, 230);

} // namespace

QColor QVCheckBoxPainter::outlineColor(bool checked, const QPalette &palette)
{
    if (checked)
        return kCheckedBlue;
    return appearanceIsDark(palette) ? QColor(150, 150, 150) : QColor(130, 130, 130);
}

QColor QVCheckBoxPainter::fillColor(bool checked, const QPalette &palette)
{
    if (checked)
        return kCheckedBlue;
    return appearanceIsDark(palette) ? QColor(55, 55, 55) : QColor(Qt::white);
}

void QVCheckBoxPainter::paint(QPainter *painter, const QRectF &box, bool checked, const QPalette &palette)
{
    const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(outlineColor(checked, palette), 1));
    painter->setBrush(fillColor(checked, palette));
    painter->drawRoundedRect(inner, 3, 3);
    if (checked) {
        painter->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF points[] = {{inner.left() + 3.5, inner.center().y()},
                                  {inner.left() + 6.5, inner.bottom() - 3.5},
                                  {inner.right() - 3, inner.top() + 3.5}};
        painter->drawPolyline(points, 3);
    }
    painter->restore();
}
