/*
 * Works out how far a window must stay from each screen edge, then shrinks and moves its frame to
 * fit. The gaps between a screen's geometry and its available geometry give the insets;
 * DockPosition picks one side from them, MarginForSide turns a side into a distance, and
 * AdjustRect applies the four distances. The overloads without a screen get one from
 * QGuiApplication and pass it on, so the arithmetic also works on frames made by hand.
 */
#include "library/interface/QVWindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace {

QVScreenFrames framesOf(const QScreen *screen)
{
    if (!screen)
        return QVScreenFrames();
    return QVScreenFrames{QRectF(screen->geometry()), QRectF(screen->availableGeometry())};
}

struct Insets
{
    double top, bottom, left, right;
};

Insets insetsOf(const QVScreenFrames &screen)
{
    // Without an area on both rectangles the differences mean nothing, so no panel is assumed.
    if (screen.frame.isEmpty() || screen.visibleFrame.isEmpty())
        return Insets{0, 0, 0, 0};
    // A 1920 x 1080 screen at (0, 0) with 1920 x 1040 available from the same corner has a bottom
    // inset of 1080 - 1040 = 40 and zeros elsewhere.
    return Insets{screen.visibleFrame.top() - screen.frame.top(),
                  (screen.frame.y() + screen.frame.height()) - (screen.visibleFrame.y() + screen.visibleFrame.height()),
                  screen.visibleFrame.left() - screen.frame.left(),
                  (screen.frame.x() + screen.frame.width()) - (screen.visibleFrame.x() + screen.visibleFrame.width())};
}

} // namespace

QVScreenFrames mainScreenFrames()
{
    return framesOf(QGuiApplication::primaryScreen());
}

QVScreenFrames screenFramesForFrame(const QRectF &windowFrame)
{
    const QScreen *best = nullptr;
    double bestArea = 0;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRectF overlap = QRectF(screen->geometry()).intersected(windowFrame);
        const double area = overlap.isEmpty() ? 0 : overlap.width() * overlap.height();
        // Strictly greater, so of two equal shares the first screen in Qt's list wins.
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    if (!best)
        best = QGuiApplication::screenAt(windowFrame.center().toPoint());
    if (!best)
        best = QGuiApplication::primaryScreen();
    return framesOf(best);
}

qint16 DockPosition(const QVScreenFrames &screen)
{
    const Insets insets = insetsOf(screen);
    if (insets.bottom != 0)
        return kDockAtBottom;
    return insets.left != 0 ? kDockAtLeft : kDockAtRight;
}

qint16 DockPosition()
{
    return DockPosition(mainScreenFrames());
}

double MarginForSide(qint16 side, const QVScreenFrames &screen)
{
    const Insets insets = insetsOf(screen);
    const qint16 dock = DockPosition(screen);
    switch (side) {
    case kScreenSideBottom:
        return dock == kDockAtBottom ? insets.bottom + kScreenMargin : kScreenMargin;
    case kScreenSideTop:
        // A top panel takes the place of the menu bar.
        return insets.top + kScreenMargin;
    case kScreenSideLeft: {
        const double left = insets.left >= screen.visibleFrame.width() ? 0 : insets.left;
        return dock == kDockAtLeft ? left + kScreenMargin : kScreenMargin;
    }
    case kScreenSideRight:
        // With no side panel the two widths are equal, so the margin stays 10.
        return dock == kDockAtRight ? screen.frame.width() - screen.visibleFrame.width() + kScreenMargin : kScreenMargin;
    default:
        return kScreenMargin;
    }
}

double MarginForSide(qint16 side)
{
    return MarginForSide(side, mainScreenFrames());
}

QRectF AdjustRect(const QRectF &frame, const QVScreenFrames &screen)
{
    if (screen.frame.isEmpty())
        return frame;
    const double top = screen.frame.top() + MarginForSide(kScreenSideTop, screen);
    // With a 40 high bottom panel on a 1080 high screen the margin is 50, so bottom is 1030.
    const double bottom = screen.frame.top() + screen.frame.height() - MarginForSide(kScreenSideBottom, screen);
    const double left = screen.frame.left() + MarginForSide(kScreenSideLeft, screen);
    const double right = screen.frame.left() + screen.frame.width() - MarginForSide(kScreenSideRight, screen);

    QRectF adjusted = frame;
    // Shrunk first, so that after the move neither edge lies past a margin.
    adjusted.setHeight(std::clamp(adjusted.height(), 0.0, std::max(0.0, bottom - top)));
    adjusted.setWidth(std::clamp(adjusted.width(), 0.0, std::max(0.0, right - left)));

    // With bottom at 1030, a frame at y 900 and 200 high ends at 1100 and moves up to 830.
    if (adjusted.y() <= top)
        adjusted.moveTop(top);
    else if (adjusted.y() + adjusted.height() >= bottom)
        adjusted.moveTop(bottom - adjusted.height());

    // A frame that just fills the space lands in the same place by either branch.
    if (adjusted.x() + adjusted.width() >= right)
        adjusted.moveLeft(right - adjusted.width());
    else if (adjusted.x() <= left)
        adjusted.moveLeft(left);
    return adjusted;
}

QRectF AdjustRect(const QRectF &frame)
{
    return AdjustRect(frame, screenFramesForFrame(frame));
}
