#pragma once

#include "platform/notifications/NotificationCenter.h"
#include "sources/indexer/QVIndexerKeys.h"
#include "sources/model/QVSourceEntries.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/watcher/QVWatcherKeys.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QVDirectoryWatcher;
class QVInterfaceCntrlInterface;
class QVSourceItem;

#include "platform/threads/Waits.h"

namespace platform {
class MountWatcher;
class Notification;
class OperationQueue;
}

// The sources queue: the registry's short jobs ("freeDupesMemory" after a pause).
// Watchers never run on it: each has a thread of its own.
platform::OperationQueue &sourcesOperationQueue();

// The folders of src/sources, lowest first: store < model < search < indexer
// < watcher < registry. A file includes headers of its own folder and of the
// folders below it only; a call upward goes through a small interface or a
// function that the lower folder declares and the higher one fills in.
//
// The registry is the top: it makes the watchers and calls the indexer and the
// search of each record.

// The registry of the user's sources: the stored list "folders_to_observe" in
// the user defaults, the ordered list of live source records shown by both
// source tables, and the records of the running folder watchers. Made once at
// start-up by the interface controller, which keeps it for the whole run.
//
// Stored entry of one source (a dictionary of "folders_to_observe"):
//   "bookmark" (data), "volume_uuid" (text), "observing_has_started",
//   "observing_is_on", "show_accepted_dupes" (booleans), "criteria"
//   (dictionary), "excluded_by_location", "excluded_by_user" (lists),
//   "raw_excluded_extensions" (list of texts), "database_path" (text), and,
//   once its watcher has stopped, "since_when" (unsigned number) and
//   "uuid_string" (text).
// An entry is identified by its bookmark: the first entry whose bookmark
// resolves to the source's path, compared in the absolute path form. Entries
// are rewritten one key at a time under the settings store's lock, found by
// identity at the moment of writing, never by a remembered position.
//
// The list of records is guarded by one mutex: readers from other threads get a
// copy taken under it.
class QVSourcesCntrl : public QVSourceEntries, public std::enable_shared_from_this<QVSourcesCntrl>
{
    struct PrivateTag
    {
    };

public:
    using SourceItems = QList<std::shared_ptr<QVSourceItem>>;

    // One running folder watcher: the source URL and how to stop its stream
    // (the watcher's stopStream() for the watchers the registry starts).
    struct ObservedLocation
    {
        QUrl url;
        std::function<void()> stopStream;
        std::shared_ptr<QVDirectoryWatcher> watcher;
    };

    // The edits the launch load makes to the stored list: entries replaced
    // (original, new) and entries dropped, each matched by value when stored.
    struct StoredEntryEdits
    {
        QList<QPair<QVariant, QVariant>> replaced;
        QVariantList removed;
        bool isEmpty() const { return replaced.isEmpty() && removed.isEmpty(); }
    };

    // {"interfaceCntrl": std::shared_ptr<QVInterfaceCntrlInterface>,
    //  "mainWindowViewCntrl": QObject *}; both kept weakly. Registers the
    // registry's observers and loads the stored sources before returning (main
    // thread).
    static std::shared_ptr<QVSourcesCntrl> initWithDictionary(const QVariantMap &controllers);

    QVSourcesCntrl(PrivateTag);
    ~QVSourcesCntrl() override;
    QVSourcesCntrl(const QVSourcesCntrl &) = delete;
    QVSourcesCntrl &operator=(const QVSourcesCntrl &) = delete;

