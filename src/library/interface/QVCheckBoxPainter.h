#pragma once

#include <QColor>
#include <QRectF>

class QCheckBox;
class QPainter;
class QPalette;

// The check box of the lists, drawn here rather than by the style: the
// style's box can be all but invisible on a dark palette (its outline and
// fill close to the list's base colour).
namespace QVCheckBoxPainter {

// The box's outline and fill for the state and the palette's appearance.
QColor outlineColor(bool checked, const QPalette &palette);
QColor fillColor(bool checked, const QPalette &palette);

// A rounded box in `box`, a white tick inside when checked.
void paint(QPainter *painter, const QRectF &box, bool checked, const QPalette &palette);

// The box draws its mark with paint() in place of the style's, the rest of
// it (text, focus frame) as the style does.
void useFor(QCheckBox *box);

} // namespace QVCheckBoxPainter
