#pragma once

#include "platform/notifications/KeyValueObserving.h"
#include "platform/threads/GuardedValue.h"
#include "sources/store/QVLeftOutCounts.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QVIndexerCntrl;
class QVSearchCntrl;
class QVSourceContentPane;
class QVSourceEntries;
class QVVelmoraSQLite;

// The folders of src/sources, lowest first: store < model < search < indexer
// < watcher < registry. A file includes headers of its own folder and of the
// folders below it only; a call upward goes through a small interface or a
// function that the lower folder declares and the higher one fills in.
//
// The model holds what every folder handles: the source record, its keys, its
// criteria and the process-wide counters. The record reaches its registry
// through QVSourceEntries, its pane through QVSourceContentPane, and the makers
// of the objects it owns (store, indexer, search driver) through
// QVSourceOwnedObjects, which the registry folder implements.

// The in-memory record of one source (a folder or a library package) while the
// application runs. The registry makes one per listed source from its stored
// entry in "folders_to_observe"; tables, panes, the indexer, the search and the
// result controller read and set its fields from many threads.
//
// Flags and counters are atomic. Every setter call of a flag or counter is
// announced to the key-value observers of its key (the field's name) on the
// setting thread, also when the value does not change. Each setter call of the
// busy flags isIndexing, isUpadingIndex, isSearching and isUpdating also posts
// one "updateProgress" {"sourceItem"} on the main thread, and each setter call
// of showAcceptedDupes stores the value as "show_accepted_dupes" in the
// source's entry, on the main thread. setItemsWithDict() and setDatabaseInfo()
// write fields directly and announce nothing.
//
// Records are always held by std::shared_ptr (they travel in notifications);
// make them with initWithDictionary().
class QVSourceItem : public platform::KeyValueObserving, public std::enable_shared_from_this<QVSourceItem>
{
    struct PrivateTag
    {
    };

public:
    // The key of stopSearching, which the search observes.
    static constexpr QLatin1String kStopSearching{"stopSearching"};

    // Item dictionary: "url" (file URL), "observing_is_on", "observing_has_started",
    // "show_accepted_dupes" (booleans), "excluded_by_location",
    // "raw_excluded_extensions" (lists of texts), "criteria" (dictionary),
    // "database_path" (text). The registry, held weakly, may be null.
    static std::shared_ptr<QVSourceItem> initWithDictionary(const QVariantMap &item,
                                                            const std::shared_ptr<QVSourceEntries> &controller);

    QVSourceItem(PrivateTag);
    ~QVSourceItem() override;

    // ---- Loading --------------------------------------------------------------
    void setItemsWithDict(const QVariantMap &item);
    // A summary row: "tot_size", "duplicate_size_to_show", "hidden_duplicate_size",
    // "items_count", "duplicate_count_to_show", "hidden_duplicate_count",
    // "index_stopped"; then indexFileSize and indexLastUpdatedDate as
    // updateDatabaseInfo() sets them. Announces none of them.
    void setDatabaseInfo(const QVariantMap &info);
    // The index file's size and date, read on the calling thread (a job's,
    // not the GUI thread); empty when no file is there.
    struct IndexFileInfo
    {
        quint64 size = 0;
        double modified = 0.0; // seconds since 2001
    };
    static std::optional<IndexFileInfo> readIndexFileInfo(const QString &databasePath);
    // When the index was not stopped and watching has started: indexFileSize
    // and indexLastUpdatedDate from file, through their (announced) setters.
    void updateDatabaseInfo(const std::optional<IndexFileInfo> &file);

