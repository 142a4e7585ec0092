#include "sources/indexer/QVIndexWalk.h"

#include "library/FileMD5HashCreateWithPath.h"
#include "library/QVDateUtilities.h"
#include "platform/Log.h"
#include "platform/files/FileTime.h"
#include "platform/files/OpenBelow.h"
#include "platform/PathBytes.h"
#include "sources/indexer/QVDirectoryWalker.h"
#include "sources/store/QVStoredFileRows.h"
#include "sources/store/QVTransactionBatch.h"
#include "sources/store/QVVIndexSchema.h"
#include "sources/store/QVVelmoraSQLite.h"

#include <QFile>

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qvvdb;

namespace {

// Files found but not yet written, at most: enough to keep every hashing
// thread busy across a run of large files, and for a walk that starts before
// the database is ready to get well ahead; a few megabytes.
constexpr size_t kPendingFilesWindow = 32768;
// Threads that read folders ahead of the walk: examining a file is a system
// call of several microseconds, and a tree has tens of thousands of them.
// More than four gained nothing here, and contended in the kernel.
constexpr int kWalkThreads = 4;
// Files the walker hands to the writer at once, and how long the first of
// them waits for the rest at most.
constexpr size_t kHandOverBatch = 64;
constexpr std::chrono::milliseconds kHandOverDelay{2};
using Clock = std::chrono::steady_clock;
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

// The old row from the six values in the order of oldRowFields().
QVIndexWalk::OldRow oldRowOf(const QVariant (&values)[6])
{
    QVIndexWalk::OldRow old;
    old.hash = values[0].toString();
    old.date = values[1].toDouble();
    old.accepted = values[2].toLongLong() != 0;
    old.acceptedDate = values[3].toDouble();
    old.hidden = values[4].toLongLong() != 0;
    old.size = values[5].toULongLong();
    return old;
}

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// isContentDigest() of a UTF-8 text: 32 hexadecimal digits are 32 bytes of them.
bool isDigestText(std::string_view text)
{
    if (text.size() != 32)
        return false;
    for (char c : text) {
        if (!isHexDigit(QChar(uchar(c))))
            return false;
    }
    return true;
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
    // The row's key and the old copy's: the root's own part, "/", then the
    // path below the root (from relativeOffset on). Every part of a path the
    // walk admits is valid UTF-8, so these are the bytes of the text too.
    QByteArray partialPathBytes;
    qsizetype relativeOffset = 0;
    quint64 size = 0;
    double date = 0.0;
    struct timespec modified = {}; // as examined: the hash is of that file only
    QString hash;
    bool needsHash = true;
    bool accepted = false;
    double acceptedDate = 0.0;
    bool hidden = false;
    int hashError = 0;  // of the hash: the file could not be read, vanished, or changed while read
    bool ready = false; // the hash is known (under the pipeline's lock while hashers run)
};

QVIndexWalk::QVIndexWalk(QVVelmoraSQLite *store, sqlite3 *db, sqlite3 *oldDatabase, const QVSearchCriteria &criteria,
                         const std::atomic<bool> *stop, int hashingThreads)
    : m_store(store), m_db(db), m_oldDatabase(oldDatabase), m_admission(criteria), m_stop(stop),
      m_hashingThreads(hashingThreads)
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
    const QVariant values[6] = {row.value(kHash),
                                row.value(kFileModifiedDate),
                                row.value(kDuplicateIsAccepted),
                                row.value(kDuplicateAcceptedDate),
                                row.value(kHiddenByTheSystem),
                                row.value(kTotSize)};
    return oldRowOf(values);
}

QVIndexWalk::~QVIndexWalk()
{
    endScan();
}

void QVIndexWalk::setDatabases(sqlite3 *db, sqlite3 *oldDatabase)
{
    m_db = db;
    m_oldDatabase = oldDatabase;
    if (m_oldDatabase)
        holdReadLock(m_store, m_oldDatabase);
}

void QVIndexWalk::setOldRows(const QVStoredFileRows *rows)
{
    m_lender = rows;
    m_oldRowsTried = true;
}

void QVIndexWalk::keepStoredRows(const QVStoredFileRows *rows)
{
    setOldRows(rows);
    m_stored = rows;
    m_rowsInPlace = 0;
    m_storedRowsPassed = false;
}

bool QVIndexWalk::finishStoredRows(const Totals &totals)
{
    if (!m_stored)
        return true;
    // Every stored row was the walk's own.
    if (!m_storedRowsPassed && m_stored->count() == m_rowsInPlace && m_rowsInPlace == totals.itemsCount)
        return true;
    // The walk's rows that stand (committed, or in the open batch) have the
    // rowids 1 to itemsCount; anything beyond is an old row.
    return removeRowsAfter(totals.itemsCount) == SQLITE_OK;
}

