#include "sources/indexer/QVIndexerCntrl.h"

#include "library/FileMD5HashCreateWithPath.h"

#include "library/ArrayMyExtensions.h"
#include "library/QVDateUtilities.h"
#include "library/QVErrorDelegate.h"
#include "library/QVFilesUtilities.h"
#include "library/QVSearchCriteria.h"
#include "platform/Log.h"
#include "platform/files/OpenBelow.h"
#include "platform/files/FileTime.h"
#include "platform/PathBytes.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/StringTables.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "platform/threads/ThreadJob.h"
#include "sources/indexer/QVIndexAdmission.h"
#include "sources/indexer/QVIndexJobStrand.h"
#include "sources/indexer/QVIndexWalk.h"
#include "sources/indexer/QVIndexerKeys.h"
#include "sources/model/QVApplicationState.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/model/QVStaleDatabases.h"
#include "sources/search/QVSearchCntrl.h"
#include "sources/search/QVSearchKeys.h"
#include "sources/store/QVDatabaseCopy.h"
#include "sources/store/QVLeftOutCounts.h"
#include "sources/store/QVSQLiteStatement.h"
#include "sources/store/QVStoredFileRows.h"
#include "sources/store/QVTransactionBatch.h"
#include "sources/store/QVVIndexSchema.h"
#include "sources/store/QVVelmoraSQLite.h"

#include <QFile>
#include <QMutexLocker>
#include <QScopeGuard>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace qvvdb;
using namespace sourcekeys;

