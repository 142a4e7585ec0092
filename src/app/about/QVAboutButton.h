#pragma once

#include <QPointer>
#include <QPushButton>

class QVAboutCntrl;

// The about window's button. It follows the mouse while pressed: leaving
// its rectangle takes the highlight off, coming back puts it on again, and
// the action goes only on a release inside. The controller's isPressed
// follows the highlight.
class QVAboutButton : public QPushButton
{
    Q_OBJECT
public:
    explicit QVAboutButton(const QString &text, QWidget *parent = nullptr);

    QPointer<QVAboutCntrl> cntrl;
    bool isMouseDownInButton() const { return m_isMouseDownInButton; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setInside(bool inside);

    bool m_isMouseDownInButton = false;
};
