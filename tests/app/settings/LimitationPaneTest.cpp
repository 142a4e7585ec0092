/*
 * Drives the Limitation pane through the settings accordion and checks that the pane, the source
 * and the stored entry agree. A typical test builds a folder tree on disk, seeds the source, opens
 * the pane's row, waits for the background scan and then acts on the pane. The source has to be
 * set up before the accordion is made, because the pane takes its first state from it. Results are
 * read from the pane's model or lines, from the source object and from the entries store, so that
 * a change held in memory but not saved shows up. The scan queue and the release interval are
 * shared by the tests and are settled in the teardown.
 */
#include "SettingsTestSupport.h"

#include "app/settings/QVExcludeTableCellView.h"
#include "app/settings/QVExcludeTableView.h"
#include "app/settings/QVExtensionsTableCellView.h"
#include "app/settings/QVLimitationPaneCntrl.h"
#include "library/QVCriteriaKeys.h"
#include "platform/PathBytes.h"
#include "platform/threads/OperationQueue.h"
#include "platform/workspace/RecordingWorkspace.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTest>

#include <sys/stat.h>

using namespace settingstest;
using namespace criteriakeys;

namespace {

// Adds scan handling and lookup helpers to the settings fixture, whose tree, folder, source,
// entries, alerts, settings and area the tests use directly.
class LimitationPaneTest : public SettingsTest
{
protected:
    void TearDown() override
    {
        // The queue has to drain before the base class takes the fixture apart, or a scan could
        // still be reading the tree while it goes away. The wait is limited to ten seconds.
        limitationsOperationQueue().waitUntilAllOperationsAreFinished(std::chrono::seconds(10));
        // The interval is static, so the 200 ms set by one test would carry over into the next.
        // 300 seconds is long enough that no list is released in the middle of an ordinary test.
        QVLimitationPaneCntrl::setReleaseIntervalForTesting(std::chrono::seconds(300));
        SettingsTest::TearDown();
    }
    // The accordion shown with the Limitation row open, its first scan done.
    QVLimitationPaneCntrl *openLimitation()
    {
        makeSettings();
        // The pane is asked for by its tag, 3, while its header is row 2: tags count from one and
        // rows from zero.
        QVLimitationPaneCntrl *limitation = pane<QVLimitationPaneCntrl>(3);
        toggleRow(2);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns a pointer.
        EXPECT_TRUE(waitForScan(limitation));
        return limitation;
    }
    // Space on a header flips the row, so two calls bring back the state before them.
    void toggleRow(qint64 row) { QTest::keyClick(settings->rowViewAtRow(row), Qt::Key_Space); }
    bool waitForScan(QVLimitationPaneCntrl *limitation)
    {
        // Both conditions are needed. An empty queue does not show that the pane has taken the
        // result, and the pane's own flag does not show that an older operation has left the
        // queue. Events are processed in every round so that work queued for this thread can run
        // while the test waits.
        return testenv::waitFor([&] {
            QCoreApplication::processEvents();
            return !limitation->folderScanIsWorking() && limitationsOperationQueue().operationCount() == 0;
        });
    }
    static QStringList names(const QVLimitationPaneCntrl *limitation)
    {
        QStringList listed;
        for (const auto &entry : limitation->folderModel()->entries())
            listed << entry.name;
        // Sorted, so that expectations do not depend on the order in which the file system returns
        // the folders.
        listed.sort();
        return listed;
    }
    // Reads the entries store and not the source object, which is how a test tells a saved change
    // from one held in memory. A missing key gives an empty list, so it looks the same as a stored
    // empty one.
    QStringList stored(const QString &key) const
    {
        QStringList values;
        for (const QVariant &value : entries->entry(source->url()).value(key).toList())
            values << value.toString();
        return values;
    }
    void clickButton(QVLimitationPaneCntrl *limitation, int row)
    {
        // The button has no widget of its own to click. Its rectangle is worked out from the
        // cell's, which the view gives in viewport coordinates, and so the click goes to the
        // viewport.
        QVExcludeTableView *view = limitation->excludeTableView();
        const QRect cell = view->visualRect(limitation->folderModel()->index(row));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QVExcludeTableCellView::buttonRect(cell).center());
    }
    // Tests look rows up by name so as not to rely on the order of the model. The result is -1
    // when the name is not listed.
    int rowOf(const QVLimitationPaneCntrl *limitation, const QString &name) const
    {
        const auto &all = limitation->folderModel()->entries();
        for (size_t row = 0; row < all.size(); ++row)
            if (all[row].name == name)
                return int(row);
        return -1;
    }
    // The fixture tree: two sub-folders to list, and what is never listed.
    void makeTree()
    {
        // The nested folders show that a scan lists the first level only: a and b are expected,
        // deep and lib are not.
        tree.createDir(QStringLiteral("Source/a/deep"));
        tree.createDir(QStringLiteral("Source/b/lib"));
        tree.createDir(QStringLiteral("Source/.hidden"));
        tree.createDir(QStringLiteral("Source/pkg.photoslibrary"));
        tree.createFile(QStringLiteral("Source/file.txt"), "x");
        tree.createDir(QStringLiteral("elsewhere"));
        // The link leads to a real directory outside the source, so a scan that followed links
        // would list it as a sub-folder.
        QFile::link(tree.path(QStringLiteral("elsewhere")), tree.path(QStringLiteral("Source/link")));
        // The byte 0xff cannot occur in valid UTF-8. The folder is therefore made with mkdir on
        // raw bytes, since a name built as a QString would not carry that byte to the disk
        // unchanged.
        const QByteArray invalid = platform::bytesOfPath(folder) + "/bad\xff";
        ::mkdir(invalid.constData(), 0755);
    }
};

