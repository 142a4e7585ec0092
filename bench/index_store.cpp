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
#include "sources/QVVIndexSchema.h"
#include "sources/QVVelmoraSQLite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace qvvdb;

namespace {

constexpr int kGroupedRows = 200000;
constexpr int kUngroupedRows = 5000;
constexpr int kRowsPerCommit = 1000;
constexpr double kRequiredGroupedRate = 50000.0;

QVariantMap fileRow(int i)
{
    QVariantMap row;
    row.insert(kFileID, qint64(i) + 2);
    row.insert(kPartialPath, QStringLiteral("/Pictures/%1/IMG_%2.jpg").arg(i / 500, 4, 10, QLatin1Char('0')).arg(i, 7, 10, QLatin1Char('0')));
    row.insert(kTotSize, qint64(1000000) + i);
    row.insert(kFileModifiedDate, 600000000.123456789 + i);
    row.insert(kHash, QStringLiteral("%1").arg(quint64(i) * 2654435761u, 32, 16, QLatin1Char('0')));
    row.insert(kDuplicateIsAccepted, false);
    row.insert(kDuplicateAcceptedDate, 0.0);
    row.insert(kHiddenByTheSystem, false);
    return row;
}

// Answers rows per second, or a negative number when a write failed.
double writeRows(const QString &path, int count, int rowsPerCommit)
{
    QVVelmoraSQLite store;
    if (!store.createDatabaseWithFilePath(path))
        return -1;
    sqlite3 *db = store.openDatabaseAtPath(path);
    if (!db)
        return -1;
    bool ok = store.createFileTableIntoDatabase(db) == 0 && store.removeFilesAllRows(db) == 0;

    QElapsedTimer timer;
    timer.start();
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

    const auto counted = store.dataFromDatabase(db, QStringLiteral("SELECT count(*) AS n FROM QVVfiles"),
                                                QStringLiteral("n"));
    ok = ok && counted && counted->size() == 1 && counted->first().toMap().value(QStringLiteral("n")).toInt() == count;
    store.closeDatabase(db);
    return ok ? count / (double(ns) / 1e9) : -1;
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

    const double groupedRate = writeRows(dir.filePath(QStringLiteral("grouped.vdb")), grouped, kRowsPerCommit);
    const double ungroupedRate = writeRows(dir.filePath(QStringLiteral("ungrouped.vdb")), ungrouped, 1);
    if (groupedRate < 0 || ungroupedRate < 0) {
        std::fprintf(stderr, "a write failed\n");
        return 2;
    }
    std::printf("one commit per row:      %7d rows  %10.0f rows/s\n", ungrouped, ungroupedRate);
    std::printf("commit every %d rows: %7d rows  %10.0f rows/s\n", kRowsPerCommit, grouped, groupedRate);
    std::printf("grouped / ungrouped:     %.1fx\n", groupedRate / ungroupedRate);
    const bool fastEnough = groupedRate >= kRequiredGroupedRate;
    std::printf("grouped rate %s %.0f rows/s\n", fastEnough ? "reaches" : "is BELOW", kRequiredGroupedRate);
    return fastEnough ? 0 : 1;
}
