// The incremental jobs of QVIndexerCntrl: modified, removed, created and
// renamed items, each in one transaction of the source's store.
#include "sources/indexer/QVIndexerCntrl.h"

#include "library/FileMD5HashCreateWithPath.h"
#include "library/QVCriteriaKeys.h"
#include "library/QVErrorDelegate.h"
#include "library/QVSearchCriteria.h"
#include "platform/Log.h"
#include "platform/files/OpenBelow.h"
#include "platform/PathBytes.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "sources/indexer/QVIndexAdmission.h"
#include "sources/indexer/QVIndexWalk.h"
#include "sources/indexer/QVIndexerKeys.h"
#include "sources/model/QVSourceItem.h"
#include "sources/search/QVSearchKeys.h"
#include "sources/store/QVVIndexSchema.h"
#include "sources/store/QVVelmoraSQLite.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QTimer>

#include <sqlite3.h>

#include <sys/stat.h>

using namespace qvvdb;

namespace {

// "Errors" table: the title (the source's path fills it) and the text.
const QString kIndexUpdateFailed = QStringLiteral("index_update_failed");
const QString kIndexUpdateFailedInfo = QStringLiteral("index_update_failed_info");

const QString &modifiedFields()
{
    static const QString fields = QStringLiteral("%1, %2, %3, %4").arg(kPartialPath, kFileModifiedDate, kTotSize, kHash);
    return fields;
}

// 1 for a row that holds its file's hash (a file indexed), 0 for one whose
// content could not be read; never NULL, so that no row is passed over.
const QString &indexedField()
{
    static const QString field = QStringLiteral("(%1 IS NOT '')").arg(kHash);
    return field;
}

bool isIndexedRow(const QVariantMap &row)
{
    return row.value(indexedField()).toLongLong() != 0;
}

const QString &removedFields()
{
    static const QString fields = QStringLiteral("%1, %2, %3").arg(kPartialPath, kTotSize, indexedField());
    return fields;
}

const QString &fileidAndPathFields()
{
    static const QString fields = QStringLiteral("%1, %2").arg(kFileID, kPartialPath);
    return fields;
}

QMutex &contentHashMutex()
{
    static QMutex mutex;
    return mutex;
}

QVIndexerCntrl::ContentHash &contentHashHook()
{
    static QVIndexerCntrl::ContentHash hook;
    return hook;
}

// The hash of the file as st examined it: at most its size is read, and a
// file written meanwhile gets none (its next change event hashes it again).
QString contentHash(const QString &path, const struct stat &st)
{
    QVIndexerCntrl::ContentHash hook;
    {
        QMutexLocker locker(&contentHashMutex());
        hook = contentHashHook();
    }
    if (hook)
        return hook(path);
    return FileMD5HashCreateWithPath(path, kFileMD5HashChunkSize, nullptr, nullptr,
                                     ContentHashBound{quint64(st.st_size), st.st_mtim});
}

QString entryPath(const QVariant &entry)
{
    QString path = entry.toMap().value(searchkeys::kPath).toString();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

bool entryIsDir(const QVariant &entry)
{
    return entry.toMap().value(searchkeys::kIsDir).toBool();
}

// Any length: the walk indexes files past PATH_MAX, so the jobs see them too.
bool lstatPath(const QString &path, struct stat *st)
{
    return !path.isEmpty() && platform::lstatAnyLength(platform::bytesOfPath(path).constData(), st) == 0;
}

bool pathExists(const QString &path)
{
    struct stat st = {};
    return lstatPath(path, &st);
}

// Reported paths begin with exactly the record's path; anything else is not
// this source's.
bool isBelow(const QString &source, const QString &path)
{
    return !source.isEmpty() && path.size() > source.size() + 1 && path.startsWith(source)
           && path.at(source.size()) == QLatin1Char('/');
}

// The root to index (urlsToIndex) the path lies below; empty when none.
QString rootFor(const QVSourceItem &item, const QString &path)
{
    for (const QUrl &url : item.urlsToIndex()) {
        QString root = url.toLocalFile();
        while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
            root.chop(1);
        if (isBelow(root, path))
            return root;
    }
    return QString();
}

// Every folder between the root and the item is a real folder: the walk
// never follows a link, so nothing reached through one is indexed.
bool ancestorsAreFolders(const QString &root, const QString &path)
{
    qsizetype slash = path.indexOf(QLatin1Char('/'), root.size() + 1);
    while (slash > 0) {
        struct stat st = {};
        if (!lstatPath(path.left(slash), &st) || !S_ISDIR(st.st_mode))
            return false;
        slash = path.indexOf(QLatin1Char('/'), slash + 1);
    }
    return true;
}

// The admission rule for a reported path, links in the path included.
bool admits(const QVIndexAdmission &admission, const QString &root, const QString &path)
{
    return !root.isEmpty() && admission.admitsPath(root, path) && ancestorsAreFolders(root, path);
}

// A created folder is walked only where the full walk would go: a real
// folder (not a link), itself and every folder above it up to the root
// neither hidden nor a package.
bool folderIsAdmitted(const QString &root, const QString &folder)
{
    struct stat st = {};
    if (root.isEmpty() || !lstatPath(folder, &st) || !S_ISDIR(st.st_mode) || !ancestorsAreFolders(root, folder))
        return false;
    const QStringList names = folder.mid(root.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &name : names) {
        if (!QVIndexAdmission::descendsIntoFolder(platform::bytesOfPath(name)))
            return false;
    }
    return true;
}

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
        return true;
    default:
        return false;
    }
}

