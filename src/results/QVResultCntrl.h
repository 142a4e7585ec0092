#pragma once

#include "platform/notifications/ObserverToken.h"
#include "results/QVFoundItem.h"
#include "results/QVRemovalRequest.h"
#include "results/QVResultKeys.h"
#include "library/libraries/QVLibraryNotifications.h"
#include "results/marking/QVMarkRequest.h"
#include "sources/search/QVSearchKeys.h"

#include <chrono>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

struct AppAvailabilityDidChange;
class FoundNodeList;
class QVBadgeImagePresenter;
class QVGoneFilesReceiver;
class QVItemRowIndex;
class QVResultContentPane;
class QVResultListInterface;
class QVSearchItem;
class QVSourceItem;

namespace platform {
class Notification;
class OperationQueue;
class UndoManager;
} // namespace platform

// The queue shared by every result controller (made on first call, default
// concurrency): stored loads, showing and hiding accepted copies, the freeing
// of lists, library reads, marking rules, the start of a removal.
platform::OperationQueue &resultOperationQueue();

// The duplicate groups of one source: its found items (allItems), the list
// that shows them, the stored load from the source's index, the merge of each
// search result, the hidden-by-the-system rule and the write-back of group
// numbers and flags to the index. The source's content pane makes one and
// holds it; threads and tasks of the controller hold it while they run.
//
// Threads and locks:
// - resultLock (recursive) guards allItems, the merge's working data and the
//   lent grouping. Every task that reads or changes them holds it: the stored
//   load and the showing and hiding of accepted copies (result queue), the
//   merge (a thread of its own with a 40 MiB stack), the freeing of the list
//   (result queue). Lock order: resultLock, then the list's lock, then the
//   source's database lock.
// - The main thread never takes resultLock nor waits for the database: its
//   handlers ("searchDidComplete", "freeDupesMemory", the settings observer)
//   only start a thread or queue a task. Holders of resultLock wait for the
//   main thread (runOnMainAndWait) for the loading flags, the progress text
//   and the source's counters; the summary row is written on the worker.
// - Accessors that answer allItems take resultLock: call them off the main
//   thread (the list's queue, the removal queue, tests).
//
// Differences from a literal reading, each for a fault:
// - each result carries the number of its arrival; a merge whose result is
//   no longer the newest (a later search completed, or found nothing) drops
//   it, so an older result is never merged over a newer one;
// - the write-back is one transaction that first zeroes every group number,
//   then writes this result's numbers and hidden flags and the accepted flags
//   the rule took back: the index always holds the numbers of exactly one
//   search, never two numberings mixed into one group. A failed write leaves
//   the index as the search left it, takes the rule's flag changes back in
//   memory and asks for a new search; it is never recorded as done;
// - a result arriving for a switched-off source is written back all the same
//   (the search has zeroed the index already), the held items staying as
//   they were;
// - a held item matched by a new search takes the new row's file identifier,
//   size, date and flags (a full re-index numbers files anew);
// - files are matched by the absolute form of their indexed path, with no
//   look at the disk; the volume is compared once per merge (the device of
//   the source's folder): another volume under the same path matches nothing;
// - the hidden counters are counted from the final flags after the rule, and
//   a system-hidden copy is listed again only when the rule cleared its flag;
// - stored rows whose partial path leaves the source are left out; a stored
//   file counts as gone only when it answers ENOENT or ENOTDIR and the
//   source's folder is there, so a volume that went away costs no index rows;
// - the load of accepted copies reads only rows of a group (number above 0).
class QVResultCntrl : public std::enable_shared_from_this<QVResultCntrl>
{
    struct PrivateTag
    {
    };

public:
    // Keys of the creation dictionary. "sourceItem" (std::shared_ptr<QVSourceItem>),
    // "contentCntrl" (std::shared_ptr<QVResultContentPane>), the widgets as
    // QWidget* (QLabel* for the two text fields); the others are passed on to
    // the list's factory.
    static constexpr QLatin1String kSourceItem{"sourceItem"};
    static constexpr QLatin1String kContentCntrl{"contentCntrl"};
    static constexpr QLatin1String kTabView{"tabView"};
    static constexpr QLatin1String kTableView{"tableView"};
    static constexpr QLatin1String kSpinner{"spinner"};
    static constexpr QLatin1String kMarkMenu{"markMenu"};
    static constexpr QLatin1String kPieInfoTextFld{"pieInfoTextFld"};
    static constexpr QLatin1String kHeadInfoTextFld{"headInfoTextFld"};
    static constexpr QLatin1String kMainWindowViewCntrl{"mainWindowViewCntrl"};
    static constexpr QLatin1String kRemoveDupesBtn{"removeDupesBtn"};
    static constexpr QLatin1String kResultCntrl{"resultCntrl"};

