/*
 * Runs the folder watcher on real folders with real inotify events and an SQLite index, and checks
 * what it posts and which position it stores. A test writes the index and the stored entries
 * first. The watcher's own thread then replays the history, watches from now or asks for a full
 * index, and afterwards posts changes in batches. A recorder collects the posts and tests wait for
 * them with a time limit. No indexer runs: tests announce the end of an index job themselves.
 * Watchers are stopped and waited for before the fixture's state goes.
 */
#include "Gate.h"
#include "SourceTestSupport.h"
#include "StoreTestSupport.h"

#include "library/ArrayMyExtensions.h"
#include "library/QVSearchCriteria.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/events/DeviceEventStoreUuid.h"
#include "platform/events/FileSystemEventIds.h"
#include "platform/files/FileTime.h"
#include "platform/PathBytes.h"
#include "sources/indexer/QVIndexerKeys.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/search/QVSearchKeys.h"
#include "sources/watcher/QVDirectoryWatcher.h"
#include "sources/watcher/QVIndexHistorySource.h"
#include "sources/watcher/QVWatcherKeys.h"

#include <QDir>
#include <QFileInfo>

#include <errno.h>
#include <mutex>
#include <set>
#include <thread>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace sourcetest;

namespace {

const QString kNeedToBeReindexed{indexerkeys::kNeedToBeReindexed};
const QString kNeedSearching = watcherkeys::kNeedSearching;
const QString kUpdating = watcherkeys::kUpdatingForTheWhatchedHistory;
const QString kBatch = watcherkeys::kUpdateStatusOfWatchedFolder;
const QString kWholeIndexDidStop{indexerkeys::kWholeIndexDidStop};
// The fixture's provider answers this for whatever device is asked about. A stored position counts
// only together with the same identity.
const QUuid kDeviceUuid = QUuid::fromString(QStringLiteral("8c2f4a57-1d3e-4b6a-9f0e-2a7b5c9d1e44"));
constexpr auto kTimeout = 10s;

// kind -> {(path, isDir)} over every batch posted so far.
using Changes = std::map<QString, std::set<std::pair<QString, bool>>>;

// The index's answer, with the comparisons asked of it counted and the
// threads they ran on kept.
class CountingHistory : public platform::FileSystemEventHistorySource
{
public:
    // Empty criteria put no limit on extensions, so the comparison covers every file that the name
    // rules admit.
    CountingHistory(const QString &database, const QString &source)
        : m_index(database, source, nullptr, QVIndexAdmission(QVSearchCriteria::initWithSearchDict({})))
    {
    }
    std::optional<platform::FileSystemSnapshot> snapshotOfRoot(const QString &root) override
    {
        {
            // The lock covers only the note of the thread and is released before the index is
            // read, so a test can ask for calls() while a comparison runs.
            std::lock_guard lock(m_mutex);
            m_threads.push_back(std::this_thread::get_id());
        }
        return m_index.snapshotOfRoot(root);
    }
    // Passed on without being counted: only requests for a snapshot are comparisons.
    bool admitsFile(std::string_view relativePath) const override { return m_index.admitsFile(relativePath); }
    std::vector<std::thread::id> threads() const
    {
        // Answers a copy taken under the lock, because the watcher's thread may append at any
        // moment.
        std::lock_guard lock(m_mutex);
        return m_threads;
    }
    std::size_t calls() const { return threads().size(); }

private:
    QVIndexHistorySource m_index;
    mutable std::mutex m_mutex;
    std::vector<std::thread::id> m_threads;
};

// Holds the adding of watches until the gate opens. The gate is shared with
// the stream, which may add watches later.
platform::FileSystemEventStream::WatchAdder heldWatchAdder(const std::shared_ptr<testenv::Gate> &gate)
{
    return [gate](int fd, const char *path, std::uint32_t mask) {
        // Blocks the watcher's thread until the test opens the gate. The real call follows, so its
        // result and errno reach the stream unchanged.
        gate->pass();
        return ::inotify_add_watch(fd, path, mask);
    };
}

class DirectoryWatcherTest : public SourcesTest
{
protected:
    void SetUp() override
    {
        SourcesTest::SetUp();
        source = tree.createDir(QStringLiteral("Source"));
        other = tree.createDir(QStringLiteral("Other"));
        // Beside the watched folder, not in it, so writing the index causes no events in the
        // source.
        tree.createDir(QStringLiteral("Databases"));
        database = tree.path(QStringLiteral("Databases/Source.vdb"));
        // Needs the two paths set just above; each watcher made by begin() shares this object, so
        // its count runs on through a test.
        history = std::make_shared<CountingHistory>(database, source);
        // The provider reads the member at each request, so a test can change the device's
        // identity between two starts. It holds `this` and therefore has to be removed in
        // TearDown.
        platform::setDeviceEventStoreUuidProvider([this](quint64) { return deviceUuid; });
    }
    void TearDown() override
    {
        // The threads must have ended before anything they use is taken away: a stopping watcher
        // still asks for the device's identity and writes its position into the settings.
        for (const auto &watcher : watchers) {
            watcher->stopStream();
            EXPECT_TRUE(watcher->waitUntilFinished(kTimeout));
        }
        watchers.clear();
        platform::setDeviceEventStoreUuidProvider({});
        SourcesTest::TearDown();
    }

    // The stored entries: the watched folder's (with extra keys) and another source's.
    void storeEntries(const QVariantMap &extra)
    {
        QVariantMap entry = newEntry(source, true);
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            entry.insert(it.key(), it.value());
        otherEntry = newEntry(other, true);
        // Fixed values that no watcher here would produce, so a write into the wrong entry shows
        // as a difference.
        otherEntry.insert(sourcekeys::kSinceWhen, QVariant::fromValue<quint64>(42));
        otherEntry.insert(sourcekeys::kUUIDString, QStringLiteral("11111111-2222-3333-4444-555555555555"));
        // The other source stands first in the list, so a watcher that took the first entry
        // instead of the one for its folder would be caught.
        writeStoredSettings({{kFoldersToObserve, QVariantList{otherEntry, entry}}});
    }
    // The position and identity a watcher leaves when it stops. The default of 1000 is the number
    // StartDecision expects back from sinceWhen().
    static QVariantMap savedPosition(const QUuid &uuid, quint64 since = 1000)
    {
        return {{sourcekeys::kSinceWhen, QVariant::fromValue<quint64>(since)},
                {sourcekeys::kUUIDString, uuid.toString(QUuid::WithoutBraces)}};
    }

    // An index of the files given (relative to the source), as they are on disk now.
    void writeIndex(const QStringList &relativePaths, const QStringList &gone = {})
    {
        QVVelmoraSQLite store;
        ASSERT_TRUE(store.createDatabaseWithFilePath(database));
        sqlite3 *db = store.openDatabaseAtPath(database);
        ASSERT_NE(db, nullptr);
        ASSERT_EQ(store.createFileTableIntoDatabase(db), 0);
        qint64 id = 1;
        // Paths begin with a slash, as they are appended to the source and stored as they are.
        for (const QString &relative : relativePaths) {
            struct stat st = {};
            // Size and modification time are those on disk now, so a later comparison finds no
            // change until the file is touched. lstat looks at the item itself and does not follow
            // a link.
            ASSERT_EQ(::lstat(platform::bytesOfPath(source + relative).constData(), &st), 0);
            ASSERT_EQ(store.addFileData(
                          storetest::fileRow(id++, relative, st.st_size, platform::secondsSince2001(st.st_mtim)), db),
                      0);
        }
        // Rows for files that do not exist; a comparison reports them as removed.
        for (const QString &relative : gone)
            ASSERT_EQ(store.addFileData(storetest::fileRow(id++, relative), db), 0);
        store.closeDatabase(db);
    }

