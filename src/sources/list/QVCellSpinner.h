#pragma once

#include <QWidget>

class QTimer;

// The small turning spinner of a source row while its source is busy.
class QVCellSpinner : public QWidget
{
    Q_OBJECT
public:
    explicit QVCellSpinner(QWidget *parent = nullptr);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const;

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *m_timer;
    int m_angle = 0;
};
