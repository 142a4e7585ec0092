// The live index as the application runs it: the source registry
// (QVSourcesCntrl) over a generated source folder, with its real watcher
// (inotify), indexer and search. One program, three modes:
//
//   bench_live_index --mode change [--latency S] [--files N]
//       N files (default 20,000; 1-64 KiB, one in ten a copy) indexed and
//       searched, then 20 changes one at a time - a copy made, a file
//       rewritten, a file deleted, a file renamed, in turn - each timed from
//       its system call to the first search result that shows it (its groups
//       are exactly the expected ones and the index holds the change).
//       Goal: median under 2 s with the default latency of 1 s.
//   bench_live_index --mode restart [--files N]
//       N files of 1 KiB (default 200,000) indexed, the application quit (the
//       watcher stores its position), then three launches of a new process
//       over the same settings: time from making the registry to the
//       replay's "needSearching" and to the end of that search. Checks that
//       no index job ran and nothing was hashed, that the rows and the summary
//       are as before (all columns but the search's own group numbers and
//       duplicate counts), and counts the commits that changed the file (the
//       header's change counter). Goal: replay under 5 s.
//   bench_live_index --mode copy [--latency S] [--files N]
//       An indexed, watched source of 2,000 files; N files (default 10,000,
//       1-8 KiB) written into it as fast as possible, half into five new
//       folders and half into the existing ones; then N more written outside
//       and moved in with one rename of their folder. Each timed until the
//       row count of "QVVfiles" (read-only connection, every 50 ms) holds them
//       all; after at most 60 s the rows are compared with the files on disk.
//
//   bench_live_index [--latency S] [--base DIR]
//       the three modes above, each in a process of its own (what `make bench` runs)
//
//   --base DIR    where the temporary tree, HOME and index go (default $TMPDIR)
//
// Figures are printed as name=value lines at the end of each mode. Exit
// status: 0, 1 when a check failed or a goal was missed, 2 for bad arguments
// or set-up failures. Each mode takes well under a minute on a 15-core machine.
#include "BenchSupport.h"
#include "library/FileMD5HashCreateWithPath.h"
#include "library/QVFilesUtilities.h"
#include "platform/files/Bookmark.h"
#include "platform/PathBytes.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/OperationQueue.h"
#include "platform/volumes/MountWatcher.h"
#include "sources/indexer/QVIndexerCntrl.h"
#include "sources/indexer/QVIndexerKeys.h"
#include "sources/model/QVCriteria.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/registry/QVSourcesCntrl.h"
#include "sources/search/FoundNodeList.h"
#include "sources/search/QVSearchCntrl.h"
#include "sources/search/QVSearchKeys.h"
#include "sources/watcher/QVDirectoryWatcher.h"
#include "sources/watcher/QVWatcherKeys.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const QString kFoldersToObserve = sourcekeys::kFoldersToObserve;
const QString kStartFirstObservation = sourcekeys::kStartFirstObservation;
const QString kNeedToBeReindexed{indexerkeys::kNeedToBeReindexed};
const QString kNeedSearching = watcherkeys::kNeedSearching;
const QString kUpdateStatus = watcherkeys::kUpdateStatusOfWatchedFolder;
const QString kWholeIndexDidStop{indexerkeys::kWholeIndexDidStop};
const QString kSearchDidComplete = QString(searchkeys::kSearchDidComplete);
const QString kFreeDupesMemory = QString(searchkeys::kFreeDupesMemory);
const QString kSearchDidEnd = QString(searchkeys::kSearchDidEnd);
const QString kItemsDidList = QString(searchkeys::kItemsDidList);
constexpr int kFilesPerFolder = 500;
constexpr int kRelaunches = 3;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double maximum(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

void figure(const char *name, double value)
{
    std::printf("%s=%.3f\n", name, value);
}

void figure(const char *name, qint64 value)
{
    std::printf("%s=%lld\n", name, static_cast<long long>(value));
}

// ---- Files ------------------------------------------------------------------------------

quint64 mix(quint64 x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// The bytes of content number id: its own xorshift stream, so two numbers
// never give the same bytes.
QByteArray contentOf(quint64 id, qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    quint64 state = mix(id) | 1;
    for (qint64 k = 0; k < size; k += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(data.data() + k, &state, size_t(std::min<qint64>(8, size - k)));
    }
    return data;
}

bool writeFile(const QString &path, const QByteArray &data, int flags = O_CREAT | O_EXCL)
{
    const int fd = ::open(platform::bytesOfPath(path).constData(), O_WRONLY | O_CLOEXEC | flags, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, data.constData(), size_t(data.size())) == ssize_t(data.size());
    return ::close(fd) == 0 && written;
}

bool makeFolder(const QString &path)
{
    return ::mkdir(platform::bytesOfPath(path).constData(), 0755) == 0 || QFileInfo(path).isDir();
}

// The regular files below root as partial paths ("/d000/f1.dat").
QSet<QString> filesOnDisk(const QString &root)
{
    QSet<QString> files;
    QDirIterator it(root, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(it.next().mid(root.size()));
    return files;
}

// "rchar" of /proc/self/io: bytes this process got from read() and its kin.
qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// ---- Home and settings ----------------------------------------------------------------------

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

// The entry of a folder the user has just added and not switched on yet, so
// that its watcher starts with the latency set on the registry.
void storeNewSource(const QString &folder)
{
    const QVariantMap entry = benchsupport::newSourceEntry(folder, false, false);
    platform::UserDefaults &defaults = platform::standardUserDefaults();
    defaults.updateArray(kFoldersToObserve, [&](QVariantList &entries) { entries = {entry}; });
    defaults.synchronize();
}

QVariantMap storedEntry()
{
    const QVariantList entries = platform::standardUserDefaults().arrayForKey(kFoldersToObserve);
    return entries.isEmpty() ? QVariantMap() : entries.first().toMap();
}

// ---- Waiting --------------------------------------------------------------------------------

// Runs the event loop (which the main-thread posts need) until cond() holds.
bool waitFor(const std::function<bool()> &cond, Clock::duration timeout)
{
    if (cond())
        return true;
    const Clock::time_point deadline = Clock::now() + timeout;
    bool met = false;
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (cond()) {
            met = true;
            loop.quit();
        } else if (Clock::now() >= deadline) {
            loop.quit();
        }
    });
    timer.start();
    loop.exec();
    return met;
}

// ---- Notifications --------------------------------------------------------------------------

using Groups = QList<QStringList>; // each group's partial paths sorted, the groups sorted

// What the registry, the watcher, the indexer and the search posted, with the
// time of each post. Posts come from several threads.
class Events
{
public:
    struct Result
    {
        Clock::time_point at;
        Groups groups;
    };

    explicit Events(const QString &root) : m_root(root)
    {
        platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
        for (const QString &name :
             {kNeedToBeReindexed, kNeedSearching, kUpdateStatus, kWholeIndexDidStop, kSearchDidEnd, kFreeDupesMemory}) {
            center.addObserver(
                name, nullptr,
                [this, name](const platform::Notification &) {
                    const Clock::time_point now = Clock::now();
                    std::lock_guard lock(m_mutex);
                    m_times[name].push_back(now);
                    if (name == kFreeDupesMemory)
                        m_results.push_back({now, {}});
                },
                this);
        }
        // On the main thread; answered as the result controller does.
        center.addObserver(
            kSearchDidComplete, nullptr,
            [this](const platform::Notification &n) {
                const Clock::time_point now = Clock::now();
                Result result{now, {}};
                if (const auto list = platform::sharedFromVariant<FoundNodeList>(
                        n.userInfo().value(QString(searchkeys::kResultFoundItems)))) {
                    FoundNodeList taken = list->take();
                    std::map<quint64, QStringList> byGroup;
                    for (const FoundNodeCell *cell = taken.first(); cell; cell = cell->next)
                        byGroup[cell->node->groupID] << cell->node->item.path().mid(m_root.size());
                    for (auto &[id, members] : byGroup) {
                        members.sort();
                        result.groups << members;
                    }
                    std::sort(result.groups.begin(), result.groups.end());
                }
                {
                    std::lock_guard lock(m_mutex);
                    m_times[kSearchDidComplete].push_back(now);
                    m_results.push_back(std::move(result));
                }
                platform::NotificationCenter::defaultCenter().post(kItemsDidList, n.object());
            },
            this);
    }
    ~Events() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
    Events(const Events &) = delete;
    Events &operator=(const Events &) = delete;

    qint64 count(const QString &name) const
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_times.find(name);
        return it == m_times.end() ? 0 : qint64(it->second.size());
    }
    // The first post of name at or after from.
    std::optional<Clock::time_point> firstAfter(const QString &name, Clock::time_point from) const
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_times.find(name);
        if (it == m_times.end())
            return std::nullopt;
        for (const Clock::time_point t : it->second)
            if (t >= from)
                return t;
        return std::nullopt;
    }
    qint64 resultCount() const
    {
        std::lock_guard lock(m_mutex);
        return qint64(m_results.size());
    }
    Result result(qint64 i) const
    {
        std::lock_guard lock(m_mutex);
        return m_results.at(std::size_t(i));
    }

