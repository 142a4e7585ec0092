/*
 * Turns pointer and key input on a row's header into requests to open or close its pane, and
 * paints the arrow, the press shade and the focus ring. The row never flips its own open state on
 * input: postOpenPane asks for the opposite of m_isOpen, and the state changes only through
 * setIsOpen. Hover, press and tracking are separate flags, because a press that began in the
 * header goes on while the pointer is outside it. The poll timer runs only during hover.
 */
#include "app/settings/QVSettingsTableRowView.h"

#include "app/settings/QVSettingsKeys.h"
#include "app/settings/QVSettingsTableCellView.h"
#include "library/SystemUtilities.h"
#include "library/interface/QVPressAccessible.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
// One function shared by all rows. While it is empty, pollHover asks QCursor.
std::function<QPoint()> &cursorPosition()
{
    static std::function<QPoint()> position;
    return position;
}

} // namespace

QVSettingsTableRowView::QVSettingsTableRowView(QWidget *table, qint64 tag, QWidget *parent)
    : QWidget(parent), m_table(table), m_tag(tag), m_cellView(new QVSettingsTableCellView(this))
{
    // A button that expands its pane, to screen readers.
    QVPressAccessible::installFor(
        "QVSettingsTableRowView", QAccessible::Button,
        [](QWidget *row) { static_cast<QVSettingsTableRowView *>(row)->postOpenPane(); },
        [](const QWidget *row, QAccessible::State &states) {
            const bool open = static_cast<const QVSettingsTableRowView *>(row)->isOpen();
            states.expandable = true;
            states.expanded = open;
            states.collapsed = !open;
        });
    // Without tracking, move events arrive only with a button held, and the hover would not end
    // when the pointer slides from the header down into the content.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    m_timer.setInterval(kHoverPollMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &QVSettingsTableRowView::pollHover);
}

void QVSettingsTableRowView::setCursorPositionForTesting(std::function<QPoint()> position)
{
    cursorPosition() = std::move(position);
}

double QVSettingsTableRowView::arrowGrey(bool dark, bool mouseDown)
{
    if (mouseDown)
        return dark ? 0.939 : 0.339;
    return dark ? 0.739 : 0.539;
}

double QVSettingsTableRowView::pressedGrey(bool dark)
{
    return dark ? 0.1 : 0.849;
}

void QVSettingsTableRowView::setIsOpen(bool open)
{
    const bool changed = open != m_isOpen;
    m_isOpen = open;
    update();
    if (changed && QAccessible::isActive()) {
        QAccessible::State state;
        // In a state change event the set flags name the states that changed, not their new
        // values. Opening and closing flip both, so both are set; the new values are read from the
        // row, which is why m_isOpen is assigned first.
        state.expanded = true;
        state.collapsed = true;
        QAccessibleStateChangeEvent event(this, state);
        QAccessible::updateAccessibility(&event);
    }
}

QRect QVSettingsTableRowView::highlightRect() const
{
    return QRect(0, 0, width(), QVSettingsTableCellView::kHeaderHeight);
}

void QVSettingsTableRowView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_cellView->setGeometry(rect());
}

void QVSettingsTableRowView::setMouseIsOver(bool over)
{
    // Returning early also keeps repeated moves from restarting the timer, which would put off the
    // next poll each time.
    if (m_mouseIsOver == over)
        return;
    m_mouseIsOver = over;
    if (over)
        m_timer.start();
    else
        m_timer.stop();
    update();
}

void QVSettingsTableRowView::pollHover()
{
    // The poll can only end a hover; enter and move events begin one.
    const QPoint global = cursorPosition() ? cursorPosition()() : QCursor::pos();
    if (!highlightRect().contains(mapFromGlobal(global)))
        setMouseIsOver(false);
}

void QVSettingsTableRowView::enterEvent(QEnterEvent *event)
{
    setMouseIsOver(highlightRect().contains(event->position().toPoint()));
    QWidget::enterEvent(event);
}

