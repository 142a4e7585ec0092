/*
 * Presents the main interface as a popover at the status icon or as a window, and owns both
 * together with the source registry. A click on the icon goes through statusItemAction() to
 * showMainInterface(), which opens, raises, closes or hides what is there. Changes of form run
 * through showWindow(), startFade() and animationDidEnd(), and the end of a fade-out calls
 * showMainInterface() again to bring up the next form. The stored kIsWindowOpen setting and the
 * presence of a tray decide which form that is.
 */
#include "app/interface/QVInterfaceCntrl.h"

#include "app/interface/QVMainViews.h"
#include "app/interface/QVInterfaceKeys.h"
#include "app/interface/QVMainWindow.h"
#include "app/interface/QVPopoverCntrl.h"
#include "app/interface/QVWindowCntrl.h"
#include "library/QVFilesUtilities.h"
#include "library/interface/QVAnimationFactor.h"
#include "platform/Log.h"
#include "platform/files/SecurityScope.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/UserDefaults.h"
#include "platform/statusitem/StatusItem.h"
#include "platform/threads/OperationQueue.h"
#include "results/preview/QVPreviewKeys.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/registry/QVSourcesCntrl.h"

#include <QApplication>
#include <QFileInfo>
#include <QMenuBar>
#include <QPropertyAnimation>
#include <QTimer>

namespace {
// The tables of showItemsForTableView.
constexpr qint64 kPopoverTable = 1;
constexpr qint64 kWindowTable = 2;
} // namespace

// Made in two steps because initializeControllers() calls shared_from_this(), which works only
// once a shared pointer owns the object and so not from the constructor.
std::shared_ptr<QVInterfaceCntrl> QVInterfaceCntrl::initWithStatusItem(platform::StatusItem *statusItem, Delegate delegate)
{
    std::shared_ptr<QVInterfaceCntrl> cntrl(new QVInterfaceCntrl(statusItem, std::move(delegate)));
    cntrl->initializeControllers();
    return cntrl;
}

QVInterfaceCntrl::QVInterfaceCntrl(platform::StatusItem *statusItem, Delegate delegate)
    : m_statusItem(statusItem), m_delegate(std::move(delegate))
{
    // If the window was not the stored form, the popover counts as the previous one, and the first
    // detachWindow() then loads the window's table.
    m_previouslyPopoverWasOpen = !platform::standardUserDefaults().boolForKey(QString::fromLatin1(kIsWindowOpen));
}

QVInterfaceCntrl::~QVInterfaceCntrl()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    delete m_popoverCntrl.data();
    releaseSourcesCntrl();
}

// A job of the sources' queue that took the registry before the quit may hold
// it a moment longer. The registry then goes with that job, while this thread
// waits for it here, and not on the job's thread once the process is ending
// (the application object and the statics already gone).
void QVInterfaceCntrl::releaseSourcesCntrl()
{
    // The weak pointer shows whether the reset below dropped the last reference. If it did, there
    // is no job to wait for.
    const std::weak_ptr<QVSourcesCntrl> registry = m_sourcesCntrl;
    m_sourcesCntrl.reset();
    if (registry.expired())
        return;
    // The wait has a limit, so a job that hangs delays the quit but cannot block it.
    if (!sourcesOperationQueue().waitUntilAllOperationsAreFinished(
            std::chrono::milliseconds(QVSourcesCntrl::kQuitWaitMilliseconds)))
        qCWarning(lcVelmora) << "the sources' jobs did not end in time; the registry goes with the last of them";
}

bool QVInterfaceCntrl::hasTray() const
{
    return m_statusItem && m_statusItem->isAvailable();
}

