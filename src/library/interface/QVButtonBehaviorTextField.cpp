/*
 * Makes a label act as the clickable text of a separate button. A left press within validRect()
 * starts tracking and shows the button as down, moves update that look, and the release sends
 * action() if the button is still down. The button's own state changes only if a receiver of
 * action() does so.
 */
#include "library/interface/QVButtonBehaviorTextField.h"

#include "library/interface/QVInterfaceUtilities.h"

#include <QMouseEvent>

QVButtonBehaviorTextField::QVButtonBehaviorTextField(const QString &text, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}

void QVButtonBehaviorTextField::setCheckBtn(QAbstractButton *checkBtn)
{
    m_checkBtn = checkBtn;
    // Screen readers read the text as the box's name.
    setBuddy(checkBtn);
    // The name is copied at this moment, and only for a box with neither a name nor a text, so the
    // label's text should be set first.
    if (checkBtn && checkBtn->accessibleName().isEmpty() && checkBtn->text().isEmpty())
        checkBtn->setAccessibleName(text());
}

QRectF QVButtonBehaviorTextField::validRect() const
{
    const double width = QVInterfaceUtilities::sharedControl()->sizeOfString(text(), font()).width() + 2;
    return QRectF(0, 0, width, m_checkBtn ? m_checkBtn->height() : 0);
}

void QVButtonBehaviorTextField::mousePressEvent(QMouseEvent *event)
{
    const bool boxUsable = m_checkBtn && m_checkBtn->isEnabled() && !m_checkBtn->isHidden();
    if (event->button() != Qt::LeftButton || !boxUsable || !validRect().contains(event->position())) {
        QLabel::mousePressEvent(event);
        return;
    }
    m_tracking = true;
    m_dragBegun = false;
    m_checkBtn->setDown(true);
}

void QVButtonBehaviorTextField::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_tracking) {
        QLabel::mouseMoveEvent(event);
        return;
    }
    // The first move after a press only marks the drag as begun and leaves the highlight alone;
    // the pointer's position counts from the second move on.
    if (!m_dragBegun) {
        m_dragBegun = true;
        return;
    }
    if (m_checkBtn)
        m_checkBtn->setDown(validRect().contains(event->position()));
}

void QVButtonBehaviorTextField::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_tracking || event->button() != Qt::LeftButton) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    m_tracking = false;
    // Read before the button is raised, since its down state is the only record of where the
    // pointer was last.
    const bool highlighted = m_checkBtn && m_checkBtn->isDown();
    if (m_checkBtn)
        m_checkBtn->setDown(false);
    if (highlighted)
        emit action(this);
}