quint64 minusClamped(quint64 value, quint64 minus)
{
    return minus > value ? 0 : value - minus;
}

bool dupesNeverShown(const QVSourceItem &item)
{
    return item.dupesCount() > 0 && !item.dupesShowed();
}

// The summary's key of the source.
QString folderKey(const QVSourceItem &item)
{
    return item.absolutePath();
}

// What the record takes from a summary.
QVariantMap recordInfoOf(const QVariantMap &summary)
{
    QVariantMap info = summary;
    info.insert(kIndexStopped, summary.value(kIndexStopped).toLongLong() != 0);
    return info;
}

// The rows below a folder (relative form with the trailing "/"), matched
// exactly. LIKE finds them through the index but is not exact: it ignores the
// case of ASCII letters, and it reads every byte that is not UTF-8 as U+FFFD,
// so "/dir-\xE9/" would also find the rows of "/dir-\xFF/". The bytes decide.
std::optional<QVariantList> rowsBelow(QVVelmoraSQLite *store, sqlite3 *db, const QString &dirPartialPath,
                                      const QString &fields, int *error)
{
    std::optional<QVariantList> rows =
        store->dataFromDatabaseWithWhere(db, QVIndexerCntrl::searchWithFormula(kPartialPath, fields, true), fields,
                                         QVariantList{QVVelmoraSQLite::likePatternWithPrefix(dirPartialPath)}, error);
    if (!rows)
        return rows;
    const QByteArray prefix = platform::bytesOfPath(dirPartialPath);
    rows->removeIf([&](const QVariant &row) {
        return !platform::bytesOfPath(row.toMap().value(kPartialPath).toString()).startsWith(prefix);
    });
    return rows;
}

const QString &deleteSQL()
{
    static const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2= ?").arg(kFilesTable, kPartialPath);
    return sql;
}

// A job's connection to the source's database, in one transaction unless
// asked otherwise. However the job ends - an exception included - the
// transaction is rolled back and the connection closed (with it the store's
// lock released), unless finish() ended them first.
class JobConnection
{
public:
    JobConnection(QVVelmoraSQLite *store, const QString &databasePath, bool inTransaction = true)
        : m_store(store), m_db(store->openDatabaseAtPath(databasePath))
    {
        if (m_db && inTransaction && m_store->beginTransaction(m_db) != SQLITE_OK)
            close();
    }
    ~JobConnection()
    {
        if (m_db && m_store->isInTransaction(m_db))
            m_store->rollbackTransaction(m_db);
        close();
    }
    JobConnection(const JobConnection &) = delete;
    JobConnection &operator=(const JobConnection &) = delete;

    // None when the database did not open or the transaction did not begin.
    sqlite3 *db() const { return m_db; }

    // Ends the transaction - rolled back when the job failed, else committed -
    // and closes the connection. Answers whether everything was written.
    bool finish(bool failed)
    {
        if (!m_db)
            return false;
        if (failed)
            m_store->rollbackTransaction(m_db);
        else if (m_store->commitTransaction(m_db) != SQLITE_OK)
            failed = true;
        close();
        return !failed;
    }

    void close()
    {
        if (m_db)
            m_store->closeDatabase(m_db);
        m_db = nullptr;
    }

private:
    QVVelmoraSQLite *m_store;
    sqlite3 *m_db;
};

} // namespace

// ---- Lookups -----------------------------------------------------------------------------

