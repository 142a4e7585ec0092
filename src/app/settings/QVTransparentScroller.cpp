/*
 * Styles a scroll bar so that only a rounded, half-transparent handle remains visible.
 */
#include "app/settings/QVTransparentScroller.h"

QVTransparentScroller::QVTransparentScroller(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{
    // The line buttons shrink to nothing, leaving the handle the full length; min-height keeps it
    // large enough to grab in long content.
    setStyleSheet(QStringLiteral(
        "QScrollBar { background: transparent; border: none; width: 8px; margin: 0; }"
        "QScrollBar::handle { background: rgba(128, 128, 128, 150); border-radius: 3px; min-height: 20px; margin: 1px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; border: none; background: none; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));
}
