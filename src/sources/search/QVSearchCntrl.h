#pragma once

#include "library/QVSearchCriteria.h"
#include "platform/notifications/ObserverToken.h"
#include "platform/threads/ThreadGroup.h"
#include "sources/search/FoundNodeList.h"
#include "sources/search/QVGroupingTree.h"
#include "sources/search/QVSearchKeys.h"

#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <sys/stat.h>

struct sqlite3;
class QVBadgeImagePresenter;
class QVGoneFilesReceiver;
class QVSourceItem;

namespace platform {
class Notification;
class OperationQueue;
} // namespace platform

// The shared queue of the search (made on first call, default concurrency).
// It runs only the clean-up after a pass that found no duplicates.
platform::OperationQueue &searchOperationQueue();

// The folders of src/sources, lowest first: store < model < search < indexer
// < watcher < registry. A file includes headers of its own folder and of the
// folders below it only; a call upward goes through a small interface or a
// function that the lower folder declares and the higher one fills in.
//
// The search reads the store and the record; gone files and the badge go up
// through QVGoneFilesReceiver and QVBadgeImagePresenter (setDefaultNeighbours).

// Runs the duplicate search of one source. Each source record makes its driver
// on first use and keeps it; the driver refers back to the record weakly.
//
// A request starts a pass on a thread of its own with a 40 MiB stack, unless a
// pass runs: then the requests that come in during it are folded into exactly
// one further pass, which the same thread runs. The request state is one
// {running, requests during the run} pair under a mutex, so no request is lost
// and two requests never start two threads.
//
// A pass (doSearch) reads the source's files table, resets the stored group
// numbers, leaves out the files that are gone, changed since they were
// indexed, of an excluded extension or in an excluded folder, groups the rest
// (QVGroupingTree) and hands the groups on:
// - "searchDidComplete" on the main thread, object the source record, with
//   searchkeys::SearchDidComplete when it found duplicates;
// - otherwise "freeDupesMemory" (object the record) from the search queue,
//   followed by a badge refresh.
// Then it posts "searchDidEnd" and hands the gone files to the indexer.
//
// What a result controller can rely on (QVSearchKeys.h names the threads):
// - a pass hands on exactly one of the two, or nothing when it was stopped or
//   its index could not be read or reset; "searchDidEnd" follows every pass;
// - the observers of "searchDidComplete" run while the pass thread waits for
//   them, but the pass holds no lock then: neither its own nor the index
//   store's. An observer may call back into this driver (a request, the
//   accessors, a pass run on a worker) and open the source's index;
// - the results of one driver reach the main thread in the order of its passes.
//
// Differences from a literal reading, each for a fault:
// - a table without rows is a result (no duplicates): "freeDupesMemory"
//   follows, as for files without copies, so a source whose last file went,
//   or an empty folder, ends its search and shows nothing stale;
// - the pass lets go of searchingLock before the hand-off to the main thread
//   (the found-node list is then the pass's own): held across it, an observer
//   of the result that takes the lock would wait for ever;
// - a pass whose reset of the stored group numbers fails is abandoned: the old
//   numbers would otherwise mix with the new ones in the stored result;
// - only a file whose path answers ENOENT or ENOTDIR is gone, and gone files
//   are handed over only when the source's folder is still the same reachable
//   folder at the end of the pass: a file that cannot be read for a moment, or
//   a volume that goes away, never costs index rows and the user's decisions;
// - a partial path from the index that does not stay inside the source (not
//   starting with "/", or with an empty, "." or ".." component, or a NUL) is
//   left out;
// - excluded folders match whole path components from the start of the path,
//   and only folders inside the source count: a stored ancestor of the source
//   (or the source itself) would leave out every file, so it is ignored;
// - excluded extensions are compared without regard to case, as the index
//   admission compares them;
// - files below the content criterion's minimum size (skipSize x its unit)
//   are left out, by the indexed size, before any file-system call;
// - a file whose size is no longer the indexed size, or which is no longer a
//   regular file (a link in its place included: links are not followed), is
//   left out of this pass: its row is stale, and its hash says nothing about
//   its content;
// - a pass stopped through the source's stopSearching hands nothing on (a
//   partial result would look complete) and one further pass is owed, which
//   starts once stopSearching is cleared;
// - after a live change the index's jobs say which sizes the changed files
//   had before and after (searchChangedSizes): the next pass reads, tests and
//   groups only the rows of those sizes, and its result says so; the result
//   controller replaces only the groups of those sizes. Without the size
//   criterion, with too many sizes, or when the last pass handed nothing on,
//   the pass reads every row. The existence test then covers those rows
//   only: a file that something replaced without the watcher saying so is
//   found out by the next whole pass (every launch and re-index makes one);
// - the process-wide search count goes up once and down once per pass; the
//   wait for the result controller's "itemsDidList" is a state of its own,
//   entered before the result is posted.
class QVSearchCntrl
{
public:
    // What one pass did; also logged.
    struct PassSummary
    {
        bool started = false;     // false: stopSearching was set, nothing ran
        bool stopped = false;     // stopSearching ended it; nothing was handed on
        bool resetFailed = false; // the index could not be written, or its groups not reset
        bool handedOn = false;    // "searchDidComplete" or "freeDupesMemory"
        bool goneHandedOver = false;
        bool bySize = false; // only the files of the changed sizes were read
        quint64 rows = 0;    // rows read
        quint64 gone = 0;
        quint64 unreadable = 0; // the existence test failed otherwise
        quint64 changed = 0;    // no longer a regular file of the indexed size
        quint64 rejected = 0;   // partial path leaves the source
        quint64 excludedByExtension = 0;
        quint64 excludedByFolder = 0;
        quint64 excludedBySize = 0; // below the source's minimum size
        quint64 itemsFoundCount = 0;
        quint64 groups = 0;
        double readSeconds = 0; // from the start of the pass
        double resetSeconds = 0;
        double prepareSeconds = 0;
        double groupSeconds = 0;
        double totalSeconds = 0;
    };