QString QVIndexerCntrl::subFilePath(const QString &path, const QString &pathToSubtract)
{
    if (path.size() <= pathToSubtract.size())
        return pathToSubtract;
    return path.mid(pathToSubtract.size());
}

QString QVIndexerCntrl::subDirPath(const QString &path, const QString &pathToSubtract)
{
    if (path.size() <= pathToSubtract.size())
        return pathToSubtract;
    return path.mid(pathToSubtract.size()) + QLatin1Char('/');
}

QString QVIndexerCntrl::searchWithFormula(const QString &column, const QString &fields, bool isSearchLIKE)
{
    if (isSearchLIKE)
        return QStringLiteral("SELECT %1 FROM %2 WHERE %3 LIKE ? ESCAPE ':'").arg(fields, kFilesTable, column);
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(fields, kFilesTable, column);
}

std::optional<QVariantList> QVIndexerCntrl::checkForPathsToRemove(const QString &path, const QString &partialPath,
                                                                  sqlite3 *db, bool isDirectory,
                                                                  const std::shared_ptr<QVSourceItem> &item,
                                                                  int *lookupError)
{
    if (lookupError)
        *lookupError = SQLITE_OK;
    if (!db || !item || pathExists(path))
        return std::nullopt;
    QVVelmoraSQLite *store = item->sqlLite();
    int error = 0;
    const std::optional<QVariantList> rows =
        isDirectory ? rowsBelow(store, db, partialPath, fileidAndPathFields(), &error)
                    : store->dataFromDatabaseWithWhere(db, searchWithFormula(kPartialPath, fileidAndPathFields(), false),
                                                       fileidAndPathFields(), QVariantList{partialPath}, &error);
    if (!rows && lookupError)
        *lookupError = error == SQLITE_OK ? SQLITE_ERROR : error;
    if (!rows || rows->isEmpty())
        return std::nullopt;
    const QString source = item->path();
    QVariantList entries;
    for (const QVariant &row : *rows)
        entries.append(QVariantMap{{searchkeys::kPath, source + row.toMap().value(kPartialPath).toString()},
                                   {searchkeys::kIsDir, false}});
    return entries;
}

quint64 QVIndexerCntrl::lastFileIDForSourceItem(const std::shared_ptr<QVSourceItem> &item, sqlite3 *db)
{
    if (!db || !item)
        return 0;
    const std::optional<QVariantMap> info = item->sqlLite()->infoOfDatabase(db, folderKey(*item));
    return info ? info->value(kLastFileID).toULongLong() : 0;
}

void QVIndexerCntrl::setContentHashForTesting(ContentHash hash)
{
    QMutexLocker locker(&contentHashMutex());
    contentHashHook() = std::move(hash);
}

// ---- Summary -----------------------------------------------------------------------------

bool QVIndexerCntrl::writeSummary(sqlite3 *db, const std::shared_ptr<QVSourceItem> &item, const QVariantMap &summary)
{
    QVariantMap row = summary;
    row.insert(kFolderPath, folderKey(*item));
    return item->sqlLite()->addInfoData(row, db) == SQLITE_OK;
}

bool QVIndexerCntrl::updateRemovedInfoToDatabase(sqlite3 *db, quint64 sizeToSubtract, quint64 countToSubtract,
                                                 const std::shared_ptr<QVSourceItem> &item)
{
    if (!db || !item)
        return false;
    int error = 0;
    std::optional<QVariantMap> info = item->sqlLite()->infoOfDatabase(db, folderKey(*item), &error);
    if (!info)
        return error == SQLITE_OK; // no summary: nothing to lower
    // A summary that is off (an older fault, an edited file) never wraps round.
    info->insert(kTotSize, qulonglong(minusClamped(info->value(kTotSize).toULongLong(), sizeToSubtract)));
    info->insert(kItemsCount, qulonglong(minusClamped(info->value(kItemsCount).toULongLong(), countToSubtract)));
    if (!writeSummary(db, item, *info))
        return false;
    setDatabaseInfo(recordInfoOf(*info), item);
    return true;
}

// ---- Created rows -------------------------------------------------------------------------

