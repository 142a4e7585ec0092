// A whole duplicate-search pass over a large generated index: the request, the
// read of every row, the reset of the stored groups, the existence test of
// every file, the filters, the items, the grouping and the hand-off of the
// found-node list. Each pass runs in a child process of its own, so that its
// peak memory (getrusage ru_maxrss) is its own; the index files and the tree of
// files are made by another child first.
//
//   ./build/bench_search_pass                      (1,000,000 rows, real files)
//   ./build/bench_search_pass --rows 200000
//   ./build/bench_search_pass --no-files           (existence test answered
//                                                   from the file name: no disk)
//   ./build/bench_search_pass --dir /var/tmp/sp    (keep the tree and the indexes
//                                                   there and reuse them)
//
// The index imitates a photo folder: about 15 files a folder, 30 % of the files
// copies of an earlier file (same name, size and hash, another folder), sizes
// log-uniform from 1 KiB to 1 MiB, default criteria (size and content). The
// rows are written once in random order and once sorted by file name (the
// table order is the order of the pass).
//
// Real files are sparse: each is created at its indexed size without data, so
// a million of them take inodes but almost no disk. With --no-files the
// existence test answers a regular file of the size written in its name, and
// no tree is made; everything else is the same.
//
// Columns: "read" from the request to the last row read; "reset" of the
// stored groups (about half of the rows carry a group number from an earlier
// pass); "tests+items" (existence tests and items, on several threads) and
// "grouping" (one more thread) run beside the reset; "pass" from the request
// to "searchDidEnd", the hand-off of the found-node list included.
//
// Goal: at most 3 s and 600 MB per pass at 1,000,000 rows, page cache warm.
#include "BenchSupport.h"
#include "library/QVFilesUtilities.h"
#include "platform/PathBytes.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/threads/MainThread.h"
#include "sources/model/QVCriteria.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/search/FoundNodeList.h"
#include "sources/search/QVSearchCntrl.h"
#include "sources/search/QVSearchKeys.h"
#include "sources/store/QVVIndexSchema.h"
#include "sources/store/QVVelmoraSQLite.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

quint64 mix(quint64 x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

quint64 sizeOf(quint32 original)
{
    const double u = double(mix(original) >> 11) / double(1ull << 53);
    return quint64(std::exp(std::log(1024.0) + u * (std::log(1048576.0) - std::log(1024.0))));
}

struct Options
{
    quint32 rows = 1000000;
    bool files = true;
    QString dir;
};

struct Row
{
    quint32 file;     // the row's own number: its folder
    quint32 original; // the file it is a copy of (itself for an original)
    double date;
};

std::vector<Row> makeRows(quint32 count)
{
    std::vector<Row> rows(count);
    std::mt19937_64 rng(6);
    for (quint32 k = 0; k < count; ++k) {
        const bool copy = k > 0 && rng() % 10 < 3;
        rows[k] = {k, copy ? rows[rng() % k].original : k, 6e8 + double(rng() % 300000000) + 0.25};
    }
    return rows;
}

// Folder of the row, name after the original (the copies' names differ only in
// the two digits of their place in the folder), size in the name.
std::string partialPathOf(const Row &row)
{
    char text[96];
    std::snprintf(text, sizeof text, "/f%05u/IMG_%07u_%02u-%llu.JPG", row.file / 15, row.original, row.file % 15,
                  static_cast<unsigned long long>(sizeOf(row.original)));
    return text;
}

std::string hashOf(quint32 original)
{
    char text[40];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(mix(original * 2ull)),
                  static_cast<unsigned long long>(mix(original * 2ull + 1)));
    return text;
}

