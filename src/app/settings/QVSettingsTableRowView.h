#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>

class QVSettingsTableCellView;

// One pane row of the settings accordion: its header draws the hover arrow
// and the press feedback, and a click (press and release inside the header)
// or Space/Enter with focus posts "openPane" {"openIt", "tag", "sender"} with
// the accordion's table as object. The row's height (60 closed, 60 plus the
// content open) is set by the accordion. Screen readers see a button that
// expands, and Press does what Space does.
class QVSettingsTableRowView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHoverPollMilliseconds = 500;

    QVSettingsTableRowView(QWidget *table, qint64 tag, QWidget *parent = nullptr);

    qint64 tag() const { return m_tag; }
    bool isOpen() const { return m_isOpen; }
    void setIsOpen(bool open);
    bool mouseIsOver() const { return m_mouseIsOver; }
    bool isMouseDown() const { return m_isMouseDown; }
    QRect highlightRect() const;
    QVSettingsTableCellView *cellView() const { return m_cellView; }
    bool hoverTimerIsActive() const { return m_timer.isActive(); }
    // The pointer's global position, asked by the hover poll (Qt misses leave
    // events when the content scrolls under a still pointer). Null restores
    // QCursor::pos.
    static void setCursorPositionForTesting(std::function<QPoint()> position);

    // The arrow's and the pressed header's greys.
    static double arrowGrey(bool dark, bool mouseDown);
    static double pressedGrey(bool dark);

    // Asks the accordion to open the pane, or close it when open.
    void postOpenPane();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void setMouseIsOver(bool over);
    void pollHover();

    QWidget *m_table;
    qint64 m_tag;
    bool m_isOpen = false;
    bool m_mouseIsOver = false;
    bool m_isMouseDown = false;
    bool m_tracking = false; // a press inside the header, not yet released
    QTimer m_timer;
    QVSettingsTableCellView *m_cellView;
};
