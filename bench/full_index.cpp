// A full index of a generated folder through the indexer's own job, then the
// full index of the same, unchanged folder again (every hash reused from the
// old copy). Prints files per second for both; the first must reach 30,000.
//
//   bench_full_index [folder]
//   VELMORA_FULL_INDEX_FILES=20000 bench_full_index      (a quick run)
//   VELMORA_FULL_INDEX_THREADS=1 bench_full_index        (hashing on the job's thread)
//
// The tree (default 200,000 files of 1 KiB, 500 per folder) and a temporary
// HOME with the support folder and the index go below the folder (default: the
// system's temporary folder), which should be on the disk that holds the
// user's data. The tree is written before the clock starts, so the page cache
// is warm.
#include "platform/notifications/NotificationCenter.h"
#include "platform/PathBytes.h"
#include "sources/indexer/QVIndexerCntrl.h"
#include "sources/indexer/QVIndexerKeys.h"
#include "sources/model/QVCriteria.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kDefaultFiles = 200000;
constexpr int kFilesPerFolder = 500;
constexpr int kFileSize = 1024;
constexpr double kRequiredRate = 30000.0;

int envInt(const char *name, int fallback)
{
    const char *value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

bool writeTree(const QString &root, int files)
{
    char data[kFileSize];
    quint64 state = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < files; ++i) {
        const QString folder = QStringLiteral("%1/d%2").arg(root).arg(i / kFilesPerFolder, 4, 10, QLatin1Char('0'));
        if (i % kFilesPerFolder == 0 && !QDir().mkpath(folder))
            return false;
        for (size_t k = 0; k < sizeof data; k += 8) { // xorshift: every file its own content
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(data + k, &state, 8);
        }
        const QByteArray path = platform::bytesOfPath(QStringLiteral("%1/f%2.dat").arg(folder).arg(i));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, data, sizeof data) != ssize_t(sizeof data)) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        ::close(fd);
    }
    return true;
}

struct Run
{
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

Run fullIndex(const std::shared_ptr<QVSourceItem> &record)
{
    QEventLoop loop;
    const platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        indexerkeys::kWholeIndexDidStop, QVIndexerCntrl::wholeIndexDidStopObject(record->url()),
        [&loop](const platform::Notification &) { loop.quit(); });
    QElapsedTimer timer;
    timer.start();
    const double cpu = processCpuSeconds();
    record->indexer()->createDatabaseWithIndex(0, record);
    loop.exec();
    Run run;
    run.wallSeconds = double(timer.nsecsElapsed()) / 1e9;
    run.cpuSeconds = processCpuSeconds() - cpu;
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    return run;
}

qint64 rowCount(const QString &databasePath)
{
    sqlite3 *db = nullptr;
    qint64 count = -1;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_open_v2(platform::bytesOfPath(databasePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, "SELECT count(*) FROM QVVfiles", -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        count = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int files = qMax(1, envInt("VELMORA_FULL_INDEX_FILES", kDefaultFiles));
    const int threads = qMax(0, envInt("VELMORA_FULL_INDEX_THREADS", 0));
    QTemporaryDir dir(base + QStringLiteral("/full_index-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder below %s\n", qPrintable(base));
        return 2;
    }
    // Our own HOME and support folder, set before any Qt path is read.
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString folder = dir.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(folder);
        qputenv(name, platform::bytesOfPath(folder));
    }
    QCoreApplication app(argc, argv);

    const QString tree = dir.filePath(QStringLiteral("tree"));
    std::printf("writing %d files of %d bytes...\n", files, kFileSize);
    std::fflush(stdout);
    if (!writeTree(tree, files)) {
        std::fprintf(stderr, "cannot write the tree below %s\n", qPrintable(tree));
        return 2;
    }

    const QVariantMap item{{sourcekeys::kUrl, QUrl::fromLocalFile(tree)},
                           {sourcekeys::kCriteria, QVCriteria::sharedControl()->defaultCriteria()},
                           {sourcekeys::kDatabasePath, QString()}};
    const std::shared_ptr<QVSourceItem> record = QVSourceItem::initWithDictionary(item, nullptr);
    record->indexer()->setHashingThreadCount(threads);
    record->indexer()->setSearchRequest([](const std::shared_ptr<QVSourceItem> &) {});

    const Run first = fullIndex(record);
    const qint64 firstRows = rowCount(record->databasePath());
    const Run again = fullIndex(record);
    const qint64 againRows = rowCount(record->databasePath());
    if (firstRows != files || againRows != files) {
        std::fprintf(stderr, "the index holds %lld and %lld rows, not %d\n", static_cast<long long>(firstRows),
                     static_cast<long long>(againRows), files);
        return 2;
    }

    const int usedThreads = threads > 0 ? threads : int(std::thread::hardware_concurrency());
    auto print = [files](const char *label, const Run &run) {
        std::printf("%-34s %8.0f files/s   wall %6.2f s, cpu %6.2f s\n", label, files / run.wallSeconds,
                    run.wallSeconds, run.cpuSeconds);
    };
    std::printf("%d files of 1 KiB, %d hashing threads\n", files, usedThreads);
    print("full index:", first);
    print("full index again (hashes reused):", again);
    const bool fastEnough = files / first.wallSeconds >= kRequiredRate;
    std::printf("full index %s %.0f files/s\n", fastEnough ? "reaches" : "is BELOW", kRequiredRate);
    return fastEnough ? 0 : 1;
}