    // Notifications this controller posts or hears (besides the search's).
    // Object: the list (QVResultListInterface *); payload {"foundItem": QVFoundItemPtr}.
    static constexpr QLatin1String kCheckBtnInListDidClick = resultkeys::kCheckBtnInListDidClick;
    static constexpr QLatin1String kFoundItem = resultkeys::kFoundItem;
    static constexpr QLatin1String kAppSupporItemsDidload = ::kAppSupporItemsDidload;
    static constexpr QLatin1String kDupesTabDidShow = resultkeys::kDupesTabDidShow;
    // Main queue; object the name; payload {"sourceItem"}.
    static constexpr QLatin1String kUpdatedDupesFoundBadge = sourcekeys::kUpdatedDupesFoundBadge;

    // The list controller of a new result controller, from the nine entries
    // its creation passes on; registered by the list's folder (tests register
    // a recording fake). Without a factory the controller has no list.
    using ListCntrlFactory = std::function<std::shared_ptr<QVResultListInterface>(const QVariantMap &entries)>;
    static void setListCntrlFactory(ListCntrlFactory factory);

    // Main thread. Registers the observers and starts the stored load.
    static std::shared_ptr<QVResultCntrl> initWithDictionary(const QVariantMap &dictionary);
    explicit QVResultCntrl(PrivateTag);
    ~QVResultCntrl();
    QVResultCntrl(const QVResultCntrl &) = delete;
    QVResultCntrl &operator=(const QVResultCntrl &) = delete;

    // One row of the source's files table as the write-back writes it.
    struct SQLRow
    {
        quint64 fileID = 0;
        qint64 groupID = 0;
        bool hiddenBySystem = false;
    };
    using Groups = std::vector<std::vector<QVFoundItemPtr>>;

    // ---- Loading and freeing (QVResultCntrl.cpp) ----------------------------------
    // Any thread; returns at once. Queues the stored load when the source is
    // switched on or "show_result_when_paused" is on.
    void loadSavedDupes();
    // One row of the files table as the stored load takes it.
    struct StoredRow
    {
        quint64 fileID = 0;
        QString partialPath;
        quint64 size = 0;
        double dateModified = 0;
        qint64 groupID = 0;
        bool accepted = false;
        double acceptedDate = 0;
        bool hiddenBySystem = false;
    };
    // Under resultLock, off the main thread: rows of the files table become
    // items of allItems; the three counters are added to. The presence tests
    // and the items are made on several threads, the list in row order.
    void setupStoredRows(const std::vector<StoredRow> &rows, quint64 *filesSize, quint64 *hiddenCount,
                         quint64 *hiddenSize);
    // The rows the statement selects of the kStoredFields columns; none when
    // the index cannot be read.
    std::optional<std::vector<StoredRow>> readStoredRows(const QString &where) const;
    // Under resultLock: drops the items alone in their group, lowering the
    // counters {"size", "hiddenCount", "hiddenSize"}; allItems ends in group order.
    void arrayByRemovingAloneFilesWithArray(QVariantMap &counters);
    // Any thread: queues freeResultMemory.
    void freeDupesMemory(const searchkeys::FreeDupesMemory &notice);
    // Off the main thread: empties allItems.
    void freeResultMemory();
    bool isImage(const QVSearchItem &item) const;
    bool isSong(const QVSearchItem &item) const;
    // The found item of a row or node, of the class its file calls for.
    QVFoundItemPtr newFoundItem(const QVSearchItem &item) const;

