#include "app/shell/QVVelmoraDelegate.h"

#include "app/about/QVAboutCntrl.h"
#include "app/commercial/QVWebPromo.h"
#include "app/commercial/QVWebPromoView.h"
#include "app/content/QVContentAppDelegate.h"
#include "app/content/QVContentKeys.h"
#include "app/content/QVContentViewCntrl.h"
#include "app/content/QVQuickLookPanel.h"
#include "app/interface/QVInterfaceCntrl.h"
#include "app/interface/QVPopoverCntrl.h"
#include "app/interface/QVWindowCntrl.h"
#include "app/interface/QVMainWindow.h"
#include "app/preferences/QVLoginItem.h"
#include "app/preferences/QVPreferencesWindow.h"
#include "app/subscribe/QVSubscribe.h"
#include "app/tabs/QVTabSettings.h"
#include "app/welcome/QVWelcomeCntrl.h"
#include "library/QVErrorDelegate.h"
#include "library/QVProcessLocale.h"
#include "library/SystemUtilities.h"
#include "library/interface/QVAnimationFactor.h"
#include "library/interface/QVImageCatalog.h"
#include "platform/Log.h"
#include "platform/alerts/AlertPresenter.h"
#include "platform/files/FileOps.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/AppPaths.h"
#include "platform/settings/StringTables.h"
#include "platform/settings/UserDefaults.h"
#include "platform/statusitem/StatusItem.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "platform/threads/TerminateRequest.h"
#include "platform/undo/UndoManager.h"
#include "platform/workspace/Workspace.h"
#include "removal/QVRemove.h"
#include "removal/restore/QVPermanentFilesState.h"
#include "removal/restore/QVRestoreRemovedFiles.h"
#include "removal/restore/QVRestoreWindowCntrl.h"
#include "results/list/QVListMenus.h"
#include "results/list/QVResultListCntrl.h"
#include "results/list/QVResultTableView.h"
#include "results/QVResultCntrl.h"
#include "sources/model/QVApplicationState.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/model/QVStaleDatabases.h"
#include "sources/list/QVStatuItemView.h"
#include "sources/registry/QVSourcesCntrl.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QTimeZone>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSessionManager>
#include <QTimer>

#include <QToolButton>

namespace {

QVVelmoraDelegate *g_delegate = nullptr;

std::function<std::unique_ptr<QVWebPromoView>()> &webPromoViewFactory()
{
    static std::function<std::unique_ptr<QVWebPromoView>()> factory;
    return factory;
}

// What the panes read and set of the application: kept in the delegate, so
// the menus and the quit guard see the panes' removal and selection.
class ShellContentAppDelegate : public QVContentAppDelegate
{
public:
    explicit ShellContentAppDelegate(QVVelmoraDelegate *delegate) : m_delegate(delegate) {}

    QString selectedFileName() const override { return m_delegate ? m_delegate->selectedFileName() : QString(); }
    bool quickLookPanelIsVisible() const override { return m_delegate ? m_delegate->quickLookPanelIsVisible() : false; }
    void setQuickLookPanelIsVisible(bool visible) override
    {
        if (m_delegate)
            m_delegate->setQuickLookPanelIsVisible(visible);
    }
    bool isRemoving() const override { return m_delegate ? m_delegate->isRemoving() : false; }
    void setIsRemoving(bool removing) override
    {
        if (m_delegate)
            m_delegate->setIsRemoving(removing);
    }

private:
    QPointer<QVVelmoraDelegate> m_delegate;
};

// The menus the duplicates list takes while it is the list shown.
class ShellListMenus : public QVListMenus
{
public:
    explicit ShellListMenus(QVVelmoraDelegate *delegate) : m_delegate(delegate) {}