    // ---- Launch load ----------------------------------------------------------
    void setUpSources(qint64 tableViewTag);
    void setupFoldersToObserve(qint64 tableViewTag);
    // Loads the entries as records, collects the watch requests of the
    // switched-on ones and reports the edits the stored list needs.
    void doSetUpSources(const QVariantList &entries, qint64 tableViewTag, StoredEntryEdits *edits);
    // Item dictionaries of the usable entries, in order. An entry that cannot be
    // used (not a dictionary, no or undecodable bookmark, a value of the wrong
    // type, a second entry of one folder, a bookmark that does not resolve) is
    // skipped with a developer log line and stays stored as it is; only an
    // entry whose folder is gone from its own file system, mounted where the
    // bookmark recorded it, is marked for removal (with a warning). An entry
    // whose place is held by another file system (its volume is not mounted,
    // the mount point stands empty) stays for a later mount.
    QVariantList setupFoldersToMonitor(const QVariantList &entries, StoredEntryEdits *edits, QVariantList *itemsToWatch);
    // Makes and lists the records (main thread); posts "createView" for each.
    void addItemsToList(const QVariantList &items, qint64 tableViewTag);
    // The records of item dictionaries with their database facts: the file
    // work of listing (folder checks, volume and package tests, the database
    // summary), done on any thread so that a drop costs the GUI thread only
    // the listing itself.
    QList<std::shared_ptr<QVSourceItem>> prepareRecords(const QVariantList &items);
    // Lists prepared records (main thread); posts "createView" for each.
    // atStoredPositions: the records go between the listed ones as the stored
    // list orders them (a volume mounted again), else after them.
    void listRecords(const QList<std::shared_ptr<QVSourceItem>> &records, qint64 tableViewTag,
                     bool atStoredPositions = false);
    // Applies the edits to the stored list, each entry found by value; the
    // index databases of the entries dropped go on "database_path_to_remove".
    void storeEntryEdits(const StoredEntryEdits &edits);

    // ---- Watching control (QVSourcesCntrlWatching.cpp) ------------------------
    // Handlers of "startFirstObservation" {"sourceItem"}, "startObservation" and
    // "pauseObservation" {"sourceItem", "pauseForRemotion"}, each posted with its
    // own name as object; they run on the posting thread.
    void startFirstObservation(const sourcekeys::StartFirstObservation &notice);
    void startObservation(const sourcekeys::StartObservation &notice);
    void pauseObservation(const sourcekeys::PauseObservation &notice);
    // Starts one watcher per request {"url", "database_path", "needsSearch",
    // "sourceItem" (absent at launch)}, on the caller's thread. A full index is
    // asked for (indexIt) when the database path is empty, its summary row
    // cannot be read, the row says "index_stopped" or the record's
    // indexWasStopped is set (which is then reset); otherwise the watcher
    // replays what changed, and a request with "needsSearch" posts
    // "needSearching" {"url"} at once. The watcher's record is listed in
    // observedLocations before its thread starts, so a stop that follows at
    // once finds it and stops it before it runs.
    void doObserveFolders(const QVariantList &requests);
    void doObserveFolders(const QVariantMap &request) { doObserveFolders(QVariantList{request}); }
    // For each URL, last first: stops the first watcher record with an equal
    // URL and removes it; a URL without one is passed over.
    void doStopObserving(const QList<QUrl> &urls);
    // The iTunes-library exclusion pass over the listed records; true when it
    // posted "updateExcluded" and "needSearching" for the given record (as the
    // enclosing folder or as the library).
    bool searchForItemsToExclude(const std::shared_ptr<QVSourceItem> &record);
    // A volume was mounted: the stored sources on mounted volumes that are not
    // listed are loaded again (the switched-on ones get watchers). Main thread;
    // the loading runs on the sources' queue (setUpSourcesOfMountedVolumes),
    // the listing back on the main thread.
    void newDiskDidBecomeAvailable();
    void setUpSourcesOfMountedVolumes();
    // A volume went away (volumePath: its mount point; Linux tells only after
    // the unmount, eventName is "NSWorkspaceDidUnmountNotification"): the
    // listed sources whose folder lies on it, by whole path components, have
    // their full index stopped and their watchers stopped, and
    // "removeUnavailableSources" {"indexes": ascending list of rows} goes to
    // the table named by "is_window_open", which takes the rows out through
    // removeSourcesAtRows. The stored entries stay. Main thread.
    void aDiskWillBecomeUnavailable(const QString &volumePath, const QString &eventName);
    // Position of the first record at or after start whose folder is path or
    // lies below it (whole components; a record without a URL never matches);
    // kNotFound when none.
    static qint64 indexOfPathSourceItemInArray(const SourceItems &items, const QString &path, qint64 start);
    // Replaces the mount watcher the registry made at set-up (tests drive one
    // through its change source) and starts it; null only stops the current one.
    void setMountWatcher(std::unique_ptr<platform::MountWatcher> watcher);
    // The latency of the watchers started from now on (seconds).
    void setWatcherLatency(double seconds);