quint64 QVIndexerCntrl::directoryWasCreated(const QString &folderPath, sqlite3 *db,
                                            const std::shared_ptr<QVSourceItem> &item, bool *failed)
{
    if (!db || !item)
        return 0;
    QVVelmoraSQLite *store = item->sqlLite();
    const QString source = item->path();
    const quint64 lastFileID = lastFileIDForSourceItem(item, db);

    // Rows already below the folder (it was here before, or reported twice)
    // are replaced by the walk's, so they come off the totals first.
    const QString prefix = subDirPath(folderPath, source);
    int error = 0;
    const std::optional<QVariantList> old = rowsBelow(store, db, prefix, removedFields(), &error);
    if (!old) {
        if (failed)
            *failed = true;
        return 0;
    }
    quint64 oldSize = 0;
    quint64 oldCount = 0;
    for (const QVariant &value : *old) {
        const QVariantMap row = value.toMap();
        const QString partial = row.value(kPartialPath).toString();
        const int rc = store->updateDatabase(db, deleteSQL(), QVariantList{partial});
        if (rc != SQLITE_OK) {
            if (failed)
                *failed = true;
            return 0;
        }
        if (isIndexedRow(row)) {
            oldSize += row.value(kTotSize).toULongLong();
            ++oldCount;
        }
    }

    QVariantMap walked;
    const QVSearchCriteria criteria = QVSearchCriteria::initWithSearchDict(item->criteria());
    indexDatabaseForDatabase(db, {QUrl::fromLocalFile(folderPath)}, &walked, lastFileID, source.size(), nullptr,
                             criteria, store);
    // A stopped or failed walk leaves part of the folder: the job undoes all.
    if (walked.isEmpty() || walked.value(kIndexStopped).toBool()) {
        if (failed && (oldCount > 0 || !walked.isEmpty()))
            *failed = true;
        return 0;
    }

    std::optional<QVariantMap> stored = store->infoOfDatabase(db, folderKey(*item), &error);
    QVariantMap summary = stored ? *stored : QVariantMap();
    const quint64 walkedCount = walked.value(kItemsCount).toULongLong();
    summary.insert(kTotSize, qulonglong(minusClamped(summary.value(kTotSize).toULongLong(), oldSize)
                                        + walked.value(kTotSize).toULongLong()));
    summary.insert(kItemsCount,
                   qulonglong(minusClamped(summary.value(kItemsCount).toULongLong(), oldCount) + walkedCount));
    summary.insert(kLastFileID, walked.value(kLastFileID));
    // A stopped index stays stopped: a folder's walk does not complete it.
    summary.insert(kIndexStopped, stored ? stored->value(kIndexStopped).toLongLong() != 0 : false);
    if (!writeSummary(db, item, summary)) {
        if (failed)
            *failed = true;
        return 0;
    }
    setDatabaseInfo(recordInfoOf(summary), item);
    return walkedCount;
}

bool QVIndexerCntrl::addNewCreatedItems(const QStringList &paths, const std::shared_ptr<QVSourceItem> &item, sqlite3 *db)
{
    if (!db || !item)
        return false;
    QVVelmoraSQLite *store = item->sqlLite();
    quint64 lastFileID = lastFileIDForSourceItem(item, db);
    const QVSearchCriteria criteria = QVSearchCriteria::initWithSearchDict(item->criteria());
    QVIndexWalk walk(store, db, nullptr, criteria, nullptr, 1);
    const qint64 length = item->path().size();
    quint64 total = 0;
    quint64 count = 0;
    bool anyWritten = false;
    for (const QString &path : paths) {
        bool written = false;
        bool indexed = false;
        const quint64 size = walk.addFile(path, lastFileID + 1, length, nullptr, &written, &indexed);
        if (!written) {
            // Not vanished meanwhile: its row could not be written.
            if (!store->isInTransaction(db) || pathExists(path))
                return false;
            continue;
        }
        ++lastFileID;
        anyWritten = true;
        // One whose content could not be read has its row, but is not counted.
        if (indexed) {
            ++count;
            total += size;
        }
    }
    if (!anyWritten)
        return true;
    int error = 0;
    std::optional<QVariantMap> info = store->infoOfDatabase(db, folderKey(*item), &error);
    if (!info)
        return error == SQLITE_OK;
    info->insert(kTotSize, qulonglong(info->value(kTotSize).toULongLong() + total));
    info->insert(kItemsCount, qulonglong(info->value(kItemsCount).toULongLong() + count));
    info->insert(kLastFileID, qulonglong(lastFileID));
    if (!writeSummary(db, item, *info))
        return false;
    setDatabaseInfo(recordInfoOf(*info), item);
    return true;
}

// ---- The four jobs ------------------------------------------------------------------------

void QVIndexerCntrl::updateModified(const QVariantList &entries, const std::shared_ptr<QVSourceItem> &item,
                                    bool needsNewSearch)
{
    queueUpdate(UpdateKind::Modified, entries, item, needsNewSearch, 1);
}

