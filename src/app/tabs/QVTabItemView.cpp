/*
 * Draws one tab by hand and turns a click, a key or a screen reader's Press into the choice of
 * that tab. All three end in chooseTab, which starts the spinner and then posts two notices with
 * the tab's tag; it does not mark the tab selected itself. The spinner runs until a
 * StopTabProgressIndicator notice for this tab arrives, from whatever thread. Painting puts
 * together what the other methods leave behind: the fade-in's opacity, the selection, the focus
 * and the spinner's clock.
 */
#include "app/tabs/QVTabItemView.h"

#include "app/tabs/QVTabKeys.h"
#include "app/tabs/QVTabSettings.h"
#include "library/interface/QVAnimationFactor.h"
#include "library/interface/QVPressAccessible.h"
#include "library/interface/QVInterfaceUtilities.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/threads/MainThread.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>

#include <cmath>

namespace {

// Caps Lock, Num Lock and the like never refuse a click.
constexpr Qt::KeyboardModifiers kRefusingModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

} // namespace

QVTabItemView::QVTabItemView(const QRect &rect, const std::shared_ptr<QVTabSettings> &tabInfo, QWidget *parent)
    : QVTabSuperview(rect, tabInfo, parent), m_title(tabInfo ? tabInfo->name() : QString()),
      m_titleFont(QVInterfaceUtilities::systemFont(kTitlePointSize))
{
    // A page tab to screen readers: selected or not, and Press chooses it.
    QVPressAccessible::installFor(
        "QVTabItemView", QAccessible::PageTab, [](QWidget *tab) { static_cast<QVTabItemView *>(tab)->chooseTab(); },
        [](const QWidget *tab, QAccessible::State &states) {
            states.selectable = true;
            states.selected = static_cast<const QVTabItemView *>(tab)->isSelected();
        });
    // Tab reaches it; a click chooses it without taking the focus from where it is.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(m_title);
    m_spinnerTimer.setInterval(kSpinnerFrameMs);
    // A tick only asks for a repaint of the spinner's square. The picture follows from the clock's
    // elapsed time, so late ticks make it coarser but not slower.
    connect(&m_spinnerTimer, &QTimer::timeout, this, [this] { update(spinnerRect()); });

    // A scaled duration of zero or less means no fade: the tab is opaque from its first paint.
    const int duration = QVAnimationFactor::scaled(kFadeInMs);
    if (duration <= 0) {
        m_opacity = 1;
    } else {
        m_fadeIn = new QVariantAnimation(this);
        m_fadeIn->setStartValue(0.0);
        m_fadeIn->setEndValue(1.0);
        m_fadeIn->setDuration(duration);
        connect(m_fadeIn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_opacity = value.toDouble();
            update();
        });
        connect(m_fadeIn, &QVariantAnimation::finished, this, [this] {
            m_opacity = 1;
            // The animation deletes itself when it stops, so the pointer must not outlive this
            // point.
            m_fadeIn = nullptr;
            update();
        });
        m_fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
    }
    updateToolTip();
}

