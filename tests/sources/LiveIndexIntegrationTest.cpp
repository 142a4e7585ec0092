// The live index end to end: a real folder tree, the real inotify stream, the
// registry with its watchers, indexer and search. Only the device UUID, the
// mount table's change source and the result controller (which answers
// "searchDidComplete" with "itemsDidList") are stand-ins.
#include "Gate.h"
#include "IndexerTestSupport.h"
#include "SearchTestSupport.h"
#include "SourceTestSupport.h"
#include "StoreTestSupport.h"

#include "library/FileMD5HashCreateWithPath.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/events/DeviceEventStoreUuid.h"
#include "platform/PathBytes.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/Latch.h"
#include "platform/threads/OperationQueue.h"
#include "platform/volumes/MountTable.h"
#include "platform/volumes/MountWatcher.h"
#include "sources/indexer/QVDirectoryWalker.h"
#include "sources/indexer/QVIndexerCntrl.h"
#include "sources/indexer/QVIndexerKeys.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/registry/QVSourcesCntrl.h"
#include "sources/search/FoundNodeList.h"
#include "sources/search/QVSearchCntrl.h"
#include "sources/search/QVSearchKeys.h"
#include "sources/watcher/QVDirectoryWatcher.h"
#include "sources/watcher/QVWatcherKeys.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace sourcetest;