private:
    QString m_root;
    mutable std::mutex m_mutex;
    std::map<QString, std::vector<Clock::time_point>> m_times;
    std::vector<Result> m_results;
};

// Counts of the posts that tell the work done: taken before, read after.
struct Work
{
    qint64 batches = 0, jobs = 0, searches = 0, reindex = 0;

    static Work now(const Events &events)
    {
        return {events.count(kUpdateStatus), events.count(kWholeIndexDidStop), events.count(kSearchDidEnd),
                events.count(kNeedToBeReindexed)};
    }
    Work since(const Work &before) const
    {
        return {batches - before.batches, jobs - before.jobs, searches - before.searches, reindex - before.reindex};
    }
};

QByteArray groupsDigest(const Groups &groups)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (const QStringList &group : groups)
        hash.addData(group.join(QLatin1Char('\n')).toUtf8() + "\n\n");
    return hash.result().toHex();
}

// ---- The index, read from outside ---------------------------------------------------------

class IndexReader
{
public:
    explicit IndexReader(const QString &path)
    {
        if (sqlite3_open_v2(platform::bytesOfPath(path).constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
            return;
        }
        sqlite3_busy_timeout(m_db, 2000);
    }
    ~IndexReader() { sqlite3_close(m_db); }
    IndexReader(const IndexReader &) = delete;
    IndexReader &operator=(const IndexReader &) = delete;

    bool isOpen() const { return m_db != nullptr; }

    // -1 when the count could not be read (the store held its lock too long).
    qint64 rowCount() const
    {
        qint64 count = -1;
        query("SELECT count(*) FROM QVVfiles", {}, [&](sqlite3_stmt *s) { count = sqlite3_column_int64(s, 0); });
        return count;
    }
    // The size the row of a partial path holds; none without a row.
    std::optional<qint64> sizeOf(const QString &partialPath) const
    {
        std::optional<qint64> size;
        query("SELECT tot_size FROM QVVfiles WHERE partial_path = ?", partialPath,
              [&](sqlite3_stmt *s) { size = sqlite3_column_int64(s, 0); });
        return size;
    }
    QSet<QString> partialPaths() const
    {
        QSet<QString> paths;
        query("SELECT partial_path FROM QVVfiles", {}, [&](sqlite3_stmt *s) {
            paths.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0))));
        });
        return paths;
    }
    // MD5 over every value the statement answers, in its order; empty on failure.
    QByteArray digest(const char *sql) const
    {
        QCryptographicHash hash(QCryptographicHash::Md5);
        const bool ok = query(sql, {}, [&](sqlite3_stmt *s) {
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                const char type = char('0' + sqlite3_column_type(s, c));
                hash.addData(QByteArrayView(&type, 1));
                const auto *bytes = static_cast<const char *>(sqlite3_column_blob(s, c));
                hash.addData(QByteArrayView(bytes, sqlite3_column_bytes(s, c)));
                hash.addData(QByteArrayView("\0", 1));
            }
        });
        return ok ? hash.result().toHex() : QByteArray();
    }