    QMenu *menu(Menu which) const override
    {
        if (!m_delegate)
            return nullptr;
        switch (which) {
        case Menu::File:
            return m_delegate->menu(QVVelmoraDelegate::MenuName::File);
        case Menu::Result:
            return m_delegate->menu(QVVelmoraDelegate::MenuName::Result);
        case Menu::View:
            return m_delegate->menu(QVVelmoraDelegate::MenuName::View);
        }
        return nullptr;
    }

private:
    QPointer<QVVelmoraDelegate> m_delegate;
};

// When this process started (static initialisation runs before main): a
// settings file the store moved aside since then was damaged at this launch.
const QDateTime g_processStart = QDateTime::currentDateTimeUtc().addSecs(-1);

QString key(const char *text)
{
    return QString::fromLatin1(text);
}

QString localizedNumber(qint64 value)
{
    return QLocale().toString(value);
}

// A title from outside (a file name) shown in a menu: "&" is no mnemonic.
QString menuSafe(const QString &text)
{
    QString safe = text;
    return safe.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

QVVelmoraDelegate::QVVelmoraDelegate() : QVVelmoraDelegate(Options())
{
}

QVVelmoraDelegate::QVVelmoraDelegate(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    g_delegate = this;
    buildMenus();
    // A listing that changes the answer updates the item shared by the Edit and tray menus.
    connect(&QVPermanentFilesState::shared(), &QVPermanentFilesState::hasFilesChanged, this, [this] {
        if (QAction *restore = actionWithTag(MenuName::Edit, kRestoreMenuTag))
            restore->setEnabled(validateMenuItem(restore));
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &QVVelmoraDelegate::applicationWillTerminate);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &QVVelmoraDelegate::commitDataRequest, Qt::DirectConnection);
}

QVVelmoraDelegate::~QVVelmoraDelegate()
{
    platform::setTerminateHandler(nullptr);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_statusItem)
        m_statusItem->setContextMenu(nullptr);
    if (platform::currentStatusItem() == m_statusItem.get())
        platform::setCurrentStatusItem(nullptr);
    m_interfaceCntrl.reset();
    if (m_listMenus && QVListMenus::installed() == m_listMenus)
        QVListMenus::install(nullptr);
    if (g_delegate == this)
        g_delegate = nullptr;
}

QVVelmoraDelegate *QVVelmoraDelegate::sharedDelegate()
{
    return g_delegate;
}

void QVVelmoraDelegate::setWebPromoViewFactory(std::function<std::unique_ptr<QVWebPromoView>()> factory)
{
    webPromoViewFactory() = std::move(factory);
}

// ---- Start-up -------------------------------------------------------------------

void QVVelmoraDelegate::applicationDidFinishLaunching()
{
    if (m_didFinishLaunching)
        return;
    m_didFinishLaunching = true;
    QVLoadLocaleDataInBackground();
    setupDefaultsPreferences();
    reportDamagedSettings();
    observeSettingsWrites();
    setupStatusMenu();
    // Before the registry loads: a full index started by a watcher would
    // append its old copy to the list while the clean-up reads it.
    removeDatabasees();
    removePartCopies();

    QVInterfaceCntrl::Delegate interfaceDelegate;
    interfaceDelegate.popoverMenuAction = [this](int tag) { popoverMenuAction(tag); };
    interfaceDelegate.preferencesAction = [this] { preferencesAction(); };
    interfaceDelegate.quitRequest = [this] { requestQuit(this); };
    interfaceDelegate.makeMenuBar = [this] { return makeMenuBar(); };
    interfaceDelegate.hideQuickLookPanel = [] { currentQuickLookPanel()->orderOut(); };
    m_interfaceCntrl = QVInterfaceCntrl::initWithStatusItem(m_statusItem.get(), std::move(interfaceDelegate));

    // One undo manager per window, the popover's included, bound to Edit.
    if (QWidget *window = m_interfaceCntrl->detachableWindow()) {
        platform::UndoManager *undo = platform::UndoManager::forWindow(window);
        QAction *first = m_editMenu->actions().value(0);
        m_undoAction = undo->createUndoAction(m_editMenu.get());
        m_redoAction = undo->createRedoAction(m_editMenu.get());
        m_undoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
        m_redoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        m_editMenu->insertAction(first, m_undoAction);
        m_editMenu->insertAction(first, m_redoAction);
        m_editMenu->insertSeparator(first);
    }
    if (QVPopoverCntrl *popover = m_interfaceCntrl->popoverCntrl()) {
        platform::UndoManager *undo = platform::UndoManager::forWindow(popover);
        QAction *undoAction = undo->createUndoAction(popover);
        QAction *redoAction = undo->createRedoAction(popover);
        undoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
        redoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        popover->addActions({undoAction, redoAction, m_quitAction, m_preferencesAction});
    }

    // Edit > Restore is validated from the last listing of the Trash: the first one now, off this thread.
    QVPermanentFilesState::shared().refresh();

    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    QPointer<QVVelmoraDelegate> guard(this);
    center.observe<contentkeys::ResultSelectionDidChange>(
        platform::bundleIdentifier(),
        [guard](const contentkeys::ResultSelectionDidChange &notice) {
            QMetaObject::invokeMethod(qApp, [guard, notice] {
                if (!guard)
                    return;
                guard->m_selectedFileName = notice.fileName.value_or(QString());
                guard->m_selectionCount = notice.count.value_or(0);
            });
        },
        this);
    // Home-folder access needs no question here: nothing is sandboxed, and
    // a declined question would remove library sources.
    center.observe<sourcekeys::AskForHomeFolder>(
        platform::bundleIdentifier(), [](const sourcekeys::AskForHomeFolder &) {}, this);
    // The registry's terminate request (after "stop and quit") passes the guard.
    platform::setTerminateHandler([guard](const void *sender) {
        if (guard)
            guard->requestQuit(sender);
        else
            QCoreApplication::exit(0);
    });

    // The windows a turn later: the event loop runs between the two halves
    // of the launch, which together would hold it too long.
    platform::runOnMainAfterPending([guard] {
        if (guard)
            guard->showLaunchWindows();
    });
}

void QVVelmoraDelegate::showLaunchWindows()
{
    m_restoreWindowCntrl = new QVRestoreWindowCntrl(this);
    // Without a tray the window is the interface: shown at once (below the
    // welcome window of a first run), never a reason to end.
    if (!m_statusItem->isAvailable())
        m_interfaceCntrl->openWindowMode();

    setUpHomeURL();
    setupLogin();
    showFirstWindow();
    showInfoWebWindow();
    // No crash reporter on this platform: nothing to ask.
}

QVariantMap QVVelmoraDelegate::columns()
{
    QVariantMap columns;
    for (const char *shown : {"date_modified_col", "date_added_col", "size_col", "kind_col", "extension_col"})
        columns.insert(key(shown), true);
    for (const char *hidden : {"path_col", "song_name_col", "artist_col", "album_col", "duration_col", "date_taken_col"})
        columns.insert(key(hidden), false);
    return columns;
}

QVariantMap QVVelmoraDelegate::warningValues()
{
    QVariantMap values;
    for (const char *warning :
         {"hide_remove_folder", "hide_reindex_folder", "inform_path_not_found", "show_undo_available",
          "show_no_marks_found", "ask_close_photos", "show_nothing_to_remove"})
        values.insert(key(warning), false);
    return values;
}

QVariantMap QVVelmoraDelegate::defaultGeneralPreferences() const
{
    return generalDefaults();
}

QVariantMap QVVelmoraDelegate::defaultResultPreferences() const
{
    return resultDefaults();
}

QVariantMap QVVelmoraDelegate::generalDefaults()
{
    return {{QStringLiteral("show_result_when_paused"), false}, {QStringLiteral("launch_at_login"), false}};
}

QVariantMap QVVelmoraDelegate::resultDefaults()
{
    return {{QStringLiteral("security_moving_to_trash"), qint64(2)},
            {QStringLiteral("size_unit"), qint64(4)},
            {QStringLiteral("autostarts_preview"), false}};
}

QVariantMap QVVelmoraDelegate::defaultValues()
{
    QVariantMap values{{QStringLiteral("tabs_settings"), QVTabSettings::tabsSettings()},
                       {sourcekeys::kFoldersToObserve, QVariantList()},
                       {key(QVInterfaceCntrl::kIsWindowOpen), false},
                       {QStringLiteral("database_path_to_remove"), QVariantList()},
                       {QStringLiteral("since_when"), qint64(0)},
                       {QStringLiteral("result_list_columns"), columns()},
                       {QStringLiteral("home_folder_alias"), QVariantMap()},
                       {QStringLiteral("is_first_run"), true},
                       // No server of the maker is known: empty, the web window never shows.
                       {key(QVWebPromo::kBaseURLKey), QString()}};
    const QVariantMap warnings = warningValues();
    for (auto it = warnings.cbegin(); it != warnings.cend(); ++it)
        values.insert(it.key(), it.value());
    for (const QVariantMap &part : {generalDefaults(), resultDefaults()})
        for (auto it = part.cbegin(); it != part.cend(); ++it)
            values.insert(it.key(), it.value());
    return values;
}

void QVVelmoraDelegate::setupDefaultsPreferences()
{
    // The warnings' initial values are registered values too: the shared
    // settings have no third domain.
    platform::standardUserDefaults().registerDefaults(defaultValues());
}

void QVVelmoraDelegate::revertToInitialValuesInDictionary(const QVariantMap &values)
{
    platform::UserDefaults &defaults = platform::standardUserDefaults();
    defaults.registerDefaults(values);
    // Each key is written and so announced: the login item follows
    // "launch_at_login" whichever domain held it.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        defaults.setObject(it.value(), it.key());
}

QIcon QVVelmoraDelegate::menuBarImage()
{
    // A tray shows programs by their coloured icons, not by a one-ink glyph.
    return QVImageCatalog::applicationIcon();
}

QStringList QVVelmoraDelegate::damagedSettingsSince(const QDateTime &since)
{
    const QFileInfo settings(platform::userDefaultsFile());
    const QString prefix = settings.fileName() + QStringLiteral(".damaged-");
    QStringList found;
    for (const QFileInfo &aside : settings.dir().entryInfoList({prefix + QLatin1Char('*')}, QDir::Files)) {
        const QString stamp = aside.fileName().mid(prefix.size()).left(16);
        QDateTime when = QDateTime::fromString(stamp, QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        when.setTimeZone(QTimeZone::utc());
        if (when.isValid() && when >= since)
            found.append(aside.absoluteFilePath());
    }
    return found;
}

void QVVelmoraDelegate::reportDamagedSettings()
{
    // Said once, at start: where the damaged settings were kept.
    const QStringList found = damagedSettingsSince(g_processStart);
    if (!found.isEmpty())
        QVErrorDelegate::sharedControl()->showMessagePanel(nullptr, QStringLiteral("settings_damaged"),
                                                           QStringLiteral("settings_damaged_mess"), {found.last()});
}

void QVVelmoraDelegate::observeSettingsWrites()
{
    // The store says so once per streak of failed writes, from the writing
    // thread (the main thread too, inside a setter): the alert waits for the
    // event loop. The changes stay in use and are written with the next one.
    platform::NotificationCenter::defaultCenter().observe<platform::UserDefaultsWriteDidFail>(
        platform::NotificationObject(),
        [](const platform::UserDefaultsWriteDidFail &notice) {
            const QString fileName = notice.fileName;
            QMetaObject::invokeMethod(
                qApp,
                [fileName] {
                    QVErrorDelegate::sharedControl()->showError(QStringLiteral("settings_not_saved"),
                                                                QStringLiteral("settings_not_saved_info"), {fileName});
                },
                Qt::QueuedConnection);
        },
        this);
}

void QVVelmoraDelegate::setupStatusMenu()
{
    m_statusItem = m_options.makeStatusItem ? m_options.makeStatusItem() : platform::makeSystemStatusItem();
    if (!m_statusItem)
        m_statusItem = platform::makeSystemStatusItem();
    platform::setCurrentStatusItem(m_statusItem);
    // No tray is no reason to end: the interface runs in window mode, and
    // the item is set up all the same for a tray that appears later.
    if (!m_statusItem->isAvailable())
        qCInfo(lcVelmora) << "no system tray: the window is the interface";
    m_statusItem->setIcon(menuBarImage());
    // The dot over the icon while duplicates are found.
    new QVStatuItemView(menuBarImage(), this);
    m_statusItem->setToolTip(QStringLiteral("Velmora"));
    m_statusItem->setContextMenu(m_statusMenu.get());
    QPointer<QVVelmoraDelegate> guard(this);
    m_statusItem->setClickHandler([guard] {
        if (guard)
            guard->statusItemAction();
    });
    m_statusItem->setAvailabilityHandler([guard](bool available) {
        qCInfo(lcVelmora) << (available ? "a system tray appeared: tray mode" : "the system tray went away: window mode");
        if (guard && guard->m_interfaceCntrl)
            guard->m_interfaceCntrl->trayAvailabilityDidChange(available);
    });
}

void QVVelmoraDelegate::removeDatabasees()
{
    QVStaleDatabases::removeDatabasees();
}

void QVVelmoraDelegate::removePartCopies()
{
    // A queue of its own: the quit question counts the removal queue's jobs.
    static platform::OperationQueue &queue = []() -> platform::OperationQueue & {
        auto *made = new platform::OperationQueue(QStringLiteral("partCopies"), 1);
        qAddPostRoutine([] { queue.waitUntilAllOperationsAreFinished(std::chrono::seconds(2)); });
        return *made;
    }();
    queue.addOperation([] { platform::FileOps::removeRecordedPartCopies(); });
}

void QVVelmoraDelegate::setUpHomeURL()
{
    // Nothing is sandboxed here: the home folder needs no bookmark.
    m_homeFolderWasregistered = true;
}

QVPreferencesWindow *QVVelmoraDelegate::preferencesWindowController()
{
    if (!m_prefWindowCntrl)
        m_prefWindowCntrl = std::make_unique<QVPreferencesWindow>(this);
    return m_prefWindowCntrl.get();
}

void QVVelmoraDelegate::setupLogin()
{
    QVPreferencesWindow *preferences = preferencesWindowController();
    if (platform::standardUserDefaults().boolForKey(QStringLiteral("launch_at_login")))
        preferences->setLoginEnabled();
}

void QVVelmoraDelegate::showFirstWindow()
{
    if (!platform::standardUserDefaults().boolForKey(QStringLiteral("is_first_run")))
        return;
    QPointer<QVVelmoraDelegate> guard(this);
    platform::NotificationCenter::defaultCenter().observe<OpenForThefirstTime>(
        platform::bundleIdentifier(),
        [guard](const OpenForThefirstTime &) {
            QMetaObject::invokeMethod(qApp, [guard] {
                if (!guard)
                    return;
                platform::NotificationCenter::defaultCenter().removeObserver(guard.data(),
                                                                             key(QVWelcomeCntrl::kOpenForThefirstTime));
                // Shown, never toggled: a click on an open window closes it,
                // and in window mode that would be a quit. The welcome that
                // asked for it is still being read: it stays in front.
                guard->showMainInterface();
                guard->keepWelcomeInFront();
            });
        },
        this);
    // A turn of the event loop later: the launch's own work and the
    // welcome's layout are two short steps of the GUI thread, not one long.
    QMetaObject::invokeMethod(
        this,
        [guard] {
            if (guard)
                guard->showWelcome();
        },
        Qt::QueuedConnection);
}

void QVVelmoraDelegate::showInfoWebWindow()
{
    if (!m_options.showsWebInfo)
        return;
    observeCloseOf<WebPromoDidClose>([this] { m_webPromo.reset(); });
    // The window is asked for only when a base URL is set.
    m_webPromo = std::make_unique<QVWebPromo>(this, webPromoViewFactory());
    m_webPromo->showInfoWebWindow();
}

void QVVelmoraDelegate::statusItemAction()
{
    if (m_interfaceCntrl)
        m_interfaceCntrl->statusItemAction();
}

void QVVelmoraDelegate::showMainInterface()
{
    if (!m_interfaceCntrl)
        return;
    if (!m_statusItem || !m_statusItem->isAvailable()) {
        m_interfaceCntrl->openWindowMode();
        return;
    }
    if (m_interfaceCntrl->windowIsVisible() || m_interfaceCntrl->popoverIsShown()) {
        if (QWidget *window = m_interfaceCntrl->windowIsVisible() ? m_interfaceCntrl->detachableWindow()
                                                                  : m_interfaceCntrl->popoverCntrl()) {
            window->raise();
            window->activateWindow();
        }
        return;
    }
    m_interfaceCntrl->statusItemAction();
}

// ---- Quit ------------------------------------------------------------------------

qint64 QVVelmoraDelegate::runningRemovalsCount()
{
    return removeOperationQueue().operationCount();
}

qint64 QVVelmoraDelegate::runningRestoresCount()
{
    // Every undo and restore run is one operation of this serial queue.
    return restoreOperationQueue().operationCount();
}

std::optional<QVVelmoraDelegate::QuitQuestion> QVVelmoraDelegate::currentQuitQuestion()
{
    return quitQuestion(runningIndexJobsCount(), runningSearchesCount(), runningRemovalsCount(), runningRestoresCount());
}

std::optional<QVVelmoraDelegate::QuitQuestion> QVVelmoraDelegate::quitQuestion(qint64 i, qint64 s, qint64 r, qint64 u)
{
    const qint64 indexes = qMax<qint64>(i, 0);
    const qint64 searches = qMax<qint64>(s, 0);
    const qint64 removals = qMax<qint64>(r, 0);
    const qint64 restores = qMax<qint64>(u, 0);
    const auto text = [](const char *textKey) { return platform::localizedString(key(textKey)); };
    if (removals > 0 || restores > 0) {
        // A removal, an undo or a restore leaves files half moved when cut.
        const QString message = removals > 0 ? QStringLiteral("is_removing_mess") : QStringLiteral("is_restoring_mess");
        const qint64 runs = removals + restores;
        if (indexes > 0 || searches > 0 || (removals > 0 && restores > 0))
            return QuitQuestion{QStringLiteral("is_indexing_plur"),
                                {localizedNumber(indexes + searches + runs), text("working")},
                                message};
        const bool removing = removals > 0;
        if (runs == 1)
            return QuitQuestion{QStringLiteral("is_indexing_sing"), {text(removing ? "removal" : "restore_run")}, message};
        return QuitQuestion{QStringLiteral("is_indexing_plur"),
                            {localizedNumber(runs), text(removing ? "removals" : "restore_runs")},
                            message};
    }
    if (indexes > 0 && searches > 0)
        return QuitQuestion{
            QStringLiteral("is_indexing_plur"), {localizedNumber(indexes + searches), text("working")}, QString()};
    if (indexes <= 0 && searches == 1)
        return QuitQuestion{QStringLiteral("is_indexing_sing"), {text("search")}, QString()};
    if (indexes <= 0 && searches > 1)
        return QuitQuestion{QStringLiteral("is_indexing_plur"), {localizedNumber(searches), text("searches")}, QString()};
    if (indexes == 1)
        return QuitQuestion{QStringLiteral("is_indexing_sing"), {text("index")}, QStringLiteral("is_indexing_mess")};
    if (indexes > 1)
        return QuitQuestion{QStringLiteral("is_indexing_plur"),
                            {localizedNumber(indexes), text("indexes")},
                            QStringLiteral("is_indexing_mess")};
    return std::nullopt;
}

void QVVelmoraDelegate::requestQuit(const void *sender)
{
    if (m_quitting)
        return;
    if (applicationShouldTerminate(sender))
        quitNow();
}

bool QVVelmoraDelegate::applicationShouldTerminate(const void *)
{
    if (m_quitWhenWorkEnds) {
        // "Stop and quit" was answered: the quit waits for the removal's
        // current item, without asking again.
        pollForQuit();
        return false;
    }
    if (!currentQuitQuestion())
        return true;
    askForStoppingProcesses();
    return false;
}

bool QVVelmoraDelegate::askForStoppingProcesses()
{
    if (m_askingToQuit)
        return false; // one question at a time: a second Ctrl+Q while it is up changes nothing
    const std::optional<QuitQuestion> question = currentQuitQuestion();
    if (!question)
        return false;
    m_askingToQuit = true;
    const qint64 answer = QVErrorDelegate::sharedControl()->askToTheUser(
        question->titleKey, question->messageKey, question->names, QStringLiteral("stop_and_quit_button"),
        QStringLiteral("dont_stop_button"), QString(), false, nullptr, true);
    m_askingToQuit = false;
    if (answer != platform::kAlertFirstButtonReturn)
        return false;
    const bool removalRuns = runningRemovalsCount() > 0 || runningRestoresCount() > 0;
    // An undo or restore ends after the item it is putting back; the runs
    // still queued do nothing (a restore file keeps what was not put back).
    QVRestoreRemovedFiles::sharedControl()->stopRuns();
    platform::NotificationCenter::defaultCenter().post(QString(sourcekeys::kStopIndexingAndQuit),
                                                       sourcekeys::StopIndexingAndQuit{true});
    resetRunningCounts();
    if (removalRuns) {
        m_quitWhenWorkEnds = true;
        pollForQuit();
    }
    return true;
}

void QVVelmoraDelegate::pollForQuit()
{
    if (m_quitting)
        return;
    if (runningRemovalsCount() == 0 && runningRestoresCount() == 0) {
        quitNow();
        return;
    }
    // Again until the runs have ended: an item may take longer than the
    // registry's own request to quit. One look pending at a time.
    if (m_quitPollArmed)
        return;
    m_quitPollArmed = true;
    QTimer::singleShot(kQuitPollMilliseconds, this, [this] {
        m_quitPollArmed = false;
        pollForQuit();
    });
}

void QVVelmoraDelegate::answerOpenAlerts()
{
    // A worker may be waiting for the answer of an open alert: it is answered
    // (as a cancel) before the quit, so no thread waits for ever.
    for (int i = 0; i < 8; ++i) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        modal->close();
    }
}

void QVVelmoraDelegate::quitNow()
{
    if (m_quitting)
        return;
    m_quitting = true;
    answerOpenAlerts();
    if (m_options.quit)
        m_options.quit();
    else
        // Not quit(): Qt's quit first closes every window, and the window's
        // close without a tray is itself a quit request, which would cancel it.
        QCoreApplication::exit(0);
}

void QVVelmoraDelegate::terminateWithoutQuestion()
{
    quitNow();
}

void QVVelmoraDelegate::commitDataRequest(QSessionManager &manager)
{
    if (!currentQuitQuestion())
        return;
    if (!manager.allowsInteraction())
        return; // the session ends regardless: aboutToQuit stops and saves
    // "Stop and quit" lets the session end (the workers stop at aboutToQuit);
    // "Don't quit" keeps the session.
    if (!askForStoppingProcesses())
        manager.cancel();
    manager.release();
}

void QVVelmoraDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    m_quitting = true;
    platform::setTerminateHandler(nullptr);
    if (m_interfaceCntrl)
        m_interfaceCntrl->applicationWillTerminate();
    // A removal finishes its current item; its records are written at its
    // end. An undo or restore stops after its current item.
    QVRestoreRemovedFiles::sharedControl()->stopRuns();
    const auto start = std::chrono::steady_clock::now();
    const auto jobsDeadline = start + std::chrono::milliseconds(QVSourcesCntrl::kQuitWaitMilliseconds);
    platform::waitServingMainThread(
        [jobsDeadline](std::chrono::steady_clock::time_point writesDeadline) {
            const auto left = [](std::chrono::steady_clock::time_point deadline) {
                return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            };
            const bool removed = removeOperationQueue().waitUntilAllOperationsAreFinished(left(jobsDeadline));
            const bool restored = restoreOperationQueue().waitUntilAllOperationsAreFinished(left(jobsDeadline));
            // An accept run shows its change before it writes the index: the
            // write, the user's own decisions, is not cut off by the quit,
            // though it takes seconds for a million copies.
            const bool listed = listOperationQueue().waitUntilAllOperationsAreFinished(left(writesDeadline));
            if (!listed)
                qCWarning(lcVelmora) << "quit: the list's index write did not end in time";
            // A merge writes its result back and asks the main thread on the
            // way: the process does not end under it.
            const bool merged = QVResultCntrl::waitForMerges(left(jobsDeadline));
            return removed && restored && listed && merged;
        },
        start + std::chrono::milliseconds(kQuitWaitForListWritesMilliseconds));
    platform::standardUserDefaults().synchronize();
    if (m_uninstalled) {
        // Nothing may bring the preferences back after an uninstall.
        QFile::remove(platform::userDefaultsFile());
    }
}

