/*
 * Tests how the sources registry starts, pauses and stops folder watchers, and what it stores and
 * posts meanwhile. Most tests build stored entries over folders of a temporary tree, launch the
 * registry with them, send start or pause requests for a record, and then check the watcher, the
 * posted notifications and the stored settings. Watchers run on threads of their own, so results
 * that come from them are waited for, and a recorder must exist before the action whose posts it
 * counts. Stored rows keep the order of the launched entries, which is why rows are looked up by
 * number. The volume tests add a fake mount table whose text is changed first and announced
 * second.
 */
#include "Gate.h"
#include "SourcesWatchingSupport.h"

#include "platform/PathBytes.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/search/QVSearchKeys.h"
#include "sources/store/QVLeftOutCounts.h"
#include "sources/watcher/QVWatcherKeys.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace sourcetest;

namespace {

// Adds nothing to the fixture: it names the suite and is the base of the volume tests further
// down.
class SourcesWatchingTest : public SourcesWatchingFixture
{
};

// Each case pairs a state of the stored index with the decision the watcher has to take from it: a
// full index from now on, or a replay from the saved position. All cases share one launch, so
// counts are taken per folder.
TEST_F(SourcesWatchingTest, TheWatcherStartIndexesInFullUnlessTheIndexIsCompleteAndResetsTheStopMark)
{
    struct Case
    {
        const char *name;
        Index index;
        bool recordWasStopped;
        bool fullIndex;
    };
    // The fourth case has a complete index and still needs a full one, because the mark on the
    // record alone is enough. Only the last case has neither an incomplete index nor a mark.
    const Case cases[] = {{"NoDatabase", Index::None, false, true},
                          {"NoSummaryRow", Index::NoSummaryRow, false, true},
                          {"RowSaysStopped", Index::Stopped, false, true},
                          {"RecordWasStopped", Index::Complete, true, true},
                          {"Complete", Index::Complete, false, false}};
    QVariantList entries;
    // Appended in the order of the cases, so that case number and stored row are the same; the
    // check of the stored flag below depends on it.
    for (const Case &c : cases)
        entries << entryWithIndex(tree.createDir(QString::fromLatin1(c.name)), c.index);
    launch(entries);
    // Created after the launch, so the counts below start with the requests made in the loop.
    NotificationRecorder posts({kNeedToBeReindexed, kNeedSearching});

    for (const Case &c : cases) {
        const QString folder = tree.path(QString::fromLatin1(c.name));
        const auto item = record(folder);
        ASSERT_NE(item, nullptr) << c.name;
        item->setSwitchIsOn(true);
        // Set on the record and not in the index: this is the second source of the decision. It
        // has to be set before the request, since the start resets it.
        item->setIndexWasStopped(c.recordWasStopped);
        request(kStart, item);
        const auto watcher = watcherOf(folder);
        ASSERT_NE(watcher, nullptr) << c.name << ": the record is listed when the request returns";
        ASSERT_TRUE(watcher->waitUntilWatching(kTimeout)) << c.name;
        if (c.fullIndex) {
            // The request to index comes from the watcher's thread and may arrive after it began
            // watching, hence the wait. The count is per folder, as the recorder also sees the
            // other cases.
            EXPECT_TRUE(testenv::waitFor(
                [&] { return countFor(posts, kNeedToBeReindexed, searchkeys::kPath, folder) == 1; }, kTimeout))
                << c.name;
            // A full index reads the folder as it is, so the watcher starts at the present and
            // replays no earlier events.
            EXPECT_EQ(watcher->sinceWhen(), platform::kFSEventStreamEventIdSinceNow) << c.name;
        } else {
            // The replay of an unchanged folder ends with a search and no index.
            EXPECT_TRUE(testenv::waitFor(
                [&] { return countFor(posts, kNeedSearching, watcherkeys::kUrl, QUrl::fromLocalFile(folder)) == 1; },
                kTimeout));
            // Checked only after the search that ends the replay has arrived; checked earlier, a
            // zero could just mean that the watcher had not decided yet.
            EXPECT_EQ(countFor(posts, kNeedToBeReindexed, searchkeys::kPath, folder), 0);
            // The replay starts at event 1000, the position expected for the complete index, and
            // not at the "since now" value of the other cases.
            EXPECT_EQ(watcher->sinceWhen(), 1000u);
        }
        EXPECT_FALSE(item->indexWasStopped()) << c.name << ": the start that saw the mark resets it";
        // The loop variable is a reference into the array, so its address minus the array's start
        // is the row: 0 for "NoDatabase", 4 for "Complete". A copy of the case would break this.
        EXPECT_EQ(storedValue(kFoldersToObserve).toList().at(&c - cases).toMap().value(sourcekeys::kObservingIsOn),
                  QVariant(true))
            << c.name;
    }
}

// A job holds the source's store (a full index holds it across its walk and
// hashing): switching the source on, the first switch-on and the re-index
// return without waiting for it; the watcher decides once the store is free.
TEST_F(SourcesWatchingTest, ASwitchOnWhileAJobHoldsTheStoreDoesNotWaitForIt)
{
    struct Case
    {
        const char *name;
        Index index;
        const char *how; // "first", "start" or "reindex"
        bool fullIndex;
    };
    // "OnComplete" and "Reindex" have the same complete index and differ only in the call: the
    // start keeps the index, the re-index asks for a full one all the same. "OnStopped" gets its
    // full index from the state of the index.
    const Case cases[] = {{"FirstOnComplete", Index::Complete, "first", false},
                          {"OnComplete", Index::Complete, "start", false},
                          {"OnStopped", Index::Stopped, "start", true},
                          {"Reindex", Index::Complete, "reindex", true}};
    QVariantList entries;
    for (const Case &c : cases)
        entries << entryWithIndex(tree.createDir(QString::fromLatin1(c.name)), c.index);
    launch(entries);
    NotificationRecorder posts({kNeedToBeReindexed, kNeedSearching});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = tree.path(QString::fromLatin1(c.name));
        const auto item = record(folder);
        ASSERT_NE(item, nullptr);
        // Makes a start on a complete index post a search of its own, which gives the cases
        // without a full index exactly one post to wait for.
        item->setNeedsSearch(true);

        // The job: holds the store until released, at most a few seconds.
        testenv::Gate release(3s);
        // The handle lives until the lambda returns, so the store stays taken while the thread
        // waits in the gate. Without a handle the gate is never reached, and the wait below
        // reports it.
        std::thread job([&] {
            QVVelmoraSQLite::Handle handle = item->sqlLite()->openHandleAtPath(item->databasePath());
            if (handle)
                release.pass();
        });
        // The request may only be made once the job really has the store; otherwise it could
        // return quickly for the wrong reason.
        ASSERT_TRUE(release.waitUntilReached(kTimeout));

        if (qstrcmp(c.how, "first") == 0) {
            request(kStartFirst, item);
        } else if (qstrcmp(c.how, "start") == 0) {
            item->setSwitchIsOn(true);
            request(kStart, item);
        } else {
            // The re-index is called on the registry directly, while the two switch-on cases go
            // through a request.
            registry->reindexDatabaseSourceItem(item);
        }
        // Read before the gate is opened, because opening ends the holding. Had the request waited
        // for the store, it would have come back only after the gate's 3 seconds ran out, and this
        // would be false.
        const bool returnedWhileHeld = release.holding();
        release.open();
        // The thread uses the gate and the record by reference, so it has to end before this
        // round's locals go.
        job.join();
        EXPECT_TRUE(returnedWhileHeld) << "the request waited for the job";

        const auto watcher = watcherOf(folder);
        ASSERT_NE(watcher, nullptr);
        ASSERT_TRUE(watcher->waitUntilWatching(kTimeout));
        if (c.fullIndex) {
            EXPECT_TRUE(testenv::waitFor(
                [&] { return countFor(posts, kNeedToBeReindexed, searchkeys::kPath, folder) == 1; }, kTimeout));
        } else {
            // The start's own search; the replay of the unchanged folder asks for none more.
            EXPECT_TRUE(testenv::waitFor(
                [&] { return countFor(posts, kNeedSearching, watcherkeys::kUrl, QUrl::fromLocalFile(folder)) == 1; },
                kTimeout));
            // Gives a surplus search time to arrive; the wait above ends at the first one and
            // could not notice a second.
            settle();
            EXPECT_EQ(countFor(posts, kNeedSearching, watcherkeys::kUrl, QUrl::fromLocalFile(folder)), 1);
            EXPECT_EQ(countFor(posts, kNeedToBeReindexed, searchkeys::kPath, folder), 0);
        }
    }
}