int QVIndexWalk::removeRowsAfter(quint64 rowid)
{
    // Without rows in place, rowids below 1 (never the store's) go as well.
    return rowid == 0 ? m_store->removeFilesAllRows(m_db) : m_store->removeFilesAfterRow(m_db, qint64(rowid));
}

void QVIndexWalk::loadOldRows()
{
    if (m_oldRowsTried)
        return;
    m_oldRowsTried = true;
    if (!m_oldDatabase)
        return;
    auto rows = std::make_unique<QVStoredFileRows>();
    if (rows->readFromDatabase(m_oldDatabase) != SQLITE_OK) {
        qCWarning(lcVelmora, "index walk: %s", "the old copy could not be read at once; it is asked file by file");
        return;
    }
    m_oldRows = std::move(rows);
    m_lender = m_oldRows.get();
}

bool QVIndexWalk::prepare(PendingFile *file)
{
    // Files are looked up in walk order.
    const quint64 position = m_filesLookedUp++;
    if (m_lender) {
        const QVStoredFileRows::Row *old = m_lender->lenderFor(
            std::string_view(file->partialPathBytes.constData(), size_t(file->partialPathBytes.size())), position);
        if (!old)
            return file->needsHash;
        file->accepted = old->accepted;
        file->acceptedDate = old->acceptedDate;
        file->hidden = old->hidden;
        const std::string_view hash = m_lender->hash(*old);
        if (old->hashIsText && old->date == file->date && old->size == file->size && isDigestText(hash)) {
            file->hash = QString::fromLatin1(hash.data(), qsizetype(hash.size()));
            file->needsHash = false;
        }
        return file->needsHash;
    }
    const std::optional<OldRow> old =
        m_oldDatabase ? oldRow(platform::pathFromBytes(file->partialPathBytes)) : std::nullopt;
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

namespace {

bool isGone(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

// The root of a walk, open for hashing its files below it; closed with the walk.
class RootDescriptor
{
public:
    explicit RootDescriptor(const QByteArray &root) : m_fd(::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~RootDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RootDescriptor(const RootDescriptor &) = delete;
    RootDescriptor &operator=(const RootDescriptor &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

void QVIndexWalk::hash(PendingFile *file, int rootFd, const std::atomic<bool> *stop)
{
    file->hash = FileMD5HashCreateWithPath(rootFd, QByteArrayView(file->partialPathBytes).sliced(file->relativeOffset),
                                           kFileMD5HashChunkSize, stop, &file->hashError,
                                           ContentHashBound{file->size, file->modified});
}

bool QVIndexWalk::consume(const PendingFile &file, const QByteArray &prefix, QVTransactionBatch *batch, Totals *totals)
{
    if (file.hashError != 0) {
        const QByteArray path =
            QByteArray(prefix).append(QByteArrayView(file.partialPathBytes).sliced(file.relativeOffset));
        if (isGone(file.hashError)) {
            totals->leftOut.vanished.note(path);
            return true; // no row for what is not there
        }
        if (file.hashError == kContentHashFileChanged) {
            // Being written: its row keeps no hash (of bytes it no longer
            // holds), and the watcher's job hashes it once the writes are seen.
            qCInfo(lcVelmora, "index walk: %s changed while it was hashed", path.constData());
        } else {
            // Its row says nothing of its content: kept for the searches by
            // name and size (a content search passes over it), it is left
            // out, not indexed.
            totals->leftOut.unreadableFiles.note(path);
        }
    }
    const quint64 fileID = ++totals->lastFileID;
    QVVelmoraSQLite::FileRow row;
    row.fileID = fileID;
    row.partialPath = file.partialPathBytes;
    row.size = file.size;
    row.date = file.date;
    row.hash = file.hash;
    row.accepted = file.accepted;
    row.acceptedDate = file.acceptedDate;
    row.hidden = file.hidden;
    int rc = SQLITE_OK;
    if (m_stored && !m_storedRowsPassed && m_stored->holds(m_rowsInPlace, row)) {
        ++m_rowsInPlace; // the row the write would leave is there
    } else {
        if (m_stored && !m_storedRowsPassed) {
            // From here on as into an emptied table: the new row gets the next rowid.
            rc = removeRowsAfter(m_rowsInPlace);
            m_storedRowsPassed = true;
        }
        if (rc == SQLITE_OK)
            rc = m_store->addFileRow(row, m_db);
    }
    // A file counts as indexed with its hash only (one that changed while
    // read counts once the watcher's job has hashed it).
    const bool unread = file.hash.isEmpty();
    if (rc == SQLITE_OK) {
        ++totals->itemsCount;
        totals->totSize += file.size;
        if (unread) {
            ++totals->unreadCount;
            totals->unreadSize += file.size;
        }
        if (!batch)
            return true;
        ++totals->uncommittedCount;
        totals->uncommittedSize += file.size;
        if (unread) {
            ++totals->uncommittedUnreadCount;
            totals->uncommittedUnreadSize += file.size;
        }
        const qint64 commits = batch->commitsDone();
        const int batched = batch->rowWritten();
        if (batch->commitsDone() != commits)
            totals->batchCommitted();
        if (batched != SQLITE_OK) {
            if (!batch->isOpen())
                totals->batchLost(); // a failed commit rolls its batch back
            totals->failed = true;
            totals->storeError = batched;
            return false;
        }
        return true;
    }
    // A row that breaks a constraint is this row's problem alone. Anything else
    // (a full disk, an I/O error, a damaged file) would leave every later row
    // out as well, and a batch SQLite rolled back took the rows before with it:
    // the walk ends, and the index is recorded as incomplete.
    if ((rc & 0xff) == SQLITE_CONSTRAINT) {
        qCWarning(lcVelmora, "index walk: no row for %s", file.partialPathBytes.constData());
        return true;
    }
    if (batch && batch->isOpen() && !m_store->isInTransaction(m_db)) {
        batch->markLost();
        totals->batchLost();
    }
    totals->failed = true;
    totals->storeError = rc;
    return false;
}

void QVIndexWalk::walkRoot(const QString &rootPath, qint64 lengthToSubtract, QVTransactionBatch *batch, Totals *totals)
{
    if (totals->stopped || totals->failed)
        return;
    loadOldRows();
    const QByteArray root = platform::bytesOfPath(rootPath);
    const QByteArray partialBase = platform::bytesOfPath(partialBaseFor(rootPath, lengthToSubtract));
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

// A name is taken whatever its bytes: none is left out for them.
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

void QVIndexWalk::describe(PendingFile *file, const QVDirectoryWalker::Item &item, const QByteArray &partialBase)
{
    file->partialPathBytes.reserve(partialBase.size() + 1 + item.relativePath.size());
    file->partialPathBytes.append(partialBase).append('/').append(item.relativePath);
    file->relativeOffset = partialBase.size() + 1;
    file->size = item.size;
    file->modified = item.modified;
    file->date = platform::secondsSince2001(item.modified);
}

bool QVIndexWalk::walkInline(const QByteArray &root, const QByteArray &partialBase, QVTransactionBatch *batch,
                             Totals *totals)
{
    const QByteArray prefix = withSlash(root);
    const RootDescriptor rootFd(root);
    QVDirectoryWalker walker;
    const QVDirectoryWalker::Result walked = walker.walk(root, [&](const QVDirectoryWalker::Item &item) {
        if (stopRequested())
            return QVDirectoryWalker::Action::Stop;
        const Classified c = classify(m_admission, item);
        if (!c.isFile)
            return c.action;
        PendingFile file;
        describe(&file, item, partialBase);
        if (prepare(&file)) {
            hash(&file, rootFd.fd(), m_stop);
            if (stopRequested()) // the hash may have been cut short
                return QVDirectoryWalker::Action::Stop;
        }
        return consume(file, prefix, batch, totals) ? QVDirectoryWalker::Action::Continue
                                                    : QVDirectoryWalker::Action::Stop;
    });
    totals->leftOut.add(walked);
    if (!walked.rootOpened)
        qCWarning(lcVelmora, "index walk: cannot open %s: %s", root.constData(), std::strerror(walked.rootError));
    return walked.rootOpened;
}

// The files of a parallel walk on their way: the walker finds them and hands
// them over in walk order, the writer looks each up in the old rows and gives
// those whose hash cannot be reused to workers, and writes the rows from the
// front, each as soon as its hash is known. A worker is started only when a
// file waits for a hash and every worker started is busy: a walk whose hashes
// are all reused starts none.
struct QVIndexWalk::Scan
{
    QByteArray root;
    QByteArray partialBase;
    QByteArray prefix; // root with a "/"
    std::thread walker;
    std::vector<std::thread> hashers; // started by the writer

    std::mutex mutex;
    std::condition_variable arrivedOrHashed;           // the writer waits for files
    std::condition_variable space;                     // the walker waits for room
    std::condition_variable work;                      // hashers wait for files
    std::vector<std::unique_ptr<PendingFile>> arrived; // found, not yet taken by the writer
    size_t pending = 0;                                // handed over, not yet written
    std::deque<PendingFile *> toHash;
    int idleHashers = 0;
    bool walkDone = false;
    bool rootOpened = false;
    LeftOut leftOut;                        // the walker's, once walkDone
    std::unique_ptr<RootDescriptor> rootFd; // for the hashes
    bool abort = false;
    bool written = false;            // the writer has been through it
    std::atomic<bool> cancel{false}; // read by the hashes between chunks
};

void QVIndexWalk::beginRoot(const QString &rootPath, qint64 lengthToSubtract)
{
    if (m_hashingThreads < 2 || m_scan)
        return;
    startScan(platform::bytesOfPath(rootPath), platform::bytesOfPath(partialBaseFor(rootPath, lengthToSubtract)));
}

void QVIndexWalk::startScan(const QByteArray &root, const QByteArray &partialBase)
{
    m_scan = std::make_unique<Scan>();
    Scan &s = *m_scan;
    s.root = root;
    s.partialBase = partialBase;
    s.prefix = withSlash(root);
    s.rootFd = std::make_unique<RootDescriptor>(root);
    s.walker = std::thread([this, &s] {
        ::pthread_setname_np(::pthread_self(), "index walk");
        // Files go over in batches (one lock, one wake-up of the writer), and
        // a batch does not wait long for its last files.
        std::vector<std::unique_ptr<PendingFile>> found;
        Clock::time_point firstFound;
        auto handOver = [&]() -> bool {
            if (found.empty())
                return true;
            std::unique_lock lock(s.mutex);
            s.space.wait(lock, [&] { return s.abort || s.pending < kPendingFilesWindow; });
            if (s.abort)
                return false;
            const bool writerMayWait = s.arrived.empty();
            s.pending += found.size();
            for (std::unique_ptr<PendingFile> &file : found)
                s.arrived.push_back(std::move(file));
            found.clear();
            if (writerMayWait)
                s.arrivedOrHashed.notify_one();
            return true;
        };
        const auto entersFolder = [](QByteArrayView name) { return QVIndexAdmission::descendsIntoFolder(name); };
        LeftOut leftOut;
        QVDirectoryWalker walker;
        const QVDirectoryWalker::Result walked = walker.walkAhead(
            s.root,
            [&](const QVDirectoryWalker::Item &item) {
                if (stopRequested())
                    return QVDirectoryWalker::Action::Stop;
                const Classified c = classify(m_admission, item);
                if (!c.isFile)
                    return c.action;
                auto file = std::make_unique<PendingFile>();
                describe(file.get(), item, s.partialBase);
                if (found.empty())
                    firstFound = Clock::now();
                found.push_back(std::move(file));
                if ((found.size() >= kHandOverBatch || Clock::now() - firstFound >= kHandOverDelay) && !handOver())
                    return QVDirectoryWalker::Action::Stop;
                return QVDirectoryWalker::Action::Continue;
            },
            entersFolder, qMin(m_hashingThreads, kWalkThreads));
        handOver();
        leftOut.add(walked);
        if (!walked.rootOpened)
            qCWarning(lcVelmora, "index walk: cannot open %s: %s", s.root.constData(), std::strerror(walked.rootError));
        std::lock_guard lock(s.mutex);
        s.rootOpened = walked.rootOpened;
        s.leftOut = leftOut;
        s.walkDone = true;
        s.work.notify_all();
        s.arrivedOrHashed.notify_one();
    });
}

void QVIndexWalk::endScan()
{
    if (!m_scan)
        return;
    Scan &s = *m_scan;
    {
        std::lock_guard lock(s.mutex);
        s.abort = true;
        s.cancel = true;
        s.space.notify_all();
        s.work.notify_all();
    }
    if (s.walker.joinable())
        s.walker.join();
    for (std::thread &hasher : s.hashers)
        hasher.join();
    s.hashers.clear();
}

bool QVIndexWalk::walkParallel(const QByteArray &root, const QByteArray &partialBase, QVTransactionBatch *batch,
                               Totals *totals)
{
    // A walk started ahead of the database is this one when it walks this root.
    if (!m_scan || m_scan->written || m_scan->root != root || m_scan->partialBase != partialBase) {
        endScan();
        m_scan.reset();
        startScan(root, partialBase);
    }
    Scan &s = *m_scan;
    s.written = true;

    auto hashFiles = [this, &s] {
        ::pthread_setname_np(::pthread_self(), "index hash");
        for (;;) {
            PendingFile *file = nullptr;
            {
                std::unique_lock lock(s.mutex);
                ++s.idleHashers;
                s.work.wait(lock, [&] { return s.abort || !s.toHash.empty(); });
                --s.idleHashers;
                if (s.abort)
                    return;
                file = s.toHash.front();
                s.toHash.pop_front();
            }
            // Nobody else touches the file until it is marked ready, under the lock.
            hash(file, s.rootFd->fd(), &s.cancel);
            std::lock_guard lock(s.mutex);
            file->ready = true;
            s.arrivedOrHashed.notify_one();
        }
    };

    std::deque<std::unique_ptr<PendingFile>> ordered; // this thread's: taken over, not yet written
    std::vector<std::unique_ptr<PendingFile>> fresh;
    std::vector<std::unique_ptr<PendingFile>> ready;
    for (;;) {
        bool walkDone = false;
        {
            std::unique_lock lock(s.mutex);
            const auto frontIsReady = [&] { return !ordered.empty() && ordered.front()->ready; };
            while (s.arrived.empty() && !frontIsReady() && !(s.walkDone && ordered.empty()) && !stopRequested())
                s.arrivedOrHashed.wait_for(lock, kStopPollInterval);
            if (stopRequested())
                break;
            fresh.swap(s.arrived);
            walkDone = s.walkDone;
        }
        if (!fresh.empty()) {
            // Looked up here, where the old rows are at hand, before anyone else sees the files.
            bool anyToHash = false;
            for (const std::unique_ptr<PendingFile> &file : fresh) {
                file->ready = !prepare(file.get());
                anyToHash = anyToHash || !file->ready;
            }
            if (anyToHash) {
                std::lock_guard lock(s.mutex);
                for (const std::unique_ptr<PendingFile> &file : fresh) {
                    if (file->ready)
                        continue;
                    s.toHash.push_back(file.get());
                    if (s.idleHashers < int(s.toHash.size()) && int(s.hashers.size()) < m_hashingThreads)
                        s.hashers.emplace_back(hashFiles);
                    else
                        s.work.notify_one();
                }
            }
            for (std::unique_ptr<PendingFile> &file : fresh)
                ordered.push_back(std::move(file));
            fresh.clear();
        }
        {
            std::lock_guard lock(s.mutex);
            while (!ordered.empty() && ordered.front()->ready) {
                ready.push_back(std::move(ordered.front()));
                ordered.pop_front();
            }
        }
        bool ended = false;
        for (const std::unique_ptr<PendingFile> &file : ready) {
            if (stopRequested() || !consume(*file, s.prefix, batch, totals)) {
                ended = true;
                break;
            }
        }
        if (!ready.empty()) {
            std::lock_guard lock(s.mutex);
            s.pending -= ready.size();
            s.space.notify_one();
        }
        ready.clear();
        if (ended || (walkDone && ordered.empty()))
            break;
    }

    endScan();
    std::lock_guard lock(s.mutex);
    totals->leftOut.add(s.leftOut);
    return s.rootOpened;
}

quint64 QVIndexWalk::addFile(const QString &filePath, quint64 fileID, qint64 lengthToSubtract,
                             QVTransactionBatch *batch, bool *written, bool *indexed)
{
    if (written)
        *written = false;
    if (indexed)
        *indexed = false;
    const QByteArray path = platform::bytesOfPath(filePath);
    struct stat st = {};
    if (filePath.isEmpty() || platform::lstatAnyLength(path.constData(), &st) != 0)
        return 0; // gone: nothing to write
    PendingFile file;
    file.partialPathBytes = platform::bytesOfPath(filePath.mid(qMax<qint64>(0, lengthToSubtract)));
    file.size = quint64(st.st_size);
    file.modified = st.st_mtim;
    file.date = platform::secondsSince2001(st.st_mtim);
    // A file changed while read gets no hash: the watcher's next job hashes it.
    if (prepare(&file))
        file.hash = FileMD5HashCreateWithPath(filePath, kFileMD5HashChunkSize, m_stop, nullptr,
                                              ContentHashBound{file.size, file.modified});
    Totals totals;
    totals.lastFileID = fileID - 1;
    consume(file, QByteArray(), batch, &totals);
    if (totals.itemsCount == 0)
        return 0;
    if (written)
        *written = true;
    if (indexed)
        *indexed = !file.hash.isEmpty();
    return file.size;
}
