#pragma once

#include "app/preferences/QVPreferencesDelegate.h"

#include "removal/restore/QVRestoreWindowCntrl.h"

#include <QAction>
#include <QDateTime>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QVListMenus;
class QMenuBar;
class QSessionManager;
class QVAboutCntrl;
class QVInterfaceCntrl;
class QVPreferencesWindow;
class QVSubscribe;
class QVWebPromo;
class QVWebPromoView;
class QVWelcomeCntrl;

namespace platform {
class StatusItem;
}

// The application delegate: start-up (the registered defaults, the status
// item, the interface controller that loads the sources, the Restore window
// controller, the clean-up of stale databases, the login item, the first
// run, the web information window), the quit guard every quit passes, the
// menus by tag, the secondary windows and the uninstall. One per process,
// made by main(); main thread.
class QVVelmoraDelegate : public QObject, public QVPreferencesDelegate
{
    Q_OBJECT
public:
    // The menus of the main menu, by name.
    enum class MenuName { Application, File, Edit, View, Result, Window, Help };

    // The maker's site: the manual and the texts' URLs are below it.
    static constexpr char kMakerSite[] = "https://velmora.org";
    static constexpr char kManualPath[] = "/Manuals/Velmora/Velmora_1/%@/User_Manual.pdf";
    // How long "stop and quit" waits for a running removal at most, in
    // steps of kQuitPollMilliseconds, before it quits anyway.
    static constexpr int kQuitPollMilliseconds = 100;
    // How long the quit waits for the list's index writes (an accept run of a
    // million copies writes for seconds); the other jobs get the registry's wait.
    static constexpr int kQuitWaitForListWritesMilliseconds = 60000;
    // Edit > Restore.
    static constexpr int kRestoreMenuTag = 13000;

    struct Options
    {
        // The status item; default: the tray where there is one, else none.
        std::function<std::shared_ptr<platform::StatusItem>()> makeStatusItem;
        // The web information window at start-up (off in tests).
        bool showsWebInfo = true;
        // Ends the event loop; default QCoreApplication::exit (tests record it).
        std::function<void()> quit;
    };

    QVVelmoraDelegate();
    explicit QVVelmoraDelegate(Options options, QObject *parent = nullptr);
    ~QVVelmoraDelegate() override;

    // The delegate of the running application; null before main made one.
    static QVVelmoraDelegate *sharedDelegate();
    // The page view of the web information window: the program installs the
    // web engine's before start-up; without one the window never shows.
    static void setWebPromoViewFactory(std::function<std::unique_ptr<QVWebPromoView>()> factory);

    // ---- Start-up ----------------------------------------------------------
    void applicationDidFinishLaunching();
    bool hasFinishedLaunching() const { return m_didFinishLaunching; }
    // The table of registered defaults.
    static QVariantMap defaultValues();
    static QVariantMap columns();
    // The seven don't-show-again warnings with their values.
    static QVariantMap warningValues();
    void setupDefaultsPreferences();
    void setupStatusMenu();
    // The settings files the store kept aside as damaged since the time.
    static QStringList damagedSettingsSince(const QDateTime &since);
    void reportDamagedSettings();
    // The user is told when the settings file cannot be written.
    void observeSettingsWrites();
    // The stale databases of "database_path_to_remove" (before the sources load).
    void removeDatabasees();
    // What a killed copy left of its temporaries (the move to another volume), on a worker.
    static void removePartCopies();
    void setUpHomeURL();
    void showLaunchWindows();
    void setupLogin();
    void showFirstWindow();
    void showInfoWebWindow();
    // The status item's image: the application's icon.
    static QIcon menuBarImage();

    // ---- QVPreferencesDelegate -------------------------------------------
    QVariantMap defaultGeneralPreferences() const override;
    QVariantMap defaultResultPreferences() const override;
    static QVariantMap generalDefaults();
    static QVariantMap resultDefaults();
    // Each key takes its value in the stored settings and in the registered
    // defaults; every key whose value changed is announced (the login item
    // follows "launch_at_login").
    void revertToInitialValuesInDictionary(const QVariantMap &values) override;
    QVariantMap initialWarningValues() const override { return warningValues(); }