    // Off the main thread, under resultLock: writes the number and size of
    // allItems to the summary row (on this thread), then sets the source's
    // counters on the main thread.
    void showNewDupesInfo();
    quint64 sizeOfItems(const std::vector<QVFoundItemPtr> &items) const;
    // Main thread.
    void updateIsloadingStoredVar(bool loading);
    void updateDupesVars();
    void isLoadingHiddenItems(bool loading);
    // Main thread: a text starts the spinner and fades the text in; none stops
    // it and fades the text out.
    void showProgress(const std::optional<QString> &text);
    // Any thread: the search the list waited for ended (or will not come).
    void endAwaitedSearch();
    // Any thread: showProgress on the main thread, queued.
    void postProgress(const std::optional<QString> &text);
    // The settings observer's work when "show_result_when_paused" changed.
    void showResultWhenPausedChanged();

    // ---- Merge (QVResultMerge.cpp) --------------------------------------------------
    // Main thread, the handler of "searchDidComplete".
    void searchDidComplete(const searchkeys::SearchDidComplete &notice);
    // The merge of one result (the body of the merge thread; tests may call it
    // on a worker). sequence: the number of its arrival.
    void doCreateList(const searchkeys::SearchDidComplete &notice, quint64 sequence);
    // A result-queue task: frees the result, after writing its group numbers
    // back when it is still the newest.
    void freeResult(const searchkeys::SearchDidComplete &notice, quint64 sequence);
    // The number the next arriving result gets is above this one.
    quint64 resultSequence() const { return m_resultSequence.load(); }
    // Merges run so far, finished (also those that dropped a stale result).
    quint64 mergesFinished() const { return m_mergesFinished.load(); }
    // Merge threads of any controller still running: the quit waits for them.
    static int mergesRunning();
    // Waits at most timeout for them; true when none runs.
    static bool waitForMerges(std::chrono::milliseconds timeout);

    // ---- Hidden rule and write-back (QVResultHiddenRule.cpp) -----------------------
    // Clears the hidden-by-the-system flag of a copy in a group that shows a
    // visible copy; answers nothing to drop.
    void checkForHiddenBySystemFiles(const Groups &groups);
    // One transaction: every group number zeroed, then these rows' numbers and
    // flags, then "duplicate_is_accepted" 0 for the unhide file identifiers.
    // SQLite's code: 0 only when all of it was committed.
    int updateItems(const std::vector<SQLRow> &rows, const std::vector<quint64> &unhide, const QString &databasePath);
    // The same for a pass over some sizes: only the rows of those sizes are
    // read, and only they lose their numbers.
    int updateItems(const std::vector<SQLRow> &rows, const std::vector<quint64> &unhide, const QString &databasePath,
                    const std::vector<quint64> *sizes);
    // The hidden copies of the groups of the other sizes, as the index holds
    // them; nothing when it cannot be read.
    struct HiddenCopies
    {
        quint64 count = 0;
        quint64 size = 0;
    };
    std::optional<HiddenCopies> hiddenCopiesOutside(const std::vector<quint64> &sizes, const QString &databasePath);
    // The Info pane's and the buttons' count of hidden copies, on the GUI thread.
    void postHiddenCopies(const HiddenCopies &hidden);
    // Result queue: loads or drops accepted copies after showAcceptedDupes flipped.
    void showHiddenFiles();
    void getTheItemsHiddenByTheSystem();
    QStringList itemsToUpdatesUI() const;
    // Reads and empties the list in one step, so that paths the hidden rule
    // adds meanwhile wait for the next reload instead of being dropped.
    QStringList takeItemsToUpdatesUI();
    QStringList itemsVisibleHiddenBySystem() const;

