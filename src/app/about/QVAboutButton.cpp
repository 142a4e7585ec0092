/*
 * Turns left-button presses, drags and releases into one inside flag and passes its changes to the
 * controller. Each handler lets the base class act first, so on a release inside, the click goes
 * out while the flag is still set.
 */
#include "app/about/QVAboutButton.h"

#include "app/about/QVAboutCntrl.h"

#include <QMouseEvent>

QVAboutButton::QVAboutButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setAccessibleName(text);
}

void QVAboutButton::setInside(bool inside)
{
    // Moves keep arriving during a drag; this lets just the crossings of the edge reach the
    // controller.
    if (inside == m_isMouseDownInButton)
        return;
    m_isMouseDownInButton = inside;
    if (cntrl) {
        cntrl->setIsPressed(inside);
        cntrl->updateTextColor();
    }
}

void QVAboutButton::mousePressEvent(QMouseEvent *event)
{
    QPushButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        setInside(hitButton(event->position().toPoint()));
}

void QVAboutButton::mouseMoveEvent(QMouseEvent *event)
{
    QPushButton::mouseMoveEvent(event); // the highlight follows the pointer
    if (event->buttons() & Qt::LeftButton)
        setInside(hitButton(event->position().toPoint()));
}

void QVAboutButton::mouseReleaseEvent(QMouseEvent *event)
{
    // The button clicks only when released inside.
    QPushButton::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        setInside(false);
}