private:
    bool query(const char *sql, const QString &bound, const std::function<void(sqlite3_stmt *)> &row) const
    {
        sqlite3_stmt *stmt = nullptr;
        if (!m_db || sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return false;
        const QByteArray utf8 = bound.toUtf8();
        if (!bound.isNull())
            sqlite3_bind_text(stmt, 1, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            row(stmt);
        sqlite3_finalize(stmt);
        return rc == SQLITE_DONE;
    }

    sqlite3 *m_db = nullptr;
};

// The "file change counter" of the database header: SQLite adds one for every
// write transaction it commits (rollback journal, which the index uses).
qint64 changeCounter(const QString &databasePath)
{
    QFile file(databasePath);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(24))
        return -1;
    const QByteArray bytes = file.read(4);
    if (bytes.size() != 4)
        return -1;
    return (qint64(quint8(bytes[0])) << 24) | (quint8(bytes[1]) << 16) | (quint8(bytes[2]) << 8) | quint8(bytes[3]);
}

// What a replay must leave as it was: every column of the rows and of the
// summary except those the search itself writes (group numbers, duplicate counts).
struct IndexState
{
    QByteArray rows, summary;
    qint64 counter = -1;

    static IndexState of(const QString &databasePath)
    {
        IndexReader reader(databasePath);
        return {reader.digest("SELECT file_ID, partial_path, tot_size, file_modified_date, hash, "
                              "duplicate_is_accepted, duplicate_accepted_date, hidden_by_the_system FROM QVVfiles "
                              "ORDER BY partial_path"),
                reader.digest("SELECT folder_path, tot_size, items_count, last_file_id, index_stopped FROM QVVinfo "
                              "ORDER BY folder_path"),
                changeCounter(databasePath)};
    }
};

// ---- The registry ---------------------------------------------------------------------------

struct Launch
{
    std::shared_ptr<QVSourcesCntrl> registry;
    std::shared_ptr<QVSourceItem> record;
};

// Nothing queued, running, parked or about to be searched.
bool isQuiet(const Launch &launch)
{
    QVSourceItem &record = *launch.record;
    return !record.isIndexing() && !record.isUpadingIndex() && !record.isSearching() && !record.searcher()->isRunning()
           && !record.waitingItems() && !launch.registry->itemsToChange() && record.indexer()->waitUntilIdle(0ms);
}

// Quiet for a whole `stable` in a row (a batch may still be on its way).
bool waitQuiet(const Launch &launch, Clock::duration stable, Clock::duration timeout)
{
    std::optional<Clock::time_point> quietSince;
    return waitFor(
        [&] {
            if (!isQuiet(launch)) {
                quietSince.reset();
                return false;
            }
            if (!quietSince)
                quietSince = Clock::now();
            return Clock::now() - *quietSince >= stable;
        },
        timeout);
}

// Stops as the application does at quit, then lets every job and pass end.
void quit(Launch &launch)
{
    if (!launch.registry)
        return;
    const QList<QVSourcesCntrl::ObservedLocation> running = launch.registry->observedLocations();
    launch.registry->applicationWillTerminate();
    for (const auto &location : running)
        if (location.watcher)
            location.watcher->waitUntilFinished(10s);
    if (launch.record)
        waitQuiet(launch, 100ms, 60s);
    searchOperationQueue().waitUntilAllOperationsAreFinished();
    sourcesOperationQueue().waitUntilAllOperationsAreFinished();
    platform::standardUserDefaults().synchronize();
    launch.registry->setMountWatcher(nullptr);
    launch.record.reset();
    launch.registry.reset();
}

struct FirstIndex
{
    double indexSeconds = 0, searchSeconds = 0;
    Groups groups;
};

// The registry over the stored new source, which the user then switches on:
// its watcher asks for the full index, which ends with a search.
std::optional<FirstIndex> launchAndIndex(Launch &launch, const QString &tree, double latency, Events &events)
{
    launch.registry = QVSourcesCntrl::initWithDictionary({});
    launch.registry->setWatcherLatency(latency);
    launch.record = launch.registry->sourceItemWithPath(tree);
    if (!launch.record) {
        std::fprintf(stderr, "the source %s was not listed\n", qPrintable(tree));
        return std::nullopt;
    }
    const Clock::time_point start = Clock::now();
    platform::NotificationCenter::defaultCenter().post(
        kStartFirstObservation, kStartFirstObservation,
        {{sourcekeys::kSourceItem, platform::variantFromPointer(launch.record)}});
    if (!waitFor([&] { return events.resultCount() > 0; }, 15min)) {
        std::fprintf(stderr, "the first index and search did not end\n");
        return std::nullopt;
    }
    FirstIndex first;
    const auto indexed = events.firstAfter(kWholeIndexDidStop, start);
    const Events::Result result = events.result(0);
    first.indexSeconds = indexed ? seconds(*indexed - start) : 0;
    first.searchSeconds = indexed ? seconds(result.at - *indexed) : 0;
    first.groups = result.groups;
    const QList<QVSourcesCntrl::ObservedLocation> watchers = launch.registry->observedLocations();
    if (watchers.isEmpty() || !watchers.first().watcher || !watchers.first().watcher->waitUntilWatching(60s)) {
        std::fprintf(stderr, "the source is not watched\n");
        return std::nullopt;
    }
    waitQuiet(launch, 500ms, 5min);
    return first;
}

// ---- Mode "change" --------------------------------------------------------------------------

// What is on disk: partial path -> content number; sizes by content number.
struct Model
{
    QHash<QString, quint64> contentOfPath;
    QHash<quint64, qint64> sizeOfContent;