void QVIndexerCntrl::updateDeleted(const QVariantList &entries, const std::shared_ptr<QVSourceItem> &item,
                                   bool needsNewSearch)
{
    queueUpdate(UpdateKind::Deleted, entries, item, needsNewSearch, 1);
}

void QVIndexerCntrl::updateCreated(const QVariantList &entries, const std::shared_ptr<QVSourceItem> &item)
{
    queueUpdate(UpdateKind::Created, entries, item, false, 1);
}

void QVIndexerCntrl::updateRenamed(const QVariantList &entries, const std::shared_ptr<QVSourceItem> &item)
{
    queueUpdate(UpdateKind::Renamed, entries, item, false, 1);
}

void QVIndexerCntrl::queueUpdate(UpdateKind kind, const QVariantList &entries,
                                 const std::shared_ptr<QVSourceItem> &item, bool needsNewSearch, int attempt)
{
    if (!item)
        return;
    static constexpr const char *kNames[] = {"updateModified", "updateDeleted", "updateCreated", "updateRenamed"};
    addIndexJob(
        item, JobKind::Update, kNames[int(kind)],
        [this, kind, entries, item, needsNewSearch] {
            switch (kind) {
            case UpdateKind::Modified:
                return runModified(entries, item, needsNewSearch);
            case UpdateKind::Deleted:
                return runDeleted(entries, item, needsNewSearch);
            case UpdateKind::Created:
                return runCreated(entries, item);
            case UpdateKind::Renamed:
                return runRenamed(entries, item);
            }
            return false;
        },
        [this, kind, entries, item, needsNewSearch, attempt](bool) {
            updateFailed(kind, entries, item, needsNewSearch, attempt);
        });
}

// ---- Failures -----------------------------------------------------------------------------

void QVIndexerCntrl::updateFailed(UpdateKind kind, const QVariantList &entries,
                                  const std::shared_ptr<QVSourceItem> &item, bool needsNewSearch, int attempt)
{
    if (attempt >= kUpdateTries) {
        indexUpdateFailed(item);
        return;
    }
    // 1 s, then 4 s: long enough for a lock or a busy disk to pass.
    const std::chrono::milliseconds delay = kFirstRetryDelay * (qint64(1) << (2 * (attempt - 1)));
    qCWarning(lcVelmora, "index of %s: the changes were not written; trying again in %lld ms",
              qUtf8Printable(item->path()), qlonglong(delay.count()));
    std::function<void()> retry = [this, kind, entries, item, needsNewSearch, attempt] {
        queueUpdate(kind, entries, item, needsNewSearch, attempt + 1);
    };
    scheduleLater(delay, std::move(retry));
}

void QVIndexerCntrl::scheduleLater(std::chrono::milliseconds delay, std::function<void()> work)
{
    RetryScheduler scheduler;
    {
        QMutexLocker locker(&m_searchMutex);
        scheduler = m_retryScheduler;
    }
    if (scheduler) {
        scheduler(delay, std::move(work));
        return;
    }
    // The main thread's timer only queues the job; no thread waits meanwhile.
    // The try itself goes through runOnMain() again, which drops it once the
    // application quits: no job starts behind the quit's wait. The index is
    // then behind the folder, and the next start's comparison of the two
    // brings the change back.
    platform::runOnMain([delay, work = std::move(work)] {
        QTimer::singleShot(delay, QCoreApplication::instance(), [work] { platform::runOnMain(work); });
    });
}

void QVIndexerCntrl::indexUpdateFailed(const std::shared_ptr<QVSourceItem> &item)
{
    if (!item || m_gaveUp.exchange(true))
        return;
    const QString path = item->path();
    qCWarning(lcVelmora, "index of %s: changes could not be written; indexing the folder again", qUtf8Printable(path));
    // Through the main thread, behind the frame's end that clears the busy
    // flags: a request that finds the source still flagged as indexing would
    // wait for the next launch. The request itself is posted on a worker, as
    // the watcher posts it, and the alert is not waited for.
    platform::runOnMain([path] {
        indexingOperationQueue().addOperation([path] {
            platform::NotificationCenter::defaultCenter().post(QString(indexerkeys::kNeedToBeReindexed),
                                                               indexerkeys::NeedToBeReindexed{path, std::nullopt});
        });
        QVErrorDelegate::sharedControl()->showError(kIndexUpdateFailed, kIndexUpdateFailedInfo, {path});
    });
}