    // ---- Groups, counters, badge (QVResultGroups.cpp) -------------------------------
    // Stable grouping by group number, groups ascending; linear when the
    // numbers are dense, as a search gives them.
    static Groups groupsArrayWithArray(const std::vector<QVFoundItemPtr> &items);
    // The group of that number among groups so made, found by halving; none
    // when there is none.
    static const std::vector<QVFoundItemPtr> *groupWithID(const Groups &groups, qint64 group);
    // The same as indexes: order holds the indexes of items group after group
    // (groups by rising number, each in the order given); each run is the
    // [first, last) of one group in order.
    using GroupRuns = std::vector<std::pair<size_t, size_t>>;
    static GroupRuns groupRunsWithArray(const std::vector<QVFoundItemPtr> &items, std::vector<size_t> &order);
    // The groups of a long list as runs over it, without a vector or an
    // owner's count per copy; items must outlive it and stay as they are.
    struct GroupIndex
    {
        explicit GroupIndex(const std::vector<QVFoundItemPtr> &items);
        size_t groupCount() const { return m_runs.size(); }
        // The run of group number id, or of the run r: [first, last) for at().
        std::pair<size_t, size_t> runOf(qint64 id) const;
        std::pair<size_t, size_t> run(size_t r) const { return m_runs[r]; }
        const QVFoundItemPtr &at(size_t k) const { return (*m_items)[m_order[k]]; }
        // The position in items of at(k).
        size_t indexAt(size_t k) const { return m_order[k]; }
        size_t itemCount() const { return m_order.size(); }
        // Where the item is among its group's copies; SIZE_MAX when it is not.
        size_t find(const QVFoundItem *item) const;

    private:
        const std::vector<QVFoundItemPtr> *m_items;
        std::vector<size_t> m_order;
        GroupRuns m_runs;
        std::vector<qint64> m_ids; // of each run, rising
    };
    std::map<qint64, quint64> createItemsInGroupDict() const;
    // The other items of the item's group, in the order of allItems.
    std::vector<QVFoundItemPtr> itemsWithGroupID(const QVFoundItem &item) const;
    std::vector<QVFoundItemPtr> acceptedItemsWithGroupID(const QVFoundItem &item) const;
    // Under resultLock: the items leave allItems (accepted copies hidden from
    // a list that does not show them).
    void removeItemsFromList(const std::vector<QVFoundItemPtr> &items);
    // The same for a set of them already made.
    void removeItemsFromList(const QVItemRowIndex &gone);
    // Under resultLock: items that left by removeItemsFromList come back
    // (their hide could not be stored).
    void restoreItemsToList(const std::vector<QVFoundItemPtr> &items);
    void setItemsByGroup(const Groups &groups);
    std::optional<Groups> itemsByGroup() const;
    void freeitemsByGroupArray();
    // Any thread: posts "updatedDupesFoundBadge" from the main queue.
    void updateBadge();
    // Off the main thread: showNewDupesInfo, updateBadge, then the status
    // item's badge from the main queue.
    void updateDupeVariables();
    // Main thread.
    void updateMenusWithFlag(bool flag);