    Groups groups() const
    {
        QHash<quint64, QStringList> byContent;
        for (auto it = contentOfPath.cbegin(); it != contentOfPath.cend(); ++it)
            byContent[it.value()] << it.key();
        Groups groups;
        for (QStringList &members : byContent) {
            if (members.size() < 2)
                continue;
            members.sort();
            groups << members;
        }
        std::sort(groups.begin(), groups.end());
        return groups;
    }
    // Paths whose content is held by exactly `members` files, sorted.
    QStringList pathsInGroupsOf(qsizetype members) const
    {
        QHash<quint64, qsizetype> counts;
        for (const quint64 id : contentOfPath)
            ++counts[id];
        QStringList paths;
        for (auto it = contentOfPath.cbegin(); it != contentOfPath.cend(); ++it)
            if (counts.value(it.value()) == members)
                paths << it.key();
        paths.sort();
        return paths;
    }
};

qint64 changeSizeOf(quint64 id)
{
    return 1024 * qint64(1 + mix(id ^ 0x5bd1e995u) % 64); // 1 KiB to 64 KiB
}

bool writeChangeTree(const QString &tree, int files, Model *model)
{
    for (int i = 0; i < files; ++i) {
        const QString folder = QStringLiteral("/d%1").arg(i / kFilesPerFolder, 3, 10, QLatin1Char('0'));
        if (i % kFilesPerFolder == 0 && !makeFolder(tree + folder))
            return false;
        // One file in ten is a copy of the file seven before it (never a copy itself).
        const quint64 id = i % 10 == 9 ? quint64(i - 7) : quint64(i);
        const qint64 size = changeSizeOf(id);
        const QString partial = QStringLiteral("%1/f%2.dat").arg(folder).arg(i, 5, 10, QLatin1Char('0'));
        if (!writeFile(tree + partial, contentOf(id, size)))
            return false;
        model->contentOfPath.insert(partial, id);
        model->sizeOfContent.insert(id, size);
    }
    return true;
}

QString folderOf(const QString &partial)
{
    return partial.left(partial.lastIndexOf(QLatin1Char('/')));
}

int runChange(const QString &base, double latency, int files)
{
    QTemporaryDir dir(base + QStringLiteral("/live_index-XXXXXX"));
    const QString tree = dir.filePath(QStringLiteral("tree"));
    if (!dir.isValid() || !makeFolder(tree)) {
        std::fprintf(stderr, "cannot make a folder below %s\n", qPrintable(base));
        return 2;
    }
    Model model;
    std::printf("writing %d files of 1-64 KiB below %s...\n", files, qPrintable(tree));
    std::fflush(stdout);
    if (!writeChangeTree(tree, files, &model)) {
        std::fprintf(stderr, "cannot write the tree\n");
        return 2;
    }
    storeNewSource(tree);
    Events events(tree);
    Launch launch;
    const std::optional<FirstIndex> first = launchAndIndex(launch, tree, latency, events);
    if (!first) {
        quit(launch);
        return 2;
    }
    std::printf("first index %.3f s, its search %.3f s, %lld groups\n", first->indexSeconds, first->searchSeconds,
                static_cast<long long>(first->groups.size()));
    if (first->groups != model.groups()) {
        std::fprintf(stderr, "the first search found %lld groups, the files make %lld\n",
                     static_cast<long long>(first->groups.size()), static_cast<long long>(model.groups().size()));
        quit(launch);
        return 1;
    }
    IndexReader reader(launch.record->databasePath());

    constexpr int kChanges = 20;
    const char *const kinds[] = {"copy", "modify", "delete", "rename"};
    std::vector<double> resultTimes, deliveryTimes;
    Work total;
    int failed = 0;
    QSet<QString> touched;
    quint64 pick = 1;
    // A path of the list not touched by an earlier change, chosen by a fixed sequence.
    auto choose = [&](const QStringList &paths, const std::function<bool(const QString &)> &fits = {}) {
        for (qsizetype tries = 0; tries < paths.size(); ++tries) {
            const QString &path = paths.at(qsizetype(mix(pick++) % quint64(paths.size())));
            if (!touched.contains(path) && (!fits || fits(path)))
                return path;
        }
        return QString();
    };

    for (int n = 0; n < kChanges; ++n) {
        const int kind = n % 4;
        QString target, subject;
        std::function<bool()> indexHolds;
        std::function<bool()> act;
        if (kind == 0) { // a copy of a file that had none
            subject = choose(model.pathsInGroupsOf(1));
            target = QStringLiteral("%1/copy_%2.dat").arg(folderOf(subject)).arg(n, 2, 10, QLatin1Char('0'));
            const quint64 id = model.contentOfPath.value(subject);
            const QByteArray data = contentOf(id, model.sizeOfContent.value(id));
            model.contentOfPath.insert(target, id);
            act = [=] { return writeFile(tree + target, data); };
            indexHolds = [&reader, target] { return reader.sizeOf(target).has_value(); };
        } else if (kind == 1) { // a file rewritten with the content of another of another size
            target = choose(model.pathsInGroupsOf(1));
            const qint64 oldSize = model.sizeOfContent.value(model.contentOfPath.value(target));
            subject = choose(model.pathsInGroupsOf(1), [&](const QString &p) {
                return p != target && model.sizeOfContent.value(model.contentOfPath.value(p)) != oldSize;
            });
            const quint64 id = model.contentOfPath.value(subject);
            const qint64 size = model.sizeOfContent.value(id);
            const QByteArray data = contentOf(id, size);
            model.contentOfPath.insert(target, id);
            act = [=] { return writeFile(tree + target, data, O_TRUNC); };
            indexHolds = [&reader, target, size] { return reader.sizeOf(target) == size; };
        } else if (kind == 2) { // one of a pair deleted
            target = choose(model.pathsInGroupsOf(2));
            model.contentOfPath.remove(target);
            act = [=] { return ::unlink(platform::bytesOfPath(tree + target).constData()) == 0; };
            indexHolds = [&reader, target] { return !reader.sizeOf(target).has_value(); };
        } else { // one of a pair renamed in its folder
            subject = choose(model.pathsInGroupsOf(2));
            target = QStringLiteral("%1/renamed_%2.dat").arg(folderOf(subject)).arg(n, 2, 10, QLatin1Char('0'));
            model.contentOfPath.insert(target, model.contentOfPath.take(subject));
            act = [=] {
                const QByteArray from = platform::bytesOfPath(tree + subject);
                return ::rename(from.constData(), platform::bytesOfPath(tree + target).constData()) == 0;
            };
            indexHolds = [&reader, subject, target] {
                return !reader.sizeOf(subject).has_value() && reader.sizeOf(target).has_value();
            };
        }
        if (target.isEmpty() || (kind != 2 && subject.isEmpty())) {
            std::fprintf(stderr, "no file left to change\n");
            ++failed;
            break;
        }
        touched << target << subject;
        const Groups expected = model.groups();
        const Work before = Work::now(events);
        qint64 seen = events.resultCount();
        qint64 early = 0; // results with the expected groups before the index held the change
        std::optional<Clock::time_point> matched;

        const Clock::time_point start = Clock::now();
        if (!act()) {
            std::fprintf(stderr, "change %d (%s %s) failed: %s\n", n + 1, kinds[kind], qPrintable(target),
                         std::strerror(errno));
            ++failed;
            break;
        }
        waitFor(
            [&] {
                for (; seen < events.resultCount(); ++seen) {
                    const Events::Result result = events.result(seen);
                    if (result.groups != expected)
                        continue;
                    if (!indexHolds()) {
                        ++early;
                        continue;
                    }
                    matched = result.at;
                    return true;
                }
                return false;
            },
            30s);
        const auto delivered = events.firstAfter(kUpdateStatus, start);
        // Each change comes in one delivery; a late one would only add work
        // to the next change, never a false match (it waits for its own groups).
        waitQuiet(launch, 300ms, 60s);
        const Work work = Work::now(events).since(before);
        total = {total.batches + work.batches, total.jobs + work.jobs, total.searches + work.searches,
                 total.reindex + work.reindex};
        if (!matched) {
            std::printf("change %2d %-6s %s: no result with the change within 30 s (%lld early)\n", n + 1, kinds[kind],
                        qPrintable(target), static_cast<long long>(early));
            ++failed;
            continue;
        }
        resultTimes.push_back(seconds(*matched - start));
        if (delivered)
            deliveryTimes.push_back(seconds(*delivered - start));
        std::printf("change %2d %-6s %-26s result %.3f s (batch at %.3f s); %lld batch(es), %lld job(s), "
                    "%lld search(es)%s\n",
                    n + 1, kinds[kind], qPrintable(target), resultTimes.back(),
                    delivered ? seconds(*delivered - start) : -1.0, static_cast<long long>(work.batches),
                    static_cast<long long>(work.jobs), static_cast<long long>(work.searches),
                    early ? " (a result with these groups came before the index held the change)" : "");
        std::fflush(stdout);
    }
    quit(launch);

    const double med = median(resultTimes);
    figure("files", qint64(files));
    figure("latency_s", latency);
    figure("first_index_s", first->indexSeconds);
    figure("first_search_s", first->searchSeconds);
    figure("changes_timed", qint64(resultTimes.size()));
    figure("changes_failed", qint64(failed));
    figure("change_batch_median_s", median(deliveryTimes));
    figure("change_result_median_s", med);
    figure("change_result_max_s", maximum(resultTimes));
    figure("batches", total.batches);
    figure("index_jobs", total.jobs);
    figure("searches", total.searches);
    figure("reindex_requests", total.reindex);
    figure("goal_median_under_2s", qint64(med < 2.0 && failed == 0));
    return failed == 0 && med < 2.0 ? 0 : 1;
}

