// Start-up with many stored sources: the time from the delegate's start to
// the interface shown (window mode, as without a tray), with 100 stored
// sources of 10,000 indexed files each. Target: under 1.5 s.
//
//   bench_startup [--sources N] [--files N]
#include "BenchSupport.h"

#include "app/interface/QVInterfaceCntrl.h"
#include "app/interface/QVMainWindow.h"
#include "app/interface/QVWindowCntrl.h"
#include "app/shell/QVVelmoraDelegate.h"
#include "library/FileMD5HashCreateWithPath.h"
#include "library/QVFilesUtilities.h"
#include "library/interface/QVAnimationFactor.h"
#include "platform/PathBytes.h"
#include "platform/settings/AppPaths.h"
#include "platform/settings/UserDefaults.h"
#include "platform/statusitem/NoStatusItem.h"
#include "sources/registry/QVSourcesCntrl.h"
#include "removal/QVRemoveDefaults.h"
#include "sources/store/QVVIndexSchema.h"
#include "sources/store/QVVelmoraSQLite.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// The benchmark function is handed only its State, so main passes the sizes and the folder through
// these globals. They must be set before seed() runs, since the same values are reported as
// counters later.
int g_sources = 100;
int g_files = 10000;
QString g_root;

// One index of files rows for folder, its summary naming the folder.
void writeIndex(const QString &path, const QString &folder, int files)
{
    QVVelmoraSQLite store;
    store.createDatabaseWithFilePath(path);
    sqlite3 *db = store.openDatabaseAtPath(path);
    store.createFileTableIntoDatabase(db);
    store.createInfoTableToDatabase(db);
    // Ids run from 2 to files + 1, so the last id is files + 1: with 3 files the rows are 2, 3 and
    // 4, and kLastFileID is 4.
    store.addInfoData({{qvvdb::kFolderPath, QVFilesUtilities::sharedControl()->setAbsolutePath(folder)},
                       {qvvdb::kTotSize, qint64(files) * 100},
                       {qvvdb::kItemsCount, qint64(files)},
                       {qvvdb::kLastFileID, qint64(files + 1)},
                       {qvvdb::kIndexStopped, false}},
                      db);
    // One transaction holds all the rows; without it SQLite would commit each insert by itself,
    // and seeding a million rows would take far longer.
    store.beginTransaction(db);
    // The hash is id / 2, so neighbours share one: ids 2 and 3 both get 1, ids 4 and 5 both get 2,
    // padded to 32 hex digits. The paths spread over the folders d0 to d49; id 52 becomes
    // /d2/f52.bin.
    for (qint64 id = 2; id < files + 2; ++id)
        store.addFileData({{qvvdb::kFileID, id},
                           {qvvdb::kPartialPath, QStringLiteral("/d%1/f%2.bin").arg(id % 50).arg(id)},
                           {qvvdb::kTotSize, qint64(100 + id % 977)},
                           {qvvdb::kFileModifiedDate, 600000000.5},
                           {qvvdb::kHash, QStringLiteral("%1").arg(id / 2, 32, 16, QLatin1Char('0'))}},
                          db);
    store.commitTransaction(db);
    store.closeDatabase(db);
}

// Stores one settings entry and one prepared index for each source. The source folders stay empty:
// the files exist only as index rows.
void seed()
{
    QDir().mkpath(platform::databasesFolder());
    QVariantList entries;
    const QString templatePath = g_root + QStringLiteral("/template.vdb");
    for (int i = 0; i < g_sources; ++i) {
        const QString folder = g_root + QStringLiteral("/tree/source%1").arg(i);
        QDir().mkpath(folder);
        const QString database = platform::databasesFolder() + QStringLiteral("/%1.vdb").arg(i);
        writeIndex(database, folder, g_files);
        QVariantMap entry = benchsupport::newSourceEntry(folder, true, false);
        // Ties the entry to the index just written.
        entry.insert(sourcekeys::kDatabasePath, database);
        entries.append(entry);
    }
    platform::standardUserDefaults().setArray(entries, sourcekeys::kFoldersToObserve);
    platform::standardUserDefaults().setBool(false, QStringLiteral("is_first_run"));
    platform::standardUserDefaults().synchronize();
}

// Each iteration builds a new delegate, launches it, waits for its window and tears it down again,
// over the same seeded settings and indexes.
void BM_StartupToInterfaceShown(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QVVelmoraDelegate::Options options;
        options.showsWebInfo = false;
        options.makeStatusItem = [] { return std::make_shared<platform::NoStatusItem>(); };
        options.quit = [] {};
        auto delegate = std::make_unique<QVVelmoraDelegate>(options);
        delegate->applicationDidFinishLaunching();
        QVMainWindow *window = delegate->interfaceCntrl()->windowController()->window();
        // No app.exec() runs here, so queued events are served by hand until the window shows.
        while (!window->isVisible())
            QCoreApplication::processEvents();
        // One more round, so that events posted by showing the window count in the time.
        QCoreApplication::processEvents();
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        state.counters["sources"] = g_sources;
        state.counters["files_per_source"] = g_files;
        const auto listed = delegate->interfaceCntrl()->sourcesCntrl()->sourceItems();
        // Compare this with the sources counter: a lower number means that the registry did not
        // list all the seeded sources. It is 0 when there is no list.
        state.counters["listed"] = listed ? double(listed->size()) : 0.0;
        // The measured time is already handed over; the pause keeps the teardown out of the
        // library's own clocks too.
        state.PauseTiming();
        delegate->applicationWillTerminate();
        delegate.reset();
        platform::UserDefaults::resetStandardUserDefaultsForTesting();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupToInterfaceShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    g_sources = benchsupport::intArgument(argc, argv, "--sources", 100);
    g_files = benchsupport::intArgument(argc, argv, "--files", 10000);
    // Declared before app and so destroyed after it: the folder is removed once the application
    // object is gone.
    QTemporaryDir root;
    g_root = root.path();
    benchsupport::useHomeBelow(g_root);
    qputenv("XDG_CACHE_HOME", platform::bytesOfPath(g_root + QStringLiteral("/cache")));
    // Qt reads this variable when QApplication is constructed, so it is set first; a platform
    // chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    prepareContentHashing();
    registerRemovalDefaults();
    QVAnimationFactor::setFactor(0);
    QElapsedTimer seeding;
    seeding.start();
    seed();
    std::printf("seeded %d sources of %d files in %.1f s\n", g_sources, g_files, seeding.elapsed() / 1000.0);
    // Resets the settings object that seed() filled, as the end of each iteration does for the
    // next.
    platform::UserDefaults::resetStandardUserDefaultsForTesting();
    // The options of this program are not the benchmark library's.
    int benchArgc = 1;
    benchmark::Initialize(&benchArgc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
