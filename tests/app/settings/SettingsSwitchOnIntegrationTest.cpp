// The settings of a source the registry lists, changed as the user does: the
// source switched off, one setting changed in a pane, the source switched on.
// The switch-on runs exactly one search on the index as it is (the index file
// is neither rebuilt nor replaced); the Info pane's re-index runs exactly one
// full index. Real registry, watcher, indexer and search on a temporary tree.
#include "../../sources/SearchTestSupport.h"
#include "SettingsTreeSupport.h"
#include "../../sources/SourcesWatchingSupport.h"

#include "app/settings/QVInfoPaneCntrl.h"
#include "app/settings/QVLimitationPaneCntrl.h"
#include "app/settings/QVSettingsCntrl.h"
#include "app/settings/QVSettingsTableRowView.h"
#include "library/QVCriteriaKeys.h"
#include "library/interface/QVAnimationFactor.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/threads/OperationQueue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <sys/stat.h>

using namespace sourcetest;

namespace {

// Each step runs through changeWhileOff(), which switches the source off, applies a change and
// hands the switch-on to counted(). That in turn records notifications and full indexes until
// everything is idle. The item under test is the registry's own record, so the panes, the switch
// and the observer all act on the same object.
class SettingsSwitchOnTest : public SourcesWatchingFixture
{
protected:
    void SetUp() override
    {
        SourcesWatchingFixture::SetUp();
        QVAnimationFactor::setFactor(0);
        alerts = std::make_shared<platform::RecordingAlertPresenter>();
        previousAlerts = platform::setCurrentAlertPresenter(alerts);
        folder = tree.createDir(QStringLiteral("Pictures"));
    }
    void TearDown() override
    {
        // The panes go first, then the area they were given, then the work they may have left on
        // the queue. Only after that are the item and the watching fixture taken down.
        settings.reset();
        delete area;
        limitationsOperationQueue().waitUntilAllOperationsAreFinished(std::chrono::seconds(10));
        QCoreApplication::processEvents();
        // The item is null when the test stopped before the registry returned a record. The
        // observer captures this fixture, so it has to be removed before the fixture is destroyed.
        if (item)
            item->removeObserver(this);
        item.reset();
        SourcesWatchingFixture::TearDown();
        platform::setCurrentAlertPresenter(previousAlerts);
        QVAnimationFactor::setFactor(1);
    }

    void addFile(const QString &relative, const QByteArray &data)
    {
        // The prefix has to match the directory made in SetUp(), as the source covers only that
        // folder.
        tree.createFile(QStringLiteral("Pictures/") + relative, data);
    }

    // What the source list's switch does.
    void switchTo(bool on)
    {
        // Two steps: the flag on the item and the request that makes the registry act on it. The
        // flag comes first, so that it already has its new value when the request is handled.
        item->setSwitchIsOn(on);
        request(on ? kStart : kPause, item);
    }

    // The groups stay empty when no completed search was posted or its result held no list.
    struct Run
    {
        qsizetype searches = 0;        // "searchDidEnd"
        qsizetype reindexRequests = 0; // "needToBeReindexed"
        int wholeIndexes = 0;          // isWholeIndexing set YES
        QList<QStringList> groups;
    };
    // Runs what, waits until a search has ended and everything is idle, and
    // counts what happened meanwhile.
    Run counted(const std::function<void()> &what)
    {
        // Recording starts and the counter is cleared before the action runs, so that what happens
        // during the call is counted and what happened earlier is not.
        NotificationRecorder posts(
            {QString(searchkeys::kSearchDidComplete), QString(searchkeys::kSearchDidEnd), kNeedToBeReindexed});
        m_wholeIndexes = 0;
        what();
        Run run;
        // The function returns a value, which rules out a fatal assertion; after a timeout the
        // counts are still gathered and returned.
        EXPECT_TRUE(testenv::waitFor([&] { return !posts.posts(QString(searchkeys::kSearchDidEnd)).empty(); }, kTimeout))
            << "no search ended";
        // The wait above ends at the first finished search. Without settling, a second search or a
        // late index would be missed, and a count of exactly one would prove little.
        settle();
        run.searches = posts.posts(QString(searchkeys::kSearchDidEnd)).size();
        run.reindexRequests = posts.posts(kNeedToBeReindexed).size();
        run.wholeIndexes = m_wholeIndexes.load();
        const std::vector<Posted> complete = posts.posts(QString(searchkeys::kSearchDidComplete));
        if (!complete.empty()) {
            // When several searches completed, the last one counts, as it reflects the final
            // state.
            const auto list = platform::sharedFromVariant<FoundNodeList>(
                complete.back().userInfo.value(QString(searchkeys::kResultFoundItems)));
            if (list)
                run.groups = searchtest::groupSets(searchtest::groupsOf(*list, folder));
        }
        return run;
    }

    // The settings change with the source off; the switch-on is counted and
    // must not touch the index file.
    Run changeWhileOff(const std::function<void()> &change)
    {
        switchTo(false);
        // Whatever the switch-off sets in motion has to be over before the change, or it could be
        // counted with the switch-on.
        settle();
        change();
        const QString database = item->databasePath();
        // Taken after the setting has changed and just before the switch-on, so the comparison
        // covers the switch-on alone. A new inode number reveals a replaced file, a new
        // modification time one written in place.
        const struct stat before = testenv::statOf(database);
        Run run = counted([&] { switchTo(true); });
        const struct stat after = testenv::statOf(database);
        // If both inode numbers were zero, the next comparison would pass without any file having
        // been seen.
        EXPECT_NE(before.st_ino, 0u);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the index file was replaced";
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "the index file was rewritten";
        EXPECT_EQ(run.searches, 1);
        EXPECT_EQ(run.reindexRequests, 0);
        EXPECT_EQ(run.wholeIndexes, 0);
        return run;
    }

