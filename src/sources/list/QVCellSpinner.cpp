/*
 * Paints a ring of twelve fading spokes and turns it with a timer. The timer is the only running
 * state: starting and stopping pair it with showing and hiding the widget, and isAnimating just
 * asks it.
 */
#include "sources/list/QVCellSpinner.h"

#include <QPainter>
#include <QTimer>

QVCellSpinner::QVCellSpinner(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setFixedSize(16, 16);
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Twelve ticks of 80 ms make one turn in about a second; the modulo takes 330 back to 0.
        m_angle = (m_angle + 30) % 360;
        update();
    });
    hide();
}

void QVCellSpinner::startAnimation()
{
    show();
    if (!m_timer->isActive())
        m_timer->start();
}

void QVCellSpinner::stopAnimation()
{
    m_timer->stop();
    hide();
}

bool QVCellSpinner::isAnimating() const
{
    return m_timer->isActive();
}

void QVCellSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(m_angle);
    const QColor base = palette().color(QPalette::WindowText);
    for (int i = 0; i < 12; ++i) {
        QColor spoke = base;
        // Alpha rises from 0.15 at i = 0 to 1.0 at i = 11, so the brightest spoke leads the
        // clockwise turn.
        spoke.setAlphaF(float(0.15 + 0.85 * i / 11.0));
        painter.setPen(QPen(spoke, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -3.5), QPointF(0, -7));
        painter.rotate(30);
    }
}
