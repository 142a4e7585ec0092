// Indexes a folder and searches it for duplicates, headless, the way the
// application does for a source: the folder is stored as a source entry with a
// bookmark and the default criteria (size and content), the source registry
// loads it, its watcher asks for the full index and the search that follows
// it groups the files.
//
//   bench_velmora_index --tree DIR --home HOMEDIR [--print-groups FILE] [--live-changes]
//
// HOME and the XDG folders are set below HOMEDIR before anything reads a path,
// so the settings and the index databases live there. A second run with the
// same HOMEDIR finds the source and its index again and indexes it in full as
// the re-index command does: its full index reuses the stored hashes of
// unchanged files.
//
// --print-groups writes the groups found: the absolute path of each file of a
// group one per line, groups separated by one empty line. Timings go to
// stderr. Exit status 0 on success; 2 for bad arguments; 1 when the index or
// the search failed, or when one full index was not followed by exactly one
// search (a line beginning "velmora: FAILED" says how many there were; their
// groups are never merged). --live-changes says that files of the tree change
// on disk while the driver runs (a download written during the index): the
// live index follows them, and each of its update jobs may start one search
// more, which is counted apart; the groups printed are those of the full
// index's search. Without it, a search more is a fault (a job that wrote
// what nothing on disk asked for).
#include "BenchSupport.h"
#include "library/QVFilesUtilities.h"
#include "platform/alerts/AlertPresenter.h"
#include "platform/files/Bookmark.h"
#include "platform/PathBytes.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "sources/indexer/QVIndexerCntrl.h"
#include "sources/model/QVCriteria.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/registry/QVSourcesCntrl.h"
#include "sources/search/FoundNodeList.h"
#include "sources/search/QVSearchCntrl.h"
#include "sources/search/QVSearchKeys.h"
#include "platform/threads/ProcessLifetime.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>

