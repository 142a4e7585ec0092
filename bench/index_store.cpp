// Writing the file rows of a full index: a delete plus an insert per file, as the
// indexer does, once with every row committed alone and once grouped in
// transactions of 1,000 rows. Prints rows per second for both.
//
//   bench_index_store [folder] [grouped rows] [ungrouped rows]
//
// The folder (default: a temporary folder below the current one, which should be
// on the disk that holds the user's data) gets one database per run. The
// one-commit-per-row case flushes the disk several times per row, so it writes
// fewer rows by default.
#include "sources/store/QVVIndexSchema.h"
#include "sources/store/QVVelmoraSQLite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace qvvdb;

namespace {

constexpr int kGroupedRows = 200000;
constexpr int kUngroupedRows = 5000;
constexpr int kRowsPerCommit = 1000;
constexpr int kFilesPerFolder = 500;
constexpr double kRequiredGroupedRate = 50000.0;

QVariantMap fileRow(int i)
{
    QVariantMap row;
    row.insert(kFileID, qint64(i) + 2);
    // A walk goes folder by folder; within a folder, names come in the file
    // system's order (hash order on ext4), not sorted.
    const quint64 scrambled = quint64(i) * 0x9E3779B97F4A7C15ull;
    row.insert(kPartialPath, QStringLiteral("/Pictures/%1/IMG_%2.jpg")
                                 .arg(i / kFilesPerFolder, 4, 10, QLatin1Char('0'))
                                 .arg(scrambled, 16, 16, QLatin1Char('0')));
    row.insert(kTotSize, qint64(1000000) + i);
    row.insert(kFileModifiedDate, 600000000.123456789 + i);
    row.insert(kHash, QStringLiteral("%1").arg(quint64(i) * 2654435761u, 32, 16, QLatin1Char('0')));
    row.insert(kDuplicateIsAccepted, false);
    row.insert(kDuplicateAcceptedDate, 0.0);
    row.insert(kHiddenByTheSystem, false);
    return row;
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Figures
{
    double rowsPerSecond = -1; // negative when a write failed
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

Figures writeRows(const QString &path, int count, int rowsPerCommit)
{
    Figures figures;
    QVVelmoraSQLite store;
    if (!store.createDatabaseWithFilePath(path))
        return figures;
    sqlite3 *db = store.openDatabaseAtPath(path);
    if (!db)
        return figures;
    bool ok = store.createFileTableIntoDatabase(db) == 0 && store.removeFilesAllRows(db) == 0;

    QElapsedTimer timer;
    timer.start();
    const double cpuStart = processCpuSeconds();
    const bool grouped = rowsPerCommit > 1;
    if (ok && grouped)
        ok = store.beginTransaction(db) == 0;
    for (int i = 0; ok && i < count; ++i) {
        ok = store.addFileData(fileRow(i), db) == 0;
        if (ok && grouped && (i + 1) % rowsPerCommit == 0)
            ok = store.commitTransaction(db) == 0 && store.beginTransaction(db) == 0;
    }
    if (ok && grouped)
        ok = store.commitTransaction(db) == 0;
    const qint64 ns = timer.nsecsElapsed();
    figures.cpuSeconds = processCpuSeconds() - cpuStart;
    figures.wallSeconds = double(ns) / 1e9;

    const auto counted =
        store.dataFromDatabase(db, QStringLiteral("SELECT count(*) AS n FROM QVVfiles"), QStringLiteral("n"));
    ok = ok && counted && counted->size() == 1 && counted->first().toMap().value(QStringLiteral("n")).toInt() == count;
    store.closeDatabase(db);
    if (ok)
        figures.rowsPerSecond = count / figures.wallSeconds;
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    const int grouped = argc > 2 ? std::atoi(argv[2]) : kGroupedRows;
    const int ungrouped = argc > 3 ? std::atoi(argv[3]) : kUngroupedRows;
    QTemporaryDir dir(base + QStringLiteral("/index_store-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder below %s\n", qPrintable(base));
        return 2;
    }

    const Figures groupedRun = writeRows(dir.filePath(QStringLiteral("grouped.vdb")), grouped, kRowsPerCommit);
    const Figures ungroupedRun = writeRows(dir.filePath(QStringLiteral("ungrouped.vdb")), ungrouped, 1);
    if (groupedRun.rowsPerSecond < 0 || ungroupedRun.rowsPerSecond < 0) {
        std::fprintf(stderr, "a write failed\n");
        return 2;
    }
    // Wall time beyond CPU time is mostly waiting for the disk's flushes.
    auto print = [](const char *label, int rows, const Figures &f) {
        std::printf("%-24s %7d rows %10.0f rows/s   wall %6.2f s, cpu %6.2f s\n", label, rows, f.rowsPerSecond,
                    f.wallSeconds, f.cpuSeconds);
    };
    print("one commit per row:", ungrouped, ungroupedRun);
    print("commit every 1000 rows:", grouped, groupedRun);
    std::printf("grouped / ungrouped:     %.1fx\n", groupedRun.rowsPerSecond / ungroupedRun.rowsPerSecond);
    const bool fastEnough = groupedRun.rowsPerSecond >= kRequiredGroupedRate;
    std::printf("grouped rate %s %.0f rows/s\n", fastEnough ? "reaches" : "is BELOW", kRequiredGroupedRate);
    return fastEnough ? 0 : 1;
}