namespace {

const QString kNeedToBeReindexed{indexerkeys::kNeedToBeReindexed};
const QString kNeedSearching = watcherkeys::kNeedSearching;
const QString kUpdateStatus = watcherkeys::kUpdateStatusOfWatchedFolder;
const QString kWholeIndexDidStop{indexerkeys::kWholeIndexDidStop};
const QString kSearchDidComplete = QString(searchkeys::kSearchDidComplete);
const QString kRemoveUnavailable = sourcekeys::kRemoveUnavailableSources;
const QString kStartFirst = sourcekeys::kStartFirstObservation;
const QString kItemCreated = watcherkeys::kItemCreated;
const QUuid kDeviceUuid = QUuid::fromString(QStringLiteral("0d6c1f7e-2a3b-4c5d-8e9f-a0b1c2d3e4f5"));
const QString kUsbUuid = QStringLiteral("3333-CCCC");
constexpr double kLatency = 0.05;
// Generous: the waits end as soon as their condition holds.
constexpr auto kTimeout = 15s;

using Groups = QList<QStringList>;
using Sizes = std::map<QString, qint64>; // partial path ("/a/b") -> size

bool isHidden(const QString &name)
{
    return name.startsWith(QLatin1Char('.'));
}

// What the index must hold, read from the disk with the index's own rule:
// regular files whose path has no hidden component, never through a link.
// Read on the names' own bytes (QDir would change those that are not UTF-8).
void collectVisibleFiles(const QString &folder, const QString &partial, Sizes *sizes,
                         std::map<QByteArray, QStringList> *byContent)
{
    QStringList names;
    if (DIR *dir = ::opendir(platform::bytesOfPath(folder).constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << platform::pathFromBytes(name);
        }
        ::closedir(dir);
    }
    names.sort();
    for (const QString &name : names) {
        if (isHidden(name) || name.contains(QLatin1Char('"')))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        const struct stat st = testenv::statOf(path);
        if (S_ISDIR(st.st_mode)) {
            collectVisibleFiles(path, partial + QLatin1Char('/') + name, sizes, byContent);
        } else if (S_ISREG(st.st_mode)) {
            sizes->emplace(partial + QLatin1Char('/') + name, qint64(st.st_size));
            if (st.st_size > 0)
                (*byContent)[testenv::contents(path)] << (partial + QLatin1Char('/') + name).mid(1);
        }
    }
}

struct DiskState
{
    Sizes sizes;
    Groups groups; // the sets of identical files, as searchtest::groupSets sorts them
};

DiskState diskState(const QString &folder)
{
    DiskState state;
    std::map<QByteArray, QStringList> byContent;
    collectVisibleFiles(folder, QString(), &state.sizes, &byContent);
    for (auto &[content, files] : byContent) {
        if (files.size() < 2)
            continue;
        files.sort();
        state.groups << files;
    }
    std::sort(state.groups.begin(), state.groups.end());
    return state;
}

// The rows of the index by partial path; rowCount counts doubles too.
Sizes indexedFiles(const QString &databasePath, qsizetype *rowCount = nullptr)
{
    Sizes sizes;
    const std::vector<indexertest::FileRow> rows = indexertest::fileRows(databasePath);
    for (const indexertest::FileRow &row : rows)
        sizes.emplace(row.partialPath, row.size);
    if (rowCount)
        *rowCount = qsizetype(rows.size());
    return sizes;
}

std::string describe(const Sizes &sizes)
{
    std::string text;
    for (const auto &[path, size] : sizes)
        text += platform::displayedPath(path).toStdString() + " (" + std::to_string(size) + ")\n";
    return text;
}

std::string describe(const Groups &groups)
{
    std::string text;
    for (const QStringList &group : groups)
        text += "{" + platform::displayedPath(group.join(QStringLiteral(", "))).toStdString() + "}\n";
    return text;
}

// On the path's own bytes, its folders made as needed.
void writeFile(const QString &path, const QByteArray &data)
{
    const QByteArray bytes = platform::bytesOfPath(path);
    for (qsizetype slash = bytes.indexOf('/', 1); slash > 0; slash = bytes.indexOf('/', slash + 1))
        ::mkdir(bytes.left(slash).constData(), 0755);
    const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << qPrintable(platform::displayedPath(path));
    ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
    ::close(fd);
}

void renamePath(const QString &from, const QString &to)
{
    ASSERT_EQ(::rename(platform::bytesOfPath(from).constData(), platform::bytesOfPath(to).constData()), 0)
        << qPrintable(from) << " -> " << qPrintable(to);
}

void makeFifo(const QString &path)
{
    ASSERT_EQ(::mkfifo(platform::bytesOfPath(path).constData(), 0644), 0) << qPrintable(path);
}

// A listening Unix socket's file; the descriptor is closed, the file stays.
bool makeSocketFile(const QString &path)
{
    const QByteArray bytes = platform::bytesOfPath(path);
    sockaddr_un address = {};
    if (size_t(bytes.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

const QByteArray kAlpha = "alpha alpha alpha alpha\n";
const QByteArray kAlphaNear = "alpha alpha alpha alphA\n"; // same size, other content
const QByteArray kBravo = QByteArray(3000, 'b');
const QByteArray kNearOne = "near copy number 1\n";
const QByteArray kNearTwo = "near copy number 2\n";
const QByteArray kUnique = "only one of these\n";
const QByteArray kNotes = "notes, kept once\n";

// A gate in the full index's walk: the walk stops before opening one folder
// until the test opens the gate (or a deadline passes, so a failing test ends).
class WalkGate
{
public:
    explicit WalkGate(const QString &folder) : m_folder(platform::bytesOfPath(folder))
    {
        QVDirectoryWalker::setOpenFolderForTesting([this](int parent, const char *name, const QByteArray &path) {
            if (path == m_folder)
                m_gate.pass();
            return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        });
    }
    ~WalkGate()
    {
        open();
        QVDirectoryWalker::setOpenFolderForTesting(nullptr);
    }
    bool reached() const { return m_gate.reached(); }
    void open() { m_gate.open(); }

private:
    const QByteArray m_folder;
    testenv::Gate m_gate{kTimeout};
};

class LiveIndexTest : public SourcesTest
{
protected:
    void SetUp() override
    {
        SourcesTest::SetUp();
        platform::setDeviceEventStoreUuidProvider([](quint64) { return kDeviceUuid; });
        ASSERT_TRUE(mounts.isOpen());
        folder = tree.createDir(QStringLiteral("Source"));
        posts = std::make_unique<NotificationRecorder>(QStringList{kNeedToBeReindexed, kNeedSearching, kUpdateStatus,
                                                                   kWholeIndexDidStop, kSearchDidComplete,
                                                                   kRemoveUnavailable});
        // The result controller: takes the groups and says they are listed.
        // A pass over some sizes replaces the held groups of those sizes.
        platform::NotificationCenter::defaultCenter().addObserver(
            kSearchDidComplete, nullptr,
            [this](const platform::Notification &n) {
                const auto list = platform::sharedFromVariant<FoundNodeList>(
                    n.userInfo().value(QString(searchkeys::kResultFoundItems)));
                const bool bySize = n.userInfo().contains(QString(searchkeys::kResultSizes));
                std::map<QString, quint64> sizes;
                Groups groups;
                if (list) {
                    const FoundNodeList taken = list->take();
                    for (const FoundNodeCell *cell = taken.first(); cell; cell = cell->next)
                        sizes[cell->node->item.path().mid(folder.size() + 1)] = cell->node->item.size();
                    groups = searchtest::groupSets(searchtest::groupsOf(taken, folder));
                }
                if (bySize) {
                    QSet<quint64> changed;
                    for (const QVariant &size : n.userInfo().value(QString(searchkeys::kResultSizes)).toList())
                        changed.insert(size.toULongLong());
                    for (const QStringList &group : lastGroups())
                        if (!changed.contains(heldSizes.at(group.front())))
                            groups << group;
                    std::sort(groups.begin(), groups.end());
                } else {
                    heldSizes.clear();
                }
                for (const auto &[path, size] : sizes)
                    heldSizes[path] = size;
                listed.push_back(groups);
                platform::NotificationCenter::defaultCenter().post(QString(searchkeys::kItemsDidList), n.object());
            },
            this);
    }

    void TearDown() override
    {
        shutDown();
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        posts.reset();
        QVIndexerCntrl::setContentHashForTesting({});
        platform::MountTable::setRemovableRootsForTesting({});
        platform::setDeviceEventStoreUuidProvider({});
        SourcesTest::TearDown();
    }

    // ---- Launch and quit ----------------------------------------------------------

    // A new registry over the stored settings, as a new start of the program.
    // The watchers it starts at once keep the default latency; their replay at
    // start is delivered without waiting for it.
    void launch()
    {
        registry = QVSourcesCntrl::initWithDictionary({});
        registry->setWatcherLatency(kLatency);
        registry->setMountWatcher(mounts.watcher(platform::Volumes::shared()));
    }

    // The source is added as the user adds one: a stored entry, then its
    // first switch-on, which asks for a full index.
    void startSource(const QString &volumeUuid = QString())
    {
        QVariantMap entry = newEntry(folder);
        entry.insert(sourcekeys::kVolumeUUID, volumeUuid);
        writeStoredSettings({{kFoldersToObserve, QVariantList{entry}}});
        launch();
        ASSERT_NE(record(), nullptr);
        platform::NotificationCenter::defaultCenter().post(
            kStartFirst, kStartFirst, {{sourcekeys::kSourceItem, platform::variantFromPointer(record())}});
        ASSERT_NE(watcher(), nullptr);
    }

    // The same, and its full index and first search run to their end.
    void addSource(const QString &volumeUuid = QString())
    {
        const qsizetype before = qsizetype(listed.size());
        startSource(volumeUuid);
        ASSERT_TRUE(testenv::waitFor([&] { return posts->count(kNeedToBeReindexed) == 1; }, kTimeout));
        waitUntilIndexFollowsDisk(before, "the first full index");
        ASSERT_TRUE(watcher()->waitUntilWatching(kTimeout));
        // It compares the trees with the index once, reading it under the store's lock.
        ASSERT_TRUE(testenv::waitFor([&] { return watcher()->caughtUpWithTheIndex(); }, kTimeout));
    }

    // What the quit does, then the registry goes; nothing of it runs afterwards.
    void shutDown()
    {
        if (!registry)
            return;
        const QList<QVSourcesCntrl::ObservedLocation> running = registry->observedLocations();
        std::vector<std::weak_ptr<QVSourceItem>> records;
        for (const auto &item : registry->sourceItems().value_or(QVSourcesCntrl::SourceItems()))
            records.push_back(item);
        registry->applicationWillTerminate();
        for (const auto &location : running) {
            if (location.watcher) {
                EXPECT_TRUE(location.watcher->waitUntilFinished(kTimeout));
            }
        }
        registry->setMountWatcher(nullptr);
        registry.reset();
        for (const auto &weak : records) {
            // Queued jobs and a running search hold the record until they end.
            EXPECT_TRUE(testenv::waitFor([&] { return weak.expired(); }, kTimeout)) << "a job or search still runs";
        }
        sourcesOperationQueue().waitUntilAllOperationsAreFinished();
        QCoreApplication::processEvents();
    }

    // The settings as a new process reads them from the file.
    void rereadSettings()
    {
        ASSERT_TRUE(platform::standardUserDefaults().synchronize());
        platform::UserDefaults::resetStandardUserDefaultsForTesting();
    }

    // ---- State ----------------------------------------------------------------------

    std::shared_ptr<QVSourceItem> record() const { return registry ? registry->sourceItemWithPath(folder) : nullptr; }

    std::shared_ptr<QVDirectoryWatcher> watcher() const
    {
        if (!registry)
            return nullptr;
        for (const auto &location : registry->observedLocations())
            if (location.url.toLocalFile() == folder)
                return location.watcher;
        return nullptr;
    }

    QString databasePathOfStoredEntry() const
    {
        return storedValue(kFoldersToObserve).toList().value(0).toMap().value(sourcekeys::kDatabasePath).toString();
    }

    QString databasePath() const
    {
        const auto item = record();
        return item ? item->databasePath() : QString();
    }

    // Nothing runs, waits or is queued for the source.
    bool idle() const
    {
        const auto item = record();
        if (!item)
            return false;
        std::lock_guard lock(item->recursiveLock());
        return !item->isIndexing() && !item->isSearching() && !item->isUpadingIndex() && !item->waitingItems()
               && item->indexer()->waitUntilIdle(0ms) && !item->searcher()->isRunning();
    }

    Groups lastGroups() const { return listed.empty() ? Groups() : listed.back(); }
    std::map<QString, quint64> heldSizes; // of the files in the held groups

    qsizetype countFor(const QString &name, const platform::NotificationObject &object) const
    {
        qsizetype n = 0;
        for (const Posted &p : posts->posts(name))
            if (p.object == object)
                ++n;
        return n;
    }
    qsizetype jobsEnded() const
    {
        return countFor(kWholeIndexDidStop, QVIndexerCntrl::wholeIndexDidStopObject(QUrl::fromLocalFile(folder)));
    }

    // The index holds a row for exactly each visible regular file, with its
    // size, and the last listed groups are exactly the sets of identical files.
    bool indexFollowsDisk() const
    {
        const QString database = databasePath();
        if (database.isEmpty())
            return false;
        const DiskState disk = diskState(folder);
        qsizetype rowCount = 0;
        return indexedFiles(database, &rowCount) == disk.sizes && rowCount == qsizetype(disk.sizes.size())
               && lastGroups() == disk.groups;
    }

    // Waits until a result newer than resultsBefore was listed, the source is
    // idle and index and result follow the disk; then says what differs.
    void waitUntilIndexFollowsDisk(qsizetype resultsBefore, const char *step)
    {
        const bool followed = testenv::waitFor(
            [&] { return qsizetype(listed.size()) > resultsBefore && idle() && indexFollowsDisk(); }, kTimeout);
        const DiskState disk = diskState(folder);
        qsizetype rowCount = 0;
        const Sizes rows = indexedFiles(databasePath(), &rowCount);
        EXPECT_TRUE(followed) << step;
        EXPECT_GT(qsizetype(listed.size()), resultsBefore) << step << ": no new result was listed";
        EXPECT_EQ(describe(rows), describe(disk.sizes)) << step << ": the rows (left) and the disk";
        EXPECT_EQ(rowCount, qsizetype(disk.sizes.size())) << step << ": a path has two rows";
        EXPECT_EQ(describe(lastGroups()), describe(disk.groups)) << step << ": the listed groups (left) and the disk";
    }

    // ---- Trees -----------------------------------------------------------------------

    QString inSource(const QString &relative) const { return folder + QLatin1Char('/') + relative; }

    // Copies, near-copies, a hidden folder with a copy inside, a hidden copy and a FIFO.
    void makeTree()
    {
        writeFile(inSource(QStringLiteral("a.txt")), kAlpha);
        writeFile(inSource(QStringLiteral("sub/a-copy.txt")), kAlpha);
        writeFile(inSource(QStringLiteral("other/deep/a2.txt")), kAlpha);
        writeFile(inSource(QStringLiteral("a-near.txt")), kAlphaNear);
        writeFile(inSource(QStringLiteral("b.bin")), kBravo);
        writeFile(inSource(QStringLiteral("sub/b-copy.bin")), kBravo);
        writeFile(inSource(QStringLiteral("n1.txt")), kNearOne);
        writeFile(inSource(QStringLiteral("n2.txt")), kNearTwo);
        writeFile(inSource(QStringLiteral("u.txt")), kUnique);
        writeFile(inSource(QStringLiteral("other/notes.txt")), kNotes);
        writeFile(inSource(QStringLiteral(".git/objects/a.txt")), kAlpha);
        writeFile(inSource(QStringLiteral(".hidden-a.txt")), kAlpha);
        makeFifo(inSource(QStringLiteral("pipe")));
    }

    const Groups kTreeGroups{
        {QStringLiteral("a.txt"), QStringLiteral("other/deep/a2.txt"), QStringLiteral("sub/a-copy.txt")},
        {QStringLiteral("b.bin"), QStringLiteral("sub/b-copy.bin")}};

    // ---- Volumes ---------------------------------------------------------------------

    // The source's folder lies on a removable disk "USB" whose mount point is a
    // folder of the test; the mount table is the test's own text.
    void putSourceOnRemovableVolume()
    {
        const QString media = tree.createDir(QStringLiteral("media"));
        usb = tree.createDir(QStringLiteral("media/USB"));
        folder = tree.createDir(QStringLiteral("media/USB/Photos"));
        const QString links = tree.createDir(QStringLiteral("by-uuid"));
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/velmora-test-usb"), links + QLatin1Char('/') + kUsbUuid));
        platform::MountTable::setRemovableRootsForTesting({media});
        platform::Volumes::setSharedForTesting(mounts.volumes(links));
        setMounted(true);
    }
    void setMounted(bool withUsb)
    {
        QByteArray text = "1 0 8:1 / / rw - ext4 /dev/velmora-test-root rw\n";
        if (withUsb)
            text += "20 1 8:17 / " + platform::bytesOfPath(usb) + " rw - ext4 /dev/velmora-test-usb rw\n";
        mounts.setText(text);
    }

    QString folder;
    QString usb;
    std::shared_ptr<QVSourcesCntrl> registry;
    std::unique_ptr<NotificationRecorder> posts;
    std::vector<Groups> listed; // main thread only
    FakeMountTable mounts;
};

// ---- 1. Adding a source --------------------------------------------------------------

TEST_F(LiveIndexTest, AnAddedSourceIsIndexedWholeAndItsGroupsAreExactlyTheIdenticalVisibleFiles)
{
    makeTree();
    addSource();
    EXPECT_EQ(describe(lastGroups()), describe(kTreeGroups));
    EXPECT_EQ(indexedFiles(databasePath()).size(), 10u) << "no row for the hidden files and the FIFO";
    const indexertest::Summary summary = indexertest::summaryOf(databasePath());
    EXPECT_EQ(summary.itemsCount, 10);
    EXPECT_EQ(summary.indexStopped, 0);
    EXPECT_EQ(storedValue(kFoldersToObserve).toList().at(0).toMap().value(sourcekeys::kDatabasePath).toString(),
              databasePath());
}

// A full index ends in a search of its own, which reads the table as the index
// leaves it. A search asked for while that index waits behind another job of
// the source, or walks (what the watcher's replay at a launch asks for once it
// found nothing to change), is that same search: one result per full index.
TEST_F(LiveIndexTest, ASearchAskedForWhileAFullIndexWaitsOrWalksIsTheSearchThatEndsTheIndex)
{
    makeTree();
    addSource();
    const auto item = record();
    ASSERT_NE(item, nullptr);
    for (const bool walking : {false, true}) {
        SCOPED_TRACE(walking ? "the index walks" : "the index waits behind another job");
        const qsizetype results = qsizetype(listed.size());
        const qsizetype jobs = jobsEnded();
        platform::Latch release;
        std::optional<WalkGate> gate;
        if (walking)
            gate.emplace(inSource(QStringLiteral("sub")));
        else
            item->indexer()->addIndexJob(item, QVIndexerCntrl::JobKind::Update, "blocker",
                                         [&release] { release.wait(); });

        platform::NotificationCenter::defaultCenter().post(kNeedToBeReindexed, kNeedToBeReindexed,
                                                           {{searchkeys::kPath, folder}});
        if (walking) {
            ASSERT_TRUE(testenv::waitFor([&] { return gate->reached(); }, kTimeout));
        } else {
            ASSERT_TRUE(item->indexer()->isWholeIndexPending());
        }
        platform::NotificationCenter::defaultCenter().post(kNeedSearching, kNeedSearching,
                                                           {{sourcekeys::kUrl, QUrl::fromLocalFile(folder)}});
        if (walking)
            gate->open();
        else
            release.countDown();

        const qsizetype jobsToEnd = jobs + (walking ? 1 : 2);
        EXPECT_TRUE(testenv::waitFor(
            [&] { return jobsEnded() >= jobsToEnd && qsizetype(listed.size()) > results && idle(); }, kTimeout));
        EXPECT_EQ(jobsEnded(), jobsToEnd);
        EXPECT_EQ(qsizetype(listed.size()), results + 1) << "one full index, one result";
        EXPECT_EQ(describe(lastGroups()), describe(kTreeGroups));
    }
}

// An empty folder is indexed and searched like any other: its search ends as
// one that found no duplicates. So does a search after the last files went,
// which must not leave their group on show.
TEST_F(LiveIndexTest, AnEmptyFolderEndsItsIndexAndSearchLikeAnyOtherAndLosingTheLastFilesClearsTheResult)
{
    NotificationRecorder freed({QString(searchkeys::kFreeDupesMemory)});
    const auto rows = [&] { return indexedFiles(databasePath()).size(); };
    startSource();
    EXPECT_TRUE(testenv::waitFor([&] { return freed.count(QString(searchkeys::kFreeDupesMemory)) == 1 && idle(); }, kTimeout))
        << "the search of the empty index ended";
    EXPECT_TRUE(listed.empty());
    const indexertest::Summary summary = indexertest::summaryOf(databasePath());
    EXPECT_EQ(summary.itemsCount, 0);
    EXPECT_EQ(summary.indexStopped, 0);
    EXPECT_TRUE(record()->dupesShowed());
    EXPECT_EQ(record()->dupesCount(), 0u);
    ASSERT_TRUE(watcher()->waitUntilWatching(kTimeout));

    writeFile(inSource(QStringLiteral("a.txt")), kAlpha);
    writeFile(inSource(QStringLiteral("a-copy.txt")), kAlpha);
    waitUntilIndexFollowsDisk(0, "two copies in the empty folder");
    EXPECT_EQ(describe(lastGroups()), describe(Groups{{QStringLiteral("a-copy.txt"), QStringLiteral("a.txt")}}));

    // No duplicates left: either a whole search says so, or a search over
    // the changed size hands on no group of that size.
    const auto cleared = [&](qsizetype freedBefore, size_t listedBefore) {
        return freed.count(QString(searchkeys::kFreeDupesMemory)) > freedBefore
               || (listed.size() > listedBefore && lastGroups().isEmpty());
    };
    qsizetype freedBefore = freed.count(QString(searchkeys::kFreeDupesMemory));
    size_t listedBefore = listed.size();
    ASSERT_TRUE(QFile::remove(inSource(QStringLiteral("a-copy.txt"))));
    EXPECT_TRUE(testenv::waitFor([&] { return cleared(freedBefore, listedBefore) && idle() && rows() == 1; }, kTimeout))
        << "one file left: no duplicates";
    freedBefore = freed.count(QString(searchkeys::kFreeDupesMemory));
    listedBefore = listed.size();
    ASSERT_TRUE(QFile::remove(inSource(QStringLiteral("a.txt"))));
    EXPECT_TRUE(testenv::waitFor([&] { return cleared(freedBefore, listedBefore) && idle() && rows() == 0; }, kTimeout))
        << "no file left: the search ends as one without duplicates";
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const Groups &groups) { return !groups.isEmpty(); }), 1);
    EXPECT_EQ(posts->count(kNeedToBeReindexed), 1);
}

// ---- 2. A created copy ---------------------------------------------------------------

TEST_F(LiveIndexTest, ACreatedCopyComesThroughABatchTheCreatedJobAndANewSearch)
{
    makeTree();
    addSource();
    const qsizetype results = qsizetype(listed.size());
    const qsizetype jobs = jobsEnded();
    const qsizetype rowsBefore = qsizetype(indexedFiles(databasePath()).size());
    const QString copy = inSource(QStringLiteral("u-copy.txt"));

    QElapsedTimer elapsed;
    elapsed.start();
    writeFile(copy, kUnique);
    waitUntilIndexFollowsDisk(results, "a created copy");
    RecordProperty("created_copy_to_listed_ms", int(elapsed.elapsed()));

    bool batched = false;
    for (const Posted &p : posts->posts(kUpdateStatus)) {
        const QVariantList created = p.userInfo.value(watcherkeys::kChangedInfo).toMap().value(kItemCreated).toList();
        for (const QVariant &entry : created)
            batched = batched || entry.toMap().value(searchkeys::kPath).toString() == copy;
    }
    EXPECT_TRUE(batched) << "the watcher's batch names the new file";
    EXPECT_GT(jobsEnded(), jobs) << "an incremental job ran";
    EXPECT_EQ(qsizetype(indexedFiles(databasePath()).size()), rowsBefore + 1);
    EXPECT_TRUE(lastGroups().contains(QStringList({QStringLiteral("u-copy.txt"), QStringLiteral("u.txt")})));
    EXPECT_EQ(posts->count(kNeedToBeReindexed), 1) << "no second full index";
}

// ---- 3. Modify, rename, delete, move in ----------------------------------------------

TEST_F(LiveIndexTest, RowsAndGroupsFollowModifiedRenamedDeletedAndMovedInItems)
{
    makeTree();
    writeFile(tree.path(QStringLiteral("Outside/Album/b-again.bin")), kBravo);
    writeFile(tree.path(QStringLiteral("Outside/Album/Inner/cover.txt")), kNotes);
    writeFile(tree.path(QStringLiteral("Outside/Album/Inner/alone.txt")), "alone\n");
    addSource();

    struct Step
    {
        const char *name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"modify: other content and size, now equal to n1.txt",
         [&] { writeFile(inSource(QStringLiteral("b.bin")), kNearOne); }},
        {"rename a file",
         [&] { renamePath(inSource(QStringLiteral("sub/a-copy.txt")), inSource(QStringLiteral("sub/a-renamed.txt"))); }},
        {"delete a file", [&] { ASSERT_TRUE(QFile::remove(inSource(QStringLiteral("n2.txt")))); }},
        {"delete a folder with files in it",
         [&] { ASSERT_TRUE(QDir(inSource(QStringLiteral("other"))).removeRecursively()); }},
        {"move a folder in from outside the source",
         [&] { renamePath(tree.path(QStringLiteral("Outside/Album")), inSource(QStringLiteral("Album"))); }},
        {"modify: same size, the content of its near-copy",
         [&] { writeFile(inSource(QStringLiteral("a-near.txt")), kAlpha); }},
        {"rename a folder inside the source",
         [&] { renamePath(inSource(QStringLiteral("Album/Inner")), inSource(QStringLiteral("Album/Cover"))); }},
        {"move a folder out of the source",
         [&] { renamePath(inSource(QStringLiteral("Album/Cover")), tree.path(QStringLiteral("Outside/Cover"))); }},
    };
    for (const Step &step : steps) {
        const qsizetype results = qsizetype(listed.size());
        step.change();
        waitUntilIndexFollowsDisk(results, step.name);
    }
    EXPECT_EQ(describe(lastGroups()),
              describe(Groups{{QStringLiteral("Album/b-again.bin"), QStringLiteral("sub/b-copy.bin")},
                              {QStringLiteral("a-near.txt"), QStringLiteral("a.txt"), QStringLiteral("sub/a-renamed.txt")},
                              {QStringLiteral("b.bin"), QStringLiteral("n1.txt")}}));
    EXPECT_EQ(posts->count(kNeedToBeReindexed), 1) << "every change went through the incremental jobs";
}

