/*
 * Names the movable window "About" and leaves its behaviour to the base class.
 */
#include "app/about/QVAboutWindow.h"

QVAboutWindow::QVAboutWindow(QWidget *parent) : QVMovableWindow(parent)
{
    setObjectName(QStringLiteral("About"));
}