    // ---- Quit ----------------------------------------------------------------
    // Every quit goes here: the menu, the tray, the window without a tray,
    // the registry's request, the uninstall. Quits at once when nothing
    // runs, otherwise asks.
    void requestQuit(const void *sender = nullptr);
    // YES: nothing runs, the application may quit now; NO: the question
    // was asked (and the quit cancelled).
    bool applicationShouldTerminate(const void *sender = nullptr);
    // The question for i index jobs, s searches, r removal runs and u undo
    // or restore runs; none when nothing runs.
    struct QuitQuestion
    {
        QString titleKey;
        QStringList names;
        QString messageKey;
    };
    static std::optional<QuitQuestion> quitQuestion(qint64 indexJobs, qint64 searches, qint64 removals,
                                                    qint64 restores = 0);
    // true when the answer was "stop and quit".
    bool askForStoppingProcesses();
    // SIGTERM, SIGINT: stop, save and exit without a question; an open alert
    // is answered first.
    void terminateWithoutQuestion();
    // The session asks whether it may end.
    void commitDataRequest(QSessionManager &manager);
    // From aboutToQuit: the workers stop and are joined before exec() returns.
    void applicationWillTerminate();
    // Removal runs: the tasks of the removal queue.
    static qint64 runningRemovalsCount();
    // Undo and restore runs, queued or running: the tasks of the restore queue.
    static qint64 runningRestoresCount();

    // ---- Menus ---------------------------------------------------------------
    QMenu *menu(MenuName name) const;
    // The action with the tag in the menu; null when none.
    QAction *actionWithTag(MenuName name, int tag) const;
    static QAction *actionWithTag(const QMenu *menu, int tag);
    // A menu bar showing the main menu (one per window).
    QMenuBar *makeMenuBar();
    // Mnemonics for the menu's items at each showing, and its submenus'.
    static void giveMnemonicsOnShow(QMenu *menu);
    // The title with a mnemonic on its first letter not in taken (which
    // takes it), unless it has one already.
    static QString withMnemonic(const QString &title, QSet<QChar> &taken);
    // Gives each item of the menu that has none its first free letter (Alt
    // is not needed inside an open menu: the letter alone runs the item).
    static void giveItemsMnemonics(QMenu *menu);
    QMenu *statusMenu() const { return m_statusMenu.get(); }
    QAction *quitAction() const { return m_quitAction; }
    QAction *preferencesMenuAction() const { return m_preferencesAction; }
    QAction *closeWindowAction() const { return m_closeAction; }
    QAction *cycleTabsAction() const { return m_cycleTabsAction; }
    QAction *showAction() const { return m_showAction; }
    QAction *undoAction() const { return m_undoAction; }
    QAction *redoAction() const { return m_redoAction; }

    void appMenuAction(int tag);
    void helpMenuAction(int tag);
    void popoverMenuAction(int tag);
    void preferencesAction();
    void addSourceAction();
    void restorePersistentAction();
    void checkForUpdate();
    // Enabled state of the delegate's items: Edit 13000 only while a
    // restore file exists (as last listed, off the main thread).
    bool validateMenuItem(QAction *item) const;
    void validateMenu(QMenu *menu);
    // File menu: the title of its item 1.
    void menuNeedsUpdate(QMenu *menu);
    // View > Sort By: the shown list's columns, as its header shows them; an
    // item sorts as a click on the column's header does (again: the other way).
    QMenu *sortMenu() const { return m_sortMenu; }
    void sortMenuNeedsUpdate();
    static QString fileMenuItemTitle(bool quickLookVisible, const QString &fileName, quint64 count);
    void openURLWithKey(const QString &key);
    static QUrl manualURL();

