/*
 * Runs the export of a result from the listed items to the written property list and the program
 * started with it, and checks the expansion of a desktop entry's Exec line on its own. The fixture
 * swaps the workspace, alert presenter, clock, bookmark maker and window delay for predictable
 * ones and restores or resets them afterwards. An export works in the background and tells its end
 * by a notification, which the fixture counts. Tests therefore fill the list, start the export,
 * wait for that count and only then read the file, the recorded calls, the alerts and the user
 * defaults.
 */
#include "Gate.h"
#include "TestEnv.h"
#include "library/interface/QVGenericProgressWindowCntrl.h"
#include "platform/alerts/AlertPresenter.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/AppPaths.h"
#include "platform/settings/PropertyList.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/MainThread.h"
#include "platform/workspace/DesktopEntryExec.h"
#include "platform/workspace/RecordingWorkspace.h"
#include "results/QVFoundItem.h"
#include "results/QVResultCntrl.h"
#include "results/export/QVExportListSource.h"
#include "results/export/QVSaveResult.h"
#include "sources/model/QVSourceItem.h"
#include "sources/search/QVSearchItem.h"
#include "sources/search/TreeToCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <limits>
#include <mutex>

namespace {

// The user defaults key of the array to which an export adds the path of its file, at the end.
const QString kToRemove = QString::fromLatin1(QVSaveResult::kDatabasePathToRemove);

// Stands in for the list the export reads. The reads come from the export's own work, off the main
// thread, hence the mutex; a test fills the members before it starts an export.
class FakeList : public QVExportListSource
{
public:
    std::vector<QVFoundItemPtr> foundItems() const override
    {
        std::lock_guard lock(m_mutex);
        // The hook runs inside the read, so blocking in it holds the export at this point. The
        // mutex is held meanwhile and is not recursive, so a hook must not call back into this
        // list.
        if (m_onRead)
            m_onRead();
        return m_items;
    }
    QVariant appItemIDWith(const QVFoundItem &item) const override
    {
        std::lock_guard lock(m_mutex);
        // A key path without an entry gives an invalid variant.
        return m_ids.value(item.keyPath());
    }

