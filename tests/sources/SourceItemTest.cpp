/*
 * These tests pin down how a source record loads, announces its changes, stores its edits and
 * works out its paths and texts. A record is built from a dictionary, either directly or by a
 * registry that reads its entries from the stored settings, and the checks compare the record with
 * what the settings hold afterwards. Some edits are stored at once and others are queued, as are
 * the progress notices, so the order of writing, running the event loop and checking matters.
 * Several tests call a record from many threads to check its locks and its one-time creation of
 * helpers.
 */
#include "SourceTestSupport.h"

#include "library/QVCriteriaKeys.h"
#include "library/QVDateUtilities.h"
#include "library/QVFilesUtilities.h"
#include "library/QVNumberUtilities.h"
#include "library/apps/QVLibraryApplication.h"
#include "platform/files/FileTime.h"
#include "platform/PathBytes.h"
#include "platform/files/SecurityScope.h"
#include "platform/settings/StringTables.h"
#include "sources/indexer/QVIndexerCntrl.h"
#include "sources/model/QVSourceContentPane.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/registry/QVSourcesCntrl.h"
#include "sources/search/QVSearchCntrl.h"
#include "sources/search/QVSearchKeys.h"
#include "sources/store/QVVIndexSchema.h"
#include "sources/store/QVVelmoraSQLite.h"
#include "sources/watcher/QVWatcherKeys.h"

#include <QCryptographicHash>
#include <QDir>

#include <atomic>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

using namespace sourcetest;

namespace {

using Record = std::shared_ptr<QVSourceItem>;

// Adds short cuts between the two sides these tests compare: the records a registry lists, and the
// raw entries in the stored settings. The row numbers agree as long as nobody reorders the stored
// array.
class SourceItemTest : public SourcesTest
{
protected:
    // A registry over stored entries for the given folders (made first).
    std::shared_ptr<QVSourcesCntrl> registryWithEntries(const QStringList &folders)
    {
        QVariantList entries;
        for (const QString &folder : folders)
            entries << newEntry(tree.createDir(folder));
        // The entries must be stored before the registry is made, because it is given an empty
        // dictionary and takes its sources from the settings.
        writeStoredSettings({{kFoldersToObserve, entries}});
        return QVSourcesCntrl::initWithDictionary({});
    }

    // Gives the live record the registry holds for a row, not a copy, so an edit through it is one
    // the registry's other users see. The row must exist.
    Record listed(const std::shared_ptr<QVSourcesCntrl> &registry, qsizetype row)
    {
        return registry->sourceItems().value().at(row);
    }

    // Reads the settings afresh on each call, so a check sees the present state. A row past the
    // end gives an empty map rather than an error, and any flag read from that map is false.
    QVariantMap storedEntry(qsizetype row) { return storedValue(kFoldersToObserve).toList().value(row).toMap(); }
};

// Stands in for a pane so a test can see that a call through the record's link reaches the object
// that was set.
class RecordingPane : public QVSourceContentPane
{
public:
    void loadSavedDupes() override { ++loads; }
    int loads = 0;
};

} // namespace

TEST_F(SourceItemTest, LoadingAppliesTheItemWithoutAnnouncingAndAlwaysSearchesAnew)
{
    // The stored criteria say "not the same search" on purpose: the record must turn this to true
    // while it loads, which shows that the value is set by loading and not just copied.
    QVariantMap criteria = QVCriteria::sharedControl()->defaultCriteria();
    criteria.insert(criteriakeys::kIsSameSearch, false);
    const QString folder = tree.createDir(QStringLiteral("Pictures"));
    // Made before the record, since a notice posted during loading would otherwise be missed.
    NotificationRecorder posts({sourcekeys::kUpdateProgress, sourcekeys::kAskForHomeFolder});

    const Record record = QVSourceItem::initWithDictionary(
        itemFor(folder, {{sourcekeys::kObservingIsOn, true},
                         {sourcekeys::kShowAcceptedDupes, true},
                         {sourcekeys::kCriteria, criteria},
                         {sourcekeys::kExcludedByLocation, QVariantList{QStringLiteral("/a/b")}},
                         {sourcekeys::kRawExcludedExtensions, QVariantList{QStringLiteral("jpg,png")}},
                         {sourcekeys::kDatabasePath, QStringLiteral("/db/x.vdb")}}),
        nullptr);
    // The observer can be added only once the record exists, so this count covers what comes after
    // the load: late announcements and the database values set below.
    int announced = 0;
    record->addObserver(QStringLiteral("switchIsOn"), [&](const auto &) { ++announced; });

    EXPECT_TRUE(record->switchIsOn());
    // Being switched on and having started are separate states. The dictionary gives only the
    // first, so the second stays false.
    EXPECT_FALSE(record->observingStarted());
    EXPECT_TRUE(record->showAcceptedDupes());
    EXPECT_TRUE(record->criteria().value(criteriakeys::kIsSameSearch).toBool());
    EXPECT_EQ(record->excludedByLocation(), QStringList{QStringLiteral("/a/b")});
    EXPECT_EQ(record->rawExtensionsToExclude(), QStringList{QStringLiteral("jpg,png")});
    EXPECT_EQ(record->databasePath(), QStringLiteral("/db/x.vdb"));
    EXPECT_EQ(record->reindexTitle(), platform::localizedString(QStringLiteral("reindex")));
    EXPECT_FALSE(record->isAppSupport());
    EXPECT_EQ(record->databasePathID(), 0);
    EXPECT_FALSE(record->appDatabaseWasntFound());

    // The keys ending in "ToShow" fill the plain duplicate count and size, and the hidden ones
    // have fields of their own. The numbers all differ, so two swapped fields would fail a check.
    record->setDatabaseInfo({{qvvdb::kTotSize, 5000},
                             {qvvdb::kItemsCount, 7},
                             {qvvdb::kDuplicateCountToShow, 3},
                             {qvvdb::kDuplicateSizeToShow, 300},
                             {qvvdb::kHiddenDuplicateCount, 2},
                             {qvvdb::kHiddenDuplicateSize, 200},
                             {qvvdb::kIndexStopped, true}});
    EXPECT_EQ(record->size(), 5000u);
    EXPECT_EQ(record->itemsCount(), 7u);
    EXPECT_EQ(record->dupesCount(), 3u);
    EXPECT_EQ(record->dupeSize(), 300u);
    EXPECT_EQ(record->hiddenDupesCount(), 2u);
    EXPECT_EQ(record->hiddenDupeSize(), 200u);
    EXPECT_TRUE(record->indexWasStopped());

    // Notices are queued to the main thread, so the queue is run first. Without this, the zero
    // counts below would also hold for notices still waiting to be delivered.
    QCoreApplication::processEvents();
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(posts.count(sourcekeys::kUpdateProgress), 0);
    EXPECT_EQ(posts.count(sourcekeys::kAskForHomeFolder), 0) << "only library sources ask for the home folder";
}

