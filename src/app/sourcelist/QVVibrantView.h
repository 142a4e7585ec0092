#pragma once

#include <QWidget>

// A view that swallows left and right clicks, so they never reach the views
// behind it.
class QVVibrantView : public QWidget
{
    Q_OBJECT
public:
    explicit QVVibrantView(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};
