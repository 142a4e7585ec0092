#include "library/interface/QVThemeImageSwitchButton.h"

#include <QMouseEvent>
#include <QPainter>

QVThemeImageSwitchButton::QVThemeImageSwitchButton(const QString &offImageName, const QString &onImageName,
                                                   QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(tr("Switch"));
    if (const auto images = QVThemeImageSwitchTypeCell::imagesWithDefaultImages(offImageName, onImageName))
        m_cell.setImages(*images);
    setNewState(0);
}

void QVThemeImageSwitchButton::setNewState(qint64 state)
{
    m_state = state;
    const bool wasBlocked = blockSignals(true);
    setChecked(state == 1);
    blockSignals(wasBlocked);
    update();
}

QPixmap QVThemeImageSwitchButton::currentImage() const
{
    return m_cell.imageWithState(m_state, m_cell.isMouseDownInButton());
}

QSize QVThemeImageSwitchButton::sizeHint() const
{
    const QPixmap image = m_cell.imageWithState(m_state, false);
    return image.isNull() ? QSize(16, 16) : image.deviceIndependentSize().toSize();
}

void QVThemeImageSwitchButton::paintEvent(QPaintEvent *)
{
    const QPixmap image = currentImage();
    if (image.isNull())
        return;
    // No scaling: the image at its own size, centred.
    QPainter painter(this);
    const QSizeF size = image.deviceIndependentSize();
    painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), image);
}

void QVThemeImageSwitchButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_cell.mouseDown(rect().contains(event->position().toPoint()));
    update();
}

void QVThemeImageSwitchButton::mouseMoveEvent(QMouseEvent *event)
{
    if (m_cell.mouseDragged(rect().contains(event->position().toPoint())))
        update();
}

void QVThemeImageSwitchButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_cell.isTracking()) {
        event->ignore();
        return;
    }
    const bool inside = m_cell.mouseUp();
    update();
    if (inside)
        click(); // switches the state (nextCheckState), then sends clicked()
}

void QVThemeImageSwitchButton::nextCheckState()
{
    setNewState(QVThemeImageSwitchTypeCell::nextState(m_state));
}