    // ---- Adding and removing sources (QVSourcesCntrlSources.cpp) -------------
    // "addFoldersAction", object the name, main thread: with {"items": file
    // URLs} (a drop) those are filtered; without, the open panel asks for
    // folders (a sheet on the main window while it is visible, else modal).
    void addFoldersAction(const sourcekeys::AddFoldersAction &notice);
    // The panel's answer: the chosen URLs are filtered when code is 1 (OK).
    void chooseLocationPanelDidEndWithCode(const QVariant &code, const QVariant &returnedInfo);
    // On the sources queue: the URLs suitableURLsWithArray accepts; none: the
    // alert "no_folder_to_add" (the job waits for it); else, on the main
    // thread, the working layout when nothing was listed, then "setupSources"
    // {"folderURLs", "alreadyAdded": NO} and "sourcesDidAdd" (object: the
    // bundle identifier).
    void manageChooseItems(const QList<QUrl> &urls);
    // "setupSources" {"folderURLs", "alreadyAdded"} and, for an undone
    // removal, "insertAtIndex" and "sourceItems". One job on the sources queue
    // stores the entries: a folder already stored is not stored again (one
    // switched on before is resumed with "updatedPausedItem" {"path",
    // "observing_is_on"} on the main thread); a folder that is gone, cannot be
    // read or bookmarked is left out, and one alert per request names them;
    // new records are listed on the main thread, the first new one selected.
    // An undone removal stores the record's entry again at its old position,
    // with what the removal kept of it (the watcher's position, the user's
    // exclusions), and its watcher starts again when it is switched on.
    void setupSources(const sourcekeys::SetupSources &notice);
    // "removeItem" {"url", "sourceItem"}, main thread: when the URL has an
    // entry, the watcher stops (storing its position), a running full index
    // of the record stops, the entry leaves the stored list (kept aside for an
    // undo of this record) and the badge is updated.
    void removeItem(const sourcekeys::RemoveItem &notice);
    // Puts a record into the list at row (appended past the end) and posts
    // "sourceItemsInserted" {"indexes": [row], "sourceItems": [record]}; the
    // list is made when absent. Answers the row, or -1 when the record's
    // folder is listed already. Main thread.
    qint64 insertSourceItem(const std::shared_ptr<QVSourceItem> &record, qint64 row);
    // The entry removeItem took out for the record; none when there is none.
    std::optional<QVariantMap> removedEntryOf(const QVSourceItem *record) const;

    // ---- Change batches, re-index, stop and badge (QVSourcesCntrlBatches.cpp) ----
    // Handlers of the watchers' notices, each posted with its own name as
    // object; they run on the posting thread.
    // "updateStatusOfWatchedFolder" {"url", "changedInfo": {kind: [{"isDir",
    // "path"}]}}: before the first listing the batch waits in itemsToChange (a
    // later one replaces it); a batch of an unlisted folder is dropped with a
    // log line; while the source indexes or searches the batch is parked on the
    // record and replayed once when it is idle; otherwise each non-empty kind
    // goes to the record's indexer.
    void updateStatusOfWatchedFolder(const watcherkeys::UpdateStatusOfWatchedFolder &notice,
                                     const platform::Notification &notification);
    // "needToBeReindexed" {"path"}: indexItems({path}, true).
    void needToBeReindexed(const indexerkeys::NeedToBeReindexed &notice);
    // "needSearching" {"url"}: a search of the listed, switched-on record,
    // unless a full index of it is queued or running (that index searches).
    void needSearching(const watcherkeys::NeedSearching &notice);
    // "updatingForTheWhatchedHistory" {"url", "isUpdatingWatchedFolder"}: the
    // listed record's isUpdatingWatchedFolder, set on the main thread.
    void updatingForTheWhatchedHistory(const watcherkeys::UpdatingForTheWhatchedHistory &notice);
    // "watchedFolderIsMissing" {"url", "folderIsMissing"}: the listed record's
    // folderIsMissing, set on the main thread; found by its URL, since a
    // missing folder has no path.
    void watchedFolderIsMissing(const watcherkeys::WatchedFolderIsMissing &notice);
    // "stopIndexingAndQuit" {"quit"}: stopIndexing for every listed record;
    // with "quit" a terminate request follows 0.5 s later.
    void stopIndexingAndQuit(const sourcekeys::StopIndexingAndQuit &notice);