void QVSettingsTableRowView::leaveEvent(QEvent *event)
{
    setMouseIsOver(false);
    QWidget::leaveEvent(event);
}

void QVSettingsTableRowView::mouseMoveEvent(QMouseEvent *event)
{
    const bool inside = highlightRect().contains(event->position().toPoint());
    // While the press is held, the shade follows the pointer: it goes when the pointer is dragged
    // out of the header and returns when it comes back.
    if (m_tracking) {
        m_isMouseDown = inside;
        update();
    }
    setMouseIsOver(inside || m_tracking);
    QWidget::mouseMoveEvent(event);
}

void QVSettingsTableRowView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const bool inside = highlightRect().contains(event->position().toPoint());
    setMouseIsOver(inside);
    // The header covers y from 0 to 59, so a press at y 60 or below, in the content, starts no
    // tracking and its release posts nothing.
    m_tracking = inside;
    m_isMouseDown = inside;
    if (inside)
        setFocus(Qt::MouseFocusReason);
    update();
}

void QVSettingsTableRowView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_tracking) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Cleared before posting, so that a handler running during the post finds the row already
    // released.
    m_tracking = false;
    m_isMouseDown = false;
    if (highlightRect().contains(event->position().toPoint()))
        postOpenPane();
    update();
}

void QVSettingsTableRowView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        postOpenPane();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QVSettingsTableRowView::wheelEvent(QWheelEvent *event)
{
    // Scrolling moves the rows under the pointer, so the hover is dropped at once. The event is
    // then ignored so that it reaches the parent widgets, which can scroll.
    setMouseIsOver(false);
    event->ignore();
}

void QVSettingsTableRowView::focusInEvent(QFocusEvent *event)
{
    update();
    QWidget::focusInEvent(event);
}

void QVSettingsTableRowView::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

void QVSettingsTableRowView::postOpenPane()
{
    // A closed row with tag 2 posts openIt true and tag 2; once open, it posts false.
    platform::NotificationCenter::defaultCenter().post(platform::NotificationObject(m_table),
                                                       settingskeys::OpenPane{!m_isOpen, m_tag, this});
}

void QVSettingsTableRowView::paintEvent(QPaintEvent *)
{
    // The arrow shows under the pointer, and with the keyboard focus.
    if (!m_mouseIsOver && !hasFocus())
        return;
    const bool dark = appearanceIsDark(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect header = highlightRect();
    if (m_isMouseDown) {
        const double g = pressedGrey(dark);
        painter.fillRect(header, QColor::fromRgbF(float(g), float(g), float(g), 0.8f));
    }
    painter.save();
    // The arrow is drawn around its own centre, 30 px from the right edge and halfway down: at
    // (370, 30) for a width of 400. The path points right, and the quarter turn makes it point
    // down when open.
    painter.translate(header.x() + header.width() - 30, header.height() * 0.5);
    if (m_isOpen)
        painter.rotate(90);
    // The arrow path is given y-up: flip it into Qt's y-down space.
    painter.scale(1, -1);
    QPainterPath arrow;
    arrow.moveTo(-4.05, 9.23);
    arrow.lineTo(5, 1);
    arrow.lineTo(5, -1);
    arrow.lineTo(-4.05, -9.15);
    arrow.lineTo(-4, -6);
    arrow.lineTo(2, 0);
    arrow.lineTo(-4, 6);
    arrow.closeSubpath();
    const double g = arrowGrey(dark, m_isMouseDown);
    painter.fillPath(arrow, QColor::fromRgbF(float(g), float(g), float(g)));
    // Back to row coordinates, in which the focus ring is given.
    painter.restore();
    if (hasFocus()) {
        // The inset of 2 px leaves room for the outer half of the 1.5 px pen, which would
        // otherwise be clipped at the row's edges.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.drawRoundedRect(QRectF(header).adjusted(2, 2, -2, -2), 6, 6);
    }
}