namespace {

const QString kFoldersToObserve = sourcekeys::kFoldersToObserve;

double cpuSeconds()
{
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool makeFolder(const QString &path, mode_t mode = 0755)
{
    if (!QDir().mkpath(path))
        return false;
    ::chmod(platform::bytesOfPath(path).constData(), mode);
    return true;
}

// HOME and the XDG folders below homeDir, before Qt reads any of them.
bool installHome(const QString &homeDir)
{
    const struct
    {
        const char *name;
        const char *below;
        mode_t mode;
    } folders[] = {
        {"HOME", "", 0755},
        {"XDG_CONFIG_HOME", "/.config", 0755},
        {"XDG_DATA_HOME", "/.local/share", 0755},
        {"XDG_CACHE_HOME", "/.cache", 0755},
        {"XDG_RUNTIME_DIR", "/.runtime", 0700},
    };
    for (const auto &folder : folders) {
        const QString path = homeDir + QString::fromLatin1(folder.below);
        if (!makeFolder(path, folder.mode))
            return false;
        qputenv(folder.name, platform::bytesOfPath(path));
    }
    return true;
}

// The stored entry of a folder source as the registry keeps it once its first
// watch has started: a bookmark, switched on and started (a switched-on source
// has always been started once), the default criteria, nothing excluded.
QVariantMap newEntry(const QString &folder)
{
    return benchsupport::newSourceEntry(folder, true, true);
}

std::shared_ptr<QVSourceItem> listedSource(const QVSourcesCntrl &registry, const QString &folder)
{
    const std::optional<QVSourcesCntrl::SourceItems> items = registry.sourceItems();
    if (!items)
        return nullptr;
    for (const std::shared_ptr<QVSourceItem> &item : *items) {
        if (QDir::cleanPath(item->url().toLocalFile()) == folder)
            return item;
    }
    return nullptr;
}

bool writeGroups(const QString &path, const std::map<quint64, QStringList> &groups)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    bool first = true;
    for (const auto &[id, files] : groups) {
        if (!first)
            file.write("\n");
        first = false;
        for (const QString &member : files)
            file.write(platform::bytesOfPath(member) + '\n');
    }
    return file.commit();
}

// However large the tree, a run that takes this long has hung.
constexpr std::chrono::milliseconds kDeadline{15 * 60 * 1000};

struct Counts
{
    int fullIndexes = 0; // started
    int passes = 0;      // "searchDidEnd"
    int completed = 0;   // "searchDidComplete"
    int freed = 0;       // "freeDupesMemory"
    int liveUpdates = 0; // update jobs of the live index once the full index began (files changed on disk)
    int results() const { return completed + freed; }
    bool operator==(const Counts &) const = default;
};

// Runs the event loop until nothing runs, waits or is queued for the source
// and the counts stayed the same over a few polls; false when the deadline
// passed first. The main thread must keep serving: the jobs and the search
// hand their work to it.
bool settle(const QVSourcesCntrl &registry, QVSourceItem &source, const Counts &counts, const QElapsedTimer &wall)
{
    const auto quiet = [&] {
        return !source.isIndexing() && !source.isSearching() && !source.isUpadingIndex()
               && !source.searcher()->isRunning() && source.indexer()->waitUntilIdle(std::chrono::milliseconds(0))
               && registry.itemsToIndex().isEmpty() && searchOperationQueue().operationCount() == 0
               && sourcesOperationQueue().operationCount() == 0;
    };
    Counts seen = counts;
    int quietPolls = 0;
    while (wall.elapsed() < kDeadline.count()) {
        QEventLoop pause;
        QTimer::singleShot(10, &pause, &QEventLoop::quit);
        pause.exec();
        if (!quiet() || !(counts == seen)) {
            quietPolls = 0;
            seen = counts;
        } else if (++quietPolls == 3) {
            return true;
        }
    }
    return false;
}

// Headless: what the user would be told goes to stderr, answered at once.
class PrintingAlertPresenter : public platform::AlertPresenter
{
public:
    void open(const platform::AlertRequest &request, Answered answered) override
    {
        std::fprintf(stderr, "velmora: alert: %s %s\n", qPrintable(request.title), qPrintable(request.informativeText));
        answered(platform::AlertAnswer{1000, false});
    }
};

int usage(const char *program)
{
    std::fprintf(stderr, "usage: %s --tree DIR --home HOMEDIR [--print-groups FILE] [--live-changes]\n", program);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QString treeArg, homeArg, groupsPath;
    bool liveChanges = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--tree") == 0 && i + 1 < argc)
            treeArg = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(arg, "--home") == 0 && i + 1 < argc)
            homeArg = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(arg, "--print-groups") == 0 && i + 1 < argc)
            groupsPath = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(arg, "--live-changes") == 0)
            liveChanges = true;
        else
            return usage(argv[0]);
    }
    if (treeArg.isEmpty() || homeArg.isEmpty())
        return usage(argv[0]);
    const QString tree = QDir::cleanPath(QFileInfo(treeArg).absoluteFilePath());
    if (!QFileInfo(tree).isDir()) {
        std::fprintf(stderr, "%s is not a folder\n", qPrintable(tree));
        return 2;
    }
    if (!groupsPath.isEmpty())
        groupsPath = QFileInfo(groupsPath).absoluteFilePath();
    if (!installHome(QDir::cleanPath(QFileInfo(homeArg).absoluteFilePath()))) {
        std::fprintf(stderr, "cannot make the folders below %s\n", qPrintable(homeArg));
        return 2;
    }
    // Headless: no platform plugin, fonts or widgets. Started and ended with
    // every run, they would be timed as part of an index that, in the running
    // application, finds them up already (and their start and end cost as
    // much as the index of a small tree).
    QCoreApplication app(argc, argv);
    // Ended before the locals below and the statics go: no job outlives them.
    platform::ProcessLifetime lifetime;
    platform::setCurrentAlertPresenter(std::make_shared<PrintingAlertPresenter>());

    QElapsedTimer wall;
    wall.start();
    const double cpuStart = cpuSeconds();

    // The source entry, stored once; a later run finds it with its index and
    // forgets the stream's position, as the re-index command does, so that
    // the watcher started at launch asks for the full index. The registry
    // alone requests it, as in the application: one full index, one search.
    platform::UserDefaults &defaults = platform::standardUserDefaults();
    bool stored = false;
    defaults.updateArray(kFoldersToObserve, [&](QVariantList &entries) {
        if (entries.isEmpty()) {
            entries.append(newEntry(tree));
            stored = true;
            return;
        }
        QVariantMap entry = entries.at(0).toMap();
        entry.insert(QString(sourcekeys::kSinceWhen), QVariant::fromValue<quint64>(0));
        entry.insert(QString(sourcekeys::kUUIDString), QString());
        entries[0] = entry;
    });
    defaults.synchronize();

    // What the index and its search did, counted on this thread.
    QEventLoop loop;
    Counts counts;
    bool indexStopped = false;
    double indexSeconds = 0;
    std::map<quint64, QStringList> groups;
    std::shared_ptr<QVSourceItem> source;
    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    // The observers go before what they count: a late post finds none.
    struct Observers
    {
        platform::NotificationCenter &center;
        const std::shared_ptr<QVSourceItem> &source;
        ~Observers()
        {
            center.removeObserver(this);
            if (source)
                source->removeObserver(this);
        }
    } observers{center, source};
    const auto isSource = [&](const platform::Notification &n) {
        return source && n.object() == platform::NotificationObject(source.get());
    };
    center.addObserver(
        QString(searchkeys::kSearchDidComplete), nullptr,
        [&](const platform::Notification &n) {
            if (!isSource(n))
                return;
            ++counts.completed;
            const auto list =
                platform::sharedFromVariant<FoundNodeList>(n.userInfo().value(QString(searchkeys::kResultFoundItems)));
            if (!list)
                return;
            const FoundNodeList taken = list->take();
            if (counts.completed > 1)
                return; // a second result for the same index is a fault, not more groups
            for (const FoundNodeCell *cell = taken.first(); cell; cell = cell->next)
                groups[cell->node->groupID] << cell->node->item.path();
        },
        &observers);
    center.addObserver(
        QString(searchkeys::kFreeDupesMemory), nullptr,
        [&](const platform::Notification &n) {
            if (isSource(n))
                platform::runOnMain([&] { ++counts.freed; });
        },
        &observers);
    center.addObserver(
        QString(searchkeys::kSearchDidEnd), nullptr,
        [&](const platform::Notification &n) {
            if (isSource(n))
                platform::runOnMain([&] {
                    ++counts.passes;
                    loop.quit();
                });
        },
        &observers);

    const std::shared_ptr<QVSourcesCntrl> registry = QVSourcesCntrl::initWithDictionary({});
    source = listedSource(*registry, tree);
    if (!source) {
        std::fprintf(stderr, "the source %s was not loaded from the settings in %s\n", qPrintable(tree),
                     qPrintable(homeArg));
        return 1;
    }
    const bool reindex = !stored && QFileInfo(source->databaseFilePath()).isFile();
    // Set on this thread when a full index starts and when it ends, before
    // "wholeIndexDidStop" and after the summary was applied.
    source->addObserver(
        QStringLiteral("isWholeIndexing"),
        [&](const platform::KeyValueObserving::Change &change) {
            const bool now = change.newValue.toBool();
            if (now == change.oldValue.toBool())
                return;
            if (now) {
                ++counts.fullIndexes;
                return;
            }
            indexSeconds = double(wall.nsecsElapsed()) / 1e9;
            if (source->indexWasStopped()) {
                indexStopped = true;
                loop.quit();
            }
        },
        &observers);
    // The watcher may have asked before the observer was in place.
    if (source->isWholeIndexing())
        ++counts.fullIndexes;
    source->addObserver(
        QStringLiteral("isUpadingIndex"),
        [&](const platform::KeyValueObserving::Change &change) {
            if (change.newValue.toBool() && !change.oldValue.toBool() && counts.fullIndexes > 0)
                ++counts.liveUpdates;
        },
        &observers);

    QTimer::singleShot(kDeadline, &loop, &QEventLoop::quit);
    loop.exec();
    const double totalSeconds = double(wall.nsecsElapsed()) / 1e9;
    // On the wall clock, so that the harness can time launch-to-result, the
    // wait a user has before the groups show (start-up included, exit not).
    timespec resultShown{};
    clock_gettime(CLOCK_REALTIME, &resultShown);

    // Whatever the index set going ends before the counts are read, a second
    // search included; and the pass and the jobs end before the objects go.
    QVSearchCntrl *searcher = source->searcher();
    const bool settled = settle(*registry, *source, counts, wall);
    searchOperationQueue().waitUntilAllOperationsAreFinished();
    defaults.synchronize();

    const char *failure = nullptr;
    if (indexStopped)
        failure = "was stopped";
    else if (counts.fullIndexes == 0)
        failure = "never started";
    else if (counts.passes == 0)
        failure = "ended without a search";
    else if (counts.results() == 0)
        failure = "ended with a search that handed on no result";
    if (failure) {
        std::fprintf(stderr, "velmora: the index of %s %s\n", qPrintable(tree), failure);
        return 1;
    }
    if (counts.fullIndexes != 1) {
        std::fprintf(stderr,
                     "velmora: FAILED: %s was indexed in full %d times in one run (expected once); the groups of "
                     "their searches are not merged\n",
                     qPrintable(tree), counts.fullIndexes);
        return 1;
    }
    // Searches beyond the first are those the live index's jobs may start.
    const int allowed = 1 + (liveChanges ? counts.liveUpdates : 0);
    if (counts.passes < 1 || counts.passes > allowed || counts.results() < 1 || counts.results() > allowed) {
        std::fprintf(stderr,
                     "velmora: FAILED: one full index of %s was followed by %d searches (\"searchDidComplete\" %d, "
                     "\"freeDupesMemory\" %d; expected exactly one, with --live-changes one more at most for each "
                     "of the %d live updates); their groups are not merged\n",
                     qPrintable(tree), counts.passes, counts.completed, counts.freed, counts.liveUpdates);
        return 1;
    }
    if (counts.passes > 1)
        std::fprintf(stderr, "velmora: %d more searches followed %d live updates (files changed on disk)\n",
                     counts.passes - 1, counts.liveUpdates);
    if (!settled) {
        std::fprintf(stderr, "velmora: the index of %s did not come to rest within %lld s\n", qPrintable(tree),
                     static_cast<long long>(kDeadline.count() / 1000));
        return 1;
    }
    const QVSearchCntrl::PassSummary pass = searcher->lastPassSummary();
    // Then every thread of the sources ends (watcher, further passes and
    // indexes, jobs) before main returns and the statics go.
    const bool quiet = registry->quiesceSources(std::chrono::seconds(30));
    if (!quiet) {
        std::fprintf(stderr, "velmora: the sources did not come to rest at exit\n");
        std::fflush(stderr);
        std::_Exit(1); // returning would destroy the statics under the threads still running
    }
    if (!groupsPath.isEmpty() && !writeGroups(groupsPath, groups)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(groupsPath));
        return 1;
    }

    quint64 files = 0;
    for (const auto &[id, members] : groups)
        files += quint64(members.size());
    std::fprintf(stderr,
                 "velmora %s: %llu files indexed, %zu groups of %llu files | index %.3f s, search %.3f s "
                 "(read %.3f, reset %.3f, tests and grouping %.3f), total %.3f s, cpu %.3f s, peak RSS %.0f MB\n",
                 reindex ? "reindex" : "first index", static_cast<unsigned long long>(source->itemsCount()),
                 groups.size(), static_cast<unsigned long long>(files), indexSeconds, pass.totalSeconds,
                 pass.readSeconds, pass.resetSeconds, pass.prepareSeconds + pass.groupSeconds, totalSeconds,
                 cpuSeconds() - cpuStart, benchsupport::peakMB());
    std::fprintf(stderr, "velmora %s: groups shown at %lld.%09ld s of the wall clock\n",
                 reindex ? "reindex" : "first index", static_cast<long long>(resultShown.tv_sec), resultShown.tv_nsec);
    return 0;
}