    // ---- Library items (QVResultCntrlLibrary.cpp) -----------------------------------
    // The library step, queued after every stored load and merge: a photo or
    // music library source reads its library, and each library item is
    // attached to the found item of the same file; a Photos source's items
    // that are no photo of the library leave the list, with the groups they
    // leave alone. A failed read is reported once, while the duplicates tab
    // shows. The readers post "appSupporItemsDidload" on the reading thread
    // before they return, so the attaching runs inside the step's task.
    //
    // Differences from a literal reading, each for a fault:
    // - the items are matched against a fresh key map of the listed items at
    //   each arrival (never a tree kept from an earlier run), with names
    //   compared in one Unicode normal form;
    // - a library source of another application (no library to read) still
    //   gets its counters and badge.
    // Any thread; returns at once.
    void loadAppSupportedData();
    // Result queue, under resultLock.
    void managePhotosLibrary();
    void askForPhotos();
    void loadPhotosInfo();
    // "appAvailabilityDidChange" (main thread), object the content pane.
    void appAvailabilityDidChange(const AppAvailabilityDidChange &notice);
    // "appSupporItemsDidload", on the reading thread.
    void appSupporItemsDidLoad(const AppSupporItemsDidload &notice);
    // Under resultLock: those positions leave allItems, then the items left
    // alone in their group.
    void removeItemsAtIndexes(std::vector<size_t> positions);
    // Shows the pending report when the duplicates tab shows; off the main thread.
    void showErrorLibrary();
    // "dupesTabDidShow" (main thread): the question to quit Photos after a
    // failed read, then the pending report, on the result queue.
    void dupesTabDidShow(const resultkeys::DupesTabDidShow &notice);
    // The pending report {"errorMess", "mess", "appName"}; none when none.
    std::optional<QVariantMap> errorAppLibraryDict() const;
    // Whether "appAvailabilityDidChange" is heard (after a refused quit).
    bool isObservingAppAvailability() const;

    // ---- Marking (marking/QVResultMarking.cpp) --------------------------------------
    // Rules run in result-queue tasks holding the list's lock (never resultLock),
    // one at a time and in the order they were asked for; the interface work
    // (check column, summary line, notice, folder panel, undo manager) is on
    // the main thread, which never takes the list's lock here. After every
    // rule the counters are counted again over the listed items, so they always
    // say what a removal would take.
    //
    // The mark menu (markPopUpBtn) is a QComboBox whose items carry their tag
    // as item data; without one the selected tag is lastMenuItemTag.
    //
    // Main thread: the mark menu's action with the chosen item's tag.
    void markAction(qint64 tag);
    // Any thread. Nothing without a list; tag 5 opens the folder panel.
    void markWithTag(qint64 tag, const std::optional<std::vector<QVFoundItemPtr>> &itemsToMark,
                     const std::shared_ptr<QVMarkRecord> &recordToFill = nullptr);
    // Main thread, after a refresh of a non-empty list: the selected rule again.
    void markWithCurrentMarkTag(std::vector<QVFoundItemPtr> items);
    // Under the list's lock: runs one request and counts the marks again.
    void markItemsWithDict(const QVMarkRequest &request);
    // Main thread: the end of the folder panel of rule 5.
    void chooseLocationPanelDidEndWithCode(int code, const QVMarkRequest &request);
    // A mark changed by hand ("checkBtnInListDidClick" {"foundItem"}, the list
    // has inverted it already), or by the list's toggle commands.
    void checkBtnInListDidClick(const resultkeys::CheckBtnInListDidClick &notice);
    void markItem(const QVFoundItemPtr &item);
    // Any thread: the summary line from the counters (on the main thread).
    void writeMarkedInfo();
    QString markedInfoText() const;
    // Main thread.
    void updateMarkedInfoField(const QString &text);
    void updateTableView();

    // Undo, one level, in the undo manager of the table's window. Main thread.
    void registerUndoWithDict(const std::shared_ptr<QVMarkRecord> &record, qint64 currentTag);
    void undoMark(const std::shared_ptr<QVMarkRecord> &record);
    void redoMark(const std::shared_ptr<QVMarkRecord> &record);
    // Any thread: the notice that unmarking can be undone, once per controller.
    void informOfTheUndo();
    void cleanUndo();
    void pauseUndo();
    void restoreUndo();
    void checkforUndoRemovedItems(const std::vector<QVFoundItemPtr> &items);
    std::shared_ptr<QVMarkRecord> undoMarkedDict() const { return m_undoMarkedDict; }
    // The undo manager of the table's window (null without a table), and the
    // target of the mark undo's actions there.
    platform::UndoManager *undoManager() const;
    const void *markUndoTarget() const;
    // The mark menu (main thread).
    qint64 selectedMarkTag() const;
    void selectMarkTag(qint64 tag);
    QString selectedMarkTitle() const;
    // Tests give fixed dates to the rules; default: the items' own.
    void setMarkDates(const QVMarkRules::Dates &dates);

