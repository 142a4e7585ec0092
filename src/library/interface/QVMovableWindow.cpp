/*
 * Gives a frameless window the behaviour a title bar and a dialog would: a left press starts a
 * move run by the window system, and key presses close the window or click its default button. The
 * static helpers work on whatever widget they are given.
 */
#include "library/interface/QVMovableWindow.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

QVMovableWindow::QVMovableWindow(QWidget *parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
}

void QVMovableWindow::centerOnScreen(QWidget *window)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

void QVMovableWindow::centerAndShow(QWidget *window)
{
    // Placed before it is shown, so that it does not appear elsewhere and then jump.
    centerOnScreen(window);
    window->show();
    window->raise();
    window->activateWindow();
}

void QVMovableWindow::mousePressEvent(QMouseEvent *event)
{
    // The handle is null until the widget has a native window of its own.
    if (event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

void QVMovableWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // Return presses the default button, as in a dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The first default button that is visible and enabled wins; without one the key goes on
        // to QWidget.
        for (QPushButton *button : findChildren<QPushButton *>())
            if (button->isDefault() && button->isVisible() && button->isEnabled()) {
                button->click();
                return;
            }
    }
    QWidget::keyPressEvent(event);
}
