#pragma once

#include "library/interface/QVAttributedString.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QTextBrowser;
class QWidget;

// The one help popover of the application: the small information buttons
// open it beside themselves, and any second click (on any of them, or
// anywhere outside it) only closes it. A frameless tool window, not a
// Qt::Popup: a popup closes itself on the press that lands on the button,
// whose click would then open it again. Main thread.
class QVInfoPopover : public QObject
{
    Q_OBJECT
public:
    // The platform's rectangle edges: which side of the rectangle the
    // popover opens on. Y-up names: MinY is the bottom edge (the popover
    // opens below), MaxY the top (above).
    enum class Edge { MinX = 0, MinY = 1, MaxX = 2, MaxY = 3 };

    static QVInfoPopover *sharedControl();

    // Closes the popover when it is shown; otherwise shows the message
    // (plain text in the system font and the grey text colour, or styled
    // text as it is) beside rect of view, sized to the text.
    void showPopoverWithView(QWidget *view, const QRect &rect, const QString &message, Edge preferredEdge);
    void showPopoverWithView(QWidget *view, const QRect &rect, const QVAttributedString &message, Edge preferredEdge);

    // The popover's window, for callers that close it when theirs goes away;
    // null before the first show.
    QWidget *popover() const;
    bool isShown() const;
    void close();

    // The text's width W from its measured width m: 350 above 350, 200 below
    // 200, m + 10 otherwise (so m = 350 gives 360 but m = 351 gives 350).
    static double widthForMeasuredWidth(double measured);
    // The popover's content size for W and the text's height H: (ceil W + 10, ceil H + 20).
    static QSize contentSizeFor(double width, double height);
    // The text colour of plain messages ("GrayTextColor").
    static QColor grayTextColor(bool dark);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QVInfoPopover();
    void ensureWindow(QWidget *anchorWindow);
    void show(QWidget *view, const QRect &rect, const QVAttributedString &text, double measuredWidth, Edge preferredEdge);

    QPointer<QWidget> m_window;
    QPointer<QTextBrowser> m_infoFld;
    // The widget whose press closed the popover: its click must not reopen it.
    QPointer<QWidget> m_closedByPressOn;
    ulong m_lastPressTimestamp = 0;
    const QEvent *m_lastPress = nullptr;
};