// The flag that asks for a search is set on three records, which are then started in different
// ways. It shows when the search is posted and whether the flag is still set afterwards.
TEST_F(SourcesWatchingTest, NeedsSearchPostsASearchAtOnceAndOnlyStartObservationConsumesIt)
{
    const QString first = tree.createDir(QStringLiteral("First"));
    const QString again = tree.createDir(QStringLiteral("Again"));
    const QString fresh = tree.createDir(QStringLiteral("Fresh"));
    QVariantMap freshEntry = newEntry(fresh);
    launch({entryWithIndex(first, Index::Complete), entryWithIndex(again, Index::Complete), freshEntry});
    // The switch button's notification is recorded for all three requests, so the single post
    // expected at the end also shows that the two plain starts send none.
    NotificationRecorder posts({kNeedSearching, sourcekeys::kSwitchButtonItem});

    struct Case
    {
        QString folder;
        QString requestName;
        bool searchAtOnce;
        bool needsSearchAfter;
    };
    // The first switch-on searches and leaves the flag set; a plain start clears it, with or
    // without an index. For "Fresh" the flag is cleared although no search is posted at once.
    const Case cases[] = {{first, kStartFirst, true, true},
                          {again, kStart, true, false},
                          {fresh, kStart, false, false}}; // no index yet: the full index searches afterwards
    for (const Case &c : cases) {
        const auto item = record(c.folder);
        ASSERT_NE(item, nullptr);
        item->setNeedsSearch(true);
        request(c.requestName, item);
        // Posted once the watcher has read the summary, before its replay;
        // the request itself neither reads the index nor searches.
        EXPECT_EQ(countFor(posts, kNeedSearching, watcherkeys::kUrl, QUrl::fromLocalFile(c.folder), true), 0)
            << qPrintable(c.folder);
        if (c.searchAtOnce) {
            EXPECT_TRUE(testenv::waitFor(
                [&] { return countFor(posts, kNeedSearching, watcherkeys::kUrl, QUrl::fromLocalFile(c.folder)) == 1; },
                kTimeout))
                << qPrintable(c.folder);
        }
        EXPECT_EQ(item->needsSearch(), c.needsSearchAfter) << qPrintable(c.folder);
    }
    // The first switch-on also turns the switch on and stores both flags.
    EXPECT_TRUE(record(first)->switchIsOn());
    EXPECT_TRUE(record(first)->observingStarted());
    // One post for three requests: only the first switch-on changed the switch by itself. The post
    // has to carry the very same record object, so the next check compares pointers.
    ASSERT_EQ(posts.count(sourcekeys::kSwitchButtonItem), 1);
    EXPECT_EQ(recordOf(posts.posts(sourcekeys::kSwitchButtonItem)[0]), record(first).get());
    // Row 0 belongs to "First", the first entry given to the launch.
    const QVariantMap stored = storedValue(kFoldersToObserve).toList().at(0).toMap();
    EXPECT_TRUE(stored.value(sourcekeys::kObservingIsOn).toBool());
    EXPECT_TRUE(stored.value(sourcekeys::kObservingHasStarted).toBool());
}