// ---- Mode "restart" -------------------------------------------------------------------------

bool writeRestartTree(const QString &tree, int files)
{
    for (int i = 0; i < files; ++i) {
        const QString folder = QStringLiteral("%1/d%2").arg(tree).arg(i / kFilesPerFolder, 3, 10, QLatin1Char('0'));
        if (i % kFilesPerFolder == 0 && !makeFolder(folder))
            return false;
        // One file in fifty is a copy of the one before.
        const quint64 id = i % 50 == 49 ? quint64(i - 1) : quint64(i);
        if (!writeFile(QStringLiteral("%1/f%2.dat").arg(folder).arg(i, 6, 10, QLatin1Char('0')), contentOf(id, 1024)))
            return false;
    }
    return true;
}

// The second process: a launch over the stored settings, up to the end of the
// replay's search. Prints name=value lines for the first process.
int runRelaunchedChild(const QString &tree)
{
    std::atomic<qint64> hashed{0};
    QVIndexerCntrl::setContentHashForTesting([&hashed](const QString &path) {
        ++hashed;
        return FileMD5HashCreateWithPath(path, kFileMD5HashChunkSize);
    });
    Events events(tree);
    const qint64 readBefore = bytesRead();
    Launch launch;
    const Clock::time_point start = Clock::now();
    launch.registry = QVSourcesCntrl::initWithDictionary({});
    const double registrySeconds = seconds(Clock::now() - start);
    launch.record = launch.registry->sourceItemWithPath(tree);
    if (!launch.record) {
        std::fprintf(stderr, "the source %s was not listed\n", qPrintable(tree));
        return 2;
    }
    // The replay's search, or whatever the launch did instead.
    std::optional<Clock::time_point> searched;
    waitFor(
        [&] {
            const auto asked = events.firstAfter(kNeedSearching, start);
            if (asked)
                searched = events.firstAfter(kSearchDidEnd, *asked);
            return searched.has_value() || events.count(kNeedToBeReindexed) > 0 || events.count(kUpdateStatus) > 0;
        },
        5min);
    waitQuiet(launch, 1s, 10min); // follow-up jobs, if any, are counted too
    const qint64 readAfter = bytesRead();
    const auto asked = events.firstAfter(kNeedSearching, start);
    const Work work = Work::now(events);
    std::printf("child_registry_s=%.3f\n", registrySeconds);
    std::printf("child_need_searching_s=%.3f\n", asked ? seconds(*asked - start) : -1.0);
    std::printf("child_search_end_s=%.3f\n", searched ? seconds(*searched - start) : -1.0);
    std::printf("child_hashed=%lld\n", static_cast<long long>(hashed.load()));
    std::printf("child_index_jobs=%lld\n", static_cast<long long>(work.jobs));
    std::printf("child_batches=%lld\n", static_cast<long long>(work.batches));
    std::printf("child_reindex_requests=%lld\n", static_cast<long long>(work.reindex));
    std::printf("child_searches=%lld\n", static_cast<long long>(work.searches));
    std::printf("child_read_mib=%.1f\n", double(readAfter - readBefore) / (1024.0 * 1024.0));
    const qint64 results = events.resultCount();
    const QByteArray digest = results > 0 ? groupsDigest(events.result(results - 1).groups) : QByteArray();
    std::printf("child_groups_digest=%s\n", digest.constData());
    std::fflush(stdout);
    quit(launch);
    QVIndexerCntrl::setContentHashForTesting({});
    return 0;
}