    // ---- Flags ----------------------------------------------------------------
    bool isAppSupport() const { return m_isAppSupport; }
    void setIsAppSupport(bool v) { setFlag(m_isAppSupport, v, "isAppSupport"); }
    bool observingStarted() const { return m_observingStarted; }
    void setObservingStarted(bool v) { setFlag(m_observingStarted, v, "observingStarted"); }
    bool isParentFolderOfAppSupported() const { return m_isParentFolderOfAppSupported; }
    void setIsParentFolderOfAppSupported(bool v)
    {
        setFlag(m_isParentFolderOfAppSupported, v, "isParentFolderOfAppSupported");
    }
    bool isWholeIndexing() const { return m_isWholeIndexing; }
    void setIsWholeIndexing(bool v) { setFlag(m_isWholeIndexing, v, "isWholeIndexing"); }
    bool isIndexing() const { return m_isIndexing; }
    // Also sets reindexTitle: "stop_indexing" while indexing, else "reindex".
    void setIsIndexing(bool v);
    bool indexWasStopped() const { return m_indexWasStopped; }
    void setIndexWasStopped(bool v) { setFlag(m_indexWasStopped, v, "indexWasStopped"); }
    bool isSearching() const { return m_isSearching; }
    void setIsSearching(bool v);
    // A search is due before the list can show anything (a launch found no
    // stored groups); its row says "searching" from then on. Set and cleared
    // by the result controller.
    bool isAwaitingSearch() const { return m_isAwaitingSearch; }
    void setIsAwaitingSearch(bool v);
    bool isUpdating() const { return m_isUpdating; }
    void setIsUpdating(bool v);
    bool isUpadingIndex() const { return m_isUpadingIndex; }
    void setIsUpadingIndex(bool v);
    bool showAcceptedDupes() const { return m_showAcceptedDupes; }
    void setShowAcceptedDupes(bool v);
    bool needsSearch() const { return m_needsSearch; }
    void setNeedsSearch(bool v) { setFlag(m_needsSearch, v, "needsSearch"); }
    bool switchIsOn() const { return m_switchIsOn; }
    void setSwitchIsOn(bool v) { setFlag(m_switchIsOn, v, "switchIsOn"); }
    bool wasTicked() const { return m_wasTicked; }
    void setWasTicked(bool v) { setFlag(m_wasTicked, v, "wasTicked"); }
    bool isForcePaused() const { return m_isForcePaused; }
    void setIsForcePaused(bool v) { setFlag(m_isForcePaused, v, "isForcePaused"); }
    bool rowWasSelected() const { return m_rowWasSelected; }
    void setRowWasSelected(bool v) { setFlag(m_rowWasSelected, v, "rowWasSelected"); }
    bool isUpdatingWatchedFolder() const { return m_isUpdatingWatchedFolder; }
    void setIsUpdatingWatchedFolder(bool v) { setFlag(m_isUpdatingWatchedFolder, v, "isUpdatingWatchedFolder"); }
    // The watched folder is no longer at its path (moved away, deleted): its
    // stored result names files that are not there, and nothing is removed.
    bool folderIsMissing() const { return m_folderIsMissing; }
    void setFolderIsMissing(bool v);
    bool alredyUpdated() const { return m_alredyUpdated; }
    void setAlredyUpdated(bool v) { setFlag(m_alredyUpdated, v, "alredyUpdated"); }
    bool dupesShowed() const { return m_dupesShowed; }
    void setDupesShowed(bool v) { setFlag(m_dupesShowed, v, "dupesShowed"); }
    bool isLoadingStored() const { return m_isLoadingStored; }
    void setIsLoadingStored(bool v) { setFlag(m_isLoadingStored, v, "isLoadingStored"); }
    bool toggleVisibilityIsWorking() const { return m_toggleVisibilityIsWorking; }
    void setToggleVisibilityIsWorking(bool v) { setFlag(m_toggleVisibilityIsWorking, v, "toggleVisibilityIsWorking"); }
    bool appDatabaseWasntFound() const { return m_appDatabaseWasntFound; }
    void setAppDatabaseWasntFound(bool v) { setFlag(m_appDatabaseWasntFound, v, "appDatabaseWasntFound"); }
    bool savedDupesWereRead() const { return m_savedDupesWereRead; }
    void setSavedDupesWereRead(bool v) { setFlag(m_savedDupesWereRead, v, "savedDupesWereRead"); }
    bool stopSearching() const { return m_stopSearching; }
    void setStopSearching(bool v) { setFlag(m_stopSearching, v, kStopSearching.data()); }