    std::vector<QVFoundItemPtr> m_items;
    QHash<QString, QVariant> m_ids;
    std::function<void()> m_onRead;
    mutable std::mutex m_mutex;
};

// Keeps the replaced workspace and alert presenter, which are shared by the whole process, so that
// TearDown can put them back for the tests that follow.
class SaveResultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        workspace = std::make_shared<platform::RecordingWorkspace>();
        previousWorkspace = platform::setSharedWorkspace(workspace);
        alerts = std::make_shared<platform::RecordingAlertPresenter>();
        previousAlerts = platform::setCurrentAlertPresenter(alerts);
        platform::UserDefaults::resetStandardUserDefaultsForTesting();
        // The time names the exported file with six decimals: 1734567890.25 becomes
        // "1734567890.250000.vrs", the name expectedPath builds.
        QVSaveResult::setClockForTesting([] { return 1734567890.25; });
        // A bookmark that can be read back: "bookmark:" and the path for an existing file, empty
        // bytes for a missing one.
        QVSaveResult::setBookmarkMakerForTesting(
            [](const QString &path) { return QFileInfo::exists(path) ? ("bookmark:" + path).toUtf8() : QByteArray(); });
        // Long enough that an ordinary export ends before its progress window is due; tests that
        // want the window set 0.
        QVSaveResult::setShowDelayForTesting(1000);
        entry = tree.createFile(QStringLiteral("apps/com.maker.Brindle.desktop"),
                                "[Desktop Entry]\nType=Application\nName=Brindle\nX-AppVersion=5.2\n"
                                "Exec=\"/opt/brindle/brindle\" --open %f\n");
        source = QVSourceItem::initWithDictionary(
            {{"url", QUrl::fromLocalFile(tree.createDir(QStringLiteral("Source")))},
             {"excluded_by_location", QStringList{tree.path(QStringLiteral("Source/skip"))}},
             {"criteria", QVariantMap{{"size", true}}}},
            nullptr);
        source->setItemsCount(12);
        list = std::make_shared<FakeList>();
        result = QVResultCntrl::initWithDictionary({});
        // Observes only notifications sent by this fixture, so an export is counted only if its
        // options name the fixture as sender.
        token = platform::NotificationCenter::defaultCenter().addObserver(
            QLatin1String(QVSaveResult::kSavingDidFinish), platform::NotificationObject(this),
            [this](const platform::Notification &) { ++finished; });
    }

    void TearDown() override
    {
        // The observer's callback captures the fixture, so it must be gone before the fixture is.
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        QVSaveResult::setClockForTesting(nullptr);
        QVSaveResult::setBookmarkMakerForTesting(nullptr);
        QVSaveResult::setShowDelayForTesting(-1);
        platform::setSharedWorkspace(previousWorkspace);
        platform::setCurrentAlertPresenter(previousAlerts);
    }

    // Makes a real file, as the bookmark maker gives nothing for a missing one. "data" is 4 bytes,
    // which is the tot_size given to the item. The node is needed only while the found item is
    // made from it and lives on the stack.
    QVFoundItemPtr item(const QString &relative, qint64 group, bool marked = false)
    {
        const QString path = tree.createFile(relative, "data");
        TreeToCheck node;
        node.item = QVSearchItem::itemWithDictionary({{"file_ID", 7}, {"tot_size", 4}}, path, false);
        node.groupID = quint64(group);
        const QVFoundItemPtr found = QVFoundItem::itemWithTreeNode(node);
        found->setIsMarked(marked);
        return found;
    }

    // The export gets both the flat list and the controller's groups, so the two are filled from
    // the same items and cannot disagree.
    void setItems(std::vector<QVFoundItemPtr> items)
    {
        list->m_items = items;
        result->setItemsByGroup(QVResultCntrl::groupsArrayWithArray(items));
    }

    // Starts an export and returns while it may still be working. The count and size are fixed and
    // do not follow the list: a test with 4 items still hands over 3, which shows whether the file
    // carries the given numbers or counted ones. 5000000000 does not fit in 32 bits, so a narrowed
    // size would show as well. A caller may drop the returned pointer, as the first test does, and
    // the export still ends.
    std::shared_ptr<QVSaveResult> run()
    {
        auto save = QVSaveResult::create();
        QVSaveResult::Options options;
        options.sourceItem = source;
        options.resultListCntrl = list;
        options.resultCntrl = result;
        options.foundItemsCount = 3;
        options.foundItemsSize = 5000000000ull;
        options.sender = this;
        options.brindlePath = entry;
        save->saveItemsWithDict(options);
        return save;
    }

    // The count is the total since SetUp, so a test's second export has to wait for 2. The
    // main-thread calls still queued are run before the checks, so that what they do is seen.
    bool waitFinished(int count = 1)
    {
        return testenv::waitFor([&] { return finished >= count; }) && testenv::runQueuedMainCalls();
    }

    static QString expectedPath() { return platform::exportFolder() + QStringLiteral("/1734567890.250000.vrs"); }

    testenv::TempTree tree;
    QString entry;
    std::shared_ptr<QVSourceItem> source;
    std::shared_ptr<FakeList> list;
    std::shared_ptr<QVResultCntrl> result;
    std::shared_ptr<platform::RecordingWorkspace> workspace;
    std::shared_ptr<platform::Workspace> previousWorkspace;
    std::shared_ptr<platform::RecordingAlertPresenter> alerts;
    std::shared_ptr<platform::AlertPresenter> previousAlerts;
    platform::ObserverToken token;
    int finished = 0;
};

// Works on the text because a parsed QVariantMap sorts its keys and loses the order in the file.
// Nesting is ignored: keys are taken as they come, starting at `after` itself, so a search from
// "<key>items</key>" has "items" as its first result. If fewer keys follow than asked for, the
// list is shorter and the comparison fails.
QStringList keysInOrder(const QByteArray &xml, const QString &after, int count)
{
    // The keys directly following the opening of the dictionary that comes after `after`.
    QStringList keys;
    const QRegularExpression key(QStringLiteral("<key>([^<]*)</key>"));
    auto it = key.globalMatch(QString::fromUtf8(xml), after.isEmpty() ? 0 : QString::fromUtf8(xml).indexOf(after));
    while (it.hasNext() && keys.size() < count)
        keys.append(it.next().captured(1));
    return keys;
}

} // namespace