int runRestart(const QString &base, int files)
{
    QTemporaryDir dir(base + QStringLiteral("/live_index-XXXXXX"));
    const QString tree = dir.filePath(QStringLiteral("tree"));
    if (!dir.isValid() || !makeFolder(tree)) {
        std::fprintf(stderr, "cannot make a folder below %s\n", qPrintable(base));
        return 2;
    }
    std::printf("writing %d files of 1 KiB below %s...\n", files, qPrintable(tree));
    std::fflush(stdout);
    if (!writeRestartTree(tree, files)) {
        std::fprintf(stderr, "cannot write the tree\n");
        return 2;
    }
    storeNewSource(tree);
    QString databasePath;
    QByteArray groupsBefore;
    {
        Events events(tree);
        Launch launch;
        const std::optional<FirstIndex> first = launchAndIndex(launch, tree, QVDirectoryWatcher::kLatency, events);
        if (!first) {
            quit(launch);
            return 2;
        }
        std::printf("first index %.3f s, its search %.3f s, %lld groups\n", first->indexSeconds, first->searchSeconds,
                    static_cast<long long>(first->groups.size()));
        databasePath = launch.record->databasePath();
        groupsBefore = groupsDigest(first->groups);
        quit(launch);
    }
    if (!storedEntry().contains(sourcekeys::kSinceWhen)) {
        std::fprintf(stderr, "the watcher stored no position at quit\n");
        return 1;
    }

    std::vector<double> needSearching, searchEnd, registry, readMiB;
    qint64 hashed = 0, jobs = 0, batches = 0, reindex = 0, commits = 0;
    bool rowsSame = true, summarySame = true, resultSame = true, complete = true;
    for (int run = 1; run <= kRelaunches; ++run) {
        const IndexState before = IndexState::of(databasePath);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--relaunch-child"), tree});
        if (!child.waitForFinished(15 * 60 * 1000) || child.exitCode() != 0) {
            std::fprintf(stderr, "launch %d failed\n", run);
            return 2;
        }
        QHash<QString, QString> values;
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
        const IndexState after = IndexState::of(databasePath);
        const double asked = values.value(QStringLiteral("child_need_searching_s"), QStringLiteral("-1")).toDouble();
        const double ended = values.value(QStringLiteral("child_search_end_s"), QStringLiteral("-1")).toDouble();
        complete = complete && asked >= 0 && ended >= 0;
        needSearching.push_back(asked);
        searchEnd.push_back(ended);
        registry.push_back(values.value(QStringLiteral("child_registry_s")).toDouble());
        readMiB.push_back(values.value(QStringLiteral("child_read_mib")).toDouble());
        hashed += values.value(QStringLiteral("child_hashed")).toLongLong();
        jobs += values.value(QStringLiteral("child_index_jobs")).toLongLong();
        batches += values.value(QStringLiteral("child_batches")).toLongLong();
        reindex += values.value(QStringLiteral("child_reindex_requests")).toLongLong();
        const qint64 runCommits = after.counter - before.counter;
        commits += runCommits;
        const bool sameRows = !before.rows.isEmpty() && before.rows == after.rows;
        const bool sameSummary = !before.summary.isEmpty() && before.summary == after.summary;
        const bool sameResult = values.value(QStringLiteral("child_groups_digest")).toLatin1() == groupsBefore;
        rowsSame = rowsSame && sameRows;
        summarySame = summarySame && sameSummary;
        resultSame = resultSame && sameResult;
        std::printf("launch %d: registry made in %.3f s, needSearching at %.3f s, search ended at %.3f s; "
                    "%s hashed, %s index job(s), %s batch(es), %.1f MiB read, %lld commit(s); rows %s, summary %s, "
                    "groups %s\n",
                    run, registry.back(), asked, ended, qPrintable(values.value(QStringLiteral("child_hashed"))),
                    qPrintable(values.value(QStringLiteral("child_index_jobs"))),
                    qPrintable(values.value(QStringLiteral("child_batches"))), readMiB.back(),
                    static_cast<long long>(runCommits), sameRows ? "unchanged" : "CHANGED",
                    sameSummary ? "unchanged" : "CHANGED", sameResult ? "as before" : "DIFFER");
        std::fflush(stdout);
    }

    const bool nothingDone = hashed == 0 && jobs == 0 && batches == 0 && reindex == 0;
    qint64 treeBytes = 0;
    for (QDirIterator it(tree, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        it.next();
        treeBytes += it.fileInfo().size();
    }
    const bool fast = maximum(needSearching) < 5.0;
    figure("files", qint64(files));
    figure("launches", qint64(kRelaunches));
    figure("replay_need_searching_median_s", median(needSearching));
    figure("replay_need_searching_max_s", maximum(needSearching));
    figure("replay_search_end_median_s", median(searchEnd));
    figure("replay_search_end_max_s", maximum(searchEnd));
    figure("registry_made_median_s", median(registry));
    figure("read_mib_median", median(readMiB));
    figure("tree_mib", double(treeBytes) / (1024.0 * 1024.0));
    figure("index_file_mib", double(QFileInfo(databasePath).size()) / (1024.0 * 1024.0));
    figure("hashed", hashed);
    figure("index_jobs", jobs);
    figure("batches", batches);
    figure("reindex_requests", reindex);
    figure("db_commits", commits);
    figure("rows_unchanged", qint64(rowsSame));
    figure("summary_unchanged", qint64(summarySame));
    figure("result_unchanged", qint64(resultSame));
    figure("goal_replay_under_5s", qint64(fast && complete));
    return complete && fast && nothingDone && rowsSame && summarySame && resultSame ? 0 : 1;
}

// ---- Mode "copy" ----------------------------------------------------------------------------

qint64 copySizeOf(quint64 id)
{
    return 1024 * qint64(1 + mix(id ^ 0x27d4eb2fu) % 8); // 1 KiB to 8 KiB
}

struct Burst
{
    double writeSeconds = 0;    // from the first write to the last
    double indexedSeconds = -1; // from the first write (or the rename) to all rows
    double afterLastSeconds = -1;
    qint64 lost = 0, extra = 0;
    Work work;
};

// Polls the row count until it reaches `expected` or 60 s passed after the
// writer finished (writtenAtNs: the steady clock then, 0 while it writes);
// then compares the rows with the files on disk.
Burst awaitRows(const Launch &launch, const Events &events, const QString &tree, const IndexReader &reader,
                qint64 expected, Clock::time_point start, const std::atomic<qint64> &writtenAtNs, const Work &before)
{
    Burst burst;
    std::optional<Clock::time_point> all;
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        const qint64 writtenAt = writtenAtNs.load();
        if (writtenAt == 0)
            return;
        if (reader.rowCount() == expected) {
            all = now;
            loop.quit();
        } else if (now - Clock::time_point(Clock::duration(writtenAt)) > 60s) {
            loop.quit();
        }
    });
    timer.start();
    loop.exec();
    const Clock::time_point writtenAt{Clock::duration(writtenAtNs.load())};
    burst.writeSeconds = seconds(writtenAt - start);
    if (all) {
        burst.indexedSeconds = seconds(*all - start);
        burst.afterLastSeconds = seconds(*all - writtenAt);
    }
    waitQuiet(launch, 1500ms, 5min);
    const QSet<QString> onDisk = filesOnDisk(tree);
    const QSet<QString> indexed = reader.partialPaths();
    burst.lost = (onDisk - indexed).size();
    burst.extra = (indexed - onDisk).size();
    burst.work = Work::now(events).since(before);
    return burst;
}