    // Started on its own thread; the folders may not be watched yet.
    std::shared_ptr<QVDirectoryWatcher> begin(bool indexIt = false)
    {
        auto watcher = QVDirectoryWatcher::create();
        // Events are gathered for 20 ms before delivery, which keeps the waits in the tests short.
        watcher->setLatency(0.02);
        watcher->setHistorySource(history);
        // Runs before the start, because a replaced watch adder or interval has to be in place
        // before the thread uses it.
        if (prepare)
            prepare(*watcher);
        // Kept so that TearDown can stop it even if the test ends early.
        watchers.push_back(watcher);
        EXPECT_TRUE(watcher->startWatchingDir(QUrl::fromLocalFile(source), indexIt));
        return watcher;
    }
    std::shared_ptr<QVDirectoryWatcher> start(bool indexIt = false)
    {
        auto watcher = begin(indexIt);
        // From here on every folder of the source has its watch, so a change made by the test
        // gives an event. Tests about changes made earlier use begin() instead.
        EXPECT_TRUE(watcher->waitUntilWatching(kTimeout));
        return watcher;
    }

    // A watcher whose pending full index has ended (and the comparison with
    // the index after it has run): live changes give batches.
    std::shared_ptr<QVDirectoryWatcher> startLive()
    {
        // An index has to exist for the comparison that follows the full index; an empty one fits
        // a source without files.
        if (!QFileInfo::exists(database))
            writeIndex({});
        // A position without the device's identity cannot be replayed, so the watcher asks for one
        // full index. That is why live tests start with one kNeedToBeReindexed already recorded.
        storeEntries({{sourcekeys::kSinceWhen, QVariant::fromValue<quint64>(0)},
                      {sourcekeys::kUUIDString, QString()}}); // as a re-index leaves it
        auto watcher = start();
        EXPECT_TRUE(testenv::waitFor([&] { return recorder->count(kNeedToBeReindexed) == 1; }, kTimeout));
        EXPECT_TRUE(watcher->needsScan());
        // Read before the end is announced, since the comparison may run on the watcher's thread
        // straight after.
        const std::size_t compared = history->calls();
        indexDidStop();
        // Already false when the post returns: the watcher takes the end in within the post, while
        // the comparison follows later on its own thread.
        EXPECT_FALSE(watcher->needsScan());
        EXPECT_TRUE(testenv::waitFor([&] { return watcher->caughtUpWithTheIndex(); }, kTimeout));
        EXPECT_EQ(history->calls(), compared + 1);
        return watcher;
    }

    void indexDidStop()
    {
        // The object is made from the folder's URL, so the watcher of this folder is addressed and
        // not that of another source.
        platform::NotificationCenter::defaultCenter().post(
            kWholeIndexDidStop, QVDirectoryWatcher::wholeIndexDidStopObjectForURL(QUrl::fromLocalFile(source)));
    }

    Changes changes() const
    {
        // Merges all batches posted so far into one set for each kind. How the changes were split
        // into batches, their order and their repetition are lost, so tests do not depend on
        // timing.
        Changes all;
        for (const Posted &post : recorder->posts(kBatch)) {
            const QVariantMap info = post.userInfo.value(watcherkeys::kChangedInfo).toMap();
            for (auto it = info.cbegin(); it != info.cend(); ++it) {
                EXPECT_FALSE(it.value().toList().isEmpty()) << "an empty kind is never present";
                for (const QVariant &entry : it.value().toList())
                    all[it.key()].insert({entry.toMap().value(searchkeys::kPath).toString(),
                                          entry.toMap().value(searchkeys::kIsDir).toBool()});
            }
        }
        return all;
    }
    bool hasChange(const QString &kind, const QString &path, bool isDir = false) const
    {
        const Changes all = changes();
        const auto it = all.find(kind);
        return it != all.end() && it->second.count({path, isDir});
    }
    bool anyChangeMentions(const QString &fragment) const
    {
        // The source's own path is cut off before the search; a fragment such as "/." could
        // otherwise match a folder above it.
        for (const auto &[kind, entries] : changes())
            for (const auto &entry : entries)
                if (entry.first.mid(source.size()).contains(fragment))
                    return true;
        return false;
    }

    QVariantMap storedEntry(const QString &folder) const
    {
        const QVariantList entries = storedValue(kFoldersToObserve).toList();
        // Stored folders are bookmarks, so each is resolved to a URL before it is compared. No
        // match gives an empty map, in which every lookup fails.
        const qint64 index = indexOfVelmoraBookmarkItemInArray(entries, folder, [](const QByteArray &b) {
            return QVFilesUtilities::sharedControl()->urlWithDataAlias(b);
        });
        return index == kNotFound ? QVariantMap() : entries.at(index).toMap();
    }

    QString source, other, database;
    std::shared_ptr<CountingHistory> history;
    // Taken while the fixture is constructed, on the thread that runs the test.
    const std::thread::id mainThreadId = std::this_thread::get_id();
    QVariantMap otherEntry;
    // Without a value the device has no readable identity.
    std::optional<QUuid> deviceUuid = kDeviceUuid;
    // Optional hook that begin() calls on each new watcher.
    std::function<void(QVDirectoryWatcher &)> prepare;
    std::vector<std::shared_ptr<QVDirectoryWatcher>> watchers;
    // A barrier on the watcher's stream: creates and removes a marker in the
    // source and waits until the watcher has taken an event read after that.
    // The stream delivers in order, so all it had queued before is handled
    // (and posted: the watcher posts from its callback) by then.
    void waitUntilDelivered(const QVDirectoryWatcher &watcher)
    {
        // Taken before the marker exists, so only an event read after this point has a larger id.
        const quint64 mark = platform::FileSystemEventIds::current();
        // The leading dot keeps the marker out of the index and so out of the batches; it moves
        // the stream's position without adding a change that a test would see. The counter gives
        // each marker a new name.
        const QString marker = tree.createFile(QStringLiteral("Source/.marker-%1").arg(++m_markers));
        ASSERT_TRUE(QFile::remove(marker));
        ASSERT_TRUE(testenv::waitFor(
            [&] {
                // Before its first event the watcher answers the since-now value, which is no
                // position and is ruled out before the comparison.
                const quint64 latest = watcher.latestEventId();
                return latest != platform::kFSEventStreamEventIdSinceNow && latest > mark;
            },
            kTimeout));
    }
    int m_markers = 0;

