#pragma once

// The result end to end: a real folder, the registry with its watcher,
// indexer and search, and the result controller merging each result. Only
// the device UUID and the mount table's change source are stand-ins.
#include "ResultTestSupport.h"

#include "platform/events/DeviceEventStoreUuid.h"
#include "sources/registry/QVSourcesCntrl.h"
#include "sources/watcher/QVDirectoryWatcher.h"

#include <QUuid>

#include <thread>

namespace resulttest {

using namespace std::chrono_literals;

constexpr auto kTimeout = 20s;

class LiveIndexTest : public sourcetest::SourcesTest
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
        stopRegistry();
        sourcesOperationQueue().waitUntilAllOperationsAreFinished();
        QVResultCntrl::setListCntrlFactory({});
        platform::setDeviceEventStoreUuidProvider({});
        SourcesTest::TearDown();
    }

    // The source added and switched on as the user does, with a result controller over it.
    void startRegistry()
    {
        sourcetest::writeStoredSettings({{sourcetest::kFoldersToObserve, QVariantList{sourcetest::newEntry(folder)}}});
        launch();
        platform::NotificationCenter::defaultCenter().post(
            sourcekeys::kStartFirstObservation, QString(sourcekeys::kStartFirstObservation),
            {{sourcekeys::kSourceItem, platform::variantFromPointer(record)}});
    }

    // The registry of a new process over the stored settings, and a result controller.
    void launch()
    {
        registry = QVSourcesCntrl::initWithDictionary({});
        registry->setWatcherLatency(0.05);
        registry->setMountWatcher(mounts.watcher(platform::Volumes::shared()));
        record = registry->sourceItemWithPath(folder);
        ASSERT_TRUE(record);
        cntrl = QVResultCntrl::initWithDictionary(
            {{QString(QVResultCntrl::kSourceItem), platform::variantFromPointer(record)}});
    }

    // The quit, and a new process that reads the settings from the file.
    void relaunch()
    {
        stopRegistry();
        ASSERT_TRUE(platform::standardUserDefaults().synchronize());
        platform::UserDefaults::resetStandardUserDefaultsForTesting();
        launch();
    }

    // Ends the registry as the quit does, once nothing holds the source any more.
    void stopRegistry()
    {
        if (!registry)
            return;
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
        sourcesOperationQueue().waitUntilAllOperationsAreFinished();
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

} // namespace resulttest