// A forced pause wins over the first switch-on: the record notes that observing was started, but
// its switch stays off, no watcher is listed and the stored flag stays false.
TEST_F(SourcesWatchingTest, AForcePausedSourceSwitchedOnTheFirstTimeOnlyRemembersIt)
{
    const QString folder = tree.createDir(QStringLiteral("Paused"));
    launch({newEntry(folder)});
    const auto item = record(folder);
    // Has to be set before the request, which decides by it whether to start a watcher.
    item->setIsForcePaused(true);
    request(kStartFirst, item);
    EXPECT_TRUE(item->observingStarted());
    EXPECT_FALSE(item->switchIsOn());
    EXPECT_TRUE(registry->observedLocations().isEmpty());
    EXPECT_FALSE(storedValue(kFoldersToObserve).toList().at(0).toMap().value(sourcekeys::kObservingIsOn).toBool());
}

// Goes through three pauses of one source: one around a removal, one by the user, and one by the
// user while paused results are to be shown. They differ in what is stored and in whether the
// result list is dropped.
TEST_F(SourcesWatchingTest, PauseStopsTheWatcherAndTheUserSwitchDecidesWhatIsStored)
{
    const QString folder = tree.createDir(QStringLiteral("Source"));
    // Each watcher here starts from the saved position: its replay ends in a
    // search, whose empty result posts "freeDupesMemory" too. Waited for (the
    // history's end is posted after the search request), so that the counts
    // below are the pauses' own. Recorded from before the launch's watcher.
    const QString history = watcherkeys::kUpdatingForTheWhatchedHistory;
    NotificationRecorder histories({history});
    // The number is a running total, not a count since the last call, as the recorder lives
    // through the whole test: 1 for the launch's watcher, 2 for the restart after the removal, 3
    // for the user's switch-on.
    const auto replayEnded = [&](qsizetype ends) {
        ASSERT_TRUE(testenv::waitFor(
            [&] { return countFor(histories, history, watcherkeys::kIsUpdatingWatchedFolder, false) >= ends; }, kTimeout));
        settle();
    };
    launch({entryWithIndex(folder, Index::Complete, true)});
    const auto item = record(folder);
    item->setSwitchIsOn(true);
    // Counts the calls it gets, which tells a restart that leaves the results alone from one that
    // loads them again.
    auto pane = std::make_shared<RecordingContentPane>();
    item->setContentCntrl(pane);
    NotificationRecorder posts({kFreeDupesMemory, kUpdateExcluded});

    // The launch started it; a pause for a removal stops only the watcher.
    auto watcher = watcherOf(folder);
    ASSERT_NE(watcher, nullptr);
    replayEnded(1);
    // The last argument marks a pause made for a removal; the start that follows passes it too, so
    // that the pair leaves the user's choice and the result list as they were.
    request(kPause, item, true);
    EXPECT_TRUE(watcher->waitUntilFinished(kTimeout));
    EXPECT_EQ(watcherOf(folder), nullptr);
    request(kStart, item, true);
    ASSERT_NE(watcherOf(folder), nullptr);
    EXPECT_EQ(pane->calls, 0) << "a restart around a removal leaves the result list alone";
    EXPECT_TRUE(storedValue(kFoldersToObserve).toList().at(0).toMap().value(sourcekeys::kObservingIsOn).toBool());

    // The user's switch: stored, and the list dropped unless paused results are shown.
    watcher = watcherOf(folder);
    replayEnded(2);
    // The base for the count after the pause. It is read after the second replay has ended, since
    // the search of that replay posts the same notification and would otherwise be taken for the
    // pause's own.
    qsizetype frees = posts.count(kFreeDupesMemory);
    item->setSwitchIsOn(false);
    request(kPause, item);
    EXPECT_TRUE(watcher->waitUntilFinished(kTimeout));
    EXPECT_TRUE(registry->observedLocations().isEmpty());
    EXPECT_FALSE(storedValue(kFoldersToObserve).toList().at(0).toMap().value(sourcekeys::kObservingIsOn).toBool());
    settle();
    // Exactly one more than before: the user's pause posts it once, with the paused record as its
    // object.
    ASSERT_EQ(posts.count(kFreeDupesMemory), frees + 1);
    EXPECT_EQ(posts.posts(kFreeDupesMemory).back().object, platform::NotificationObject(item));

    item->setSwitchIsOn(true);
    request(kStart, item);
    EXPECT_EQ(pane->calls, 1) << "the content pane loads the stored duplicates";
    EXPECT_TRUE(storedValue(kFoldersToObserve).toList().at(0).toMap().value(sourcekeys::kObservingIsOn).toBool());

    replayEnded(3);
    frees = posts.count(kFreeDupesMemory);
    // With this setting on, the next pause must leave the results in memory, so the count is
    // expected to stay at the value just read.
    platform::standardUserDefaults().setBool(true, sourcekeys::kShowResultWhenPaused);
    request(kPause, item);
    settle();
    EXPECT_EQ(posts.count(kFreeDupesMemory), frees);
    // The source is no application library, so none of its starts and pauses changes the
    // exclusions of a folder.
    EXPECT_EQ(posts.count(kUpdateExcluded), 0);
}