    void resetRecorder()
    {
        // Throws away what was recorded, so the next round counts from 0. The old recorder goes
        // before the new one listens.
        recorder.reset();
        recorder =
            std::make_unique<NotificationRecorder>(QStringList{kNeedToBeReindexed, kNeedSearching, kUpdating, kBatch});
    }
    // Listens from the fixture's construction on, before a watcher exists, so the requests made at
    // a start are not missed.
    std::unique_ptr<NotificationRecorder> recorder =
        std::make_unique<NotificationRecorder>(QStringList{kNeedToBeReindexed, kNeedSearching, kUpdating, kBatch});
};

// ---- Change batches -------------------------------------------------------------------

TEST_F(DirectoryWatcherTest, FileChangesGiveBatchesWithAbsolutePaths)
{
    auto watcher = startLive();
    const QString a = tree.createFile(QStringLiteral("Source/a.txt"), "one");
    ASSERT_TRUE(testenv::waitFor([&] { return hasChange(watcherkeys::kItemCreated, a); }, kTimeout));

    {
        // The scope closes the file, so the bytes are written before the wait begins.
        QFile file(a);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("more");
    }
    ASSERT_TRUE(testenv::waitFor([&] { return hasChange(watcherkeys::kItemModified, a); }, kTimeout));

    const QString b = source + QStringLiteral("/b.txt");
    ASSERT_TRUE(QFile::rename(a, b));
    // One rename gives two entries of the same kind, the old path and the new one, possibly in
    // different batches.
    ASSERT_TRUE(testenv::waitFor(
        [&] { return hasChange(watcherkeys::kItemRenamed, a) && hasChange(watcherkeys::kItemRenamed, b); }, kTimeout));

    ASSERT_TRUE(QFile::remove(b));
    ASSERT_TRUE(testenv::waitFor([&] { return hasChange(watcherkeys::kItemRemoved, b); }, kTimeout));

    for (const Posted &post : recorder->posts(kBatch)) {
        EXPECT_EQ(post.object, platform::NotificationObject(kBatch));
        EXPECT_EQ(post.userInfo.value(watcherkeys::kUrl).toUrl(), QUrl::fromLocalFile(source));
    }
    // A live stream has no history phase.
    EXPECT_EQ(recorder->count(kUpdating), 0);
    EXPECT_EQ(recorder->count(kNeedSearching), 0);
}

TEST_F(DirectoryWatcherTest, FolderCreationIsDroppedButItsFilesAndAMovedInFolderAreReported)
{
    auto watcher = startLive();
    const QString folder = tree.createDir(QStringLiteral("Source/new"));
    // Made straight after its folder, perhaps before that folder has a watch. The file has to be
    // reported all the same, or a quickly copied folder would lose files.
    const QString inside = tree.createFile(QStringLiteral("Source/new/inside.txt"), "x");
    ASSERT_TRUE(testenv::waitFor([&] { return hasChange(watcherkeys::kItemCreated, inside); }, kTimeout));

    // Made outside the source, so moving it in is the first that the watcher learns of it. Such a
    // folder is reported itself, flagged as a folder, since no creation tells of what it holds.
    const QString outside = tree.createDir(QStringLiteral("Outside"));
    const QString movedIn = source + QStringLiteral("/moved");
    ASSERT_EQ(::rename(platform::bytesOfPath(outside).constData(), platform::bytesOfPath(movedIn).constData()), 0);
    ASSERT_TRUE(testenv::waitFor([&] { return hasChange(watcherkeys::kItemRenamed, movedIn, true); }, kTimeout));

    Changes all = changes();
    for (const auto &entry : all[watcherkeys::kItemCreated])
        EXPECT_FALSE(entry.second) << qPrintable(entry.first) << ": a created folder is not listed";
    EXPECT_FALSE(all[watcherkeys::kItemCreated].count({folder, true}));
}

TEST_F(DirectoryWatcherTest, HiddenPackagedAndSpecialItemsCauseNothing)
{
    auto watcher = startLive();
    tree.createFile(QStringLiteral("Source/.git/config"), "x");
    tree.createFile(QStringLiteral("Source/.cache/thumb.png"), "x");
    tree.createFile(QStringLiteral("Source/.hidden"), "x");
    tree.createFile(QStringLiteral("Source/Tool.app/Contents/Info.plist"), "x");
    tree.createFile(QStringLiteral("Source/sub/.DS_Store"), "x");
    // A name with a double quote is one the index does not admit;
    // HistorySourceAnswersTheIndexRelativeToTheRoot checks the same rule directly.
    tree.createFile(QStringLiteral("Source/quote\"d.txt"), "x");
    ASSERT_EQ(::mkfifo(platform::bytesOfPath(source + QStringLiteral("/pipe")).constData(), 0600), 0);
    ASSERT_EQ(::symlink("/etc/hostname", platform::bytesOfPath(source + QStringLiteral("/link")).constData()), 0);
    // Once this last one is reported, everything before it was delivered too.
    const QString sentinel = tree.createFile(QStringLiteral("Source/z.txt"), "z");
    ASSERT_TRUE(testenv::waitFor([&] { return hasChange(watcherkeys::kItemCreated, sentinel); }, kTimeout));

    // The first fragment covers all the dot names, in the source and below it. The slash after
    // Tool.app limits the check to what lies inside the package, as the package itself is an
    // admitted item.
    for (const QString &fragment : {QStringLiteral("/."), QStringLiteral("Tool.app/"), QStringLiteral("/pipe"),
                                    QStringLiteral("/link"), QStringLiteral("quote")})
        EXPECT_FALSE(anyChangeMentions(fragment)) << qPrintable(fragment);
}

TEST_F(DirectoryWatcherTest, PathIsValidFollowsTheAdmissionRule)
{
    auto watcher = startLive();
    tree.createFile(QStringLiteral("Source/keep.txt"), "x");
    tree.createDir(QStringLiteral("Source/folder"));
    ASSERT_EQ(::symlink("keep.txt", platform::bytesOfPath(source + QStringLiteral("/alias")).constData()), 0);
    // An item on disk is judged by what it is, one that is gone by its name alone. A hidden folder
    // or a package anywhere above rules an item out, and the watched folder is no item of itself.
    const struct
    {
        QString relative;
        bool valid;
    } cases[] = {
        {QStringLiteral("/keep.txt"), true},
        {QStringLiteral("/folder"), true},
        {QStringLiteral("/gone.txt"), true}, // removed: judged by its name
        {QStringLiteral("/sub/gone.txt"), true},
        {QStringLiteral("/alias"), false},
        {QStringLiteral("/.git/HEAD"), false},
        {QStringLiteral("/a/.cache/b/c.txt"), false},
        {QStringLiteral("/Tool.app/Contents/x"), false},
        {QStringLiteral("/Tool.app"), true}, // the package itself is an item
        {QStringLiteral(""), false},
        {QStringLiteral("/"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(watcher->pathIsValid(source + c.relative), c.valid) << qPrintable(c.relative);
    EXPECT_FALSE(watcher->pathIsValid(other + QStringLiteral("/x.txt")));
    // A sibling whose name merely starts like the source's: comparing prefixes without the slash
    // would take it for an item inside.
    EXPECT_FALSE(watcher->pathIsValid(source + QStringLiteral("2/x.txt")));

    // Past PATH_MAX the item is examined as well: a link there is no file the
    // index admits (a path too long for lstat is not taken for one gone).
    const std::string name(200, 'n');
    const int top = ::open(platform::bytesOfPath(source).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(top, 0);
    const int bottom = testenv::makeChain(top, name.c_str(), 25);
    ::close(top);
    ASSERT_GE(bottom, 0);
    // Made before its target, which is allowed. It is a link either way, and that is what has to
    // be noticed.
    ASSERT_EQ(::symlinkat("f.txt", bottom, "link"), 0);
    const int file = ::openat(bottom, "f.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    ::close(bottom);
    QString deep = source;
    for (int i = 0; i < 25; ++i)
        deep += QLatin1Char('/') + QString::fromStdString(name);
    ASSERT_GT(deep.size(), PATH_MAX);
    EXPECT_TRUE(watcher->pathIsValid(deep + QStringLiteral("/f.txt")));
    EXPECT_FALSE(watcher->pathIsValid(deep + QStringLiteral("/link")));
    // Emptied here so that the overlong chain is not left for the fixture's own clean-up.
    testenv::emptyFolder(source);
}

// ---- Lost history -------------------------------------------------------------------

TEST_F(DirectoryWatcherTest, OverflowAsksForOneFullIndexAndChangesMeanwhileStillComeAsBatches)
{
    auto watcher = startLive();
    // Two losses, one request: the first sets needsScan, and while that holds the second asks for
    // nothing. With the request from startLive() the count is 2.
    watcher->injectQueueOverflowForTesting();
    watcher->injectQueueOverflowForTesting();
    ASSERT_TRUE(testenv::waitFor([&] { return recorder->count(kNeedToBeReindexed) == 2; }, kTimeout));
    EXPECT_EQ(recorder->posts(kNeedToBeReindexed).back().userInfo, QVariantMap({{searchkeys::kPath, source}}));
    EXPECT_TRUE(watcher->needsScan());
    // Noted before the third overflow, as a count that stays the same cannot show that the event
    // arrived.
    const quint64 before = watcher->latestEventId();
    watcher->injectQueueOverflowForTesting();
    // Delivered (and dropped by the watcher) once the stream's position moves on.
    ASSERT_TRUE(testenv::waitFor([&] { return watcher->latestEventId() > before; }, kTimeout));
    waitUntilDelivered(*watcher); // and the overflow with it
    EXPECT_EQ(recorder->count(kNeedToBeReindexed), 2) << "one request per full index, not one per event";
    // The walk of the pending index may have passed the folder already; the
    // registry parks the batch while the source indexes.
    tree.createFile(QStringLiteral("Source/during.txt"), "x");
    EXPECT_TRUE(testenv::waitFor(
        [&] { return hasChange(watcherkeys::kItemCreated, source + QStringLiteral("/during.txt")); }, kTimeout));

    indexDidStop();
    EXPECT_FALSE(watcher->needsScan());
    const QString after = tree.createFile(QStringLiteral("Source/after.txt"), "x");
    ASSERT_TRUE(testenv::waitFor([&] { return hasChange(watcherkeys::kItemCreated, after); }, kTimeout));
    EXPECT_EQ(recorder->count(kNeedToBeReindexed), 2);
}

// ---- The folder goes and comes -----------------------------------------------------------

// Whether the folder is there decides, not how many moves merged into one
// event: the start tells it is there; gone is told once and asks for nothing;
// back is told and asks for one full index, also while an earlier loss still
// waits for its index.
TEST_F(DirectoryWatcherTest, AFolderGoneFromItsPathIsToldOnceAndBackAsksForOneFullIndex)
{
    const QString kMissing = watcherkeys::kWatchedFolderIsMissing;
    // A recorder of its own, since the fixture's does not listen for this notification.
    NotificationRecorder missing({kMissing});
    const auto told = [&] {
        // The values in the order posted, so a test sees each change of state and also a
        // repetition.
        QList<bool> values;
        for (const Posted &post : missing.posts(kMissing)) {
            EXPECT_EQ(post.userInfo.value(sourcekeys::kUrl).toUrl(), QUrl::fromLocalFile(source));
            values << post.userInfo.value(watcherkeys::kFolderIsMissing).toBool();
        }
        return values;
    };
    auto watcher = startLive();
    const QString away = tree.path(QStringLiteral("Away"));
    ASSERT_EQ(::rename(platform::bytesOfPath(source).constData(), platform::bytesOfPath(away).constData()), 0);
    ASSERT_TRUE(testenv::waitFor(
        [&] {
            return told() == (QList<bool>{false, true});
        },
        kTimeout))
        << "there at the start, then gone";
    // The moved folder is no longer the source, so neither this file nor the removal may come as a
    // change.
    tree.createFile(QStringLiteral("Away/while-away.txt"), "x");
    ASSERT_TRUE(QDir(away).removeRecursively());
    // A folder made anew, so what returns later is not the one that was moved away. The watcher
    // must go by the path and set up its watches again.
    ASSERT_TRUE(QDir().mkpath(away));
    // Nothing is expected to happen, so there is no condition to wait for; the time just has to
    // pass.
    testenv::waitFor([] { return false; }, 200ms); // what the stream saw meanwhile is delivered
    EXPECT_EQ(told(), (QList<bool>{false, true}));
    EXPECT_EQ(recorder->count(kNeedToBeReindexed), 1) << "only the start's";
    EXPECT_TRUE(changes().empty());

    ASSERT_EQ(::rename(platform::bytesOfPath(away).constData(), platform::bytesOfPath(source).constData()), 0);
    ASSERT_TRUE(testenv::waitFor([&] { return recorder->count(kNeedToBeReindexed) == 2; }, kTimeout));
    // Checked without a wait: the folder is told as back before its full index is asked for.
    EXPECT_EQ(told(), (QList<bool>{false, true, false}));
    EXPECT_EQ(recorder->posts(kNeedToBeReindexed).back().userInfo, QVariantMap({{searchkeys::kPath, source}}));
    EXPECT_TRUE(watcher->needsScan());

    // Deleted and made again before the stream delivers: one event, the folder is there.
    ASSERT_TRUE(QDir(source).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(source));
    ASSERT_TRUE(testenv::waitFor([&] { return recorder->count(kNeedToBeReindexed) == 3; }, kTimeout))
        << "a new folder at the path, whatever the pending index";
    const QString made = tree.createFile(QStringLiteral("Source/made.txt"), "x");
    ASSERT_TRUE(testenv::waitFor([&] { return hasChange(watcherkeys::kItemCreated, made); }, kTimeout))
        << "the new folder is watched";
    // Only the last value is checked, because the stream may or may not notice the short gap, and
    // a true before it is allowed.
    EXPECT_FALSE(told().last()) << "told as there at the end";
    EXPECT_EQ(recorder->count(kNeedToBeReindexed), 3);
}

// A folder that is not there when watching starts is told at once, and
// indexed in full when it appears.
TEST_F(DirectoryWatcherTest, AFolderMissingAtStartIsToldAndIndexedInFullWhenItAppears)
{
    const QString kMissing = watcherkeys::kWatchedFolderIsMissing;
    NotificationRecorder missing({kMissing});
    writeIndex({});
    // The position itself could be replayed; it is the missing folder that decides here.
    storeEntries(savedPosition(kDeviceUuid));
    ASSERT_TRUE(QDir(source).removeRecursively());
    start();
    ASSERT_TRUE(testenv::waitFor([&] { return missing.count(kMissing) == 1; }, kTimeout));
    EXPECT_TRUE(missing.posts(kMissing).at(0).userInfo.value(watcherkeys::kFolderIsMissing).toBool());
    // Read instead of assumed, so the test leaves open whether the start already asked. What
    // counts is exactly one more request once the folder appears.
    const qsizetype asked = recorder->count(kNeedToBeReindexed);

    ASSERT_TRUE(QDir().mkpath(source));
    ASSERT_TRUE(testenv::waitFor([&] { return recorder->count(kNeedToBeReindexed) == asked + 1; }, kTimeout));
    ASSERT_TRUE(testenv::waitFor([&] { return missing.count(kMissing) == 2; }, kTimeout));
    EXPECT_FALSE(missing.posts(kMissing).at(1).userInfo.value(watcherkeys::kFolderIsMissing).toBool());
}

// ---- Start decision ---------------------------------------------------------------------

TEST_F(DirectoryWatcherTest, StartDecision)
{
    enum class Stored { Nothing, OtherUuid, SameUuid, SameUuidDamaged };
    // A replay needs a valid position, the identity of the same device and no request from the
    // registry. If the position cannot be used, a full index is asked for. If the device's
    // identity cannot be read, nothing can be judged: the watcher goes on from now and asks for an
    // index only when the registry does.
    const struct
    {
        const char *name;
        Stored stored;
        bool indexIt;
        bool deviceReadable;
        bool reindex;
        bool replays;
    } cases[] = {
        {"no uuid_string", Stored::Nothing, false, true, true, false},
        {"another uuid", Stored::OtherUuid, false, true, true, false},
        {"damaged position", Stored::SameUuidDamaged, false, true, true, false},
        {"the registry asks", Stored::SameUuid, true, true, true, false},
        {"same uuid", Stored::SameUuid, false, true, false, true},
        {"device unreadable", Stored::SameUuid, false, false, false, false},
        {"device unreadable, registry asks", Stored::Nothing, true, false, true, false},
    };
    tree.createFile(QStringLiteral("Source/a.txt"), "a");
    // The index agrees with the disk, so a replay finds no change and ends in a search request,
    // which the last columns rely on.
    writeIndex({QStringLiteral("/a.txt")});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resetRecorder();
        // Set before the start, since the watcher's thread asks for the identity while it decides.
        deviceUuid = c.deviceReadable ? std::optional<QUuid>(kDeviceUuid) : std::nullopt;
        switch (c.stored) {
        case Stored::Nothing:
            storeEntries({});
            break;
        case Stored::OtherUuid:
            storeEntries(savedPosition(QUuid::createUuid()));
            break;
        case Stored::SameUuid:
            storeEntries(savedPosition(kDeviceUuid));
            break;
        case Stored::SameUuidDamaged:
            // Text where a number belongs, beside the right identity: without a check it would be
            // read as 0 and replayed from there.
            storeEntries({{sourcekeys::kSinceWhen, QStringLiteral("soon")},
                          {sourcekeys::kUUIDString, kDeviceUuid.toString(QUuid::WithoutBraces)}});
            break;
        }
        auto watcher = start(c.indexIt);
        if (c.replays) {
            EXPECT_TRUE(testenv::waitFor([&] { return recorder->count(kUpdating) == 1; }, kTimeout));
            // The stored position is handed on unchanged.
            EXPECT_EQ(watcher->sinceWhen(), 1000u);
        } else {
            // The start's request comes before the stream's first events.
            // A marker's events only where no full index is pending: for an
            // entry not just started, a live event clears needsScan.
            if (c.reindex)
                EXPECT_TRUE(testenv::waitFor([&] { return recorder->count(kNeedToBeReindexed) >= 1; }, kTimeout));
            else
                waitUntilDelivered(*watcher);
            EXPECT_EQ(watcher->sinceWhen(), platform::kFSEventStreamEventIdSinceNow);
        }
        // Exactly one request, even where two reasons hold at once, as when the identity is
        // unreadable and the registry asks.
        EXPECT_EQ(recorder->count(kNeedToBeReindexed), c.reindex ? 1 : 0);
        if (c.reindex && recorder->count(kNeedToBeReindexed) > 0) {
            EXPECT_EQ(recorder->posts(kNeedToBeReindexed).front().userInfo.value(searchkeys::kPath).toString(), source);
        }
        EXPECT_EQ(recorder->count(kNeedSearching), c.replays ? 1 : 0);
        EXPECT_EQ(recorder->count(kUpdating), c.replays ? 1 : 0);
        EXPECT_EQ(watcher->needsScan(), c.reindex);
        EXPECT_EQ(watcher->devUuid().has_value(), c.deviceReadable);
        // Stopping saves a position into the stored entry, so it has to be over before the next
        // case writes its own entries.
        watcher->stopStream();
        EXPECT_TRUE(watcher->waitUntilFinished(kTimeout));
    }
}

TEST_F(DirectoryWatcherTest, ReplayWithoutChangeOnlyAsksForASearch)
{
    tree.createFile(QStringLiteral("Source/a.txt"), "a");
    tree.createFile(QStringLiteral("Source/sub/b.txt"), "bb");
    tree.createFile(QStringLiteral("Source/.git/ignored"), "x"); // never indexed, so no change
    writeIndex({QStringLiteral("/a.txt"), QStringLiteral("/sub/b.txt")});
    storeEntries(savedPosition(kDeviceUuid));
    auto watcher = start();
    ASSERT_TRUE(testenv::waitFor([&] { return recorder->count(kUpdating) == 1; }, kTimeout));
    // Checked without a wait: the search request is posted before the note that updating has
    // ended.
    ASSERT_EQ(recorder->count(kNeedSearching), 1);
    const Posted search = recorder->posts(kNeedSearching).front();
    EXPECT_EQ(search.object, platform::NotificationObject(kNeedSearching));
    EXPECT_EQ(search.userInfo, QVariantMap({{watcherkeys::kUrl, QUrl::fromLocalFile(source)}}));
    EXPECT_EQ(recorder->posts(kUpdating).front().userInfo.value(watcherkeys::kIsUpdatingWatchedFolder), false);
    // The ignored file is on disk but not in the index. Were it not filtered, it would come as a
    // created file here.
    EXPECT_EQ(recorder->count(kBatch), 0);
    EXPECT_EQ(recorder->count(kNeedToBeReindexed), 0);
    EXPECT_TRUE(watcher->historyDoneAlreadyFired());
}

TEST_F(DirectoryWatcherTest, ReplayAfterChangesDeliversExactlyThoseChanges)
{
    tree.createFile(QStringLiteral("Source/same.txt"), "same");
    tree.createFile(QStringLiteral("Source/changed.txt"), "old");
    // The third file gets a row but never existed, which is how the index looks after a deletion.
    writeIndex({QStringLiteral("/same.txt"), QStringLiteral("/changed.txt")}, {QStringLiteral("/sub/gone.txt")});
    // While the application was not running:
    tree.createFile(QStringLiteral("Source/changed.txt"), "new and longer");
    const QString added = tree.createFile(QStringLiteral("Source/sub/added.txt"), "added");
    tree.createFile(QStringLiteral("Source/.cache/ignored"), "x");
    storeEntries(savedPosition(kDeviceUuid));

    auto watcher = start();
    ASSERT_TRUE(testenv::waitFor([&] { return recorder->count(kBatch) >= 1; }, kTimeout));
    // The unchanged file and the one in the hidden folder are missing on purpose: the sets must
    // match exactly.
    const Changes expected{
        {watcherkeys::kItemCreated, {{added, false}}},
        {watcherkeys::kItemModified, {{source + QStringLiteral("/changed.txt"), false}}},
        {watcherkeys::kItemRemoved, {{source + QStringLiteral("/sub/gone.txt"), false}}},
    };
    EXPECT_EQ(changes(), expected);
    // YES at the first change of the history, NO at its end; no search request.
    const auto history = recorder->posts(kUpdating);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].userInfo.value(watcherkeys::kIsUpdatingWatchedFolder), true);
    EXPECT_EQ(history[1].userInfo.value(watcherkeys::kIsUpdatingWatchedFolder), false);
    EXPECT_EQ(recorder->count(kNeedSearching), 0);
    EXPECT_EQ(recorder->count(kNeedToBeReindexed), 0);
    // One each for the created, the modified and the removed file; unchanged and ignored files are
    // not counted.
    EXPECT_EQ(watcher->eventsBeforeHistoryDone(), 3u);
}

TEST_F(DirectoryWatcherTest, ReplayWithoutAnIndexToCompareAsksForAFullIndexAndReportsWhatChangesMeanwhile)
{
    storeEntries(savedPosition(kDeviceUuid)); // no database file at all
    auto watcher = start();
    // The history phase ends even without an index to compare, so a listener is not left waiting.
    // No search is asked for, as the full index has yet to bring the files.
    ASSERT_TRUE(testenv::waitFor([&] { return recorder->count(kUpdating) == 1; }, kTimeout));
    EXPECT_EQ(recorder->count(kNeedToBeReindexed), 1);
    EXPECT_EQ(recorder->count(kNeedSearching), 0);
    // The full index is pending after the history's end too.
    EXPECT_TRUE(watcher->needsScan());
    const QString created = tree.createFile(QStringLiteral("Source/new.txt"), "x");
    EXPECT_TRUE(testenv::waitFor([&] { return hasChange(watcherkeys::kItemCreated, created); }, kTimeout));
    EXPECT_EQ(recorder->count(kNeedToBeReindexed), 1);
}

// A full index asked for at a restart (the last one was stopped) starts the
// stream from now; whatever changes while it runs is reported, in folders its
// walk has passed as well as in the others.
TEST_F(DirectoryWatcherTest, ChangesDuringAFullIndexAskedForAtARestartAreReported)
{
    tree.createFile(QStringLiteral("Source/walked/a.txt"), "a");
    writeIndex({QStringLiteral("/walked/a.txt")});
    storeEntries(savedPosition(kDeviceUuid));
    // The registry's request wins over a position that could have been replayed.
    auto watcher = start(true);
    ASSERT_TRUE(testenv::waitFor([&] { return recorder->count(kNeedToBeReindexed) == 1; }, kTimeout));
    EXPECT_EQ(watcher->sinceWhen(), platform::kFSEventStreamEventIdSinceNow);
    EXPECT_TRUE(watcher->needsScan());
    const QString created = tree.createFile(QStringLiteral("Source/walked/during.txt"), "d");
    // Writes the existing file again, so it counts as modified.
    const QString modified = tree.createFile(QStringLiteral("Source/walked/a.txt"), "a, longer");
    EXPECT_TRUE(testenv::waitFor(
        [&] { return hasChange(watcherkeys::kItemCreated, created) && hasChange(watcherkeys::kItemModified, modified); },
        kTimeout));
    // Delivering batches must not clear the pending state; only the end of the index does.
    EXPECT_TRUE(watcher->needsScan()) << "the full index is still pending";
    EXPECT_EQ(recorder->count(kUpdating), 0) << "no history phase";
}

// The full index is asked for at once, before the folders are watched, so
// its walk and its first result never wait for the watches. A file made
// meanwhile in a folder the walk has passed gives no event (its folder was
// not watched yet); the comparison with the index once both have ended
// reports it, on the stream's thread, once.
TEST_F(DirectoryWatcherTest, AFileMadeBeforeTheWatchesExistComesAsAChangeOnceTheFullIndexAndTheWatchesHaveEnded)
{
    tree.createDir(QStringLiteral("Source/sub/deeper"));
    writeIndex({}); // the index as its walk left it: without the late file
    storeEntries({});
    const QString late = tree.path(QStringLiteral("Source/sub/deeper/late.txt"));
    std::optional<std::thread::id> watcherThread;
    // The handler runs on the thread that posts, the watcher's own, and that thread adds its
    // watches only after the post returns. The file is thus certain to be made too early for an
    // event, without any timing.
    platform::NotificationCenter::defaultCenter().addObserver(
        kNeedToBeReindexed, kNeedToBeReindexed,
        [&](const platform::Notification &) {
            watcherThread = std::this_thread::get_id();
            tree.createFile(QStringLiteral("Source/sub/deeper/late.txt"), "l");
        },
        this);
    // Returns once the folders are watched, so the handler has run by then and watcherThread can
    // be read.
    auto watcher = start(true);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_EQ(recorder->count(kNeedToBeReindexed), 1);
    EXPECT_FALSE(hasChange(watcherkeys::kItemCreated, late)) << "made before its folder was watched: no event";
    EXPECT_EQ(history->calls(), 0u) << "nothing is compared while the index runs";

    // The watches are complete but the index has not ended; both are needed before the comparison.
    EXPECT_FALSE(watcher->caughtUpWithTheIndex());
    indexDidStop();
    EXPECT_TRUE(testenv::waitFor([&] { return hasChange(watcherkeys::kItemCreated, late); }, kTimeout));
    EXPECT_TRUE(testenv::waitFor([&] { return watcher->caughtUpWithTheIndex(); }, kTimeout));
    ASSERT_EQ(history->calls(), 1u);
    EXPECT_EQ(history->threads().front(), *watcherThread) << "compared on the stream's thread";
    EXPECT_NE(history->threads().front(), mainThreadId);

    // Once only: a later end of a job compares nothing again. A request made
    // before this file is created has run by the time its event arrives.
    indexDidStop();
    // The same end told by a direct call as well as by the notification; neither may start a
    // second comparison.
    watcher->wholeIndexDidStop();
    const QString after = tree.createFile(QStringLiteral("Source/sub/after.txt"), "a");
    EXPECT_TRUE(testenv::waitFor([&] { return hasChange(watcherkeys::kItemCreated, after); }, kTimeout));
    EXPECT_EQ(history->calls(), 1u);
    EXPECT_EQ(recorder->count(kNeedToBeReindexed), 1);
    EXPECT_EQ(recorder->count(kNeedSearching), 0);
    EXPECT_EQ(recorder->count(kUpdating), 0);
}

// The other order: the index ends while the watches are still being added
// (the index is asked for before the first one exists); the comparison
// follows once every folder is watched.
TEST_F(DirectoryWatcherTest, AnIndexThatEndsBeforeTheFoldersAreWatchedIsComparedOnceTheyAre)
{
    tree.createDir(QStringLiteral("Source/sub"));
    writeIndex({});
    storeEntries({});
    const auto gate = std::make_shared<testenv::Gate>(kTimeout);
    // The gate is captured by copy because `prepare` is a member and outlives this scope.
    prepare = [gate](QVDirectoryWatcher &w) { w.setWatchAdderForTesting(heldWatchAdder(gate)); };
    auto watcher = begin(true);
    // Both conditions together show the order: the request is out while the thread stands at its
    // first watch.
    ASSERT_TRUE(testenv::waitFor([&] { return recorder->count(kNeedToBeReindexed) == 1 && gate->reached(); }, kTimeout))
        << "the index is asked for while the watches are held";
    // A limit of 0 ms asks for the state without waiting.
    EXPECT_FALSE(watcher->waitUntilWatching(0ms));
    // No watch exists yet, so inotify cannot tell of this file; if it is reported, the comparison
    // found it.
    const QString late = tree.createFile(QStringLiteral("Source/sub/late.txt"), "l");
    indexDidStop();
    // The pending state ends with the index, although the comparison itself is still due.
    EXPECT_FALSE(watcher->needsScan());
    EXPECT_EQ(history->calls(), 0u) << "not compared before every folder is watched";

    gate->open();
    ASSERT_TRUE(watcher->waitUntilWatching(kTimeout));
    EXPECT_TRUE(testenv::waitFor([&] { return hasChange(watcherkeys::kItemCreated, late); }, kTimeout));
    EXPECT_EQ(history->calls(), 1u);
    EXPECT_EQ(recorder->count(kNeedToBeReindexed), 1);
}

// A watcher stopped before its folders are watched compares nothing, whether
// the index ended before the stop or after it.
TEST_F(DirectoryWatcherTest, AWatcherStoppedBeforeItsFoldersAreWatchedComparesNothing)
{
    writeIndex({});
    for (const bool indexEndsFirst : {true, false}) {
        SCOPED_TRACE(indexEndsFirst ? "the index ends, then the stop" : "the stop, then the index ends");
        resetRecorder();
        storeEntries({});
        const auto gate = std::make_shared<testenv::Gate>(kTimeout);
        // Each round needs a new gate, as one that was opened no longer holds anything.
        prepare = [gate](QVDirectoryWatcher &w) { w.setWatchAdderForTesting(heldWatchAdder(gate)); };
        auto watcher = begin(true);
        ASSERT_TRUE(
            testenv::waitFor([&] { return recorder->count(kNeedToBeReindexed) == 1 && gate->reached(); }, kTimeout));
        tree.createFile(QStringLiteral("Source/late.txt"), "l");
        if (indexEndsFirst)
            indexDidStop();
        watcher->stopStream();
        // Told in both ways after the stop, while the thread is still held: neither may leave a
        // comparison to be run on the way out.
        indexDidStop();
        watcher->wholeIndexDidStop();
        // Opened only now, so the thread goes on with the stop already in place. Left shut, it
        // would hold up the wait below.
        gate->open();
        ASSERT_TRUE(watcher->waitUntilFinished(kTimeout));
        indexDidStop(); // heard by nobody now
        watcher->wholeIndexDidStop();
        EXPECT_EQ(history->calls(), 0u);
        EXPECT_EQ(recorder->count(kBatch), 0);
        EXPECT_EQ(recorder->count(kNeedToBeReindexed), 1);
        // Removed so that the second round starts from the same empty folder.
        QFile::remove(tree.path(QStringLiteral("Source/late.txt")));
    }
}

namespace {

// An index of many files that are all gone: their removals come in more than
// one delivery, the history's end in the last one.
class ManyGoneHistory : public platform::FileSystemEventHistorySource
{
public:
    std::optional<platform::FileSystemSnapshot> snapshotOfRoot(const QString &) override
    {
        platform::FileSystemSnapshot snapshot;
        // The bound is inclusive, which makes one file more than a delivery holds. Size and time
        // are arbitrary, because a file that is gone is never compared with one on disk.
        for (std::size_t i = 0; i <= platform::FileSystemEventStream::kReplayBatchSize; ++i)
            snapshot["/gone-" + std::to_string(i) + ".txt"] = {1, 1.0};
        return snapshot;
    }
};

} // namespace

TEST_F(DirectoryWatcherTest, AStopDuringTheHistoryEndsItsUpdatingStateToo)
{
    storeEntries(savedPosition(kDeviceUuid));
    // Built by hand instead of by begin(), which would give it the fixture's history. It still
    // goes into the list for TearDown.
    auto watcher = QVDirectoryWatcher::create();
    watcher->setLatency(0.02);
    watcher->setHistorySource(std::make_shared<ManyGoneHistory>());
    watchers.push_back(watcher);
    // The notification centre keeps the handler, so a shared pointer in it would keep the watcher
    // alive.
    const std::weak_ptr<QVDirectoryWatcher> weak = watcher;
    platform::NotificationCenter::defaultCenter().addObserver(
        kUpdating, kUpdating,
        [weak](const platform::Notification &n) {
            // Stops at the first note that updating has begun, from inside the watcher's own post.
            // More removals are waiting then, so the end of the history is never reached.
            if (const auto w = weak.lock(); w && n.userInfo().value(watcherkeys::kIsUpdatingWatchedFolder).toBool())
                w->stopStream();
        },
        this);
    ASSERT_TRUE(watcher->startWatchingDir(QUrl::fromLocalFile(source), false));
    ASSERT_TRUE(watcher->waitUntilFinished(kTimeout));
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_FALSE(watcher->historyDoneAlreadyFired()) << "stopped before the history's end";
    const auto history = recorder->posts(kUpdating);
    // The second note comes from the stop. Without it a listener would show the folder as updating
    // for good.
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].userInfo.value(watcherkeys::kIsUpdatingWatchedFolder), true);
    EXPECT_EQ(history[1].userInfo.value(watcherkeys::kIsUpdatingWatchedFolder), false);
    EXPECT_EQ(history[1].userInfo.value(watcherkeys::kUrl), QUrl::fromLocalFile(source));
}

// ---- Stopping -------------------------------------------------------------------------

TEST_F(DirectoryWatcherTest, StopSavesThePositionIntoTheRightEntry)
{
    storeEntries({}); // a new source: changes during its first full index are reported at once
    auto watcher = start();
    EXPECT_EQ(recorder->count(kNeedToBeReindexed), 1);
    const QString a = tree.createFile(QStringLiteral("Source/a.txt"), "a");
    ASSERT_TRUE(testenv::waitFor([&] { return hasChange(watcherkeys::kItemCreated, a); }, kTimeout));
    // Read before the stop; events may still arrive in between, so the saved position is only
    // expected not to be smaller.
    const quint64 latest = watcher->latestEventId();
    watcher->stopStream();
    ASSERT_TRUE(watcher->waitUntilFinished(kTimeout));

    const QVariantMap saved = storedEntry(source);
    const QVariant since = saved.value(sourcekeys::kSinceWhen);
    ASSERT_TRUE(since.isValid());
    const quint64 position = since.toULongLong();
    EXPECT_GE(position, latest);
    // The position has to fit a signed 64-bit number, and the since-now value must not be stored:
    // a later start could not replay from it.
    EXPECT_LT(position, quint64(1) << 63);
    EXPECT_NE(position, platform::kFSEventStreamEventIdSinceNow);
    const QString uuid = saved.value(sourcekeys::kUUIDString).toString();
    // 36 characters is a UUID with hyphens and without braces, the form that savedPosition()
    // writes as well.
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_EQ(QUuid::fromString(uuid), kDeviceUuid);
    EXPECT_EQ(storedEntry(other), otherEntry);

    // The next start with that position replays instead of indexing again.
    resetRecorder();
    // Nothing is rewritten in between, so this start works with what the stop really stored.
    auto next = start();
    EXPECT_EQ(next->sinceWhen(), position);
    EXPECT_TRUE(testenv::waitFor([&] { return recorder->count(kUpdating) == 1; }, kTimeout));
}

TEST_F(DirectoryWatcherTest, StopWithoutDeviceIdentitySavesNothing)
{
    deviceUuid.reset();
    storeEntries({});
    auto watcher = start();
    watcher->stopStream();
    ASSERT_TRUE(watcher->waitUntilFinished(kTimeout));
    const QVariantMap saved = storedEntry(source);
    // A position means something only on the device it came from. Saved without an identity it
    // could not be checked at the next start, so neither key is written.
    EXPECT_FALSE(saved.contains(sourcekeys::kSinceWhen));
    EXPECT_FALSE(saved.contains(sourcekeys::kUUIDString));
}

TEST_F(DirectoryWatcherTest, StopBeforeTheThreadRunsAndFromInsideAHandler)
{
    storeEntries({});
    // Stopped before it was given a folder, it counts as finished at once. A start that comes
    // later is refused, and no position is written since nothing was watched.
    auto early = QVDirectoryWatcher::create();
    early->stopStream();
    EXPECT_TRUE(early->waitUntilFinished(1s));
    EXPECT_FALSE(early->watchDir(QUrl::fromLocalFile(source), false));
    EXPECT_FALSE(storedEntry(source).contains(sourcekeys::kSinceWhen));

    auto watcher = startLive();
    std::weak_ptr<QVDirectoryWatcher> weak = watcher;
    platform::NotificationCenter::defaultCenter().addObserver(
        kBatch, kBatch,
        [weak](const platform::Notification &) {
            // Runs on the watcher's thread, in the middle of its post, where waiting for that
            // thread to end would wait for ever.
            if (auto w = weak.lock())
                w->stopStream();
        },
        this);
    tree.createFile(QStringLiteral("Source/a.txt"), "a");
    EXPECT_TRUE(watcher->waitUntilFinished(kTimeout)) << "a stop from the watcher's own thread must not wait for it";
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // The position is saved on this way out too.
    EXPECT_TRUE(storedEntry(source).contains(sourcekeys::kSinceWhen));
}

// ---- Watch limit --------------------------------------------------------------------

TEST_F(DirectoryWatcherTest, WatchLimitTellsTheUserAndFallsBackToReconciliation)
{
    auto alerts = std::make_shared<platform::RecordingAlertPresenter>();
    const auto previous = platform::setCurrentAlertPresenter(alerts);
    tree.createDir(QStringLiteral("Source/deep"));
    writeIndex({});
    prepare = [](QVDirectoryWatcher &w) {
        w.setReconcileInterval(50ms);
        w.setWatchAdderForTesting([](int fd, const char *path, std::uint32_t mask) {
            // Only the one folder is refused, with the error that inotify gives when the user's
            // number of watches is used up. The root keeps its watch, so ordinary events still
            // arrive.
            if (std::string_view(path).find("/deep") != std::string_view::npos) {
                errno = ENOSPC;
                return -1;
            }
            return ::inotify_add_watch(fd, path, mask);
        });
    };
    storeEntries({{sourcekeys::kSinceWhen, QVariant::fromValue<quint64>(0)}, {sourcekeys::kUUIDString, QString()}});
    auto watcher = start();
    ASSERT_TRUE(testenv::waitFor([&] { return alerts->requestCount() == 1; }, kTimeout));
    EXPECT_TRUE(alerts->requests().front().title.contains(source));
    // The limit is met on the watcher's thread, but the alert has to be shown from the main one.
    EXPECT_TRUE(alerts->allOnMainThread());
    EXPECT_TRUE(watcher->watchLimitReached());

    // The unwatched folder gets a full index request; once it ended, the
    // reconciliation brings what changes in it.
    EXPECT_TRUE(testenv::waitFor([&] { return recorder->count(kNeedToBeReindexed) >= 1; }, kTimeout));
    // Waiting here keeps that request from arriving after the end announced next, which would
    // leave a full index pending again.
    waitUntilDelivered(*watcher); // the root's rescan request is delivered
    indexDidStop();
    // This folder has no watch, so only the comparison repeated every 50 ms can find the file.
    const QString unseen = tree.createFile(QStringLiteral("Source/deep/unseen.txt"), "x");
    EXPECT_TRUE(testenv::waitFor([&] { return hasChange(watcherkeys::kItemCreated, unseen); }, kTimeout));
    // The limit is told once, however often the comparison runs.
    EXPECT_EQ(alerts->requestCount(), 1);
    // The presenter is shared by the process, so the former one is put back for later tests.
    platform::setCurrentAlertPresenter(previous);
}

} // namespace

