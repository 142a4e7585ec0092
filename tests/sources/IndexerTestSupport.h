#pragma once

// Fixtures of the indexer's tests: folder trees with exact file dates and raw
// names, a source record on a tree, a full index run to its end, and the rows
// and summary of an index database read back raw.
#include "platform/PathBytes.h"
#include "SourceTestSupport.h"
#include "StoreTestSupport.h"
#include "TestEnv.h"
#include "platform/files/FileTime.h"
#include "platform/notifications/NotificationCenter.h"
#include "sources/indexer/QVDirectoryWalker.h"
#include "sources/indexer/QVIndexerCntrl.h"
#include "sources/indexer/QVIndexerKeys.h"
#include "sources/model/QVSourceItem.h"
#include "sources/store/QVVIndexSchema.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>
#include <functional>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace indexertest {

inline QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Writes a file at a raw (byte) path, parents made by the caller.
inline void writeRaw(const QByteArray &path, const QByteArray &data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), ssize_t(data.size()));
    ::close(fd);
}

inline void setModified(const QString &path, const struct timespec &time)
{
    struct timespec times[2] = {time, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, platform::bytesOfPath(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << qPrintable(path);
}

inline struct timespec modifiedOf(const QString &path)
{
    struct stat st = {};
    EXPECT_EQ(::lstat(platform::bytesOfPath(path).constData(), &st), 0) << qPrintable(path);
    return st.st_mtim;
}

inline void makeLink(const QString &target, const QString &link)
{
    ASSERT_EQ(::symlink(platform::bytesOfPath(target).constData(), platform::bytesOfPath(link).constData()), 0)
        << qPrintable(link);
}

// Replaces the walker's opening of folders for one test: onOpen runs (on the
// walking thread, or on a thread reading ahead of it) with the folder's path
// before it is opened, and a false answer makes the folder unreadable
// (EACCES), for root as for anybody.
inline bool writeAt(int folderFd, const char *name, const QByteArray &data)
{
    const int fd = ::openat(folderFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, data.constData(), size_t(data.size())) == data.size();
    ::close(fd);
    return written;
}

using testenv::emptyFolder;
using testenv::makeChain;

class FolderOpenHook
{
public:
    explicit FolderOpenHook(std::function<bool(const QByteArray &path)> onOpen)
    {
        QVDirectoryWalker::setOpenFolderForTesting(
            [onOpen = std::move(onOpen)](int parent, const char *name, const QByteArray &path) {
                if (!onOpen(path)) {
                    errno = EACCES;
                    return -1;
                }
                return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            });
    }
    ~FolderOpenHook() { QVDirectoryWalker::setOpenFolderForTesting(nullptr); }
    FolderOpenHook(const FolderOpenHook &) = delete;
    FolderOpenHook &operator=(const FolderOpenHook &) = delete;
};

struct FileRow
{
    qint64 fileID = 0;
    QString partialPath;
    qint64 size = 0;
    double date = 0.0;
    QString hash;
    qint64 groupID = 0;
    qint64 accepted = 0;
    double acceptedDate = 0.0;
    qint64 hidden = 0;

    bool operator==(const FileRow &o) const
    {
        return fileID == o.fileID && partialPath == o.partialPath && size == o.size && date == o.date && hash == o.hash
               && groupID == o.groupID && accepted == o.accepted && acceptedDate == o.acceptedDate && hidden == o.hidden;
    }
};

inline std::ostream &operator<<(std::ostream &out, const FileRow &r)
{
    return out << r.fileID << ' ' << qPrintable(r.partialPath) << ' ' << r.size << ' '
               << qPrintable(QString::number(r.date, 'g', 17)) << ' ' << qPrintable(r.hash) << " acc " << r.accepted
               << " hid " << r.hidden;
}

// Every file row in file_ID order, read with a connection of the test's own.
inline std::vector<FileRow> fileRows(const QString &databasePath)
{
    std::vector<FileRow> rows;
    storetest::RawDb db(databasePath, SQLITE_OPEN_READONLY);
    if (!db.handle())
        return rows;
    sqlite3_stmt *stmt = nullptr;
    const char *sql =
        "SELECT file_ID, partial_path, tot_size, file_modified_date, hash, duplicate_group_id, "
        "duplicate_is_accepted, duplicate_accepted_date, hidden_by_the_system FROM QVVfiles ORDER BY file_ID";
    if (sqlite3_prepare_v2(db.handle(), sql, -1, &stmt, nullptr) != SQLITE_OK)
        return rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        FileRow r;
        r.fileID = sqlite3_column_int64(stmt, 0);
        r.partialPath = storetest::storedText(stmt, 1);
        r.size = sqlite3_column_int64(stmt, 2);
        r.date = sqlite3_column_double(stmt, 3);
        r.hash = storetest::storedText(stmt, 4);
        r.groupID = sqlite3_column_int64(stmt, 5);
        r.accepted = sqlite3_column_int64(stmt, 6);
        r.acceptedDate = sqlite3_column_double(stmt, 7);
        r.hidden = sqlite3_column_int64(stmt, 8);
        rows.push_back(r);
    }
    sqlite3_finalize(stmt);
    return rows;
}

// The stored bytes of every partial_path, sorted: what the file holds, not
// what a reader makes of it.
inline QList<QByteArray> storedPathBytes(const QString &databasePath)
{
    QList<QByteArray> paths;
    storetest::RawDb db(databasePath, SQLITE_OPEN_READONLY);
    sqlite3_stmt *stmt = nullptr;
    if (!db.handle()
        || sqlite3_prepare_v2(db.handle(), "SELECT partial_path FROM QVVfiles", -1, &stmt, nullptr) != SQLITE_OK)
        return paths;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(stmt, 0)); // no conversion
        paths << QByteArray(bytes, sqlite3_column_bytes(stmt, 0));
    }
    sqlite3_finalize(stmt);
    std::sort(paths.begin(), paths.end());
    return paths;
}