namespace {

// A walk commits by the age of its batch: each commit flushes the disk
// several times, while rows whose hashes were reused come by the thousand per
// millisecond. The count only bounds the batch of a very fast walk.
constexpr qint64 kWalkRowsPerCommit = 100000;
// SQLite's cache of a full index's connection, in KiB (negative: a size, not pages).
constexpr int kFullIndexCacheKiB = -32768;

QVFilesUtilities *files()
{
    return QVFilesUtilities::sharedControl();
}

bool isDirectory(const QString &path)
{
    struct stat st = {};
    return !path.isEmpty() && platform::statAnyLength(platform::bytesOfPath(path).constData(), &st) == 0
           && S_ISDIR(st.st_mode);
}

// A folder the walk can read: a root it cannot open is not walked as an empty one.
bool isReadableFolder(const QString &path)
{
    if (!isDirectory(path))
        return false;
    const int fd = platform::openAnyLength(platform::bytesOfPath(path).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool isRegularFile(const QString &path)
{
    struct stat st = {};
    return !path.isEmpty() && ::stat(platform::bytesOfPath(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QString localPath(const QUrl &url)
{
    return files()->folderPathWithURL(url);
}

// The source's stored entry, found by identity now; none without one.
std::optional<QVariantMap> storedEntry(const QVSourceItem &item)
{
    const QVariantList entries = platform::standardUserDefaults().arrayForKey(kFoldersToObserve);
    const qint64 index = indexOfVelmoraBookmarkItemInArray(
        entries, item.path(), [](const QByteArray &bookmark) { return files()->urlWithDataAlias(bookmark); });
    if (index == kNotFound)
        return std::nullopt;
    return entries.at(index).toMap();
}

// The record's databasePath and its entry's "database_path", the entry found
// by identity at the moment of writing (a remembered position goes stale).
void saveDatabasePath(const std::shared_ptr<QVSourceItem> &item, const QString &path)
{
    item->setDatabasePath(path);
    platform::UserDefaults &defaults = platform::standardUserDefaults();
    const QVariant stored = defaults.objectForKey(kFoldersToObserve);
    if (stored.typeId() != QMetaType::QVariantList)
        return;
    const QString sourcePath = item->path();
    defaults.updateArray(kFoldersToObserve, [&](QVariantList &entries) {
        const qint64 index = indexOfVelmoraBookmarkItemInArray(
            entries, sourcePath, [](const QByteArray &bookmark) { return files()->urlWithDataAlias(bookmark); });
        if (index == kNotFound)
            return;
        QVariantMap entry = entries.at(index).toMap();
        entry.insert(kDatabasePath, path);
        entries[index] = entry;
    });
}

bool itemExists(const QString &path)
{
    struct stat st = {};
    return ::lstat(platform::bytesOfPath(path).constData(), &st) == 0;
}

// Each change of "database_path_to_remove" also drops the entries whose file
// is gone (and that no job holds), so the list never grows with copies that
// were deleted already.
void updatePathsToRemove(const QString &added, const QString &deleted)
{
    platform::standardUserDefaults().updateArray(kDatabasePathToRemove, [&](QVariantList &paths) {
        paths.removeIf([&](const QVariant &listed) {
            const QString old = listed.toString();
            return old == deleted || (!old.isEmpty() && !itemExists(old) && !QVStaleDatabases::isDatabasePathHeld(old));
        });
        if (!added.isEmpty())
            paths.append(added);
    });
}

void appendPathToRemove(const QString &path)
{
    updatePathsToRemove(path, QString());
}

// The old copy a job deleted is no longer to be removed.
void forgetPathToRemove(const QString &path)
{
    updatePathsToRemove(QString(), path);
}

// The user is told from the main thread's loop; the job does not wait.
void tellUser(const QString &errorKey, const QStringList &names, const QString &infoKey, const QStringList &infoNames)
{
    platform::runOnMain([=] {
        QVErrorDelegate::sharedControl()->showErrorWithDict(
            {{QString::fromLatin1(QVErrorDelegate::kErrorKey), errorKey},
             {QString::fromLatin1(QVErrorDelegate::kNamesKey), names},
             {QString::fromLatin1(QVErrorDelegate::kMessKey), infoKey},
             {QString::fromLatin1(QVErrorDelegate::kMessNamesKey), infoNames}});
    });
}

bool hasFilesTable(QVVelmoraSQLite *store, sqlite3 *db)
{
    const std::optional<QVariantList> rows = store->dataFromDatabase(
        db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='%1'").arg(kFilesTable),
        QStringLiteral("name"));
    return rows && !rows->isEmpty();
}

QVariantMap summaryRow(const QString &folderPath, quint64 totSize, quint64 itemsCount, quint64 lastFileID, bool stopped)
{
    return {{kFolderPath, folderPath},
            {kTotSize, qulonglong(totSize)},
            {kItemsCount, qulonglong(itemsCount)},
            {kLastFileID, qulonglong(lastFileID)},
            {kIndexStopped, stopped}};
}

// The first transaction of a full index: the tables, no file rows (unless the
// walk keeps the stored ones where they are), and a summary that says
// "index_stopped" until the final one replaces it. An index that never gets to
// its end (a crash, a kill, a quit in mid-walk) is then indexed again at the
// next start instead of passing for complete.
bool startIndexInDatabase(QVVelmoraSQLite *store, sqlite3 *db, const QString &folderPath, bool emptyFiles, QString *why,
                          int *code)
{
    const auto failed = [db, why, code] {
        *why = QString::fromUtf8(sqlite3_errmsg(db));
        *code = sqlite3_errcode(db);
        return false;
    };
    if (store->beginTransaction(db) != SQLITE_OK)
        return failed();
    // The marker counts the rows it stands beside: a walk cut short (a full
    // disk, a kill) leaves a summary that agrees with the rows kept.
    QVVelmoraSQLite::FileRowTotals kept;
    const bool ok =
        store->createFileTableIntoDatabase(db) == SQLITE_OK && store->createInfoTableToDatabase(db) == SQLITE_OK
        && (!emptyFiles || store->removeFilesAllRows(db) == SQLITE_OK)
        && (emptyFiles || store->fileRowTotals(db, &kept) == SQLITE_OK)
        && store->addInfoData(summaryRow(folderPath, kept.size, kept.count, qMax<quint64>(1, kept.lastFileID), true), db)
               == SQLITE_OK;
    if (!ok) {
        failed();
        store->rollbackTransaction(db);
        return false;
    }
    return store->commitTransaction(db) == SQLITE_OK || failed();
}

bool isDiskFull(int code)
{
    return (code & 0xff) == SQLITE_FULL;
}

// An index left alone (its folder is unreachable): the stored summary, marked stopped.
QVariantMap markIndexStopped(QVVelmoraSQLite *store, sqlite3 *db, const QString &folderPath)
{
    int error = 0;
    const std::optional<QVariantMap> stored = store->infoOfDatabase(db, folderPath, &error);
    QVariantMap info = stored ? *stored : summaryRow(folderPath, 0, 0, 1, true);
    info.insert(kIndexStopped, true);
    if (stored)
        store->updateDatabase(
            db, QStringLiteral("UPDATE %1 SET %2 = 1 WHERE %3= ?").arg(kInfoTable, kIndexStopped, kFolderPath),
            QVariantList{folderPath});
    return info;
}

// The summary's key of the source: its absolute form, also when the folder is
// gone (then the record's path is empty).
QString folderKeyOf(const QVSourceItem &item)
{
    const QString absolute = item.absolutePath();
    return absolute.isEmpty() ? files()->setAbsolutePath(localPath(item.url())) : absolute;
}

// What a full index hands to the record.
// One line for each kind of item a walk left out, with the first one met.
void reportLeftOut(const QVIndexWalk::LeftOut &leftOut, const QList<QUrl> &urls)
{
    const struct
    {
        const QVDirectoryWalker::LeftOut *kind;
        const char *why;
    } kinds[] = {
        {&leftOut.unreadableFiles, "are files that could not be read (their rows hold no hash)"},
        {&leftOut.unreadableFolders, "are folders that could not be read"},
        {&leftOut.tooDeep, "are folders too deep below the source to be entered"},
        {&leftOut.vanished, "vanished while the index ran"},
        {&leftOut.pseudoFileSystem, "are folders of a pseudo file system (proc, sysfs...), not entered"},
    };
    const QString root = urls.isEmpty() ? QString() : localPath(urls.first());
    for (const auto &kind : kinds) {
        if (kind.kind->count == 0)
            continue;
        qCWarning(lcVelmora, "index of %s: left out of the index, %lld in all: items that %s (the first: %s)",
                  qUtf8Printable(platform::displayedPath(root)), static_cast<long long>(kind.kind->count), kind.why,
                  qUtf8Printable(platform::displayedPath(platform::pathFromBytes(kind.kind->example))));
    }
}

QVLeftOutCounts::Kind kindOf(const QVDirectoryWalker::LeftOut &leftOut)
{
    return {leftOut.count, leftOut.count > 0 ? platform::pathFromBytes(leftOut.example) : QString()};
}

QVLeftOutCounts countsOf(const QVIndexWalk::LeftOut &leftOut)
{
    QVLeftOutCounts counts;
    counts.unreadableFiles = kindOf(leftOut.unreadableFiles);
    counts.unreadableFolders = kindOf(leftOut.unreadableFolders);
    counts.tooDeep = kindOf(leftOut.tooDeep);
    counts.pseudoFileSystem = kindOf(leftOut.pseudoFileSystem);
    counts.vanished = leftOut.vanished.count;
    return counts;
}

QVariantMap recordInfo(const QVariantMap &info)
{
    return {{kTotSize, info.value(kTotSize, qulonglong(0))},
            {kItemsCount, info.value(kItemsCount, qulonglong(0))},
            {kHiddenDuplicateCount, 0},
            {kIndexStopped, info.value(kIndexStopped, false).toBool()},
            {kHiddenDuplicateSize, 0},
            {kDuplicateCountToShow, 0},
            {kDuplicateSizeToShow, 0}};
}

} // namespace

platform::OperationQueue &indexingOperationQueue()
{
    static platform::OperationQueue &queue =
        *new platform::OperationQueue((prepareContentHashing(), QStringLiteral("indexing")));
    return queue;
}

QVIndexerCntrl::QVIndexerCntrl() : m_strand(std::make_unique<QVIndexJobStrand>(indexingOperationQueue()))
{
}

QVIndexerCntrl::~QVIndexerCntrl() = default;

// ---- Job frame ---------------------------------------------------------------------

void QVIndexerCntrl::addIndexJob(const std::shared_ptr<QVSourceItem> &item, JobKind kind, const char *name,
                                 std::function<void()> work)
{
    if (!work)
        return;
    addIndexJob(
        item, kind, name,
        [work = std::move(work)] {
            work();
            return true;
        },
        [this, item](bool) { indexUpdateFailed(item); });
}

void QVIndexerCntrl::addIndexJob(const std::shared_ptr<QVSourceItem> &item, JobKind kind, const char *name,
                                 std::function<bool()> work, std::function<void(bool threw)> onFailure)
{
    if (!item || !work)
        return;
    if (kind == JobKind::WholeIndex)
        ++m_wholeIndexesQueued;
    // The job holds the record, and with it this indexer, until it ends.
    m_strand->addJob([this, item, kind, name, work = std::move(work), onFailure = std::move(onFailure)] {
        runJob(item, kind, name, work, onFailure);
    });
}

void QVIndexerCntrl::runJob(const std::shared_ptr<QVSourceItem> &item, JobKind kind, const char *name,
                            const std::function<bool()> &work, const std::function<void(bool threw)> &onFailure)
{
    if (kind == JobKind::WholeIndex) {
        m_wholeIndexRunning = true;
        --m_wholeIndexesQueued;
    }
    SetIsIndexing(true);
    platform::runOnMain([item, kind] {
        if (kind == JobKind::WholeIndex) {
            if (!item->isIndexing()) {
                item->setIsIndexing(true);
                item->setIsWholeIndexing(true);
            }
        } else if (!item->isUpadingIndex()) {
            item->setIsUpadingIndex(true);
        }
    });
    bool done = false;
    bool threw = true;
    try {
        done = work();
        threw = false;
    } catch (const std::exception &e) {
        qCWarning(lcVelmora, "%s: job ended with an exception: %s", name, e.what());
    } catch (...) {
        qCWarning(lcVelmora, "%s: job ended with an exception", name);
    }
    if (kind == JobKind::WholeIndex)
        m_wholeIndexRunning = false;
    // The frame ends either way (nothing runs any more); a failure is then
    // handed on, never taken for done.
    endIndexing(item, name);
    if (done)
        m_gaveUp = false;
    else if (onFailure)
        onFailure(threw);
}

void QVIndexerCntrl::endIndexing(const std::shared_ptr<QVSourceItem> &item, const char *fromFunction)
{
    Q_UNUSED(fromFunction);
    SetIsIndexing(false);
    platform::runOnMain([item] {
        item->setIsIndexing(false);
        item->setIsWholeIndexing(false);
        item->setIsUpadingIndex(false);
        platform::NotificationCenter::defaultCenter().post(wholeIndexDidStopObject(item->url()),
                                                           indexerkeys::WholeIndexDidStop{});
    });
}

QString QVIndexerCntrl::wholeIndexDidStopObject(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

bool QVIndexerCntrl::waitUntilIdle(std::chrono::milliseconds timeout) const
{
    return m_strand->waitUntilIdle(timeout);
}

// ---- Full index ----------------------------------------------------------------------

void QVIndexerCntrl::createDatabaseWithIndex(qint64 position, const std::shared_ptr<QVSourceItem> &item)
{
    Q_UNUSED(position);
    if (!item)
        return;
    // A source whose folder is gone has no placed path; its existing index is
    // then the one the job leaves alone and marks stopped.
    QString databasePath = item->databaseFilePath();
    // An index file made under the name of before long paths were bounded
    // stays the source's (its job keeps it while it is there).
    const QString stored = item->databasePath();
    const bool keepsOldName = !stored.isEmpty() && stored != databasePath && stored == item->unboundedDatabaseFilePath();
    if (databasePath.isEmpty())
        databasePath = stored;
    if (databasePath.isEmpty())
        return;
    // Its folder is made by the job: one that cannot be made ends the index
    // as failed and is told, like a file that cannot be created.
    addIndexJob(
        item, JobKind::WholeIndex, "createDatabaseWithIndex",
        [this, item, databasePath, stored, keepsOldName] {
            return runFullIndex(item, keepsOldName && isRegularFile(stored) ? stored : databasePath, QString(), true);
        },
        wholeIndexFailure(item));
}

void QVIndexerCntrl::indexDatabaseSourceItem(const std::shared_ptr<QVSourceItem> &item, const QString &oldDatabasePath)
{
    if (!item)
        return;
    addIndexJob(
        item, JobKind::WholeIndex, "indexDatabaseSourceItem",
        [this, item, oldDatabasePath] { return runFullIndex(item, item->databasePath(), oldDatabasePath, false); },
        wholeIndexFailure(item));
}

void QVIndexerCntrl::stopIndex(bool flag)
{
    Q_UNUSED(flag);
    m_stopIndexing = true;
}

void QVIndexerCntrl::stopForQuit()
{
    m_quitting = true;
    m_stopIndexing = true;
}

// What the steps of one full index share.
struct QVIndexerCntrl::FullIndexRun
{
    FullIndexRun(const std::shared_ptr<QVSourceItem> &source, const QString &path, const QString &oldDatabasePath)
        : item(source), store(source->sqlLite()), databasePath(path), folderPath(folderKeyOf(*source)),
          roots(source->urlsToIndex()), criteria(QVSearchCriteria::initWithSearchDict(source->criteria())),
          oldPath(oldDatabasePath)
    {
    }

    const std::shared_ptr<QVSourceItem> &item;
    QVVelmoraSQLite *const store;
    const QString databasePath;
    const QString folderPath;
    const QList<QUrl> roots;
    const QVSearchCriteria criteria;
    bool makeOldCopy = false; // a database was there before: its rows lend to the walk
    bool reachable = false;
    QVariantMap info;
    bool stopped = false;
    QString oldPath;
    bool oldHeld = false;
    bool oldOpened = false;
    bool opened = false;
    bool written = false;     // a summary went in, or the index was left alone on purpose
    bool diskFull = false;    // a write found the disk of the database full
    bool rowsCounted = false; // info counts the rows the table holds (a write failed)
    // Why its database could not be made or first written; empty while it could.
    QString storeFailure;
    // Held from the open until closed, or whatever way the index is left.
    QVVelmoraSQLite::Handle handle;
    // The table's rows, read while the file was checked at its open (when a
    // database was there before); storedCode is SQLite's code of that read.
    QVStoredFileRows stored;
    int storedCode = SQLITE_ERROR;
};

// The database file is created, and its rows read (or the old copy made), here
// on the job's thread: the caller (a watcher's thread) never waits for the
// store's lock behind a running job, and the rows are what every earlier job
// wrote.
bool QVIndexerCntrl::runFullIndex(const std::shared_ptr<QVSourceItem> &item, const QString &databasePath,
                                  const QString &oldDatabasePath, bool placeDatabase)
{
    m_stopIndexing = m_quitting.load();
    FullIndexRun run(item, databasePath, oldDatabasePath);
    if (placeDatabase)
        placeFullIndexDatabase(run);
    QVIndexWalk walk(run.store, nullptr, nullptr, run.criteria, &m_stopIndexing, effectiveHashingThreads());
    startFullIndexWalk(run, walk);
    if (sqlite3 *db = openFullIndexHandle(run)) {
        run.opened = true;
        // The rebuild touches every page of the table: a cache that holds the
        // table spares writing pages out and reading them back mid-transaction.
        run.store->updateDb(db, QStringLiteral("PRAGMA cache_size = %1").arg(kFullIndexCacheKiB));
        if (run.reachable)
            writeFullIndex(run, db, walk);
        else
            leaveFullIndexAlone(run, db);
        run.handle.close();
    }
    releaseOldCopy(run);
    return endFullIndex(run);
}

void QVIndexerCntrl::placeFullIndexDatabase(FullIndexRun &run)
{
    if (isRegularFile(run.databasePath)) {
        run.makeOldCopy = true;
        if (run.item->databasePath() != run.databasePath)
            saveDatabasePath(run.item, run.databasePath);
    } else if (createDirectoryIfNeeded(run.databasePath.left(run.databasePath.lastIndexOf(QLatin1Char('/'))),
                                       &run.storeFailure)
               && run.store->createDatabaseWithFilePath(run.databasePath, &run.storeFailure)) {
        run.storeFailure.clear();
        saveDatabasePath(run.item, run.databasePath);
    }
}

// The folder is walked from here on, while the database is opened, read and
// marked; the files found wait for the writer.
void QVIndexerCntrl::startFullIndexWalk(FullIndexRun &run, QVIndexWalk &walk)
{
    run.reachable = rootsAreReachable(*run.item, run.roots);
    if (run.reachable && !run.roots.isEmpty())
        walk.beginRoot(localPath(run.roots.first()), run.item->path().size());
}

sqlite3 *QVIndexerCntrl::openFullIndexHandle(FullIndexRun &run)
{
    {
        QMutexLocker locker(&m_damageMutex);
        m_wholeIndexHoldsDatabase = true;
    }
    QVVelmoraSQLite::Handle &handle = run.handle;
    if (run.makeOldCopy)
        handle = run.store->openHandleAtPath(run.databasePath, [&run](sqlite3 *reader) { readStoredRows(run, reader); });
    else
        handle = run.store->openHandleAtPath(run.databasePath);
    // A first failure to make it says why; a retry's word would only echo it.
    QString retryFailure;
    if (!handle && !run.databasePath.isEmpty() && !itemExists(run.databasePath)
        && run.store->createDatabaseWithFilePath(run.databasePath,
                                                 run.storeFailure.isEmpty() ? &run.storeFailure : &retryFailure)) {
        // The file was damaged and moved aside (at this open or before): the index starts in a new one.
        run.makeOldCopy = false;
        run.stored.clear();
        run.storedCode = SQLITE_ERROR;
        if (run.item->databasePath() != run.databasePath)
            saveDatabasePath(run.item, run.databasePath);
        handle = run.store->openHandleAtPath(run.databasePath);
    }
    {
        QMutexLocker locker(&m_damageMutex);
        m_damagedDuringIndex = false; // what was met so far, this index answers
    }
    return handle.get();
}

void QVIndexerCntrl::leaveFullIndexAlone(FullIndexRun &run, sqlite3 *db)
{
    qCWarning(lcVelmora, "full index of %s left alone: a folder to index is missing or on another volume",
              qUtf8Printable(localPath(run.item->url())));
    run.info = markIndexStopped(run.store, db, run.folderPath);
    run.stopped = true;
    run.written = true;
    run.oldPath.clear();
}

// On the store's thread beside the check of the file at its open.
void QVIndexerCntrl::readStoredRows(FullIndexRun &run, sqlite3 *reader)
{
    try {
        if (!reader)
            return;
        // As hasFilesTable() asks, without the store (another thread holds its lock).
        QVSQLiteStatement table;
        if (table.prepare(reader, QByteArrayLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='QVVfiles'"))
                != SQLITE_OK
            || table.step() != SQLITE_ROW)
            return;
        run.storedCode = run.stored.readFromDatabase(reader);
    } catch (...) {
        // Not on this thread: the rows are read again on the handle's
        // connection, where a failure takes its usual way.
        run.stored.clear();
        run.storedCode = SQLITE_NOMEM;
    }
}

void QVIndexerCntrl::writeFullIndex(FullIndexRun &run, sqlite3 *db, QVIndexWalk &walk)
{
    QVStoredFileRows &stored = run.stored;
    const bool keepRows = prepareFullIndexTable(run, db, stored);
    sqlite3 *oldDb = run.oldPath.isEmpty() ? nullptr : run.store->openOldDatabaseAtPath(run.oldPath);
    run.oldOpened = oldDb != nullptr;
    if (oldDb && !hasFilesTable(run.store, oldDb)) {
        run.store->closeOldDatabase(oldDb);
        oldDb = nullptr;
    }
    writeWalkRows(run, db, oldDb, keepRows ? &stored : nullptr, walk);
    stored.clear(); // the walk is done with them
    if (oldDb)
        run.store->closeOldDatabase(oldDb);
}

// The table's rows, read before anything changes, lend to the walk what the
// old copy would, and the rows the walk would write again unchanged stay where
// they are: the rebuild of an unchanged folder writes nothing but its summary,
// and a rebuild cut short keeps the rows it did not reach. Only when the rows
// cannot be read so is the old copy made and the table emptied.
bool QVIndexerCntrl::prepareFullIndexTable(FullIndexRun &run, sqlite3 *db, QVStoredFileRows &stored)
{
    // The rows were most likely read at the open already.
    const auto readRows = [&] {
        return run.storedCode == SQLITE_OK || (run.storedCode = stored.readFromDatabase(db)) == SQLITE_OK;
    };
    const bool keepRows = run.makeOldCopy && hasFilesTable(run.store, db) && readRows() && stored.pathsAreUnique();
    if (!keepRows)
        stored.clear();
    if (run.makeOldCopy && !keepRows) {
        const QString copy = QVDatabaseCopy::newOldCopyPath(run.databasePath);
        QVStaleDatabases::holdDatabasePath(copy);
        if (QVDatabaseCopy::backupDatabase(db, copy)) {
            appendPathToRemove(copy);
            run.oldPath = copy;
            run.oldHeld = true;
        } else {
            QVStaleDatabases::releaseDatabasePath(copy);
        }
    } else if (!run.oldPath.isEmpty()) {
        QVStaleDatabases::holdDatabasePath(run.oldPath);
        run.oldHeld = true;
    }
    return keepRows;
}

void QVIndexerCntrl::writeWalkRows(FullIndexRun &run, sqlite3 *db, sqlite3 *oldDb, const QVStoredFileRows *storedRows,
                                   QVIndexWalk &walk)
{
    int storeError = SQLITE_OK;
    if (startIndexInDatabase(run.store, db, run.folderPath, storedRows == nullptr, &run.storeFailure, &storeError)) {
        run.storeFailure.clear();
        walkIntoDatabase(db, run.roots, &run.info, 1, run.item->path().size(), oldDb, run.criteria, run.store, nullptr,
                         storedRows, &walk, &storeError);
        // No walk: the table ends as the emptied one, and the marker, which
        // counted the rows kept, says so.
        if (storedRows && run.info.isEmpty() && run.store->removeFilesAllRows(db) == SQLITE_OK)
            run.store->addInfoData(summaryRow(run.folderPath, 0, 0, 1, true), db);
    }
    run.diskFull = isDiskFull(storeError);
    QVVelmoraSQLite::FileRowTotals rows;
    if (storeError != SQLITE_OK && run.store->fileRowTotals(db, &rows) == SQLITE_OK) {
        // A write failed: what the batches committed, and what the old rows
        // left, is what the table holds; the summary says that, not the walk's count.
        if (run.info.isEmpty())
            run.info = summaryRow(run.folderPath, 0, 0, 1, true);
        run.info.insert(kTotSize, qulonglong(rows.size));
        run.info.insert(kItemsCount, qulonglong(rows.count));
        run.info.insert(kLastFileID, qulonglong(qMax(rows.lastFileID, run.info.value(kLastFileID).toULongLong())));
        run.info.insert(kIndexStopped, true);
        run.rowsCounted = true;
    }
    if (run.info.isEmpty()) {
        run.info = summaryRow(run.folderPath, 0, 0, 1, true);
        run.stopped = true;
        run.written = m_stopIndexing.load(); // stopped before its first folder
        return;
    }
    run.stopped = run.info.value(kIndexStopped).toBool();
    // A volume that went away during the walk leaves a walk of part of it.
    if (!run.stopped && !rootsAreReachable(*run.item, run.roots))
        run.stopped = true;
    run.info.insert(kIndexStopped, run.stopped);
    QVariantMap summary = run.info;
    summary.insert(kFolderPath, run.folderPath);
    if (run.store->createInfoTableToDatabase(db) != SQLITE_OK || run.store->addInfoData(summary, db) != SQLITE_OK) {
        run.stopped = true; // the start marker stays
        run.info.insert(kIndexStopped, true);
    } else {
        // Beside the summary; a failure costs only the counts.
        QVLeftOutCounts::fromInfo(run.info).writeToDatabase(db, run.folderPath);
        run.written = true;
    }
}

// A copy that could not be opened stays listed in "database_path_to_remove".
void QVIndexerCntrl::releaseOldCopy(const FullIndexRun &run)
{
    if (run.oldOpened) {
        if (::unlink(platform::bytesOfPath(run.oldPath).constData()) == 0 || errno == ENOENT)
            forgetPathToRemove(run.oldPath);
        else
            qCWarning(lcVelmora, "full index: cannot delete %s: %s", qUtf8Printable(run.oldPath), std::strerror(errno));
    }
    if (run.oldHeld)
        QVStaleDatabases::releaseDatabasePath(run.oldPath);
}

bool QVIndexerCntrl::endFullIndex(FullIndexRun &run)
{
    bool damaged = false;
    {
        QMutexLocker locker(&m_damageMutex);
        m_wholeIndexHoldsDatabase = false;
        damaged = std::exchange(m_damagedDuringIndex, false);
    }
    if (damaged) {
        // The file went aside under the walk: what was written is not the index.
        // A new full index follows this one and searches.
        createDatabaseWithIndex(-1, run.item);
        return false;
    }
    const bool notWritten = run.opened && !run.written && !run.storeFailure.isEmpty();
    if (!run.opened || notWritten) {
        // Ended as failed, so that it is not taken for complete and is tried
        // again at the next start; the source shows it is not indexed, and why.
        qCWarning(lcVelmora, "full index of %s: its index database %s cannot be %s: %s",
                  qUtf8Printable(localPath(run.item->url())), qUtf8Printable(run.databasePath),
                  run.opened ? "written" : "opened", qUtf8Printable(run.storeFailure));
        if (!run.rowsCounted)
            run.info = summaryRow(run.folderPath, 0, 0, 1, true);
        const QString why = run.storeFailure.isEmpty() ? QStringLiteral("?") : run.storeFailure;
        const QString title = run.opened ? QStringLiteral("index_cannot_write") : QStringLiteral("index_cannot_open");
        // Once: the watcher's requests that follow fail the same way until
        // an index succeeds. A full disk is told by its own alert below.
        platform::runOnMain([item = run.item, why, title, path = run.databasePath, diskFull = run.diskFull] {
            if (item->indexFailure() == why)
                return;
            item->setIndexFailure(why);
            if (diskFull)
                return;
            QVErrorDelegate::sharedControl()->showErrorWithDict(
                {{QString::fromLatin1(QVErrorDelegate::kErrorKey), title},
                 {QString::fromLatin1(QVErrorDelegate::kNamesKey), QStringList{item->name()}},
                 {QString::fromLatin1(QVErrorDelegate::kMessKey), QStringLiteral("index_cannot_make_info")},
                 {QString::fromLatin1(QVErrorDelegate::kMessNamesKey), QStringList{path, why}}});
        });
    } else if (run.written) {
        // What the walk left out, shown with the source (vanished items are
        // nothing the user can mend).
        const QVLeftOutCounts counts = QVLeftOutCounts::fromInfo(run.info);
        platform::runOnMain([item = run.item, counts] {
            item->setIndexFailure(QString());
            item->setLeftOut(counts);
        });
    }
    if (run.diskFull)
        diskWasFull(run.item, run.databasePath);
    if (!run.info.isEmpty())
        setDatabaseInfo(recordInfo(run.info), run.item);
    // Also when the database failed to open (that search finds nothing and
    // ends); never over a partial index.
    if (!run.stopped)
        requestSearch(run.item);
    return run.written;
}

namespace {

// Told once, whichever sources met it, until space is back.
std::atomic<bool> g_diskFullTold{false};

// The folder that holds a database, for the alert and the look at its space.
QString folderOf(const QString &databasePath)
{
    return databasePath.left(qMax<qsizetype>(1, databasePath.lastIndexOf(QLatin1Char('/'))));
}

bool hasRoomToIndex(const QString &folder)
{
    struct statvfs fs = {};
    if (::statvfs(platform::bytesOfPath(folder).constData(), &fs) != 0)
        return false;
    return quint64(fs.f_bavail) * quint64(fs.f_frsize) >= QVIndexerCntrl::kRoomToIndexAgain;
}

} // namespace

void QVIndexerCntrl::diskWasFull(const std::shared_ptr<QVSourceItem> &item, const QString &databasePath)
{
    const QString folder = folderOf(databasePath);
    qCWarning(lcVelmora, "full index of %s: the disk of its index %s is full; indexed again once there is space",
              qUtf8Printable(localPath(item->url())), qUtf8Printable(databasePath));
    if (!g_diskFullTold.exchange(true))
        tellUser(QStringLiteral("index_disk_full"), {item->name()}, QStringLiteral("index_disk_full_info"), {folder});
    if (!m_waitingForSpace.exchange(true))
        lookForSpaceLater(item, folder);
}

void QVIndexerCntrl::lookForSpaceLater(const std::shared_ptr<QVSourceItem> &item, const QString &folder)
{
    // Only the record is held: a source removed meanwhile ends the looks.
    std::function<void()> look = [weak = std::weak_ptr<QVSourceItem>(item), folder] {
        // statvfs is file I/O: on a worker, not on the main thread.
        indexingOperationQueue().addOperation([weak, folder] {
            const std::shared_ptr<QVSourceItem> source = weak.lock();
            if (!source)
                return;
            QVIndexerCntrl *indexer = source->indexer();
            if (!hasRoomToIndex(folder)) {
                indexer->lookForSpaceLater(source, folder);
                return;
            }
            qCWarning(lcVelmora, "index of %s: there is space for its index again; indexing it",
                      qUtf8Printable(source->path()));
            indexer->m_waitingForSpace = false;
            g_diskFullTold = false;
            platform::NotificationCenter::defaultCenter().post(
                QString(indexerkeys::kNeedToBeReindexed), indexerkeys::NeedToBeReindexed{source->path(), std::nullopt});
        });
    };
    scheduleLater(kSpaceLookInterval, std::move(look));
}

std::function<void(bool threw)> QVIndexerCntrl::wholeIndexFailure(const std::shared_ptr<QVSourceItem> &item)
{
    return [this, item](bool threw) {
        if (threw)
            indexUpdateFailed(item);
    };
}

void QVIndexerCntrl::databaseWasDamaged(const std::shared_ptr<QVSourceItem> &item, const QString &movedTo)
{
    if (!item)
        return;
    tellUser(QStringLiteral("index_damaged"), {item->name()}, QStringLiteral("index_damaged_info"), {movedTo});
    {
        QMutexLocker locker(&m_damageMutex);
        if (m_wholeIndexHoldsDatabase) {
            m_damagedDuringIndex = true;
            return;
        }
    }
    // Asked of the registry as the watcher asks: it starts one unless a full
    // index is queued (which finds the file gone and starts a new one) or
    // runs, and drops it for a source not listed yet, whose watcher start
    // finds no database and asks itself.
    if (!item->switchIsOn())
        return;
    platform::NotificationCenter::defaultCenter().post(QString(indexerkeys::kNeedToBeReindexed),
                                                       indexerkeys::NeedToBeReindexed{item->path(), std::nullopt});
}

// ---- The walk and the rows -------------------------------------------------------------

void QVIndexerCntrl::indexDatabaseForDatabase(sqlite3 *db, const QList<QUrl> &urls, QVariantMap *info,
                                              quint64 lastFileID, qint64 lengthToSubtract, sqlite3 *oldDatabase,
                                              const QVSearchCriteria &criteria, QVVelmoraSQLite *sqlLiteController,
                                              QVTransactionBatch *batch)
{
    walkIntoDatabase(db, urls, info, lastFileID, lengthToSubtract, oldDatabase, criteria, sqlLiteController, batch,
                     nullptr);
}

void QVIndexerCntrl::walkIntoDatabase(sqlite3 *db, const QList<QUrl> &urls, QVariantMap *info, quint64 lastFileID,
                                      qint64 lengthToSubtract, sqlite3 *oldDatabase, const QVSearchCriteria &criteria,
                                      QVVelmoraSQLite *sqlLiteController, QVTransactionBatch *batch,
                                      const QVStoredFileRows *storedRows, QVIndexWalk *begun, int *storeError)
{
    if (!db || !info || !sqlLiteController || m_stopIndexing.load())
        return;
    if (sqlLiteController->createFileTableIntoDatabase(db) != SQLITE_OK)
        return;

    // The walk's own batches, unless the caller groups the rows itself or
    // already has a transaction open (which a BEGIN would break).
    std::optional<QVTransactionBatch> ownBatch;
    if (!batch && !sqlLiteController->isInTransaction(db)) {
        ownBatch.emplace(sqlLiteController, db, kWalkRowsPerCommit, QVTransactionBatch::kDefaultMaxAge);
        if (ownBatch->begin() == SQLITE_OK)
            batch = &*ownBatch;
    }

    std::optional<QVIndexWalk> ownWalk;
    if (!begun)
        ownWalk.emplace(sqlLiteController, db, oldDatabase, criteria, &m_stopIndexing, effectiveHashingThreads());
    QVIndexWalk &walk = begun ? *begun : *ownWalk;
    if (begun)
        walk.setDatabases(db, oldDatabase);
    if (storedRows)
        walk.keepStoredRows(storedRows);
    QVIndexWalk::Totals totals;
    totals.lastFileID = lastFileID;
    for (const QUrl &url : urls) {
        if (totals.stopped || totals.failed)
            break;
        walk.walkRoot(localPath(url), lengthToSubtract, batch, &totals);
    }
    // The stored rows beyond the walk's go with its last rows.
    if (!totals.failed && !walk.finishStoredRows(totals))
        totals.failed = true;
    // A stop commits what was written.
    if (ownBatch) {
        const int committed = ownBatch->commit();
        if (committed == SQLITE_OK && !ownBatch->failed()) {
            totals.batchCommitted();
        } else {
            totals.batchLost();
            totals.failed = true;
            if (totals.storeError == SQLITE_OK)
                totals.storeError = committed != SQLITE_OK ? committed : SQLITE_ERROR;
        }
    }
    if (storeError)
        *storeError = totals.storeError;
    // A lost batch took its deletions back: the table ends with the rows that stand.
    if (totals.failed && !walk.finishStoredRows(totals))
        qCWarning(lcVelmora, "full index: %s", "old rows beyond the walk's could not be deleted");

    reportLeftOut(totals.leftOut, urls);
    const QVariantMap leftOut = countsOf(totals.leftOut).toInfo();
    for (auto it = leftOut.cbegin(); it != leftOut.cend(); ++it)
        info->insert(it.key(), it.value());
    // A file left out is not counted among those indexed, though its row stands.
    info->insert(kTotSize, qulonglong(totals.indexedSize()));
    info->insert(kItemsCount, qulonglong(totals.indexedCount()));
    info->insert(kLastFileID, qulonglong(totals.lastFileID));
    info->insert(kIndexStopped, totals.stopped || totals.failed);
}

quint64 QVIndexerCntrl::addItemURLToDatabase(sqlite3 *db, const QUrl &url, quint64 fileID, qint64 rootFolderPathLength,
                                             sqlite3 *oldDatabase, QVVelmoraSQLite *sqlLiteController,
                                             QVTransactionBatch *batch)
{
    if (!db || !sqlLiteController)
        return 0;
    const QString path = files()->pathWithURL(url);
    if (path.isEmpty())
        return 0; // gone
    // The criteria only matter to the walk's admission; a single file was admitted by its caller.
    const QVSearchCriteria criteria = QVSearchCriteria::initWithSearchDict(QVariantMap());
    QVIndexWalk walk(sqlLiteController, db, oldDatabase, criteria, &m_stopIndexing, 1);
    return walk.addFile(path, fileID, rootFolderPathLength, batch);
}

// ---- Summary ---------------------------------------------------------------------------

void QVIndexerCntrl::setDatabaseInfo(const QVariantMap &info, const std::shared_ptr<QVSourceItem> &item)
{
    if (!item)
        return;
    platform::runOnMain([info, item, file = QVSourceItem::readIndexFileInfo(item->databasePath())] {
        item->setReindexTitle(platform::localizedString(QStringLiteral("reindex")));
        item->setSize(info.value(kTotSize).toULongLong());
        item->setItemsCount(info.value(kItemsCount).toULongLong());
        item->setIndexWasStopped(info.value(kIndexStopped).toBool());
        item->updateDatabaseInfo(file);
    });
}

std::optional<QVariantMap> QVIndexerCntrl::infoOfDatabaseAtPath(const QString &path, const QString &watchingFolderPath,
                                                                QVVelmoraSQLite *sqlLiteController)
{
    if (!sqlLiteController)
        return std::nullopt;
    return sqlLiteController->infoOfDatabaseAtPath(path, watchingFolderPath);
}

// ---- Helpers ---------------------------------------------------------------------------

bool QVIndexerCntrl::createDirectoryIfNeeded(const QString &path)
{
    return createDirectoryIfNeeded(path, nullptr);
}

bool QVIndexerCntrl::createDirectoryIfNeeded(const QString &path, QString *why)
{
    if (path.isEmpty())
        return false;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(platform::bytesOfPath(path).toStdString()), error);
    if (error) {
        qCWarning(lcVelmora, "createDirectoryIfNeeded: %s: %s", qUtf8Printable(path), error.message().c_str());
        if (why)
            *why = QString::fromLocal8Bit(error.message().c_str());
    }
    return isDirectory(path);
}

double QVIndexerCntrl::dateModified(const QUrl &url)
{
    struct stat st = {};
    if (!url.isLocalFile() || platform::lstatAnyLength(platform::bytesOfPath(url.toLocalFile()).constData(), &st) != 0)
        return QVDateUtilities::sharedControl()->wrongDate();
    return platform::secondsSince2001(st.st_mtim);
}

bool QVIndexerCntrl::extensionIsSame(const QString &extension, const QVSearchCriteria &criteria)
{
    if (extension.isEmpty())
        return false;
    for (const QString &candidate : criteria.extensions()) {
        if (QString::compare(candidate, extension, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool QVIndexerCntrl::rootsAreReachable(const QVSourceItem &item, const QList<QUrl> &roots)
{
    QString expectedVolume;
    if (const std::optional<QVariantMap> entry = storedEntry(item))
        expectedVolume = entry->value(kVolumeUUID).toString();
    for (const QUrl &root : roots) {
        if (!isReadableFolder(localPath(root)))
            return false;
        // An unmounted disk leaves its mount point behind: the same path, on
        // the volume below.
        if (!expectedVolume.isEmpty() && files()->volumeUUIDWithItemURL(root) != expectedVolume)
            return false;
    }
    return true;
}

// ---- Settings ----------------------------------------------------------------------------

int QVIndexerCntrl::hashingThreadCount() const
{
    return m_hashingThreads.load();
}

void QVIndexerCntrl::setHashingThreadCount(int count)
{
    m_hashingThreads = qMax(0, count);
}

int QVIndexerCntrl::effectiveHashingThreads() const
{
    const int count = m_hashingThreads.load();
    return count > 0 ? count : int(qMax(1u, std::thread::hardware_concurrency()));
}

void QVIndexerCntrl::setSearchRequest(SearchRequest request)
{
    QMutexLocker locker(&m_searchMutex);
    m_searchRequest = std::move(request);
}

void QVIndexerCntrl::requestSearch(const std::shared_ptr<QVSourceItem> &item, const std::vector<quint64> &sizes)
{
    SearchRequest request;
    {
        QMutexLocker locker(&m_searchMutex);
        request = m_searchRequest;
    }
    if (request)
        request(item);
    else if (sizes.empty())
        item->searcher()->searchDupesWithSourceItem();
    else
        item->searcher()->searchChangedSizes(sizes);
}

void QVIndexerCntrl::requestSearch(const std::shared_ptr<QVSourceItem> &item)
{
    SearchRequest request;
    {
        QMutexLocker locker(&m_searchMutex);
        request = m_searchRequest;
    }
    if (request)
        request(item);
    else
        item->searcher()->searchDupesWithSourceItem();
}