// ---- Menus -------------------------------------------------------------------------

QAction *QVVelmoraDelegate::addTagged(QMenu *menu, const QString &titleKey, int tag, const std::function<void()> &handler)
{
    QAction *action = menu->addAction(platform::localizedString(titleKey));
    action->setData(tag);
    action->setObjectName(titleKey);
    connect(action, &QAction::triggered, this, [this, action, handler] {
        // Checked again here: a shortcut may fire without the menu opening.
        if (validateMenuItem(action))
            handler();
    });
    return action;
}

void QVVelmoraDelegate::buildMenus()
{
    m_appMenu = std::make_unique<QMenu>(QStringLiteral("Velmora"));
    addTagged(m_appMenu.get(), QStringLiteral("menu_about"), 1, [this] { appMenuAction(1); });
    addTagged(m_appMenu.get(), QStringLiteral("menu_tell_to_friend"), 2, [this] { appMenuAction(2); });
    addTagged(m_appMenu.get(), QStringLiteral("menu_newsletter"), 3, [this] { appMenuAction(3); });
    m_appMenu->addSeparator();
    m_preferencesAction =
        addTagged(m_appMenu.get(), QStringLiteral("menu_preferences"), 4, [this] { preferencesAction(); });
    m_preferencesAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // The update item, below 4 between separators.
    m_appMenu->addSeparator();
    addTagged(m_appMenu.get(), QStringLiteral("check_update"), 9, [this] { checkForUpdate(); });
    m_appMenu->addSeparator();
    m_quitAction = addTagged(m_appMenu.get(), QStringLiteral("menu_quit"), 0, [this] { requestQuit(this); });
    m_quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    m_fileMenu = std::make_unique<QMenu>(platform::localizedString(QStringLiteral("menu_file")));
    addTagged(m_fileMenu.get(), QStringLiteral("menu_add_folder"), 0, [this] { addSourceAction(); });
    m_fileMenu->addSeparator();
    m_closeAction = addTagged(m_fileMenu.get(), QStringLiteral("menu_close_window"), 2, [] {
        if (QWidget *window = QApplication::activeWindow())
            window->close();
    });
    m_closeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    // Reveal and open: the list shown acts on its selected rows.
    m_fileMenu->addSeparator();
    addTagged(m_fileMenu.get(), QStringLiteral("reveal_in_finder_menu_item"), QVResultListCntrl::FileRevealTag, [] {});
    addTagged(m_fileMenu.get(), QStringLiteral("open_menu_item"), QVResultListCntrl::FileOpenTag, [] {});
    connect(m_fileMenu.get(), &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(m_fileMenu.get()); });

    m_editMenu = std::make_unique<QMenu>(platform::localizedString(QStringLiteral("menu_edit")));
    addTagged(m_editMenu.get(), QStringLiteral("menu_restore"), kRestoreMenuTag, [this] { restorePersistentAction(); });

    m_viewMenu = std::make_unique<QMenu>(platform::localizedString(QStringLiteral("menu_view")));
    // The shown pane switches its tabs; the shown list opens its column chooser.
    addTagged(m_viewMenu.get(), QStringLiteral("duplicate_menu_item_name"), QVContentViewCntrl::kViewSwitchTabTag, [] {});
    addTagged(m_viewMenu.get(), QStringLiteral("menu_columns"), QVResultListCntrl::ViewColumnsTag, [] {});
    // The header's clicks, from the keyboard.
    m_sortMenu = m_viewMenu->addMenu(platform::localizedString(QStringLiteral("menu_sort_by")));
    connect(m_sortMenu, &QMenu::aboutToShow, this, [this] { sortMenuNeedsUpdate(); });
    connect(m_viewMenu.get(), &QMenu::aboutToShow, this, [this] {
        const std::shared_ptr<QVContentViewCntrl> pane = QVContentViewCntrl::shownPane();
        m_sortMenu->menuAction()->setEnabled(pane && pane->resultTableView() && pane->resultTableView()->isVisible());
    });

    m_resultMenu = std::make_unique<QMenu>(platform::localizedString(QStringLiteral("menu_result")));
    addTagged(m_resultMenu.get(), QStringLiteral("mark_item"), QVResultListCntrl::ResultMarkTag, [] {});
    addTagged(m_resultMenu.get(), QStringLiteral("menu_remove_marked"), QVResultListCntrl::ResultRemoveTag, [] {});

    m_windowMenu = std::make_unique<QMenu>(platform::localizedString(QStringLiteral("menu_window")));
    m_cycleTabsAction = addTagged(m_windowMenu.get(), QStringLiteral("menu_cycle_tabs"), 1, [] {
        // The tab bar of the shown pane cycles its tabs, when it offers it.
        QWidget *window = QApplication::activeWindow();
        if (!window)
            return;
        for (QWidget *child : window->findChildren<QWidget *>()) {
            if (child->isVisible() && child->metaObject()->indexOfMethod("cycleTabs()") >= 0) {
                QMetaObject::invokeMethod(child, "cycleTabs");
                return;
            }
        }
    });
    m_cycleTabsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab));
    QAction *minimize = addTagged(m_windowMenu.get(), QStringLiteral("menu_minimize"), 2, [] {
        if (QWidget *window = QApplication::activeWindow())
            window->showMinimized();
    });
    minimize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));

    m_helpMenu = std::make_unique<QMenu>(platform::localizedString(QStringLiteral("menu_help")));
    QAction *manual = addTagged(m_helpMenu.get(), QStringLiteral("menu_manual"), 1, [this] { helpMenuAction(1); });
    manual->setShortcut(QKeySequence(Qt::Key_F1));
    addTagged(m_helpMenu.get(), QStringLiteral("menu_welcome"), 2, [this] { helpMenuAction(2); });
    m_helpMenu->addSeparator();
    addTagged(m_helpMenu.get(), QStringLiteral("menu_more_products"), 3, [this] { helpMenuAction(3); });
    addTagged(m_helpMenu.get(), QStringLiteral("menu_contact_support"), 4, [this] { helpMenuAction(4); });
    addTagged(m_helpMenu.get(), QStringLiteral("menu_contact"), 5, [this] { helpMenuAction(5); });
    m_helpMenu->addSeparator();
    addTagged(m_helpMenu.get(), QStringLiteral("menu_uninstall"), 10, [this] { helpMenuAction(10); });

    for (QMenu *menu : {m_appMenu.get(), m_fileMenu.get(), m_editMenu.get(), m_viewMenu.get(), m_resultMenu.get(),
                        m_windowMenu.get(), m_helpMenu.get()})
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });

    // The tray's menu repeats the application's commands: some hosts never
    // send a primary click, and no menu bar shows while no window does.
    m_statusMenu = std::make_unique<QMenu>();
    m_showAction = m_statusMenu->addAction(platform::localizedString(QStringLiteral("menu_show")));
    connect(m_showAction, &QAction::triggered, this, &QVVelmoraDelegate::showMainInterface);
    m_statusMenu->addSeparator();
    m_statusMenu->addAction(actionWithTag(MenuName::Application, 1));
    m_statusMenu->addAction(m_preferencesAction);
    m_statusMenu->addAction(actionWithTag(MenuName::Edit, kRestoreMenuTag));
    m_statusMenu->addAction(actionWithTag(MenuName::Application, 9));
    m_statusMenu->addSeparator();
    m_statusMenu->addAction(m_quitAction);
    connect(m_statusMenu.get(), &QMenu::aboutToShow, this, [this] { validateMenu(m_statusMenu.get()); });

    auto content = std::make_shared<ShellContentAppDelegate>(this);
    content->setMenus(m_fileMenu.get(), m_viewMenu.get());
    setContentAppDelegate(content);
    m_listMenus = std::make_shared<ShellListMenus>(this);
    QVListMenus::install(m_listMenus);
}