int runCopy(const QString &base, double latency, int files)
{
    constexpr int kInitialFiles = 2000;
    constexpr int kInitialFolders = 20;
    constexpr int kNewFolders = 5;
    QTemporaryDir dir(base + QStringLiteral("/live_index-XXXXXX"));
    const QString tree = dir.filePath(QStringLiteral("tree"));
    const QString staging = dir.filePath(QStringLiteral("staging"));
    if (!dir.isValid() || !makeFolder(tree) || !makeFolder(staging)) {
        std::fprintf(stderr, "cannot make a folder below %s\n", qPrintable(base));
        return 2;
    }
    for (int i = 0; i < kInitialFiles; ++i) {
        const QString folder = QStringLiteral("%1/d%2").arg(tree).arg(i % kInitialFolders, 2, 10, QLatin1Char('0'));
        const QByteArray data = contentOf(quint64(i), copySizeOf(quint64(i)));
        if ((i < kInitialFolders && !makeFolder(folder))
            || !writeFile(QStringLiteral("%1/f%2.dat").arg(folder).arg(i), data)) {
            std::fprintf(stderr, "cannot write the tree\n");
            return 2;
        }
    }
    storeNewSource(tree);
    Events events(tree);
    Launch launch;
    const std::optional<FirstIndex> first = launchAndIndex(launch, tree, latency, events);
    if (!first) {
        quit(launch);
        return 2;
    }
    std::printf("%d files indexed in %.3f s\n", kInitialFiles, first->indexSeconds);
    IndexReader reader(launch.record->databasePath());

    // Burst 1: written straight into the source, new and existing folders interleaved.
    std::atomic<qint64> writtenAtNs{0};
    std::atomic<bool> writeFailed{false};
    Work before = Work::now(events);
    Clock::time_point start = Clock::now();
    std::thread writer([&] {
        for (int j = 0; j < files && !writeFailed; ++j) {
            const QString folder =
                j % 2 == 0 ? QStringLiteral("%1/new%2").arg(tree).arg((j / 2) % kNewFolders)
                           : QStringLiteral("%1/d%2").arg(tree).arg((j / 2) % kInitialFolders, 2, 10, QLatin1Char('0'));
            if (j < 2 * kNewFolders && j % 2 == 0 && !makeFolder(folder))
                writeFailed = true;
            const quint64 id = 1000000 + quint64(j);
            if (!writeFile(QStringLiteral("%1/c%2.dat").arg(folder).arg(j), contentOf(id, copySizeOf(id))))
                writeFailed = true;
        }
        writtenAtNs = Clock::now().time_since_epoch().count();
    });
    const Burst copied = awaitRows(launch, events, tree, reader, kInitialFiles + files, start, writtenAtNs, before);
    writer.join();
    if (writeFailed) {
        std::fprintf(stderr, "cannot write the copies\n");
        quit(launch);
        return 2;
    }
    std::printf("copy: %d files written in %.3f s; all in the index %.3f s after the first write (%.3f s after the "
                "last); %lld lost, %lld extra; %lld batch(es), %lld job(s), %lld search(es), %lld full-index "
                "request(s)\n",
                files, copied.writeSeconds, copied.indexedSeconds, copied.afterLastSeconds,
                static_cast<long long>(copied.lost), static_cast<long long>(copied.extra),
                static_cast<long long>(copied.work.batches), static_cast<long long>(copied.work.jobs),
                static_cast<long long>(copied.work.searches), static_cast<long long>(copied.work.reindex));
    std::fflush(stdout);

    // Burst 2: written outside, then one rename brings the folder in.
    const QString outside = staging + QStringLiteral("/batch");
    bool staged = makeFolder(outside);
    for (int j = 0; j < files && staged; ++j) {
        const QString folder = QStringLiteral("%1/s%2").arg(outside).arg(j % kNewFolders);
        const quint64 id = 2000000 + quint64(j);
        staged = (j >= kNewFolders || makeFolder(folder))
                 && writeFile(QStringLiteral("%1/m%2.dat").arg(folder).arg(j), contentOf(id, copySizeOf(id)));
    }
    if (!staged) {
        std::fprintf(stderr, "cannot write the files to move in\n");
        quit(launch);
        return 2;
    }
    before = Work::now(events);
    start = Clock::now();
    const bool movedIn = ::rename(platform::bytesOfPath(outside).constData(),
                                  platform::bytesOfPath(tree + QStringLiteral("/moved_in")).constData())
                         == 0;
    writtenAtNs = Clock::now().time_since_epoch().count();
    if (!movedIn) {
        std::fprintf(stderr, "cannot move the folder in: %s\n", std::strerror(errno));
        quit(launch);
        return 2;
    }
    const Burst moved =
        awaitRows(launch, events, tree, reader, kInitialFiles + 2 * qint64(files), start, writtenAtNs, before);
    std::printf("move: %d files in one folder moved in; all in the index %.3f s after the rename; %lld lost, %lld "
                "extra; %lld batch(es), %lld job(s), %lld search(es), %lld full-index request(s)\n",
                files, moved.indexedSeconds, static_cast<long long>(moved.lost), static_cast<long long>(moved.extra),
                static_cast<long long>(moved.work.batches), static_cast<long long>(moved.work.jobs),
                static_cast<long long>(moved.work.searches), static_cast<long long>(moved.work.reindex));
    quit(launch);

    figure("files", qint64(files));
    figure("latency_s", latency);
    figure("copy_write_s", copied.writeSeconds);
    figure("copy_indexed_s", copied.indexedSeconds);
    figure("copy_indexed_after_last_write_s", copied.afterLastSeconds);
    figure("copy_lost", copied.lost);
    figure("copy_extra", copied.extra);
    figure("copy_batches", copied.work.batches);
    figure("copy_index_jobs", copied.work.jobs);
    figure("copy_searches", copied.work.searches);
    figure("copy_reindex_requests", copied.work.reindex);
    figure("move_indexed_s", moved.indexedSeconds);
    figure("move_lost", moved.lost);
    figure("move_extra", moved.extra);
    figure("move_batches", moved.work.batches);
    figure("move_index_jobs", moved.work.jobs);
    figure("move_searches", moved.work.searches);
    figure("move_reindex_requests", moved.work.reindex);
    figure("lost", copied.lost + moved.lost);
    return copied.lost + moved.lost + copied.extra + moved.extra == 0 && copied.indexedSeconds >= 0
                   && moved.indexedSeconds >= 0
               ? 0
               : 1;
}