// Stops a watcher directly after its start, when its thread may not have run yet. The stop must
// not get lost, or the watcher would go on watching a folder that is no longer listed.
TEST_F(SourcesWatchingTest, AStopRightAfterTheStartEndsTheWatcherAndAStopWithoutOneDoesNothing)
{
    const QString folder = tree.createDir(QStringLiteral("Quick"));
    launch({newEntry(folder)});
    const QUrl url = QUrl::fromLocalFile(folder);
    // Where the stop meets the starting thread differs from run to run; twenty rounds cover more
    // of these orders than one would.
    for (int round = 0; round < 20; ++round) {
        registry->doObserveFolders(QVariantMap{
            {watcherkeys::kUrl, url}, {sourcekeys::kDatabasePath, QString()}, {sourcekeys::kNeedsSearch, false}});
        // Held by the test, because the registry drops the watcher from its list at the stop and
        // the wait below still needs it.
        const auto watcher = watcherOf(folder);
        ASSERT_NE(watcher, nullptr) << "listed before its thread runs";
        registry->doStopObserving({url});
        EXPECT_TRUE(watcher->waitUntilFinished(kTimeout)) << round;
        EXPECT_TRUE(registry->observedLocations().isEmpty());
    }
    // The first folder has already been stopped and the second was never watched; neither may
    // disturb the registry.
    registry->doStopObserving({url, QUrl::fromLocalFile(tree.path(QStringLiteral("Nothing")))});
    // A request without a path starts nothing.
    registry->doObserveFolders(QVariantMap{{watcherkeys::kUrl, QUrl()}});
    EXPECT_TRUE(registry->observedLocations().isEmpty());
}

