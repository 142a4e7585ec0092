/*
 * Draws a plus sign that works as a button and animates it as the pointer, a press or a drag
 * changes its state. The event handlers and the drag calls set a few flags, and zoomAnimation()
 * turns these into target strokes, line width and shadow. The strokes in m_shown are what
 * paintEvent() draws, and a running animation moves them towards the target. A click or key press
 * ends in callPanel(), which posts a notification and opens nothing itself. The flags have to be
 * set before zoomAnimation() or currRect() is called, since both read them.
 */
#include "sources/list/QVAddBtnView.h"

#include "library/SystemUtilities.h"
#include "library/interface/QVAnimationFactor.h"
#include "library/interface/QVPressAccessible.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/AppPaths.h"
#include "platform/settings/StringTables.h"
#include "sources/model/QVSourceKeys.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

using namespace sourcekeys;

namespace {

constexpr double kRestSide = 77;
constexpr double kHoverSide = 100;
constexpr int kZoomMilliseconds = 300;

// Linear blend of two points: t = 0 gives a, t = 1 gives b. In a view 120 wide the left end of the
// plus goes from x = 21.5 at rest to 10 when hovered, so t = 0.5 puts it at 15.75.
QPointF lerp(const QPointF &a, const QPointF &b, double t)
{
    return a + (b - a) * t;
}

} // namespace

QVAddBtnView::QVAddBtnView(QWidget *parent) : QWidget(parent)
{
    // A push button to screen readers; Press opens the folder panel.
    QVPressAccessible::installFor("QVAddBtnView", QAccessible::Button,
                                  [](QWidget *button) { static_cast<QVAddBtnView *>(button)->callPanel(); });
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(false);
    // Hover is worked out from move events, which Qt sends without a pressed button when tracking
    // is on.
    setMouseTracking(true);
    setAccessibleName(platform::localizedString(QStringLiteral("add_source_button")));
    // Gives the strokes a shape before the first animation; resizeEvent() computes them again for
    // the real size.
    m_shown = fromPath();
    m_target = m_shown;
    platform::NotificationCenter::defaultCenter().observe<SourcesDidAdd>(
        QString::fromLatin1(platform::kBundleIdentifier), [this](const SourcesDidAdd &) { didAddSources(); }, this);
}