TEST_F(SaveResultTest, WritesTheFileTheCompanionReadsAndHandsItOn)
{
    const QVFoundItemPtr a = item(QStringLiteral("Source/a.jpg"), 1, true);
    const QVFoundItemPtr b = item(QStringLiteral("Source/b.jpg"), 1);
    const QVFoundItemPtr photo = item(QStringLiteral("Source/p.jpg"), 2);
    photo->setIsAppSupportItem(true);
    const QVFoundItemPtr track = item(QStringLiteral("Source/t.mp3"), 2);
    track->setIsAppSupportItem(true);
    // 18446744073709551610, above the largest qint64 (9223372036854775807), so an ID passed
    // through a signed number would not come back the same.
    const quint64 bigID = std::numeric_limits<quint64>::max() - 5;
    list->m_ids.insert(photo->keyPath(), QStringLiteral("UUID-1"));
    list->m_ids.insert(track->keyPath(), QVariant::fromValue(bigID));
    setItems({a, b, photo, track});

    // Forgets calls recorded so far, so the operations checked at the end belong to this export
    // alone.
    workspace->clear();
    run();
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(finished, 1);

    const QString path = expectedPath();
    const QByteArray xml = testenv::contents(path);
    ASSERT_TRUE(xml.startsWith("<?xml")) << xml.left(200).toStdString();
    EXPECT_EQ(keysInOrder(xml, QString(), 2), (QStringList{"savedItemsCount", "items"}));
    // Seven keys are "items" and the six of the first item. a is no app support item, so no itemID
    // or databasePath comes between them.
    EXPECT_EQ(keysInOrder(xml, QStringLiteral("<key>items</key>"), 7),
              (QStringList{"items", "alias", "groupId", "countOfItemsInGroup", "locationTag", "isMarked",
                           "isAppSupportItem"}));
    const QString text = QString::fromUtf8(xml);
    EXPECT_LT(text.indexOf("<key>sources</key>"), text.indexOf("<key>searchStuff</key>"));
    EXPECT_LT(text.indexOf("<key>searchStuff</key>"), text.indexOf("<key>genericInfo</key>"));
    EXPECT_GT(text.indexOf("<key>items</key>"), text.indexOf("<key>savedItemsCount</key>"));
    // Measured from the last item's flag, so the sources must follow the whole list and not just
    // its first item.
    EXPECT_GT(text.indexOf("<key>sources</key>"), text.lastIndexOf("<key>isAppSupportItem</key>"));

    const QVariantMap root = platform::propertyListFromData(xml)->toMap();
    EXPECT_EQ(root.value("savedItemsCount"), QVariant(qint64(4)));
    const QVariantList items = root.value("items").toList();
    ASSERT_EQ(items.size(), 4);
    const QVariantMap first = items[0].toMap();
    EXPECT_EQ(first.value("alias").toByteArray(), ("bookmark:" + a->urlField().toLocalFile()).toUtf8());
    EXPECT_EQ(first.value("groupId"), QVariant(qint64(1)));
    // Group 1 holds a and b.
    EXPECT_EQ(first.value("countOfItemsInGroup"), QVariant(qint64(2)));
    EXPECT_EQ(first.value("locationTag"), QVariant(qint64(-1)));
    EXPECT_EQ(first.value("isMarked"), QVariant(true));
    EXPECT_EQ(first.value("isAppSupportItem"), QVariant(false));
    EXPECT_FALSE(first.contains("itemID"));
    EXPECT_EQ(items[1].toMap().value("isMarked"), QVariant(false));
    EXPECT_EQ(items[2].toMap().value("itemID"), QVariant(QStringLiteral("UUID-1")));
    EXPECT_EQ(items[2].toMap().value("databasePath"), QVariant(source->path()));
    // The type is checked apart from the value, since toULongLong would also turn a string of
    // digits into the right number.
    EXPECT_EQ(items[3].toMap().value("itemID").typeId(), QMetaType::ULongLong);
    EXPECT_EQ(items[3].toMap().value("itemID").toULongLong(), bigID);

    const QVariantList sources = root.value("sources").toList();
    ASSERT_EQ(sources.size(), 1);
    const QVariantMap folder = sources[0].toMap();
    EXPECT_EQ(folder.value("alias").toByteArray(), ("bookmark:" + source->url().toLocalFile()).toUtf8());
    EXPECT_EQ(folder.value("wasSearched"), QVariant(true));
    EXPECT_EQ(folder.value("isDisk"), QVariant(false));
    EXPECT_EQ(folder.value("totSize"), QVariant(qint64(0)));
    const QVariantMap search = root.value("searchStuff").toMap();
    const QVariantMap toSet = search.value("sourcesToSet").toList().value(0).toMap();
    EXPECT_EQ(toSet.value("excluded").toList(), (QVariantList{tree.path(QStringLiteral("Source/skip"))}));
    EXPECT_EQ(toSet.value("priorityValue"), QVariant(qint64(0)));
    EXPECT_TRUE(toSet.contains("bookmark"));
    EXPECT_EQ(search.value("isSwitchedForSameSearch"), QVariant(true));
    EXPECT_EQ(search.value("criteria").toMap(), source->criteria());
    const QVariantMap info = root.value("genericInfo").toMap();
    // 12 is the count SetUp gave the source; the 3 and 5000000000 below are those run hands over.
    EXPECT_EQ(info.value("QVResultItemsToCheckCount"), QVariant(qint64(12)));
    EXPECT_EQ(info.value("QVResultFoundItemsCount"), QVariant(qint64(3)));
    EXPECT_EQ(info.value("QVResultFoundItemsSize"), QVariant(qint64(5000000000)));
    EXPECT_EQ(info.value("QVResultCurrentLocationLabel"), QVariant(qint64(-1)));
    EXPECT_TRUE(info.value("QVResultAppDatabasePathIDs").toMap().isEmpty());

    // The user's alone, and nothing left beside it.
    struct stat st = testenv::statOf(path);
    // st_mode also carries the file type; the mask keeps the permission bits only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(testenv::statOf(platform::exportFolder()).st_mode & 0777, 0700u);
    EXPECT_EQ(testenv::namesIn(platform::exportFolder()), QStringList{"1734567890.250000.vrs"});

    // Started through the entry's Exec, the path one argument; listed last.
    ASSERT_EQ(workspace->operations(), QStringList{"startProgram"});
    EXPECT_EQ(workspace->calls()[0].arguments[0].toString(), "/opt/brindle/brindle");
    // The entry's Exec is `"/opt/brindle/brindle" --open %f`: the quotes are gone from the program
    // and %f has become the path.
    EXPECT_EQ(workspace->calls()[0].arguments[1].toStringList(), (QStringList{"--open", path}));
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().arrayForKey(kToRemove).constLast(), QVariant(path));
    EXPECT_TRUE(alerts->requests().isEmpty());
}

