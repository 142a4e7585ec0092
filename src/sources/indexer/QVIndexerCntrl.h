#pragma once

#include <QLatin1String>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct sqlite3;
class QVIndexJobStrand;
class QVSearchCriteria;
class QVSourceItem;
class QVIndexWalk;
class QVStoredFileRows;
class QVTransactionBatch;
class QVVelmoraSQLite;

namespace platform {
class OperationQueue;
}

// The shared indexing queue: every index job of every source runs on it.
// Made on first use; the system chooses how many jobs run at once.
platform::OperationQueue &indexingOperationQueue();

// The folders of src/sources, lowest first: store < model < search < indexer
// < watcher < registry. A file includes headers of its own folder and of the
// folders below it only; a call upward goes through a small interface or a
// function that the lower folder declares and the higher one fills in.
//
// The indexer writes the store and asks the search below it for a pass; it
// tells the watcher and the registry above it only by notifications.

// Builds and updates the index database of one source. Each source record makes
// its indexer on first use and keeps it as long as it lives.
//
// The job frame. Every index job of the source, full or incremental, is put on
// the source's strand (addIndexJob): the jobs of one source run one at a time
// in the order they were queued, on threads of the shared indexing queue, and
// a source whose jobs wait holds no thread. Around its work a job
// - raises the count of running index jobs (SetIsIndexing(true)) once,
// - asks the main thread to set the record's busy flags (a full index:
//   isIndexing and isWholeIndexing, unless isIndexing is already set; an
//   incremental job: isUpadingIndex, unless already set),
// - and at its end lowers the count once and, in one block on the main
//   thread, clears the three busy flags and posts "wholeIndexDidStop" with the
//   record's URL text as object (wholeIndexDidStopObject()) and no payload.
// A job queued from inside a job runs after it (the follow-up jobs of the
// created and rename jobs). The work runs with nothing held; a job that opens
// the source's database holds the store's sqlLock until it closes it, on the
// job's thread, and never waits for the main thread meanwhile.
class QVIndexerCntrl
{
public:
    enum class JobKind { WholeIndex, Update };

    QVIndexerCntrl();
    ~QVIndexerCntrl();
    QVIndexerCntrl(const QVIndexerCntrl &) = delete;
    QVIndexerCntrl &operator=(const QVIndexerCntrl &) = delete;

    // ---- Job frame --------------------------------------------------------------
    // Queues work inside the frame above; name labels the job in log lines.
    // Work that throws has failed: its frame ends all the same, and the source
    // is handed to the last resort below (a full index, the user told).
    void addIndexJob(const std::shared_ptr<QVSourceItem> &item, JobKind kind, const char *name,
                     std::function<void()> work);
    // The same for work that answers whether it did its job; when it did not
    // (false, or an exception: threw), onFailure runs on the job's thread once
    // the frame has ended.
    void addIndexJob(const std::shared_ptr<QVSourceItem> &item, JobKind kind, const char *name,
                     std::function<bool()> work, std::function<void(bool threw)> onFailure);
    // The frame's end; addIndexJob calls it after the work, so jobs never do.
    void endIndexing(const std::shared_ptr<QVSourceItem> &item, const char *fromFunction);
    // The object of "wholeIndexDidStop" for a source: its URL as text.
    static QString wholeIndexDidStopObject(const QUrl &url);
    // Waits up to timeout until no job of this source is queued or running (the
    // quit wait). Never on a job of this source. The main-thread blocks a job
    // queued are not waited for.
    bool waitUntilIdle(std::chrono::milliseconds timeout) const;
    // A full index is queued and has not started yet / one runs now. Set when
    // the job is queued and when it starts, not through the main thread, so a
    // second request for the same source can be told apart at once.
    bool isWholeIndexPending() const { return m_wholeIndexesQueued.load() > 0; }
    bool isWholeIndexRunning() const { return m_wholeIndexRunning.load(); }