void QVIndexerCntrl::setRetrySchedulerForTesting(RetryScheduler scheduler)
{
    QMutexLocker locker(&m_searchMutex);
    m_retryScheduler = std::move(scheduler);
}

bool QVIndexerCntrl::runModified(const QVariantList &entries, const std::shared_ptr<QVSourceItem> &item,
                                 bool needsNewSearch)
{
    QVVelmoraSQLite *store = item->sqlLite();
    JobConnection connection(store, item->databasePath());
    sqlite3 *db = connection.db();
    if (!db)
        return false;
    const QString source = item->path();
    const QVSearchCriteria criteria = QVSearchCriteria::initWithSearchDict(item->criteria());
    const QVIndexAdmission admission(criteria);
    const QString lookup = searchWithFormula(kPartialPath, modifiedFields(), false);
    const QString update = QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ?, %4 = ? WHERE %5= ?")
                               .arg(kFilesTable, kFileModifiedDate, kHash, kTotSize, kPartialPath);
    quint64 changed = 0;
    qint64 sizeChange = 0;      // of the files indexed
    qint64 countChange = 0;     // a file read at last, or no longer readable
    std::vector<quint64> sizes; // before and after: the groups of both may change
    bool failed = false;
    for (const QVariant &entry : entries) {
        const QString path = entryPath(entry);
        struct stat st = {};
        if (!isBelow(source, path) || !lstatPath(path, &st))
            continue;
        const QString partial = subFilePath(path, source);
        int error = 0;
        const std::optional<QVariantList> rows =
            store->dataFromDatabaseWithWhere(db, lookup, modifiedFields(), QVariantList{partial}, &error);
        if (!rows) {
            failed = true; // the row may be there: the change is not dropped
            break;
        }
        if (rows->size() != 1)
            continue;
        const QVariantMap row = rows->first().toMap();
        const QVariant storedDate = row.value(kFileModifiedDate);
        const quint64 storedSize = row.value(kTotSize).toULongLong();
        const double date = dateModified(QUrl::fromLocalFile(path));
        // What is there now is no longer a file the index holds (a FIFO, a
        // link in its place): its row keeps no content, and it is never opened.
        const bool admitted = admits(admission, rootFor(*item, path), path);
        const quint64 size = S_ISREG(st.st_mode) ? quint64(st.st_size) : 0;
        const QString storedHash = row.value(kHash).toString();
        const bool differs = !isNumber(storedDate) || storedDate.toDouble() != date || storedSize != size;
        // A file unreadable last time is tried again, as the full index does.
        const bool hashMissing = admitted && !QVIndexWalk::isContentDigest(storedHash);
        const bool contentChanged = entry.toMap().value(indexerkeys::kContentChanged).toBool();
        if (!differs && !contentChanged && (admitted ? !hashMissing : storedHash.isEmpty()))
            continue;
        // An unreadable file gets the empty hash: its old one would stand for
        // content it no longer has.
        const QString hash = admitted ? contentHash(path, st) : QString();
        if (!differs && hash == storedHash)
            continue;
        const int rc = store->updateDatabase(db, update, QVariantList{date, hash, qulonglong(size), partial});
        if (rc != SQLITE_OK) {
            failed = true;
            break;
        }
        ++changed;
        const bool wasIndexed = !storedHash.isEmpty();
        const bool isIndexed = !hash.isEmpty();
        sizeChange += (isIndexed ? qint64(size) : 0) - (wasIndexed ? qint64(storedSize) : 0);
        countChange += int(isIndexed) - int(wasIndexed);
        sizes.push_back(storedSize);
        sizes.push_back(size);
    }

    QVariantMap summary;
    if (!failed && (sizeChange != 0 || countChange != 0)) {
        int error = 0;
        std::optional<QVariantMap> info = store->infoOfDatabase(db, folderKey(*item), &error);
        if (info) {
            const auto changedBy = [](quint64 value, qint64 change) {
                return qulonglong(change < 0 ? minusClamped(value, quint64(-change)) : value + quint64(change));
            };
            info->insert(kTotSize, changedBy(info->value(kTotSize).toULongLong(), sizeChange));
            info->insert(kItemsCount, changedBy(info->value(kItemsCount).toULongLong(), countChange));
            if (writeSummary(db, item, *info))
                summary = *info;
            else
                failed = true;
        } else if (error != SQLITE_OK) {
            failed = true;
        }
    }
    failed = !connection.finish(failed);
    if (failed) {
        qCWarning(lcVelmora, "updateModified: the changes of %s were not written", qUtf8Printable(source));
        return false;
    }
    if (!summary.isEmpty())
        setDatabaseInfo(recordInfoOf(summary), item);

    if (changed > 0) {
        if (needsNewSearch || item->criteria().value(criteriakeys::kIsModified).toBool())
            requestSearch(item, sizes);
    } else if (dupesNeverShown(*item)) {
        requestSearch(item);
    }
    return true;
}