// Names that are not UTF-8 (a Latin-1 byte, a lone \xff, a UTF-8 name beside
// its Latin-1 twin, a folder whose name is not UTF-8 with files inside) are
// indexed under their own bytes, grouped, and followed through live changes.
TEST_F(LiveIndexTest, NamesThatAreNotUtf8AreIndexedGroupedAndFollowedLiveUnderTheirOwnBytes)
{
    const QByteArray twin = "twin content\n";
    const auto inBytes = [&](const QByteArray &relative) { return inSource(platform::pathFromBytes(relative)); };
    makeTree();
    writeFile(inBytes("caf\xe9-latin1.bin"), kAlpha);    // joins a.txt and its copies
    writeFile(inBytes("bad-\xff\xfe-name.bin"), kBravo); // joins b.bin and its copy
    writeFile(inBytes("caf\xc3\xa9.bin"), twin);         // the UTF-8 name beside its Latin-1 twin
    writeFile(inBytes("caf\xe9.bin"), twin);
    writeFile(inBytes("dir-\xe9/inner-\xe9.txt"), kNotes); // joins other/notes.txt
    writeFile(inBytes("dir-\xe9/plain.txt"), "plain\n");
    writeFile(inBytes("dir-\xff/plain.txt"), "plain\n");
    addSource();

    QList<QByteArray> onDisk;
    for (const auto &[path, size] : diskState(folder).sizes)
        onDisk << platform::bytesOfPath(path);
    std::sort(onDisk.begin(), onDisk.end());
    EXPECT_EQ(indexertest::storedPathBytes(databasePath()), onDisk) << "the rows hold the names' own bytes";
    EXPECT_TRUE(onDisk.contains("/dir-\xe9/inner-\xe9.txt"));
    EXPECT_TRUE(lastGroups().contains(
        QStringList({platform::pathFromBytes("caf\xc3\xa9.bin"), platform::pathFromBytes("caf\xe9.bin")})));

    struct Step
    {
        const char *name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"create a copy in the folder that is not UTF-8", [&] { writeFile(inBytes("dir-\xe9/copy-\xe9.bin"), twin); }},
        {"modify the Latin-1 twin", [&] { writeFile(inBytes("caf\xe9.bin"), kUnique); }},
        {"rename a name that is not UTF-8 to another",
         [&] { renamePath(inBytes("bad-\xff\xfe-name.bin"), inBytes("bad-\xfe-renamed.bin")); }},
        {"move the folder that is not UTF-8 out of the source",
         [&] { renamePath(inBytes("dir-\xe9"), tree.path(QStringLiteral("Outside"))); }},
    };
    for (const Step &step : steps) {
        const qsizetype results = qsizetype(listed.size());
        step.change();
        waitUntilIndexFollowsDisk(results, step.name);
    }
    EXPECT_TRUE(indexedFiles(databasePath()).count(platform::pathFromBytes("/dir-\xff/plain.txt")) == 1)
        << "the rows of a folder whose bytes differ stay";
    EXPECT_EQ(posts->count(kNeedToBeReindexed), 1) << "every change went through the incremental jobs";
}

