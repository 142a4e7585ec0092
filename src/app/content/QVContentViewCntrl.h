#pragma once

#include "app/commercial/QVBuyBrindleDelegate.h"
#include "app/content/QVContentPane.h"
#include "app/tabs/QVTabsSuperviewCntrl.h"
#include "library/interface/QVAttributedString.h"
#include "platform/notifications/ObserverToken.h"
#include "removal/QVRemoveKeys.h"
#include "removal/restore/QVRestoreKeys.h"
#include "results/QVResultContentPane.h"
#include "results/list/QVResultListKeys.h"
#include "results/preview/QVPreviewKeys.h"

#include <QObject>
#include <QScrollArea>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QAction;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTimer;
class QVariantAnimation;
class QVBuyBrindleCntrl;
class QVSaveResult;
class QVFoundItemPreviewCntrl;
class QToolButton;
class QVDupesView;
class QVNoDupesViewCntrl;
class QVResultCntrl;
class QVResultTableView;
class QVSettingsCntrl;
class QVTabsView;
class QVWorkingProgressView;
class QWidget;

namespace platform {
class Notification;
}

// The content pane of one source: the tab bar, the settings tab and the
// duplicates tab with the list, its preview, the no-duplicates view and two
// overlays (the not-watching one over a paused source's stored result, the
// busy one while nothing is listed yet). Builds the source's settings and
// result controllers when its view loads, follows the record by key-value
// observation, and is the target of the result area's buttons and menus.
//
// Threads: everything runs on the main thread except the observation
// callbacks (on the changing thread), "registerRemovedUndo" (the removal
// thread) and dupesTabIsSelected(). A change from any thread only marks the
// presentation as due: one evaluation is queued to the main thread however
// many changes come within a short while, and one that arrives while the list/no-duplicates
// switch animates runs again when the animation ends.
//
// The undo of a removal is registered with the restore controller as target
// and holds the source weakly, so it outlives the pane and its source.
class QVContentViewCntrl : public QObject,
                           public QVContentPane,
                           public QVResultContentPane,
                           public QVTabsSuperviewCntrl,
                           public QVBuyBrindleDelegate,
                           public std::enable_shared_from_this<QVContentViewCntrl>
{
    Q_OBJECT

    struct PrivateTag
    {
    };

public:
    static constexpr int kSettingsTabTag = 0;
    static constexpr int kDupesTabTag = 1;
    // The View menu's item that switches the tabs, and the File menu's anchor,
    // Quick Look item and separator, by tag (QAction::data()).
    static constexpr int kViewSwitchTabTag = 102;
    static constexpr int kFileAnchorTag = 0;
    static constexpr int kFileQuickLookTag = 1;
    static constexpr int kFileQuickLookSeparatorTag = -1;
    // Durations in milliseconds, before the animation factor.
    static constexpr int kOverlayFadeMs = 500;
    static constexpr int kDefaultFadeMs = 250;
    static constexpr int kHeadMessageMs = 10000;
    // How long changes of the record gather before the rules run once.
    static constexpr int kCoalesceMs = 20;

    static std::shared_ptr<QVContentViewCntrl> make();
    explicit QVContentViewCntrl(PrivateTag);
    ~QVContentViewCntrl() override;

    // ---- QVContentPane (the host) ---------------------------------------------
    void setSourceItem(const std::shared_ptr<QVSourceItem> &sourceItem) override;
    std::shared_ptr<QVSourceItem> sourceItem() const override { return m_sourceItem.lock(); }
    void setMainWindowViewCntrl(QObject *cntrl) override { m_mainWindowViewCntrl = cntrl; }
    QWidget *loadView() override;
    QWidget *view() const override { return m_view; }
    void viewWillHide() override;
    void viewDidUnhide() override;
    void updateResultTableView() override;
    void pauseUndo() override;
    void restoreUndo() override;
    void setSelectionInfo(bool clear) override;
    void updateMenusWithFlag(bool flag) override;
    int currentSelectedTabTag() const override;
    void selectTabViewWithTag(int tag) override;
    const void *appAvailabilityObject() const override;

    // ---- QVSourceContentPane ----------------------------------------------------
    void loadSavedDupes() override;

    // ---- QVResultContentPane (main thread) --------------------------------------
    void setIsLoadingItemsToShow(bool loading) override;
    void setIsLoadingHiddenItems(bool loading) override;
    void setPartialAppSupportedItemsCount(quint64 count) override;
    bool isLoadingItemsToShow() const { return m_isLoadingItemsToShow; }
    bool isLoadingHiddenItems() const { return m_isLoadingHiddenItems; }
    quint64 partialAppSupportedItemsCount() const { return m_partialAppSupportedItemsCount; }

    // ---- Tabs ---------------------------------------------------------------
    void showViewWithSelectedTabTag(int tag, QWidget *currentSelectedTab) override;
    // The source list asks for a tab by name with the record's pane as object.
    const void *tabSelectionObject() const override { return static_cast<const QVSourceContentPane *>(this); }
    // The tab button and the View menu item: the other tab.
    void touchTabAction();
    void selectTabView() { touchTabAction(); }
    bool isDupesTabSelected() const;
    // Any thread; from a worker it asks the main thread (false at shutdown).
    bool dupesTabIsSelected() const;

    // ---- Menus ----------------------------------------------------------------
    // An item of the File or View menu about to show: whether it is enabled
    // (the View menu's tab item also gets its title).
    bool validateMenuItem(QAction *item);
    // The mark menu's item of this tag.
    bool markMenuItemIsEnabled(qint64 tag) const;
    // Enables the mark menu's items by the rule above (the menu opening).
    void validateMarkMenu();
    void addToolTipsToMarkMenu();
    void markAction();

    // ---- Head message and show-hidden toggle ------------------------------------
    void showHiddenDidClick(QAbstractButton *sender);
    void showHiddenBtnDidClick(const resultlistkeys::ShowHiddenBtnDidClick &notice);
    void emptyInfoField();
    void showMarkingHiddenInfo();
    void infoAction();
    // The help text: each "[image]" in text replaced by the image of that name
    // at 16 x 16, or by a visible placeholder when the image is missing.
    static QVAttributedString helpTextWithImage(const QString &text, const QString &imageName,
                                                const QVTextAttributes &attributes);
    void toggleVisibilityMarkedAction();

    // ---- Presentation (main thread) ---------------------------------------------
    void setupAccessoryViews();
    void showNOupesView();
    void showProgressView();
    void assignNoDupesVariable();
    // Any thread: one evaluation queued at most.
    void scheduleAccessoryViews();
    void scheduleProgressView();
    // Whether an evaluation is queued (tests wait for none).
    bool presentationIsPending() const { return m_pending->accessory || m_pending->progress; }

    // ---- Quick Look, selection, split view ------------------------------------
    void quickLookAction();
    void beginPreviewPanelControl();
    void endPreviewPanelControl();
    void selectionDidChange(const previewkeys::SelectionDidChange &notice);
    void splitViewDidResize();

    // ---- Removal and its undo -----------------------------------------------
    void removeDuplicateAction();
    void removingProcessDidChangeStatus(const RemovingProcessDidChangeStatus &notice);
    // Any thread: the registration moves to the main thread.
    void registerRemovedUndo(const RegisterRemovedUndo &notice);
    bool isRemoving() const { return m_isRemoving; }
    bool isRemovingProcessActive() const { return m_isRemovingProcessActive; }

    // ---- Hand-off to the companion application -----------------------------------
    // The companion's two editions, looked up as "<identifier>.desktop".
    static constexpr char kBrindleDirectIdentifier[] = "org.velmora.Brindle.direct";
    static constexpr char kBrindleStoreIdentifier[] = "org.velmora.Brindle";
    static constexpr int kBrindleShowMs = 2500;
    static constexpr int kBrindleHideMs = 500;
    static constexpr int kBrindleDownloadDelayMs = 500;
    // The export control (sender), or null for a retry of our own: a second
    // click while the panel shows closes it; otherwise the export starts, or
    // the download question or the panel tells the user what is missing.
    void manageInBrindleAction(QObject *sender);
    // Whether a companion edition is installed and its version read; then
    // *isSufficient and *appPath (its desktop entry) are set.
    bool isBrindlePresent(bool *isSufficient, QString *appPath) const;
    // At least 5.2, compared as (major, minor); a missing minor counts as 0.
    static bool brindleVersionIsSufficient(const QString &version);
    void removeBrindleView() override;
    void savingDidFinish();
    bool brindleViewIsShown() const;
    QVBuyBrindleCntrl *buyBrindleCntrl() const { return m_buyBrindleCntrl.get(); }
    std::shared_ptr<QVSaveResult> saveCntrl() const { return m_saveCntrl; }
    bool homeAlreadyAsked() const { return m_homeAlreadyAsked; }
    QPushButton *brindleBtn() const { return m_brindleBtn; }
    QPushButton *removeDupesBtn() const { return m_removeDupesBtn; }
    QWidget *mainResultView() const { return m_mainResultView; }
    // The panel's fades while they run (tests step them).
    QVariantAnimation *brindleShowAnimation() const { return m_brindleShowAnimation; }
    QVariantAnimation *brindleHideAnimation() const { return m_brindleHideAnimation; }

    // ---- Parts, for the shell and tests ----------------------------------------
    std::shared_ptr<QVResultCntrl> resultCntrl() const { return m_resultCntrl; }
    std::shared_ptr<QVSettingsCntrl> settingsCntrl() const { return m_settingsCntrl; }
    QVTabsView *tabsView() const { return m_tabsView; }
    QTabWidget *tabContentView() const { return m_tabContentView; }
    QVResultTableView *resultTableView() const { return m_resultTableView; }
    QSplitter *resultSplitView() const { return m_resultSplitView; }
    QWidget *headerView() const { return m_headerView; }
    QVDupesView *mainDupesView() const { return m_mainDupesView; }
    QWidget *noDupesView() const { return m_noDupesView; }
    QVNoDupesViewCntrl *noDupesViewCntrl() const { return m_noDupesCntrl; }
    QWidget *vibrantView() const { return m_vibrantView; }
    QWidget *notWatchingView() const { return m_notWatchingView; }
    QVWorkingProgressView *workingProgressView() const { return m_workingProgressView; }
    QPushButton *showDupesBtn() const { return m_showDupesBtn; }
    QComboBox *markPopUpBtn() const { return m_markPopUpBtn; }
    QLabel *headInfoTextFld() const { return m_headInfoTextFld; }
    QTimer *timer() const { return m_timer; }
    QWidget *collectionPreview() const { return m_collectionPreview; }
    QVFoundItemPreviewCntrl *preview() const { return m_preview.get(); }
    QString selectedFileName() const { return m_selectedFileName; }
    quint64 selectionCount() const { return m_selectionCount; }
    bool isCollapsed() const { return m_isCollapsed; }
    bool showNoDupeViewIsAnimating() const { return m_showNoDupeViewIsAnimating; }
    bool notWatchingIsShown() const { return m_notWatchingShown; }
    // Evaluations run so far (benchmarks and tests).
    quint64 accessoryRuns() const { return m_accessoryRuns; }
    quint64 progressRuns() const { return m_progressRuns; }

    // The pane shown last (its Quick Look and menus), null when none.
    static std::shared_ptr<QVContentViewCntrl> shownPane();
    // Tests: the process-wide Quick Look preparation runs again.
    static void resetQuickLookPreparationForTesting();

private:
    // Tab reaches the tabs, then the page shown (see the definition).
    void chainTabsFocus();
    // Pending evaluations, shared with callbacks that may outlive the pane.
    struct Pending
    {
        std::atomic<bool> accessory{false};
        std::atomic<bool> progress{false};
    };

    static void queueEvaluation(const std::weak_ptr<QVContentViewCntrl> &weak, const std::shared_ptr<Pending> &pending,
                                bool accessory);
    void buildViews();
    void prepareQuickLook();
    void makeControllers();
    void observeSourceItem();
    void registerNotifications();
    void layoutNotWatchingViews();
    // Answers the animation, null when it ended at once.
    QVariantAnimation *fade(QWidget *widget, double to, int milliseconds, std::function<void()> completion);
    void presentationAnimationEnded();
    void registerRemovedUndoOnMain(const RegisterRemovedUndo &notice);
    QWidget *pageOfTag(int tag) const;
    void showBrindleView();
    void layoutBrindleView();
    void startBrindleExport(const QString &appPath);
    void askToDownloadBrindle();
    void updateRemoveDupesBtn();
    bool eventFilter(QObject *watched, QEvent *event) override;

    std::weak_ptr<QVSourceItem> m_sourceItem;
    QPointer<QObject> m_mainWindowViewCntrl;
    QPointer<QWidget> m_view;

    QVTabsView *m_tabsView = nullptr;
    QTabWidget *m_tabContentView = nullptr;
    QWidget *m_settingsTableView = nullptr;
    QVDupesView *m_mainDupesView = nullptr;
    QWidget *m_mainResultView = nullptr;
    QWidget *m_headerView = nullptr;
    QSplitter *m_resultSplitView = nullptr;
    QWidget *m_previewColumn = nullptr;
    QVResultTableView *m_resultTableView = nullptr;
    QScrollArea *m_collectionPreview = nullptr;
    QWidget *m_emptyPreviewView = nullptr;
    QWidget *m_noDupesView = nullptr;
    QVNoDupesViewCntrl *m_noDupesCntrl = nullptr;
    QWidget *m_vibrantView = nullptr;
    QWidget *m_notWatchingView = nullptr;
    QVWorkingProgressView *m_workingProgressView = nullptr;
    QPushButton *m_showDupesBtn = nullptr;
    QPushButton *m_removeDupesBtn = nullptr;
    QPushButton *m_brindleBtn = nullptr;
    QComboBox *m_markPopUpBtn = nullptr;
    QToolButton *m_infoBtn = nullptr;
    QPushButton *m_toggleMarkedBtn = nullptr;
    QLabel *m_headInfoTextFld = nullptr;
    QLabel *m_pieInfoTextFld = nullptr;
    QProgressBar *m_resultSpinner = nullptr;
    QTimer *m_timer = nullptr;

    std::shared_ptr<QVSettingsCntrl> m_settingsCntrl;
    std::shared_ptr<QVResultCntrl> m_resultCntrl;
    // The cards of the selected files beside the list; made with the list.
    std::unique_ptr<QVFoundItemPreviewCntrl> m_preview;

    QString m_selectedFileName;
    quint64 m_selectionCount = 0;
    bool m_isLoadingItemsToShow = false;
    bool m_isLoadingHiddenItems = false;
    quint64 m_partialAppSupportedItemsCount = 0;
    bool m_isCollapsed = false;
    bool m_collapsedForRoom = false; // the preview gave the list its room, not the user
    // A pane too narrow for the list's names and the preview folds the
    // preview away, and opens it again once there is room.
    void fitPreviewToRoom();
    bool m_showNoDupeViewIsAnimating = false;
    // The no-duplicates box's fade under way: a new choice stops it, so the
    // last choice alone decides which of the list and the box stays.
    QPointer<QVariantAnimation> m_noDupesFade;
    bool m_notWatchingAnimating = false;
    bool m_notWatchingShown = false;
    bool m_evaluateAfterAnimation = false;
    bool m_isRemoving = false;
    bool m_isRemovingProcessActive = false;
    bool m_removingObserverAdded = false;
    quint64 m_accessoryRuns = 0;
    quint64 m_progressRuns = 0;

    std::shared_ptr<Pending> m_pending = std::make_shared<Pending>();
    std::vector<platform::ObserverToken> m_observers;
    std::vector<platform::ObserverToken> m_recordObservers;
    quint64 m_defaultsObserver = 0;
    QMetaObject::Connection m_viewMenuConnection;

    std::unique_ptr<QVBuyBrindleCntrl> m_buyBrindleCntrl;
    std::shared_ptr<QVSaveResult> m_saveCntrl;
    // Without a sandbox the home folder is always readable: nothing to ask,
    // so no wait and no retry is ever started.
    bool m_homeAlreadyAsked = true;
    bool m_savingObserverAdded = false;
    QPointer<QVariantAnimation> m_brindleShowAnimation;
    QPointer<QVariantAnimation> m_brindleHideAnimation;
};
