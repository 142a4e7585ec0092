#include "app/subscribe/QVSubscribeWindow.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

QVSubscribeWindow::QVSubscribeWindow(QWidget *parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Subscribe"));
}

void QVSubscribeWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

void QVSubscribeWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