// Reads the stored bookmarks directly, because initializeControllers() needs the answer before the
// registry exists. One source that resolves and is present on disk is enough; entries that are
// empty, unresolvable or not accessible are passed over.
bool QVInterfaceCntrl::theAreValidSources()
{
    const QVariantList entries = platform::standardUserDefaults().arrayForKey(sourcekeys::kFoldersToObserve);
    QVFilesUtilities *files = QVFilesUtilities::sharedControl();
    for (const QVariant &value : entries) {
        const QByteArray bookmark = value.toMap().value(sourcekeys::kBookmark).toByteArray();
        if (bookmark.isEmpty())
            continue;
        const QUrl url = files->urlWithDataAlias(bookmark);
        if (!url.isValid() || url.isEmpty())
            continue;
        if (!platform::startAccessingSecurityScopedResource(url))
            continue;
        // The result is kept in a variable so that the access is given back on both outcomes. The
        // check itself has to happen while the access is open.
        const bool exists = QFileInfo::exists(url.toLocalFile());
        platform::stopAccessingSecurityScopedResource(url);
        if (exists)
            return true;
    }
    return false;
}

// Creates only what is missing, so it can be called before each use. The registry comes last
// because it is given the window's main view controller.
void QVInterfaceCntrl::initializeControllers()
{
    if (!m_popoverCntrl) {
        QVPopoverCntrl::Actions actions{m_delegate.popoverMenuAction, m_delegate.preferencesAction};
        QVMainViews &views = mainViews();
        m_popoverCntrl =
            new QVPopoverCntrl(views.makeFirstView(nullptr), views.makePopoverMainView(nullptr), std::move(actions));
        m_popoverCntrl->initializePopover(theAreValidSources());
    }
    if (!m_windowCntrl)
        instatiateMainWindow();
    if (!m_sourcesCntrl) {
        const std::shared_ptr<QVInterfaceCntrlInterface> self = shared_from_this();
        m_sourcesCntrl = QVSourcesCntrl::initWithDictionary(
            {{sourcekeys::kMainWindowViewCntrl, QVariant::fromValue<QObject *>(m_windowCntrl->mainViewController())},
             {sourcekeys::kInterfaceCntrl, QVariant::fromValue(self)}});
    }
}

void QVInterfaceCntrl::instatiateMainWindow()
{
    QMenuBar *menuBar = m_delegate.makeMenuBar ? m_delegate.makeMenuBar() : nullptr;
    m_windowCntrl = std::make_unique<QVWindowCntrl>(menuBar, hasTray());
    // Set before the window is initialised, so a close request is answered here from the start.
    m_windowCntrl->window()->windowShouldClose = [this] { return windowShouldClose(); };
    m_windowCntrl->initializeWindow(theAreValidSources());
}

// Also false while there is no registry, so callers can use m_sourcesCntrl after a true answer
// without checking it.
bool QVInterfaceCntrl::hasSources() const
{
    return m_sourcesCntrl && m_sourcesCntrl->canIShowWorkView();
}

void QVInterfaceCntrl::setupWindow(bool workLayout)
{
    if (m_popoverCntrl)
        m_popoverCntrl->setupPopover(workLayout);
    if (m_windowCntrl)
        m_windowCntrl->setupWindow(workLayout);
}

void QVInterfaceCntrl::resizeWindow(bool workLayout)
{
    if (m_windowCntrl)
        m_windowCntrl->resizeWindow(workLayout);
}

QWidget *QVInterfaceCntrl::detachableWindow() const
{
    return m_windowCntrl ? m_windowCntrl->window() : nullptr;
}

bool QVInterfaceCntrl::windowIsVisible() const
{
    return m_windowCntrl && m_windowCntrl->window()->isVisible();
}

bool QVInterfaceCntrl::popoverIsShown() const
{
    return m_popoverCntrl && m_popoverCntrl->isVisible();
}