bool writeIndex(const QString &path, const std::vector<Row> &rows, const std::vector<quint32> &order,
                const QString &folderKey)
{
    QFile::remove(path);
    QVVelmoraSQLite store;
    if (!store.createDatabaseWithFilePath(path))
        return false;
    sqlite3 *db = store.openDatabaseAtPath(path);
    if (!db || store.createFileTableIntoDatabase(db) != SQLITE_OK || store.createInfoTableToDatabase(db) != SQLITE_OK)
        return false;
    QVariantMap info{{qvvdb::kFolderPath, folderKey},
                     {qvvdb::kTotSize, 0},
                     {qvvdb::kItemsCount, qint64(rows.size())},
                     {qvvdb::kLastFileID, 0},
                     {qvvdb::kIndexStopped, false}};
    store.addInfoData(info, db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO QVVfiles (file_ID, partial_path, tot_size, file_modified_date, hash, "
                       "duplicate_group_id, duplicate_is_accepted, duplicate_accepted_date, hidden_by_the_system) "
                       "VALUES (?, ?, ?, ?, ?, 0, 0, 0, 0)",
                       -1, &insert, nullptr);
    bool ok = insert != nullptr;
    for (quint32 k : order) {
        const Row &row = rows[k];
        const std::string partial = partialPathOf(row);
        const std::string hash = hashOf(row.original);
        sqlite3_bind_int64(insert, 1, sqlite3_int64(row.file) + 1);
        sqlite3_bind_text(insert, 2, partial.data(), int(partial.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, sqlite3_int64(sizeOf(row.original)));
        sqlite3_bind_double(insert, 4, row.date);
        sqlite3_bind_text(insert, 5, hash.data(), int(hash.size()), SQLITE_TRANSIENT);
        if (ok && sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "insert: %s\n", sqlite3_errmsg(db));
            ok = false;
        }
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    store.closeDatabase(db);
    return ok;
}

bool makeTree(const QString &folder, const std::vector<Row> &rows)
{
    QDir().mkpath(folder);
    quint32 lastFolder = UINT32_MAX;
    for (const Row &row : rows) {
        if (row.file / 15 != lastFolder) {
            lastFolder = row.file / 15;
            char name[32];
            std::snprintf(name, sizeof name, "/f%05u", lastFolder);
            if (::mkdir(platform::bytesOfPath(folder + QString::fromLatin1(name)).constData(), 0755) != 0
                && errno != EEXIST)
                return false;
        }
        const QByteArray path = platform::bytesOfPath(folder) + QByteArray::fromStdString(partialPathOf(row));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, off_t(sizeOf(row.original))) != 0)
            return false;
        ::close(fd);
    }
    return true;
}

// The existence test without the disk: a regular file of the size in its name.
int statFromName(const char *path, struct stat *status)
{
    *status = {};
    const size_t length = std::strlen(path);
    if (length < 4 || std::strcmp(path + length - 4, ".JPG") != 0) { // the source folder
        status->st_mode = S_IFDIR | 0755;
        status->st_ino = 1;
        return 0;
    }
    const char *dash = std::strrchr(path, '-');
    status->st_mode = S_IFREG | 0644;
    status->st_size = dash ? off_t(std::strtoull(dash + 1, nullptr, 10)) : 0;
    return 0;
}

int runPass(const char *title, const QString &folder, const QString &database, bool files)
{
    // The stored groups of an earlier pass, written back by the result
    // controller: the reset has them to clear (about half of the rows).
    {
        sqlite3 *db = nullptr;
        if (sqlite3_open(platform::bytesOfPath(database).constData(), &db) != SQLITE_OK
            || sqlite3_exec(db, "UPDATE QVVfiles SET duplicate_group_id = 1 + rowid % 1000 WHERE rowid % 2 = 0",
                            nullptr, nullptr, nullptr)
                   != SQLITE_OK) {
            sqlite3_close(db);
            return 1;
        }
        sqlite3_close(db);
    }

    int argc = 1;
    char name[] = "bench_search_pass";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    const std::shared_ptr<QVSourceItem> source =
        QVSourceItem::initWithDictionary({{sourcekeys::kUrl, QUrl::fromLocalFile(folder)},
                                          {sourcekeys::kObservingIsOn, true},
                                          {sourcekeys::kCriteria, QVCriteria::sharedControl()->defaultCriteria()},
                                          {sourcekeys::kDatabasePath, database}},
                                         nullptr);
    QVSearchCntrl *driver = source->searcher();
    if (!files)
        driver->setFileStatusForTesting(&statFromName);

    // The result controller's part: take the list (freed after the measurement).
    FoundNodeList taken;
    platform::NotificationCenter::defaultCenter().addObserver(
        QString(searchkeys::kSearchDidComplete), source.get(), [&](const platform::Notification &n) {
            if (auto list = platform::sharedFromVariant<FoundNodeList>(
                    n.userInfo().value(QString(searchkeys::kResultFoundItems))))
                taken = list->take();
        });
    QEventLoop loop;
    platform::NotificationCenter::defaultCenter().addObserver(
        QString(searchkeys::kSearchDidEnd), source.get(),
        [&](const platform::Notification &) { platform::runOnMain([&loop] { loop.quit(); }); });

    const double startPeak = benchsupport::peakMB();
    const Clock::time_point start = Clock::now();
    driver->searchDupesWithSourceItem();
    loop.exec();
    const double seconds = secondsSince(start);
    while (driver->isRunning()) // the summary is stored as the pass thread ends
        QCoreApplication::processEvents();
    const double peak = benchsupport::peakMB();
    const QVSearchCntrl::PassSummary s = driver->lastPassSummary();

    std::printf("%-22s rows=%llu groups=%llu found=%llu gone=%llu | read %.3f s, reset %.3f s, tests+items %.3f s, "
                "grouping %.3f s, pass %.3f s | peak RSS %.0f MB (%.0f MB before the pass)\n",
                title, static_cast<unsigned long long>(s.rows), static_cast<unsigned long long>(s.groups),
                static_cast<unsigned long long>(taken.count()), static_cast<unsigned long long>(s.gone), s.readSeconds,
                s.resetSeconds, s.prepareSeconds, s.groupSeconds, seconds, peak, startPeak);
    std::fflush(stdout);
    return s.rows > 0 && s.handedOn ? 0 : 1;
}