// When a library source is switched on, the listed folder that contains it excludes it, and when
// the library is paused the exclusion goes again. "Music" is the counter-example: "Music2/iTunes"
// starts with the same letters but lies in another folder.
TEST_F(SourcesWatchingTest, AnITunesLibraryIsExcludedFromTheFoldersThatHoldItOnlyByWholeComponents)
{
    const QString music = tree.createDir(QStringLiteral("Music"));
    const QString music2 = tree.createDir(QStringLiteral("Music2"));
    const QString userExcluded = tree.createDir(QStringLiteral("Kept"));
    // With this file inside, the folder is expected to be recognised as an application library;
    // the assertions after the launch check that before anything is built on it.
    tree.createFile(QStringLiteral("Music2/iTunes/iTunes Library.xml"), "<plist/>");
    tree.createFile(QStringLiteral("Kept/iTunes/iTunes Library.xml"), "<plist/>");
    const QString library = music2 + QStringLiteral("/iTunes");
    const QString keptLibrary = userExcluded + QStringLiteral("/iTunes");
    QVariantMap keptEntry = newEntry(userExcluded);
    // Here the user has already excluded the library by hand, so the automatic exclusion has
    // nothing to add.
    keptEntry.insert(sourcekeys::kExcludedByUser, QVariantList{keptLibrary});
    // The library's path begins with "Music" as text; it is not inside that folder.
    launch({newEntry(music), newEntry(music2), newEntry(library), keptEntry, newEntry(keptLibrary)});
    const auto libraryRecord = record(library);
    ASSERT_NE(libraryRecord, nullptr);
    ASSERT_TRUE(libraryRecord->isAppSupport());
    ASSERT_EQ(libraryRecord->appTag(), 4);
    NotificationRecorder posts({kUpdateExcluded, kNeedSearching});

    request(kStartFirst, libraryRecord);
    EXPECT_EQ(record(music2)->excludedByLocation(), QStringList{library});
    EXPECT_TRUE(record(music2)->isParentFolderOfAppSupported());
    EXPECT_TRUE(record(music)->excludedByLocation().isEmpty());
    EXPECT_FALSE(record(music)->isParentFolderOfAppSupported());
    // One post for one changed folder: it names the containing folder as its object and the
    // library's path in its data.
    ASSERT_EQ(posts.count(kUpdateExcluded), 1);
    EXPECT_EQ(posts.posts(kUpdateExcluded)[0].object, platform::NotificationObject(record(music2)));
    EXPECT_EQ(posts.posts(kUpdateExcluded)[0].userInfo.value(sourcekeys::kAppPath).toString(), library);
    // The folder whose exclusions changed is searched again, while "Music", which did not change,
    // is not.
    EXPECT_EQ(countFor(posts, kNeedSearching, watcherkeys::kUrl, QUrl::fromLocalFile(music2)), 1);
    EXPECT_EQ(countFor(posts, kNeedSearching, watcherkeys::kUrl, QUrl::fromLocalFile(music)), 0);
    // Row 1 is "Music2", the second entry of the launch; the exclusion is stored there as well as
    // set on the record.
    EXPECT_EQ(storedValue(kFoldersToObserve).toList().at(1).toMap().value(sourcekeys::kExcludedByLocation),
              QVariant(QVariantList{library}));

    // A folder whose user exclusions hold the library is left as it is.
    request(kStartFirst, record(keptLibrary));
    EXPECT_TRUE(record(userExcluded)->excludedByLocation().isEmpty());
    EXPECT_FALSE(record(userExcluded)->isParentFolderOfAppSupported());

    libraryRecord->setSwitchIsOn(false);
    request(kPause, libraryRecord);
    EXPECT_TRUE(record(music2)->excludedByLocation().isEmpty());
    EXPECT_FALSE(record(music2)->isParentFolderOfAppSupported());
    // Counted since the recorder was made: one post was there after the first start, so the start
    // of the kept library and this pause account for two more.
    EXPECT_EQ(posts.count(kUpdateExcluded), 3);
}