QVTabItemView::~QVTabItemView()
{
    // Takes away the stop observer of a tab destroyed while its spinner still runs.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

bool QVTabItemView::isLastTab() const
{
    const QWidget *bar = parentWidget();
    // The last tab is the one whose right edge meets the bar's: in a bar 600 wide, a tab at 400
    // with width 200 is last, one at 200 is not. The tabs must fill the bar exactly, or the last
    // one also draws a line to a neighbour.
    return bar && geometry().x() + geometry().width() == bar->width();
}

QRect QVTabItemView::spinnerRect() const
{
    // 4 points in from the right edge, centred vertically.
    return QRect(width() - 4 - kSpinnerSize, (height() - kSpinnerSize) / 2, kSpinnerSize, kSpinnerSize);
}

void QVTabItemView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    const double w = width();
    const double h = height();
    painter.fillRect(QRectF(0, 0, w, h), fillColor());

    // The line under the tab and, but on the last tab, the one to its neighbour.
    painter.fillRect(QRectF(0, h - 1, w, 1), strokeColor());
    if (!isLastTab())
        painter.fillRect(QRectF(w - 1, 0, 1, h), strokeColor());

    // kTitleInset is the margin of both sides together, half of it on each; a tab no wider than
    // that shows no title.
    const double titleWidth = w - kTitleInset;
    if (titleWidth > 0 && !m_title.isEmpty()) {
        const QFontMetricsF metrics(m_titleFont);
        const double titleHeight = QVInterfaceUtilities::sharedControl()->sizeOfString(m_title, m_titleFont).height();
        const QRectF titleRect((w - titleWidth) / 2, (h - (titleHeight + 2)) / 2, titleWidth, titleHeight + 2);
        painter.setFont(m_titleFont);
        painter.setPen(titleColor());
        painter.drawText(titleRect, Qt::AlignHCenter | Qt::AlignTop,
                         metrics.elidedText(m_title, Qt::ElideRight, titleWidth));
    }

    if (m_spinnerRunning)
        paintSpinner(painter);

    if (hasFocus()) {
        // The frame is drawn at full strength even during the fade-in. Its pen is 2 wide and
        // centred on the outline: in a tab 100 wide the outline runs from 2 to 97 and the ink from
        // 1 to 98, clear of the line at 99.
        painter.setOpacity(1);
        QPen focus(palette().color(QPalette::Highlight), 2);
        painter.setPen(focus);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(2, 2, w - 5, h - 5));
    }
}

void QVTabItemView::paintSpinner(QPainter &painter) const
{
    const QRectF box = spinnerRect();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mainOnColor());
    painter.drawEllipse(box);

    // Each dot starts its fade 0.07 s after the one before, so the brightest
    // one goes round; a dot not started yet is not drawn.
    const double seconds = m_spinnerClock.isValid() ? m_spinnerClock.elapsed() / 1000.0 : 0;
    // setOpacity replaces the value rather than multiplying it, so the fade-in's opacity is read
    // once here and multiplied into each dot's.
    const double baseOpacity = painter.opacity();
    painter.translate(box.center());
    for (int i = 0; i < kSpinnerDots; ++i) {
        const double phase = seconds - i * kSpinnerInstanceDelay;
        if (phase >= 0) {
            // Falls from 1 to 0 over one period, then jumps back: a quarter of a period gives
            // 0.75, and so does one and a quarter.
            const double opacity = 1 - std::fmod(phase, kSpinnerFadeSeconds) / kSpinnerFadeSeconds;
            painter.setOpacity(baseOpacity * opacity);
            painter.setBrush(m_spinnerDotColor);
            // The origin is the circle's centre, so the dot's outer end touches the edge.
            painter.drawRoundedRect(QRectF(-1, kSpinnerSize / 2.0 - 5, 2, 5), 1, 1);
        }
        // Turns for undrawn dots too, so each index keeps its place on the circle.
        painter.rotate(360.0 / kSpinnerDots);
    }
    painter.restore();
}

void QVTabItemView::resizeEvent(QResizeEvent *event)
{
    QVTabSuperview::resizeEvent(event);
    updateToolTip();
}

void QVTabItemView::updateToolTip()
{
    // Cleared first, so a tab that has grown wide enough for its title loses the tip.
    setToolTip(QString());
    const double titleWidth = QVInterfaceUtilities::sharedControl()->sizeOfString(m_title, m_titleFont).width();
    if (!m_title.isEmpty() && titleWidth >= width() - kTitleInset)
        setToolTip(m_title);
}

void QVTabItemView::mousePressEvent(QMouseEvent *event)
{
    // An ignored press goes on to the parent widget.
    if (event->button() != Qt::LeftButton || (event->modifiers() & kRefusingModifiers)) {
        event->ignore();
        return;
    }
    event->accept();
    // A press on the selected tab is taken but not armed, so its release chooses nothing.
    if (isSelected() || !QRectF(rect()).contains(event->position()))
        return;
    m_mouseIsDown = true;
    drawTabHighlight();
}

void QVTabItemView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // Needs the armed press as well as a release inside the tab: dragging off before letting go
    // cancels the choice.
    const bool chosen = m_mouseIsDown && QRectF(rect()).contains(event->position());
    removeTabHighlight();
    m_mouseIsDown = false;
    // Comes last, so the highlight and the flag are already reset when the notices go out.
    if (chosen)
        chooseTab();
}