namespace {

// ---- History source --------------------------------------------------------------------

TEST_F(DirectoryWatcherTest, HistorySourceAnswersTheIndexRelativeToTheRoot)
{
    tree.createFile(QStringLiteral("Source/a.mp3"), "a");
    tree.createFile(QStringLiteral("Source/sub/b.txt"), "bb");
    writeIndex({QStringLiteral("/a.mp3"), QStringLiteral("/sub/b.txt")});
    QVSearchCriteria criteria = QVSearchCriteria::initWithSearchDict({});
    // Admits mp3 alone. The snapshot still answers both rows, because the filter applies to
    // admitsFile() and not to what the index already holds.
    criteria.setIsExtensionIs(true);
    criteria.setExtensions({QStringLiteral("mp3")});
    // The source is given with a slash at its end and asked for without one; both have to mean the
    // same folder.
    QVIndexHistorySource history(database, source + QStringLiteral("/"), nullptr, QVIndexAdmission(criteria));

    const auto whole = history.snapshotOfRoot(source);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->size(), 2u);
    ASSERT_TRUE(whole->count("/sub/b.txt"));
    EXPECT_EQ(whole->at("/sub/b.txt").size, 2u);

    // For a folder inside the source the paths are counted from that folder: "/sub/b.txt" becomes
    // "/b.txt", and the file outside it drops out.
    const auto below = history.snapshotOfRoot(source + QStringLiteral("/sub"));
    ASSERT_TRUE(below.has_value());
    EXPECT_EQ(below->size(), 1u);
    EXPECT_TRUE(below->count("/b.txt"));