struct Summary
{
    bool exists = false;
    QString folderPath;
    qint64 totSize = -1;
    qint64 itemsCount = -1;
    qint64 lastFileID = -1;
    qint64 indexStopped = -1;
};

inline Summary summaryOf(const QString &databasePath)
{
    Summary s;
    storetest::RawDb db(databasePath, SQLITE_OPEN_READONLY);
    sqlite3_stmt *stmt = nullptr;
    if (!db.handle()
        || sqlite3_prepare_v2(db.handle(),
                              "SELECT folder_path, tot_size, items_count, last_file_id, index_stopped FROM QVVinfo", -1,
                              &stmt, nullptr)
               != SQLITE_OK)
        return s;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        s.exists = true;
        s.folderPath = storetest::storedText(stmt, 0);
        s.totSize = sqlite3_column_int64(stmt, 1);
        s.itemsCount = sqlite3_column_int64(stmt, 2);
        s.lastFileID = sqlite3_column_int64(stmt, 3);
        s.indexStopped = sqlite3_column_int64(stmt, 4);
    }
    sqlite3_finalize(stmt);
    return s;
}

// A source record on the folder "src" of a tree, its indexer's searches recorded, and the
// "wholeIndexDidStop" posts of its URL counted.
class IndexerFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        source = tree.createDir(QStringLiteral("src"));
        record = QVSourceItem::initWithDictionary(sourcetest::itemFor(source), nullptr);
        indexer()->setSearchRequest([this](const std::shared_ptr<QVSourceItem> &) { ++searches; });
        // A failed job's next try waits here until the test runs it.
        indexer()->setRetrySchedulerForTesting([this](std::chrono::milliseconds delay, std::function<void()> retry) {
            QMutexLocker locker(&retryMutex);
            heldRetries.push_back({delay, std::move(retry)});
        });
        token = platform::NotificationCenter::defaultCenter().addObserver(
            indexerkeys::kWholeIndexDidStop, QVIndexerCntrl::wholeIndexDidStopObject(record->url()),
            [this](const platform::Notification &) { ++jobsEnded; });
    }

    void TearDown() override
    {
        EXPECT_TRUE(indexer()->waitUntilIdle(std::chrono::seconds(30)));
        QCoreApplication::processEvents(); // the last job's main-thread blocks
        takeRetries();                     // tries nobody ran are dropped with the test

        platform::NotificationCenter::defaultCenter().removeObserver(token);
    }

    QVIndexerCntrl *indexer() { return record->indexer(); }

    // Queues a full index and waits for its end, "wholeIndexDidStop" included.
    bool runFullIndex(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        const int before = jobsEnded;
        indexer()->createDatabaseWithIndex(0, record);
        return testenv::waitFor([&] { return jobsEnded > before; }, timeout);
    }

    QString databasePath() const { return record->databasePath(); }
    // A path in the source folder.
    QString inSource(const QString &relative) const { return source + QLatin1Char('/') + relative; }
    QString createFile(const QString &relative, const QByteArray &data = QByteArray())
    {
        return tree.createFile(QStringLiteral("src/") + relative, data);
    }

    struct HeldRetry
    {
        std::chrono::milliseconds delay;
        std::function<void()> retry;
    };
    std::vector<HeldRetry> takeRetries()
    {
        QMutexLocker locker(&retryMutex);
        return std::exchange(heldRetries, {});
    }
    qsizetype retryCount()
    {
        QMutexLocker locker(&retryMutex);
        return qsizetype(heldRetries.size());
    }

    testenv::TempTree tree;
    QString source;
    std::shared_ptr<QVSourceItem> record;
    QMutex retryMutex;
    std::vector<HeldRetry> heldRetries; // under retryMutex
    std::atomic<int> searches{0};
    int jobsEnded = 0; // main thread only
    platform::ObserverToken token;
};

} // namespace indexertest