    // ---- Full index ---------------------------------------------------------------
    // Places the source's database (databaseFilePath(); the folders are made
    // here, on the caller's thread: when they cannot be, nothing is queued) and
    // queues the full index. position (of the source's entry in
    // "folders_to_observe") is not used: the entry is found by identity when its
    // "database_path" is written, since positions go stale.
    void createDatabaseWithIndex(qint64 position, const std::shared_ptr<QVSourceItem> &item);
    // Queues a full index of the record's databasePath, reusing hashes and
    // flags from the old copy at oldDatabasePath (may be empty), which is
    // deleted after use.
    void indexDatabaseSourceItem(const std::shared_ptr<QVSourceItem> &item, const QString &oldDatabasePath);
    // Asks the running full index to stop (the argument is ignored): the walk
    // ends at the next file and a hash between two chunks; the rows so far are
    // committed and the summary says "index_stopped" 1. Cleared when a full
    // index starts; while set, the walks of created folders add nothing.
    void stopIndex(bool flag = true);
    bool stopIndexing() const { return m_stopIndexing.load(); }
    // The quit: stopIndex, and every full index that starts from now on ends
    // at once as stopped (recorded "index_stopped"), so the jobs still queued
    // end quickly. Incremental jobs run as before.
    void stopForQuit();

    // The store moved the source's damaged database aside (to movedTo): the
    // user is told, and a full index rebuilds it in a new file: the running
    // one when it meets the damage at its open, one queued after it when the
    // damage came under its walk, else one asked for with "needToBeReindexed"
    // (for a source that is switched on; a switched-off one is indexed in full
    // at its next start, its database being gone).
    void databaseWasDamaged(const std::shared_ptr<QVSourceItem> &item, const QString &movedTo);

    // A full index found the disk of its database full: the summary counts
    // the rows that stand, the user is told once (whichever sources met it)
    // where the disk is full, and the disk is looked at every
    // kSpaceLookInterval (through the retry scheduler below) until it has
    // kRoomToIndexAgain free; the source is then indexed again in full, asked
    // as the watcher asks ("needToBeReindexed").
    static constexpr std::chrono::milliseconds kSpaceLookInterval{30000};
    static constexpr quint64 kRoomToIndexAgain = quint64(8) << 20;
    bool isWaitingForSpace() const { return m_waitingForSpace.load(); }

    // ---- The walk and the rows, shared with the incremental jobs -----------------
    // Walks the folders and writes a row for each indexed file (QVIndexAdmission),
    // numbered after lastFileID, in walk order. partial_path = the file's path
    // without its first lengthToSubtract characters (the length of the record's
    // path). Rows are grouped in transactions: in batch when given, else in
    // batches of the walk's own (unless a transaction is already open on db).
    // Fills info with "tot_size", "items_count", "last_file_id" and
    // "index_stopped" (the walk was stopped, or a failed write - a full disk,
    // an I/O error - ended it early); the counts are those of the rows
    // committed (with the caller's batch: written, its open batch included);
    // leaves it empty when there is no connection, the stop flag is set
    // already, or the files table cannot be made.
    void indexDatabaseForDatabase(sqlite3 *db, const QList<QUrl> &urls, QVariantMap *info, quint64 lastFileID,
                                  qint64 lengthToSubtract, sqlite3 *oldDatabase, const QVSearchCriteria &criteria,
                                  QVVelmoraSQLite *sqlLiteController, QVTransactionBatch *batch = nullptr);
    // Writes the row of one file (no admission test: the caller made it).
    // Answers the file's size; 0 when it is gone or the row was not written.
    quint64 addItemURLToDatabase(sqlite3 *db, const QUrl &url, quint64 fileID, qint64 rootFolderPathLength,
                                 sqlite3 *oldDatabase, QVVelmoraSQLite *sqlLiteController,
                                 QVTransactionBatch *batch = nullptr);