// Covers the two ways index values reach a record: the summary taken in at load time, which must
// stay silent, and the later update, which must be heard.
TEST_F(SourceItemTest, TheLoadedSummarySetsTheIndexFileValuesSilentlyAndOnlyUpdateDatabaseInfoAnnouncesThem)
{
    const QString folder = tree.createDir(QStringLiteral("Pictures"));
    const QString database = tree.createFile(QStringLiteral("db/Pictures.vdb"), "twelve bytes");
    // The first element is the access time and the second the modification time. Both are fixed so
    // the expected date doesn't depend on when the test runs.
    struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, platform::bytesOfPath(database).constData(), times, 0), 0);
    // The started flag and the database path are both needed here, because a record without either
    // does not take over the facts of its index file.
    const Record record = QVSourceItem::initWithDictionary(
        itemFor(folder, {{sourcekeys::kObservingHasStarted, true}, {sourcekeys::kDatabasePath, database}}), nullptr);
    QStringList announced;
    for (const QString &key : {QStringLiteral("indexFileSize"), QStringLiteral("indexLastUpdatedDate"),
                               QStringLiteral("size"), QStringLiteral("itemsCount")})
        record->addObserver(key, [&announced, key](const auto &) { announced << key; });

    // The summary carries neither file size nor date, yet both are set afterwards: the record
    // reads them from the database file, whose text is 12 bytes long. The stopped flag must be
    // false, or the file would be left out.
    record->setDatabaseInfo({{qvvdb::kTotSize, 5000}, {qvvdb::kItemsCount, 7}, {qvvdb::kIndexStopped, false}});
    EXPECT_EQ(record->size(), 5000u);
    EXPECT_EQ(record->indexFileSize(), 12u);
    EXPECT_EQ(record->indexLastUpdatedDate(), platform::secondsSince2001(times[1]));
    EXPECT_TRUE(announced.isEmpty()) << qPrintable(announced.join(QLatin1Char(' ')));

    // The indexer's path goes through the setters, so the panes hear of it.
    record->updateDatabaseInfo(QVSourceItem::readIndexFileInfo(record->databasePath()));
    // The exact list also fixes the order, size before date, and that each is announced once,
    // although the values are the same as those already set.
    EXPECT_EQ(announced, (QStringList{QStringLiteral("indexFileSize"), QStringLiteral("indexLastUpdatedDate")}));
}

// Checks that library sources get consecutive numbers within a run, while plain folders take none,
// and that each library starts with the extension filter of its own application.
TEST_F(SourceItemTest, LibrarySourcesAreNumberedPerRunAndFilterTheirKind)
{
    // This folder has no library suffix in its name, so the library file is put inside it before
    // the registry looks at it.
    tree.createDir(QStringLiteral("Music/iTunes"));
    tree.createFile(QStringLiteral("Music/iTunes/iTunes Library.xml"));
    const std::shared_ptr<QVSourcesCntrl> registry =
        registryWithEntries({QStringLiteral("A.photoslibrary"), QStringLiteral("Plain"), QStringLiteral("B.aplibrary"),
                             QStringLiteral("Music/iTunes")});
    const QVSourcesCntrl::SourceItems records = registry->sourceItems().value();
    ASSERT_EQ(records.size(), 4);

    struct Expected
    {
        quint16 number;
        qint64 tag;
        bool library;
    };
    // The plain folder in second place has number 0 and uses none up, so the next library gets 2
    // and not 3. The tag tells the kind of application and is unrelated to the number: the last
    // row has number 3 but tag 4.
    const Expected expected[] = {{1, 1, true}, {0, -1, false}, {2, 2, true}, {3, 4, true}};
    for (qsizetype i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(records[i]->path().toStdString());
        EXPECT_EQ(records[i]->databasePathID(), expected[i].number);
        EXPECT_EQ(records[i]->appTag(), expected[i].tag);
        EXPECT_EQ(records[i]->isAppSupport(), expected[i].library);
        EXPECT_EQ(records[i]->appDatabaseWasntFound(), expected[i].library);
        const QVariantMap criteria = records[i]->criteria();
        EXPECT_EQ(criteria.value(criteriakeys::kIsExtension).toBool(), expected[i].library);
        if (expected[i].library) {
            // The filter is compared with the one for the row's own tag, so a library given
            // another application's extensions fails here.
            EXPECT_EQ(criteria.value(criteriakeys::kExtensionStruct).toMap(),
                      QVCriteria::sharedControl()->crieriaForSupportedApp(expected[i].tag));
        }
    }

    // A new run numbers from 1 again.
    platform::UserDefaults::resetStandardUserDefaultsForTesting();
    // The first registry is still alive at this point. Numbers that went on from it would begin at
    // 4, so getting 1 and 3 shows that the count belongs to a run and not to the process or the
    // stored entries.
    const std::shared_ptr<QVSourcesCntrl> nextRun = QVSourcesCntrl::initWithDictionary({});
    EXPECT_EQ(nextRun->sourceItems().value().at(0)->databasePathID(), 1);
    EXPECT_EQ(nextRun->sourceItems().value().at(3)->databasePathID(), 3);
}