void QVVelmoraDelegate::sortMenuNeedsUpdate()
{
    m_sortMenu->clear();
    const std::shared_ptr<QVContentViewCntrl> pane = QVContentViewCntrl::shownPane();
    QVResultTableView *table = pane ? pane->resultTableView() : nullptr;
    QHeaderView *header = table ? table->horizontalHeader() : nullptr;
    if (!header || !header->model() || !table->isVisible())
        return;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (header->isSectionHidden(column))
            continue;
        const QString title = header->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().trimmed();
        if (title.isEmpty())
            continue; // the mark column shows no title and sorts nothing a person reads
        QAction *item = m_sortMenu->addAction(menuSafe(title));
        item->setCheckable(true);
        item->setChecked(header->isSortIndicatorShown() && header->sortIndicatorSection() == column);
        QPointer<QHeaderView> guard(header);
        connect(item, &QAction::triggered, this, [guard, column] {
            if (!guard)
                return;
            // As the header's own click: the same column turns the order, another
            // starts with the order its model asks for, else ascending.
            Qt::SortOrder order = Qt::AscendingOrder;
            if (guard->sortIndicatorSection() == column) {
                order = guard->sortIndicatorOrder() == Qt::DescendingOrder ? Qt::AscendingOrder : Qt::DescendingOrder;
            } else if (const QVariant initial =
                           guard->model()->headerData(column, Qt::Horizontal, Qt::InitialSortOrderRole);
                       initial.isValid()) {
                order = static_cast<Qt::SortOrder>(initial.toInt());
            }
            guard->setSortIndicator(column, order);
        });
    }
}

