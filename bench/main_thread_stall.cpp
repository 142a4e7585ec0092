// How long the main thread is held while a large full index runs and the
// user works with its source: the registry (QVSourcesCntrl) with its real
// watcher, indexer and search over a folder whose one large file keeps the
// full index hashing for seconds.
//
//   bench_main_thread_stall [--size-mb N] [--base DIR]
//
// The source (one file of N MiB, default 2048, and 200 small files) is
// switched on at launch, so its watcher asks for a full index. While that
// index hashes the large file, the user, on the main thread, switches the
// source off and on ("pauseObservation", "startObservation"), asks for a
// re-index (reindexDatabaseSourceItem) and quits ("stopIndexingAndQuit",
// then the quit's wait, applicationWillTerminate). A timer on the main thread
// ticks every millisecond; the longest gap between two ticks from the first
// action to the end of the quit is the stall. Each action's own time is
// printed too.
//
//   --base DIR   where the temporary tree and HOME go (default $TMPDIR)
//
// Figures are name=value lines. Exit status: 0, 1 when the longest stall is
// 50 ms or more (the goal) or the index ended before the actions did (then
// the figures say nothing), 2 for bad arguments or set-up failures.
#include "BenchSupport.h"
#include "library/QVFilesUtilities.h"
#include "platform/files/Bookmark.h"
#include "platform/PathBytes.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/OperationQueue.h"
#include "sources/indexer/QVIndexerCntrl.h"
#include "sources/model/QVCriteria.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/registry/QVSourcesCntrl.h"
#include "sources/search/QVSearchCntrl.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const QString kFoldersToObserve = sourcekeys::kFoldersToObserve;
const QString kPauseObservation = sourcekeys::kPauseObservation;
const QString kStartObservation = sourcekeys::kStartObservation;
const QString kStopIndexingAndQuit = sourcekeys::kStopIndexingAndQuit;
constexpr double kGoalMs = 50.0;
constexpr int kSmallFiles = 200;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void figure(const char *name, double value)
{
    std::printf("%s=%.3f\n", name, value);
}

// HOME and the XDG folders below homeDir, before Qt reads any of them.
bool installHome(const QString &homeDir)
{
    const struct
    {
        const char *name;
        const char *below;
    } folders[] = {{"HOME", ""},
                   {"XDG_CONFIG_HOME", "/.config"},
                   {"XDG_DATA_HOME", "/.local/share"},
                   {"XDG_CACHE_HOME", "/.cache"},
                   {"XDG_RUNTIME_DIR", "/.runtime"}};
    for (const auto &folder : folders) {
        const QString path = homeDir + QString::fromLatin1(folder.below);
        if (!QDir().mkpath(path))
            return false;
        qputenv(folder.name, platform::bytesOfPath(path));
    }
    ::chmod(platform::bytesOfPath(homeDir + QStringLiteral("/.runtime")).constData(), 0700);
    return true;
}