// Three records are made in turn, two libraries and a plain folder. Both libraries ask for the
// home folder, but only the first also registers an application.
TEST_F(SourceItemTest, LibraryRecordsAskForTheHomeFolderAndOnlyPhotosRegistersItsApplication)
{
    QVBRAppsSupport *support = QVBRAppsSupport::sharedControl();
    // The support object is shared by the whole process, so registrations left by an earlier test
    // would spoil the list checked below.
    support->resetForTesting();
    tree.createDir(QStringLiteral("Music/iTunes"));
    tree.createFile(QStringLiteral("Music/iTunes/iTunes Library.xml"));
    NotificationRecorder posts({sourcekeys::kAskForHomeFolder});

    const Record photos =
        QVSourceItem::initWithDictionary(itemFor(tree.createDir(QStringLiteral("P.photoslibrary"))), nullptr);
    const Record music = QVSourceItem::initWithDictionary(itemFor(tree.path(QStringLiteral("Music/iTunes"))), nullptr);
    const Record folder = QVSourceItem::initWithDictionary(itemFor(tree.createDir(QStringLiteral("Plain"))), nullptr);

    // Walks every supported application instead of asking about one, so an unwanted registration
    // shows up as well as a missing one.
    QStringList registered;
    for (const QVLibraryApplication &application : supportedLibraryApplications()) {
        if (support->registeredIdentifierWithIdentifier(application.identifier))
            registered << application.identifier;
    }
    EXPECT_EQ(registered, QStringList{QLatin1String(kPhotosAppIdentifier)});
    EXPECT_TRUE(support->observersAreActive()); // it follows Photos from now on
    const auto asked = posts.posts();
    // Two posts for three records: the plain folder asked for nothing, and the order is that in
    // which the libraries were made.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].object, platform::NotificationObject("org.velmora.Velmora"));
    EXPECT_EQ(recordOf(asked[0]), photos.get());
    EXPECT_EQ(recordOf(asked[1]), music.get());
}

// Four threads call one busy setter each, many times. The number of notices must equal the number
// of calls, so notices may be neither merged nor dropped when the value stays the same.
TEST_F(SourceItemTest, EveryBusyFlagSetterCallPostsOneProgressNoticeOnTheMainThread)
{
    const Record record = QVSourceItem::initWithDictionary(itemFor(tree.createDir(QStringLiteral("Busy"))), nullptr);
    NotificationRecorder posts({sourcekeys::kUpdateProgress});
    using Setter = void (QVSourceItem::*)(bool);
    // One setter for each thread, picked by index, so this array must hold at least as many
    // members as there are threads. The second and fourth are different flags despite their
    // similar names.
    const Setter busySetters[] = {&QVSourceItem::setIsIndexing, &QVSourceItem::setIsUpadingIndex,
                                  &QVSourceItem::setIsSearching, &QVSourceItem::setIsUpdating};
    constexpr int kThreads = 4;
    constexpr int kCallsPerSetter = 50;

    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            // The values run false, true, true, false and so on. The first call repeats the
            // initial false and every third one repeats true, so a setter that skipped equal
            // values would post too few notices.
            for (int i = 0; i < kCallsPerSetter; ++i)
                (record.get()->*busySetters[t])(i % 3 != 0); // repeats the value too
        });
    for (std::thread &worker : workers)
        worker.join();
    // The event loop hasn't run since the threads began, so a count of zero shows that neither the
    // workers nor this call on the main thread posted directly.
    record->setIsIndexing(false); // on the main thread: still queued, not posted inline
    EXPECT_EQ(posts.count(sourcekeys::kUpdateProgress), 0);

    // Flags that are not busy flags post nothing.
    record->setSwitchIsOn(true);
    record->setIsWholeIndexing(true);
    record->setDupesCount(4);

    // 4 threads with 50 calls each, plus the one call from the main thread, make 201. The three
    // setters just above add nothing.
    const qsizetype expected = kThreads * kCallsPerSetter + 1;
    ASSERT_TRUE(testenv::waitFor([&] { return posts.count(sourcekeys::kUpdateProgress) >= expected; }));
    // The wait ends as soon as enough notices have come. This extra turn lets surplus ones arrive
    // too, so that the exact comparison below can catch them.
    QCoreApplication::processEvents();
    const auto progress = posts.posts();
    EXPECT_EQ(qsizetype(progress.size()), expected);
    for (const Posted &p : progress) {
        EXPECT_TRUE(p.onMainThread);
        EXPECT_EQ(p.object, platform::NotificationObject(QString(sourcekeys::kUpdateProgress)));
        EXPECT_EQ(recordOf(p), record.get());
    }
}

// Unlike the busy notices, observers are called directly, on whichever thread calls the setter,
// and also when the value does not change.
TEST_F(SourceItemTest, ObservedKeysAreAnnouncedOnEverySetterCallOnTheSettingThread)
{
    const Record record = QVSourceItem::initWithDictionary(itemFor(tree.createDir(QStringLiteral("Pane"))), nullptr);
    QStringList seen;
    std::set<std::thread::id> threads;
    // The observer runs on the worker and later on the main thread, so the list and the set are
    // guarded in case the calls ever overlap.
    QMutex mutex;
    for (const char *key : {"switchIsOn", "dupesCount", "allItemsShownCount", "isLoadingStored",
                            "toggleVisibilityIsWorking", "isSearching", "indexWasStopped"})
        record->addObserver(QString::fromLatin1(key), [&](const platform::KeyValueObserving::Change &change) {
            QMutexLocker locker(&mutex);
            seen << QStringLiteral("%1:%2>%3").arg(change.key, change.oldValue.toString(), change.newValue.toString());
            threads.insert(std::this_thread::get_id());
        });

    std::thread::id workerId;
    std::thread worker([&] {
        workerId = std::this_thread::get_id();
        record->setDupesCount(5);
        record->setDupesCount(5);
        record->setIsSearching(true);
    });
    // Joining first makes the worker's id readable here and puts its three announcements before
    // those of the main thread. The expected list relies on that order.
    worker.join();
    EXPECT_EQ(threads, std::set<std::thread::id>{workerId});
    record->setSwitchIsOn(true);
    record->setSwitchIsOn(true);
    record->setAllItemsShownCount(9);
    record->setIsLoadingStored(true);
    record->setToggleVisibilityIsWorking(true);
    record->setIndexWasStopped(true);

    // Entries read key, old value, new value. "dupesCount:5>5" comes from the second identical
    // call, so an observer can't take an announcement as proof of a change.
    EXPECT_EQ(seen, QStringList({"dupesCount:0>5", "dupesCount:5>5", "isSearching:false>true", "switchIsOn:false>true",
                                 "switchIsOn:true>true", "allItemsShownCount:0>9", "isLoadingStored:false>true",
                                 "toggleVisibilityIsWorking:false>true", "indexWasStopped:false>true"}));
}