    // ---- Counters ---------------------------------------------------------------
    quint16 databasePathID() const { return m_databasePathID; }
    void setDatabasePathID(quint16 v);
    quint64 dupeSize() const { return m_dupeSize; }
    void setDupeSize(quint64 v) { setCount(m_dupeSize, v, "dupeSize"); }
    quint64 size() const { return m_size; }
    void setSize(quint64 v) { setCount(m_size, v, "size"); }
    quint64 indexFileSize() const { return m_indexFileSize; }
    void setIndexFileSize(quint64 v) { setCount(m_indexFileSize, v, "indexFileSize"); }
    quint64 itemsCount() const { return m_itemsCount; }
    void setItemsCount(quint64 v) { setCount(m_itemsCount, v, "itemsCount"); }
    quint64 dupesCount() const { return m_dupesCount; }
    void setDupesCount(quint64 v) { setCount(m_dupesCount, v, "dupesCount"); }
    quint64 allItemsShownCount() const { return m_allItemsShownCount; }
    void setAllItemsShownCount(quint64 v) { setCount(m_allItemsShownCount, v, "allItemsShownCount"); }
    quint64 hiddenDupeSize() const { return m_hiddenDupeSize; }
    void setHiddenDupeSize(quint64 v) { setCount(m_hiddenDupeSize, v, "hiddenDupeSize"); }
    quint64 hiddenDupesCount() const { return m_hiddenDupesCount; }
    void setHiddenDupesCount(quint64 v) { setCount(m_hiddenDupesCount, v, "hiddenDupesCount"); }
    // Seconds since 1 January 2001; 0 until the file was examined.
    double indexLastUpdatedDate() const { return m_indexLastUpdatedDate; }
    void setIndexLastUpdatedDate(double v);

    // ---- Values -----------------------------------------------------------------
    // Each read answers a copy; a setter replaces the whole value.
    QUrl url() const { return m_url.load(); }
    void setUrl(const QUrl &url) { m_url.store(url); }
    QStringList excludedByLocation() const { return m_excludedByLocation.load(); }
    void setExcludedByLocation(const QStringList &paths) { m_excludedByLocation.store(paths); }
    QVariantMap criteria() const { return m_criteria.load(); }
    void setCriteria(const QVariantMap &criteria) { m_criteria.store(criteria); }
    QStringList rawExtensionsToExclude() const { return m_rawExtensionsToExclude.load(); }
    void setRawExtensionsToExclude(const QStringList &lines) { m_rawExtensionsToExclude.store(lines); }
    // Empty until the first index.
    QString databasePath() const { return m_databasePath.load(); }
    void setDatabasePath(const QString &path) { m_databasePath.store(path); }
    QString reindexTitle() const { return m_reindexTitle.load(); }
    void setReindexTitle(const QString &title);
    QString parentPath() const { return m_parentPath.load(); }
    void setParentPath(const QString &path) { m_parentPath.store(path); }
    // Why the last full index could not make or write its database (what the
    // system said); empty when it could. Announced as "indexFailure".
    QString indexFailure() const { return m_indexFailure.load(); }
    void setIndexFailure(const QString &why);
    // What the last full index left out, by kind, each with the first item
    // met (files and folders that could not be read, names that cannot be
    // stored, folders too deep, folders of a pseudo file system not
    // entered). Set together, announced as "leftOutCount".
    QVLeftOutCounts leftOut() const { return m_leftOut.load(); }
    // All but the folders not entered for being on a pseudo file system
    // (proc, sysfs...), which are counted apart; the first of them.
    quint64 leftOutCount() const { return quint64(m_leftOut.load().shownCount()); }
    QString leftOutFirstPath() const { return m_leftOut.load().firstPath(); }
    quint64 leftOutPseudoCount() const { return quint64(m_leftOut.load().pseudoFileSystem.count); }
    QString leftOutFirstPseudoPath() const { return m_leftOut.load().pseudoFileSystem.firstPath; }
    void setLeftOut(const QVLeftOutCounts &counts);

    // The registry that listed the record, as far as the record needs it.
    std::shared_ptr<QVSourceEntries> sourcesCntrl() const { return m_sourcesCntrl.lock(); }
    void setSourcesCntrl(const std::shared_ptr<QVSourceEntries> &controller) { m_sourcesCntrl = controller; }
    std::shared_ptr<QVSourceContentPane> contentCntrl() const { return m_contentCntrl.load().lock(); }
    void setContentCntrl(const std::shared_ptr<QVSourceContentPane> &pane) { m_contentCntrl.store(pane); }