void QVInterfaceCntrl::statusItemAction()
{
    initializeControllers();
    // Observers are added on the first click only; a second set would run each action twice.
    if (!m_observing) {
        m_observing = true;
        platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
        // The observers hold the controller through this guard, so they neither keep it alive nor
        // call it once it is gone.
        QPointer<QVInterfaceCntrl> guard(this);
        const auto observe = [&]<class Notice>(Notice, void (QVInterfaceCntrl::*action)()) {
            center.observe<Notice>(
                QString(Notice::kName),
                [guard, action](const Notice &) {
                    if (guard)
                        (guard.data()->*action)();
                },
                this);
        };
        observe(interfacekeys::ReattachWindow{}, &QVInterfaceCntrl::reattachWindow);
        observe(interfacekeys::DetachWindow{}, &QVInterfaceCntrl::detachWindow);
        // Listens only for notices about this very window, so the window must exist by now;
        // initializeControllers() has seen to that.
        center.observe<previewkeys::QuickLookWindowVisibilityWillChange>(
            platform::NotificationObject(static_cast<const void *>(detachableWindow())),
            [guard](const previewkeys::QuickLookWindowVisibilityWillChange &notice) {
                const bool visible = notice.isVisible;
                // Run through the application object, which puts the change on the main thread.
                // The flag is copied first, since the notice may be gone by then.
                QMetaObject::invokeMethod(qApp, [guard, visible] {
                    if (guard)
                        guard->quickLookWindowVisibilityWillChange(visible);
                });
            },
            this);
    }
    showMainInterface();
}

// With nothing on screen it opens the window if that is the stored form or there is no tray, and
// the popover otherwise. With the window up, an active one is closed and one in the background is
// brought forward. A popover that is up is hidden.
void QVInterfaceCntrl::showMainInterface()
{
    if (!popoverIsShown() && !windowIsVisible()) {
        if (platform::standardUserDefaults().boolForKey(QString::fromLatin1(kIsWindowOpen)) || !hasTray()) {
            detachWindow();
            return;
        }
        m_popoverCntrl->showRelativeToIcon(m_statusItem ? m_statusItem->geometry() : QRect());
        if (hasSources())
            m_sourcesCntrl->showItemsForTableView(kPopoverTable);
        return;
    }
    if (windowIsVisible()) {
        QVMainWindow *window = m_windowCntrl->window();
        if (QApplication::activeWindow() == window) {
            window->close();
        } else {
            window->raise();
            window->activateWindow();
        }
        return;
    }
    m_popoverCntrl->hide();
}

// The table moves to the window only when the popover had it before. Without a tray the window is
// the only form possible, so it is not stored as the user's choice.
void QVInterfaceCntrl::detachWindow()
{
    if (hasSources() && m_previouslyPopoverWasOpen)
        m_sourcesCntrl->showItemsForTableView(kWindowTable);
    showWindow(true, hasTray());
}

void QVInterfaceCntrl::reattachWindow()
{
    showWindow(false);
}

// Does not store the window as the chosen form, so the earlier choice is still there for
// trayAvailabilityDidChange() when a tray comes back.
void QVInterfaceCntrl::openWindowMode()
{
    initializeControllers();
    if (hasSources())
        m_sourcesCntrl->showItemsForTableView(kWindowTable);
    showWindow(true, false);
}

void QVInterfaceCntrl::trayAvailabilityDidChange(bool available)
{
    if (m_windowCntrl)
        m_windowCntrl->setReattachShown(available);
    if (!available) {
        openWindowMode();
        return;
    }
    // A visible window with the setting false was forced by the lost tray, so it fades out and the
    // popover takes over. A window the user chose stays.
    if (windowIsVisible() && !platform::standardUserDefaults().boolForKey(QString::fromLatin1(kIsWindowOpen)))
        showWindow(false, false);
}

// The setting must be written before startFade(). With a duration of 0 the fade ends inside that
// call, and showMainInterface() then reads the setting to pick the next form; an old true would
// bring the window straight back.
void QVInterfaceCntrl::showWindow(bool show, bool store)
{
    setAppIsAgent(show);
    QVMainWindow *window = m_windowCntrl->window();
    if (show) {
        if (m_popoverCntrl)
            m_popoverCntrl->hide();
        // Transparent before it is shown, so the fade-in starts from nothing without a flash.
        window->setWindowOpacity(0.0);
        window->show();
        QPointer<QVMainWindow> guard(window);
        QTimer::singleShot(QVAnimationFactor::scaled(kAgentStepMilliseconds), window, [guard] {
            if (guard) {
                guard->raise();
                guard->activateWindow();
            }
        });
    } else {
        hideQLWindow();
    }
    // Changed only here, after detachWindow() has read the previous value.
    m_previouslyPopoverWasOpen = !show;
    if (store)
        platform::standardUserDefaults().setBool(show, QString::fromLatin1(kIsWindowOpen));
    startFade(show);
}

