/*
 * Paints check box marks with fixed shapes and colours chosen by state and palette. paint() can be
 * called directly with a painter, while useFor() gives a QCheckBox a shared proxy style that sends
 * its indicator to the same function and everything else to the base style.
 */
#include "library/interface/QVCheckBoxPainter.h"

#include "library/SystemUtilities.h"

#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>

namespace {

const QColor kCheckedBlue(30, 110, 230);

class CheckBoxStyle : public QProxyStyle
{
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element != PE_IndicatorCheckBox) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        painter->save();
        // The opacity fades outline, fill and tick together, so paint() needs no disabled state.
        if (!(option->state & State_Enabled))
            painter->setOpacity(0.45);
        const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
        // A partly checked box (State_NoChange) is drawn with the tick, like a checked one.
        QVCheckBoxPainter::paint(painter, box, option->state & (State_On | State_NoChange), option->palette);
        painter->restore();
    }
};

} // namespace

void QVCheckBoxPainter::useFor(QCheckBox *box)
{
    // One style for all such boxes, gone with the application.
    static QPointer<CheckBoxStyle> style;
    if (!style) {
        style = new CheckBoxStyle;
        // setStyle() does not take ownership, so the application becomes the parent. The QPointer
        // turns null when the style is destroyed, and the next call then makes a new one.
        style->setParent(qApp);
    }
    box->setStyle(style);
}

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
    // Half a unit inwards puts the middle of the 1-wide outline between whole coordinates: a box
    // from 1 to 15 gives 1.5 to 14.5, and the left stroke covers 1 to 2.
    const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(outlineColor(checked, palette), 1));
    painter->setBrush(fillColor(checked, palette));
    painter->drawRoundedRect(inner, 3, 3);
    if (checked) {
        painter->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The offsets are fixed and do not scale with the box. For an inner square from 1.5 to
        // 14.5 the tick runs from (5, 8) down to (8, 11) and up to (11.5, 5).
        const QPointF points[] = {{inner.left() + 3.5, inner.center().y()},
                                  {inner.left() + 6.5, inner.bottom() - 3.5},
                                  {inner.right() - 3, inner.top() + 3.5}};
        painter->drawPolyline(points, 3);
    }
    painter->restore();
}