QVAddBtnView::~QVAddBtnView()
{
    // The observer's lambda captures this, so it must not outlive the view.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// Needs the hover and press flags to be current. A press dragged out of the square gives the small
// side. In a 120 by 120 view the square starts at 21.5 with side 77, or at 10 with side 100.
QRectF QVAddBtnView::currRect() const
{
    const double side = m_mouseIsHover && !m_mouseIsDownAndOut ? kHoverSide : kRestSide;
    return {(width() - side) / 2, (height() - side) / 2, side, side};
}

// Widget coordinates grow downwards: the square's bottom is its maxY.
QVAddBtnView::Strokes QVAddBtnView::plusIn(const QRectF &r)
{
    const double cx = r.center().x();
    const double cy = r.center().y();
    // The horizontal bar is split at the centre so that its halves match the two arms of the
    // arrow, index by index. Turning into the arrow, the inner ends slide down from the centre to
    // the tip. A changed stroke or point order here must be made in arrowIn() too.
    return {{{QPointF(cx, r.bottom()), QPointF(cx, r.top())},
             {QPointF(r.left(), cy), QPointF(cx, cy)},
             {QPointF(cx, cy), QPointF(r.right(), cy)}}};
}

QVAddBtnView::Strokes QVAddBtnView::arrowIn(const QRectF &r)
{
    const double cx = r.center().x();
    // The arms start 27 above the tip for side 77 and 50 above it for side 100.
    const double armY = r.bottom() - (r.height() - 50); // a - 50 above the tip
    return {{{QPointF(cx, r.bottom()), QPointF(cx, r.top())},
             {QPointF(r.left(), armY), QPointF(cx, r.bottom())},
             {QPointF(cx, r.bottom()), QPointF(r.right(), armY)}}};
}

QVAddBtnView::Strokes QVAddBtnView::fromPath() const
{
    return plusIn(currRect());
}

QVAddBtnView::Strokes QVAddBtnView::toPath() const
{
    return arrowIn(currRect());
}

QColor QVAddBtnView::color() const
{
    return appearanceIsDark(palette()) ? QColor::fromRgbF(0.867f, 0.867f, 0.867f)
                                       : QColor::fromRgbF(0.376f, 0.376f, 0.376f);
}

// Moves the sign to the state the flags describe. Line width and shadow change at once; the
// strokes alone are animated.
void QVAddBtnView::zoomAnimation()
{
    // Starting from the strokes on screen lets a new animation take over halfway through an old
    // one without a jump.
    m_from = m_shown;
    m_target = m_dropHighlight ? toPath() : fromPath();
    m_shadowOpacity = m_mouseIsDown && !m_mouseIsDownAndOut ? 0.0 : 0.3;
    m_lineWidth = (m_mouseIsHover && !m_mouseIsDownAndOut) || m_dropHighlight ? 7 : 5;
    // Two running animations would both write m_shown. Stopping early does not emit finished, so
    // the old end state is not applied.
    if (m_animation)
        m_animation->stop();
    const int duration = QVAnimationFactor::scaled(kZoomMilliseconds);
    if (duration <= 0) {
        // The target of the state at the end, as when the animation completes.
        m_shown = m_dropHighlight ? toPath() : fromPath();
        update();
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(duration);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const double t = value.toDouble();
        for (size_t s = 0; s < m_shown.size(); ++s)
            for (size_t p = 0; p < 2; ++p)
                m_shown[s][p] = lerp(m_from[s][p], m_target[s][p], t);
        update();
    });
    connect(animation, &QVariantAnimation::finished, this, [this] {
        m_shown = m_dropHighlight ? toPath() : fromPath();
        update();
    });
    // The animation deletes itself once stopped, and the QPointer then becomes null, which is why
    // the other methods test it before use.
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QVAddBtnView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // All strokes go into one path, so the translucent shadow does not get darker where they
    // cross.
    QPainterPath path;
    for (const auto &stroke : m_shown) {
        path.moveTo(stroke[0]);
        path.lineTo(stroke[1]);
    }
    QPen pen(color(), m_lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (m_shadowOpacity > 0) {
        // The shadow: 2 right and 2 down (the flipped (2, -2)), soft edges by
        // three wider passes of falling opacity.
        for (int pass = 3; pass >= 1; --pass) {
            QColor shadow(0, 0, 0);
            // With opacity 0.3 the passes have alpha 0.075, 0.1 and 0.15, from the widest to the
            // narrowest. For a line width of 5 their pens are 11, 9 and 7 wide.
            shadow.setAlphaF(float(m_shadowOpacity / (pass + 1)));
            QPen shadowPen(shadow, m_lineWidth + pass * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(shadowPen);
            painter.drawPath(path.translated(2, 2));
        }
    }
    painter.setPen(pen);
    painter.drawPath(path);
    if (hasFocus()) {
        QPen focus(palette().color(QPalette::Highlight), 1, Qt::DotLine);
        painter.setPen(focus);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(currRect().adjusted(-8, -8, 8, 8), 8, 8);
    }
}

void QVAddBtnView::didAddSources()
{
    m_tracksHover = false;
}

void QVAddBtnView::animateIn(bool highlight)
{
    m_dropHighlight = highlight;
    if (highlight) {
        // While a drag is over the drop area, pointer moves must not change the hover state.
        m_tracksHover = false;
        zoomAnimation();
    } else {
        zoomAnimation();
        m_tracksHover = true;
    }
}

void QVAddBtnView::animateDropped()
{
    // Goes back to the plus but leaves hover tracking as it is, unlike animateIn(false).
    m_dropHighlight = false;
    zoomAnimation();
}

void QVAddBtnView::callPanel()
{
    platform::NotificationCenter::defaultCenter().post(QString(kAddFoldersAction), AddFoldersAction{});
}

void QVAddBtnView::resetAddingSources()
{
    // This view observes the same notification and object, so its own didAddSources() hears the
    // post as well.
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(platform::kBundleIdentifier), SourcesDidAdd{});
}

void QVAddBtnView::mouseEntered()
{
    // Called for each move inside the square; without the hover test every move would restart the
    // animation.
    if (m_dropHighlight || m_mouseIsHover)
        return;
    m_mouseIsHover = true;
    zoomAnimation();
}

void QVAddBtnView::mouseExited()
{
    if (m_dropHighlight)
        return;
    if (m_mouseIsDown) {
        m_mouseIsDownAndOut = true;
        zoomAnimation();
    } else if (m_mouseIsHover) {
        m_mouseIsHover = false;
        zoomAnimation();
    }
}

void QVAddBtnView::enterEvent(QEnterEvent *event)
{
    if (m_tracksHover && currRect().contains(event->position()))
        mouseEntered();
}

void QVAddBtnView::leaveEvent(QEvent *)
{
    // During a press the drag handling decides whether the pointer is in or out, so a leave is
    // ignored here.
    if (m_tracksHover && !m_mouseIsDown)
        mouseExited();
}

void QVAddBtnView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_mouseIsDown = true;
    // The first move after a press is skipped, so a slight shift while clicking does not count as
    // a drag.
    m_firstDragIgnored = false;
    zoomAnimation();
}