template<class F>
int inChild(F body)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0)
        _exit(body());
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return 1;
    return WEXITSTATUS(status);
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rows" && i + 1 < argc)
            options.rows = quint32(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--no-files")
            options.files = false;
        else if (arg == "--dir" && i + 1 < argc)
            options.dir = QString::fromLocal8Bit(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--rows N] [--no-files] [--dir DIR]\n", argv[0]);
            return 2;
        }
    }

    // A home of its own: nothing of the user's settings is read or written.
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/velmora-bench-XXXXXX"));
    const QString work = options.dir.isEmpty() ? scratch.path() : options.dir;
    for (const char *variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString path = scratch.path() + QLatin1Char('/') + QString::fromLatin1(variable).toLower();
        QDir().mkpath(path);
        qputenv(variable, platform::bytesOfPath(path));
    }
    const QString folder = work + QStringLiteral("/Pictures");
    const QString random = work + QStringLiteral("/random-%1.vdb").arg(options.rows);
    const QString sorted = work + QStringLiteral("/name-sorted-%1.vdb").arg(options.rows);
    const QString treeMark = work + QStringLiteral("/tree-%1.done").arg(options.rows);

    std::printf("search pass over %u rows, %s; each pass in its own process\n", options.rows,
                options.files ? "real (sparse) files" : "existence answered from the name, no files");
    const Clock::time_point made = Clock::now();
    const int prepared = inChild([&] {
        const std::vector<Row> rows = makeRows(options.rows);
        const QString key = QVFilesUtilities::sharedControl()->setAbsolutePath(folder);
        if (!QFile::exists(random) || !QFile::exists(sorted)) {
            std::vector<quint32> order(rows.size());
            std::iota(order.begin(), order.end(), 0u);
            std::shuffle(order.begin(), order.end(), std::mt19937_64(7));
            if (!writeIndex(random, rows, order, key))
                return 1;
            std::sort(order.begin(), order.end(), [&](quint32 a, quint32 b) { // by file name
                const Row &x = rows[a];
                const Row &y = rows[b];
                if (x.original != y.original)
                    return x.original < y.original;
                return x.file % 15 != y.file % 15 ? x.file % 15 < y.file % 15 : x.file < y.file;
            });
            if (!writeIndex(sorted, rows, order, key))
                return 1;
        }
        if (options.files && !QFile::exists(treeMark)) {
            if (!makeTree(folder, rows))
                return 1;
            QFile mark(treeMark);
            mark.open(QIODevice::WriteOnly);
        }
        return 0;
    });
    if (prepared != 0) {
        std::fprintf(stderr, "cannot make the indexes or the tree in %s\n", qPrintable(work));
        return 1;
    }
    std::printf("indexes%s ready in %.1f s (in %s)\n", options.files ? " and tree" : "", secondsSince(made),
                qPrintable(work));
    if (!options.files)
        QDir().mkpath(folder);

    // Once to warm the page cache, then measured.
    int failed = 0;
    failed |= inChild([&] { return runPass("(warm-up)", folder, random, options.files); });
    failed |= inChild([&] { return runPass("random order", folder, random, options.files); });
    failed |= inChild([&] { return runPass("name-sorted", folder, sorted, options.files); });
    if (failed)
        std::fprintf(stderr, "a pass failed\n");
    return failed ? 1 : 0;
}