int usage(const char *program)
{
    std::fprintf(stderr, "usage: %s [--mode change|restart|copy] [--latency SECONDS] [--files N] [--base DIR]\n",
                 program);
    return 2;
}

// Without a mode: each mode in a process of its own, one after the other.
int runEveryMode(const QStringList &arguments)
{
    int status = 0;
    for (const char *mode : {"change", "restart", "copy"}) {
        std::printf("== --mode %s\n", mode);
        std::fflush(stdout);
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(QCoreApplication::applicationFilePath(),
                  QStringList{QStringLiteral("--mode"), QString::fromLatin1(mode)} + arguments);
        if (!run.waitForFinished(30 * 60 * 1000) || run.exitStatus() != QProcess::NormalExit)
            status = std::max(status, 2);
        else
            status = std::max(status, run.exitCode());
    }
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    QString mode, base, childTree;
    double latency = QVDirectoryWatcher::kLatency;
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(arg, "--mode") == 0 && hasValue)
            mode = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(arg, "--latency") == 0 && hasValue)
            latency = std::atof(argv[++i]);
        else if (std::strcmp(arg, "--files") == 0 && hasValue)
            files = std::atoi(argv[++i]);
        else if (std::strcmp(arg, "--base") == 0 && hasValue)
            base = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(arg, "--relaunch-child") == 0 && hasValue)
            childTree = QString::fromLocal8Bit(argv[++i]);
        else
            return usage(argv[0]);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!childTree.isEmpty()) { // HOME and the XDG folders come from the first process
        QApplication app(argc, argv);
        return runRelaunchedChild(childTree);
    }
    if ((!mode.isEmpty() && mode != QLatin1String("change") && mode != QLatin1String("restart")
         && mode != QLatin1String("copy"))
        || !(latency >= 0) || files < 0)
        return usage(argv[0]);
    if (mode.isEmpty()) {
        QCoreApplication app(argc, argv);
        return runEveryMode(app.arguments().mid(1));
    }
    if (base.isEmpty())
        base = QDir::tempPath();
    base = QFileInfo(base).absoluteFilePath();

    // Our own HOME below a temporary folder, set before any Qt path is read.
    QTemporaryDir homeDir(base + QStringLiteral("/live_index_home-XXXXXX"));
    if (!homeDir.isValid() || !installHome(homeDir.path())) {
        std::fprintf(stderr, "cannot make a home below %s\n", qPrintable(base));
        return 2;
    }
    QApplication app(argc, argv);
    if (mode == QLatin1String("change"))
        return runChange(base, latency, files > 0 ? files : 20000);
    if (mode == QLatin1String("restart"))
        return runRestart(base, files > 0 ? files : 200000);
    return runCopy(base, latency, files > 0 ? files : 10000);
}