// ---- 4. What the index never holds -----------------------------------------------------

TEST_F(LiveIndexTest, HiddenFoldersSpecialFilesAndLinksNeverGetRowsNorHangAJob)
{
    makeTree();
    addSource();
    const qsizetype results = qsizetype(listed.size());
    writeFile(inSource(QStringLiteral(".git/objects/b.bin")), kBravo);  // a hidden folder the index knows
    writeFile(inSource(QStringLiteral(".cache/thumbs/a.txt")), kAlpha); // a new hidden folder
    writeFile(inSource(QStringLiteral(".Trash-1000/files/u.txt")), kUnique);
    writeFile(inSource(QStringLiteral(".Trash-1000/info/u.txt.trashinfo")), "[Trash Info]\nPath=u.txt\n");
    writeFile(inSource(QStringLiteral(".hidden-b.bin")), kBravo);
    makeFifo(inSource(QStringLiteral("new-pipe")));
    makeFifo(inSource(QStringLiteral("sub/pipe-below")));
    EXPECT_TRUE(makeSocketFile(inSource(QStringLiteral("socket"))));
    // A device node needs the right to make one; without it the case is left out.
    const bool deviceMade = ::mknod(platform::bytesOfPath(inSource(QStringLiteral("null-device"))).constData(),
                                    S_IFCHR | 0600, makedev(1, 3))
                            == 0;
    RecordProperty("device_node", deviceMade ? "made" : "not made (no permission)");
    indexertest::makeLink(QStringLiteral("a.txt"), inSource(QStringLiteral("link-to-a")));
    indexertest::makeLink(inSource(QStringLiteral("sub")), inSource(QStringLiteral("link-to-sub")));
    // Last: once its row and group are there, every batch before it was handled.
    writeFile(inSource(QStringLiteral("z-last.txt")), kUnique);
    waitUntilIndexFollowsDisk(results, "special items, then a copy");

    for (const auto &[path, size] : indexedFiles(databasePath())) {
        EXPECT_FALSE(path.contains(QLatin1String("/.")) || path.contains(QLatin1String("pipe"))
                     || path.contains(QLatin1String("link-to")) || path == QLatin1String("/socket")
                     || path == QLatin1String("/null-device"))
            << qPrintable(path);
    }
    EXPECT_TRUE(lastGroups().contains(QStringList({QStringLiteral("u.txt"), QStringLiteral("z-last.txt")})));
    EXPECT_EQ(lastGroups().size(), 3) << "no link or hidden copy joins a group\n" << describe(lastGroups());
    EXPECT_EQ(posts->count(kNeedToBeReindexed), 1);
}

