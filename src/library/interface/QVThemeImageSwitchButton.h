#pragma once

#include "library/interface/QVThemeImageSwitchTypeCell.h"

#include <QAbstractButton>

// An on/off switch drawn with images (QVThemeImageSwitchTypeCell). A press
// shows the pressed image while the pointer is inside; a release inside
// switches the state and sends clicked() once; a press that leaves before
// the release changes nothing. Space and the accessibility press act as a
// click. The state is also the button's checked state, for screen readers.
class QVThemeImageSwitchButton : public QAbstractButton
{
    Q_OBJECT
public:
    // The off image (the layout's image) and the on image (its alternate).
    QVThemeImageSwitchButton(const QString &offImageName, const QString &onImageName, QWidget *parent = nullptr);

    qint64 state() const { return m_state; }
    // Sets the state and shows its image, not pressed. Sends no action.
    void setNewState(qint64 state);

    QVThemeImageSwitchTypeCell &cell() { return m_cell; }
    // The image shown now.
    QPixmap currentImage() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void nextCheckState() override;

private:
    QVThemeImageSwitchTypeCell m_cell;
    qint64 m_state = 0;
};