    // The existence test of a file: 0 and the file's status, or the errno.
    using FileStatus = std::function<int(const char *path, struct stat *status)>;

    QVSearchCntrl();
    ~QVSearchCntrl();
    QVSearchCntrl(const QVSearchCntrl &) = delete;
    QVSearchCntrl &operator=(const QVSearchCntrl &) = delete;

    std::shared_ptr<QVSourceItem> sourceItem() const { return m_sourceItem.lock(); }
    void setSourceItem(const std::weak_ptr<QVSourceItem> &item) { m_sourceItem = item; }

    // ---- Requests (any thread) --------------------------------------------------
    // Requests a search of the driver's source: nothing when the source is
    // neither switched on nor shows accepted duplicates.
    void searchDupesWithSourceItem();
    // A live change touched files of these sizes (their sizes before and
    // after): the next pass may read and group only the files of those
    // sizes, when the last pass handed on its result and sizes are compared.
    // A request for a whole search, or more than kMostChangedSizes sizes,
    // makes it a pass over every file.
    void searchChangedSizes(const std::vector<quint64> &sizes);
    static constexpr size_t kMostChangedSizes = 512;
    // 0 when idle; the running pass counts 1 and every request during it 1 more.
    quint64 searchCount() const;
    // A pass runs or is about to.
    bool isRunning() const;
    // A pass handed on groups and the result controller has not listed them yet.
    bool isWaitingForList() const;
    // The quit: no pass starts from now on, a running one stops at its next
    // chunk of rows and hands nothing on. stopSearchesAndWait also waits up to
    // timeout until the pass threads have ended; true when none runs. A pass
    // may be handing its result on to the main thread: there, wait through
    // platform::waitServingMainThread.
    void stopSearches();
    bool stopSearchesAndWait(std::chrono::milliseconds timeout);