// Cases that mean something only for an ordinary user (root reads anything).
class LimitationPaneAsUserTest : public LimitationPaneTest
{
};

} // namespace

// The index cannot enter a folder it cannot open: the list does not call it
// searched, says it is incomplete, and keeps the user's exclusion of it.
TEST_F(LimitationPaneAsUserTest, AnUnreadableSubFolderIsNotListedAndTheListSaysItIsIncomplete)
{
    TESTENV_REQUIRE_ORDINARY_USER();
    makeTree();
    const QString closed = tree.createDir(QStringLiteral("Source/closed"));
    ASSERT_EQ(::chmod(platform::bytesOfPath(closed).constData(), 0), 0);
    // The closed folder is put in both lists, as a user's exclusion would be, so that a wrong
    // clean-up would show in either of them.
    makeSource({{sourcekeys::kExcludedByLocation, QVariantList{closed}}});
    entries->setEntry(source->url(), {{sourcekeys::kExcludedByUser, QVariantList{closed}}});

    // The scan has to finish while the folder's mode is still 0. The mode is put back straight
    // after it, before any check, so that the tree can be removed even when a check fails.
    QVLimitationPaneCntrl *limitation = openLimitation();
    ::chmod(platform::bytesOfPath(closed).constData(), 0755);
    EXPECT_EQ(names(limitation), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(limitation->folderListIsIncomplete());
    EXPECT_EQ(source->excludedByLocation(), QStringList{closed});
    // Counting writes is stricter than comparing values: storing the same list again would fail
    // here too. The entry seeded above does not count as a write.
    EXPECT_EQ(entries->writes(sourcekeys::kExcludedByUser), 0);
}

TEST_F(LimitationPaneTest, AScanListsVisibleSubFoldersAndKeepsWhatTheUserDidNotExcludeThere)
{
    makeTree();
    // The folder gone is named in both lists but not created by makeTree, while a is in both lists
    // and exists. That difference decides which of the two survives the scan.
    const QString a = folder + QStringLiteral("/a"), gone = folder + QStringLiteral("/gone");
    const QString deep = folder + QStringLiteral("/a/deep"), library = folder + QStringLiteral("/b/lib");
    const QVariantList location{a, deep, gone, library, QStringLiteral("/"), QStringLiteral("../x")};
    makeSource({{sourcekeys::kExcludedByLocation, location}});
    entries->setEntry(source->url(), {{sourcekeys::kExcludedByUser, QVariantList{a, gone}}});

    QVLimitationPaneCntrl *limitation = openLimitation();
    EXPECT_EQ(names(limitation), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(limitation->folderListIsIncomplete());
    // The row's state comes from the stored exclusions: a was excluded beforehand and b was not,
    // although a path below b is in the location list.
    EXPECT_TRUE(limitation->folderModel()->entryAt(rowOf(limitation, QStringLiteral("a")))->isExcluded);
    EXPECT_FALSE(limitation->folderModel()->entryAt(rowOf(limitation, QStringLiteral("b")))->isExcluded);
    // Only the user's exclusion of a vanished sub-folder goes; the deeper path,
    // the library's and the outside ones stay (and the search ignores those).
    EXPECT_EQ(source->excludedByLocation(), (QStringList{a, deep, library, QStringLiteral("/"), QStringLiteral("../x")}));
    // The clean-up has to reach the store as well as the source. Of the six paths put in, five
    // remain in the location list, and of the user's two only a.
    EXPECT_EQ(stored(sourcekeys::kExcludedByLocation), source->excludedByLocation());
    EXPECT_EQ(stored(sourcekeys::kExcludedByUser), QStringList{a});
}

// An unreadable folder yields no sub-folders, just as an empty one does. The scan must not take
// that as proof that the excluded folder has vanished, or unplugging a disk would wipe the user's
// choices.
TEST_F(LimitationPaneTest, AScanThatCannotReadTheFolderDropsNoExclusion)
{
    const QString missing = tree.path(QStringLiteral("Missing"));
    QDir().mkpath(missing);
    const QString gone = missing + QStringLiteral("/gone");
    makeSource({{sourcekeys::kExcludedByLocation, QVariantList{gone}}}, missing);
    entries->setEntry(source->url(), {{sourcekeys::kExcludedByUser, QVariantList{gone}}});
    // The steps of openLimitation are spelled out here because the folder has to disappear after
    // the panes are made and before opening the row starts the first scan.
    makeSettings();
    QVLimitationPaneCntrl *limitation = pane<QVLimitationPaneCntrl>(3);
    // The volume goes away while the settings are shown.
    QDir(missing).removeRecursively();
    toggleRow(2);
    ASSERT_TRUE(waitForScan(limitation));
    EXPECT_TRUE(limitation->folderListIsIncomplete());
    EXPECT_EQ(source->excludedByLocation(), QStringList{gone});
    EXPECT_EQ(entries->writes(sourcekeys::kExcludedByLocation), 0);
    EXPECT_EQ(entries->writes(sourcekeys::kExcludedByUser), 0);
}

TEST_F(LimitationPaneTest, TheListIsKeptForAWhileOutOfViewThenDroppedAndReadAgain)
{
    tree.createDir(QStringLiteral("Source/a"));
    QVLimitationPaneCntrl *limitation = openLimitation();
    ASSERT_EQ(limitation->scansStarted(), 1u);
    // Shortened only after the first scan is done and before the row is closed, so the next
    // release is the first one to use it.
    QVLimitationPaneCntrl::setReleaseIntervalForTesting(std::chrono::milliseconds(200));
    toggleRow(2); // closed: out of view
    EXPECT_TRUE(limitation->releaseIsPending());
    toggleRow(2); // back within the interval
    // Coming back in time cancels the pending release. The list is still there and the scan
    // counter stays at 1.
    EXPECT_FALSE(limitation->releaseIsPending());
    EXPECT_TRUE(limitation->hasFolderContent());
    EXPECT_EQ(limitation->scansStarted(), 1u) << "no rescan";

    // Hiding the whole area is the second way out of view, with the row itself still open. This
    // time nothing brings the pane back, so the interval runs out and the list is dropped.
    area->hide(); // the settings tab goes out of view
    ASSERT_TRUE(testenv::waitFor([&] {
        QCoreApplication::processEvents();
        return !limitation->hasFolderContent();
    }));
    EXPECT_EQ(limitation->folderModel()->rowCount(), 0);
    // Showing the area again finds no list and starts a scan, which takes the counter from 1 to 2.
    area->show();
    ASSERT_TRUE(waitForScan(limitation));
    EXPECT_EQ(limitation->scansStarted(), 2u);
    EXPECT_EQ(names(limitation), QStringList{QStringLiteral("a")});
}

TEST_F(LimitationPaneTest, AReleaseDuringAScanAndAnOlderScanChangeNothing)
{
    tree.createDir(QStringLiteral("Source/a"));
    QVLimitationPaneCntrl *limitation = openLimitation();
    // No events are processed between the start and the release, so the scan's result can only be
    // taken up after the list was freed. It has to be discarded then, or the memory just released
    // would fill up again.
    limitation->startFolderScan();
    limitation->freeExcludedMemory();
    ASSERT_TRUE(waitForScan(limitation));
    EXPECT_FALSE(limitation->hasFolderContent()) << "the released scan's list is not taken";

    // The first scan may or may not see c, depending on timing, while the second starts after c
    // exists and is sure to see it. Expecting both names shows that a late result of the older
    // scan does not replace the newer list.
    limitation->startFolderScan();
    tree.createDir(QStringLiteral("Source/c"));
    limitation->reloadAction();
    ASSERT_TRUE(waitForScan(limitation));
    EXPECT_EQ(names(limitation), (QStringList{QStringLiteral("a"), QStringLiteral("c")})) << "the newest scan wins";
}

TEST_F(LimitationPaneTest, TheExcludeButtonStoresBothListsAndSpaceTogglesBack)
{
    tree.createDir(QStringLiteral("Source/a"));
    tree.createDir(QStringLiteral("Source/b"));
    QVLimitationPaneCntrl *limitation = openLimitation();
    const int row = rowOf(limitation, QStringLiteral("b"));
    const QString b = folder + QStringLiteral("/b");
    clickButton(limitation, row);
    EXPECT_TRUE(limitation->folderModel()->entryAt(row)->isExcluded);
    // One click writes the path to both lists: the location list is what the source excludes, and
    // the user list marks the exclusion as the user's own, which later scans may clean up.
    EXPECT_EQ(stored(sourcekeys::kExcludedByLocation), QStringList{b});
    EXPECT_EQ(stored(sourcekeys::kExcludedByUser), QStringList{b});
    EXPECT_TRUE(source->needsSearch());
    // Space acts on the current row of the table, so the row has to be made current first; the
    // mouse click is not relied on for that.
    limitation->excludeTableView()->setCurrentIndex(limitation->folderModel()->index(row));
    QTest::keyClick(limitation->excludeTableView(), Qt::Key_Space);
    EXPECT_FALSE(limitation->folderModel()->entryAt(row)->isExcluded);
    EXPECT_TRUE(stored(sourcekeys::kExcludedByLocation).isEmpty());
    EXPECT_TRUE(stored(sourcekeys::kExcludedByUser).isEmpty());
}

TEST_F(LimitationPaneTest, ASwitchedOnSourceOrAnEnclosedLibraryDisablesEveryButton)
{
    tree.createDir(QStringLiteral("Source/a"));
    // This path lies two levels down, is not created on disk and is in the location list only. It
    // must outlive the rescan at the end of the test.
    const QString library = folder + QStringLiteral("/a/Music");
    makeSource({{sourcekeys::kExcludedByLocation, QVariantList{library}}});
    QVLimitationPaneCntrl *limitation = openLimitation();
    const struct
    {
        const char *what;
        bool on;
        bool enclosesLibrary;
    } cases[] = {{"switched on", true, false}, {"encloses a library", false, true}};
    for (const auto &c : cases) {
        source->setSwitchIsOn(c.on);
        source->setIsParentFolderOfAppSupported(c.enclosesLibrary);
        // The source changes while the pane is on show. The pane hears of it through a queued
        // call, which has to run before its controls are looked at.
        testenv::runQueuedMainCalls();
        // Taken after the source was changed, so that writes made by the setters are not blamed on
        // the click.
        const int writes = entries->allWrites();
        clickButton(limitation, 0);
        EXPECT_FALSE(limitation->folderModel()->entryAt(0)->isExcluded) << c.what;
        EXPECT_EQ(entries->allWrites(), writes) << c.what;
        // The two conditions reach differently far. A switched-on source also locks the size field
        // and the add button, while an enclosed library blocks the exclude buttons alone. The
        // second case shows as well that switching off unlocks the fields again.
        EXPECT_EQ(limitation->skipFld()->isEnabled(), !c.on) << c.what;
        EXPECT_EQ(limitation->addLineButton()->isEnabled(), !c.on) << c.what;
    }
    limitation->reloadAction();
    ASSERT_TRUE(waitForScan(limitation));
    EXPECT_EQ(source->excludedByLocation(), QStringList{library}) << "the library's path stays excluded";
}

TEST_F(LimitationPaneTest, TheRowMenuRevealsTheFolder)
{
    // The blank in the name checks that the path comes through the URL unchanged.
    tree.createDir(QStringLiteral("Source/a b"));
    QVLimitationPaneCntrl *limitation = openLimitation();
    auto workspace = std::make_shared<platform::RecordingWorkspace>();
    // The shared workspace is swapped for one that records, so triggering the action opens no file
    // manager on the machine that runs the test.
    const std::shared_ptr<platform::Workspace> previous = platform::setSharedWorkspace(workspace);
    QMenu *menu = limitation->excludeTableView()->makeMenuForRow(0);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_FALSE(menu->actions().first()->text().isEmpty());
    menu->actions().first()->trigger();
    // The earlier workspace goes back before the recorded calls are examined. The local pointer
    // keeps the recorder alive for that.
    platform::setSharedWorkspace(previous);
    ASSERT_EQ(workspace->calls().size(), 1);
    EXPECT_EQ(workspace->operations(), QStringList{QStringLiteral("reveal")});
    EXPECT_EQ(workspace->calls().first().arguments.value(0).toList().value(0).toUrl().toLocalFile(),
              folder + QStringLiteral("/a b"));
    // The caller owns the menu made for a row.
    delete menu;
}

// One edit per row, on lines set up before it: the lines after it, whether
// it was refused with an alert, and the check box.
TEST_F(LimitationPaneTest, EditingLinesNormalisesTokensAndKeepsEachExtensionInOneLine)
{
    const struct
    {
        const char *what;
        QStringList before;
        int row;
        // The text as typed, before it is normalised. For example " .Png, *.GIF ," is split at the
        // commas, trimmed, stripped of the leading dot or star and dot and put in lower case; the
        // empty last token is dropped, which gives "png,gif".
        QString text;
        // A refusal covers the whole edit. With jpg on row 0, entering "gif,jpg" on row 1 leaves
        // that row empty and does not keep gif. The last case shows that going from three tokens
        // to two does not get round the check, since gif is held by the other line.
        QStringList after;
        bool alert;
        bool check; // a refused edit leaves the box as installed: off
    } cases[] = {
        {"two tokens on an empty row", {""}, 0, "jpg,png", {"jpg,png"}, false, true},
        {"a repeat in one line", {""}, 0, "jpg,jpg", {"jpg"}, false, true},
        {"a token another line holds", {"jpg", ""}, 1, "gif,jpg", {"jpg", ""}, true, false},
        {"removing a token", {"jpg,png"}, 0, "jpg", {"jpg"}, false, true},
        {"case does not make another extension", {"jpg", ""}, 1, "JPG", {"jpg", ""}, true, false},
        {"blanks, dots and stars", {""}, 0, " .Png, *.GIF ,", {"png,gif"}, false, true},
        {"empty tokens", {""}, 0, "jpg,,png,", {"jpg,png"}, false, true},
        {"an inner dot is refused", {"jpg"}, 0, "tar.gz", {"jpg"}, true, false},
        {"a blank inside is refused", {"jpg"}, 0, "my ext", {"jpg"}, true, false},
        {"a dot alone is refused", {"jpg"}, 0, ".", {"jpg"}, true, false},
        {"emptying the first of two lines", {"jpg", "png"}, 0, "", {"png"}, false, true},
        {"emptying the only line", {"jpg"}, 0, "", {""}, false, false},
        {"a first line left empty", {"", ""}, 1, "jpg", {"", "jpg"}, false, true},
        {"fewer tokens, one held elsewhere", {"jpg,png,tif", "gif"}, 0, "gif,png", {"jpg,png,tif", "gif"}, true, false},
    };
    for (const auto &c : cases) {
        // Each case needs a new source, so the accordion built on the previous one is taken down
        // first. The pointer is cleared because the area is deleted by hand here.
        settings.reset();
        delete area;
        area = nullptr;
        QStringList stored;
        for (const QString &line : c.before)
            if (!line.isEmpty())
                stored << line;
        // Empty lines are passed in too, since they provide the empty row that some cases edit.
        QVariantList raw;
        for (const QString &line : c.before)
            raw << line;
        // Only the lines are seeded and not the criterion, which is why the box starts off even
        // where a line already holds an extension.
        makeSource({{sourcekeys::kRawExcludedExtensions, raw}});
        makeSettings();
        QVLimitationPaneCntrl *limitation = pane<QVLimitationPaneCntrl>(3);
        // The alert recorder lives on through the loop, so what counts is the difference and not
        // the total.
        const qsizetype alertsBefore = alerts->requestCount();
        limitation->updateExtensionsWithTokens(c.text, c.row);
        EXPECT_EQ(limitation->lines(), c.after) << c.what;
        EXPECT_EQ(alerts->requestCount() - alertsBefore, c.alert ? 1 : 0) << c.what;
        EXPECT_EQ(limitation->excludeExtensionCheck()->isChecked(), c.check) << c.what;
        // The fields have to show the normalised lines and not the text handed in, or the view
        // would drift away from lines().
        for (int row = 0; row < limitation->extensionRowCount(); ++row)
            EXPECT_EQ(limitation->extensionCell(row)->textField()->text(), c.after.value(row)) << c.what;
        if (!c.alert) {
            // Stored without empty lines; the criterion follows.
            QStringList expected;
            for (const QString &line : c.after)
                if (!line.isEmpty())
                    expected << line;
            QStringList raw;
            for (const QVariant &line : entries->entry(source->url()).value(sourcekeys::kRawExcludedExtensions).toList())
                raw << line.toString();
            // When no extension is left the store holds one empty string and not an empty list, as
            // after emptying the only line. Otherwise {"", "jpg"} is stored as just "jpg".
            EXPECT_EQ(raw, expected.isEmpty() ? QStringList{QString()} : expected) << c.what;
            EXPECT_EQ(source->criteria().value(kIsExtension).toBool(), c.check) << c.what;
        }
    }
}

TEST_F(LimitationPaneTest, ManyDuplicatesInOnePastedLineGiveOneAlertNamingThem)
{
    makeSource({{sourcekeys::kRawExcludedExtensions, QVariantList{QStringLiteral("aa,bb,cc"), QString()}}});
    makeSettings();
    QVLimitationPaneCntrl *limitation = pane<QVLimitationPaneCntrl>(3);
    // Row 0 holds aa, bb and cc, so three of the four tokens clash and zz is new. The clashes are
    // gathered into one alert, and zz must not be blamed.
    limitation->updateExtensionsWithTokens(QStringLiteral("aa,bb,cc,zz"), 1);
    ASSERT_EQ(alerts->requestCount(), 1);
    for (const char *token : {"aa", "bb", "cc"})
        EXPECT_TRUE(alerts->requests().first().title.contains(QLatin1String(token)));
    EXPECT_FALSE(alerts->requests().first().title.contains(QLatin1String("zz")));
}

TEST_F(LimitationPaneTest, TypingALineAndRemovingItWithTheRowButton)
{
    makeSettings();
    QVLimitationPaneCntrl *limitation = pane<QVLimitationPaneCntrl>(3);
    // The row has to be open for its controls to take clicks. The scan this starts is not waited
    // for here but in the teardown.
    toggleRow(2);
    // The pane begins with one empty line, so the new one is row 1.
    QTest::mouseClick(limitation->addLineButton(), Qt::LeftButton);
    ASSERT_EQ(limitation->extensionRowCount(), 2);
    QLineEdit *field = limitation->extensionCell(1)->textField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Raw, tif"));
    // Return commits the field. Until then the typed text has not gone through the normalising
    // that turns "Raw, tif" into "raw,tif".
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(limitation->lines(), (QStringList{QString(), QStringLiteral("raw,tif")}));
    EXPECT_TRUE(limitation->excludeExtensionCheck()->isChecked());
    // Removing the last line that holds an extension leaves the empty first line and switches the
    // box off, as emptying it by hand would.
    QTest::mouseClick(limitation->extensionCell(1)->removeButton(), Qt::LeftButton);
    EXPECT_EQ(limitation->lines(), QStringList{QString()});
    EXPECT_FALSE(limitation->excludeExtensionCheck()->isChecked());
}

// For an ordinary source the extension box follows the lines, and this one has no lines. A
// library's type filter uses the same criterion, so applying that rule when the pane is installed
// would switch the filter off.
TEST_F(LimitationPaneTest, ALibrarySourcesTypeFilterSurvivesShowingItsSettings)
{
    QVariantMap criteria = QVCriteria::sharedControl()->defaultCriteria();
    criteria.insert(kIsExtension, true);
    criteria.insert(kExtensionStruct, QVariantMap{{kString, QStringLiteral("Images")}, {kWhichItem, qint64(0)}});
    makeSource({{sourcekeys::kCriteria, criteria}});
    source->setIsAppSupport(true);
    // Read back from the source, so that the later comparison is with what it holds just before
    // the panes are made and not with the map built above.
    criteria = source->criteria();
    openLimitation();
    QVLimitationPaneCntrl *limitation = pane<QVLimitationPaneCntrl>(3);
    EXPECT_EQ(entries->allWrites(), 0) << "installing the panes stores nothing";
    EXPECT_EQ(source->criteria(), criteria);
    EXPECT_FALSE(limitation->excludeExtensionCheck()->isEnabled());
    EXPECT_FALSE(limitation->addLineButton()->isEnabled());
}

TEST_F(LimitationPaneTest, TheSizeFieldTakesDigitsOnlyAndRefusesAnOverflow)
{
    makeSettings();
    QVLimitationPaneCntrl *limitation = pane<QVLimitationPaneCntrl>(3);
    toggleRow(2);
    QLineEdit *field = limitation->skipFld();
    for (const char *bad : {"-5", "1e3", "12 MB", "abc"}) {
        field->clear();
        // insert() has the result validated as a whole, as a paste would be, so "-5" is refused
        // outright and does not leave a 5 behind.
        field->insert(QString::fromLatin1(bad));
        EXPECT_EQ(field->text(), QString()) << bad;
    }
    // The two long numbers overflow in different ways. The one with 20 digits is beyond a signed
    // 64-bit integer by itself; the one with 17 digits fits, yet is refused with unit tag 3. Zero
    // is not an overflow: it raises no alert and the stored size stays 0.
    const struct
    {
        QString typed;
        qint64 unitTag;
        bool stored;
        qint64 value;
    } cases[] = {
        {QStringLiteral("2"), 1, true, 2},
        {QStringLiteral("\u0663"), 2, true, 3}, // ARABIC-INDIC DIGIT THREE
        {QStringLiteral("0"), 1, false, 0},
        {QStringLiteral("99999999999999999999"), 0, false, 0},
        {QStringLiteral("99999999999999999"), 3, false, 0},
    };
    for (const auto &c : cases) {
        // Back to the defaults, so that the box starts off and a size stored by the previous case
        // cannot pass for this one's result.
        source->setCriteria(QVCriteria::sharedControl()->defaultCriteria());
        // The unit is found by the tag kept as item data, so the order of the entries in the popup
        // does not matter.
        limitation->skipPopup()->setCurrentIndex(limitation->skipPopup()->findData(c.unitTag));
        field->setFocus();
        field->selectAll();
        const qsizetype alertsBefore = alerts->requestCount();
        for (const QChar ch : c.typed) // keyClicks takes ASCII only
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        EXPECT_TRUE(limitation->skipCheck()->isChecked()) << "typing switches the box on";
        QTest::keyClick(field, Qt::Key_Return);
        const QVariantMap content = source->criteria().value(kContentStruct).toMap();
        // Length is enough to tell the cases apart: the overflowing numbers have 20 and 17
        // characters and the others have one.
        const bool overflow = c.typed.size() > 16;
        EXPECT_EQ(alerts->requestCount() - alertsBefore, overflow ? 1 : 0) << c.typed.toStdString();
        if (c.stored) {
            EXPECT_EQ(content.value(kSkipSize).toLongLong(), c.value) << c.typed.toStdString();
            EXPECT_EQ(content.value(kSkipWhichScale).toLongLong(), c.unitTag) << c.typed.toStdString();
            EXPECT_TRUE(content.value(kIsSkipSize).toBool());
        } else {
            EXPECT_EQ(content.value(kSkipSize).toLongLong(), 0) << c.typed.toStdString();
        }
        if (overflow) {
            EXPECT_NE(field->text(), c.typed) << "the field shows what is stored";
        }
    }
    field->setFocus();
    field->selectAll();
    // No Return follows: emptying the field is enough to switch the box off, just as typing is
    // enough to switch it on.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_FALSE(limitation->skipCheck()->isChecked()) << "deleting the digits switches the box off";
}
