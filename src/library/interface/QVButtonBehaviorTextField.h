#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>

// The text of a check box, set beside it as a label of its own: a press on
// the text highlights the box, dragging off and on again follows the
// pointer, and a release while highlighted sends action(). Connect action to
// the box's click() to make the text toggle it. A click on the text of a
// hidden or disabled box, or beside the text, is an ordinary label click.
// The text is plain text (a file name never turns into markup).
class QVButtonBehaviorTextField : public QLabel
{
    Q_OBJECT
public:
    explicit QVButtonBehaviorTextField(const QString &text = QString(), QWidget *parent = nullptr);

    void setCheckBtn(QAbstractButton *checkBtn);
    QAbstractButton *checkBtn() const { return m_checkBtn; }

    // The text's width in the field's font plus 2, at (0, 0), as high as
    // the check box (0 without one).
    QRectF validRect() const;

signals:
    void action(QVButtonBehaviorTextField *sender);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointer<QAbstractButton> m_checkBtn;
    bool m_tracking = false;
    bool m_dragBegun = false;
};