    // ---- One pass (the search thread; tests may run it on the main thread) ------
    // The whole pass, under the pass lock up to the hand-off. The request
    // state is not touched.
    PassSummary doSearch(const std::shared_ptr<QVSourceItem> &sourceItem);
    // The reset: criteria, grouping state, and in the index the summary's
    // duplicate count and size and every file's group number set to 0, in one
    // transaction, on db (open and locked by the caller) or on a connection of
    // its own. False when the index could not be reset.
    bool initializeSearch(const std::shared_ptr<QVSourceItem> &sourceItem, sqlite3 *db = nullptr);
    // The excluded-folder entries {"path": absolute form ending in "/",
    // "length"} of the source, without repeats (an empty entry is left out);
    // sets excludedCount.
    QVariantList excludedByLocation(const std::shared_ptr<QVSourceItem> &sourceItem);
    // The file lies below one of the first excludedCount entries: its absolute
    // path begins with the entry's path (which ends in "/") and is longer.
    bool isURLExcluded(const QUrl &url, const QVariantList &excludedArray) const;
    // The first entry whose "path" equals path exactly; INT64_MAX when none.
    static qint64 indexOfItemPathInArray(const QVariantList &array, const QString &path);
    // The entries (dictionaries with "path") whose path the source does not exclude.
    QVariantList removeExcludedFromArray(const QVariantList &array, const std::shared_ptr<QVSourceItem> &sourceItem);
    // The hand-off on the main thread (see the class comment).
    // scope: the pass's number and, for a pass over some sizes, those sizes
    // and the pass it amends.
    struct PassScope
    {
        quint64 number = 0;
        quint64 basePass = 0;
        std::optional<std::vector<quint64>> sizes;
    };
    void updateResult(const std::shared_ptr<QVSourceItem> &sourceItem, const std::shared_ptr<FoundNodeList> &list,
                      quint64 itemsFoundCount);
    void updateResult(const std::shared_ptr<QVSourceItem> &sourceItem, const std::shared_ptr<FoundNodeList> &list,
                      quint64 itemsFoundCount, const PassScope &scope);
    // The end of a pass: the search count down, the source's isSearching NO,
    // "searchDidEnd" posted.
    void searchDidEnd(const std::shared_ptr<QVSourceItem> &sourceItem);
    // "itemsDidList" for the source: the wait for the list is over.
    void itemsDidList(const searchkeys::ItemsDidList &notice);

    // The partial path without its first character when that is "/".
    static QString path(const QString &partialPath);
    // A partial path that names a file inside the source: "/" followed by
    // non-empty components, none "." or "..", no NUL.
    static bool isTrustedPartialPath(std::string_view utf8PartialPath);

    // ---- State of the last pass (read on the search thread or after the pass) ---
    const QVGroupingTree &checkTree() const { return m_checkTree; }
    bool searchingStopped() const { return m_searchingStopped; }
    bool isSameSearch() const { return m_checkTree.isSameSearch(); }
    const std::optional<QVSearchCriteria> &criteria() const { return m_criteria; }
    quint64 excludedCount() const { return m_excludedCount; }
    quint64 currGroupID() const { return m_checkTree.currGroupID(); }
    quint64 itemsFoundCount() const { return m_checkTree.itemsFoundCount(); }
    quint64 itemsFoundSize() const { return m_checkTree.itemsFoundSize(); }
    quint64 itemsFoundCountToHide() const { return m_checkTree.itemsFoundCountToHide(); }
    quint64 itemsFoundSizeToHide() const { return m_checkTree.itemsFoundSizeToHide(); }
    PassSummary lastPassSummary() const;

    // ---- Neighbours -------------------------------------------------------------
    // Where gone files go and who refreshes the badge. Without a setting (or
    // with null): the defaults below.
    void setGoneFilesReceiver(const std::shared_ptr<QVGoneFilesReceiver> &receiver);
    void setBadgeImagePresenter(const std::shared_ptr<QVBadgeImagePresenter> &presenter);
    // The defaults, asked for at each use: the source's indexer (its removed
    // job) and the source's registry. Both lie above the search, so the record
    // that makes the driver gives them. Without them gone files stay in the
    // index and no badge is refreshed.
    using GoneFilesReceiverOf = std::function<std::shared_ptr<QVGoneFilesReceiver>(QVSourceItem &)>;
    using BadgeImagePresenterOf = std::function<std::shared_ptr<QVBadgeImagePresenter>(QVSourceItem &)>;
    void setDefaultNeighbours(GoneFilesReceiverOf goneFiles, BadgeImagePresenterOf badge);