    // ---- Removal hand-off (marking/QVResultRemoval.cpp) ---------------------------
    // Main thread: collects the marked copies on the result queue and opens the
    // removal sheet through the registered QVRemovalStarter. Refused, with one
    // alert, when nothing is marked, when a removal of this controller is
    // under way, or for a Photos library source while Photos cannot be
    // scripted.
    void removeBtnDidClick();
    // Off the main thread (takes resultLock): the marked listed items not yet
    // removed, in list order, and their total size.
    std::vector<QVFoundItemPtr> itemsToRemove(quint64 *size) const;
    // The request of a removal of these items (takes resultLock).
    QVRemovalRequest removalRequestWithItems(const std::vector<QVFoundItemPtr> &items, quint64 size) const;
    // "itemsDidRemove" (any thread) and "removeDidEnd" (main thread).
    void itemsDidRemove(const QVRemovalRequest::ItemsDidRemove &notice);
    void removeDidEnd(const QVRemovalRequest::RemoveDidEnd &notice);
    // Any thread: queues the telling of the music application.
    void notifyDeletedSongsToiTunes(const std::vector<QVFoundItemPtr> &items);
    // The kept copy of each group of the items to remove (takes resultLock).
    std::vector<QVFoundItemPtr> masterForAliasArrayWithArray(const std::vector<QVFoundItemPtr> &items) const;
    static std::optional<size_t> indexOfNotMarkedItemInArray(const std::vector<QVFoundItemPtr> &items, qint64 groupID);
    // "%qx" lines joined by line feeds.
    static QString iTunesIdentifiersText(const std::vector<quint64> &identifiers);
    std::shared_ptr<void> removeCntrl() const;
    // The music application's alert is shown once per run; tests start a new "run".
    static void resetMusicLibraryAlertForTesting();

    // ---- Accessors -----------------------------------------------------------------
    std::shared_ptr<QVSourceItem> sourceItem() const { return m_sourceItem.lock(); }
    std::shared_ptr<QVResultContentPane> contentCntrl() const { return m_contentCntrl.lock(); }
    std::shared_ptr<QVResultListInterface> listCntrl() const { return m_listCntrl; }
    std::recursive_mutex &resultLock() const { return m_resultLock; }
    // A copy, under resultLock.
    std::vector<QVFoundItemPtr> allItems() const;
    size_t allItemsCount() const;
    quint64 markedCount() const { return m_markedCount; }
    // Counts the marked copies among items into the two counters.
    void recountMarked(const std::vector<QVFoundItemPtr> &items);
    void setMarkedCount(quint64 v) { m_markedCount = v; }
    quint64 markedSize() const { return m_markedSize; }
    void setMarkedSize(quint64 v) { m_markedSize = v; }
    qint64 lastMenuItemTag() const { return m_lastMenuItemTag; }
    void setLastMenuItemTag(qint64 v) { m_lastMenuItemTag = v; }
    bool markUndoInfoShowed() const { return m_markUndoInfoShowed; }
    void setMarkUndoInfoShowed(bool v) { m_markUndoInfoShowed = v; }
    bool libraryNotFoundAlreadyShown() const { return m_libraryNotFoundAlreadyShown; }
    void setLibraryNotFoundAlreadyShown(bool v) { m_libraryNotFoundAlreadyShown = v; }
    bool libraryisReading() const { return m_libraryisReading; }
    void setLibraryisReading(bool v) { m_libraryisReading = v; }
    bool isRemoving() const { return m_isRemoving; }
    void setIsRemoving(bool v) { m_isRemoving = v; }
    bool watchingWasOn() const { return m_watchingWasOn; }
    void setWatchingWasOn(bool v) { m_watchingWasOn = v; }
    QWidget *tabView() const { return m_tabView; }
    QWidget *tableView() const { return m_tableView; }
    QWidget *spinner() const { return m_spinner; }
    QWidget *markPopUpBtn() const { return m_markPopUpBtn; }
    QLabel *pieInfoTextFld() const { return m_pieInfoTextFld; }
    QLabel *headInfoTextFld() const { return m_headInfoTextFld; }
    QWidget *removeDupesBtn() const { return m_removeDupesBtn; }
    QObject *mainWindowViewCntrl() const { return m_mainWindowViewCntrl; }