    // ---- Incremental updates ----------------------------------------------------------
    // A change list: [{"path": full path as reported, "isDir": bool}]. Each call
    // queues one job in the frame above and returns at once; each job writes in
    // one transaction (a failure leaves the index as it was) and holds the
    // store's connection from its start to its end. Only files the admission
    // rule lets in get rows or are hashed. Follow-up work (created to modified,
    // rename to created and removed) is queued as a job of its own.
    //
    // A job that could not do its work (the database did not open, a lookup, a
    // write or the commit failed, the work threw) is not done: its change list
    // is kept and the job tried again later (kUpdateTries tries in all, the
    // delays growing from kFirstRetryDelay). The jobs look at the files as
    // they are when they run, so a later try is as good as the first. When the
    // last try fails too, the source is given up to a full index (below).
    static constexpr int kUpdateTries = 3;
    static constexpr std::chrono::milliseconds kFirstRetryDelay{1000};
    //
    // Modified: a file with exactly one row is re-hashed when its date or its
    // size differs from the row's; the row takes the new date, size and hash
    // (the empty hash when it cannot be read, never the old one). A search
    // starts when a row changed and needsNewSearch or the criteria's
    // "isModified" is set, or when nothing changed and the source has
    // duplicates never shown.
    void updateModified(const QVariantList &entries, const std::shared_ptr<QVSourceItem> &item, bool needsNewSearch);
    // Removed: the row of each vanished file (and the rows below a vanished
    // folder whose files are gone) is deleted; the summary loses their size and
    // count (never below 0). A search starts when a row went and needsNewSearch.
    void updateDeleted(const QVariantList &entries, const std::shared_ptr<QVSourceItem> &item, bool needsNewSearch);
    // Created: a new file gets a row numbered after "last_file_id"; a file that
    // has a row already goes to the modified job; a folder is walked whole. A
    // search starts when rows were added, or, when nothing changed, when the
    // source has duplicates never shown.
    void updateCreated(const QVariantList &entries, const std::shared_ptr<QVSourceItem> &item);
    // Renamed (both the old and the new path are reported): existing paths go to
    // the created job, the rows of vanished ones to the removed job.
    void updateRenamed(const QVariantList &entries, const std::shared_ptr<QVSourceItem> &item);

    // path without its first pathToSubtract.size() characters ("/a/b"); the
    // folder form ends in "/". pathToSubtract itself when path is not longer.
    static QString subFilePath(const QString &path, const QString &pathToSubtract);
    static QString subDirPath(const QString &path, const QString &pathToSubtract);
    // The SELECT of a lookup on "QVVfiles" by column: "= ?" or, for a prefix,
    // "LIKE ? ESCAPE ':'"; the caller binds the key (the prefix lookup binds
    // QVVelmoraSQLite::likePatternWithPrefix(key)). Nothing of a name ever goes
    // into the statement's text.
    static QString searchWithFormula(const QString &column, const QString &fields, bool isSearchLIKE);
    // The entries {"path", "isDir" false} of the rows to remove for a vanished
    // item (a folder: the rows below it); none when it exists or has no rows.
    // *error (when given) gets the lookup's SQLite code.
    std::optional<QVariantList> checkForPathsToRemove(const QString &path, const QString &partialPath, sqlite3 *db,
                                                      bool isDirectory, const std::shared_ptr<QVSourceItem> &item,
                                                      int *error = nullptr);
    // Walks a created folder and writes its files' rows after the last
    // identifier (rows already below it are replaced, not doubled); updates the
    // summary. Answers the number of files added; 0 on failure (*failed set
    // when a write failed and the job must roll back).
    quint64 directoryWasCreated(const QString &folderPath, sqlite3 *db, const std::shared_ptr<QVSourceItem> &item,
                                bool *failed = nullptr);
    // Writes the rows of new files in order after the last identifier and
    // updates the summary; false when a write failed.
    bool addNewCreatedItems(const QStringList &paths, const std::shared_ptr<QVSourceItem> &item, sqlite3 *db);
    // Lowers the summary's "tot_size" and "items_count" (never below 0) and
    // hands the summary to the record; false when the write failed.
    bool updateRemovedInfoToDatabase(sqlite3 *db, quint64 sizeToSubtract, quint64 countToSubtract,
                                     const std::shared_ptr<QVSourceItem> &item);
    // "last_file_id" of the summary; 0 without a connection or a summary.
    quint64 lastFileIDForSourceItem(const std::shared_ptr<QVSourceItem> &item, sqlite3 *db);