    // ---- Secondary windows ---------------------------------------------------
    void openAboutWindow();
    void showWelcome();
    void keepWelcomeInFront();
    void subscribeNewsletter();
    void openManual();
    QVAboutCntrl *aboutCntrl() const { return m_about.get(); }
    QVWelcomeCntrl *welcomeCntrl() const { return m_welcome.get(); }
    QVSubscribe *subscribeCntrl() const { return m_subscribe.get(); }
    QVWebPromo *webPromo() const { return m_webPromo.get(); }
    QVPreferencesWindow *preferencesWindowController();
    QVPreferencesWindow *existingPreferencesWindow() const { return m_prefWindowCntrl.get(); }

    // ---- Uninstall -----------------------------------------------------------
    void uninstall();
    bool didUninstall() const { return m_uninstalled; }

    // ---- Shared state --------------------------------------------------------
    bool isRemoving() const { return m_isRemoving; }
    void setIsRemoving(bool removing) { m_isRemoving = removing; }
    bool quickLookPanelIsVisible() const { return m_quickLookPanelIsVisible; }
    void setQuickLookPanelIsVisible(bool visible) { m_quickLookPanelIsVisible = visible; }
    bool homeFolderWasregistered() const { return m_homeFolderWasregistered; }
    bool aboutIsOpened() const { return m_aboutIsOpened; }
    QString selectedFileName() const { return m_selectedFileName; }
    quint64 selectionCount() const { return m_selectionCount; }

    platform::StatusItem *statusItem() const { return m_statusItem.get(); }
    QVInterfaceCntrl *interfaceCntrl() const { return m_interfaceCntrl.get(); }
    QVRestoreWindowCntrl *restoreWindowCntrl() const { return m_restoreWindowCntrl; }
    // A click on the status item, and the "show" of a second start.
    void statusItemAction();
    void showMainInterface();

private:
    void buildMenus();
    QAction *addTagged(QMenu *menu, const QString &titleKey, int tag, const std::function<void()> &handler);
    template<class Notice>
    void observeCloseOf(const std::function<void()> &onClose);
    void quitNow();
    static std::optional<QuitQuestion> currentQuitQuestion();
    void pollForQuit();
    void answerOpenAlerts();

    Options m_options;
    std::shared_ptr<platform::StatusItem> m_statusItem;
    std::shared_ptr<QVInterfaceCntrl> m_interfaceCntrl;
    QPointer<QVRestoreWindowCntrl> m_restoreWindowCntrl;
    std::unique_ptr<QVPreferencesWindow> m_prefWindowCntrl;
    std::unique_ptr<QVAboutCntrl> m_about;
    std::unique_ptr<QVWelcomeCntrl> m_welcome;
    std::unique_ptr<QVSubscribe> m_subscribe;
    std::unique_ptr<QVWebPromo> m_webPromo;

    std::unique_ptr<QMenu> m_appMenu, m_fileMenu, m_editMenu, m_viewMenu, m_resultMenu, m_windowMenu, m_helpMenu;
    QMenu *m_sortMenu = nullptr; // owned by the View menu
    std::unique_ptr<QMenu> m_statusMenu;
    std::shared_ptr<QVListMenus> m_listMenus;
    QPointer<QAction> m_quitAction, m_preferencesAction, m_closeAction, m_cycleTabsAction, m_showAction;
    QPointer<QAction> m_undoAction, m_redoAction;

    QString m_selectedFileName;
    quint64 m_selectionCount = 0;
    bool m_isRemoving = false;
    bool m_quickLookPanelIsVisible = false;
    bool m_homeFolderWasregistered = true;
    bool m_aboutIsOpened = false;
    bool m_didFinishLaunching = false;
    bool m_askingToQuit = false;
    bool m_quitWhenWorkEnds = false;
    bool m_quitPollArmed = false;
    bool m_quitting = false;
    bool m_terminated = false;
    bool m_uninstalled = false;
};