    // Replays the record's parked batch once it neither indexes nor searches,
    // on the sources queue. Nothing is blocked meanwhile: the record calls back.
    void waitUntilJobDone(const std::shared_ptr<QVSourceItem> &record);
    // Full-index requests, last path first: an unlisted path (once the list
    // exists) is dropped; a source with a full index queued and not started yet
    // gets no second one; an idle source gets one now; otherwise (the source
    // indexes, or there is no list yet) the path waits in itemsToIndex when
    // storeThem is set, once, and is handed over when the source is next idle
    // or when records are next listed, whichever comes first.
    void indexItems(const QStringList &paths, bool storeThem);
    // The full index of a record that has a stored entry; nothing otherwise.
    void startIndexingWithSourceItem(const std::shared_ptr<QVSourceItem> &record);
    // A full index of the source from scratch: its watcher is stopped (so one
    // watcher remains), "since_when" 0 and "uuid_string" "" are stored, the
    // source is switched on, "startObservation" and "updateSourceItemCellView"
    // {"row"} to "windowTableView" are posted. Nothing without a stored entry.
    void reindexDatabaseSourceItem(const std::shared_ptr<QVSourceItem> &record);
    // For a listed record: stopIndexing, then "pauseObservation" and
    // "updateSourceItemCellView" {"row"}.
    void updateSourceCellView(const std::shared_ptr<QVSourceItem> &record);
    // When the record indexes: indexWasStopped = true, switchIsOn = false and
    // its indexer's stop. Nothing for a record that is not indexing.
    void stopIndexing(const std::shared_ptr<QVSourceItem> &record);
    // "addBadgeImage" {"dupesCount": the sum over the switched-on listed records}.
    void showBadgeImage();

    // ---- Tables and window ------------------------------------------------------
    // 2: "showItems" to "windowTableView" {"sourceItems", "selectRow"}; 1: to
    // "popoverTableView" {"sourceItems"}; 0: both, the window's first. Nothing
    // while the list is absent.
    void showItemsForTableView(qint64 tableViewTag);
    bool canIShowWorkView() const;
    void setupWindow(bool workLayout);
    void setupWindowNotif(const sourcekeys::SetupWindow &notice);
    void checkForSetupWorkWindow();

    // ---- Stored entries ---------------------------------------------------------
    // Position of the URL's entry in the stored list now; kNotFound when none.
    qint64 indexPrefWithUrl(const QUrl &url) const;
    // Sets one key of the URL's entry, under the settings lock; nothing when
    // the URL has no entry (answers false then).
    bool updatePreferencesForItemWithURL(const QUrl &url, const QString &key, const QVariant &value) override;
    // The entry's "excluded_by_user"; none when the URL has no entry, an empty
    // list when the entry has none.
    std::optional<QVariantList> excludedByUsers(const QUrl &url) const override;

    // ---- Records ----------------------------------------------------------------
    // None until the first records are listed.
    std::optional<SourceItems> sourceItems() const;
    void setSourceItems(const std::optional<SourceItems> &items);
    // Takes the records at the rows out of the list (rows as "indexes" of
    // "removeUnavailableSources" gives them; a row outside the list or given
    // twice counts once or not at all) and posts "sourceItemsRemoved"
    // {"indexes": the rows removed, ascending, "sourceItems": their records}
    // with that name as object, so both tables drop the same rows. Nothing is
    // posted when no row was removed. Answers the records removed. Main thread.
    SourceItems removeSourcesAtRows(const QList<qint64> &rows);
    // The list holds no empty record, no record of another registry and no
    // folder twice (compared in the absolute path form); an absent list is
    // consistent.
    bool isConsistent() const;
    // The folder's path as the watcher and the index write it: no trailing "/".
    static QString folderPathOfURL(const QUrl &url);
    // The stored entry of a folder added as a new source: its bookmark and
    // volume UUID, the default criteria and exclusions, not yet started.
    static QVariantMap newSourceEntry(const QByteArray &bookmark, const QString &volumeUUID);
    // The listed record whose absolute path is the path's absolute form.
    std::shared_ptr<QVSourceItem> sourceItemWithPath(const QString &path) const;

    // Library records take numbers 1, 2, 3... in the order they are made.
    quint16 databasePathID() const { return m_databasePathID; }
    void setDatabasePathID(quint16 id) { m_databasePathID = id; }
    // Adds one to the counter and answers the new value.
    quint16 nextDatabasePathID() override { return quint16(m_databasePathID.fetch_add(1) + 1); }