QMenu *QVVelmoraDelegate::menu(MenuName name) const
{
    switch (name) {
    case MenuName::Application:
        return m_appMenu.get();
    case MenuName::File:
        return m_fileMenu.get();
    case MenuName::Edit:
        return m_editMenu.get();
    case MenuName::View:
        return m_viewMenu.get();
    case MenuName::Result:
        return m_resultMenu.get();
    case MenuName::Window:
        return m_windowMenu.get();
    case MenuName::Help:
        return m_helpMenu.get();
    }
    return nullptr;
}

QAction *QVVelmoraDelegate::actionWithTag(const QMenu *menu, int tag)
{
    return QVListMenus::itemWithTag(menu, tag);
}

QAction *QVVelmoraDelegate::actionWithTag(MenuName name, int tag) const
{
    return actionWithTag(menu(name), tag);
}

QString QVVelmoraDelegate::withMnemonic(const QString &title, QSet<QChar> &taken)
{
    if (title.contains(QLatin1Char('&')))
        return title;
    // The first letter no other menu took: Alt and that letter open it.
    for (qsizetype i = 0; i < title.size(); ++i) {
        const QChar letter = title.at(i).toLower();
        if (letter.isLetter() && !taken.contains(letter)) {
            taken.insert(letter);
            return title.left(i) + QLatin1Char('&') + title.mid(i);
        }
    }
    return title;
}