void QVAddBtnView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_mouseIsDown) {
        // Hover follows the square, not the whole view.
        if (!m_tracksHover)
            return;
        if (currRect().contains(event->position()))
            mouseEntered();
        else
            mouseExited();
        return;
    }
    if (!m_firstDragIgnored) {
        m_firstDragIgnored = true;
        return;
    }
    manageMouseDragged(event->position());
}

void QVAddBtnView::manageMouseDragged(const QPointF &position)
{
    // Coming back into the square restores the hover and pressed look, so a release there still
    // counts as a click.
    if (currRect().contains(position)) {
        if (m_mouseIsDownAndOut) {
            m_mouseIsDownAndOut = false;
            m_mouseIsHover = true;
            zoomAnimation();
        }
        return;
    }
    m_mouseIsHover = false;
    m_mouseIsDownAndOut = true;
    zoomAnimation();
}

void QVAddBtnView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_mouseIsDown) {
        event->ignore();
        return;
    }
    manageMouseUp(event->position());
}

void QVAddBtnView::manageMouseUp(const QPointF &position)
{
    m_mouseIsDown = false;
    m_mouseIsDownAndOut = false;
    // Dragging out cleared the hover flag, so a release outside skips the panel and animates back
    // to rest.
    if (m_mouseIsHover) {
        if (currRect().contains(position))
            callPanel();
        // The pressed look ends; hovering stays until the pointer moves.
        m_shadowOpacity = 0.3;
        update();
        return;
    }
    zoomAnimation();
}

void QVAddBtnView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        callPanel();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QVAddBtnView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update(); // the stroke colour follows the appearance
    QWidget::changeEvent(event);
}

void QVAddBtnView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The square stays centred: the sign of the present state, at once.
    if (m_animation)
        m_animation->stop();
    // Strokes are kept in widget coordinates, so a new size makes the old ones wrong. The
    // animation is stopped first because it would go on towards a target of the old size.
    m_shown = m_dropHighlight ? toPath() : fromPath();
}

void QVAddBtnView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shown again (the last source was removed): the pointer is followed
    // again, as a rebuilt tracking area would.
    m_tracksHover = true;
}

void QVAddBtnView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // No leave event comes while hidden: the sign comes back at rest.
    m_mouseIsHover = false;
    m_mouseIsDown = false;
    m_mouseIsDownAndOut = false;
    m_shadowOpacity = 0.3;
    m_lineWidth = m_dropHighlight ? 7 : 5;
    if (m_animation)
        m_animation->stop();
    // Computed after the flags are cleared, as currRect() then gives the 77 square. A drop
    // highlight is kept, so the arrow stays if one was shown.
    m_shown = m_dropHighlight ? toPath() : fromPath();
}