    qint64 selectRow() const { return m_selectRow; }
    void setSelectRow(qint64 row) { m_selectRow = row; }

    QStringList itemsToIndex() const;
    void setItemsToIndex(const QStringList &paths);
    // None while no batch waits.
    std::optional<QVariantMap> itemsToChange() const;
    void setItemsToChange(const std::optional<QVariantMap> &batch);

    QList<ObservedLocation> observedLocations() const;
    void addObservedLocation(const ObservedLocation &location);
    void setObservedLocations(const QList<ObservedLocation> &locations);

    std::shared_ptr<QVInterfaceCntrlInterface> interfaceCntrl() const { return m_interfaceCntrl.lock(); }
    QObject *mainWindowViewCntrl() const { return m_mainWindowViewCntrl.data(); }

    // ---- Quit -------------------------------------------------------------------
    // Quiesces the sources with the quit's wait (kQuitWaitMilliseconds).
    void applicationWillTerminate();
    static constexpr int kQuitWaitMilliseconds = 3000;
    // Brings every thread of the sources to its end before the process does:
    // stops every running watcher's stream (each stores its own position), the
    // searches and the indexes of the listed sources (a running full index
    // records itself as stopped), starts no watcher from then on, and waits up
    // to budget in all for the watchers' threads, the search passes, the index
    // jobs and the sources' queues. True when all of them ended in time; what
    // did not is logged. On the main thread the calls queued to it are served
    // meanwhile. Called by the quit and by headless drivers before they return.
    bool quiesceSources(std::chrono::milliseconds budget);

private:
    void registerObservers();
    void registerWatchingObservers();
    void registerBatchObservers();
    void registerSourcesObservers();
    // The item dictionary a record is made from: the URL and seven values of
    // the entry (a new entry's values for those it lacks).
    static QVariantMap itemDictionary(const QUrl &url, const QVariantMap &entry);
    // The setupSources job, on the sources queue.
    void storeSources(const sourcekeys::SetupSources &request);
    // The handler observes the notification of its struct posted with its name as object.
    template<platform::TypedNotice T, class... Rest>
    void observeOwnNamed(void (QVSourcesCntrl::*handler)(const T &, const Rest &...))
    {
        const std::weak_ptr<QVSourcesCntrl> weak = weak_from_this();
        platform::NotificationCenter::defaultCenter().observe<T>(
            QString(T::kName),
            [weak, handler](const T &notice, const platform::Notification &notification) {
                if (const auto self = weak.lock()) {
                    if constexpr (sizeof...(Rest) == 0)
                        (self.get()->*handler)(notice);
                    else
                        (self.get()->*handler)(notice, notification);
                }
            },
            this);
    }

    void replayWaitingItems(const std::shared_ptr<QVSourceItem> &record);
    void handOverParkedIndexRequest(const QString &path);
    // Sets each key of the URL's entry in one write; false without an entry.
    bool updatePreferencesForItemWithURL(const QUrl &url, const QVariantMap &values);
    qint64 rowOfSourceItem(const std::shared_ptr<QVSourceItem> &record) const;
    bool quiesce(std::chrono::milliseconds budget, bool serveMainThread);
    bool waitForQuiescence(const QList<std::shared_ptr<QVDirectoryWatcher>> &watchers, const SourceItems &records,
                           platform::Deadline deadline);
    std::shared_ptr<QVSourceItem> recordFromPayload(const QVariantMap &userInfo) const;
    void startWatcher(const QVariantMap &request);

    std::atomic<quint16> m_databasePathID{0};
    std::atomic<qint64> m_selectRow{-1};
    std::weak_ptr<QVInterfaceCntrlInterface> m_interfaceCntrl;
    QPointer<QObject> m_mainWindowViewCntrl;

    mutable QMutex m_mutex; // everything below; never held while posting or calling out
    std::optional<SourceItems> m_sourceItems;
    QStringList m_itemsToIndex;
    std::optional<QVariantMap> m_itemsToChange;
    QList<ObservedLocation> m_observedLocations;
    std::unique_ptr<platform::MountWatcher> m_mountWatcher; // main thread only
    // Entries removed by "removeItem", for an undo: record -> entry.
    QList<QPair<std::weak_ptr<QVSourceItem>, QVariantMap>> m_removedEntries;
    std::atomic<double> m_watcherLatency;
    std::atomic<bool> m_quiesced{false}; // no watcher starts any more
};