// A file replaced by a link to its own copy, or by a FIFO: the watcher reports
// nothing for a path that now holds a link or a FIFO, so the row of the file
// that was there stays. The result must still never take the link for a file:
// the user would keep the link and remove its target as the duplicate.
TEST_F(LiveIndexTest, AFileReplacedByALinkToItsCopyNeverJoinsTheGroupOfThatCopy)
{
    makeTree();
    addSource();
    const qsizetype results = qsizetype(listed.size());
    ASSERT_TRUE(QFile::remove(inSource(QStringLiteral("a.txt"))));
    indexertest::makeLink(QStringLiteral("sub/a-copy.txt"), inSource(QStringLiteral("a.txt")));
    ASSERT_TRUE(QFile::remove(inSource(QStringLiteral("b.bin"))));
    makeFifo(inSource(QStringLiteral("b.bin")));
    writeFile(inSource(QStringLiteral("z-last.txt")), kUnique);

    // The watcher says nothing of the link and the FIFO, so the search over
    // the new file's size does not look at them; the next whole search (a
    // launch, a re-index) does, and the removal's check of the kept copy
    // never takes a link for one meanwhile.
    ASSERT_TRUE(testenv::waitFor([&] { return qsizetype(listed.size()) > results && idle(); }, kTimeout));
    record()->searcher()->searchDupesWithSourceItem();
    const Groups expected = diskState(folder).groups;
    EXPECT_TRUE(testenv::waitFor(
        [&] { return qsizetype(listed.size()) > results + 1 && idle() && lastGroups() == expected; }, kTimeout));
    EXPECT_EQ(describe(lastGroups()),
              describe(Groups{{QStringLiteral("other/deep/a2.txt"), QStringLiteral("sub/a-copy.txt")},
                              {QStringLiteral("u.txt"), QStringLiteral("z-last.txt")}}));
}

// ---- 5. Restart ----------------------------------------------------------------------------

TEST_F(LiveIndexTest, ARestartReplaysExactlyTheChangesMadeWhileNothingRanAndAnUnchangedOneOnlySearches)
{
    makeTree();
    addSource();
    const QString database = databasePath();
    shutDown();
    const QVariantMap stored = storedValue(kFoldersToObserve).toList().at(0).toMap();
    EXPECT_TRUE(stored.contains(sourcekeys::kSinceWhen));
    EXPECT_EQ(stored.value(sourcekeys::kUUIDString).toString(), kDeviceUuid.toString(QUuid::WithoutBraces));
    const std::vector<indexertest::FileRow> rowsAtQuit = indexertest::fileRows(database);

    // While nothing runs: one created, one modified, one deleted.
    const QString created = inSource(QStringLiteral("n2-copy.txt"));
    const QString modified = inSource(QStringLiteral("u.txt"));
    const QString deleted = inSource(QStringLiteral("sub/b-copy.bin"));
    writeFile(created, kNearTwo);
    writeFile(modified, kUnique + kUnique);
    ASSERT_TRUE(QFile::remove(deleted));
    // And a new folder with a file, and a folder gone with its files.
    const QString createdBelow = inSource(QStringLiteral("new/deeper/a3.txt"));
    writeFile(createdBelow, kAlpha);
    ASSERT_TRUE(QDir(inSource(QStringLiteral("other"))).removeRecursively());

    struct Hashed
    {
        QMutex mutex;
        QStringList paths;
    };
    const auto hashed = std::make_shared<Hashed>();
    QVIndexerCntrl::setContentHashForTesting([hashed](const QString &path) {
        {
            QMutexLocker locker(&hashed->mutex);
            hashed->paths << path;
        }
        return FileMD5HashCreateWithPath(path, kFileMD5HashChunkSize);
    });

    rereadSettings();
    qsizetype results = qsizetype(listed.size());
    launch();
    ASSERT_NE(record(), nullptr);
    ASSERT_NE(watcher(), nullptr) << "a switched-on source is watched from the launch";
    waitUntilIndexFollowsDisk(results, "the replay at the restart");
    EXPECT_EQ(databasePath(), database);
    EXPECT_EQ(posts->count(kNeedToBeReindexed), 1) << "the replay, not a full index";
    {
        QMutexLocker locker(&hashed->mutex);
        EXPECT_EQ(hashed->paths, QStringList{modified}) << "only the modified file is read again";
    }
    // The rows of the untouched files are the ones of the last run.
    const std::vector<indexertest::FileRow> rowsAfterReplay = indexertest::fileRows(database);
    std::map<QString, indexertest::FileRow> byPath;
    for (const indexertest::FileRow &row : rowsAfterReplay)
        byPath.emplace(row.partialPath, row);
    const QStringList changed{created.mid(folder.size()), modified.mid(folder.size()), deleted.mid(folder.size()),
                              createdBelow.mid(folder.size())};
    for (const indexertest::FileRow &row : rowsAtQuit) {
        if (changed.contains(row.partialPath) || row.partialPath.startsWith(QLatin1String("/other/")))
            continue;
        ASSERT_EQ(byPath.count(row.partialPath), 1u) << qPrintable(row.partialPath);
        const indexertest::FileRow &now = byPath.at(row.partialPath);
        EXPECT_EQ(now.fileID, row.fileID) << qPrintable(row.partialPath);
        EXPECT_EQ(now.hash, row.hash) << qPrintable(row.partialPath);
        EXPECT_EQ(now.date, row.date) << qPrintable(row.partialPath);
    }
    EXPECT_EQ(byPath.at(modified.mid(folder.size())).hash, searchtest::md5Of(kUnique + kUnique));
    EXPECT_GT(byPath.at(created.mid(folder.size())).fileID, rowsAtQuit.back().fileID);

    // A restart with nothing changed: a search, no job, the rows as they were.
    shutDown();
    const std::vector<indexertest::FileRow> rowsBefore = indexertest::fileRows(database);
    const qsizetype searchesAsked = countFor(kNeedSearching, kNeedSearching);
    const qsizetype batches = posts->count(kUpdateStatus);
    const qsizetype jobs = jobsEnded();
    rereadSettings();
    results = qsizetype(listed.size());
    launch();
    ASSERT_NE(watcher(), nullptr);
    EXPECT_TRUE(testenv::waitFor(
        [&] {
            return countFor(kNeedSearching, kNeedSearching) > searchesAsked && qsizetype(listed.size()) > results
                   && idle();
        },
        kTimeout));
    EXPECT_EQ(countFor(kNeedSearching, kNeedSearching), searchesAsked + 1);
    EXPECT_EQ(posts->count(kNeedToBeReindexed), 1);
    EXPECT_EQ(posts->count(kUpdateStatus), batches) << "no change to replay";
    EXPECT_EQ(jobsEnded(), jobs) << "no index job ran";
    EXPECT_EQ(indexertest::fileRows(database), rowsBefore);
    EXPECT_EQ(describe(lastGroups()), describe(diskState(folder).groups));
}

// The replay at a launch compares the folder with the rows by the names' own
// bytes: a name that is not UTF-8 is neither created nor deleted again at
// every start, and its changes made while nothing ran are replayed.
TEST_F(LiveIndexTest, ARestartReplaysTheChangesOfNamesThatAreNotUtf8AndNothingElse)
{
    const auto inBytes = [&](const QByteArray &relative) { return inSource(platform::pathFromBytes(relative)); };
    makeTree();
    writeFile(inBytes("caf\xe9.bin"), kNearOne);
    writeFile(inBytes("caf\xc3\xa9.bin"), kNearOne);
    writeFile(inBytes("dir-\xe9/bad-\xff\xfe-name.bin"), kBravo);
    writeFile(inBytes("dir-\xe9/plain.txt"), "plain\n");
    addSource();
    const QString database = databasePath();

    // A restart with nothing changed: no job, the rows as they were.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "nothing changed" : "changed while nothing ran");
        shutDown();
        const std::vector<indexertest::FileRow> rowsAtQuit = indexertest::fileRows(database);
        const qsizetype jobs = jobsEnded();
        if (pass == 1) {
            writeFile(inBytes("dir-\xe9/copy-\xe9.bin"), kNearOne);
            writeFile(inBytes("caf\xe9.bin"), kUnique);
            ASSERT_EQ(::unlink(platform::bytesOfPath(inBytes("dir-\xe9/plain.txt")).constData()), 0);
        }
        rereadSettings();
        const qsizetype results = qsizetype(listed.size());
        launch();
        ASSERT_NE(watcher(), nullptr);
        waitUntilIndexFollowsDisk(results, "the replay at the restart");
        ASSERT_TRUE(testenv::waitFor([&] { return idle(); }, kTimeout));
        if (pass == 0) {
            EXPECT_EQ(jobsEnded(), jobs) << "no index job ran";
            EXPECT_EQ(indexertest::fileRows(database), rowsAtQuit);
        } else {
            EXPECT_GT(jobsEnded(), jobs);
            const std::vector<indexertest::FileRow> rows = indexertest::fileRows(database);
            const auto rowOf = [&](const QByteArray &partial) {
                const QString path = platform::pathFromBytes(partial);
                return std::find_if(rows.begin(), rows.end(),
                                    [&](const indexertest::FileRow &r) { return r.partialPath == path; });
            };
            ASSERT_NE(rowOf("/caf\xe9.bin"), rows.end());
            EXPECT_EQ(rowOf("/caf\xe9.bin")->hash, searchtest::md5Of(kUnique));
            ASSERT_NE(rowOf("/dir-\xe9/bad-\xff\xfe-name.bin"), rows.end());
            EXPECT_EQ(rowOf("/dir-\xe9/bad-\xff\xfe-name.bin")->fileID,
                      std::find_if(rowsAtQuit.begin(), rowsAtQuit.end(),
                                   [&](const indexertest::FileRow &r) {
                                       return r.partialPath == platform::pathFromBytes("/dir-\xe9/bad-\xff\xfe-name.bin");
                                   })
                          ->fileID)
                << "an untouched row is the one of the last run";
        }
    }
    EXPECT_EQ(posts->count(kNeedToBeReindexed), 1) << "replays, never a full index";
}

