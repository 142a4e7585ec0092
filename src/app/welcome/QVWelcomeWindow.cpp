/*
 * Adds only an object name; other behaviour comes from QVMovableWindow.
 */
#include "app/welcome/QVWelcomeWindow.h"

QVWelcomeWindow::QVWelcomeWindow(QWidget *parent) : QVMovableWindow(parent)
{
    setObjectName(QStringLiteral("Welcome"));
}
