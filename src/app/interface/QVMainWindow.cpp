/*
 * Lets the windowShouldClose hook veto a close; without a hook, the window closes as usual.
 */
#include "app/interface/QVMainWindow.h"

#include <QCloseEvent>

QVMainWindow::QVMainWindow(QWidget *parent) : QMainWindow(parent)
{
}

QVMainWindow::~QVMainWindow() = default;

void QVMainWindow::closeEvent(QCloseEvent *event)
{
    if (windowShouldClose && !windowShouldClose()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