// An empty list is not an error: no file, no program and no alert, yet the finish is still told,
// so a sender waiting for it is released.
TEST_F(SaveResultTest, NothingToExportWritesNothingAndStillFinishesOnce)
{
    setItems({});
    run();
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(testenv::exists(expectedPath()));
    EXPECT_TRUE(workspace->calls().isEmpty());
    EXPECT_TRUE(alerts->requests().isEmpty());
    EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().arrayForKey(kToRemove).isEmpty());
}

TEST_F(SaveResultTest, AWriteFailureIsShownAndLeavesNothing)
{
    setItems({item(QStringLiteral("Source/a.jpg"), 1), item(QStringLiteral("Source/b.jpg"), 1)});
    // An older entry, to show that a failed export neither adds its path nor disturbs what is
    // listed.
    platform::UserDefaults::standardUserDefaults().setArray({QStringLiteral("/old")}, kToRemove);
    // A file where the export folder's parent should be: the folder cannot be made.
    QDir().mkpath(platform::applicationSupportFolder());
    // A plain file cannot hold subfolders, so making the export folder fails below it. The support
    // folder itself is made first, or this file could not be created.
    QFile blocker(platform::applicationSupportFolder() + QStringLiteral("/Library"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    run();
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(finished, 1);
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_TRUE(workspace->calls().isEmpty());
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().arrayForKey(kToRemove), QVariantList{"/old"});
}

TEST_F(SaveResultTest, AStopWritesAndOpensNothing)
{
    setItems({item(QStringLiteral("Source/a.jpg"), 1), item(QStringLiteral("Source/b.jpg"), 1)});
    QVSaveResult::setShowDelayForTesting(0);
    // Declared ahead of the hook, which captures it by reference and uses it only once the export
    // reads the list.
    std::shared_ptr<QVSaveResult> save;
    // The stop comes while the work reads the list.
    list->m_onRead = [&save] { platform::runOnMainAndWait([&save] { save->progressCntrl()->stopAction(); }); };
    // run() is no use here: it returns the object only after the work has started, and the hook
    // could find `save` still null.
    save = QVSaveResult::create();
    QVSaveResult::Options options;
    options.sourceItem = source;
    options.resultListCntrl = list;
    options.resultCntrl = result;
    options.sender = this;
    options.brindlePath = entry;
    save->saveItemsWithDict(options);
    ASSERT_TRUE(waitFinished());
    // The finish notice alone does not show that the work has ended, and a missing file proves
    // something only once nothing can write it any more.
    ASSERT_TRUE(testenv::waitFor([&] { return !save->isWorking(); }));
    testenv::runQueuedMainCalls();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(testenv::exists(expectedPath()));
    EXPECT_TRUE(workspace->calls().isEmpty());
    EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().arrayForKey(kToRemove).isEmpty());
}