    // ---- Neighbours ----------------------------------------------------------------
    // Where the stored load sends gone files (default: the source's indexer)
    // and who refreshes the status item's badge (default: the source's
    // registry). Tests give recording fakes.
    void setGoneFilesReceiver(const std::shared_ptr<QVGoneFilesReceiver> &receiver);
    void setBadgeImagePresenter(const std::shared_ptr<QVBadgeImagePresenter> &presenter);

private:
    // One flag the rule changed, to take back when the write-back fails.
    struct FlagChange
    {
        QVFoundItemPtr item;
        bool hiddenFlag = false; // hiddenBySystem; else dupeIsAccepted
        bool oldValue = false;
    };
    // The working data of one merge.
    struct Merge
    {
        quint64 epoch = 0;
        bool intoHeld = false;
        bool showAccepted = false;
        std::vector<SQLRow> rows;                 // one per found file: the write list
        std::vector<QVFoundItemPtr> itemsToCheck; // the result's items, listed or not
        std::unordered_set<const QVFoundItem *> unlisted;
        std::vector<quint64> unhide; // file identifiers taken back from accepted
        std::vector<FlagChange> changes;
    };

    void registerObservers();
    void registerLibraryObservers();
    void libraryStep();
    void stopObservingAppAvailability();
    bool paneShowsDupesTab() const;
    // A result-queue task that runs task while the controller lives.
    void queueResultTask(void (QVResultCntrl::*task)());
    void registerMarkingObservers();
    void registerRemovalObservers();
    void queueMarkRequest(QVMarkRequest request);
    void runMarkRequests();
    void showLocationPanel(const QVMarkRequest &request);
    // Undo and redo: registers the counterpart record, then queues the restore.
    void restoreMarkRecord(const std::shared_ptr<QVMarkRecord> &record, qint64 counterpartTag, bool counterpartIsRedo);
    void startRemoval();
    void openRemovalSheet(const QVRemovalRequest &request);
    // The end of a removal: watching resumes when this removal paused it.
    void resumeWatchingAfterRemoval();
    // Group number -> copies in the result, removed ones left out; under resultLock.
    std::map<qint64, quint64> liveItemsInGroupDict() const;
    void loadStoredResult();
    // Stale results and the F8 write of a switched-off source share it.
    bool isNewest(quint64 sequence) const { return sequence == m_resultSequence.load(); }
    // A whole result (or none) arrived after this one: this one is not shown.
    // A pass over some sizes after it amends it and does not make it stale.
    bool isStale(quint64 sequence) const { return m_lastWholeSequence.load() > sequence; }
    void mergeList(FoundNodeList &list, Merge &merge);
    // A whole search numbers its groups by position; a group whose files the
    // index holds under one number of their own keeps that number, so a
    // search that finds the groups the index holds writes nothing. Every
    // other group gets a number no kept group has. False when the index
    // could not be read (the search's numbers stand).
    bool keepStoredGroupNumbers(FoundNodeList &list, const QString &databasePath) const;
    // The merge of a pass over some sizes: the held items of those sizes
    // leave, the pass's groups come in (numbered above every number held),
    // a held item of the same file staying in its new group. leaving: the
    // held items that went.
    void mergeSizes(FoundNodeList &list, Merge &merge, const std::vector<quint64> &sizes,
                    std::vector<QVFoundItemPtr> &leaving);
    // The merge of a pass over some sizes builds on the held result of the
    // pass it amends, and on nothing else.
    bool amendsHeldResult(const searchkeys::SearchDidComplete &notice) const;