void QVVelmoraDelegate::giveItemsMnemonics(QMenu *menu)
{
    // The letters the items chose themselves stay theirs.
    QSet<QChar> taken;
    const QList<QAction *> items = menu->actions();
    for (const QAction *item : items) {
        const QKeySequence mnemonic = QKeySequence::mnemonic(item->text());
        if (!mnemonic.isEmpty())
            taken.insert(QChar(int(mnemonic[0].key())).toLower());
    }
    for (QAction *item : items) {
        if (item->isSeparator() || item->text().isEmpty() || item->text().contains(QLatin1Char('&')))
            continue;
        item->setText(withMnemonic(item->text(), taken));
        if (QMenu *sub = item->menu())
            giveMnemonicsOnShow(sub);
    }
}

void QVVelmoraDelegate::giveMnemonicsOnShow(QMenu *menu)
{
    // Once per menu: the menu bars of both windows share the menus. Items
    // whose text changes are set before each showing, so each showing
    // gives the letters again, after the menu's own handlers.
    if (menu->property("velmoraMnemonics").toBool())
        return;
    menu->setProperty("velmoraMnemonics", true);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { giveItemsMnemonics(menu); });
}

QMenuBar *QVVelmoraDelegate::makeMenuBar()
{
    auto *bar = new QMenuBar;
    QSet<QChar> taken;
    for (QMenu *menu : {m_appMenu.get(), m_fileMenu.get(), m_editMenu.get(), m_viewMenu.get(), m_resultMenu.get(),
                        m_windowMenu.get(), m_helpMenu.get()}) {
        bar->addMenu(menu);
        menu->menuAction()->setText(withMnemonic(menu->title(), taken));
        giveMnemonicsOnShow(menu);
    }
    // F10 opens the menu bar, as in the desktops' own programs.
    auto *openBar = new QAction(bar);
    openBar->setShortcut(QKeySequence(Qt::Key_F10));
    openBar->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(openBar, &QAction::triggered, bar, [bar] {
        if (!bar->actions().isEmpty()) {
            bar->setFocus(Qt::MenuBarFocusReason);
            bar->setActiveAction(bar->actions().first());
        }
    });
    bar->addAction(openBar);
    return bar;
}