// A watcher's thread may end (and drop its stream) between the stop of the
// stream and the saving of its position: the quit still saves it, and the next
// launch replays instead of indexing everything again.
TEST_F(LiveIndexTest, AQuitSavesThePositionAlsoWhenTheWatcherEndsBeforeItIsSaved)
{
    makeTree();
    addSource();
    struct HookGuard
    {
        HookGuard()
        {
            QVDirectoryWatcher::setAfterStreamStopForTesting(
                [](QVDirectoryWatcher &w) { EXPECT_TRUE(w.waitUntilFinished(kTimeout)); });
        }
        ~HookGuard() { QVDirectoryWatcher::setAfterStreamStopForTesting({}); }
    };
    {
        const HookGuard hook;
        shutDown();
    }
    const QVariantMap stored = storedValue(kFoldersToObserve).toList().at(0).toMap();
    EXPECT_TRUE(stored.contains(sourcekeys::kSinceWhen));
    EXPECT_EQ(stored.value(sourcekeys::kUUIDString).toString(), kDeviceUuid.toString(QUuid::WithoutBraces));

    rereadSettings();
    const qsizetype results = qsizetype(listed.size());
    const qsizetype searchesAsked = countFor(kNeedSearching, kNeedSearching);
    launch();
    ASSERT_NE(watcher(), nullptr);
    EXPECT_TRUE(testenv::waitFor(
        [&] {
            return countFor(kNeedSearching, kNeedSearching) > searchesAsked && qsizetype(listed.size()) > results
                   && idle();
        },
        kTimeout));
    EXPECT_EQ(posts->count(kNeedToBeReindexed), 1) << "the replay, not a full index";
}

// ---- 5b. A restarted full index ---------------------------------------------------------

// The last full index was stopped, so the next start indexes the source in
// full again; the files made while that index runs, in folders its walk has
// passed and in the others, all get their row.
TEST_F(LiveIndexTest, FilesMadeWhileARestartedFullIndexRunsAllReachTheIndex)
{
    writeFile(inSource(QStringLiteral("d1/a.txt")), kAlpha);
    writeFile(inSource(QStringLiteral("d2/a.txt")), kAlpha);
    writeFile(inSource(QStringLiteral("d2/u.txt")), kUnique);
    writeFile(inSource(QStringLiteral("d3/b.bin")), kBravo);
    writeFile(inSource(QStringLiteral("r.txt")), kNotes);
    addSource();
    shutDown();
    {
        const storetest::RawDb db(databasePathOfStoredEntry());
        ASSERT_EQ(db.exec(QStringLiteral("UPDATE QVVinfo SET index_stopped = 1")), SQLITE_OK);
    }
    rereadSettings();
    const qsizetype results = qsizetype(listed.size());
    WalkGate gate(inSource(QStringLiteral("d3")));
    launch();
    ASSERT_TRUE(testenv::waitFor([&] { return record() && gate.reached() && record()->isIndexing(); }, kTimeout));
    ASSERT_EQ(posts->count(kNeedToBeReindexed), 2) << "the stopped index is made again in full";
    ASSERT_NE(watcher(), nullptr);
    ASSERT_TRUE(watcher()->waitUntilWatching(kTimeout));

    const QList<QPair<QString, QByteArray>> created{
        {inSource(QStringLiteral("r-copy.txt")), kNotes},    // the root: its names were read
        {inSource(QStringLiteral("d1/a-late.txt")), kAlpha}, // walked already
        {inSource(QStringLiteral("d9/b-copy.bin")), kBravo}, // a new folder
        {inSource(QStringLiteral("d3/b-late.bin")), kBravo}, // not walked yet
    };
    for (const auto &[path, data] : created)
        writeFile(path, data);
    const bool allParked = testenv::waitFor(
        [&] {
            std::lock_guard lock(record()->recursiveLock());
            const std::optional<QVariantMap> parked = record()->waitingItems();
            const QVariantList entries = parked ? parked->value(kItemCreated).toList() : QVariantList();
            return std::all_of(created.begin(), created.end(), [&](const auto &file) {
                return entries.contains(QVariantMap{{searchkeys::kIsDir, false}, {searchkeys::kPath, file.first}});
            });
        },
        kTimeout);
    EXPECT_TRUE(allParked) << "the changes wait for the end of the full index";

    gate.open();
    waitUntilIndexFollowsDisk(results, "after the restarted full index");
    for (const auto &[path, data] : created)
        EXPECT_EQ(indexedFiles(databasePath()).count(path.mid(folder.size())), 1u) << qPrintable(path);
    EXPECT_EQ(posts->count(kNeedToBeReindexed), 2);
}

// ---- 6. Unmount and mount ----------------------------------------------------------------

TEST_F(LiveIndexTest, AnUnmountedSourceLeavesTheListKeepsEntryAndIndexAndComesBackWithItsRowsOnTheMount)
{
    putSourceOnRemovableVolume();
    makeTree();
    addSource(kUsbUuid);
    const QString database = databasePath();
    const std::vector<indexertest::FileRow> rowsBefore = indexertest::fileRows(database);
    const auto oldWatcher = watcher();
    ASSERT_NE(oldWatcher, nullptr);

    dropUnavailableRowsAsTheSourceListDoes([this] { return registry; }, this);

    setMounted(false);
    mounts.announceChange();
    ASSERT_TRUE(testenv::waitFor([&] { return posts->count(kRemoveUnavailable) == 1; }, kTimeout));
    EXPECT_EQ(posts->posts(kRemoveUnavailable)[0].userInfo.value(sourcekeys::kIndexes).toList(), QVariantList{qint64(0)});
    EXPECT_TRUE(oldWatcher->waitUntilFinished(kTimeout));
    EXPECT_EQ(watcher(), nullptr);
    EXPECT_TRUE(registry->sourceItems()->isEmpty());
    const QVariantList entries = storedValue(kFoldersToObserve).toList();
    ASSERT_EQ(entries.size(), 1) << "the entry stays for the next mount";
    EXPECT_EQ(entries.at(0).toMap().value(sourcekeys::kDatabasePath).toString(), database);
    EXPECT_TRUE(entries.at(0).toMap().value(sourcekeys::kObservingIsOn).toBool());
    EXPECT_EQ(indexertest::fileRows(database), rowsBefore) << "the index stays as it was";

    const qsizetype results = qsizetype(listed.size());
    const qsizetype searchesAsked = countFor(kNeedSearching, kNeedSearching);
    setMounted(true);
    mounts.announceChange();
    ASSERT_TRUE(testenv::waitFor([&] { return record() != nullptr; }, kTimeout));
    ASSERT_NE(watcher(), nullptr) << "watched again";
    waitUntilIndexFollowsDisk(results, "back after the mount");
    EXPECT_EQ(databasePath(), database);
    EXPECT_EQ(indexertest::fileRows(database), rowsBefore) << "its rows are there, none made again";
    EXPECT_GT(countFor(kNeedSearching, kNeedSearching), searchesAsked) << "the replay found nothing to change";
    EXPECT_EQ(posts->count(kNeedToBeReindexed), 1);
    EXPECT_EQ(describe(lastGroups()), describe(kTreeGroups));
}

// ---- 6b. The watched folder goes away and comes back ------------------------------------