bool QVIndexerCntrl::runDeleted(const QVariantList &entries, const std::shared_ptr<QVSourceItem> &item,
                                bool needsNewSearch)
{
    QVVelmoraSQLite *store = item->sqlLite();
    JobConnection connection(store, item->databasePath());
    sqlite3 *db = connection.db();
    if (!db)
        return false;
    const QString source = item->path();
    const QString lookup = searchWithFormula(kPartialPath, removedFields(), false);
    quint64 removedSize = 0;
    quint64 removedCount = 0;
    std::vector<quint64> sizes;
    bool failed = false;

    auto removeRow = [&](const QVariantMap &row) {
        const int rc = store->updateDatabase(db, deleteSQL(), QVariantList{row.value(kPartialPath)});
        if (rc == SQLITE_OK) {
            sizes.push_back(row.value(kTotSize).toULongLong());
            // A file whose content could not be read was not counted.
            if (isIndexedRow(row)) {
                removedSize += row.value(kTotSize).toULongLong();
                ++removedCount;
            }
        } else {
            failed = true;
        }
    };

    for (const QVariant &entry : entries) {
        if (failed)
            break;
        const QString path = entryPath(entry);
        if (!isBelow(source, path))
            continue;
        int error = 0;
        if (pathExists(path)) {
            // Something other than a file took the file's place (a link, a
            // FIFO): its row stays, and its group is looked at again.
            struct stat st = {};
            if (!entryIsDir(entry) && lstatPath(path, &st) && !S_ISREG(st.st_mode)) {
                const std::optional<QVariantList> rows = store->dataFromDatabaseWithWhere(
                    db, lookup, removedFields(), QVariantList{subFilePath(path, source)}, &error);
                if (rows && rows->size() == 1)
                    sizes.push_back(rows->first().toMap().value(kTotSize).toULongLong());
            }
            continue;
        }
        if (!entryIsDir(entry)) {
            const std::optional<QVariantList> rows = store->dataFromDatabaseWithWhere(
                db, lookup, removedFields(), QVariantList{subFilePath(path, source)}, &error);
            if (!rows)
                failed = true;
            else if (rows->size() == 1)
                removeRow(rows->first().toMap());
            continue;
        }
        // A vanished folder: the rows below it whose files are gone too.
        const QString prefix = subDirPath(path, source);
        const std::optional<QVariantList> rows = rowsBelow(store, db, prefix, removedFields(), &error);
        if (!rows) {
            failed = true;
            continue;
        }
        for (const QVariant &value : *rows) {
            const QVariantMap row = value.toMap();
            const QString partial = row.value(kPartialPath).toString();
            if (failed)
                break;
            if (!pathExists(source + partial))
                removeRow(row);
        }
    }

    if (!failed && removedCount > 0 && !updateRemovedInfoToDatabase(db, removedSize, removedCount, item))
        failed = true;
    failed = !connection.finish(failed);
    if (failed) {
        qCWarning(lcVelmora, "updateDeleted: the removals of %s were not written", qUtf8Printable(source));
        // The record may have been told of the lowered summary: tell it again.
        if (removedCount > 0)
            if (const std::optional<QVariantMap> info =
                    store->infoOfDatabaseAtPath(item->databasePath(), folderKey(*item)))
                setDatabaseInfo(recordInfoOf(*info), item);
        return false;
    }
    if ((removedCount > 0 || !sizes.empty()) && needsNewSearch)
        requestSearch(item, sizes);
    return true;
}

