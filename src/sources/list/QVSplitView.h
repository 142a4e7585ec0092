#pragma once

#include <QSplitter>

// A split view whose divider takes room only while one of its panes is
// collapsed (10 points); otherwise it is 0 thick. Qt cannot grab a handle of
// no width, so a thin margin of kGrabMargin stays, painted as background.
class QVSplitView : public QSplitter
{
    Q_OBJECT
public:
    static constexpr int kCollapsedThickness = 10;
    static constexpr int kGrabMargin = 3;

    explicit QVSplitView(QWidget *parent = nullptr);

    bool isPaneCollapsed() const;
    // The divider's thickness in the platform's sense: 10 or 0.
    int dividerThickness() const { return isPaneCollapsed() ? kCollapsedThickness : 0; }
    // Follows the panes (after a move or a resize).
    void updateDivider();

protected:
    void resizeEvent(QResizeEvent *event) override;
};