    EXPECT_FALSE(history.snapshotOfRoot(other).has_value()) << "a root outside the source has no history here";
    // An empty snapshot would make every file on disk look new. No value tells the watcher that
    // there is nothing to compare with, so it asks for a full index.
    EXPECT_FALSE(QVIndexHistorySource(tree.path(QStringLiteral("Databases/none.vdb")), source, nullptr,
                                      QVIndexAdmission(QVSearchCriteria::initWithSearchDict({})))
                     .snapshotOfRoot(source)
                     .has_value())
        << "a missing index is no empty index";

    // The library's extension filter and the name rules.
    EXPECT_TRUE(history.admitsFile("/sub/song.MP3"));
    EXPECT_FALSE(history.admitsFile("/sub/notes.txt"));
    EXPECT_FALSE(history.admitsFile("/say \"hi\".mp3"));
}

// The watcher reads the history on its own thread, and may still do so after
// the source was removed: its store is then gone, and so is the history.
TEST_F(DirectoryWatcherTest, HistorySourceOfARemovedSourceAnswersNoHistory)
{
    tree.createFile(QStringLiteral("Source/a.mp3"), "a");
    writeIndex({QStringLiteral("/a.mp3")});
    auto store = std::make_shared<QVVelmoraSQLite>();
    // The history holds the store weakly and gets the path from a function, so it neither keeps a
    // removed source's store alive nor stores a path of its own.
    QVIndexHistorySource history([this] { return database; }, source, std::weak_ptr<QVVelmoraSQLite>(store),
                                 QVIndexAdmission(QVSearchCriteria::initWithSearchDict({})));
    const auto whole = history.snapshotOfRoot(source);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->size(), 1u);

    // Drops the only owner. The database file is still on disk, so the missing answer comes from
    // the store being gone and not from a missing index.
    store.reset();
    EXPECT_FALSE(history.snapshotOfRoot(source).has_value());
}

} // namespace