bool QVIndexerCntrl::runCreated(const QVariantList &entries, const std::shared_ptr<QVSourceItem> &item)
{
    QVVelmoraSQLite *store = item->sqlLite();
    JobConnection connection(store, item->databasePath());
    sqlite3 *db = connection.db();
    if (!db)
        return false;
    const QString source = item->path();
    const QVSearchCriteria criteria = QVSearchCriteria::initWithSearchDict(item->criteria());
    const QVIndexAdmission admission(criteria);
    const QString lookup = searchWithFormula(kPartialPath, fileidAndPathFields(), false);
    const QString sizeLookup = searchWithFormula(kPartialPath, removedFields(), false);
    std::vector<quint64> replacedSizes;
    QVariantList knownFiles;
    QStringList newFiles;
    QSet<QString> seen; // a path reported twice is looked at once
    bool folderAdded = false;
    bool failed = false;
    for (const QVariant &entry : entries) {
        if (failed)
            break;
        const QString path = entryPath(entry);
        if (!isBelow(source, path) || !pathExists(path))
            continue;
        const QString root = rootFor(*item, path);
        if (entryIsDir(entry)) {
            if (folderIsAdmitted(root, path) && directoryWasCreated(path, db, item, &failed) > 0)
                folderAdded = true;
            continue;
        }
        // Links, FIFOs, devices, hidden and filtered-out files get no row;
        // one that took an indexed file's place has its group looked at again.
        if (!admits(admission, root, path)) {
            int error = 0;
            const std::optional<QVariantList> rows = store->dataFromDatabaseWithWhere(
                db, sizeLookup, removedFields(), QVariantList{subFilePath(path, source)}, &error);
            if (rows && rows->size() == 1)
                replacedSizes.push_back(rows->first().toMap().value(kTotSize).toULongLong());
            continue;
        }
        if (seen.contains(path))
            continue;
        seen.insert(path);
        int error = 0;
        const std::optional<QVariantList> rows = store->dataFromDatabaseWithWhere(
            db, lookup, fileidAndPathFields(), QVariantList{subFilePath(path, source)}, &error);
        if (!rows) {
            failed = true; // neither new nor known: the file is not dropped
            continue;
        }
        if (rows->isEmpty())
            newFiles.append(path);
        else
            knownFiles.append(entry);
    }
    if (!failed && !newFiles.isEmpty() && !addNewCreatedItems(newFiles, item, db))
        failed = true;
    failed = !connection.finish(failed);
    if (failed) {
        qCWarning(lcVelmora, "updateCreated: the new files of %s were not written", qUtf8Printable(source));
        if (const std::optional<QVariantMap> info = store->infoOfDatabaseAtPath(item->databasePath(), folderKey(*item)))
            setDatabaseInfo(recordInfoOf(*info), item);
        return false;
    }
    if (!knownFiles.isEmpty())
        updateModified(knownFiles, item, true);
    // Nothing new (the known files go to the modified job, which searches when
    // it changes a row): as the other jobs, a search only for duplicates never shown.
    if (!folderAdded && (!newFiles.isEmpty() || !replacedSizes.empty())) {
        // The new rows' sizes, as the index took them a moment ago.
        std::vector<quint64> sizes = replacedSizes;
        for (const QString &path : newFiles) {
            struct stat st = {};
            if (!lstatPath(path, &st)) {
                sizes.clear(); // a size not known: every file is searched
                break;
            }
            sizes.push_back(S_ISREG(st.st_mode) ? quint64(st.st_size) : 0);
        }
        requestSearch(item, sizes);
    } else if (folderAdded || !newFiles.isEmpty() || (knownFiles.isEmpty() && dupesNeverShown(*item))) {
        requestSearch(item);
    }
    return true;
}

bool QVIndexerCntrl::runRenamed(const QVariantList &entries, const std::shared_ptr<QVSourceItem> &item)
{
    QVVelmoraSQLite *store = item->sqlLite();
    JobConnection connection(store, item->databasePath(), false);
    sqlite3 *db = connection.db();
    if (!db)
        return false;
    const QString source = item->path();
    QVariantList created;
    QVariantList removed;
    for (const QVariant &entry : entries) {
        const QString path = entryPath(entry);
        if (!isBelow(source, path))
            continue;
        if (pathExists(path)) {
            created.append(entry);
            continue;
        }
        const bool isDir = entryIsDir(entry);
        const QString partial = isDir ? subDirPath(path, source) : subFilePath(path, source);
        int error = SQLITE_OK;
        if (const std::optional<QVariantList> rows = checkForPathsToRemove(path, partial, db, isDir, item, &error))
            removed.append(*rows);
        if (error != SQLITE_OK) {
            // The rows to remove are not known: nothing is handed on, all is tried again.
            connection.close();
            qCWarning(lcVelmora, "updateRenamed: the rows of %s could not be read", qUtf8Printable(path));
            return false;
        }
    }
    connection.close();
    if (!created.isEmpty())
        updateCreated(created, item);
    if (!removed.isEmpty())
        updateDeleted(removed, item, true);
    if (created.isEmpty() && removed.isEmpty() && dupesNeverShown(*item))
        requestSearch(item);
    return true;
}
