#pragma once

#include <QWidget>

// A frameless window moved by dragging any point of its background, closed
// by Escape; Return presses its default button. The about, welcome and
// newsletter windows.
class QVMovableWindow : public QWidget
{
    Q_OBJECT
public:
    explicit QVMovableWindow(QWidget *parent = nullptr);

    // Centres the window on the primary screen's free area, then shows it
    // in front and active.
    static void centerAndShow(QWidget *window);
    // Centres the window's frame on the primary screen's free area.
    static void centerOnScreen(QWidget *window);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