    // ---- Failures ---------------------------------------------------------------------
    // The last resort for a source whose changes could not be written (an
    // incremental job failed kUpdateTries times, or a job threw): the source
    // is asked a full index ("needToBeReindexed" {"path": its path}, as the
    // watcher asks one) and the user is told ("index_update_failed"). Once
    // only, until a job of the source does its work again: a source whose
    // database stays out of reach neither alerts at every change nor asks for
    // one full index after another.
    void indexUpdateFailed(const std::shared_ptr<QVSourceItem> &item);
    // How a failed job's next try is put off (on the main thread's timer by
    // default); tests run or hold the tries themselves. None restores the default.
    using RetryScheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> retry)>;
    void setRetrySchedulerForTesting(RetryScheduler scheduler);

    // The content hash the modified job computes (FileMD5HashCreateWithPath by
    // default); tests make a file unreadable with it. None restores the default.
    using ContentHash = std::function<QString(const QString &path)>;
    static void setContentHashForTesting(ContentHash hash);

    // ---- Summary --------------------------------------------------------------------
    // On the main thread, not waited for: reindexTitle, size, itemsCount and
    // indexWasStopped from "tot_size", "items_count", "index_stopped"; then, for
    // an index not stopped of a source watched before, the database file's
    // size and date.
    void setDatabaseInfo(const QVariantMap &info, const std::shared_ptr<QVSourceItem> &item);
    static std::optional<QVariantMap> infoOfDatabaseAtPath(const QString &path, const QString &watchingFolderPath,
                                                           QVVelmoraSQLite *sqlLiteController);

    // ---- Helpers ----------------------------------------------------------------------
    // Makes a missing folder with its parents; true when it exists afterwards.
    static bool createDirectoryIfNeeded(const QString &path);
    // The same; on failure why is set to what the system said.
    static bool createDirectoryIfNeeded(const QString &path, QString *why);
    // The item's content modification date in seconds since 2001 (a link is not
    // followed); the fallback date (0) when it cannot be read.
    static double dateModified(const QUrl &url);
    // The extension is non-empty and one of the criteria's extensions, ignoring case.
    static bool extensionIsSame(const QString &extension, const QVSearchCriteria &criteria);
    // Every folder to index exists, and lies on the volume the source was added
    // from ("volume_uuid" of its stored entry, when the entry has one and the
    // volume's UUID can be read): a source whose disk went away, or whose
    // folder was moved or deleted, is not emptied by a walk of nothing.
    static bool rootsAreReachable(const QVSourceItem &item, const QList<QUrl> &roots);

    // ---- Settings ------------------------------------------------------------------
    // Threads that hash the files of a full index; 0 (the default): one per core.
    // 1 hashes on the job's thread. The database is the same either way.
    int hashingThreadCount() const;
    void setHashingThreadCount(int count);
    // What starts the search after an index (the record's searcher by default);
    // tests record the calls.
    using SearchRequest = std::function<void(const std::shared_ptr<QVSourceItem> &)>;
    void setSearchRequest(SearchRequest request);

