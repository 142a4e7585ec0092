// The content pane's presentation of the duplicates tab (the not-watching,
// list and busy rules) and its head message.
#include "app/content/QVContentViewCntrl.h"

#include "library/interface/QVAnimationFactor.h"
#include "library/interface/QVAttributedString.h"
#include "library/interface/QVImageCatalog.h"
#include "library/interface/QVInfoPopover.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/StringTables.h"
#include "platform/threads/MainThread.h"
#include "results/QVResultCntrl.h"
#include "results/list/QVNoDupesViewCntrl.h"
#include "results/list/QVResultBackView.h"
#include "results/list/QVWorkingProgressView.h"
#include "sources/model/QVSourceItem.h"
#include "library/SystemUtilities.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

namespace {

// A widget about to appear starts transparent, so that it fades in.
void prepareFadeIn(QWidget *widget)
{
    // A widget already on show keeps its opacity, or it would blink out. Call this before show(),
    // since afterwards it does nothing.
    if (!widget->isHidden())
        return;
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(0.0);
}

} // namespace

// Starts from the present opacity, so turning back a fade halfway continues from there, say from
// 0.4 to 1.0, without a jump. The result is null when nothing had to be animated. A returned
// animation deletes itself once stopped, so a caller keeping it needs a pointer that notices.
QVariantAnimation *QVContentViewCntrl::fade(QWidget *widget, double to, int milliseconds, std::function<void()> completion)
{
    // Only light widgets fade (overlays, the no-duplicates box, the message):
    // never the live table. A widget without an effect is fully opaque.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    const double current = effect ? effect->opacity() : 1.0;
    const int duration = QVAnimationFactor::scaled(milliseconds);
    // With no time to fade, a widget not on screen or the opacity already reached, the end state
    // is set at once and the completion runs before fade() returns. Callers must therefore set
    // their "animating" flags before the call.
    if (duration <= 0 || !widget->isVisible() || qAbs(current - to) < 0.001) {
        if (to >= 1.0) {
            if (effect)
                widget->setGraphicsEffect(nullptr);
        } else {
            if (!effect) {
                effect = new QGraphicsOpacityEffect(widget);
                widget->setGraphicsEffect(effect);
            }
            effect->setOpacity(to);
        }
        if (completion)
            completion();
        return nullptr;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        effect->setOpacity(current);
        widget->setGraphicsEffect(effect);
    }
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(duration);
    animation->setStartValue(current);
    animation->setEndValue(to);
    // Another fade of the same widget may remove the effect while this one runs, so it is reached
    // through a guarded pointer.
    QPointer<QGraphicsOpacityEffect> guard(effect);
    connect(animation, &QVariantAnimation::valueChanged, this, [guard](const QVariant &value) {
        if (guard)
            guard->setOpacity(value.toDouble());
    });
    QPointer<QWidget> target(widget);
    // finished comes only when the animation reaches its end; stopping it midway drops the
    // completion, which showNOupesView() relies on. At full opacity the effect is removed, so the
    // widget paints directly again.
    connect(animation, &QVariantAnimation::finished, this, [target, to, completion] {
        if (target && to >= 1.0)
            target->setGraphicsEffect(nullptr);
        if (completion)
            completion();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

void QVContentViewCntrl::queueEvaluation(const std::weak_ptr<QVContentViewCntrl> &weak,
                                         const std::shared_ptr<Pending> &pending, bool accessory)
{
    // Any thread. The first change of a burst queues one evaluation a short
    // while later on the main thread; the changes until then ride along.
    std::atomic<bool> &flag = accessory ? pending->accessory : pending->progress;
    // exchange() gives the old value, so of several threads arriving together exactly one sees
    // false and queues. The flags live in a shared Pending, which the queued work keeps alive even
    // if the pane is gone.
    if (flag.exchange(true))
        return;
    platform::runOnMain([weak, pending, accessory] {
        QTimer::singleShot(kCoalesceMs, [weak, pending, accessory] {
            (accessory ? pending->accessory : pending->progress) = false;
            // The timer is not tied to the pane and fires after its end too. The lock answers null
            // then, and otherwise keeps the pane alive through the evaluation.
            const std::shared_ptr<QVContentViewCntrl> self = weak.lock();
            if (!self)
                return;
            if (accessory)
                self->setupAccessoryViews();
            else
                self->showProgressView();
        });
    });
}

// Works only while a shared_ptr owns the pane; otherwise the weak pointer is empty and the
// evaluation does nothing.
void QVContentViewCntrl::scheduleAccessoryViews()
{
    queueEvaluation(weak_from_this(), m_pending, true);
}

void QVContentViewCntrl::scheduleProgressView()
{
    queueEvaluation(weak_from_this(), m_pending, false);
}

// Called at the end of the overlay and list switches. While either still runs this returns, and
// the one that ends last queues the evaluation put off meanwhile.
void QVContentViewCntrl::presentationAnimationEnded()
{
    if (m_showNoDupeViewIsAnimating || m_notWatchingAnimating || !m_evaluateAfterAnimation)
        return;
    m_evaluateAfterAnimation = false;
    scheduleAccessoryViews();
}

void QVContentViewCntrl::setupAccessoryViews()
{
    if (!m_view)
        return;
    // A switch that is still animating finishes first; this evaluation then
    // runs again (once, however many came meanwhile).
    if (m_showNoDupeViewIsAnimating || m_notWatchingAnimating) {
        m_evaluateAfterAnimation = true;
        return;
    }
    ++m_accessoryRuns;
    const std::shared_ptr<QVSourceItem> record = sourceItem();
    // A folder gone from its path is covered whatever its result holds: none
    // of its copies is offered for removal until it is back.
    const bool missing = record && record->folderIsMissing();
    // A switched-off folder with 3 copies is covered, one with none is not; a missing folder is
    // covered with any count.
    const bool wanted = missing || (record && !record->switchIsOn() && record->dupesCount() != 0);
    if (auto *message = qobject_cast<QLabel *>(m_notWatchingView)) {
        message->setText(platform::localizedString(missing ? QStringLiteral("folder_missing_info")
                                                           : QStringLiteral("not_watching_info")));
        message->setAccessibleName(message->text());
    }
    updateRemoveDupesBtn();

    // m_notWatchingShown remembers the state reached, so an evaluation that changes nothing starts
    // no new fade. When the overlay is wanted and already up, only its text, the remove button and
    // the busy overlay are refreshed.
    if (wanted && !m_notWatchingShown) {
        layoutNotWatchingViews();
        m_notWatchingShown = true;
        // Set before fade(), whose completion may run at once and clear it; set afterwards it
        // would stay true and block later evaluations.
        m_notWatchingAnimating = true;
        prepareFadeIn(m_vibrantView);
        prepareFadeIn(m_notWatchingView);
        m_vibrantView->show();
        m_vibrantView->raise();
        m_notWatchingView->show();
        // Raised after the backdrop, so the message lies above it.
        m_notWatchingView->raise();
        // Both views fade together; the list rule follows the second.
        fade(m_vibrantView, 1.0, kOverlayFadeMs, nullptr);
        fade(m_notWatchingView, 1.0, kOverlayFadeMs, [this] {
            m_notWatchingAnimating = false;
            showNOupesView();
            // showNOupesView() may just have started its own fade; this call then returns, and
            // that fade's completion makes it again.
            presentationAnimationEnded();
        });
    } else if (!wanted && m_notWatchingShown) {
        m_notWatchingAnimating = true;
        fade(m_vibrantView, 0.0, kOverlayFadeMs, nullptr);
        fade(m_notWatchingView, 0.0, kOverlayFadeMs, [this] {
            m_vibrantView->hide();
            m_notWatchingView->hide();
            // Cleared only when the overlay has gone. The showProgressView() at the end of this
            // evaluation may therefore still see it set, which is why another is scheduled below.
            m_notWatchingShown = false;
            m_notWatchingAnimating = false;
            showNOupesView();
            // The busy overlay may be wanted now that this one is gone.
            scheduleProgressView();
            presentationAnimationEnded();
        });
    } else if (!wanted) {
        showNOupesView();
    }
    // Comes last because it reads m_notWatchingShown, which the branches above may have changed.
    showProgressView();
}

// Swaps the list and its header with the no-duplicates box. A list being loaded counts as wanted
// even with no copies yet, so the box does not flash up in between.
void QVContentViewCntrl::showNOupesView()
{
    const std::shared_ptr<QVSourceItem> record = sourceItem();
    const bool listWanted = (record && record->dupesCount() != 0) || m_isLoadingItemsToShow;
    // A fade still running for the choice before ends here, its completion
    // with it: run to its end, it hid the list or the box after this choice
    // showed it, and an emptied list stood above the box.
    if (m_noDupesFade)
        m_noDupesFade->stop();
    // What is wanted is shown now and the other hidden only when the fade ends. The box alone
    // changes opacity, and the list appears or vanishes behind it.
    if (listWanted) {
        m_resultSplitView->show();
        m_headerView->show();
    } else {
        prepareFadeIn(m_noDupesView);
        m_noDupesView->show();
    }
    // Set before fade() for the same reason as in setupAccessoryViews(). If an earlier fade was
    // stopped above, its completion never clears the flag, and this one's does.
    m_showNoDupeViewIsAnimating = true;
    m_noDupesFade = fade(m_noDupesView, listWanted ? 0.0 : 1.0, kOverlayFadeMs, [this, listWanted] {
        if (listWanted) {
            m_noDupesView->hide();
        } else {
            m_resultSplitView->hide();
            m_headerView->hide();
        }
        assignNoDupesVariable();
        m_showNoDupeViewIsAnimating = false;
        layoutNotWatchingViews();
        presentationAnimationEnded();
    });
}

void QVContentViewCntrl::assignNoDupesVariable()
{
    const std::shared_ptr<QVSourceItem> record = sourceItem();
    if (!record || !m_noDupesCntrl)
        return;
    QVResultBackView *box = m_noDupesCntrl->backView();
    box->setShowHiddenBtn(record->hiddenDupesCount() == 0);
    box->setSwitchIsOn(record->switchIsOn());
}

// The busy overlay appears only while no item is shown, the not-watching overlay is not up, and
// accepted copies are asked for or stored results are loading.
void QVContentViewCntrl::showProgressView()
{
    if (!m_view)
        return;
    ++m_progressRuns;
    const std::shared_ptr<QVSourceItem> record = sourceItem();
    const bool shown = record && record->allItemsShownCount() == 0 && !m_notWatchingShown
                       && (record->showAcceptedDupes() || record->isLoadingStored());
    if (shown) {
        layoutNotWatchingViews();
        prepareFadeIn(m_workingProgressView);
        m_workingProgressView->show();
        m_workingProgressView->raise();
    }
    // Fades of quick successive decisions can overlap. If run 5 shows the overlay and run 6 hides
    // it, the completion of 5 finds m_progressRuns at 6 and leaves the visibility to run 6.
    const quint64 decision = m_progressRuns;
    fade(m_workingProgressView, shown ? 1.0 : 0.0, kDefaultFadeMs, [this, shown, decision] {
        // Only the latest decision sets the end state.
        if (decision == m_progressRuns)
            m_workingProgressView->setHidden(!shown);
    });
}

// ---- Head message ---------------------------------------------------------------

void QVContentViewCntrl::emptyInfoField()
{
    // Hiding also prepares the next message: prepareFadeIn() acts on a hidden field only.
    m_headInfoTextFld->clear();
    m_headInfoTextFld->hide();
    m_timer->stop();
}

// setChecked() emits no clicked(), so the handler is called directly. If it refuses, it puts this
// button back as well.
void QVContentViewCntrl::showHiddenBtnDidClick(const resultlistkeys::ShowHiddenBtnDidClick &notice)
{
    m_showDupesBtn->setChecked(notice.state == 1);
    showHiddenDidClick(m_showDupesBtn);
}

void QVContentViewCntrl::showHiddenDidClick(QAbstractButton *sender)
{
    const bool state = sender && sender->isChecked();
    if (m_isLoadingHiddenItems) {
        // Still loading the accepted copies: the click is refused.
        if (sender) {
            // The button has already flipped when this runs: a click on an unchecked one gives
            // state true, and false is put back. The signals are blocked so that the correction is
            // not taken for another change.
            const QSignalBlocker blocker(sender);
            sender->setChecked(!state);
        }
        return;
    }
    const std::shared_ptr<QVSourceItem> record = sourceItem();
    if (!record)
        return;
    record->setShowAcceptedDupes(state);
    // A message still being timed goes together with its timer, which would otherwise run on into
    // the next message.
    if (m_timer->isActive())
        emptyInfoField();
    // The message appears only when showing was turned on and there is nothing hidden to show. The
    // result controller is told either way.
    if (record->showAcceptedDupes() && record->hiddenDupesCount() == 0) {
        m_headInfoTextFld->setText(platform::localizedString(QStringLiteral("no_hidden_files")));
        prepareFadeIn(m_headInfoTextFld);
        m_headInfoTextFld->show();
        fade(m_headInfoTextFld, 1.0, kDefaultFadeMs, nullptr);
        m_timer->start();
    }
    if (m_resultCntrl)
        m_resultCntrl->showHiddenFiles();
}

// The record tells whether marking is under way, so the same call serves to show the message and
// to take it away. No timer is started here: the message stays until the field is emptied.
void QVContentViewCntrl::showMarkingHiddenInfo()
{
    const std::shared_ptr<QVSourceItem> record = sourceItem();
    if (record && record->toggleVisibilityIsWorking()) {
        if (m_timer->isActive())
            emptyInfoField();
        m_headInfoTextFld->setText(platform::localizedString(QStringLiteral("marking_hidden_info")));
        prepareFadeIn(m_headInfoTextFld);
        m_headInfoTextFld->show();
        fade(m_headInfoTextFld, 1.0, kDefaultFadeMs, nullptr);
    } else {
        emptyInfoField();
    }
}

// Puts the image wherever the text holds "[image]". "Click [image] to show" splits into two pieces
// with one image between them; n pieces take n - 1 images, and text without the marker loads none.
QVAttributedString QVContentViewCntrl::helpTextWithImage(const QString &text, const QString &imageName,
                                                         const QVTextAttributes &attributes)
{
    constexpr int kSide = 16;
    const QString marker = QStringLiteral("[image]");
    QVAttributedString message;
    const QStringList pieces = text.split(marker);
    QImage inline16;
    if (pieces.size() > 1) {
        const QPixmap image = QVImageCatalog::imageOrPlaceholderNamed(imageName, QSize(kSide, kSide));
        const qreal ratio = image.devicePixelRatio();
        // Scales in device pixels and then restores the ratio. At ratio 2 an image of 24 x 24
        // points is 48 pixels wide; it is reduced to 32 pixels and drawn as 16 points, still
        // sharp.
        inline16 =
            image.deviceIndependentSize() == QSizeF(kSide, kSide)
                ? image.toImage()
                : image.scaled(QSize(kSide, kSide) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation).toImage();
        inline16.setDevicePixelRatio(ratio);
    }
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            message.append(QVAttributedString::withAttachment(inline16, -3.0));
        message.append(QVAttributedString(pieces[i], attributes));
    }
    return message;
}

void QVContentViewCntrl::infoAction()
{
    QVTextAttributes attributes;
    attributes.font = QApplication::font();
    // Font and colour are taken at each click, so a change of appearance shows the next time the
    // popover opens.
    attributes.foregroundColor = QVInfoPopover::grayTextColor(appearanceIsDark());
    const QVAttributedString message = helpTextWithImage(platform::localizedString(QStringLiteral("hide_show_dupes")),
                                                         QStringLiteral("show_dupes"), attributes);
    QVInfoPopover::sharedControl()->showPopoverWithView(m_infoBtn, m_infoBtn->rect(), message, QVInfoPopover::Edge::MaxX);
}