    // ---- Parked change batches (change kind -> list of changed items) -----------
    // Every access takes recursiveLock(); callers that test and change in one
    // step hold it around both.
    std::recursive_mutex &recursiveLock() const { return m_recursiveLock; }
    // None while no batch is parked.
    std::optional<QVariantMap> waitingItems() const;
    void setWaitingItems(const std::optional<QVariantMap> &items);
    // Makes the parked batch when absent; appends each non-empty list to the
    // parked list of its kind.
    void addWaitingItems(const QVariantMap &batch);
    void setEmptyWaitingItems();

    // ---- Idle continuation --------------------------------------------------------
    // Runs fn once neither isIndexing nor isSearching is set: at once on the
    // caller's thread when the record is idle now, else on the thread whose
    // setter call leaves it idle. Nothing waits or polls meanwhile.
    void whenIdle(std::function<void()> fn);

    // ---- Owned objects --------------------------------------------------------
    // Made by sourceOwnedObjects(): this folder lies below the ones they come from.
    // The source's own index store, made on first use (two threads asking at
    // once get the same one) and kept as long as the record.
    QVVelmoraSQLite *sqlLite();
    // The same store, for a thread that may outlive the record (the watcher
    // holds it only while it reads).
    std::weak_ptr<QVVelmoraSQLite> sqlLiteHandle();
    // The store if it was made; never makes it.
    QVVelmoraSQLite *sqlLiteCntrl() const;
    // The source's indexer and search driver, made on first use and kept; the
    // ...Cntrl forms never make them.
    QVIndexerCntrl *indexer();
    QVIndexerCntrl *indexerCntrl() const;
    QVSearchCntrl *searcher();
    QVSearchCntrl *searcherCntrl() const;

    // ---- Derived values -------------------------------------------------------
    // The file-system path of url; empty when there is no item there.
    QString path() const;
    QString absolutePath() const;
    // absolutePath as a folder URL.
    QUrl absoluteURL() const;
    // The item's icon, or an 80 x 80 placeholder when there is none. Off the
    // main thread it needs the main thread's event loop running.
    QImage icon() const;
    // "/"-separated components of absolutePath, the empty first one included.
    qint64 pathElementsCount() const;
    // The display name of url without its extension; empty without a URL.
    QString name() const;
    qint64 appTag() const;
    QString appIdentifier() const;
    qint64 appKind() const;
    QList<QUrl> urlsToIndex() const;
    QString appPathToWatch() const;
    // Where the database is placed: appPathToWatch for a library, path for a
    // folder, without a leading "/Volumes" component.
    QString pathForDatabase() const;

    // The database file of a new index. Its folder repeats the parent path of
    // pathForDatabase below the support folder's "Databases"; its name is the
    // last component of pathForDatabase, extension included, plus a short hash
    // of absolutePath, so sibling folders such as "2019.06" and "2019.07" (or
    // every photo library's "Masters") never share one file. Empty when the
    // source has no path.
    QString databaseName() const;
    // A path too long for SQLite to open (a source folder deep down) keeps the
    // first folders of the parent path that fit, then a hash of the whole
    // parent, and a shorter name: always a file the index can be made in.
    QString databaseFilePath() const;
    // The name databaseFilePath() gave before long paths were bounded: an
    // index file made under it (it opened, if only up to about 510 bytes) is
    // kept.
    QString unboundedDatabaseFilePath() const;

    // ---- Texts for the information pane -----------------------------------------
    QString itemsCountStr() const;
    QString dupesCountStr() const;
    QString hiddenDupesCountStr() const;
    QString itemsSizeStr() const;
    QString dupesSizeStr() const;
    QString hiddeDupesSizeStr() const;
    QString indexFileSizeStr() const;
    // Empty while indexFailure is set: the index was never written.
    QString indexFileDateStr() const;

    // ---- Criteria and exclusions (settings panes, main thread) -------------------
    // Each stores one key of the source's entry at once (found by identity when
    // written) and sets needsSearch, also when it stores nothing.
    void addCriterion(const QString &criterionKey, const QString &structKey, const QVariantMap &criterionStruct);
    // structKey may be empty: then no sub-dictionary is removed.
    void removeCriterion(const QString &criterionKey, const QString &structKey = QString());
    void saveSkipSizeCriterionWithState(bool state, quint64 skipSize, qint64 skipScale);
    // The entry's "excluded_by_user", or an empty list.
    QVariantList excludedByUsers() const;
    void saveExcludedByUser(const QVariantList &paths);
    void saveExcludedByItems();
    bool extensionIsValid() const;
    QStringList excludedExtensions() const;
    void saveExtensionCriterion(bool on);
    void saveRawExtensions(bool on);

private:
    // databaseName() with the last component cut to maxNameBytes.
    QString databaseName(qsizetype maxNameBytes) const;
    // The database file's size and date, when updateDatabaseInfo() would set them.
    std::optional<IndexFileInfo> indexFileInfo() const;
    void setFlag(std::atomic<bool> &field, bool value, const char *key);
    void setCount(std::atomic<quint64> &field, quint64 value, const char *key);
    void postUpdateProgress();
    void storeEntryValue(const QString &key, const QVariant &value) const;