bool QVVelmoraDelegate::validateMenuItem(QAction *item) const
{
    if (item == actionWithTag(MenuName::Edit, kRestoreMenuTag))
        return QVRestoreWindowCntrl::areTherePermanentFiles();
    // The items the duplicates list takes follow the list shown.
    if (m_listMenus) {
        QVListMenus::Menu which;
        const int tag = item->data().toInt();
        if (m_listMenus->menuOfItem(item, &which)
            && (which == QVListMenus::Menu::Result
                || (which == QVListMenus::Menu::File
                    && (tag == QVResultListCntrl::FileRevealTag || tag == QVResultListCntrl::FileOpenTag))
                || (which == QVListMenus::Menu::View && tag == QVResultListCntrl::ViewColumnsTag)))
            return QVResultListCntrl::validateListMenuItem(item);
    }
    // The items the panes put in the File and View menus follow the pane shown.
    const bool paneItem =
        (m_viewMenu && m_viewMenu->actions().contains(item)) || (item == actionWithTag(MenuName::File, 1));
    if (paneItem) {
        const std::shared_ptr<QVContentViewCntrl> pane = QVContentViewCntrl::shownPane();
        return pane && pane->validateMenuItem(item);
    }
    return true;
}

void QVVelmoraDelegate::validateMenu(QMenu *menu)
{
    // The menu shows the last answer; the Trash is listed again off this
    // thread, as someone else may have emptied it.
    if (menu->actions().contains(actionWithTag(MenuName::Edit, kRestoreMenuTag)))
        QVPermanentFilesState::shared().refresh();
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator() && action->data().isValid())
            action->setEnabled(validateMenuItem(action));
    }
}

QString QVVelmoraDelegate::fileMenuItemTitle(bool quickLookVisible, const QString &fileName, quint64 count)
{
    if (quickLookVisible)
        return platform::localizedString(QStringLiteral("close_quick_look"));
    QString title = platform::localizedString(QStringLiteral("quick_look"));
    if (!fileName.isEmpty()) {
        if (count == 1)
            title = QStringLiteral("%1 \u201C%2\u201D").arg(title, fileName);
        else
            title = QStringLiteral("%1 %2").arg(title, fileName);
    }
    return menuSafe(title);
}

void QVVelmoraDelegate::menuNeedsUpdate(QMenu *menu)
{
    if (menu != m_fileMenu.get())
        return;
    if (QAction *item = actionWithTag(menu, 1))
        item->setText(fileMenuItemTitle(m_quickLookPanelIsVisible || currentQuickLookPanel()->isVisible(),
                                        m_selectedFileName, m_selectionCount));
}

QUrl QVVelmoraDelegate::manualURL()
{
    const QString path = QString::fromLatin1(kManualPath)
                             .replace(QStringLiteral("%@"), platform::localizedString(QStringLiteral("language")));
    return QUrl(QString::fromLatin1(kMakerSite) + path);
}

void QVVelmoraDelegate::openURLWithKey(const QString &textKey)
{
    const QString text = platform::localizedString(textKey);
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty() || !platform::sharedWorkspace()->openURL(url))
        QVErrorDelegate::sharedControl()->showError(QStringLiteral("cant_open_url"), QString(), {text});
}

void QVVelmoraDelegate::appMenuAction(int tag)
{
    switch (tag) {
    case 1:
        openAboutWindow();
        break;
    case 2: {
        // The text is a mailto: URL whose fragment-allowed characters stay.
        const QString text = platform::localizedString(QStringLiteral("tell_to_friend"));
        const QByteArray encoded = QUrl::toPercentEncoding(text, "!$&'()*+,;=:@/?-._~");
        const QUrl url = QUrl::fromEncoded(encoded, QUrl::TolerantMode);
        if (!url.isValid() || url.scheme().isEmpty() || !platform::sharedWorkspace()->openURL(url))
            QVErrorDelegate::sharedControl()->showError(QStringLiteral("cant_open_url"), QString(), {text});
        break;
    }
    case 3:
        subscribeNewsletter();
        break;
    case 9:
        checkForUpdate();
        break;
    default:
        break;
    }
}

void QVVelmoraDelegate::helpMenuAction(int tag)
{
    switch (tag) {
    case 1:
        openManual();
        break;
    case 2:
        showWelcome();
        break;
    case 3:
        openURLWithKey(QStringLiteral("more_products"));
        break;
    case 4:
        openURLWithKey(QStringLiteral("contact_support"));
        break;
    case 5:
    case 6:
        openURLWithKey(QStringLiteral("contact"));
        break;
    case 10:
        uninstall();
        break;
    default:
        break;
    }
}

void QVVelmoraDelegate::popoverMenuAction(int tag)
{
    switch (tag) {
    case 1:
        openAboutWindow();
        break;
    case 2:
        subscribeNewsletter();
        break;
    case 3:
        openURLWithKey(QStringLiteral("more_products"));
        break;
    case 5:
        openManual();
        break;
    case 6:
        showWelcome();
        break;
    case 7:
        openURLWithKey(QStringLiteral("contact_support"));
        break;
    default:
        break;
    }
}

void QVVelmoraDelegate::preferencesAction()
{
    preferencesWindowController()->openWindowInModal(false);
}

void QVVelmoraDelegate::addSourceAction()
{
    platform::NotificationCenter::defaultCenter().post(QString(sourcekeys::kAddFoldersAction),
                                                       sourcekeys::AddFoldersAction{});
}

void QVVelmoraDelegate::restorePersistentAction()
{
    if (m_restoreWindowCntrl && m_interfaceCntrl)
        m_restoreWindowCntrl->showWindowWithSourcesCntrl(m_interfaceCntrl->sourcesCntrl());
}