void QVInterfaceCntrl::startFade(bool fadingIn)
{
    QVMainWindow *window = m_windowCntrl->window();
    // A fade stopped midway does not emit finished, so animationDidEnd() is not run for it and the
    // new direction alone decides the outcome.
    if (m_animation) {
        m_animation->stop();
        delete m_animation.data();
    }
    // Set before the branch for a duration of 0, because animationDidEnd() reads it.
    m_fadingIn = fadingIn;
    const int duration = QVAnimationFactor::scaled(kFadeMilliseconds);
    if (duration <= 0) {
        window->setWindowOpacity(fadingIn ? 1.0 : 0.0);
        animationDidEnd();
        return;
    }
    auto *animation = new QPropertyAnimation(window, "windowOpacity", this);
    animation->setDuration(duration);
    animation->setEasingCurve(QEasingCurve::Linear);
    // Starts from the present value: a fade-out that interrupts a fade-in at 0.4 runs from 0.4 to
    // 0 without a jump.
    animation->setStartValue(window->windowOpacity());
    animation->setEndValue(fadingIn ? 1.0 : 0.0);
    connect(animation, &QPropertyAnimation::finished, this, &QVInterfaceCntrl::animationDidEnd);
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QVInterfaceCntrl::animationDidEnd()
{
    m_animation = nullptr;
    QVMainWindow *window = m_windowCntrl->window();
    // The direction decides, not the opacity read back: a server without a
    // compositor keeps every window opaque.
    if (m_fadingIn) {
        window->setWindowOpacity(1.0);
        return;
    }
    // The frame is saved while the window is still up. Full opacity is restored once it is hidden,
    // so that a later show does not bring up an invisible window. The last call then finds nothing
    // on screen and opens the form the setting asks for.
    m_windowCntrl->saveFrame();
    window->hide();
    window->setWindowOpacity(1.0);
    showMainInterface();
}

void QVInterfaceCntrl::setAppIsAgent(bool regular)
{
    // No process type to switch here (menu-bar agent and Dock icon do not
    // exist on these desktops); the steps keep their pacing for the callers.
    QTimer::singleShot(QVAnimationFactor::scaled(kAgentStepMilliseconds), this, [] {});
    if (regular)
        QTimer::singleShot(2 * QVAnimationFactor::scaled(kAgentStepMilliseconds), this, [] {});
}

bool QVInterfaceCntrl::windowShouldClose()
{
    if (!hasTray()) {
        // Window mode: the window is the application, its close is a quit.
        if (m_delegate.quitRequest)
            QTimer::singleShot(0, this, [this] { m_delegate.quitRequest(); });
        // The close itself is refused. The quit request waits for the event loop, so it runs after
        // the handling of this close has returned.
        return false;
    }
    hideQLWindow();
    setAppIsAgent(false);
    m_windowCntrl->saveFrame();
    // The close goes ahead without a change to kIsWindowOpen, so the next click on the icon opens
    // the form that was stored.
    return true;
}

void QVInterfaceCntrl::quickLookWindowVisibilityWillChange(bool visible)
{
    m_qlPanelIsVisible = visible;
}

// Asks the delegate only when the last notice said the panel is visible; the callback itself is
// optional.
void QVInterfaceCntrl::hideQLWindow()
{
    if (m_qlPanelIsVisible && m_delegate.hideQuickLookPanel)
        m_delegate.hideQuickLookPanel();
}

// Does its work once, however often the quit is announced. The frame is saved only for a visible
// window, since a hidden one had its frame saved when it was closed or faded out.
void QVInterfaceCntrl::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    if (windowIsVisible())
        m_windowCntrl->saveFrame();
    if (m_sourcesCntrl)
        m_sourcesCntrl->applicationWillTerminate();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}