    // ---- Seams ------------------------------------------------------------------
    // Replaces the existence test of the files (lstat(): a link is never
    // followed) and of the source folder (stat()); none restores both.
    void setFileStatusForTesting(FileStatus status);
    // Called on a walk's thread each time the walk over the rows meets
    // stopSearching set (and so will hand nothing on).
    void setStopSeenForTesting(std::function<void()> seen);
    // Threads started for passes so far.
    quint64 passThreadsStarted() const;

private:
    struct PassContext;
    class RowWalk;
    enum class Outcome : quint8;
    struct FolderCheck;
    struct PassRows;

    void runPasses(std::shared_ptr<QVSourceItem> sourceItem);
    void requestPass();
    // Takes what the requests since the last pass asked for.
    PassScope takePassScope(const std::shared_ptr<QVSourceItem> &sourceItem);
    bool startThread(const std::shared_ptr<QVSourceItem> &sourceItem);
    void observeStopSearching(const std::shared_ptr<QVSourceItem> &sourceItem);
    void requestOwedPass(const std::shared_ptr<QVSourceItem> &sourceItem);
    void waitForList(const std::shared_ptr<QVSourceItem> &sourceItem);
    void resetGrouping(const std::shared_ptr<QVSourceItem> &sourceItem);
    bool resetIndex(const std::shared_ptr<QVSourceItem> &sourceItem, sqlite3 *db);
    bool indexIsWritable(const std::shared_ptr<QVSourceItem> &sourceItem, sqlite3 *db);
    PassContext makeContext(const std::shared_ptr<QVSourceItem> &sourceItem, const QVariantList &excluded) const;
    // The steps of doSearch, in their order.
    void readRowsAndStartWalk(const std::shared_ptr<QVSourceItem> &sourceItem, PassRows &pass, PassSummary &summary,
                              const std::optional<std::vector<quint64>> &sizes);
    // Counts what the walk found per row; answers the gone files.
    QVariantList countOutcomes(const PassRows &pass, PassSummary &summary) const;
    // Ends the walk and takes its groups; null when the pass was stopped.
    std::shared_ptr<FoundNodeList> takeGroups(const std::shared_ptr<QVSourceItem> &sourceItem, PassRows &pass,
                                              PassSummary &summary);
    void handOverGoneFiles(const std::shared_ptr<QVSourceItem> &sourceItem, const QVariantList &gone,
                           const FolderCheck &folder, PassSummary &summary);
    FileStatus fileStatus() const;
    FileStatus folderStatus() const;
    std::shared_ptr<QVGoneFilesReceiver> goneFilesReceiver(QVSourceItem &sourceItem) const;
    std::shared_ptr<QVBadgeImagePresenter> badgeImagePresenter(QVSourceItem &sourceItem) const;

    std::weak_ptr<QVSourceItem> m_sourceItem;

    // Grouping state of the running pass.
    QVGroupingTree m_checkTree;
    std::optional<QVSearchCriteria> m_criteria;
    bool m_searchingStopped = false; // handed on; nothing sets it
    quint64 m_excludedCount = 0;
    // Serialises passes over the grouping state above. Private: held across
    // file I/O, so nobody else may wait on it (least of all the main thread).
    std::recursive_mutex m_searchingLock;

    // Request state.
    mutable std::mutex m_stateMutex;
    bool m_running = false;
    quint64 m_requestsDuringRun = 0;
    bool m_owedAfterStop = false;
    // What the next pass reads: every file, or those of the changed sizes.
    bool m_wholePassOwed = true;
    std::vector<quint64> m_changedSizes;
    quint64 m_passNumber = 0;
    quint64 m_lastHandedPass = 0; // 0: none yet, or the last one handed nothing on
    bool m_observingStop = false;
    platform::ObserverToken m_stopToken;
    platform::ObserverToken m_itemsDidListToken;
    quint64 m_threadsStarted = 0;
    std::atomic<bool> m_closed{false}; // stopSearchesAndWait: no further pass
    platform::ThreadGroup m_passThreads;
    PassSummary m_lastSummary;
    FileStatus m_fileStatus;
    std::function<void()> m_stopSeen;
    std::shared_ptr<QVGoneFilesReceiver> m_goneFilesReceiver;
    std::shared_ptr<QVBadgeImagePresenter> m_badgeImagePresenter;
    GoneFilesReceiverOf m_defaultGoneFiles;             // under m_stateMutex
    BadgeImagePresenterOf m_defaultBadgeImagePresenter; // under m_stateMutex
};
