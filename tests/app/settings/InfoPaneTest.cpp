/*
 * Tests the info pane: its index button, status and left-out lines, counters and reindex action.
 * Tests change the source, often from a worker thread, let the coalesced refresh run with settle
 * and then read the labels. The work behind the button goes to a recording target, whose list also
 * receives the notice that frees the duplicate groups, so one list shows the order of both. Since
 * info builds the settings only when none exist, a test that needs its own source has to make it
 * before the first call.
 */
#include "SettingsTestSupport.h"

#include "app/settings/QVInfoPaneCntrl.h"
#include "app/settings/QVInfoPaneIndexTarget.h"
#include "library/QVNumberUtilities.h"
#include "platform/PathBytes.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/UserDefaults.h"
#include "sources/search/QVSearchKeys.h"
#include "sources/store/QVLeftOutCounts.h"
#include "TextsFit.h"

#include <QAccessible>
#include <QDateTime>
#include <QTimeZone>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <thread>

#include <sys/stat.h>

using namespace settingstest;

namespace {

// Takes the place of the real index target and notes each request as a word. Both methods return
// true, so the pane sees every request as accepted.
class RecordingIndexTarget : public QVInfoPaneIndexTarget
{
public:
    bool reindexDatabaseSourceItem(const std::shared_ptr<QVSourceItem> &) override
    {
        calls << QStringLiteral("reindex");
        return true;
    }
    // Noted as "stop" because this is the call the pane makes when a running index is to be
    // stopped.
    bool updateSourceCellView(const std::shared_ptr<QVSourceItem> &) override
    {
        calls << QStringLiteral("stop");
        return true;
    }
    QStringList calls;
};

class InfoPaneTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the target and the observer live
        // inside it.
        SettingsTest::SetUp();
        target = std::make_shared<RecordingIndexTarget>();
        QVInfoPaneIndexTarget::setCurrentForTesting(target);
        // Writes into the target's own list on purpose: a test can then check that the groups are
        // freed before the reindexing starts.
        freed = platform::NotificationCenter::defaultCenter().addObserver(
            searchkeys::kFreeDupesMemory, nullptr,
            [this](const platform::Notification &) { target->calls << QStringLiteral("freeDupesMemory"); });
    }
    void TearDown() override
    {
        platform::NotificationCenter::defaultCenter().removeObserver(freed);
        QVInfoPaneIndexTarget::setCurrentForTesting(nullptr);
        SettingsTest::TearDown();
    }
    // Builds the settings on first use and returns the pane in row 1. After settings.reset() the
    // next call builds a new pane for whatever source is then current.
    QVInfoPaneCntrl *info()
    {
        if (!settings)
            makeSettings();
        return pane<QVInfoPaneCntrl>(1);
    }
    // Lets the coalesced refresh run.
    void settle()
    {
        // Queued announcements are run first so that the pane can schedule its refresh. The wait
        // of twice the refresh interval lets it fire, and the second run takes up calls queued in
        // the meantime.
        testenv::runQueuedMainCalls();
        QTest::qWait(QVInfoPaneCntrl::kRefreshMilliseconds * 2);
        testenv::runQueuedMainCalls();
    }

    std::shared_ptr<RecordingIndexTarget> target;
    platform::ObserverToken freed;
};

} // namespace

TEST_F(InfoPaneTest, TheButtonFollowsTheIndexState)
{
    // The rows run in order on one pane, each starting from the state the last one left. Off gives
    // an enabled "reindex", on and idle a disabled one. The fifth row relies on the fourth: the
    // full index ends while the watched folder is still being updated, and "stop" must stay.
    const struct
    {
        bool on;
        bool wholeIndexing;
        bool updatingWatched;
        const char *title;
        bool enabled;
    } steps[] = {
        {true, false, false, "reindex", false},
        {false, false, false, "reindex", true},
        {true, true, false, "stop_indexing", true},
        {true, true, true, "stop_indexing", true},
        // the update of the watched folder right after the full index keeps "stop"
        {true, false, true, "stop_indexing", true},
        {true, false, false, "reindex", false},
        {false, false, true, "reindex", true},
    };
    QVInfoPaneCntrl *pane = info();
    for (const auto &s : steps) {
        source->setSwitchIsOn(s.on);
        source->setIsUpdatingWatchedFolder(s.updatingWatched);
        source->setIsWholeIndexing(s.wholeIndexing);
        // Comes after all three setters, so the check reads the button for the finished
        // combination and not for a step on the way.
        settle();
        EXPECT_EQ(pane->indexBtn()->text(), platform::localizedString(QLatin1String(s.title)))
            << s.on << s.wholeIndexing << s.updatingWatched;
        EXPECT_EQ(pane->indexBtn()->isEnabled(), s.enabled) << s.on << s.wholeIndexing << s.updatingWatched;
    }
}

