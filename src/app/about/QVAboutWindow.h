#pragma once

#include <QWidget>

// The about window: frameless, moved by any point of its background; Escape
// closes it.
class QVAboutWindow : public QWidget
{
    Q_OBJECT
public:
    explicit QVAboutWindow(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