// Two removable disks, "USB" and "USB2", whose mount points are folders of the
// test, told to the registry by a mount watcher woken through an eventfd.
class SourcesVolumesTest : public SourcesWatchingTest
{
protected:
    // The base goes first, as it sets up the tree used here. The links, the removable root and the
    // shared volumes are all in place before a test launches the registry.
    void SetUp() override
    {
        SourcesWatchingTest::SetUp();
        media = tree.createDir(QStringLiteral("media"));
        usb = tree.createDir(QStringLiteral("media/USB"));
        usb2 = tree.createDir(QStringLiteral("media/USB2"));
        const QString links = tree.createDir(QStringLiteral("by-uuid"));
        // The link's name is the UUID and its target the device that the mount table names, which
        // joins the two: "1111-AAAA" leads to velmora-test-usb, and the table says that device is
        // mounted at media/USB. The devices need not exist, as a symbolic link may point to
        // nothing.
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/velmora-test-usb"), links + QStringLiteral("/") + kUsbUuid));
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/velmora-test-usb2"), links + QStringLiteral("/") + kUsb2Uuid));
        // Makes the folders below "media" count as removable disks; the root file system in the
        // table does not.
        platform::MountTable::setRemovableRootsForTesting({media});
        volumes = mounts.volumes(links);
        platform::Volumes::setSharedForTesting(volumes);
        setMounted(true, true);
        ASSERT_TRUE(mounts.isOpen());
    }

    // Replaces the whole table, so a disk left out is unmounted. It only changes the text: a
    // running mount watcher learns of it through announceChange().
    void setMounted(bool withUsb, bool withUsb2)
    {
        // The lines have the form of Linux's mountinfo: mount 20 lies under mount 1, with device
        // 8:17 mounted at the path of "USB". The root line is there in every table.
        QByteArray text = "1 0 8:1 / / rw - ext4 /dev/velmora-test-root rw\n";
        if (withUsb)
            text += "20 1 8:17 / " + platform::bytesOfPath(usb) + " rw - ext4 /dev/velmora-test-usb rw\n";
        if (withUsb2)
            text += "21 1 8:33 / " + platform::bytesOfPath(usb2) + " rw - ext4 /dev/velmora-test-usb2 rw\n";
        mounts.setText(text);
    }
    // An entry with a complete index that the launch starts by itself, tied to a volume by its
    // UUID.
    QVariantMap entryOn(const QString &folder, const QString &uuid)
    {
        QVariantMap entry = entryWithIndex(folder, Index::Complete, true);
        entry.insert(sourcekeys::kVolumeUUID, uuid);
        return entry;
    }

    inline static const QString kUsbUuid = QStringLiteral("1111-AAAA");
    inline static const QString kUsb2Uuid = QStringLiteral("2222-BBBB");
    QString media, usb, usb2;
    FakeMountTable mounts;
    std::shared_ptr<const platform::Volumes> volumes;
};

