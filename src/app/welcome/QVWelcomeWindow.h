#pragma once

#include <QWidget>

// The welcome window: frameless, moved by any point of its background;
// Escape closes it.
class QVWelcomeWindow : public QWidget
{
    Q_OBJECT
public:
    explicit QVWelcomeWindow(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
