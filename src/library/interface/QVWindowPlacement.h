#pragma once

#include <QRectF>
#include <QtGlobal>

// Keeping a window's frame inside a margin of its screen, clear of the
// panels (the Dock and menu bar of the platform these rules come from).
// Written for Qt's geometry: y points down, global coordinates, and a screen
// need not start at (0, 0). The panels are the screen's insets: what lies
// between its geometry and its available geometry. Main thread.

// The sides of MarginForSide and the panel positions of DockPosition.
inline constexpr qint16 kScreenSideBottom = 0;
inline constexpr qint16 kScreenSideTop = 1;
inline constexpr qint16 kScreenSideLeft = 2;
inline constexpr qint16 kScreenSideRight = 3;
inline constexpr qint16 kDockAtBottom = 0;
inline constexpr qint16 kDockAtLeft = 2;
inline constexpr qint16 kDockAtRight = 3; // also when there is no panel

inline constexpr double kScreenMargin = 10;

// A screen's whole frame and its available part, global, y down.
struct QVScreenFrames
{
    QRectF frame;
    QRectF visibleFrame;
};

// The primary screen's; all zero without a screen.
QVScreenFrames mainScreenFrames();
// The screen that holds most of the frame (else the one nearest to its
// centre, else the primary screen).
QVScreenFrames screenFramesForFrame(const QRectF &windowFrame);

// At the bottom when there is a bottom inset, else at the left when there
// is a left inset, else at the right.
qint16 DockPosition(const QVScreenFrames &screen);
qint16 DockPosition();

// At least 10 on every side: the bottom (or left) inset + 10 when the panel
// is at the bottom (or left; a left inset not smaller than the available
// width counts as 0), the top inset + 10 at the top, and at the right the
// screen's width less the available width + 10 when the panel is there.
double MarginForSide(qint16 side, const QVScreenFrames &screen);
double MarginForSide(qint16 side);

// The frame moved inside the margins of the screen: first shrunk to the
// space between the margins where it is larger; then, vertically, a top
// above the top margin moves down to it, else a bottom below the bottom
// margin moves up to it; likewise a right edge past the right margin moves
// left, else a left edge past the left margin moves right. A screen without
// a size leaves the frame as it is.
QRectF AdjustRect(const QRectF &frame, const QVScreenFrames &screen);
// On the screen that holds the frame.
QRectF AdjustRect(const QRectF &frame);