    void checkForHiddenBySystemFiles(const Groups &groups, std::vector<FlagChange> *changes);
    void relistClearedCopies(Merge &merge);
    void applyHiddenRule(const std::vector<QVFoundItemPtr> &itemsToCheck, Merge &merge);
    void writeSummaryRow(quint64 count, quint64 size);
    std::shared_ptr<QVGoneFilesReceiver> goneFilesReceiver() const;
    void showBadgeImage() const;

    std::weak_ptr<QVSourceItem> m_sourceItem;
    std::weak_ptr<QVResultContentPane> m_contentCntrl;
    std::shared_ptr<QVResultListInterface> m_listCntrl;
    QPointer<QWidget> m_tabView;
    QPointer<QWidget> m_tableView;
    QPointer<QWidget> m_spinner;
    QPointer<QWidget> m_markPopUpBtn;
    QPointer<QLabel> m_pieInfoTextFld;
    QPointer<QLabel> m_headInfoTextFld;
    QPointer<QWidget> m_removeDupesBtn;
    QPointer<QObject> m_mainWindowViewCntrl;

    mutable std::recursive_mutex m_resultLock;
    std::vector<QVFoundItemPtr> m_allItems;   // under m_resultLock
    QStringList m_itemsToUpdatesUI;           // under m_resultLock
    QStringList m_itemsVisibleHiddenBySystem; // under m_resultLock
    std::optional<Groups> m_itemsByGroup;     // under m_resultLock
    quint64 m_mergeEpoch = 0;                 // under m_resultLock
    std::optional<quint64> m_lastMergeDevice; // under m_resultLock
    // The pass whose result the held items and the index's group numbers
    // are (0: not known, so nothing may amend them), and the highest group
    // number it gave.
    quint64 m_heldPass = 0;    // under m_resultLock
    qint64 m_groupCeiling = 0; // under m_resultLock
    std::atomic<quint64> m_lastWholeSequence{0};

    std::atomic<quint64> m_resultSequence{0};
    std::atomic<quint64> m_mergesFinished{0};
    std::atomic<quint64> m_markedCount{0};
    std::atomic<quint64> m_markedSize{0};
    std::atomic<qint64> m_lastMenuItemTag{0};
    std::atomic<bool> m_markUndoInfoShowed{false};
    std::atomic<bool> m_libraryNotFoundAlreadyShown{false};
    std::atomic<bool> m_libraryisReading{false};
    std::atomic<bool> m_isRemoving{false};
    std::atomic<bool> m_watchingWasOn{false};

    std::vector<platform::ObserverToken> m_observers;
    platform::ObserverToken m_switchObserver; // the source's "switchIsOn"
    // The stored load found no groups: the list shows that it is being
    // prepared until the search due ends (m_resultSequence then).
    std::atomic<bool> m_listAwaitsSearch{false};
    std::atomic<quint64> m_awaitedFromSequence{0};

    // Marking.
    std::mutex m_markRequestsMutex;
    std::deque<QVMarkRequest> m_markRequests;       // under m_markRequestsMutex
    QVMarkRules::Dates m_markDates;                 // under m_neighboursMutex
    std::shared_ptr<QVMarkRecord> m_undoMarkedDict; // main thread
    // Removal.
    std::atomic<bool> m_removalObserversAdded{false};
    mutable std::mutex m_removeCntrlMutex;
    std::shared_ptr<void> m_removeCntrl; // under m_removeCntrlMutex
    quint64 m_defaultsObserver = 0;

    // Library step.
    mutable std::mutex m_libraryMutex;
    std::optional<QVariantMap> m_errorAppLibraryDict;           // under m_libraryMutex
    std::optional<platform::ObserverToken> m_availabilityToken; // under m_libraryMutex

    mutable std::mutex m_neighboursMutex;
    std::shared_ptr<QVGoneFilesReceiver> m_goneFilesReceiver; // under m_neighboursMutex
    std::shared_ptr<QVBadgeImagePresenter> m_badgePresenter;  // under m_neighboursMutex
};