TEST_F(SourceItemTest, IndexingChangesTheReindexTitle)
{
    const Record record = QVSourceItem::initWithDictionary(itemFor(tree.createDir(QStringLiteral("T"))), nullptr);
    record->setIsIndexing(true);
    EXPECT_EQ(record->reindexTitle(), platform::localizedString(QStringLiteral("stop_indexing")));
    record->setIsIndexing(false);
    EXPECT_EQ(record->reindexTitle(), platform::localizedString(QStringLiteral("reindex")));
    // Makes the checks above mean something: if the lookup simply gave the key back, they would
    // pass without any real text behind them.
    EXPECT_NE(platform::localizedString(QStringLiteral("stop_indexing")), QStringLiteral("stop_indexing"));
}

// The flag is written later, from the queue, so the array may have changed by then. The write must
// find its entry by the source's identity and not by a row remembered from the call.
TEST_F(SourceItemTest, ShowAcceptedDupesIsStoredInTheEntryFoundByIdentityWhenWritten)
{
    const std::shared_ptr<QVSourcesCntrl> registry = registryWithEntries({QStringLiteral("One"), QStringLiteral("Two")});
    const Record two = listed(registry, 1);

    // Three quick changes that end in true. Whatever the queue does with them, the last value has
    // to be the one that stays.
    two->setShowAcceptedDupes(true);
    two->setShowAcceptedDupes(false);
    two->setShowAcceptedDupes(true);
    // Before the queued writes run, another source is put in front of it.
    platform::standardUserDefaults().updateArray(kFoldersToObserve, [&](QVariantList &entries) {
        // This moves One from row 0 to 1 and Two from row 1 to 2. A write to the remembered row 1
        // would now land in One's entry.
        entries.prepend(newEntry(tree.createDir(QStringLiteral("Zero"))));
    });
    // Checked before the event loop runs, which shows that the setter itself stored nothing.
    EXPECT_FALSE(storedEntry(2).value(sourcekeys::kShowAcceptedDupes).toBool());

    ASSERT_TRUE(testenv::waitFor([&] { return storedEntry(2).value(sourcekeys::kShowAcceptedDupes).toBool(); }));
    // Runs any writes still queued after the first true was seen, so a late false from the second
    // call would be caught by the next check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(storedEntry(2).value(sourcekeys::kShowAcceptedDupes).toBool());
    EXPECT_FALSE(storedEntry(1).value(sourcekeys::kShowAcceptedDupes).toBool()) << "One's entry is untouched";
    EXPECT_FALSE(storedEntry(0).value(sourcekeys::kShowAcceptedDupes).toBool());
    EXPECT_FALSE(two->needsSearch()) << "showing accepted duplicates needs no new search";
}