// Takes "USB" away and brings it back under four sources. Two lie on it, in rows 0 and 2, with one
// from "USB2" between them, so the removal and the return both deal with rows that are not
// neighbours.
TEST_F(SourcesVolumesTest, AnUnmountStopsTheSourcesOfThatVolumeOnlyAndAMountBringsThemBack)
{
    const QString photos = tree.createDir(QStringLiteral("media/USB/Photos"));
    const QString music = tree.createDir(QStringLiteral("media/USB2/Music"));
    const QString whole = usb; // the disk itself as a source
    const QString home = tree.createDir(QStringLiteral("Home"));
    // The launch indexes the four empty folders in full and searches them,
    // each search ending with a badge refresh: all that ends before the volume goes.
    NotificationRecorder searched({QString(searchkeys::kFreeDupesMemory)});
    launch({entryOn(photos, kUsbUuid), entryOn(music, kUsb2Uuid), entryOn(whole, kUsbUuid), entryOn(home, QString())});
    ASSERT_EQ(registry->sourceItems()->size(), 4);
    // A copy of the list that keeps the four records alive, so the removed ones can be compared by
    // identity later.
    const QVSourcesCntrl::SourceItems launched = registry->sourceItems().value();
    for (const auto &item : launched)
        item->setSwitchIsOn(true);
    // The four badge posts alone are not enough: a record could still be indexing or its searcher
    // running, and such late work would mix with the posts counted after the unmount.
    ASSERT_TRUE(testenv::waitFor(
        [&] {
            return searched.count(QString(searchkeys::kFreeDupesMemory)) == 4
                   && std::all_of(launched.begin(), launched.end(), [](const auto &item) {
                          return !item->isIndexing() && !item->searcher()->isRunning();
                      });
        },
        kTimeout));
    searchOperationQueue().waitUntilAllOperationsAreFinished();
    // Kept here because the registry forgets both watchers at the unmount, while the test still
    // has to see them finish.
    const auto photosWatcher = watcherOf(photos);
    const auto wholeWatcher = watcherOf(whole);
    ASSERT_NE(photosWatcher, nullptr);
    ASSERT_NE(watcherOf(music), nullptr);
    const QVariantList storedBefore = storedValue(kFoldersToObserve).toList();
    registry->setMountWatcher(mounts.watcher(volumes));

    NotificationRecorder posts({kRemoveUnavailable, kAddBadgeImage, sourcekeys::kSourceItemsRemoved});
    // Plays the part of the source list: the registry only asks for the rows to go, and this
    // observer takes them out. It is registered under this test object and must be removed again
    // at the end.
    dropUnavailableRowsAsTheSourceListDoes([this] { return registry; }, this);

    // The text has to change before the announcement, or the woken watcher could read the old
    // table and find nothing new.
    setMounted(false, true);
    mounts.announceChange();
    ASSERT_TRUE(testenv::waitFor([&] { return posts.count(kRemoveUnavailable) == 1; }, kTimeout));
    const Posted removal = posts.posts(kRemoveUnavailable)[0];
    EXPECT_EQ(removal.object, platform::NotificationObject(QString(sourcekeys::kPopoverTableView)));
    // Both rows come in one request and are numbered as in the list before anything is taken out.
    EXPECT_EQ(removal.userInfo.value(sourcekeys::kIndexes).toList(), QVariantList({qint64(0), qint64(2)}));
    EXPECT_TRUE(photosWatcher->waitUntilFinished(kTimeout));
    EXPECT_TRUE(wholeWatcher->waitUntilFinished(kTimeout));
    EXPECT_EQ(watcherOf(photos), nullptr);
    EXPECT_NE(watcherOf(music), nullptr) << "\"USB2\" is not on \"USB\"";
    EXPECT_NE(watcherOf(home), nullptr);
    EXPECT_EQ(posts.count(kAddBadgeImage), 1);
    QStringList listed;
    const QVSourcesCntrl::SourceItems left = registry->sourceItems().value();
    for (const auto &item : left)
        listed << item->url().toLocalFile();
    EXPECT_EQ(listed, QStringList({music, home}));
    EXPECT_TRUE(registry->isConsistent());
    ASSERT_EQ(posts.count(sourcekeys::kSourceItemsRemoved), 1);
    const Posted dropped = posts.posts(sourcekeys::kSourceItemsRemoved)[0];
    EXPECT_EQ(dropped.userInfo.value(sourcekeys::kIndexes).toList(), QVariantList({qint64(0), qint64(2)}));
    const QVariantList droppedRecords = dropped.userInfo.value(sourcekeys::kSourceItems).toList();
    ASSERT_EQ(droppedRecords.size(), 2);
    // The notification hands over the records themselves, not new ones made from the stored
    // entries.
    EXPECT_EQ(platform::sharedFromVariant<QVSourceItem>(droppedRecords[0]), launched[0]);
    EXPECT_EQ(platform::sharedFromVariant<QVSourceItem>(droppedRecords[1]), launched[2]);
    const QVariantList storedAfter = storedValue(kFoldersToObserve).toList();
    ASSERT_EQ(storedAfter.size(), 4) << "the entries stay for the next mount";

    // Mounted again: both are listed at their stored rows and watched again,
    // the others untouched; the lists are told of rows inserted, so the row
    // shown stays selected.
    NotificationRecorder shown({sourcekeys::kShowItems, sourcekeys::kCreateView, sourcekeys::kSourceItemsInserted});
    // Set back to zero so that only the reads caused by the coming mount are counted.
    mounts.readsOnMainThread = 0;
    setMounted(true, true);
    mounts.announceChange();
    ASSERT_TRUE(testenv::waitFor([&] { return registry->sourceItems()->size() == 4; }, kTimeout));
    EXPECT_EQ(mounts.readsOnMainThread.load(), 0) << "the mount's loading runs on the sources' queue";
    EXPECT_NE(watcherOf(photos), nullptr);
    EXPECT_NE(watcherOf(whole), nullptr);
    EXPECT_EQ(registry->observedLocations().size(), 4);
    EXPECT_EQ(shown.count(sourcekeys::kCreateView), 2);
    EXPECT_EQ(shown.count(sourcekeys::kShowItems), 0);
    // One post for each row, in rising order, so each number is right at its moment: "Photos" goes
    // to 0 and gives Photos, Music, Home; the disk itself then goes to 2, between Music and Home.
    ASSERT_EQ(shown.count(sourcekeys::kSourceItemsInserted), 2);
    EXPECT_EQ(shown.posts(sourcekeys::kSourceItemsInserted)[0].userInfo.value(sourcekeys::kIndexes).toList(),
              QVariantList{qint64(0)});
    EXPECT_EQ(shown.posts(sourcekeys::kSourceItemsInserted)[1].userInfo.value(sourcekeys::kIndexes).toList(),
              QVariantList{qint64(2)});
    QStringList relisted;
    const auto back = registry->sourceItems().value_or(QVSourcesCntrl::SourceItems());
    for (const auto &item : back)
        relisted << item->url().toLocalFile();
    EXPECT_EQ(relisted, QStringList({photos, music, whole, home})) << "the stored order";
    EXPECT_TRUE(registry->isConsistent());
    // The centre must not keep an observer whose test object is about to be destroyed.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// The only source is on "USB2" while "USB" goes, a path with which the other one begins as text.
// No row may be removed and the watcher must stay.
TEST_F(SourcesVolumesTest, AnUnmountOfAVolumeWithoutSourcesOnlyUpdatesTheBadge)
{
    const QString music = tree.createDir(QStringLiteral("media/USB2/Music"));
    launch({entryOn(music, kUsb2Uuid)});
    registry->sourceItems()->at(0)->setSwitchIsOn(true);
    // A number of its own, so that the badge post can be seen to carry the remaining source's
    // count.
    registry->sourceItems()->at(0)->setDupesCount(7);
    NotificationRecorder posts({kRemoveUnavailable, kAddBadgeImage});
    // Called directly and not through the mount watcher, so the posts can be counted as soon as it
    // returns.
    registry->aDiskWillBecomeUnavailable(usb, sourcekeys::kDidUnmount);
    EXPECT_EQ(posts.count(kRemoveUnavailable), 0);
    ASSERT_EQ(posts.count(kAddBadgeImage), 1);
    EXPECT_EQ(posts.posts(kAddBadgeImage)[0].userInfo.value(sourcekeys::kDupesCount).toULongLong(), 7u);
    EXPECT_NE(watcherOf(music), nullptr);
    // A mount that brings no stored, unlisted source does nothing.
    NotificationRecorder shown({sourcekeys::kShowItems});
    registry->newDiskDidBecomeAvailable();
    settle(); // the loading runs on the sources' queue
    EXPECT_EQ(shown.count(sourcekeys::kShowItems), 0);
}

} // namespace