TEST_F(InfoPaneTest, TheStatusShowsIndexingThenClearsAtTheEndOrSaysStopped)
{
    QVInfoPaneCntrl *pane = info();
    source->setIsWholeIndexing(true);
    settle();
    EXPECT_EQ(pane->indexDateFld()->text(), platform::localizedString(QStringLiteral("indexing")));
    // Asks whether the label would show if the main view did, so the answer does not depend on the
    // window being on screen.
    EXPECT_TRUE(pane->indexDateFld()->isVisibleTo(pane->mainView()));
    source->setIsWholeIndexing(false);
    settle();
    EXPECT_EQ(pane->indexDateFld()->text(), QString()) << "the index ended: it no longer reads indexing";
    // Saying nothing, its row takes no room: it stood empty above the button.
    EXPECT_FALSE(pane->indexDateFld()->isVisibleTo(pane->mainView()));
    source->setIsWholeIndexing(true);
    settle();
    // Set before the indexing flag drops, so a refresh that sees the index as ended also sees that
    // it was stopped.
    source->setIndexWasStopped(true);
    source->setIsWholeIndexing(false);
    settle();
    EXPECT_EQ(pane->indexDateFld()->text(), platform::localizedString(QStringLiteral("stopped_by_user")));
    EXPECT_TRUE(pane->indexDateFld()->isVisibleTo(pane->mainView()));
}

// Set on a worker's thread as the indexer does at an index's end: a store
// that could not be made reads "not indexed" with the reason, and what the
// walk left out shows as a line with the count and the first path.
// An index of an earlier form kept one count for everything it could not
// read or store, and one first item: it is shown as the one line it was.
TEST_F(InfoPaneTest, AFailedIndexSaysNotIndexedAndAnIndexOfAnEarlierFormShowsItsOneLeftOutLine)
{
    QVInfoPaneCntrl *pane = info();
    // Runs the setters on a thread of their own and joins it at once: the announcement comes from
    // off the main thread, yet the values are all in place when settle begins.
    const auto fromWorker = [](const std::function<void()> &set) { std::thread(set).join(); };
    const QString first = folder + QStringLiteral("/closed/secret.txt");
    fromWorker([&] {
        // With both a stop and a failure set, the failure has to win: the status gives its reason
        // and the date label stays empty.
        source->setIndexWasStopped(true);
        source->setIndexFailure(QStringLiteral("Permission denied"));
    });
    settle();
    EXPECT_EQ(pane->indexDateFld()->text(),
              platform::fillPlaceholders(platform::localizedString(QStringLiteral("not_indexed")),
                                         {QStringLiteral("Permission denied")}));
    EXPECT_EQ(pane->fileIndexDateModifiedFld()->text(), QString()) << "not \"stopped by the user\"";
    EXPECT_FALSE(pane->leftOutFld()->isVisibleTo(pane->mainView())) << "nothing left out";

    // One item takes the singular text, which holds just the path. In the second row 1233 and 1
    // are added up to 1234, which is formatted as a number. With nothing left out the line is
    // empty and hidden.
    const struct
    {
        qint64 unread, tooDeep;
        QString text;
    } steps[] = {
        {1, 0, platform::fillPlaceholders(platform::localizedString(QStringLiteral("left_out_sing")), {first})},
        {1233, 1,
         platform::fillPlaceholders(platform::localizedString(QStringLiteral("left_out_plur")),
                                    {QVNumberUtilities::sharedControl()->numberToFormatString(1234.0), first})},
        {0, 0, QString()},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.unread);
        QVLeftOutCounts earlier;
        // Marks the counts as the earlier form, in which the pane shows a single total and
        // firstOfAll in place of a line for each kind.
        earlier.kindsApart = false;
        earlier.unreadableFiles.count = step.unread; // files and folders together
        earlier.tooDeep.count = step.tooDeep;
        earlier.firstOfAll = step.unread ? first : QString();
        fromWorker([&] {
            // Clears the failure and the stop set above, so the status must give up "not indexed"
            // even where items were left out.
            source->setIndexFailure(QString());
            source->setIndexWasStopped(false);
            source->setLeftOut(earlier);
        });
        settle();
        EXPECT_EQ(pane->leftOutFld()->isVisibleTo(pane->mainView()), step.unread > 0);
        EXPECT_EQ(pane->leftOutFld()->text(), step.text);
        EXPECT_NE(pane->indexDateFld()->text(),
                  platform::fillPlaceholders(platform::localizedString(QStringLiteral("not_indexed")),
                                             {QStringLiteral("Permission denied")}));
    }
}