    std::atomic<bool> m_isAppSupport{false};
    std::atomic<bool> m_observingStarted{false};
    std::atomic<bool> m_isParentFolderOfAppSupported{false};
    std::atomic<bool> m_isWholeIndexing{false};
    std::atomic<bool> m_isIndexing{false};
    std::atomic<bool> m_indexWasStopped{false};
    std::atomic<bool> m_isSearching{false};
    std::atomic<bool> m_isAwaitingSearch{false};
    std::atomic<bool> m_isUpdating{false};
    std::atomic<bool> m_isUpadingIndex{false};
    std::atomic<bool> m_showAcceptedDupes{false};
    std::atomic<bool> m_needsSearch{false};
    std::atomic<bool> m_switchIsOn{false};
    std::atomic<bool> m_wasTicked{false};
    std::atomic<bool> m_isForcePaused{false};
    std::atomic<bool> m_rowWasSelected{false};
    std::atomic<bool> m_isUpdatingWatchedFolder{false};
    std::atomic<bool> m_folderIsMissing{false};
    std::atomic<bool> m_alredyUpdated{false};
    std::atomic<bool> m_dupesShowed{false};
    std::atomic<bool> m_isLoadingStored{false};
    std::atomic<bool> m_toggleVisibilityIsWorking{false};
    std::atomic<bool> m_appDatabaseWasntFound{false};
    std::atomic<bool> m_savedDupesWereRead{false};
    std::atomic<bool> m_stopSearching{false};

    std::atomic<quint16> m_databasePathID{0};
    std::atomic<quint64> m_dupeSize{0};
    std::atomic<quint64> m_size{0};
    std::atomic<quint64> m_indexFileSize{0};
    std::atomic<quint64> m_itemsCount{0};
    std::atomic<quint64> m_dupesCount{0};
    std::atomic<quint64> m_allItemsShownCount{0};
    std::atomic<quint64> m_hiddenDupeSize{0};
    std::atomic<quint64> m_hiddenDupesCount{0};
    std::atomic<double> m_indexLastUpdatedDate{0.0};

    // Each value under a lock of its own, never held while announcing.
    platform::GuardedValue<QUrl> m_url;
    platform::GuardedValue<QStringList> m_excludedByLocation;
    platform::GuardedValue<QVariantMap> m_criteria;
    platform::GuardedValue<QStringList> m_rawExtensionsToExclude;
    platform::GuardedValue<QString> m_databasePath;
    platform::GuardedValue<QString> m_reindexTitle;
    platform::GuardedValue<QString> m_parentPath;
    platform::GuardedValue<QString> m_indexFailure;
    platform::GuardedValue<QVLeftOutCounts> m_leftOut;
    platform::GuardedValue<std::weak_ptr<QVSourceContentPane>> m_contentCntrl;

    std::weak_ptr<QVSourceEntries> m_sourcesCntrl;

    void runIdleContinuations();
    std::mutex m_idleMutex;
    std::vector<std::function<void()>> m_idleContinuations; // under m_idleMutex

    mutable std::recursive_mutex m_recursiveLock;
    std::optional<QVariantMap> m_waitingItems; // under m_recursiveLock

    platform::GuardedValue<std::shared_ptr<QVVelmoraSQLite>> m_sqlLiteCntrl;
    // Held by the record alone; shared_ptr only because the record cannot name
    // their types to destroy them (the deleter is taken where they are made).
    platform::GuardedValue<std::shared_ptr<QVIndexerCntrl>> m_indexerCntrl;
    platform::GuardedValue<std::shared_ptr<QVSearchCntrl>> m_searcherCntrl;
};
