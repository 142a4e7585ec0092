#pragma once

#include <QWidget>

// The newsletter window: frameless, moved by any point of its background;
// Escape closes it.
class QVSubscribeWindow : public QWidget
{
    Q_OBJECT
public:
    explicit QVSubscribeWindow(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