// The folder is moved away and back, or deleted and made again with other
// files: while it is away the source says so and asks for no index; once it
// is back its index is built anew and follows what the disk holds.
TEST_F(LiveIndexTest, AWatchedFolderThatGoesAndComesBackIsShownMissingAndIndexedInFullOnItsReturn)
{
    const QString away = tree.path(QStringLiteral("Source.away"));
    struct Case
    {
        const char *name;
        std::function<void()> goAway;
        std::function<void(const QString &)> changeWhileAway; // given where its files are now
        std::function<void()> comeBack;
    };
    const Case cases[] = {
        {"moved away and back", [&] { renamePath(folder, away); },
         [&](const QString &) {
             ASSERT_TRUE(QFile::remove(away + QStringLiteral("/n2.txt")));
             writeFile(away + QStringLiteral("/b.bin"), kNearOne);
             writeFile(away + QStringLiteral("/new/u-copy.txt"), kUnique);
         },
         [&] { renamePath(away, folder); }},
        {"deleted and made again", [&] { ASSERT_TRUE(QDir(folder).removeRecursively()); }, [](const QString &) {},
         [&] {
             // Made again empty, then filled while it is indexed.
             ASSERT_TRUE(QDir().mkpath(folder));
             writeFile(inSource(QStringLiteral("x.txt")), kNotes);
             writeFile(inSource(QStringLiteral("y/x-copy.txt")), kNotes);
             writeFile(inSource(QStringLiteral("z.txt")), kUnique);
             writeFile(inSource(QStringLiteral("a.txt")), kBravo); // an old name, other content
         }},
    };
    makeTree();
    addSource();
    const std::shared_ptr<QVSourceItem> item = record();
    ASSERT_NE(item, nullptr);
    for (const Case &step : cases) {
        SCOPED_TRACE(step.name);
        const qsizetype indexes = posts->count(kNeedToBeReindexed);
        step.goAway();
        ASSERT_TRUE(testenv::waitFor([&] { return item->folderIsMissing(); }, kTimeout)) << "shown as missing";
        step.changeWhileAway(away);
        // Long enough for the stream to deliver what it saw: nothing more.
        testenv::waitFor([] { return false; }, 300ms);
        EXPECT_EQ(posts->count(kNeedToBeReindexed), indexes) << "no index of a folder that is not there";
        EXPECT_TRUE(item->folderIsMissing());

        const qsizetype results = qsizetype(listed.size());
        step.comeBack();
        ASSERT_TRUE(testenv::waitFor([&] { return !item->folderIsMissing(); }, kTimeout)) << "back";
        waitUntilIndexFollowsDisk(results, step.name);
        EXPECT_EQ(posts->count(kNeedToBeReindexed), indexes + 1) << "one full index on its return";
        EXPECT_EQ(record(), item);
    }
}

// ---- 7. Batches during a full index --------------------------------------------------------

TEST_F(LiveIndexTest, BatchesThatArriveDuringTheFullIndexAreParkedAndReplayedOnceTheSourceIsIdle)
{
    writeFile(inSource(QStringLiteral("d1/a.txt")), kAlpha);
    writeFile(inSource(QStringLiteral("d1/n.txt")), kNearOne);
    writeFile(inSource(QStringLiteral("d2/a.txt")), kAlpha);
    writeFile(inSource(QStringLiteral("d2/u.txt")), kUnique);
    writeFile(inSource(QStringLiteral("d3/b.bin")), kBravo);
    writeFile(inSource(QStringLiteral("r.txt")), kNotes);
    // The walk takes names in byte order, depth first: held before "d3", it
    // has read the root's names and walked "d1" and "d2" whole.
    WalkGate gate(inSource(QStringLiteral("d3")));
    startSource();
    ASSERT_TRUE(testenv::waitFor([&] { return gate.reached() && record()->isIndexing(); }, kTimeout));
    ASSERT_TRUE(watcher()->waitUntilWatching(kTimeout)) << "the index does not wait for the watches; these changes do";

    const QList<QPair<QString, QByteArray>> created{
        {inSource(QStringLiteral("r-copy.txt")), kNotes},     // the root: its names were read
        {inSource(QStringLiteral("d1/a-late.txt")), kAlpha},  // walked already
        {inSource(QStringLiteral("d2/u-copy.txt")), kUnique}, // walked already
        {inSource(QStringLiteral("d9/b-copy.bin")), kBravo},  // a new folder
        {inSource(QStringLiteral("d9/n-near.txt")), kNearTwo},
        {inSource(QStringLiteral("d3/b-late.bin")), kBravo}, // not walked yet: the walk finds it too
    };
    for (const auto &[path, data] : created)
        writeFile(path, data);
    const auto parkedPaths = [&] {
        QStringList paths;
        std::lock_guard lock(record()->recursiveLock());
        if (const std::optional<QVariantMap> parked = record()->waitingItems()) {
            for (const QVariant &entry : parked->value(kItemCreated).toList())
                paths << entry.toMap().value(searchkeys::kPath).toString();
        }
        return paths;
    };
    const bool allParked = testenv::waitFor(
        [&] {
            const QStringList parked = parkedPaths();
            return std::all_of(created.begin(), created.end(),
                               [&](const auto &file) { return parked.contains(file.first); });
        },
        kTimeout);
    EXPECT_TRUE(allParked) << "parked: " << qPrintable(parkedPaths().join(QStringLiteral(", ")));
    EXPECT_TRUE(record()->isIndexing());
    EXPECT_EQ(jobsEnded(), 0) << "no job ran past the full index";

    gate.open();
    waitUntilIndexFollowsDisk(0, "after the parked batches were replayed");
    for (const auto &[path, data] : created)
        EXPECT_EQ(indexedFiles(databasePath()).count(path.mid(folder.size())), 1u) << qPrintable(path);
    EXPECT_EQ(posts->count(kNeedToBeReindexed), 1);
}

// The full index of a new source starts before its folders are watched. A
// file made then in a folder its walk has passed gives no event; the
// comparison with the index after the index ends brings it as a change batch,
// and it gets its row and its group.
TEST_F(LiveIndexTest, AFileMadeInAWalkedFolderBeforeItsWatchExistedReachesTheIndexAfterTheFullIndex)
{
    writeFile(inSource(QStringLiteral("d1/a.txt")), kAlpha);
    writeFile(inSource(QStringLiteral("d2/a.txt")), kAlpha);
    writeFile(inSource(QStringLiteral("d3/b.bin")), kBravo);
    writeFile(inSource(QStringLiteral("r.txt")), kNotes);
    WalkGate gate(inSource(QStringLiteral("d3")));
    writeStoredSettings({{kFoldersToObserve, QVariantList{newEntry(folder)}}});
    launch();
    ASSERT_NE(record(), nullptr);
    // Runs on the watcher's thread before its stream adds a watch, after the
    // registry's own observer has started the index: the walk has passed
    // "d1" once it waits at "d3".
    const QString late = inSource(QStringLiteral("d1/b-late.bin"));
    std::atomic<int> made{0};
    platform::NotificationCenter::defaultCenter().addObserver(
        kNeedToBeReindexed, kNeedToBeReindexed,
        [&](const platform::Notification &) {
            if (made.load() == 0 && testenv::waitFor([&] { return gate.reached(); }, kTimeout)) {
                writeFile(late, kBravo);
                made.store(watcher() && !watcher()->waitUntilWatching(0ms) ? 1 : 2);
            }
        },
        &made);
    platform::NotificationCenter::defaultCenter().post(
        kStartFirst, kStartFirst, {{sourcekeys::kSourceItem, platform::variantFromPointer(record())}});
    ASSERT_TRUE(testenv::waitFor([&] { return made.load() != 0; }, kTimeout));
    platform::NotificationCenter::defaultCenter().removeObserver(&made);
    EXPECT_EQ(made.load(), 1) << "the file was made before the folders were watched";
    EXPECT_TRUE(record()->isIndexing());

    gate.open();
    waitUntilIndexFollowsDisk(0, "after the full index and the comparison");
    EXPECT_EQ(indexedFiles(databasePath()).count(late.mid(folder.size())), 1u);
    EXPECT_TRUE(lastGroups().contains(QStringList({QStringLiteral("d1/b-late.bin"), QStringLiteral("d3/b.bin")})));
    bool batched = false;
    for (const Posted &p : posts->posts(kUpdateStatus)) {
        const QVariantList created = p.userInfo.value(watcherkeys::kChangedInfo).toMap().value(kItemCreated).toList();
        for (const QVariant &entry : created)
            batched = batched || entry.toMap().value(searchkeys::kPath).toString() == late;
    }
    EXPECT_TRUE(batched) << "the comparison's batch names the late file";
    EXPECT_EQ(posts->count(kNeedToBeReindexed), 1);
}