    QVariantMap storedEntry() const { return storedValue(kFoldersToObserve).toList().value(0).toMap(); }

    QString folder;
    std::shared_ptr<QVSourceItem> item;
    // Atomic, so that the observer can count on whichever thread changes the property.
    std::atomic<int> m_wholeIndexes{0};
    std::shared_ptr<platform::RecordingAlertPresenter> alerts;
    std::shared_ptr<platform::AlertPresenter> previousAlerts;
    QWidget *area = nullptr;
    std::shared_ptr<QVSettingsCntrl> settings;
};

} // namespace

// Each setting is changed and then turned back, and both directions have to cost one search and no
// index. The source is left switched on at the end of each step, which is the state the re-index
// needs.
TEST_F(SettingsSwitchOnTest, ASwitchOnAfterASettingRunsOneSearchAndNoIndexAndTheReindexButtonOneIndex)
{
    const settingstest::DuplicateTree files;
    files.write([this](const QString &relative, const QByteArray &data) { addFile(relative, data); });
    const QStringList &big = files.big, &inB = files.inB, &small = files.small, &text = files.text;
    const auto sorted = &settingstest::DuplicateTree::sorted;
    const QList<QStringList> all = files.all();

    // A new source: its first switch-on indexes it in full, then searches.
    launch({newEntry(folder)});
    item = record(folder);
    ASSERT_NE(item, nullptr);
    // Registered before the first switch-on so that its index is counted. The property turns true
    // and later false again; only the change to true counts, so one index adds one.
    item->addObserver(
        QStringLiteral("isWholeIndexing"),
        [this](const platform::KeyValueObserving::Change &change) {
            if (change.newValue.toBool())
                ++m_wholeIndexes;
        },
        this);
    const Run first = counted([&] { switchTo(true); });
    EXPECT_EQ(first.wholeIndexes, 1);
    EXPECT_EQ(first.groups, all);
    // The later steps compare the file at this path, so it has to be known once the first index is
    // done.
    ASSERT_FALSE(item->databasePath().isEmpty());

    area = new QWidget;
    area->resize(640, 1000);
    settings =
        QVSettingsCntrl::initWithDictionary({{QStringLiteral("sourceItem"), platform::variantFromPointer(item)},
                                             {QStringLiteral("tableView"), platform::variantFromPointer<QWidget>(area)}});
    area->show();
    QCoreApplication::processEvents();
    auto *limitation = dynamic_cast<QVLimitationPaneCntrl *>(settings->paneWithTag(3));
    ASSERT_NE(limitation, nullptr);
    // The row is opened here, but its folder content is awaited inside the first change, when the
    // source is already off.
    QTest::keyClick(settings->rowViewAtRow(2), Qt::Key_Space);

    // Exclude b.
    const QString b = folder + QStringLiteral("/b");
    Run run = changeWhileOff([&] {
        // A fatal assertion inside the lambda leaves only the lambda; the switch-on and the checks
        // after it still run.
        ASSERT_TRUE(testenv::waitFor([&] { return limitation->hasFolderContent(); }));
        ASSERT_EQ(limitation->folderModel()->rowCount(), 1);
        limitation->excludeAction(0);
        EXPECT_EQ(storedEntry().value(sourcekeys::kExcludedByLocation).toList(), QVariantList{b});
    });
    EXPECT_EQ(run.groups, sorted({big, small, text}));
    // The same row action again takes the exclusion back.
    run = changeWhileOff([&] { limitation->excludeAction(0); });
    EXPECT_EQ(run.groups, all);

    // A minimum size of 2 kB.
    run = changeWhileOff([&] {
        limitation->skipPopup()->setCurrentIndex(limitation->skipPopup()->findData(qint64(1)));
        limitation->skipFld()->setText(QStringLiteral("2"));
        limitation->skipCheck()->setChecked(true);
        limitation->skipSizeAction();
    });
    EXPECT_EQ(run.groups, sorted({big, inB, text}));
    // Only the check box changes; the 2 stays in the field without taking effect.
    run = changeWhileOff([&] {
        limitation->skipCheck()->setChecked(false);
        limitation->skipSizeAction();
    });
    EXPECT_EQ(run.groups, all);

    // ".TXT" typed into the extension line.
    run = changeWhileOff([&] { limitation->updateExtensionsWithTokens(QStringLiteral(".TXT"), 0); });
    // The entry is read after the switch-on, so this also shows that switching on leaves the
    // stored extensions as they were.
    EXPECT_EQ(storedEntry().value(sourcekeys::kRawExcludedExtensions).toList(), QVariantList{QStringLiteral("txt")});
    EXPECT_EQ(run.groups, sorted({big, inB, small}));
    run = changeWhileOff([&] { limitation->updateExtensionsWithTokens(QString(), 0); });
    EXPECT_EQ(run.groups, all) << "turning the settings back restores the groups";

    // The Info pane's re-index, without its question: one full index.
    auto *info = dynamic_cast<QVInfoPaneCntrl *>(settings->paneWithTag(1));
    ASSERT_NE(info, nullptr);
    platform::standardUserDefaults().setBool(true, QStringLiteral("hide_reindex_folder"));
    // Uses counted() directly: the source is already on, and a full index is expected to write the
    // index file, which changeWhileOff() forbids.
    run = counted([&] { info->reindexAction(); });
    EXPECT_EQ(run.wholeIndexes, 1);
    // The re-index is followed by one search of its own, so the groups are found again without
    // another switch-on.
    EXPECT_EQ(run.searches, 1);
    EXPECT_EQ(run.groups, all);
}
