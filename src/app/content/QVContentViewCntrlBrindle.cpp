// The hand-off of a source's result to the companion application: the
// presence check, the download question, the companion panel over the result
// area and the start of the export.
#include "app/content/QVContentViewCntrl.h"

#include "app/commercial/QVBuyBrindleCntrl.h"
#include "library/QVErrorDelegate.h"
#include "library/QVFilesUtilities.h"
#include "library/interface/QVAnimationFactor.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/AppPaths.h"
#include "results/QVResultCntrl.h"
#include "results/export/QVResultExportList.h"
#include "results/export/QVSaveResult.h"
#include "sources/model/QVSourceItem.h"

#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>
#include <QVariantAnimation>

#include <functional>

namespace {

// The answer askToDownloadBrindle() takes as consent; it treats any other value as a refusal.
constexpr qint64 kFirstButton = 1000;

// The two identifiers in the order they are tried: a store build of ours
// prefers the store edition.
QStringList brindleIdentifiers()
{
    const QString direct = QString::fromLatin1(QVContentViewCntrl::kBrindleDirectIdentifier);
    const QString store = QString::fromLatin1(QVContentViewCntrl::kBrindleStoreIdentifier);
    // The order matters when both editions are installed, because isBrindlePresent() stops at the
    // first one it finds. This is a substring match, so ".mas" counts wherever it stands in the
    // identifier.
    if (platform::bundleIdentifier().contains(QLatin1String(".mas")))
        return {store, direct};
    return {direct, store};
}

// Reuses the widget's opacity effect, or installs a new one when it has none or an effect of
// another kind, which setGraphicsEffect() then deletes. The widget owns the effect, so
// setGraphicsEffect(nullptr) is enough to end it.
void setOpacity(QWidget *widget, double opacity)
{
    if (!widget)
        return;
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

// A widget without an opacity effect is drawn fully opaque, so it reads as 1.0. That is the state
// the end of a fade-in leaves behind, and a later fade-out starts from it.
double opacityOf(const QWidget *widget)
{
    const auto *effect = widget ? qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect()) : nullptr;
    return effect ? effect->opacity() : 1.0;
}

// Stops an animation without running its completion.
void cancel(QPointer<QVariantAnimation> &animation)
{
    if (animation) {
        // Disconnecting comes first: it cuts both the opacity steps and the completion, so the old
        // fade can no longer touch the views or the button.
        animation->disconnect();
        animation->stop();
        animation->deleteLater();
    }
    // Cleared at once, as the deletion is deferred and callers read a non-null pointer as a
    // running fade.
    animation = nullptr;
}

// Fades views together from one opacity to another, then runs done; at once
// (null answered) when the scaled duration is 0.
QVariantAnimation *fadeViews(const QList<QWidget *> &views, double from, double to, int milliseconds, QObject *context,
                             const std::function<void()> &done)
{
    const int duration = QVAnimationFactor::scaled(milliseconds);
    // Neither opacity is applied on this path, so done() has to leave the views in their final
    // look by itself. It also runs before the caller has stored the returned pointer.
    if (duration <= 0) {
        done();
        return nullptr;
    }
    // A view may be destroyed while the fade runs; its guard then turns null and setOpacity()
    // skips it.
    QList<QPointer<QWidget>> guards;
    for (QWidget *view : views) {
        setOpacity(view, from);
        guards.append(view);
    }
    auto *animation = new QVariantAnimation(context);
    animation->setDuration(duration);
    animation->setStartValue(from);
    animation->setEndValue(to);
    QObject::connect(animation, &QVariantAnimation::valueChanged, context, [guards](const QVariant &value) {
        for (const QPointer<QWidget> &view : guards)
            setOpacity(view, value.toDouble());
    });
    // The context is parent of the animation and receiver of both connections, so done() cannot
    // run once it is destroyed.
    QObject::connect(animation, &QVariantAnimation::finished, context, done);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

} // namespace

// Compares the first two parts as numbers and ignores the rest: "5.2" and "5.10.1" pass, "5.1.9"
// fails, and a bare "5" fails because its minor part counts as 0. A part that is not a number
// refuses the version, even in "6.x"; a bare "6" passes.
bool QVContentViewCntrl::brindleVersionIsSufficient(const QString &version)
{
    const QStringList parts = version.trimmed().split(QLatin1Char('.'));
    bool majorOk = false;
    const int major = parts.value(0).toInt(&majorOk);
    if (!majorOk)
        return false;
    int minor = 0;
    if (parts.size() > 1) {
        bool minorOk = false;
        minor = parts.at(1).toInt(&minorOk);
        if (!minorOk)
            return false;
    }
    return major > 5 || (major == 5 && minor >= 2);
}

// Answers whether a copy is installed and reports its fitness apart from that, so an old copy
// still gives true. Both out parameters are optional and are written only when the answer is true,
// so callers must initialise them.
bool QVContentViewCntrl::isBrindlePresent(bool *isSufficient, QString *appPath) const
{
    const QVFilesUtilities *files = QVFilesUtilities::sharedControl();
    QString found;
    for (const QString &identifier : brindleIdentifiers()) {
        if (files->appWithIdentifierExists(identifier)) {
            found = identifier;
            break;
        }
    }
    if (found.isEmpty())
        return false;
    const QUrl url = files->appURLWithIdentifier(found);
    const QString version = url.isEmpty() ? QString() : files->appVersionWithURL(url);
    // An entry without a version is taken as not installed. The home-folder
    // question that would precede a retry is settled from the start here.
    if (version.isEmpty())
        return false;
    if (isSufficient)
        *isSufficient = brindleVersionIsSufficient(version);
    if (appPath)
        *appPath = url.toLocalFile();
    return true;
}

// The backing's parent is the state: showBrindleView() sets it and the end of the fade-out clears
// it. The answer is therefore true during both fades as well.
bool QVContentViewCntrl::brindleViewIsShown() const
{
    const QWidget *backing = m_buyBrindleCntrl ? m_buyBrindleCntrl->vibrantView() : nullptr;
    return backing && backing->parentWidget();
}

// Acts as a toggle when a sender is given, while a call without one never takes the panel away.
// Otherwise the installed copy decides: 5.2 starts the export, 5.1 brings the download question,
// and no copy leads to the question or the panel, depending on m_homeAlreadyAsked.
void QVContentViewCntrl::manageInBrindleAction(QObject *sender)
{
    if (sender && brindleViewIsShown()) {
        removeBrindleView();
        return;
    }
    bool sufficient = false;
    QString appPath;
    const bool present = isBrindlePresent(&sufficient, &appPath);
    if (present && sufficient)
        startBrindleExport(appPath);
    else if (present || !m_homeAlreadyAsked)
        askToDownloadBrindle();
    else
        showBrindleView();
}

void QVContentViewCntrl::askToDownloadBrindle()
{
    const qint64 answer = QVErrorDelegate::sharedControl()->askToTheUser(
        QStringLiteral("download_brindle_version"), QString(), QStringList(), QStringLiteral("download_button"),
        QStringLiteral("dont_download_button"), QString(), false, nullptr, false);
    if (answer != kFirstButton)
        return;
    // The timer is bound to this object, so nothing opens if the pane is gone before it fires.
    QTimer::singleShot(QVAnimationFactor::scaled(kBrindleDownloadDelayMs), this,
                       [] { QVBuyBrindleCntrl::openOwnLink(QUrl(QVBuyBrindleCntrl::link())); });
}

// Does nothing until the backing has its parent, so showBrindleView() may call it only after the
// reparenting.
void QVContentViewCntrl::layoutBrindleView()
{
    if (!brindleViewIsShown() || !m_mainResultView)
        return;
    const QRect area(0, 0, m_mainResultView->width() - 1, m_mainResultView->height() - 1);
    m_buyBrindleCntrl->vibrantView()->setGeometry(area);
    // The panel keeps its own size, centred over the backing.
    QWidget *panel = m_buyBrindleCntrl->mainView();
    // The smaller value is taken for width and height separately: a 900 by 400 panel over a 799 by
    // 599 area becomes 799 by 400.
    QRect frame(QPoint(0, 0), panel->size().boundedTo(area.size()));
    frame.moveCenter(area.center());
    panel->setGeometry(frame);
}

void QVContentViewCntrl::showBrindleView()
{
    if (!m_mainResultView)
        return;
    // Made on first use and kept after the panel is taken away, so a later show reuses the same
    // two views.
    if (!m_buyBrindleCntrl)
        m_buyBrindleCntrl = std::make_unique<QVBuyBrindleCntrl>(this);
    QWidget *backing = m_buyBrindleCntrl->vibrantView();
    QWidget *panel = m_buyBrindleCntrl->mainView();
    // The button goes off as the panel starts to show, so that no end of
    // either fade can leave it in the wrong state.
    m_removeDupesBtn->setEnabled(false);
    // Already up (a retry of our own): nothing to redo.
    if (backing->parentWidget() == m_mainResultView && !m_brindleHideAnimation && !m_brindleShowAnimation)
        return;
    // A fade-out still running would take the panel away again.
    cancel(m_brindleHideAnimation);
    cancel(m_brindleShowAnimation);
    double from = 0.0;
    // Still parented here means that a fade was cut short. The new one goes on from the panel's
    // present opacity, say 0.4, instead of dropping to 0.
    if (backing->parentWidget() == m_mainResultView) {
        from = opacityOf(panel);
    } else {
        // Made transparent before they get their parent and are shown, so they cannot flash at
        // full strength.
        setOpacity(backing, 0.0);
        setOpacity(panel, 0.0);
        backing->setParent(m_mainResultView);
        panel->setParent(m_mainResultView);
    }
    // Needs the parent set above, while show() has to follow because setParent() leaves a widget
    // hidden.
    layoutBrindleView();
    backing->show();
    panel->show();
    // The order of the two calls puts the panel above its backing.
    backing->raise();
    panel->raise();

    // Dropping the effects leaves the views fully opaque, also when no animation ran. The button
    // stays off after the update, since the backing still has its parent.
    const auto done = [this] {
        m_brindleShowAnimation = nullptr;
        if (m_buyBrindleCntrl) {
            m_buyBrindleCntrl->vibrantView()->setGraphicsEffect(nullptr);
            m_buyBrindleCntrl->mainView()->setGraphicsEffect(nullptr);
        }
        updateRemoveDupesBtn();
    };
    m_brindleShowAnimation = fadeViews({backing, panel}, from, 1.0, kBrindleShowMs, this, done);
}

// A second call during the fade-out is ignored, so the running one keeps its completion.
void QVContentViewCntrl::removeBrindleView()
{
    if (!brindleViewIsShown() || m_brindleHideAnimation)
        return;
    // A fade-in still running must not end after this one.
    cancel(m_brindleShowAnimation);
    // The parents must be cleared before updateRemoveDupesBtn(), which would otherwise still find
    // the panel shown and keep the button off.
    const auto done = [this] {
        m_brindleHideAnimation = nullptr;
        if (m_buyBrindleCntrl) {
            for (QWidget *view : {m_buyBrindleCntrl->vibrantView(), m_buyBrindleCntrl->mainView()}) {
                if (!view)
                    continue;
                view->hide();
                view->setParent(nullptr);
                view->setGraphicsEffect(nullptr);
            }
        }
        updateRemoveDupesBtn();
    };
    QWidget *panel = m_buyBrindleCntrl->mainView();
    // Only the panel fades; the backing stays until the completion hides both. A fade-in stopped
    // at 0.6 is taken down from 0.6.
    m_brindleHideAnimation = fadeViews({panel}, opacityOf(panel), 0.0, kBrindleHideMs, this, done);
}

// Derives the button from the present state, so it can be called after any change. A missing
// record or result controller does not block the button.
void QVContentViewCntrl::updateRemoveDupesBtn()
{
    if (!m_removeDupesBtn)
        return;
    const bool removing = m_resultCntrl && m_resultCntrl->isRemoving();
    const std::shared_ptr<QVSourceItem> record = sourceItem();
    const bool missing = record && record->folderIsMissing();
    m_removeDupesBtn->setEnabled(!brindleViewIsShown() && !removing && !missing);
}

void QVContentViewCntrl::startBrindleExport(const QString &appPath)
{
    const std::shared_ptr<QVSourceItem> record = sourceItem();
    if (!record || !m_resultCntrl)
        return;
    // A running export keeps itself alive on its queue; only the reference
    // is replaced.
    m_saveCntrl = QVSaveResult::create();
    // Registered once per pane, however many exports it starts; a second registration would handle
    // each finish twice. The weak pointer keeps the observer from holding the pane alive.
    if (!m_savingObserverAdded) {
        m_savingObserverAdded = true;
        const std::weak_ptr<QVContentViewCntrl> weak = weak_from_this();
        platform::NotificationCenter::defaultCenter().observe<SavingDidFinish>(
            platform::NotificationObject(static_cast<const void *>(this)),
            [weak](const SavingDidFinish &) {
                if (const auto self = weak.lock())
                    self->savingDidFinish();
            },
            this);
    }
    QVSaveResult::Options options;
    options.sourceItem = record;
    options.foundItemsCount = record->dupesCount();
    options.foundItemsSize = record->dupeSize();
    options.window = m_tabContentView ? m_tabContentView->window() : nullptr;
    // Must be the same address the observer above listens for, or the finish of this export would
    // not reach the pane.
    options.sender = static_cast<const void *>(this);
    options.resultListCntrl = std::make_shared<QVResultExportList>(m_resultCntrl->listCntrl());
    options.resultCntrl = m_resultCntrl;
    options.brindlePath = appPath;
    m_saveCntrl->saveItemsWithDict(options);
    // The result is handed over: its mark undo goes.
    m_resultCntrl->cleanUndo();
}

// Gives up the pane's reference only; startBrindleExport() creates a new object for each export.
void QVContentViewCntrl::savingDidFinish()
{
    m_saveCntrl.reset();
}