void QVVelmoraDelegate::checkForUpdate()
{
    // Nothing is downloaded or run from here: the system's package manager
    // brings the updates.
    QVErrorDelegate::sharedControl()->showMessagePanel(nullptr, QStringLiteral("check_update_info"),
                                                       QStringLiteral("check_update_mess"));
}

void QVVelmoraDelegate::openManual()
{
    if (!platform::sharedWorkspace()->openURL(manualURL()))
        QVErrorDelegate::sharedControl()->showError(QStringLiteral("cant_open_url"), QString(), {manualURL().toString()});
}

// ---- Secondary windows -------------------------------------------------------------

template<class Notice>
void QVVelmoraDelegate::observeCloseOf(const std::function<void()> &onClose)
{
    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    const QString name(Notice::kName);
    center.removeObserver(this, name);
    QPointer<QVVelmoraDelegate> guard(this);
    center.observe<Notice>(
        static_cast<const void *>(this),
        [guard, name, onClose](const Notice &) {
            // "webPromoDidClose" may come from the network's thread.
            platform::runOnMain([guard, name, onClose] {
                if (!guard)
                    return;
                platform::NotificationCenter::defaultCenter().removeObserver(guard.data(), name);
                onClose();
            });
        },
        this);
}

void QVVelmoraDelegate::openAboutWindow()
{
    observeCloseOf<AboutDidClose>([this] {
        m_aboutIsOpened = false;
        if (m_about)
            m_about.release()->deleteLater();
    });
    if (m_about)
        m_about.release()->deleteLater();
    m_about = std::make_unique<QVAboutCntrl>(this);
    m_aboutIsOpened = true;
    m_about->showWindow();
}

void QVVelmoraDelegate::showWelcome()
{
    observeCloseOf<WelcomeDidClose>([this] {
        platform::UserDefaults &defaults = platform::standardUserDefaults();
        if (defaults.boolForKey(QStringLiteral("is_first_run")))
            defaults.setBool(false, QStringLiteral("is_first_run"));
        if (m_welcome)
            m_welcome.release()->deleteLater();
    });
    if (m_welcome)
        m_welcome.release()->deleteLater();
    m_welcome = std::make_unique<QVWelcomeCntrl>(this);
    m_welcome->subscribeNewsletter = [this] { subscribeNewsletter(); };
    m_welcome->setHasTray(m_statusItem && m_statusItem->isAvailable());
    m_welcome->showWindow();
    keepWelcomeInFront();
}

void QVVelmoraDelegate::keepWelcomeInFront()
{
    if (!m_welcome)
        return;
    // In window mode the main window raises itself a step after it shows:
    // the welcome of a first run stays in front of it all the same, at once
    // and after that step.
    QPointer<QWidget> welcome = m_welcome->window();
    const auto raise = [welcome] {
        if (welcome && welcome->isVisible()) {
            welcome->raise();
            welcome->activateWindow();
        }
    };
    raise();
    QTimer::singleShot(2 * QVAnimationFactor::scaled(QVInterfaceCntrl::kAgentStepMilliseconds), this, raise);
}

void QVVelmoraDelegate::subscribeNewsletter()
{
    observeCloseOf<NewsletterDidClose>([this] {
        if (m_subscribe)
            m_subscribe.release()->deleteLater();
    });
    if (m_subscribe)
        m_subscribe.release()->deleteLater();
    m_subscribe = std::make_unique<QVSubscribe>(this);
    m_subscribe->showWindow();
}

// ---- Uninstall ---------------------------------------------------------------------

namespace {

// The folder is used only when it is absolute and lies below the resolved
// support folder (an unset HOME makes the look-up relative).
bool isBelowSupportFolder(const QString &path)
{
    const QString support = platform::applicationSupportFolder();
    if (!QDir::isAbsolutePath(support) || !QDir::isAbsolutePath(path))
        return false;
    const QString cleanSupport = QDir::cleanPath(support);
    const QString cleanPath = QDir::cleanPath(path);
    if (!cleanPath.startsWith(cleanSupport + QLatin1Char('/')))
        return false;
    const QString realSupport = QFileInfo(cleanSupport).canonicalFilePath();
    const QString realPath = QFileInfo(cleanPath).canonicalFilePath();
    return !realSupport.isEmpty() && realPath.startsWith(realSupport + QLatin1Char('/'));
}

} // namespace

void QVVelmoraDelegate::uninstall()
{
    QVErrorDelegate *alerts = QVErrorDelegate::sharedControl();
    const qint64 answer = alerts->askToTheUser(QStringLiteral("ask_uninstall"), QStringLiteral("ask_uninstall_mees"),
                                               {}, QStringLiteral("dont_uninstall_button"),
                                               QStringLiteral("uninstall_button"), QString(), false, nullptr, false);
    if (answer != platform::kAlertSecondButtonReturn)
        return;
    const QString databases = platform::databasesFolder();
    if (!isBelowSupportFolder(databases) || !QFileInfo(databases).isDir()) {
        alerts->showError(QStringLiteral("uninstall_failed"), QStringLiteral("uninstall_failed_mess"));
        return;
    }
    const QString preferences = platform::userDefaultsFile();
    if (!QDir::isAbsolutePath(preferences) || !QFileInfo::exists(preferences))
        return;

    platform::NotificationCenter::defaultCenter().post(QString(sourcekeys::kStopIndexingAndQuit),
                                                       sourcekeys::StopIndexingAndQuit{false});
    // Every watcher stores its position when it stops: they stop before the
    // file goes, so none writes it back.
    if (m_interfaceCntrl && m_interfaceCntrl->sourcesCntrl())
        m_interfaceCntrl->sourcesCntrl()->quiesceSources(std::chrono::milliseconds(QVSourcesCntrl::kQuitWaitMilliseconds));
    platform::standardUserDefaults().synchronize();

    QFile preferencesFile(preferences);
    if (!preferencesFile.remove()) {
        alerts->showError(preferencesFile.errorString());
        return;
    }
    m_uninstalled = true;
    if (!QDir(databases).removeRecursively()) {
        alerts->showError(QStringLiteral("uninstall_databases_failed"), QString(), {databases});
        return;
    }
    // The login item would start a first run at the next login. Where a
    // system-wide entry of that name exists, ours is left hiding it.
    const QFileInfo loginEntry(QVLoginItem::entryPath());
    QString loginError;
    if ((loginEntry.exists() || loginEntry.isSymLink()) && !QVLoginItem::setEnabled(false, &loginError)) {
        alerts->showError(QStringLiteral("login_error"), loginError);
        return;
    }
    alerts->showInformationPanel(nullptr, QStringLiteral("uninstall_successful"),
                                 QStringLiteral("uninstall_successful_mess"));
    platform::sharedWorkspace()->activateFileViewerSelectingURLs(
        {QUrl::fromLocalFile(QCoreApplication::applicationFilePath())});
    requestQuit(this);
}