// Each kind the index left out has a line of its own, with its count and its
// first item, in a fixed order; a kind with none has no line, the vanished
// items never one. A name that is not UTF-8 is shown with its bytes as \xE9.
TEST_F(InfoPaneTest, EachKindLeftOutHasALineWithItsCountAndFirstItem)
{
    QVInfoPaneCntrl *pane = info();
    const auto fromWorker = [](const std::function<void()> &set) { std::thread(set).join(); };
    // Builds an expected line as the pane should. A count of 1 fills the text with the path alone;
    // a larger one puts the formatted number before it. The caller picks the matching singular or
    // plural key.
    const auto text = [](const char *key, qint64 count, const QString &first) {
        const QString table = platform::localizedString(QString::fromLatin1(key));
        if (count == 1)
            return platform::fillPlaceholders(table, {first});
        return platform::fillPlaceholders(
            table, {QVNumberUtilities::sharedControl()->numberToFormatString(double(count)), first});
    };
    const QString file = folder + QStringLiteral("/locked-copy.txt");
    // A lone byte E9 is not valid UTF-8, so the path is built from bytes; a string literal could
    // not carry that name. The shown form spells the byte out as a backslash, x and E9.
    const QString closed = platform::pathFromBytes(platform::bytesOfPath(folder) + "/dir-\xe9");
    const QString shownClosed = folder + QStringLiteral("/dir-\\xE9");
    const QString name = folder + QStringLiteral("/bad-name.bin");
    const QString deep = folder + QStringLiteral("/d/d");
    const QString proc = folder + QStringLiteral("/chroot/proc");
    using Kind = QVLeftOutCounts::Kind;
    // Gives every step seven vanished items, so the step with no other kind also proves that these
    // alone bring up no line.
    const auto counts = [](Kind files, Kind folders, Kind names, Kind tooDeep, Kind pseudo) {
        QVLeftOutCounts c;
        c.unreadableFiles = files;
        c.unreadableFolders = folders;
        c.invalidName = names;
        c.tooDeep = tooDeep;
        c.pseudoFileSystem = pseudo;
        c.vanished = 7; // never shown
        return c;
    };
    // All steps use one pane, so each must also clear the lines of the one before. The combined
    // steps fix the order: files, folders, names, too deep, not entered.
    const struct
    {
        const char *name;
        QVLeftOutCounts counts;
        QStringList lines;
    } steps[] = {
        {"one file", counts({1, file}, {}, {}, {}, {}), {text("left_out_files_sing", 1, file)}},
        {"files", counts({2, file}, {}, {}, {}, {}), {text("left_out_files_plur", 2, file)}},
        {"a folder not UTF-8", counts({}, {1, closed}, {}, {}, {}), {text("left_out_folders_sing", 1, shownClosed)}},
        {"folders", counts({}, {1500, closed}, {}, {}, {}), {text("left_out_folders_plur", 1500, shownClosed)}},
        {"a name", counts({}, {}, {1, name}, {}, {}), {text("left_out_names_sing", 1, name)}},
        {"names", counts({}, {}, {3, name}, {}, {}), {text("left_out_names_plur", 3, name)}},
        {"too deep", counts({}, {}, {}, {1, deep}, {}), {text("left_out_deep_sing", 1, deep)}},
        {"not entered", counts({}, {}, {}, {}, {3, proc}), {text("left_out_pseudo_plur", 3, proc)}},
        {"every kind",
         counts({2, file}, {1, closed}, {1, name}, {4, deep}, {1, proc}),
         {text("left_out_files_plur", 2, file), text("left_out_folders_sing", 1, shownClosed),
          text("left_out_names_sing", 1, name), text("left_out_deep_plur", 4, deep),
          text("left_out_pseudo_sing", 1, proc)}},
        {"files and folders",
         counts({1, file}, {2, closed}, {}, {}, {}),
         {text("left_out_files_sing", 1, file), text("left_out_folders_plur", 2, shownClosed)}},
        {"nothing", counts({}, {}, {}, {}, {}), {}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        fromWorker([&] { source->setLeftOut(step.counts); });
        settle();
        EXPECT_EQ(pane->leftOutFld()->isVisibleTo(pane->mainView()), !step.lines.isEmpty());
        EXPECT_EQ(pane->leftOutFld()->text(), step.lines.join(QLatin1Char('\n')));
        // Inside the path the byte E9 is held as the character 0xDCE9; it must be turned into the
        // readable form before the label gets it.
        EXPECT_FALSE(pane->leftOutFld()->text().contains(QChar(0xdce9))) << "no escape reaches the screen";
    }
}

TEST_F(InfoPaneTest, CountersFromAWorkerEndAtTheLastValuesWithFewRefreshes)
{
    QVInfoPaneCntrl *pane = info();
    // Building the pane may already have refreshed it, so only the difference from this count is
    // judged.
    const quint64 before = pane->refreshCount();
    // The last pass leaves 1000 items, 2000 duplicates and a size of 1000000. The main thread
    // waits in join meanwhile, so the pane has to catch up afterwards, in settle.
    std::thread worker([this] {
        for (quint64 i = 1; i <= 1000; ++i) {
            source->setItemsCount(i);
            source->setDupesCount(i * 2);
            source->setSize(i * 1000);
        }
    });
    worker.join();
    settle();
    // Compared with the source's own formatted strings, so a refresh dropped at the end would show
    // as an outdated figure.
    EXPECT_EQ(pane->itemsCountFld()->text(), source->itemsCountStr());
    EXPECT_EQ(pane->duplicatesCountFld()->text(), source->dupesCountStr());
    EXPECT_EQ(pane->itemsSizeFld()->text(), source->itemsSizeStr());
    EXPECT_LE(pane->refreshCount() - before, 5u) << "3000 announcements are coalesced";
}

TEST_F(InfoPaneTest, AScreenReaderReadsEachFigureWithItsCaption)
{
    QVInfoPaneCntrl *pane = info();
    source->setItemsCount(1234);
    source->setDupesCount(56);
    settle();
    struct Case
    {
        QLabel *label;
        QString caption;
    };
    const QString files = platform::localizedString(QStringLiteral("info_files"));
    const QString duplicates = platform::localizedString(QStringLiteral("info_duplicates"));
    const Case cases[] = {
        {pane->itemsCountFld(), files + QLatin1Char(' ') + platform::localizedString(QStringLiteral("info_count"))},
        {pane->duplicatesCountFld(),
         duplicates + QLatin1Char(' ') + platform::localizedString(QStringLiteral("info_count"))},
        {pane->fileIndexDateModifiedFld(), platform::localizedString(QStringLiteral("info_index_date"))},
        {pane->indexDateFld(), platform::localizedString(QStringLiteral("info_index_status"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(c.label);
        ASSERT_NE(accessible, nullptr);
        // Qt reports a label's text as its name only while no accessible name is set, so the
        // caption has to go into the description or it would replace the figure.
        EXPECT_EQ(accessible->text(QAccessible::Name), c.label->text()) << "the figure, not only its caption";
        EXPECT_EQ(accessible->text(QAccessible::Description), c.caption);
    }
    // The loop would also accept a label that is empty, so the item count is compared with the
    // source's figure as well.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(pane->itemsCountFld())->text(QAccessible::Name),
              source->itemsCountStr());
}

TEST_F(InfoPaneTest, ReindexAsksThenFreesTheGroupsAndReindexes)
{
    const QString database = tree.createFile(QStringLiteral("db.vdb"), "x");
    // Replaces the default source with one that has a database, which reindexing requires; this
    // has to happen before info builds the pane.
    makeSource({{sourcekeys::kDatabasePath, database}});
    QVInfoPaneCntrl *pane = info();
    // Queued before the action because the question is asked and answered within the call. 1001
    // declines and 1000 agrees.
    alerts->enqueueAnswer(1001);
    pane->reindexAction();
    EXPECT_EQ(alerts->requestCount(), 1);
    EXPECT_TRUE(target->calls.isEmpty()) << "the user said no";
    alerts->enqueueAnswer(1000);
    pane->reindexAction();
    // The groups must be freed first, before the index they were found in is built anew.
    EXPECT_EQ(target->calls, (QStringList{QStringLiteral("freeDupesMemory"), QStringLiteral("reindex")}));

    target->calls.clear();
    platform::UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("hide_reindex_folder"));
    pane->reindexAction();
    EXPECT_EQ(alerts->requestCount(), 2) << "the suppressed question is not shown";
    EXPECT_EQ(target->calls, (QStringList{QStringLiteral("freeDupesMemory"), QStringLiteral("reindex")}));
    // Removes the setting again so that the question is not suppressed in a later test.
    platform::UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("hide_reindex_folder"));
}

TEST_F(InfoPaneTest, ReindexWithoutADatabaseOrFolderDoesNothingAndSaysSo)
{
    // Each case lacks one thing a reindex needs: the first has a folder but no database path, the
    // second a database whose source folder has been deleted.
    const struct
    {
        const char *what;
        bool database;
        bool folderGone;
    } cases[] = {{"no database path", false, false}, {"folder gone", true, true}};
    for (const auto &c : cases) {
        // The pane and its parent widget belong to the previous case's source, so both go before a
        // new source is made.
        settings.reset();
        delete area;
        area = nullptr;
        const QString path = tree.createDir(QString::fromLatin1(c.what));
        makeSource({{sourcekeys::kDatabasePath, c.database ? tree.createFile(QStringLiteral("d.vdb")) : QString()}},
                   path);
        if (c.folderGone)
            QDir(path).removeRecursively();
        QVInfoPaneCntrl *pane = info();
        const qsizetype before = alerts->requestCount();
        alerts->enqueueAnswer(1000);
        pane->reindexAction();
        EXPECT_TRUE(target->calls.isEmpty()) << c.what;
        // Two alerts: the question, which is answered with yes, and then the message that names
        // the source.
        ASSERT_EQ(alerts->requestCount(), before + 2) << c.what;
        EXPECT_TRUE(alerts->requests().last().title.contains(source->name())) << c.what;
    }
}

// A source folder whose name is not UTF-8 is a folder: it is reindexed, and
// where it cannot be the alert names it readably.
TEST_F(InfoPaneTest, AFolderWhoseNameIsNotUtf8IsReindexedAndNamedReadably)
{
    // The first pass has a database and must reindex; the second has none and must explain itself
    // with the folder's name.
    for (const bool database : {true, false}) {
        SCOPED_TRACE(database);
        settings.reset();
        delete area;
        area = nullptr;
        // The target outlives the passes, so without this the second would still find the calls of
        // the first.
        target->calls.clear();
        const QByteArray bytes = platform::bytesOfPath(tree.root()) + (database ? "/dir-\xe9" : "/bad-\xff\xfe");
        // Made with the system call from raw bytes, so the name on disk holds exactly these bytes.
        // FF and FE cannot occur in UTF-8 at all.
        ASSERT_EQ(::mkdir(bytes.constData(), 0755), 0);
        makeSource({{sourcekeys::kDatabasePath, database ? tree.createFile(QStringLiteral("d.vdb")) : QString()}},
                   platform::pathFromBytes(bytes));
        QVInfoPaneCntrl *pane = info();
        const qsizetype before = alerts->requestCount();
        alerts->enqueueAnswer(1000);
        pane->reindexAction();
        if (database) {
            EXPECT_EQ(target->calls, (QStringList{QStringLiteral("freeDupesMemory"), QStringLiteral("reindex")}));
            EXPECT_EQ(alerts->requestCount(), before + 1) << "only the question";
            continue;
        }
        EXPECT_TRUE(target->calls.isEmpty());
        ASSERT_EQ(alerts->requestCount(), before + 2);
        // Title and text are joined, since the name may stand in either and neither may contain an
        // escaped byte.
        const QString told = alerts->requests().last().title + alerts->requests().last().informativeText;
        EXPECT_TRUE(told.contains(QStringLiteral("bad-\\xFF\\xFE"))) << qPrintable(told);
        EXPECT_FALSE(platform::hasEscapedBytes(told));
    }
}

TEST_F(InfoPaneTest, StopWhileIndexingAsksNothing)
{
    QVInfoPaneCntrl *pane = info();
    // Both the switch and the indexing flag are needed for the button to read "stop" and be
    // enabled, as the table of button states shows.
    source->setSwitchIsOn(true);
    source->setIsWholeIndexing(true);
    settle();
    ASSERT_TRUE(pane->indexBtn()->isEnabled());
    QTest::mouseClick(pane->indexBtn(), Qt::LeftButton);
    EXPECT_EQ(alerts->requestCount(), 0);
    // The list holds nothing but the stop: the duplicate groups are not freed on this path.
    EXPECT_EQ(target->calls, QStringList{QStringLiteral("stop")});
}

TEST_F(InfoPaneTest, APaneGoneWhileAWorkerAnnouncesIsNeverTouched)
{
    // Called just to build the pane, so that something is listening when the worker begins.
    info();
    // Atomic because the main thread sets it while the worker reads it.
    std::atomic<bool> stop{false};
    std::thread worker([this, &stop] {
        quint64 i = 0;
        while (!stop.load())
            source->setItemsCount(++i);
    });
    // Runs the event loop for a while so that announcements reach the living pane before it is
    // destroyed.
    QTest::qWait(20);
    // The pane goes while the worker is still announcing; stopping the worker first would take
    // away the overlap this test is about.
    settings.reset();
    delete area;
    area = nullptr;
    stop = true;
    worker.join();
    // Runs whatever was queued for the pane before it went. Those calls must find it gone and
    // leave it alone.
    settle();
    SUCCEED();
}

// At a 12-point font, in the width the pane has in the smallest main window,
// the index date is shown whole: it runs on under the help buttons' column.
TEST_F(InfoPaneTest, TheIndexDateIsWholeAtALargerFontInTheSmallestWindow)
{
    // Set before the source and the pane are made, so that the labels are laid out with this font
    // from the start.
    testenv::ScopedApplicationFont font(12);
    makeSource();
    // A morning in September: a long month and "AM".
    const double seconds = double(QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc())
                                      .secsTo(QDateTime(QDate(2026, 9, 30), QTime(10, 58, 58))));
    // The value counts seconds from the start of 2001 in UTC. The end date has no zone given and
    // is local time, so the label shows the same morning hour wherever the test runs.
    source->setIndexLastUpdatedDate(seconds);
    QVInfoPaneCntrl *pane = info();
    area->resize(490, 900); // 750 less the source list and the split
    openRow(pane->tag());
    settle();
    QLabel *date = pane->fileIndexDateModifiedFld();
    // An empty label would fit into any width and prove nothing.
    ASSERT_FALSE(date->text().isEmpty());
    // The size hint is the room the whole text needs, so a narrower label would cut the date.
    EXPECT_GE(date->width(), date->sizeHint().width()) << date->text().toStdString();
    EXPECT_TRUE(testenv::insideItsParents(date, area));
}