// Content that differs from block to block, written in 1 MiB writes.
bool writeLargeFile(const QString &path, qint64 mebibytes)
{
    const int fd = ::open(platform::bytesOfPath(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::vector<quint64> block(1 << 17);
    quint64 state = 0x9e3779b97f4a7c15ull;
    bool ok = true;
    for (qint64 i = 0; i < mebibytes && ok; ++i) {
        for (quint64 &word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        const size_t bytes = block.size() * sizeof(quint64);
        ok = ::write(fd, block.data(), bytes) == ssize_t(bytes);
    }
    return ::close(fd) == 0 && ok;
}

bool writeSmallFile(const QString &path, int n)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(1024 + n, char('a' + n % 26))) > 0;
}

void storeSource(const QString &folder)
{
    const QVariantMap entry = benchsupport::newSourceEntry(folder, true, true);
    platform::UserDefaults &defaults = platform::standardUserDefaults();
    defaults.updateArray(kFoldersToObserve, [&](QVariantList &entries) { entries = {entry}; });
    defaults.synchronize();
}

// Runs the event loop until cond() holds or the timeout passes.
bool waitFor(const std::function<bool()> &cond, Clock::duration timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!cond()) {
        if (Clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The action, timed, then a short run of the loop so that what it queued for
// the main thread is measured too.
double act(const char *name, const std::function<void()> &action)
{
    const Clock::time_point start = Clock::now();
    action();
    const double took = ms(Clock::now() - start);
    std::fprintf(stderr, "main_thread_stall: %s took %.1f ms\n", name, took);
    waitFor([] { return false; }, 150ms);
    return took;
}

int usage(const char *program)
{
    std::fprintf(stderr, "usage: %s [--size-mb N] [--base DIR]\n", program);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    qint64 sizeMB = 2048;
    QString base;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size-mb") == 0 && i + 1 < argc)
            sizeMB = std::atoll(argv[++i]);
        else if (std::strcmp(argv[i], "--base") == 0 && i + 1 < argc)
            base = QString::fromLocal8Bit(argv[++i]);
        else
            return usage(argv[0]);
    }
    if (sizeMB < 1)
        return usage(argv[0]);
    if (base.isEmpty())
        base = QDir::tempPath();
    QTemporaryDir root(QFileInfo(base).absoluteFilePath() + QStringLiteral("/main_thread_stall-XXXXXX"));
    if (!root.isValid() || !installHome(root.filePath(QStringLiteral("home")))) {
        std::fprintf(stderr, "cannot make the temporary folders below %s\n", qPrintable(base));
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QString folder = root.filePath(QStringLiteral("Source"));
    bool made = QDir().mkpath(folder) && writeLargeFile(folder + QStringLiteral("/large.bin"), sizeMB);
    for (int i = 0; made && i < kSmallFiles; ++i)
        made = writeSmallFile(folder + QStringLiteral("/small%1.txt").arg(i), i);
    if (!made) {
        std::fprintf(stderr, "cannot write the source folder %s\n", qPrintable(folder));
        return 2;
    }
    storeSource(folder);

    // The launch: the switched-on source's watcher asks for its full index.
    const std::shared_ptr<QVSourcesCntrl> registry = QVSourcesCntrl::initWithDictionary({});
    const std::optional<QVSourcesCntrl::SourceItems> items = registry->sourceItems();
    const std::shared_ptr<QVSourceItem> source = items && !items->empty() ? items->front() : nullptr;
    if (!source) {
        std::fprintf(stderr, "the source was not loaded\n");
        return 2;
    }
    // Hashing the large file: the index runs and has written its database path.
    const bool hashing =
        waitFor([&] { return source->indexer()->isWholeIndexRunning() && !source->databasePath().isEmpty(); }, 60s);
    if (!hashing) {
        std::fprintf(stderr, "the full index did not start\n");
        return 2;
    }
    waitFor([] { return false; }, 300ms);

    benchsupport::Heartbeat heartbeat;
    heartbeat.arm();
    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    const QVariantMap userRequest{{sourcekeys::kSourceItem, platform::variantFromPointer(source)},
                                  {sourcekeys::kPauseForRemotion, false}};
    const double off = act("switch off", [&] {
        source->setSwitchIsOn(false);
        center.post(kPauseObservation, kPauseObservation, userRequest);
    });
    const double on = act("switch on", [&] {
        source->setSwitchIsOn(true);
        center.post(kStartObservation, kStartObservation, userRequest);
    });
    const double reindex = act("re-index", [&] { registry->reindexDatabaseSourceItem(source); });
    const bool stillIndexing = source->indexer()->isWholeIndexRunning();
    const double quit = act("quit", [&] {
        center.post(kStopIndexingAndQuit, kStopIndexingAndQuit, {{sourcekeys::kQuit, false}});
        registry->applicationWillTerminate();
    });
    const double longest = heartbeat.longestMs();

    figure("size_mb", double(sizeMB));
    figure("switch_off_ms", off);
    figure("switch_on_ms", on);
    figure("reindex_ms", reindex);
    figure("quit_ms", quit);
    figure("longest_main_thread_stall_ms", longest);
    std::printf("index_ran_through_the_actions=%s\n", stillIndexing ? "yes" : "no");
    std::printf("goal_under_%.0f_ms=%s\n", kGoalMs, longest < kGoalMs ? "met" : "missed");

    // Whatever still runs ends before the objects go.
    source->indexer()->waitUntilIdle(120s);
    waitFor([&] { return !source->searcher()->isRunning(); }, 120s);
    source->indexer()->waitUntilIdle(120s);
    sourcesOperationQueue().waitUntilAllOperationsAreFinished();
    if (!stillIndexing && longest < kGoalMs) {
        std::fprintf(stderr, "the index ended before the actions did: make the file larger (--size-mb)\n");
        return 1;
    }
    return longest < kGoalMs ? 0 : 1;
}
