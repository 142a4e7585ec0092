/*
 * Adds only an object name to what QVMovableWindow does.
 */
#include "app/subscribe/QVSubscribeWindow.h"

QVSubscribeWindow::QVSubscribeWindow(QWidget *parent) : QVMovableWindow(parent)
{
    setObjectName(QStringLiteral("Subscribe"));
}
