/*
 * Implements a switch drawn from images, whose real value is m_state; Qt's checked flag merely
 * follows it. Mouse events go to m_cell, which tracks the press, and a release inside calls
 * click(). That leads through nextCheckState() to setNewState(), where state, flag, repaint and
 * accessibility event are kept together. Screen reader actions take the same path through click().
 */
#include "library/interface/QVThemeImageSwitchButton.h"

#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Qt's button answers Toggle by flipping the checked flag alone: the image,
// the state and the action stay behind. Here Press and Toggle both click.
class SwitchAccessible : public QAccessibleWidget
{
public:
    explicit SwitchAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::CheckBox) {}

    QAccessible::State state() const override
    {
        QAccessible::State st = QAccessibleWidget::state();
        st.checkable = true;
        st.checked = static_cast<QAbstractButton *>(widget())->isChecked();
        return st;
    }
    QString text(QAccessible::Text t) const override
    {
        // The value is read out as "1" or "0", from the same flag as the checked state.
        if (t == QAccessible::Value)
            return static_cast<QAbstractButton *>(widget())->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override
    {
        return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &actionName) override
    {
        if (actionName != pressAction() && actionName != toggleAction()) {
            QAccessibleWidget::doAction(actionName);
            return;
        }
        // click() goes through nextCheckState(), so the image and the state change along with the
        // flag.
        if (widget()->isEnabled())
            static_cast<QAbstractButton *>(widget())->click();
    }
};

QAccessibleInterface *switchFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("QVThemeImageSwitchButton") && object && object->isWidgetType())
        return new SwitchAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

QVThemeImageSwitchButton::QVThemeImageSwitchButton(const QString &offImageName, const QString &onImageName,
                                                   QWidget *parent)
    : QAbstractButton(parent)
{
    // A function-local static is initialised once, so the factory is installed with the first
    // button and not again for later ones.
    static const bool accessible = [] {
        QAccessible::installFactory(&switchFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(tr("Switch"));
    if (const auto images = QVThemeImageSwitchTypeCell::imagesWithDefaultImages(offImageName, onImageName))
        m_cell.setImages(*images);
    // Brings state, checked flag and image into step from the start.
    setNewState(0);
}

// Only state 1 counts as checked; any other value is kept in m_state but shows as unchecked.
void QVThemeImageSwitchButton::setNewState(qint64 state)
{
    const bool wasChecked = isChecked();
    m_state = state;
    // Keeps setChecked() from emitting toggled(). Clicks come through here too, so listeners
    // should use clicked(). The earlier blocking is put back afterwards, in case the caller had
    // signals blocked already.
    const bool wasBlocked = blockSignals(true);
    setChecked(state == 1);
    blockSignals(wasBlocked);
    update();
    if (wasChecked != isChecked()) {
        // A screen reader hears of a switch the program turned too.
        QAccessible::State changed;
        // In this event a set flag means "this has changed", not the new value, so it is true for
        // switching off as well.
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

QPixmap QVThemeImageSwitchButton::currentImage() const
{
    return m_cell.imageWithState(m_state, m_cell.isMouseDownInButton());
}

QSize QVThemeImageSwitchButton::sizeHint() const
{
    // Measured with the unpressed image, so the size hint does not vary during a press. A 32 x 32
    // pixmap at pixel ratio 2 gives 16 x 16.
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
        // An ignored event goes on to the parent widget.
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
    // A release counts only if the cell is tracking a press.
    if (event->button() != Qt::LeftButton || !m_cell.isTracking()) {
        event->ignore();
        return;
    }
    const bool inside = m_cell.mouseUp();
    update();
    // Letting go outside the button cancels the press.
    if (inside)
        click(); // switches the state (nextCheckState), then sends clicked()
}

void QVThemeImageSwitchButton::nextCheckState()
{
    // Replaces the base class's plain flip of the checked flag, which would leave m_state behind.
    setNewState(QVThemeImageSwitchTypeCell::nextState(m_state));
}
