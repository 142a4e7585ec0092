// The result end to end: a real folder, the registry with its watcher,
// indexer and search, and the result controller merging each result. Only
// the device UUID and the mount table's change source are stand-ins.
#include "ResultTestSupport.h"

#include "platform/events/DeviceEventStoreUuid.h"
#include "sources/registry/QVSourcesCntrl.h"
#include "sources/watcher/QVDirectoryWatcher.h"

#include <QUuid>

#include <thread>

using namespace std::chrono_literals;
using namespace resulttest;

namespace {

constexpr auto kTimeout = 20s;

class ResultLiveIndexTest : public sourcetest::SourcesTest
{
protected:
    void SetUp() override
    {
        SourcesTest::SetUp();
        platform::setDeviceEventStoreUuidProvider(
            [](quint64) { return QUuid::fromString(QStringLiteral("0d6c1f7e-2a3b-4c5d-8e9f-a0b1c2d3e4f5")); });
        folder = tree.createDir(QStringLiteral("Source"));
        QVResultCntrl::setListCntrlFactory([this](const QVariantMap &) { return list; });
    }

    void TearDown() override
    {
        if (registry) {
            const QList<QVSourcesCntrl::ObservedLocation> running = registry->observedLocations();
            registry->applicationWillTerminate();
            for (const auto &location : running)
                if (location.watcher) {
                    EXPECT_TRUE(location.watcher->waitUntilFinished(kTimeout));
                }
            registry->setMountWatcher(nullptr);
            EXPECT_TRUE(testenv::waitFor([] { return resultOperationQueue().operationCount() == 0; }, kTimeout));
            cntrl.reset();
            const std::weak_ptr<QVSourceItem> weak = record;
            record.reset();
            registry.reset();
            EXPECT_TRUE(testenv::waitFor([&] { return weak.expired(); }, kTimeout)) << "a job or search still runs";
        }
        sourcesOperationQueue().waitUntilAllOperationsAreFinished();
        QVResultCntrl::setListCntrlFactory({});
        platform::setDeviceEventStoreUuidProvider({});
        SourcesTest::TearDown();
    }

    void write(const QString &relative, const QByteArray &data)
    {
        const QString path = folder + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
    }

    // Runs fn on a thread of its own while the main thread serves its calls:
    // the main thread never takes the result's lock, which a merge holds
    // while it waits for the main thread.
    template<class Fn>
    auto offMain(Fn fn) const
    {
        std::atomic<bool> done{false};
        decltype(fn()) value;
        std::thread reader([&] {
            value = fn();
            done = true;
        });
        const bool finished = testenv::waitFor([&] { return done.load(); }, kTimeout);
        reader.join();
        EXPECT_TRUE(finished);
        return value;
    }

    QList<QStringList> heldGroups() const
    {
        return offMain([this] { return heldGroupsOffMain(); });
    }

    bool waitForGroups(const QList<QStringList> &expected) const
    {
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        while (heldGroups() != expected) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            testenv::waitFor([] { return false; }, 20ms);
        }
        return true;
    }

    QList<QStringList> heldGroupsOffMain() const
    {
        const QString prefix = QVFilesUtilities::sharedControl()->setAbsolutePath(folder) + QLatin1Char('/');
        QList<QStringList> groups;
        for (const auto &group : QVResultCntrl::groupsArrayWithArray(cntrl->allItems())) {
            QStringList paths;
            for (const QVFoundItemPtr &item : group)
                paths << item->keyPath().mid(prefix.size());
            paths.sort();
            groups << paths;
        }
        std::sort(groups.begin(), groups.end());
        return groups;
    }

    QVFoundItemPtr heldItem(const QString &relative) const
    {
        return offMain([&] { return heldItemOffMain(relative); });
    }

    QVFoundItemPtr heldItemOffMain(const QString &relative) const
    {
        const QString key = QVFilesUtilities::sharedControl()->setAbsolutePath(folder + QLatin1Char('/') + relative);
        for (const QVFoundItemPtr &item : cntrl->allItems())
            if (item->keyPath() == key)
                return item;
        return nullptr;
    }

    // Rows of the index that carry a group number.
    qint64 storedGroupRows() const
    {
        storetest::RawDb raw(record->databasePath());
        return raw.scalar(QStringLiteral("SELECT count(*) FROM QVVfiles WHERE duplicate_group_id > 0")).toLongLong();
    }

    QString folder;
    sourcetest::FakeMountTable mounts;
    std::shared_ptr<QVSourcesCntrl> registry;
    std::shared_ptr<QVSourceItem> record;
    std::shared_ptr<QVResultCntrl> cntrl;
    std::shared_ptr<RecordingList> list = std::make_shared<RecordingList>();
};

TEST_F(ResultLiveIndexTest, AMarkSurvivesOnTheSameItemWhileTheWatcherBringsChangesAndGroupsFollowTheDisk)
{
    write("a.txt", "alpha alpha alpha");
    write("sub/a-copy.txt", "alpha alpha alpha");
    write("b.bin", "bravo");
    write("sub/b-copy.bin", "bravo");
    write("c.txt", "charlie charlie");

    sourcetest::writeStoredSettings({{sourcetest::kFoldersToObserve, QVariantList{sourcetest::newEntry(folder)}}});
    registry = QVSourcesCntrl::initWithDictionary({});
    registry->setWatcherLatency(0.05);
    registry->setMountWatcher(mounts.watcher(platform::Volumes::shared()));
    record = registry->sourceItemWithPath(folder);
    ASSERT_TRUE(record);
    cntrl = QVResultCntrl::initWithDictionary({{QString(QVResultCntrl::kSourceItem), platform::variantFromPointer(record)}});
    platform::NotificationCenter::defaultCenter().post(
        sourcekeys::kStartFirstObservation, QString(sourcekeys::kStartFirstObservation),
        {{sourcekeys::kSourceItem, platform::variantFromPointer(record)}});

    const QList<QStringList> first{{"a.txt", "sub/a-copy.txt"}, {"b.bin", "sub/b-copy.bin"}};
    ASSERT_TRUE(waitForGroups(first)) << heldGroups().size();
    const QVFoundItemPtr marked = heldItem("sub/a-copy.txt");
    ASSERT_TRUE(marked);
    marked->setIsMarked(true);
    EXPECT_EQ(storedGroupRows(), 4);

    // A copy of c comes, a copy of b goes; the watcher brings both.
    write("c-copy.txt", "charlie charlie");
    ASSERT_TRUE(QFile::remove(folder + "/sub/b-copy.bin"));
    const QList<QStringList> second{{"a.txt", "sub/a-copy.txt"}, {"c-copy.txt", "c.txt"}};
    ASSERT_TRUE(waitForGroups(second)) << heldGroups().size();
    EXPECT_EQ(heldItem("sub/a-copy.txt"), marked);
    EXPECT_TRUE(marked->isMarked());
    EXPECT_EQ(storedGroupRows(), 4) << "the index holds exactly the listed groups";
}

} // namespace