TEST_F(SaveResultTest, TheProgressWindowShowsOnlyAfterTheDelay)
{
    setItems({item(QStringLiteral("Source/a.jpg"), 1), item(QStringLiteral("Source/b.jpg"), 1)});
    // Fast: no window.
    auto quick = run();
    ASSERT_TRUE(waitFinished());
    EXPECT_FALSE(quick->progressCntrl()->window()->isVisible());

    // The work held up past a zero delay: the window shows, with its stop button.
    QVSaveResult::setShowDelayForTesting(0);
    testenv::Gate release(std::chrono::seconds(5));
    // Holds the export inside its first read of the list until the gate opens, so the window has
    // time to appear.
    list->m_onRead = [&release] { release.pass(); };
    // Another time gives the second export a file name of its own, "1734567891.500000.vrs", beside
    // the first one's.
    QVSaveResult::setClockForTesting([] { return 1734567891.5; });
    auto slow = run();
    EXPECT_TRUE(testenv::waitFor([&] { return slow->progressCntrl()->window()->isVisible(); }));
    EXPECT_TRUE(slow->progressCntrl()->stopBtn()->isVisible());
    release.open();
    // Two in all, the quick export included. The hook refers to the local gate, so the export has
    // to end before the test returns.
    ASSERT_TRUE(waitFinished(2));
    EXPECT_FALSE(slow->progressCntrl()->window()->isVisible());
    EXPECT_EQ(finished, 2);
}

TEST_F(SaveResultTest, ACompanionThatCannotStartIsSaidPlainlyAndTheFileIsStillListed)
{
    setItems({item(QStringLiteral("Source/a.jpg"), 1), item(QStringLiteral("Source/b.jpg"), 1)});
    // The entry is written anew at the same path, so `entry` stays right. Its Exec opens a quote
    // that is never closed, which cannot be expanded into arguments.
    QFile::remove(entry);
    tree.createFile(QStringLiteral("apps/com.maker.Brindle.desktop"), "[Desktop Entry]\nExec=brindle \"unbalanced %f\n");
    run();
    ASSERT_TRUE(waitFinished());
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_TRUE(workspace->calls().isEmpty());
    // The file was written before the start was tried, so it stays listed although no program took
    // it.
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().arrayForKey(kToRemove).constLast(),
              QVariant(expectedPath()));
}