void QVTabItemView::chooseTab()
{
    if (isSelected())
        return;
    const auto settings = tabSettings();
    const int tag = settings ? settings->tag() : 0;
    // The spinner comes before the notices, so it is on the screen before their observers start to
    // work.
    manageSpinner();
    auto &center = platform::NotificationCenter::defaultCenter();
    // The first notice has the parent widget as its object, the second a fixed string, so an
    // observer of the second needs no pointer to the bar.
    center.post(static_cast<const void *>(parentWidget()), tabkeys::UpdateTabSelection{{tag}});
    center.post(QString(tabkeys::kSelectedTabDidChange), tabkeys::SelectedTabDidChange{{tag}});
}

void QVTabItemView::setSelected(bool selected)
{
    // Compared before the base class gets the new value.
    const bool changed = selected != isSelected();
    QVTabSuperview::setSelected(selected);
    if (changed && QAccessible::isActive()) {
        QAccessible::State state;
        // The event's state names the flags that changed, not their new values, so this is true
        // for a deselection too.
        state.selected = true;
        QAccessibleStateChangeEvent event(this, state);
        QAccessible::updateAccessibility(&event);
    }
}

void QVTabItemView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Enter on the keypad carries a keypad modifier, which is not among the refusing ones;
    // Shift+Return goes to the base class.
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)
        && !(event->modifiers() & kRefusingModifiers)) {
        event->accept();
        chooseTab();
        return;
    }
    QVTabSuperview::keyPressEvent(event);
}

void QVTabItemView::focusInEvent(QFocusEvent *event)
{
    QVTabSuperview::focusInEvent(event);
    // The focus frame is part of the painting, so gaining or losing the focus needs a repaint.
    update();
}

void QVTabItemView::focusOutEvent(QFocusEvent *event)
{
    QVTabSuperview::focusOutEvent(event);
    update();
}

void QVTabItemView::manageSpinner()
{
    // One observer at most: choosing the tab again before the stop only restarts the animation.
    if (!m_observingStop) {
        QPointer<QVTabItemView> self(this);
        m_stopToken = platform::NotificationCenter::defaultCenter().observe<tabkeys::StopTabProgressIndicator>(
            static_cast<const void *>(static_cast<QWidget *>(this)),
            [self](const tabkeys::StopTabProgressIndicator &) {
                // Posted from any thread; the spinner is the main thread's.
                platform::runOnMainAndWait([self] {
                    // The tab may be destroyed before the main thread gets here.
                    if (self)
                        self->stopSpinner();
                });
            },
            this);
        m_observingStop = true;
    }
    startSpinnerAnimation();
}

void QVTabItemView::startSpinnerAnimation()
{
    m_spinnerRunning = true;
    m_spinnerDotColor = spinnerDotColor();
    // Restarts the phase at zero, so the dots appear one after another again.
    m_spinnerClock.start();
    if (isVisible())
        m_spinnerTimer.start();
    // Drawn now, before the pane starts switching views; no nested event loop.
    repaint();
}

void QVTabItemView::stopSpinner()
{
    // Dropped even when no spinner runs, so that the next manageSpinner registers afresh; a second
    // call finds both flags false and does nothing.
    if (m_observingStop) {
        platform::NotificationCenter::defaultCenter().removeObserver(m_stopToken);
        m_observingStop = false;
    }
    if (!m_spinnerRunning)
        return;
    m_spinnerRunning = false;
    m_spinnerTimer.stop();
    update();
}

void QVTabItemView::showEvent(QShowEvent *event)
{
    QVTabSuperview::showEvent(event);
    // The clock went on while the tab was hidden, so the spinner resumes at the current phase.
    if (m_spinnerRunning)
        m_spinnerTimer.start();
}

void QVTabItemView::hideEvent(QHideEvent *event)
{
    // Only the ticks stop; m_spinnerRunning stays set, which lets showEvent start them again.
    m_spinnerTimer.stop();
    QVTabSuperview::hideEvent(event);
}

void QVTabItemView::viewDidChangeEffectiveAppearance()
{
    QVTabSuperview::viewDidChangeEffectiveAppearance();
    // The dots' colour is cached when the spinner starts, so a change of appearance has to fetch
    // it anew.
    if (m_spinnerRunning)
        m_spinnerDotColor = spinnerDotColor();
}