private:
    enum class UpdateKind { Modified, Deleted, Created, Renamed };

    // Answers whether the index was written (or left alone on purpose); false
    // when its database could not be opened or written.
    bool runFullIndex(const std::shared_ptr<QVSourceItem> &item, const QString &databasePath,
                      const QString &oldDatabasePath, bool placeDatabase);
    // The steps of a full index, in order, over what they share.
    struct FullIndexRun;
    // A new database is made, or the one there is kept to lend its rows.
    void placeFullIndexDatabase(FullIndexRun &run);
    void startFullIndexWalk(FullIndexRun &run, QVIndexWalk &walk);
    // The database, or a new file in its place when it was damaged; none when
    // it cannot be opened.
    sqlite3 *openFullIndexHandle(FullIndexRun &run);
    // A folder to index is missing: the index stays as it was, marked stopped.
    void leaveFullIndexAlone(FullIndexRun &run, sqlite3 *db);
    void writeFullIndex(FullIndexRun &run, sqlite3 *db, QVIndexWalk &walk);
    // Reads the table's rows into run's on reader, the database's second connection.
    static void readStoredRows(FullIndexRun &run, sqlite3 *reader);
    // Reads the stored rows into stored (true), or makes the old copy.
    bool prepareFullIndexTable(FullIndexRun &run, sqlite3 *db, QVStoredFileRows &stored);
    // The walk's rows and the summary.
    void writeWalkRows(FullIndexRun &run, sqlite3 *db, sqlite3 *oldDb, const QVStoredFileRows *storedRows,
                       QVIndexWalk &walk);
    void releaseOldCopy(const FullIndexRun &run);
    void diskWasFull(const std::shared_ptr<QVSourceItem> &item, const QString &databasePath);
    void lookForSpaceLater(const std::shared_ptr<QVSourceItem> &item, const QString &folder);
    // Runs work after delay: through the retry scheduler when tests set one,
    // else queued by the main thread's timer.
    void scheduleLater(std::chrono::milliseconds delay, std::function<void()> work);
    // Ends as damaged (a new index follows), failed or searched.
    bool endFullIndex(FullIndexRun &run);
    void runJob(const std::shared_ptr<QVSourceItem> &item, JobKind kind, const char *name,
                const std::function<bool()> &work, const std::function<void(bool threw)> &onFailure);
    // A full index that threw is given up to the last resort; one that could
    // not open or write its database has said so in its own way.
    std::function<void(bool threw)> wholeIndexFailure(const std::shared_ptr<QVSourceItem> &item);
    // Queues the incremental job of kind; attempt counts its tries from 1.
    void queueUpdate(UpdateKind kind, const QVariantList &entries, const std::shared_ptr<QVSourceItem> &item,
                     bool needsNewSearch, int attempt);
    void updateFailed(UpdateKind kind, const QVariantList &entries, const std::shared_ptr<QVSourceItem> &item,
                      bool needsNewSearch, int attempt);
    void requestSearch(const std::shared_ptr<QVSourceItem> &item);
    // After a live change of files of these sizes (none: every file).
    void requestSearch(const std::shared_ptr<QVSourceItem> &item, const std::vector<quint64> &sizes);
    // indexDatabaseForDatabase(), over a table that still holds storedRows
    // when they are given (QVIndexWalk::keepStoredRows()).
    // With begun, that walk (its first folder begun already) writes the rows.
    void walkIntoDatabase(sqlite3 *db, const QList<QUrl> &urls, QVariantMap *info, quint64 lastFileID,
                          qint64 lengthToSubtract, sqlite3 *oldDatabase, const QVSearchCriteria &criteria,
                          QVVelmoraSQLite *sqlLiteController, QVTransactionBatch *batch,
                          const QVStoredFileRows *storedRows, QVIndexWalk *begun = nullptr, int *storeError = nullptr);
    // Each answers whether it did its work; false leaves the index as it was.
    bool runModified(const QVariantList &entries, const std::shared_ptr<QVSourceItem> &item, bool needsNewSearch);
    bool runDeleted(const QVariantList &entries, const std::shared_ptr<QVSourceItem> &item, bool needsNewSearch);
    bool runCreated(const QVariantList &entries, const std::shared_ptr<QVSourceItem> &item);
    bool runRenamed(const QVariantList &entries, const std::shared_ptr<QVSourceItem> &item);
    bool writeSummary(sqlite3 *db, const std::shared_ptr<QVSourceItem> &item, const QVariantMap &summary);
    int effectiveHashingThreads() const;

    std::unique_ptr<QVIndexJobStrand> m_strand;
    std::atomic<bool> m_stopIndexing{false};
    std::atomic<bool> m_quitting{false};
    std::atomic<int> m_wholeIndexesQueued{0};
    std::atomic<bool> m_wholeIndexRunning{false};
    std::atomic<int> m_hashingThreads{0};
    // A full index holds the database from just before its open to its end:
    // damage met meanwhile is answered by it (under m_damageMutex).
    QMutex m_damageMutex;
    bool m_wholeIndexHoldsDatabase = false;
    bool m_damagedDuringIndex = false;
    mutable QMutex m_searchMutex;
    SearchRequest m_searchRequest;   // under m_searchMutex
    RetryScheduler m_retryScheduler; // under m_searchMutex
    // The last resort was taken and no job has done its work since.
    std::atomic<bool> m_gaveUp{false};
    // A look at the space of the database's disk is pending.
    std::atomic<bool> m_waitingForSpace{false};
};
