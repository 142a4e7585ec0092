/*
 * Switches the whole application to dark colors in one call and leaves them in force, since the
 * former palette is not kept.
 */
#pragma once

#include <QApplication>
#include <QColor>
#include <QPalette>

namespace testenv {

// The dark palette the showcases are looked at in (VELMORA_SHOWCASE_DARK).
inline void useDarkPalette()
{
    QPalette palette;
    // Without a color group each role is set for disabled widgets too, so their text is as white
    // as that of enabled ones.
    palette.setColor(QPalette::Window, QColor(40, 40, 40));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(30, 30, 30));
    palette.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, QColor(60, 60, 60));
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(40, 90, 200));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    QApplication::setPalette(palette);
}

} // namespace testenv