TEST(DesktopEntryExecTest, ExpandsFieldCodesIntoOneArgumentVector)
{
    // Spaces, shell signs and a field code inside the file name: it must come through as one
    // argument, neither split nor expanded a second time.
    const QString file = QStringLiteral("/home/u/My Result; rm -rf ~ $(x) %f.vrs");
    struct Case
    {
        const char *exec;
        QStringList expected; // empty: refused
    };
    // %c and %i expand to nothing here, so "--name=%c" leaves "--name=" and %i leaves no argument.
    // Inside quotes \" and \$ lose their backslash, and %% becomes %, so "100%%" gives "100%".
    // Without a field code for the file it is added at the end; a second one does not repeat it.
    // Refused are an empty line, an open quote, the unknown %z, %f as part of a longer argument,
    // and ; or $ outside quotes.
    const Case cases[] = {
        {"brindle %f", {"brindle", file}},
        {"brindle %U --x", {"brindle", file, "--x"}},
        {"\"/opt/My App/brindle\" --name=%c %i %f", {"/opt/My App/brindle", "--name=", file}},
        {"brindle \"a \\\"q\\\" \\$HOME\" 100%%", {"brindle", "a \"q\" $HOME", "100%", file}},
        {"brindle", {"brindle", file}},
        {"brindle %f %F", {"brindle", file}},
        {"", {}},
        {"brindle \"open", {}},
        {"brindle %z", {}},
        {"brindle --file=%f", {}},
        {"brindle; rm x %f", {}},
        {"brindle $HOME %f", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exec);
        QString error;
        const auto argv = platform::DesktopEntryExec::expand(QString::fromUtf8(c.exec), file, &error);
        // A refusal must give both no arguments and a text saying why; the texts themselves are
        // not compared.
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(argv.has_value());
            EXPECT_FALSE(error.isEmpty());
        } else {
            ASSERT_TRUE(argv.has_value()) << error.toStdString();
            EXPECT_EQ(*argv, c.expected);
        }
    }
}

// Not a check: the export's progress window as the sheet of a window, held
// at its first item, to be looked at on a real display:
//   VELMORA_SHOWCASE_SECONDS=20 test_results --gtest_also_run_disabled_tests
//       --gtest_filter='*DISABLED_ExportProgress*' -platform xcb
TEST_F(SaveResultTest, DISABLED_ExportProgressSheet)
{
    std::vector<QVFoundItemPtr> items;
    // Whole-number division makes pairs: 0 and 1 go to group 1, 38 and 39 to group 20.
    for (int i = 0; i < 40; ++i)
        items.push_back(item(QStringLiteral("Source/f%1.jpg").arg(i), 1 + i / 2));
    setItems(items);
    QVSaveResult::setShowDelayForTesting(0);
    testenv::Gate release(std::chrono::seconds(60));
    list->m_onRead = [&release] { release.pass(); };
    QWidget parent;
    parent.setWindowTitle(QStringLiteral("Velmora"));
    parent.resize(640, 400);
    parent.move(20, 20);
    parent.show();
    // The parent has to be on the screen before the export can put its window on it as a sheet.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    auto save = QVSaveResult::create();
    QVSaveResult::Options options;
    options.sourceItem = source;
    options.resultListCntrl = list;
    options.resultCntrl = result;
    options.window = &parent;
    options.sender = this;
    options.brindlePath = entry;
    save->saveItemsWithDict(options);
    // An unset variable reads as 0, which the maximum raises to one second; 20 gives 20000 ms.
    // qWait keeps serving events, so the window is drawn and can be used meanwhile.
    QTest::qWait(std::max(1, qEnvironmentVariableIntValue("VELMORA_SHOWCASE_SECONDS")) * 1000);
    // The export is let go and waited for while the gate and the parent window, both locals it
    // uses, still exist.
    release.open();
    ASSERT_TRUE(waitFinished());
}
