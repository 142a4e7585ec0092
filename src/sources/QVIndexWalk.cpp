#include "sources/QVIndexWalk.h"

#include "library/FileMD5HashCreateWithPath.h"
#include "library/QVDateUtilities.h"
#include "platform/FileTime.h"
#include "platform/Log.h"
#include "sources/QVDirectoryWalker.h"
#include "sources/QVStoredFileRows.h"
#include "sources/QVTransactionBatch.h"
#include "sources/QVVIndexSchema.h"
#include "sources/QVVelmoraSQLite.h"

#include <QFile>

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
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
    QString partialPath;
    QByteArray partialPathUtf8; // the row's key and the old copy's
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
    const QVariant values[6] = {row.value(kHash),
                                row.value(kFileModifiedDate),
                                row.value(kDuplicateIsAccepted),
                                row.value(kDuplicateAcceptedDate),
                                row.value(kHiddenByTheSystem),
                                row.value(kTotSize)};
    return oldRowOf(values);
}

QVIndexWalk::~QVIndexWalk() = default;

void QVIndexWalk::setOldRows(const QVStoredFileRows *rows)
{
    m_lender = rows;
    m_oldRowsTried = true;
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
    if (m_lender) {
        const QVStoredFileRows::Row *old = m_lender->lenderFor(
            std::string_view(file->partialPathUtf8.constData(), size_t(file->partialPathUtf8.size())));
        if (!old)
            return file->needsHash;
        file->accepted = old->accepted;
        file->acceptedDate = old->acceptedDate;
        file->hidden = old->hidden;
        const std::string_view hash = m_lender->hash(*old);
        if (old->hashIsText && old->date == file->date && old->size == file->size
            && isDigestText(hash)) {
            file->hash = QString::fromLatin1(hash.data(), qsizetype(hash.size()));
            file->needsHash = false;
        }
        return file->needsHash;
    }
    const std::optional<OldRow> old = m_oldDatabase ? oldRow(file->partialPath) : std::nullopt;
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
    QVVelmoraSQLite::FileRow row;
    row.fileID = fileID;
    row.partialPath = file.partialPathUtf8;
    row.size = file.size;
    row.date = file.date;
    row.hash = file.hash;
    row.accepted = file.accepted;
    row.acceptedDate = file.acceptedDate;
    row.hidden = file.hidden;
    const int rc = m_store->addFileRow(row, m_db);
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
    loadOldRows();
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

void QVIndexWalk::describe(PendingFile *file, const QVDirectoryWalker::Item &item, const QByteArray &prefix,
                           const QString &partialBase)
{
    file->partialPath = partialBase + QLatin1Char('/') + QString::fromUtf8(item.relativePath);
    file->partialPathUtf8 = file->partialPath.toUtf8();
    file->filePath = prefix + item.relativePath.toByteArray();
    file->size = item.size;
    file->date = platform::secondsSince2001(item.modified);
}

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
        describe(&file, item, prefix, partialBase);
        if (prepare(&file)) {
            file.hash = FileMD5HashCreateWithPath(QFile::decodeName(file.filePath), kFileMD5HashChunkSize, m_stop);
            if (stopRequested()) // the hash may have been cut short
                return QVDirectoryWalker::Action::Stop;
        }
        return consume(file, batch, totals) ? QVDirectoryWalker::Action::Continue : QVDirectoryWalker::Action::Stop;
    }).rootOpened;
}

// Three kinds of thread share the files found: the walker looks each up in the
// old rows and appends it in walk order, workers hash those whose hash cannot
// be reused, and this thread writes the rows from the front, each as soon as
// its hash is known. A worker is started only when a file waits for a hash
// and every worker started is busy: a walk whose hashes are all reused
// starts none.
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
        std::vector<std::thread> hashers; // started by the walker, joined after it
        int idleHashers = 0;
        bool walkDone = false;
        bool abort = false;
        std::atomic<bool> cancel{false}; // read by the hashes between chunks
    } p;

    auto hashFiles = [&] {
        ::pthread_setname_np(::pthread_self(), "index hash");
        for (;;) {
            PendingFile *file = nullptr;
            {
                std::unique_lock lock(p.mutex);
                ++p.idleHashers;
                p.work.wait(lock, [&] { return p.abort || !p.toHash.empty() || p.walkDone; });
                --p.idleHashers;
                if (p.abort || p.toHash.empty())
                    return;
                file = p.toHash.front();
                p.toHash.pop_front();
            }
            // Nobody else touches the file until it is marked ready, under the lock.
            file->hash = FileMD5HashCreateWithPath(QFile::decodeName(file->filePath), kFileMD5HashChunkSize, &p.cancel);
            std::lock_guard lock(p.mutex);
            file->ready = true;
            if (!p.ordered.empty() && p.ordered.front().get() == file)
                p.frontReady.notify_one();
        }
    };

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
            describe(file.get(), item, prefix, partialBase);
            // Nobody else reads the old copy meanwhile.
            const bool needsHash = prepare(file.get());
            file->ready = !needsHash;

            std::unique_lock lock(p.mutex);
            p.space.wait(lock, [&] { return p.abort || p.ordered.size() < kPendingFilesWindow; });
            if (p.abort)
                return QVDirectoryWalker::Action::Stop;
            const bool wasEmpty = p.ordered.empty();
            if (needsHash) {
                p.toHash.push_back(file.get());
                if (p.idleHashers < int(p.toHash.size()) && int(p.hashers.size()) < m_hashingThreads)
                    p.hashers.emplace_back(hashFiles);
                else
                    p.work.notify_one();
            }
            p.ordered.push_back(std::move(file));
            if (wasEmpty && !needsHash)
                p.frontReady.notify_one();
            return QVDirectoryWalker::Action::Continue;
        }).rootOpened;
        std::lock_guard lock(p.mutex);
        p.walkDone = true;
        p.work.notify_all();
        p.frontReady.notify_one();
    };

    std::thread walkerThread(walkFiles);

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
    // Only the walker starts hashers: the list is complete once it has ended.
    for (std::thread &hasher : p.hashers)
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
    file.partialPathUtf8 = file.partialPath.toUtf8();
    file.filePath = path;
    file.size = quint64(st.st_size);
    file.date = platform::secondsSince2001(st.st_mtim);
    if (prepare(&file))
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