// Each case makes one kind of edit, then checks the stored entry, the search flag, and that the
// rest of the entry was kept.
TEST_F(SourceItemTest, CriteriaEditsStoreOneKeyAtOnceAndAlwaysAskForASearch)
{
    const std::shared_ptr<QVSourcesCntrl> registry = registryWithEntries({QStringLiteral("Edit")});
    const Record record = listed(registry, 0);
    // A key another writer set since the load must survive every edit.
    registry->updatePreferencesForItemWithURL(record->url(), sourcekeys::kSinceWhen, quint64(77));

    // The edit changes the record and the check looks at the stored entry read right after it. The
    // checks common to all edits are in the loop.
    struct Case
    {
        const char *name;
        std::function<void()> edit;
        std::function<void(const QVariantMap &entry)> check;
    };
    const QVariantMap nameStruct = QVCriteria::sharedControl()->nameStruct();
    // The cases share one record and build on one another, so their order matters: removing the
    // name criterion needs the case that adds it, and the last case needs the extension filter
    // stored by the one before.
    const std::vector<Case> cases = {
        {"addCriterion", [&] { record->addCriterion(criteriakeys::kIsName, criteriakeys::kNameStruct, nameStruct); },
         [&](const QVariantMap &entry) {
             const QVariantMap c = entry.value(sourcekeys::kCriteria).toMap();
             EXPECT_TRUE(c.value(criteriakeys::kIsName).toBool());
             EXPECT_EQ(c.value(criteriakeys::kNameStruct).toMap(), nameStruct);
         }},
        {"removeCriterion", [&] { record->removeCriterion(criteriakeys::kIsName, criteriakeys::kNameStruct); },
         [&](const QVariantMap &entry) {
             const QVariantMap c = entry.value(sourcekeys::kCriteria).toMap();
             EXPECT_FALSE(c.value(criteriakeys::kIsName).toBool());
             EXPECT_FALSE(c.contains(criteriakeys::kNameStruct));
         }},
        {"skip size on", [&] { record->saveSkipSizeCriterionWithState(true, 4096, 2); },
         [&](const QVariantMap &entry) {
             // The skip-size values lie one level deeper than the other criteria, inside the
             // content criterion, so this edit needs content to be switched on.
             const QVariantMap content =
                 entry.value(sourcekeys::kCriteria).toMap().value(criteriakeys::kContentStruct).toMap();
             EXPECT_TRUE(content.value(criteriakeys::kIsSkipSize).toBool());
             EXPECT_EQ(content.value(criteriakeys::kSkipSize).toULongLong(), 4096u);
             EXPECT_EQ(content.value(criteriakeys::kSkipWhichScale).toLongLong(), 2);
         }},
        {"excluded by user", [&] { record->saveExcludedByUser({QStringLiteral("/x/y")}); },
         [&](const QVariantMap &entry) {
             EXPECT_EQ(entry.value(sourcekeys::kExcludedByUser).toList(), QVariantList{QStringLiteral("/x/y")});
             EXPECT_EQ(record->excludedByUsers(), QVariantList{QStringLiteral("/x/y")});
         }},
        {"excluded by location",
         [&] {
             // The setter changes the list in the record, and the save call that follows puts it
             // into the entry. The raw extensions below work in the same two steps.
             record->setExcludedByLocation({QStringLiteral("/p/q"), QStringLiteral("/r")});
             record->saveExcludedByItems();
         },
         [&](const QVariantMap &entry) {
             EXPECT_EQ(entry.value(sourcekeys::kExcludedByLocation).toList(),
                       QVariantList({QStringLiteral("/p/q"), QStringLiteral("/r")}));
         }},
        {"raw extensions",
         [&] {
             record->setRawExtensionsToExclude({QStringLiteral("jpg,png"), QStringLiteral("gif")});
             record->saveRawExtensions(true);
         },
         [&](const QVariantMap &entry) {
             // Stored in two forms: the lines as typed, and the criterion with the lines split at
             // commas. "jpg,png" and "gif" are two lines but give three extensions.
             EXPECT_EQ(entry.value(sourcekeys::kRawExcludedExtensions).toList(),
                       QVariantList({QStringLiteral("jpg,png"), QStringLiteral("gif")}));
             const QVariantMap c = entry.value(sourcekeys::kCriteria).toMap();
             EXPECT_TRUE(c.value(criteriakeys::kIsExtension).toBool());
             EXPECT_EQ(c.value(criteriakeys::kExtensionStruct).toMap().value(criteriakeys::kArray).toList(),
                       QVariantList({QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("gif")}));
         }},
        {"extension off keeps the filter", [&] { record->saveExtensionCriterion(false); },
         [&](const QVariantMap &entry) {
             const QVariantMap c = entry.value(sourcekeys::kCriteria).toMap();
             // Switching the criterion off clears only its flag. The filter stays, unlike with
             // removeCriterion, which takes the struct away as well.
             EXPECT_FALSE(c.value(criteriakeys::kIsExtension).toBool());
             EXPECT_TRUE(c.contains(criteriakeys::kExtensionStruct));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The flag stays set once an edit raises it, so it must be cleared here or the later cases
        // would pass on the first one's result.
        record->setNeedsSearch(false);
        c.edit();
        EXPECT_TRUE(record->needsSearch());
        // Read without running the event loop in between, so an edit that only queued its write
        // would show the old entry here.
        const QVariantMap entry = storedEntry(0); // stored at once, not later
        c.check(entry);
        EXPECT_EQ(entry.value(sourcekeys::kCriteria).toMap(), record->criteria());
        // The record loaded before 77 was stored and doesn't know of it. Writing back a whole
        // entry from the record's own state would lose the value.
        EXPECT_EQ(entry.value(sourcekeys::kSinceWhen).toULongLong(), 77u);
    }
}

// Two edits with nothing to save, a skip size while content is off and an extension filter without
// extensions. The settings must stay as they were, but a search is asked for all the same.
TEST_F(SourceItemTest, EditsThatChangeNothingStoreNothingButStillAskForASearch)
{
    const std::shared_ptr<QVSourcesCntrl> registry = registryWithEntries({QStringLiteral("Quiet")});
    const Record record = listed(registry, 0);
    QVariantMap criteria = record->criteria();
    criteria.insert(criteriakeys::kIsContent, false);
    record->setCriteria(criteria);
    // Taken after the criteria were changed, so the comparison at the end covers the two save
    // calls alone.
    const QVariant before = storedValue(kFoldersToObserve);

    record->saveSkipSizeCriterionWithState(false, 0, 1); // content is off
    EXPECT_TRUE(record->needsSearch());
    record->setNeedsSearch(false);
    ASSERT_EQ(record->rawExtensionsToExclude(), QStringList{QStringLiteral("")}); // a new source's one empty line
    // One empty line is not the same as an empty list, but it yields no extension, so the filter
    // counts as not valid and the save below has nothing to store.
    EXPECT_FALSE(record->extensionIsValid());
    EXPECT_TRUE(record->excludedExtensions().isEmpty());
    record->saveExtensionCriterion(true);
    EXPECT_TRUE(record->needsSearch());
    EXPECT_EQ(storedValue(kFoldersToObserve), before);
}

// A record can have a registry and still lack an entry, for example when its folder was never
// listed. Edits must then neither fail nor create an entry.
TEST_F(SourceItemTest, EditsOfARecordWithoutAnEntryChangeOnlyTheRecord)
{
    const std::shared_ptr<QVSourcesCntrl> registry = registryWithEntries({QStringLiteral("Kept")});
    const Record orphan = QVSourceItem::initWithDictionary(itemFor(tree.createDir(QStringLiteral("NoEntry"))), registry);
    const QVariant before = storedValue(kFoldersToObserve);

    orphan->addCriterion(criteriakeys::kIsName, criteriakeys::kNameStruct, {});
    orphan->saveExcludedByUser({QStringLiteral("/z")});
    EXPECT_TRUE(orphan->criteria().value(criteriakeys::kIsName).toBool());
    EXPECT_TRUE(orphan->needsSearch());
    // The list saved just above isn't seen here, because the user's exclusions are read from the
    // stored entry and this record has none. The criteria, by contrast, are kept in the record.
    EXPECT_TRUE(orphan->excludedByUsers().isEmpty());
    EXPECT_EQ(storedValue(kFoldersToObserve), before);

    // An entry without "excluded_by_user" gives an empty list.
    QVariantList entries = before.toList();
    // Maps and lists taken out of a variant are copies, so the changed entry has to be put back
    // into the list, and the list back into the settings.
    QVariantMap entry = entries[0].toMap();
    entry.remove(sourcekeys::kExcludedByUser);
    entries[0] = entry;
    platform::standardUserDefaults().setArray(entries, kFoldersToObserve);
    EXPECT_EQ(registry->excludedByUsers(listed(registry, 0)->url()), QVariantList());
}

// Changes that can't be handled yet are parked by kind. The test covers joining batches, the
// difference between no batch and an empty one, and parking from several threads.
TEST_F(SourceItemTest, ParkedBatchesAppendInArrivalOrderUnderTheLock)
{
    const Record record = QVSourceItem::initWithDictionary(itemFor(tree.createDir(QStringLiteral("W"))), nullptr);
    EXPECT_FALSE(record->waitingItems().has_value());
    auto change = [](const char *path) {
        return QVariant(QVariantMap{{searchkeys::kIsDir, false}, {searchkeys::kPath, QString::fromLatin1(path)}});
    };
    record->addWaitingItems(
        {{watcherkeys::kItemCreated, QVariantList{change("/a")}}, {watcherkeys::kItemRemoved, QVariantList()}});
    record->addWaitingItems({{watcherkeys::kItemCreated, QVariantList{change("/b"), change("/c")}}});
    // A copy of the parked batch, which stays parked until it is cleared explicitly.
    const QVariantMap parked = record->waitingItems().value();
    EXPECT_EQ(parked.keys(), QStringList{watcherkeys::kItemCreated}) << "an empty list parks nothing";
    // Lists of the same kind are joined in the order they came: "/a" from the first batch, then
    // "/b" and "/c" from the second.
    EXPECT_EQ(parked.value(watcherkeys::kItemCreated).toList(), QVariantList({change("/a"), change("/b"), change("/c")}));
    record->setEmptyWaitingItems();
    EXPECT_FALSE(record->waitingItems().has_value());

    // An empty batch still makes the parked batch.
    record->addWaitingItems({});
    EXPECT_TRUE(record->waitingItems().has_value());
    record->setEmptyWaitingItems();

    // Watcher threads parking at once lose nothing.
    constexpr int kThreads = 6;
    // 6 threads with 200 batches of one change each must leave 1200 changes. Reading the list and
    // writing it back without a lock would lose some of them.
    constexpr int kBatches = 200;
    std::vector<std::thread> watchers;
    for (int t = 0; t < kThreads; ++t)
        watchers.emplace_back([&] {
            for (int i = 0; i < kBatches; ++i)
                record->addWaitingItems({{watcherkeys::kItemModified, QVariantList{change("/m")}}});
        });
    for (std::thread &watcher : watchers)
        watcher.join();
    EXPECT_EQ(record->waitingItems()->value(watcherkeys::kItemModified).toList().size(), kThreads * kBatches);
}

// Many threads ask for the store at the same moment, and all must get the same one.
TEST_F(SourceItemTest, TheStoreIsMadeOnceWhoeverAsksFirst)
{
    const Record record = QVSourceItem::initWithDictionary(itemFor(tree.createDir(QStringLiteral("S"))), nullptr);
    // This getter only looks and gives null until the store exists, whereas sqlLite() makes it.
    // Asking here therefore doesn't spoil the race below.
    EXPECT_EQ(record->sqlLiteCntrl(), nullptr);
    constexpr int kThreads = 8;
    // Sized in advance, with one slot for each thread, so the threads write without a lock and the
    // results are read after the join.
    std::vector<QVVelmoraSQLite *> seen(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> askers;
    for (int t = 0; t < kThreads; ++t)
        askers.emplace_back([&, t] {
            // Holds the threads until all have been started. Otherwise the first could finish
            // making the store before the last begins, and nothing would be tested.
            while (!go)
                std::this_thread::yield();
            seen[t] = record->sqlLite();
        });
    go = true;
    for (std::thread &asker : askers)
        asker.join();
    ASSERT_NE(seen[0], nullptr);
    for (QVVelmoraSQLite *store : seen)
        EXPECT_EQ(store, seen[0]);
    EXPECT_EQ(record->sqlLiteCntrl(), seen[0]);
    EXPECT_FALSE(seen[0]->isShared()) << "the source's own store, with its lock";
}

// Compares a plain folder, a photo library, a folder that has been deleted and an empty record,
// since each takes a different way through the getters.
TEST_F(SourceItemTest, DerivedValuesOfFoldersAndLibraries)
{
    QVFilesUtilities *fu = QVFilesUtilities::sharedControl();
    // The dot is deliberate: the displayed name drops what follows it, even for a plain folder, so
    // "Photos.old" is shown as "Photos".
    const QString folder = tree.createDir(QStringLiteral("Photos.old"));
    const Record plain = QVSourceItem::initWithDictionary(itemFor(folder), nullptr);
    EXPECT_EQ(plain->path(), folder);
    EXPECT_EQ(plain->absolutePath(), fu->setAbsolutePath(folder));
    EXPECT_TRUE(plain->absolutePath().startsWith(QStringLiteral("/Volumes/Root/")));
    EXPECT_EQ(plain->absoluteURL(), QUrl::fromLocalFile(plain->absolutePath() + QLatin1Char('/')));
    // Counts the pieces between slashes, including the empty one before the leading slash: "/a/b"
    // has two slashes and counts as 3.
    EXPECT_EQ(plain->pathElementsCount(), plain->absolutePath().count(QLatin1Char('/')) + 1);
    EXPECT_EQ(plain->name(), QStringLiteral("Photos"));
    EXPECT_EQ(plain->appTag(), -1);
    EXPECT_EQ(plain->appIdentifier(), QStringLiteral(""));
    EXPECT_EQ(plain->appKind(), -1);
    EXPECT_EQ(plain->urlsToIndex(), QList<QUrl>{QUrl::fromLocalFile(folder)});
    EXPECT_EQ(plain->appPathToWatch(), folder);
    EXPECT_EQ(plain->pathForDatabase(), folder);

    const QString library = tree.createDir(QStringLiteral("Family.photoslibrary"));
    const Record photos = QVSourceItem::initWithDictionary(itemFor(library), nullptr);
    EXPECT_EQ(photos->name(), QStringLiteral("Family"));
    EXPECT_EQ(photos->appTag(), 1);
    EXPECT_EQ(photos->appIdentifier(), QStringLiteral("com.apple.Photos"));
    EXPECT_EQ(photos->appKind(), 1);
    // For this library the folder inside it is indexed, watched and used to derive the database
    // path, not the library itself. The test doesn't make that folder, so the path is derived
    // without it being there.
    EXPECT_EQ(photos->urlsToIndex(), QList<QUrl>{QUrl::fromLocalFile(library + QStringLiteral("/Masters"))});
    EXPECT_EQ(photos->appPathToWatch(), library + QStringLiteral("/Masters"));
    EXPECT_EQ(photos->pathForDatabase(), library + QStringLiteral("/Masters"));

    // A folder that went away: no path, and the URL alone is indexed.
    const QString gone = tree.createDir(QStringLiteral("Gone"));
    // The record is made while the folder exists and is asked after the folder is gone. Its URL is
    // kept, but the path getters give nothing, and without a path there is no database file path
    // either.
    const Record missing = QVSourceItem::initWithDictionary(itemFor(gone), nullptr);
    QDir(gone).removeRecursively();
    EXPECT_EQ(missing->path(), QString());
    EXPECT_EQ(missing->absolutePath(), QString());
    EXPECT_EQ(missing->urlsToIndex(), QList<QUrl>{QUrl::fromLocalFile(gone)});
    EXPECT_EQ(missing->databaseFilePath(), QString());

    EXPECT_FALSE(plain->icon().isNull());
    EXPECT_EQ(missing->icon().size(), QSize(80, 80)) << "a placeholder when there is no item";

    // A record made from an empty dictionary must still answer. A null and an empty string compare
    // as equal, so callers should test for emptiness and not for one of the two.
    const Record none = QVSourceItem::initWithDictionary({}, nullptr);
    EXPECT_EQ(none->name(), QString());
    EXPECT_EQ(none->path(), QString());
}

// Two sources sharing a database file would overwrite each other's index, so the file's path must
// be unique to a source and the same each time it is worked out.
TEST_F(SourceItemTest, EverySourceGetsADatabaseFileOfItsOwn)
{
    const QString databases = platform::databasesFolder();
    // Makes a new record on each call, so equal results can come only from the source's path and
    // not from something a record remembers.
    auto databaseOf = [&](const QString &relative) {
        return QVSourceItem::initWithDictionary(itemFor(tree.createDir(relative)), nullptr)->databaseFilePath();
    };
    // Chosen to clash under simpler schemes: the first five lose what tells them apart if the name
    // is cut at its dot, and the two libraries both index a folder called "Masters".
    const QStringList sources = {QStringLiteral("Pictures/2019.06"),    QStringLiteral("Pictures/2019.07"),
                                 QStringLiteral("Pictures/Photos.old"), QStringLiteral("Pictures/Photos.new"),
                                 QStringLiteral("Pictures/Photos"),     QStringLiteral("A.photoslibrary"),
                                 QStringLiteral("B.photoslibrary")};
    QSet<QString> paths;
    for (const QString &source : sources) {
        SCOPED_TRACE(source.toStdString());
        const QString path = databaseOf(source);
        EXPECT_TRUE(path.endsWith(QStringLiteral(".vdb")));
        EXPECT_EQ(path, databaseOf(source)) << "the same source always gets the same file";
        paths.insert(path);
    }
    EXPECT_EQ(paths.size(), sources.size());

    // The folder repeats the source's parent path below "Databases".
    const QString june = databaseOf(QStringLiteral("Pictures/2019.06"));
    // Cutting off the last section leaves the folder. The database name itself starts with the
    // source's full name, date part included, followed by a dash and the hash.
    EXPECT_EQ(june.section(QLatin1Char('/'), 0, -2), databases + tree.path(QStringLiteral("Pictures")));
    EXPECT_TRUE(june.section(QLatin1Char('/'), -1).startsWith(QStringLiteral("2019.06-")));
    // A library's database lies one level deeper than a folder's, because its path is derived from
    // the folder inside the library, whose parent is the library itself.
    EXPECT_EQ(databaseOf(QStringLiteral("A.photoslibrary")).section(QLatin1Char('/'), 0, -2),
              databases + tree.path(QStringLiteral("A.photoslibrary")));

    // A name at the file-system limit still leaves room for the hash, a copy's time and ".vdb".
    const QString longName = QString(250, QChar(0x00E9)).left(120); // 240 bytes of UTF-8
    const QString file = databaseOf(longName).section(QLatin1Char('/'), -1);
    // The limit of 255 is in bytes, not characters. The 240-byte name plus a dash, 12 hash digits
    // and ".vdb" would come to 257, so the name has to be cut. With 17 bytes kept free, the file's
    // name may take 238 at most.
    EXPECT_LE(file.toUtf8().size() + 17, 255);

    // Names that are not UTF-8 and differ only past the kept part of the name
    // get files of their own: the hash is of the path's bytes. A valid name's
    // file is named as it always was.
    const QByteArray root = platform::bytesOfPath(tree.root());
    // Makes the folder from raw bytes, since these names need not be valid text. The folder must
    // not exist yet, so a name can be passed only once. That is why the record for the valid name
    // is built directly further down.
    auto databaseAt = [&](const QByteArray &name) {
        EXPECT_EQ(::mkdir((root + '/' + name).constData(), 0755), 0);
        return QVSourceItem::initWithDictionary(itemFor(platform::pathFromBytes(root + '/' + name)), nullptr)
            ->databaseFilePath();
    };
    // 210 equal letters and then one differing byte that is not valid UTF-8. The names differ only
    // in that byte, and converting both to ordinary text would turn it into the same replacement
    // character.
    const QString e9 = databaseAt(QByteArray(210, 'n') + "\xe9");
    const QString ff = databaseAt(QByteArray(210, 'n') + "\xff");
    EXPECT_NE(e9, ff);
    EXPECT_EQ(platform::bytesOfPath(e9.section(QLatin1Char('/'), -1)).left(200), QByteArray(200, 'n'));
    const QString valid = databaseAt("caf\xc3\xa9");
    const Record validRecord =
        QVSourceItem::initWithDictionary(itemFor(platform::pathFromBytes(root + "/caf\xc3\xa9")), nullptr);
    // Works out the expected name independently: the first 12 hex digits of the SHA-256 of the
    // absolute path. Changing this recipe would give existing sources a new file name, and their
    // present index would no longer be found.
    const QByteArray expectedHash =
        QCryptographicHash::hash(validRecord->absolutePath().toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    EXPECT_TRUE(valid.endsWith(QStringLiteral("/caf\u00e9-") + QString::fromLatin1(expectedHash) + QStringLiteral(".vdb")))
        << qPrintable(valid);
}

// Sizes and counts must go through the shared formatters, and the status text must follow a fixed
// order of precedence.
TEST_F(SourceItemTest, InformationTexts)
{
    const Record record = QVSourceItem::initWithDictionary(itemFor(tree.createDir(QStringLiteral("I"))), nullptr);
    QVNumberUtilities *numbers = QVNumberUtilities::sharedControl();
    record->setItemsCount(12345);
    record->setSize(1500000);
    record->setHiddenDupeSize(999);
    EXPECT_EQ(record->itemsCountStr(), numbers->numberToFormatString(12345.0));
    EXPECT_EQ(record->itemsSizeStr(), numbers->sizeToFormatString(1500000, 4, true));
    EXPECT_EQ(record->hiddeDupesSizeStr(), numbers->sizeToFormatString(999, 4, true));

    auto text = [](const char *key) { return platform::localizedString(QString::fromLatin1(key)); };
    const double date = 600000000.25;
    const QString dateText =
        QVDateUtilities::sharedControl()->stringWithSeconds(date, QVDateUtilities::StyleLong, true, true);
    // The four inputs that decide the status text. A date of 0 stands for an index that has none
    // yet.
    struct Case
    {
        bool stopped;
        double date;
        bool indexing;
        bool updating;
        QString expected;
    };
    // Each row drops the condition that won in the row before, so together they give the order:
    // stopped, date, indexing, updating, not indexed. The second row shows a known date even while
    // indexing is under way.
    const Case cases[] = {
        {true, date, true, true, text("stopped_by_user")}, // stopped wins even over a known date
        {false, date, true, true, dateText},
        {false, 0, true, true, text("indexing")},
        {false, 0, false, true, text("updating_index")},
        {false, 0, false, false, text("not_indexed_yet")},
    };
    for (const Case &c : cases) {
        // All four values are set for every row, so nothing is left over from the row before.
        record->setIndexWasStopped(c.stopped);
        record->setIndexLastUpdatedDate(c.date);
        record->setIsIndexing(c.indexing);
        record->setIsUpadingIndex(c.updating);
        EXPECT_EQ(record->indexFileDateStr(), c.expected);
    }
    // An empty date text would let the date row pass without showing anything, so it is ruled out
    // here.
    EXPECT_FALSE(dateText.isEmpty());
}

// The first case meets every condition for taking over the file's size and date. Each of the
// others breaks one, and the old values must then stay.
TEST_F(SourceItemTest, DatabaseFileFactsAreReadOnlyForAStartedCompleteIndex)
{
    // The size and the quarter second are there to be recognised: a date cut to whole seconds
    // would not match.
    const QString database = tree.createFile(QStringLiteral("db/S.vdb"), QByteArray(3000, 'x'),
                                             QDateTime::fromSecsSinceEpoch(1700000000).addMSecs(250));
    struct stat st = {};
    ASSERT_EQ(::stat(platform::bytesOfPath(database).constData(), &st), 0);
    // Taken from the file itself and not from the time asked for above, so the comparison also
    // holds where the file system rounds times.
    const double mtime = platform::secondsSince2001(st.st_mtim);

    struct Case
    {
        const char *name;
        bool started;
        bool stopped;
        QString path;
        bool read;
    };
    const Case cases[] = {
        {"read", true, false, database, true},
        {"stopped index", true, true, database, false},
        {"never switched on", false, false, database, false},
        {"no database", true, false, QString(), false},
        {"missing file", true, false, tree.path(QStringLiteral("db/none.vdb")), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Record record = QVSourceItem::initWithDictionary(
            itemFor(tree.createDir(QStringLiteral("F")),
                    {{sourcekeys::kObservingHasStarted, c.started}, {sourcekeys::kDatabasePath, c.path}}),
            nullptr);
        // Markers that differ from the file's 3000 bytes and its date, so values left alone can be
        // told from values that were read or set to zero.
        record->setIndexFileSize(1);
        record->setIndexLastUpdatedDate(2);
        record->setIndexWasStopped(c.stopped);
        // The reading step is given only a path, so whether the source was started or stopped is
        // judged when the record takes the result over. A caller may therefore read first and
        // leave that decision to the record.
        record->updateDatabaseInfo(QVSourceItem::readIndexFileInfo(record->databasePath()));
        EXPECT_EQ(record->indexFileSize(), c.read ? 3000u : 1u);
        EXPECT_EQ(record->indexLastUpdatedDate(), c.read ? mtime : 2.0);
    }
}

// Covers two matters of ownership: the record ends the folder access that was started for it, but
// does not keep its pane alive.
TEST_F(SourceItemTest, ARecordStopsItsAccessAndForgetsItsPaneWhenTheyGo)
{
    // The counts are kept for the whole process, so they are cleared first to make the balances
    // below belong to this test.
    platform::resetSecurityScopeCountsForTesting();
    const QString folder = tree.createDir(QStringLiteral("Scoped"));
    const QUrl url = QUrl::fromLocalFile(folder);
    platform::startAccessingSecurityScopedResource(url); // as the registry does
    Record record = QVSourceItem::initWithDictionary(itemFor(folder), nullptr);

    auto pane = std::make_shared<RecordingPane>();
    record->setContentCntrl(pane);
    ASSERT_EQ(record->contentCntrl(), pane);
    record->contentCntrl()->loadSavedDupes();
    EXPECT_EQ(pane->loads, 1);
    // Drops the last strong reference. The calls above used the returned pointer only briefly, and
    // keeping one would have held the pane alive.
    pane.reset();
    EXPECT_EQ(record->contentCntrl(), nullptr) << "the link to the pane is weak";

    EXPECT_EQ(platform::securityScopeBalance(url), 1);
    // This is the only owner, so the record is destroyed here and the balance goes from 1 to 0. A
    // copy held elsewhere would keep the access open.
    record.reset();
    EXPECT_EQ(platform::securityScopeBalance(url), 0);
}

// The two drivers follow the same pattern as the store: one getter only looks, the other makes the
// object on first use and then keeps returning it.
TEST_F(SourceItemTest, IndexerAndSearcherAreMadeOnceOnFirstUse)
{
    const Record item = QVSourceItem::initWithDictionary(itemFor(tree.createDir(QStringLiteral("Photos")), {}), nullptr);
    ASSERT_TRUE(item);
    // Checked before anything asks for a driver, which shows that making a record makes neither of
    // them.
    EXPECT_EQ(item->indexerCntrl(), nullptr);
    EXPECT_EQ(item->searcherCntrl(), nullptr);
    QVIndexerCntrl *indexer = item->indexer();
    QVSearchCntrl *searcher = item->searcher();
    EXPECT_EQ(item->indexer(), indexer);
    EXPECT_EQ(item->searcher(), searcher);
    EXPECT_EQ(item->indexerCntrl(), indexer);
    EXPECT_EQ(searcher->sourceItem(), item) << "the driver refers back to its record";
}