namespace {

// What the last full index left out is told at every start, also when the
// index is only replayed: the record reads it from the index at the launch.
TEST_F(SourcesWatchingTest, WhatTheLastFullIndexLeftOutIsReadAtTheLaunch)
{
    const QString folder = tree.createDir(QStringLiteral("Kept"));
    const QVariantMap entry = entryWithIndex(folder, Index::Complete);
    QVLeftOutCounts counts;
    // One file and one folder could not be read and five items had vanished; the expected total is
    // 1 + 1 = 2, without the five.
    counts.unreadableFiles = {1, folder + QStringLiteral("/closed.txt")};
    counts.unreadableFolders = {1, folder + QStringLiteral("/closed")};
    counts.vanished = 5;
    {
        const storetest::RawDb db(entry.value(sourcekeys::kDatabasePath).toString());
        ASSERT_EQ(counts.writeToDatabase(db.handle(), QVFilesUtilities::sharedControl()->setAbsolutePath(folder)),
                  SQLITE_OK);
    }
    launch({entry});
    const auto item = record(folder);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->leftOutCount(), 2u) << "the vanished ones are not told";
    EXPECT_EQ(item->leftOutFirstPath(), counts.firstPath());
    EXPECT_EQ(item->leftOut().unreadableFolders, counts.unreadableFolders) << "each kind with its first item";
}

} // namespace
