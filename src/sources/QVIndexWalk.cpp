#include "sources/QVIndexWalk.h"

#include "library/FileMD5HashCreateWithPath.h"
#include "library/QVDateUtilities.h"
#include "platform/FileTime.h"
#include "platform/Log.h"
#include "sources/QVDirectoryWalker.h"
#include "sources/QVTransactionBatch.h"
#include "sources/QVVIndexSchema.h"
#include "sources/QVVelmoraSQLite.h"

#include <QFile>
#include <QScopeGuard>

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/stat.h>

using namespace qvvdb;

namespace {

// Files found but not yet written, at most: enough to keep every hashing
// thread busy across a run of large files, little memory.
constexpr size_t kPendingFilesWindow = 4096;
// How often a writer waiting for a long hash looks at the stop flag.
constexpr std::chrono::milliseconds kStopPollInterval{20};

const QString &oldRowFields()
{
    static const QString fields =
        QStringLiteral("%1, %2, %3, %4, %5, %6")
            .arg(kHash, kFileModifiedDate, kDuplicateIsAccepted, kDuplicateAcceptedDate, kHiddenByTheSystem, kTotSize);
    return fields;
}

const QString &oldRowSQL()
{
    static const QString sql =
        QStringLiteral("SELECT %1 FROM %2 WHERE %3= ?").arg(oldRowFields(), kFilesTable, kPartialPath);
    return sql;
}

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// Nobody writes the old copy: each connection that reads it keeps its shared
// lock from its first read on, instead of taking and dropping it (a file-lock
// call under a process-wide mutex) for every lookup.
void holdReadLock(QVVelmoraSQLite *store, sqlite3 *db)
{
    store->updateDb(db, QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
}

// "/src" + "/" + "a/b.jpg": the root's own part of every partial path.
QString partialBaseFor(const QString &rootPath, qint64 lengthToSubtract)
{
    QString root = rootPath;
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    if (root == QLatin1String("/"))
        root.clear();
    return root.mid(qMax<qint64>(0, lengthToSubtract));
}

} // namespace

struct QVIndexWalk::PendingFile
{
    QString partialPath;
    QByteArray filePath;
    quint64 size = 0;
    double date = 0.0;
    QString hash;
    bool needsHash = true;
    bool accepted = false;
    double acceptedDate = 0.0;
    bool hidden = false;
    bool ready = false; // the hash is known (under the pipeline's lock while hashers run)
};

QVIndexWalk::QVIndexWalk(QVVelmoraSQLite *store, sqlite3 *db, sqlite3 *oldDatabase, const QVSearchCriteria &criteria,
                         const std::atomic<bool> *stop, int hashingThreads)
    : m_store(store)
    , m_db(db)
    , m_oldDatabase(oldDatabase)
    , m_admission(criteria)
    , m_stop(stop)
    , m_hashingThreads(hashingThreads)
{
    if (m_oldDatabase)
        holdReadLock(m_store, m_oldDatabase);
}

bool QVIndexWalk::isContentDigest(const QString &hash)
{
    if (hash.size() != 32)
        return false;
    for (QChar c : hash) {
        if (!isHexDigit(c))
            return false;
    }
    return true;
}

bool QVIndexWalk::hashIsReusable(const OldRow &old, double date, quint64 size)
{
    // The date alone would keep the old hash of a file rewritten with its
    // date kept (touch -r, cp -p, a metadata editor that preserves dates);
    // the size catches most of them. An empty hash (unreadable last time) is
    // computed again.
    return old.date == date && old.size == size && isContentDigest(old.hash);
}

std::optional<QVIndexWalk::OldRow> QVIndexWalk::oldRow(const QString &partialPath, sqlite3 *oldDatabase)
{
    if (!oldDatabase)
        oldDatabase = m_oldDatabase;
    if (!oldDatabase)
        return std::nullopt;
    int error = 0;
    const std::optional<QVariantList> rows =
        m_store->dataFromDatabaseWithWhere(oldDatabase, oldRowSQL(), oldRowFields(), QVariantList{partialPath}, &error);
    if (!rows || rows->isEmpty())
        return std::nullopt;
    const QVariantMap row = rows->last().toMap(); // the last one read counts
    OldRow old;
    old.hash = row.value(kHash).toString();
    old.date = row.value(kFileModifiedDate).toDouble();
    old.size = row.value(kTotSize).toULongLong();
    old.accepted = row.value(kDuplicateIsAccepted).toLongLong() != 0;
    old.acceptedDate = row.value(kDuplicateAcceptedDate).toDouble();
    old.hidden = row.value(kHiddenByTheSystem).toLongLong() != 0;
    return old;
}

bool QVIndexWalk::prepare(PendingFile *file, sqlite3 *oldDatabase)
{
    const std::optional<OldRow> old = oldRow(file->partialPath, oldDatabase);
    if (old) {
        // The user's decisions follow the file whatever its dates.
        file->accepted = old->accepted;
        file->acceptedDate = old->acceptedDate;
        file->hidden = old->hidden;
        if (hashIsReusable(*old, file->date, file->size)) {
            file->hash = old->hash;
            file->needsHash = false;
        }
    }
    return file->needsHash;
}

bool QVIndexWalk::consume(const PendingFile &file, QVTransactionBatch *batch, Totals *totals)
{
    const quint64 fileID = ++totals->lastFileID;
    QVariantMap row;
    row.insert(kFileID, qulonglong(fileID));
    row.insert(kPartialPath, file.partialPath);
    row.insert(kTotSize, qulonglong(file.size));
    row.insert(kFileModifiedDate, file.date);
    row.insert(kHash, file.hash);
    row.insert(kDuplicateIsAccepted, file.accepted);
    row.insert(kDuplicateAcceptedDate, file.acceptedDate);
    row.insert(kHiddenByTheSystem, file.hidden);
    const int rc = m_store->addFileData(row, m_db);
    if (rc == SQLITE_OK) {
        ++totals->itemsCount;
        totals->totSize += file.size;
        if (!batch)
            return true;
        ++totals->uncommittedCount;
        totals->uncommittedSize += file.size;
        const qint64 commits = batch->commitsDone();
        const int batched = batch->rowWritten();
        if (batch->commitsDone() != commits)
            totals->batchCommitted();
        if (batched != SQLITE_OK) {
            if (!batch->isOpen())
                totals->batchLost(); // a failed commit rolls its batch back
            totals->failed = true;
            return false;
        }
        return true;
    }
    // A row that breaks a constraint is this row's problem alone. Anything else
    // (a full disk, an I/O error, a damaged file) would leave every later row
    // out as well, and a batch SQLite rolled back took the rows before with it:
    // the walk ends, and the index is recorded as incomplete.
    if ((rc & 0xff) == SQLITE_CONSTRAINT) {
        qCWarning(lcVelmora, "index walk: no row for %s", qUtf8Printable(file.partialPath));
        return true;
    }
    if (batch && batch->isOpen() && !m_store->isInTransaction(m_db)) {
        batch->markLost();
        totals->batchLost();
    }
    totals->failed = true;
    return false;
}

void QVIndexWalk::walkRoot(const QString &rootPath, qint64 lengthToSubtract, QVTransactionBatch *batch,
                           Totals *totals)
{
    if (totals->stopped || totals->failed)
        return;
    const QByteArray root = QFile::encodeName(rootPath);
    const QString partialBase = partialBaseFor(rootPath, lengthToSubtract);
    const bool opened = m_hashingThreads < 2 ? walkInline(root, partialBase, batch, totals)
                                             : walkParallel(root, partialBase, batch, totals);
    // A root that cannot be read is no empty folder.
    if (!opened)
        totals->failed = true;
    if (stopRequested())
        totals->stopped = true;
}

namespace {

// What the walk makes of one item: a file to index, a folder to enter or not.
struct Classified
{
    QVDirectoryWalker::Action action = QVDirectoryWalker::Action::Continue;
    bool isFile = false;
};

Classified classify(const QVIndexAdmission &admission, const QVDirectoryWalker::Item &item)
{
    Classified c;
    if (item.isDirectory()) {
        if (!QVIndexAdmission::descendsIntoFolder(item.name))
            c.action = QVDirectoryWalker::Action::SkipDescendants;
        return c;
    }
    c.isFile = admission.admitsFile(item.name, item.mode);
    return c;
}

QByteArray withSlash(const QByteArray &root)
{
    return root.endsWith('/') ? root : root + '/';
}

} // namespace

bool QVIndexWalk::walkInline(const QByteArray &root, const QString &partialBase, QVTransactionBatch *batch,
                             Totals *totals)
{
    const QByteArray prefix = withSlash(root);
    QVDirectoryWalker walker;
    return walker.walk(root, [&](const QVDirectoryWalker::Item &item) {
        if (stopRequested())
            return QVDirectoryWalker::Action::Stop;
        const Classified c = classify(m_admission, item);
        if (!c.isFile)
            return c.action;
        PendingFile file;
        file.partialPath = partialBase + QLatin1Char('/') + QString::fromUtf8(item.relativePath);
        file.filePath = prefix + item.relativePath.toByteArray();
        file.size = item.size;
        file.date = platform::secondsSince2001(item.modified);
        if (prepare(&file, m_oldDatabase)) {
            file.hash = FileMD5HashCreateWithPath(QFile::decodeName(file.filePath), kFileMD5HashChunkSize, m_stop);
            if (stopRequested()) // the hash may have been cut short
                return QVDirectoryWalker::Action::Stop;
        }
        return consume(file, batch, totals) ? QVDirectoryWalker::Action::Continue : QVDirectoryWalker::Action::Stop;
    }).rootOpened;
}

// Three kinds of thread share the files found: the walker appends them in walk
// order, workers look each up in the old copy and hash those whose hash cannot
// be reused, and this thread writes the rows from the front, each as soon as
// its hash is known.
bool QVIndexWalk::walkParallel(const QByteArray &root, const QString &partialBase, QVTransactionBatch *batch,
                               Totals *totals)
{
    struct Pipeline
    {
        std::mutex mutex;
        std::condition_variable frontReady; // the writer waits for the first file's hash
        std::condition_variable space;      // the walker waits for room
        std::condition_variable work;       // hashers wait for files
        std::deque<std::unique_ptr<PendingFile>> ordered;
        std::deque<PendingFile *> toHash;
        bool walkDone = false;
        bool abort = false;
        std::atomic<bool> cancel{false}; // read by the hashes between chunks
        std::mutex sharedOldMutex;
    } p;

    const QByteArray prefix = withSlash(root);
    bool rootOpened = false;
    auto walkFiles = [&] {
        ::pthread_setname_np(::pthread_self(), "index walk");
        QVDirectoryWalker walker;
        rootOpened = walker.walk(root, [&](const QVDirectoryWalker::Item &item) {
            if (stopRequested())
                return QVDirectoryWalker::Action::Stop;
            const Classified c = classify(m_admission, item);
            if (!c.isFile)
                return c.action;
            auto file = std::make_unique<PendingFile>();
            file->partialPath = partialBase + QLatin1Char('/') + QString::fromUtf8(item.relativePath);
            file->filePath = prefix + item.relativePath.toByteArray();
            file->size = item.size;
            file->date = platform::secondsSince2001(item.modified);

            std::unique_lock lock(p.mutex);
            p.space.wait(lock, [&] { return p.abort || p.ordered.size() < kPendingFilesWindow; });
            if (p.abort)
                return QVDirectoryWalker::Action::Stop;
            p.toHash.push_back(file.get());
            p.ordered.push_back(std::move(file));
            p.work.notify_one();
            return QVDirectoryWalker::Action::Continue;
        }).rootOpened;
        std::lock_guard lock(p.mutex);
        p.walkDone = true;
        p.work.notify_all();
        p.frontReady.notify_one();
    };

    // Each worker looks files up in the old copy through a connection of its
    // own (the copy is only read), then hashes those that need it.
    const char *oldFile = m_oldDatabase ? sqlite3_db_filename(m_oldDatabase, "main") : nullptr;
    const QString oldPath = oldFile ? QString::fromUtf8(oldFile) : QString();
    auto hashFiles = [&] {
        ::pthread_setname_np(::pthread_self(), "index hash");
        sqlite3 *old = oldPath.isEmpty() ? nullptr : m_store->openOldDatabaseAtPath(oldPath);
        const auto closeOld = qScopeGuard([&] { m_store->closeOldDatabase(old); });
        if (old)
            holdReadLock(m_store, old);
        for (;;) {
            PendingFile *file = nullptr;
            {
                std::unique_lock lock(p.mutex);
                p.work.wait(lock, [&] { return p.abort || !p.toHash.empty() || p.walkDone; });
                if (p.abort || p.toHash.empty())
                    return;
                file = p.toHash.front();
                p.toHash.pop_front();
            }
            // Nobody else touches the file until it is marked ready, under the lock.
            bool needsHash;
            if (old || !m_oldDatabase) {
                needsHash = prepare(file, old);
            } else {
                std::lock_guard shared(p.sharedOldMutex); // no connection of its own: share the walk's
                needsHash = prepare(file, m_oldDatabase);
            }
            if (needsHash)
                file->hash = FileMD5HashCreateWithPath(QFile::decodeName(file->filePath), kFileMD5HashChunkSize, &p.cancel);
            std::lock_guard lock(p.mutex);
            file->ready = true;
            if (!p.ordered.empty() && p.ordered.front().get() == file)
                p.frontReady.notify_one();
        }
    };

    std::thread walkerThread(walkFiles);
    std::vector<std::thread> hashers;
    hashers.reserve(size_t(m_hashingThreads));
    for (int i = 0; i < m_hashingThreads; ++i)
        hashers.emplace_back(hashFiles);

    std::vector<std::unique_ptr<PendingFile>> ready;
    bool ended = false;
    while (!ended) {
        {
            std::unique_lock lock(p.mutex);
            const auto frontIsReady = [&] { return !p.ordered.empty() && p.ordered.front()->ready; };
            while (!frontIsReady() && !(p.walkDone && p.ordered.empty()) && !stopRequested())
                p.frontReady.wait_for(lock, kStopPollInterval);
            if (stopRequested())
                break;
            if (!frontIsReady()) // the walk is done and every file written
                break;
            const bool walkerWaits = p.ordered.size() >= kPendingFilesWindow;
            while (frontIsReady()) {
                ready.push_back(std::move(p.ordered.front()));
                p.ordered.pop_front();
            }
            if (walkerWaits)
                p.space.notify_one();
        }
        for (const std::unique_ptr<PendingFile> &file : ready) {
            if (stopRequested() || !consume(*file, batch, totals)) {
                ended = true;
                break;
            }
        }
        ready.clear();
    }

    {
        std::lock_guard lock(p.mutex);
        p.abort = true;
        p.cancel = true;
        p.space.notify_all();
        p.work.notify_all();
    }
    walkerThread.join();
    for (std::thread &hasher : hashers)
        hasher.join();
    return rootOpened;
}

quint64 QVIndexWalk::addFile(const QString &filePath, quint64 fileID, qint64 lengthToSubtract,
                             QVTransactionBatch *batch, bool *written)
{
    if (written)
        *written = false;
    const QByteArray path = QFile::encodeName(filePath);
    struct stat st = {};
    if (filePath.isEmpty() || ::lstat(path.constData(), &st) != 0)
        return 0; // gone: nothing to write
    PendingFile file;
    file.partialPath = filePath.mid(qMax<qint64>(0, lengthToSubtract));
    file.filePath = path;
    file.size = quint64(st.st_size);
    file.date = platform::secondsSince2001(st.st_mtim);
    if (prepare(&file, m_oldDatabase))
        file.hash = FileMD5HashCreateWithPath(filePath, kFileMD5HashChunkSize, m_stop);
    Totals totals;
    totals.lastFileID = fileID - 1;
    consume(file, batch, &totals);
    if (totals.itemsCount == 0)
        return 0;
    if (written)
        *written = true;
    return file.size;
}