TEST_F(LiveIndexTest, ABatchThatArrivesDuringASearchIsParkedAndReplayedAfterIt)
{
    makeTree();
    addSource();
    const qsizetype results = qsizetype(listed.size());
    // The test holds the source's store: a search asked for now marks the
    // source searching and waits for the store.
    QVVelmoraSQLite *store = record()->sqlLite();
    sqlite3 *held = store->openDatabaseAtPath(databasePath());
    ASSERT_NE(held, nullptr);
    platform::NotificationCenter::defaultCenter().post(kNeedSearching, kNeedSearching,
                                                       {{sourcekeys::kUrl, QUrl::fromLocalFile(folder)}});
    ASSERT_TRUE(testenv::waitFor([&] { return record()->isSearching(); }, kTimeout));

    const QString copy = inSource(QStringLiteral("n1-copy.txt"));
    writeFile(copy, kNearOne);
    const bool parked = testenv::waitFor(
        [&] {
            std::lock_guard lock(record()->recursiveLock());
            const std::optional<QVariantMap> waiting = record()->waitingItems();
            return waiting
                   && waiting->value(kItemCreated)
                          .toList()
                          .contains(QVariantMap{{searchkeys::kIsDir, false}, {searchkeys::kPath, copy}});
        },
        kTimeout);
    EXPECT_TRUE(parked) << "the batch waits while the source searches";
    EXPECT_EQ(indexedFiles(databasePath()).count(copy.mid(folder.size())), 0u);

    store->closeDatabase(held);
    waitUntilIndexFollowsDisk(results, "after the search and the parked batch");
    EXPECT_TRUE(lastGroups().contains(QStringList({QStringLiteral("n1-copy.txt"), QStringLiteral("n1.txt")})));
}

// ---- Damaged index ------------------------------------------------------------------------

enum class Damage { CutToHalf, RandomBytesInTheMiddle, ReplacedByText };

QByteArray damaged(const QByteArray &bytes, Damage damage)
{
    switch (damage) {
    case Damage::CutToHalf:
        return bytes.left(bytes.size() / 2);
    case Damage::RandomBytesInTheMiddle: {
        QByteArray out = bytes;
        quint64 state = 0x9e3779b97f4a7c15ull;
        const qsizetype at = out.size() / 2 - 2048;
        for (qsizetype i = 0; i < 4096 && at + i < out.size(); ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            out[at + i] = char(state);
        }
        return out;
    }
    case Damage::ReplacedByText:
        return "Notes about the photos, saved over the index by mistake.\n";
    }
    return bytes;
}

class DamagedIndexTest : public LiveIndexTest, public testing::WithParamInterface<Damage>
{
protected:
    platform::RecordingAlertPresenter *alerts() const
    {
        return dynamic_cast<platform::RecordingAlertPresenter *>(platform::currentAlertPresenter().get());
    }
    qsizetype damageAlerts() const
    {
        qsizetype n = 0;
        for (const platform::AlertRequest &request : alerts()->requests())
            n += request.title.contains(QStringLiteral("was damaged")) ? 1 : 0;
        return n;
    }
    // Entries of "database_path_to_remove" that name no file.
    QStringList listedButGone() const
    {
        QStringList gone;
        for (const QVariant &path : platform::standardUserDefaults().arrayForKey(sourcekeys::kDatabasePathToRemove))
            if (!testenv::exists(path.toString()))
                gone << path.toString();
        return gone;
    }
    void relaunch()
    {
        shutDown();
        rereadSettings();
        launch();
        ASSERT_NE(record(), nullptr);
    }
};

// The damaged file is kept aside, the user is told once, and the source is
// indexed again into a new file and searched; later runs find it whole.
TEST_P(DamagedIndexTest, IsMovedAsideOnceAndRebuiltInANewFile)
{
    ASSERT_NE(alerts(), nullptr);
    makeTree();
    addSource();
    const QString database = databasePath();
    ASSERT_FALSE(database.isEmpty());
    shutDown();

    QFile file(database);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bad = damaged(file.readAll(), GetParam());
    file.close();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bad), bad.size());
    file.close();

    const qsizetype alertsBefore = damageAlerts();
    const qsizetype reindexBefore = posts->count(kNeedToBeReindexed);
    const qsizetype resultsBefore = qsizetype(listed.size());
    rereadSettings();
    launch();
    ASSERT_NE(record(), nullptr);
    // The damage is met by whichever job or search opens the index first; the
    // rebuild's search lists the groups again.
    EXPECT_TRUE(testenv::waitFor([&] { return damageAlerts() == alertsBefore + 1; }, kTimeout));
    waitUntilIndexFollowsDisk(resultsBefore, "after the damaged index was found");
    EXPECT_EQ(describe(lastGroups()), describe(kTreeGroups));
    EXPECT_EQ(databasePath(), database) << "the new index has the old one's place";
    EXPECT_EQ(testenv::contents(database + QStringLiteral(".damaged")), bad) << "the damaged file is kept aside";
    EXPECT_TRUE(testenv::waitFor([&] { return damageAlerts() == alertsBefore + 1; }, kTimeout));
    EXPECT_GE(posts->count(kNeedToBeReindexed), reindexBefore + 1);
    EXPECT_EQ(listedButGone(), QStringList());
    EXPECT_FALSE(record()->indexWasStopped());

    // The next run finds the new index whole: no full index, no new alert, nothing more set aside.
    const qsizetype reindexAfter = posts->count(kNeedToBeReindexed);
    const qsizetype results = qsizetype(listed.size());
    relaunch();
    ASSERT_TRUE(watcher() && watcher()->waitUntilWatching(kTimeout));
    writeFile(inSource(QStringLiteral("u-copy.txt")), kUnique);
    waitUntilIndexFollowsDisk(results, "a run after the rebuild");
    EXPECT_EQ(posts->count(kNeedToBeReindexed), reindexAfter);
    EXPECT_EQ(damageAlerts(), alertsBefore + 1);
    EXPECT_FALSE(testenv::exists(database + QStringLiteral(".damaged-2")));
    EXPECT_EQ(listedButGone(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(LiveIndexTest, DamagedIndexTest,
                         testing::Values(Damage::CutToHalf, Damage::RandomBytesInTheMiddle, Damage::ReplacedByText),
                         [](const testing::TestParamInfo<Damage> &info) {
                             switch (info.param) {
                             case Damage::CutToHalf:
                                 return std::string("CutToHalf");
                             case Damage::RandomBytesInTheMiddle:
                                 return std::string("RandomBytesInTheMiddle");
                             case Damage::ReplacedByText:
                                 return std::string("ReplacedByText");
                             }
                             return std::string("Unknown");
                         });

// The place of the index is taken by a folder: the index ends as failed and
// says so, the search after it ends, and nothing waits.
TEST_F(LiveIndexTest, AnIndexThatCannotBeOpenedEndsAsFailedWithAMessageAndItsSearchEnds)
{
    auto *alerts = dynamic_cast<platform::RecordingAlertPresenter *>(platform::currentAlertPresenter().get());
    ASSERT_NE(alerts, nullptr);
    const qsizetype alertsBefore = alerts->requestCount();
    makeTree();
    writeStoredSettings({{kFoldersToObserve, QVariantList{newEntry(folder)}}});
    launch();
    ASSERT_NE(record(), nullptr);
    const QString database = record()->databaseFilePath();
    ASSERT_TRUE(QDir().mkpath(database));
    // Shared: a later search may end after this test's frame is gone.
    const auto searchesEnded = std::make_shared<std::atomic<int>>(0);
    platform::NotificationCenter::defaultCenter().addObserver(
        QString(searchkeys::kSearchDidEnd), record().get(),
        [searchesEnded](const platform::Notification &) { ++*searchesEnded; }, this);
    platform::NotificationCenter::defaultCenter().post(
        kStartFirst, kStartFirst, {{sourcekeys::kSourceItem, platform::variantFromPointer(record())}});

    EXPECT_TRUE(testenv::waitFor([&] { return jobsEnded() >= 1 && searchesEnded->load() >= 1 && idle(); }, kTimeout));
    EXPECT_TRUE(record()->indexWasStopped()) << "a failed index passed for complete";
    bool told = false;
    for (const platform::AlertRequest &request : alerts->requests().mid(alertsBefore))
        told = told
               || (request.title.contains(QStringLiteral("cannot be opened"))
                   && request.informativeText.contains(database));
    EXPECT_TRUE(told);
    EXPECT_TRUE(QFileInfo(database).isDir()) << "the folder in the index's place is left alone";
    EXPECT_EQ(countFor(kSearchDidComplete, platform::NotificationObject(record().get())), 0);
}
} // namespace
