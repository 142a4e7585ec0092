/*
 * Drives the Restore window, and the restore controller behind it, from end to end on real files:
 * a test marks copies, runs a removal session into the Trash, loads the window's rows, checks some
 * and restores, then compares files, rows and alerts. The fixture's controller is shared by the
 * removal, the window and the direct undo calls. Loading and runs go on beside the test, so it has
 * to wait for rowsAreLoaded, for isWorking to turn false or for waitIdle before it looks at
 * results. Tests that need a run held at a known point block the controller's sleeper with a gate.
 * Two tests fork a child that runs the removal and dies by SIGKILL, so the parent can judge by the
 * disk alone what is left.
 */
#include "Gate.h"
#include "RestoreTestSupport.h"

#include "library/interface/QVGenericProgressWindowCntrl.h"
#include "platform/files/Bookmark.h"
#include "removal/restore/QVRestoreCheckDelegate.h"
#include "removal/restore/QVRestoreWindowCntrl.h"
#include "removal/restore/QVTrashJournal.h"
#include "ShowcasePalette.h"
#include "TextsFit.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QLayout>
#include <QTableView>
#include <QTest>

#include <cstdlib>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace restoretest;

namespace {

class RestoreWindowTest : public RestoreTest
{
protected:
    // The base goes first, because the window is handed the controller that the base sets up.
    void SetUp() override
    {
        RestoreTest::SetUp();
        window = std::make_unique<QVRestoreWindowCntrl>();
        window->setRestoreController(controller);
    }
    // The reverse order of SetUp: the window goes while the controller it was given is still
    // there.
    void TearDown() override
    {
        window.reset();
        RestoreTest::TearDown();
    }
    // A kept file and `count` marked copies of it below folder; answers the copies' paths.
    QStringList markedCopies(const QString &folder, int count, const QByteArray &content)
    {
        // The last argument is the mark: false for the file that stays, true for each copy the
        // removal takes. With folder "one" and count 2 the copies are one/c0/k.txt and
        // one/c1/k.txt; they share one file name, so they meet under the same name in the Trash.
        file(folder + QStringLiteral("/keep/k.txt"), content, 1, false);
        QStringList paths;
        for (int index = 0; index < count; ++index)
            paths.append(
                file(folder + QStringLiteral("/c%1/k.txt").arg(index), content, 1, true)->urlField().toLocalFile());
        return paths;
    }
    // One trash session of `count` copies below folder; answers the old paths.
    QStringList trashSession(const QString &folder, int count)
    {
        // Without this a second session in the same test would be given the first one's items
        // again, and its row would count too many.
        all.clear();
        // The folder's name doubles as the content, which is why tests later expect "one" or "two"
        // inside a file that was put back.
        const QStringList paths = markedCopies(folder, count, folder.toUtf8());
        session(trash());
        return paths;
    }
    // An ASSERT in a helper leaves only the helper: when the rows don't load in time the test is
    // marked as failed, but the caller still goes on to its next line.
    void showAndLoad()
    {
        window->showWindowWithSourcesCntrl(nullptr);
        ASSERT_TRUE(testenv::waitFor([this] { return window->rowsAreLoaded(); }));
    }
    // This toggles and does not set: the model flips the row whatever value it is handed, so a
    // second call on the same row unchecks it again.
    void check(int row)
    {
        QVRestoreListModel *model = window->model();
        ASSERT_TRUE(model->setData(model->index(row, 0), Qt::Checked, Qt::CheckStateRole));
    }
    // Tests with several sessions find their row by the restore file's path, so they don't depend
    // on the order of the list. The answer is -1 when no row has the path.
    int rowOf(const QString &path) const
    {
        const auto &rows = window->model()->rows();
        for (int index = 0; index < rows.size(); ++index)
            if (rows.at(index).path == path)
                return index;
        return -1;
    }

    // Tests replace this to act as a new start, and one resets it in the middle of a run, so
    // TearDown may find it empty already.
    std::unique_ptr<QVRestoreWindowCntrl> window;
};

// Records that hand everything to the controller, and kill the process with
// SIGKILL at one point of the run: before an item's line is written, after
// it (the item still in its place), or after the item reached the Trash and
// before its second line.
class KillingRecords : public QVUndoRecords
{
public:
    // BeforeLine and AfterLine are counted in calls of willTrashItem, AfterMove in calls of
    // addItemToPermanentUndo.
    enum class Point { BeforeLine, AfterLine, AfterMove };
    KillingRecords(std::shared_ptr<QVUndoRecords> inner, Point point, int at)
        : m_inner(std::move(inner)), m_point(point), m_at(at)
    {
    }
    void initializeRegisterSessionWithDelegate(QVRemove *engine) override
    {
        m_inner->initializeRegisterSessionWithDelegate(engine);
    }
    void addRootPathWithURL(const QUrl &url) override { m_inner->addRootPathWithURL(url); }
    // The engine asks here before it moves an item. With AfterLine and 7, the seventh line is
    // handed on and the process dies before the answer gets back, so six items are in the Trash
    // and the seventh has a line but is still in its place.
    bool willTrashItem(const QVariantMap &record, const QString &oldPath, QString *error) override
    {
        ++m_lines;
        killAt(Point::BeforeLine, m_lines);
        const bool kept = m_inner->willTrashItem(record, oldPath, error);
        killAt(Point::AfterLine, m_lines);
        return kept;
    }
    // The kill comes before the call is handed on, so the item is in the Trash while its record
    // has only the line from willTrashItem.
    void addItemToPermanentUndo(const QVariantMap &record, const QString &trashedPath) override
    {
        killAt(Point::AfterMove, ++m_moves);
        m_inner->addItemToPermanentUndo(record, trashedPath);
    }
    void addStandardUndo(const QVUndoMovedItemPtr &record) override { m_inner->addStandardUndo(record); }
    void addItunesUndo(const QVUndoMovedItemPtr &record) override { m_inner->addItunesUndo(record); }
    void addPhotosUndo(const QVariantMap &record) override { m_inner->addPhotosUndo(record); }
    void addCreatedFolderUndo(const QUrl &folder) override { m_inner->addCreatedFolderUndo(folder); }
    void createPermanentFile() override { m_inner->createPermanentFile(); }
    void implementUndoWithAction(bool isMoveToTrash) override { m_inner->implementUndoWithAction(isMoveToTrash); }

private:
    // SIGKILL cannot be caught: no destructor runs and no buffer of the process is flushed, so
    // only what was already given to the system is left for the next start.
    void killAt(Point point, int count) const
    {
        if (point == m_point && count == m_at)
            ::raise(SIGKILL);
    }
    std::shared_ptr<QVUndoRecords> m_inner;
    Point m_point;
    int m_at;
    // Both counters are raised before they are compared, so a point given as 1 means the first
    // item.
    int m_lines = 0;
    int m_moves = 0;
};

// Hidden is asked for because entryList leaves out names with a leading dot otherwise. Names that
// are no journal's are dropped, and a folder that does not exist gives an empty list.
QStringList journalsLeft()
{
    QStringList names = QDir(QVRestoreFile::fallbackFolder()).entryList(QDir::Files | QDir::Hidden);
    names.removeIf([](const QString &name) { return !QVTrashJournal::isJournalName(name); });
    return names;
}

TEST_F(RestoreWindowTest, RowsCountTheItemsOfEachSessionAndTheButtonFollowsTheChecks)
{
    EXPECT_FALSE(listedPermanentFiles());
    // One session of one item and one of two, so that both the singular and the plural row name
    // are seen.
    trashSession(QStringLiteral("one"), 1);
    const QString first = controller->lastPermanentFile();
    trashSession(QStringLiteral("two"), 2);
    const QString second = controller->lastPermanentFile();
    // Two sessions in quick succession must not share a restore file; if they did, both lookups
    // below would find the same row.
    ASSERT_NE(first, second);
    EXPECT_TRUE(listedPermanentFiles());

    showAndLoad();

    QVRestoreListModel *model = window->model();
    ASSERT_EQ(model->rowCount(), 2);
    const int one = rowOf(first);
    const int two = rowOf(second);
    ASSERT_GE(one, 0);
    ASSERT_GE(two, 0);
    // The time is read back from the restore file's own name, so the expected row text does not
    // depend on when the test runs.
    const double seconds = QVRestoreFile::secondsOfName(QFileInfo(first).fileName()).value();
    EXPECT_EQ(model->rows().at(one).name, QVRestoreWindowCntrl::rowNameForFile(1, seconds));
    EXPECT_TRUE(model->rows().at(one).name.startsWith(QStringLiteral("1 item trashed at ")))
        << model->rows().at(one).name.toStdString();
    EXPECT_TRUE(model->rows().at(two).name.startsWith(QStringLiteral("2 items trashed at ")));
    EXPECT_EQ(QVRestoreListModel::identifierOfColumn(0), QStringLiteral("check"));
    EXPECT_EQ(model->data(model->index(one, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // The check column does not select the row.
    EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsSelectable);
    EXPECT_TRUE(model->flags(model->index(0, 1)) & Qt::ItemIsSelectable);
    // Showing enables the button; pressing it with nothing checked says so.
    EXPECT_TRUE(window->restoreBtn()->isEnabled());
    window->restoreBtn()->click();
    EXPECT_TRUE(alertTitles().contains(errorText(kNothingToRestoreKey)));

    check(one);
    EXPECT_TRUE(window->restoreBtn()->isEnabled());
    EXPECT_EQ(model->selectedCount(), 1);
    check(one); // flips back, whatever the value
    // Right after showing, the button was enabled with nothing checked. Once a check has changed
    // it follows the count: one checked row enables it, none disables it.
    EXPECT_FALSE(window->restoreBtn()->isEnabled());
    EXPECT_TRUE(model->isConsistent());
    // A screen reader announces the buttons by these names.
    for (QPushButton *button : {window->restoreBtn(), window->closeBtn()})
        EXPECT_FALSE(button->accessibleName().isEmpty());
}

TEST_F(RestoreWindowTest, RestoringSomeRowsKeepsTheRestAndRestoringAllClosesTheWindow)
{
    const QStringList one = trashSession(QStringLiteral("one"), 1);
    const QString first = controller->lastPermanentFile();
    const QStringList two = trashSession(QStringLiteral("two"), 2);
    showAndLoad();
    check(rowOf(first));

    window->restoreAction(QVRestoreWindowCntrl::kRestoreTag);
    // Looked at before the test waits for anything, so the button has to be disabled by the time
    // restoreAction returns.
    EXPECT_FALSE(window->restoreBtn()->isEnabled());
    // Both are needed: the run has to be over before the files are compared, and the list has to
    // be loaded again before its rows are.
    ASSERT_TRUE(testenv::waitFor([this] { return window->rowsAreLoaded() && !controller->isWorking(); }));

    EXPECT_EQ(testenv::contents(one.first()), "one");
    EXPECT_FALSE(testenv::exists(two.first()));
    // The restored session's row is gone with its restore file, so the second session is now row
    // 0.
    ASSERT_EQ(window->model()->rowCount(), 1);
    EXPECT_EQ(window->model()->rows().first().isChecked, false);
    EXPECT_FALSE(window->restoreBtn()->isEnabled());
    EXPECT_TRUE(window->window()->isVisible());
    const QString restoredOne = platform::localizedString(QString::fromLatin1(kSuccessfulRestoredSingKey));
    EXPECT_TRUE(alertTitles().contains(restoredOne));

    // The new list came up unchecked, so this one toggle checks the last row.
    check(0);
    window->restoreAction(QVRestoreWindowCntrl::kRestoreTag);
    ASSERT_TRUE(testenv::waitFor([this] { return window->rowsAreLoaded() && !controller->isWorking(); }));
    EXPECT_EQ(testenv::contents(two.at(0)), "two");
    EXPECT_EQ(testenv::contents(two.at(1)), "two");
    EXPECT_EQ(window->model()->rowCount(), 0);
    EXPECT_FALSE(window->window()->isVisible());
    // The plural text has a placeholder that the count fills; the singular text above is compared
    // as it stands.
    const QString restoredTwo = platform::fillPlaceholders(
        platform::localizedString(QString::fromLatin1(kSuccessfulRestoredPlurKey)), {QStringLiteral("2")});
    EXPECT_TRUE(alertTitles().contains(restoredTwo));
    // A success is told as information, not as a warning.
    for (const platform::AlertRequest &request : alerts->requests()) {
        // Other alerts of the test may have any style; just the two success titles are held to
        // this.
        if (request.title == restoredOne || request.title == restoredTwo) {
            EXPECT_EQ(request.style, platform::AlertStyle::Informational) << qPrintable(request.title);
        }
    }
}

TEST_F(RestoreWindowTest, AnUnreadableRestoreFileIsListedAsSuch)
{
    // No session has run in this test, so the Trash folder may not be there yet.
    QDir().mkpath(trashFiles());
    QFile damaged(trashFiles() + QStringLiteral("/.Velmora_5"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The property list breaks off inside a key: the file has the name of a restore file, but its
    // content cannot be parsed.
    damaged.write("<?xml version=\"1.0\"?><plist><dict><key>undo");
    // QFile buffers what is written, so the file is closed before the window reads it.
    damaged.close();

    showAndLoad();

    ASSERT_EQ(window->model()->rowCount(), 1);
    // A file without readable content has no item count to show, so the row is named after the
    // file itself.
    EXPECT_EQ(window->model()->rows().first().name,
              platform::fillPlaceholders(platform::localizedString(QString::fromLatin1(kUnreadableRestoreRowKey)),
                                         {QStringLiteral(".Velmora_5")}));
    // Restoring it says so, in the singular.
    check(0);
    window->restoreAction(QVRestoreWindowCntrl::kRestoreTag);
    ASSERT_TRUE(testenv::waitFor([this] { return window->rowsAreLoaded() && !controller->isWorking(); }));
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(alertTitles().contains(errorText(kUnreadableRestoreFileSingKey)))
        << alertTitles().join(u'|').toStdString();
}

// The progress window comes up for a run that lasts, with the step text and the bar.
TEST_F(RestoreWindowTest, TheProgressWindowShowsWhileARunLasts)
{
    // With no delay the progress window comes up at once, even for a run as short as this one.
    controller->setProgressDelay(0);
    testenv::Gate release;
    // The run pauses in the sleeper, and the gate holds it there until it is opened, so the window
    // stays up for as long as the test needs. The sleeper keeps a reference to the gate, so the
    // run has to be over before the test returns.
    controller->setSleeper([&](std::chrono::milliseconds) { release.pass(); });
    // The undo is handed straight to the controller, without a removal before it. One marking is
    // enough to bring the run to its pause.
    controller->undoMove(
        {{QString::fromLatin1(kPhotosUndoKey),
          QVariantList{QVariantMap{{QString::fromLatin1(kPhotosUndoIDsKey), QVariantList{QStringLiteral("A")}},
                                   {QString::fromLatin1(kPhotosUndoKeywordKey), QStringLiteral("k")}}}}});
    QDialog *progress = nullptr;
    EXPECT_TRUE(testenv::waitFor([&] {
        // The test has no handle to the progress window, so it is found by its object name among
        // the visible top-level widgets.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String(QVGenericProgressWindowCntrl::kLayoutName) && widget->isVisible())
                progress = qobject_cast<QDialog *>(widget);
        return progress != nullptr;
    }));
    ASSERT_NE(progress, nullptr);
    auto *info = progress->findChild<QLabel *>(QString::fromLatin1(QVGenericProgressWindowCntrl::kInfoFieldName));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->text(), platform::localizedString(QString::fromLatin1(kRestoringItemsKey)));
    release.open();
    ASSERT_TRUE(waitIdle());
    // The window's closing is waited for by itself, since it may still be on the screen for a
    // moment when the run is already idle.
    EXPECT_TRUE(testenv::waitFor([&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String(QVGenericProgressWindowCntrl::kLayoutName) && widget->isVisible())
                return false;
        return true;
    }));
}

// The Restore window may close while its run's progress sheet is still up:
// the sheet goes with it, and the run ends without touching it.
TEST_F(RestoreWindowTest, ARunOutlivesTheWindowItsProgressSheetBelongsTo)
{
    controller->setProgressDelay(0);
    // So many copies that the restore is still going when the sheet has been found; the check on
    // isWorking further down makes sure of it.
    const QStringList paths = trashSession(QStringLiteral("long"), 1500);
    showAndLoad();
    check(0);
    window->restoreAction(QVRestoreWindowCntrl::kRestoreTag);
    // The sheet is up, a child of the Restore window.
    ASSERT_TRUE(testenv::waitFor([] {
        // The first visible sheet decides: the wait succeeds only if that sheet has a parent
        // widget, as one that belongs to a window does.
        for (QWidget *widget : QApplication::allWidgets())
            if (widget->objectName() == QLatin1String(QVGenericProgressWindowCntrl::kLayoutName) && widget->isVisible())
                return widget->parentWidget() != nullptr;
        return false;
    }));
    // Had the run ended by now, destroying the window would prove nothing about a run that
    // outlives it.
    ASSERT_TRUE(controller->isWorking()) << "the run lasts past the sheet's showing";
    // This destroys the window and its sheet in the middle of the run. From here on only the
    // controller is asked, and it still has to put back each of the 1500 copies.
    window.reset();
    ASSERT_TRUE(waitIdle());
    for (const QString &path : paths)
        EXPECT_TRUE(testenv::exists(path)) << path.toStdString();
}

// The stop button ends the run between items: what is not done yet stays where it is.
TEST_F(RestoreWindowTest, TheStopButtonEndsTheRunBetweenItems)
{
    controller->setProgressDelay(0);
    // Holds the run in its pause, so that the stop button can be found and pressed before the run
    // gets any further.
    testenv::Gate release;
    controller->setSleeper([&](std::chrono::milliseconds) { release.pass(); });
    const QString moved = tree.createFile(QStringLiteral("dest/song.mp3"), "song");
    QVUndoMovedItemPtr record = QVUndoMovedItem::undoItem();
    // The record says that the song now lies in dest and came from music; an undo carried out
    // would move it back there.
    record->setCurrPosition(QUrl::fromLocalFile(moved));
    record->setOldPosition(QUrl::fromLocalFile(tree.path(QStringLiteral("music/song.mp3"))));
    const QVariantMap marking{{QString::fromLatin1(kPhotosUndoIDsKey), QVariantList{QStringLiteral("A")}},
                              {QString::fromLatin1(kPhotosUndoKeywordKey), QStringLiteral("k")}};
    // There are three things to undo: two markings and the moved song. The run is held at the
    // gate, stop is pressed, and after the gate opens only one marking may have been undone, with
    // the song still in dest.
    controller->undoMove({{QString::fromLatin1(kPhotosUndoKey), QVariantList{marking, marking}},
                          {QString::fromLatin1(kItunesUndoKey), QVariantList{QVariant::fromValue(record)}}});
    QPushButton *stop = nullptr;
    ASSERT_TRUE(testenv::waitFor([&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String(QVGenericProgressWindowCntrl::kLayoutName) && widget->isVisible())
                stop =
                    widget->findChild<QPushButton *>(QString::fromLatin1(QVGenericProgressWindowCntrl::kStopButtonName));
        return stop != nullptr;
    }));
    EXPECT_FALSE(stop->accessibleName().isEmpty() && stop->text().isEmpty());
    // The click has to come before the gate opens; the other way round the run could be past
    // further items before the stop reaches it.
    stop->click();
    release.open();
    ASSERT_TRUE(waitIdle());

    EXPECT_EQ(bridge->calls(QStringLiteral("undoPhotosItems")).size(), 1);
    EXPECT_EQ(testenv::contents(moved), "song");
    EXPECT_FALSE(testenv::exists(tree.path(QStringLiteral("music/song.mp3"))));
}

// The Edit menu's answer follows our own writes and removals of restore files
// by itself, and asking for it on the main thread lists nothing.
TEST_F(RestoreWindowTest, TheRestoreItemsAnswerFollowsOurOwnRestoreFilesWithoutListingOnTheMainThread)
{
    ASSERT_FALSE(listedPermanentFiles());
    // The count is static and may hold listings from earlier tests, so only its change from here
    // on is compared.
    const quint64 listingsBefore = QVRestoreFile::mainThreadListings();

    trashSession(QStringLiteral("one"), 1);
    ASSERT_FALSE(controller->lastPermanentFile().isEmpty());
    // The answer is polled and not read once, because the new listing is made in the background
    // after the restore file is written.
    EXPECT_TRUE(testenv::waitFor([] { return QVRestoreWindowCntrl::areTherePermanentFiles(); }))
        << "writing a restore file lists the Trash again";

    // This restore goes through the controller alone, so the answer has to follow without a
    // Restore window being open.
    restoreAndWait({controller->lastPermanentFile()});
    ASSERT_TRUE(restoreFiles().isEmpty());
    EXPECT_TRUE(testenv::waitFor([] { return !QVRestoreWindowCntrl::areTherePermanentFiles(); }))
        << "a restore that removed the last file lists it again";

    // The two waits above asked for the answer again and again from the main thread, and none of
    // that may have added a listing there.
    EXPECT_EQ(QVRestoreFile::mainThreadListings(), listingsBefore);
}

// The quit stops the run under way after its current item; runs queued
// before the stop end at once, runs queued after it go as usual.
TEST_F(RestoreWindowTest, StoppingRunsEndsTheCurrentAfterItsItemAndTheQueuedOnesAtOnce)
{
    testenv::Gate release;
    // Atomic, because the run raises it on its own thread while the test's thread reads it.
    std::atomic<int> pauses{0};
    controller->setSleeper([&](std::chrono::milliseconds) {
        ++pauses;
        release.pass();
    });
    const QVariantMap marking{{QString::fromLatin1(kPhotosUndoIDsKey), QVariantList{QStringLiteral("A")}},
                              {QString::fromLatin1(kPhotosUndoKeywordKey), QStringLiteral("k")}};
    const QVariantMap oneMarking{{QString::fromLatin1(kPhotosUndoKey), QVariantList{marking}}};
    controller->undoMove({{QString::fromLatin1(kPhotosUndoKey), QVariantList{marking, marking}}});
    controller->undoMove(oneMarking);
    // Once the first run is held in its first pause, the state is known: one run is under way with
    // a marking still to do, and the other is queued.
    ASSERT_TRUE(testenv::waitFor([&] { return pauses.load() == 1; }));

    // The stop is given while the gate is still shut, so the run finds it as soon as it leaves its
    // pause.
    controller->stopRuns();
    release.open();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(bridge->calls(QStringLiteral("undoPhotosItems")).size(), 1)
        << "the item under way is finished, the rest of its run and the queued run are not done";
    // Still the one pause from before the stop: neither the second marking nor the queued run got
    // as far as pausing.
    EXPECT_EQ(pauses.load(), 1);

    controller->undoMove(oneMarking);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(bridge->calls(QStringLiteral("undoPhotosItems")).size(), 2) << "a run queued after the stop goes";
}

// Entries that are refused are counted and told with their reason, beside
// the count of the items put back.
TEST_F(RestoreWindowTest, RefusedEntriesAreToldWithTheirReason)
{
    const QStringList old = trashSession(QStringLiteral("forged"), 4);
    const QString path = controller->lastPermanentFile();
    // The session's own restore file is read, altered entry by entry and written back, so the
    // window meets it just as it would meet any other.
    std::optional<QVariantMap> content = QVRestoreFile::read(path, nullptr);
    ASSERT_TRUE(content.has_value());
    QVariantList items = content->value(QString::fromLatin1(kUndoItemsKey)).toList();
    // The entries stand in the order of the old paths: entry 0 belongs to old.at(0), and so on.
    // The checks at the end rely on this.
    ASSERT_EQ(items.size(), 4);
    // The Trash now holds another file under the name of the first.
    const QString replaced = platform::resolveBookmarkData(
                                 items.at(0).toMap().value(QString::fromLatin1(kUndoCurrPositionKey)).toByteArray(), 0)
                                 .url.toLocalFile();
    // Removed and then created anew, so that a different file stands under the name, and not the
    // trashed one with new content.
    ASSERT_TRUE(QFile::remove(replaced));
    {
        QFile planted(replaced);
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write("planted");
    }
    // The second names an old place its Trash information does not.
    QVariantMap moved = items.at(1).toMap();
    // Only the record changes here; the Trash's information file still names the true old place,
    // so the two disagree.
    moved.insert(QString::fromLatin1(kUndoOldPositionKey), tree.path(QStringLiteral("elsewhere/k.txt")));
    items[1] = moved;
    // And a damaged one.
    items.append(QVariantMap{{QString::fromLatin1(kUndoOldPositionKey), QStringLiteral("relative.txt")},
                             {QString::fromLatin1(kUndoCurrPositionKey), QByteArray("x")}});
    // The list is a copy of the one in the map, so it has to be put back before the file is
    // written.
    content->insert(QString::fromLatin1(kUndoItemsKey), items);
    QString error;
    ASSERT_TRUE(QVRestoreFile::rewrite(path, *content, &error)) << error.toStdString();

    showAndLoad();
    check(0);
    window->restoreAction(QVRestoreWindowCntrl::kRestoreTag);
    ASSERT_TRUE(testenv::waitFor([this] { return window->rowsAreLoaded() && !controller->isWorking(); }));

    // Neither the recorded old place nor the altered one may get a file from the two entries that
    // disagree with the Trash.
    EXPECT_FALSE(testenv::exists(old.at(0)));
    EXPECT_FALSE(testenv::exists(old.at(1)));
    EXPECT_FALSE(testenv::exists(tree.path(QStringLiteral("elsewhere/k.txt"))));
    EXPECT_EQ(testenv::contents(old.at(2)), "forged");
    EXPECT_EQ(testenv::contents(old.at(3)), "forged");
    // The planted file stays in the Trash with its content: it is neither moved out nor deleted.
    EXPECT_EQ(testenv::contents(replaced), "planted");
    const QVRestoreRemovedFiles::RunSummary summary = controller->lastRunSummary();
    // Five entries in all: the third and fourth are put back, the first and second are foreign,
    // and the appended one is damaged. That gives the plural text twice and the singular once
    // among the titles.
    EXPECT_EQ(summary.restoredItems, 2u);
    EXPECT_EQ(summary.foreignEntries, 2u);
    EXPECT_EQ(summary.damagedEntries, 1u);
    EXPECT_EQ(summary.notRestored, 0u);
    const QStringList titles = alertTitles();
    EXPECT_TRUE(titles.contains(platform::fillPlaceholders(
        platform::localizedString(QString::fromLatin1(kSuccessfulRestoredPlurKey)), {QStringLiteral("2")})));
    EXPECT_TRUE(titles.contains(platform::fillPlaceholders(errorText(kForeignEntryPlurKey), {QStringLiteral("2")})))
        << titles.join(u'|').toStdString();
    EXPECT_TRUE(titles.contains(errorText(kDamagedEntrySingKey))) << titles.join(u'|').toStdString();
}

// Killed with SIGKILL part-way through a removal of 5,000 copies to the
// Trash, the program leaves every file in its place or in the Trash with its
// information file, and a journal that a new start lists as the session's
// restore file, every trashed item in it, and puts back.
TEST_F(RestoreWindowTest, ARemovalKilledPartWayLeavesARecordThatIsListedAndPutBack)
{
    constexpr int kCopies = 5000;
    for (const int percent : {30, 70}) {
        SCOPED_TRACE(percent);
        // Each round starts with empty folders, so the controller and the window are made anew as
        // well, and the second kill is not judged by files of the first.
        freshWorld();
        controller = QVRestoreRemovedFiles::makeInstance();
        window = std::make_unique<QVRestoreWindowCntrl>();
        window->setRestoreController(controller);
        const QString folder = QStringLiteral("killed%1").arg(percent);
        const QStringList paths = markedCopies(folder, kCopies, "same");

        // The child gets a copy of the whole test state and runs the removal in its own memory.
        // What it learns dies with it, so the parent can find the trashed items only through what
        // is on disk.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Should the child get to the end, _exit leaves without running the test framework's
            // or the fixture's teardown a second time, and the status then shows no signal.
            session(trash());
            ::_exit(0);
        }
        auto inTrash = [] {
            // Names with a leading dot are left out, since records such as restore files may lie
            // in the same folder and are no trashed items.
            QStringList names = trashed();
            names.removeIf([](const QString &name) { return name.startsWith(QLatin1Char('.')); });
            return names;
        };
        // In whole numbers: 5000 * 30 / 100 is 1500 items, and 70 percent is 3500.
        const qsizetype killAt = kCopies * percent / 100;
        // The result is kept and asserted only after the kill and the waitpid, so the child is
        // ended and reaped even when the wait ran out.
        const bool reached = testenv::waitFor([&] { return inTrash().size() >= killAt; }, std::chrono::seconds(60));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(reached);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the removal ended before it was killed";

        // Nothing lost: each copy is in its place or in the Trash with its information.
        const QStringList names = inTrash();
        // The information files are read after the child is gone, so the two listings cannot drift
        // apart.
        const QStringList infos = QDir(trashInfo()).entryList(QDir::Files);
        for (const QString &name : names)
            EXPECT_TRUE(infos.contains(name + QStringLiteral(".trashinfo"))) << name.toStdString();
        qsizetype inPlace = 0;
        for (const QString &path : paths)
            inPlace += testenv::exists(path);
        // A sum that is too small would mean a lost file, one that is too large a file both in its
        // place and in the Trash.
        EXPECT_EQ(inPlace + names.size(), kCopies);
        // Guards the round's meaning: with all the copies moved, this would no longer be a removal
        // cut off part-way.
        ASSERT_LT(names.size(), kCopies);

        // The record holds everything that reached the Trash.
        EXPECT_TRUE(listedPermanentFiles());
        // The listing just before comes first for a reason: it turns the journal the dead child
        // left into the restore file that is looked for here.
        const QStringList files = restoreFiles();
        ASSERT_EQ(files.size(), 1) << files.join(u' ').toStdString();
        QString error;
        const auto content = QVRestoreFile::read(trashFiles() + QLatin1Char('/') + files.first(), &error);
        ASSERT_TRUE(content.has_value()) << error.toStdString();
        const qsizetype recorded = content->value(QString::fromLatin1(kUndoItemsKey)).toList().size();
        // Fewer would leave trashed items that no row can put back; more would list items that
        // never left their place.
        EXPECT_EQ(recorded, names.size());

        showAndLoad();
        ASSERT_EQ(window->model()->rowCount(), 1);
        EXPECT_TRUE(window->model()->rows().first().name.startsWith(QStringLiteral("%1 items trashed at ").arg(recorded)))
            << window->model()->rows().first().name.toStdString();
        check(0);
        window->restoreAction(QVRestoreWindowCntrl::kRestoreTag);
        // Thousands of files are moved back, so this wait gets far more time than the others.
        ASSERT_TRUE(testenv::waitFor([this] { return window->rowsAreLoaded() && !controller->isWorking(); },
                                     std::chrono::seconds(120)));
        ASSERT_TRUE(waitIdle()) << "the run's progress window closes before the next row's world";
        qsizetype back = 0;
        // Existence alone is not enough: each copy has to come back with its content.
        for (const QString &path : paths)
            back += testenv::exists(path) && testenv::contents(path) == "same";
        // The files that never moved and the ones put back together, which has to come to all the
        // copies again.
        EXPECT_EQ(back, inPlace + recorded);
        EXPECT_EQ(inTrash().size(), names.size() - recorded);
        EXPECT_EQ(window->model()->rowCount(), 0);
        EXPECT_TRUE(restoreFiles().isEmpty());
    }
}

// Killed with SIGKILL before the first move, part-way, and between a move and
// its second line: a new start lists every item of the session that is in
// the Trash and puts each back with its content; an entry whose item never
// left its place is dropped, and an old place taken since stays as it is.
TEST_F(RestoreWindowTest, AKilledRemovalLeavesARecordOfEveryItemInTheTrash)
{
    using Point = KillingRecords::Point;
    struct Case
    {
        const char *name;
        Point point;
        // Counted from 1, as KillingRecords counts its lines and moves.
        int at;
    };
    // More than the highest point in the table, so each kill falls within the session and not
    // after its end.
    constexpr int kCopies = 12;
    const Case cases[] = {
        {"before the first line", Point::BeforeLine, 1},
        {"before the first move", Point::AfterLine, 1},
        {"part-way, before a move", Point::AfterLine, 7},
        {"between the first move and its line", Point::AfterMove, 1},
        {"between a move and its line", Point::AfterMove, 6},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        freshWorld();
        controller = QVRestoreRemovedFiles::makeInstance();
        const QString folder = QStringLiteral("kill%1-%2").arg(int(row.point)).arg(row.at);
        const QStringList paths = markedCopies(folder, kCopies, "same");

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child sets up its own engine, because the killing records have to stand between
            // the engine and the controller that keeps the real record.
            sheet = std::make_shared<removaltest::RecordingSheet>(request(), trash());
            std::shared_ptr<QVRemove> engine = QVRemove::initWithController(sheet);
            engine->setUndoRecords(std::make_shared<KillingRecords>(controller, row.point, row.at));
            engine->setResultItemsForTesting(all);
            // The signal is raised inside this call; the _exit after it is reached only if the
            // kill point was never met.
            engine->doMove();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // The child ends itself, so the parent only waits. The signal's number is checked too, so
        // that a crash of the child does not pass for the intended kill.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the removal ended before it was killed";

        QStringList inTrash = trashed();
        inTrash.removeIf([](const QString &name) { return name.startsWith(QLatin1Char('.')); });
        // After a move the item itself is in the Trash, before it only the ones ahead of it are:
        // AfterMove at 6 gives 6, AfterLine at 7 gives 6, and BeforeLine or AfterLine at 1 gives
        // 0.
        const int expectedInTrash = row.point == Point::AfterMove ? row.at : row.at - 1;
        ASSERT_EQ(inTrash.size(), expectedInTrash);
        // The first trashed item's old place is taken again since: it stays in the Trash.
        const bool taken = expectedInTrash >= 2;
        // Done only when at least two items are in the Trash, so that one is held back by the new
        // file and others can still be put back. With a single trashed item, that item has to
        // return.
        if (taken)
            tree.createFile(folder + QStringLiteral("/c0/k.txt"), "new file");

        // A new start: the journal becomes the session's restore file.
        controller = QVRestoreRemovedFiles::makeInstance();
        // Window and controller are both new, so nothing they show can come from the memory of the
        // killed session.
        window = std::make_unique<QVRestoreWindowCntrl>();
        window->setRestoreController(controller);
        // A journal whose items all stayed in place gives no restore file: with nothing in the
        // Trash the answer is no, and the journal is gone all the same.
        EXPECT_EQ(listedPermanentFiles(), expectedInTrash > 0);
        EXPECT_TRUE(journalsLeft().isEmpty()) << journalsLeft().join(u' ').toStdString();
        showAndLoad();
        // For the two cases killed before the first move, an empty list and untouched copies are
        // the whole result, so the rest of the round is skipped.
        if (expectedInTrash == 0) {
            EXPECT_EQ(window->model()->rowCount(), 0);
            for (const QString &path : paths)
                EXPECT_EQ(testenv::contents(path), "same");
            continue;
        }
        ASSERT_EQ(window->model()->rowCount(), 1);
        const QString count = QString::number(expectedInTrash);
        EXPECT_TRUE(window->model()->rows().first().name.startsWith(
            expectedInTrash == 1 ? QStringLiteral("1 item trashed ") : count + QStringLiteral(" items trashed ")))
            << window->model()->rows().first().name.toStdString();
        check(0);
        window->restoreAction(QVRestoreWindowCntrl::kRestoreTag);
        ASSERT_TRUE(testenv::waitFor([this] { return window->rowsAreLoaded() && !controller->isWorking(); },
                                     std::chrono::seconds(60)));
        ASSERT_TRUE(waitIdle());
        // All twelve copies are compared, the ones that never left included. Only the first may
        // differ, and only where its place was taken: there the new file's content has to be kept.
        for (int index = 0; index < kCopies; ++index)
            EXPECT_EQ(testenv::contents(paths.at(index)), taken && index == 0 ? "new file" : "same")
                << paths.at(index).toStdString();
        inTrash = trashed();
        inTrash.removeIf([](const QString &name) { return name.startsWith(QLatin1Char('.')); });
        EXPECT_EQ(inTrash.size(), taken ? 1 : 0) << "only the item whose place is taken stays in the Trash";
    }
}

// A session whose restore file cannot be written keeps its whole record in
// its journal, and the alert says that the Restore window lists it later:
// once there is room, it lists the whole session. When not even the journal
// can be written, nothing leaves its place, and the alert says that.
TEST_F(RestoreWindowTest, ARecordThatCannotBeWrittenIsKeptWholeAndTheAlertSaysSo)
{
    constexpr int kCopies = 20;
    // From here on writing a restore file fails as on a full disk, while the journal can still be
    // written.
    QVRestoreFile::setWriteErrorForTesting(ENOSPC);
    const QStringList paths = trashSession(QStringLiteral("full"), kCopies);
    // The listing the session's end asked for tries, and fails, too.
    EXPECT_FALSE(listedPermanentFiles());
    // Lifted again before the window is opened, so that its listing can turn the journal into a
    // restore file.
    QVRestoreFile::setWriteErrorForTesting(0);
    ASSERT_EQ(alertTitles().size(), 1) << alertTitles().join(u'|').toStdString();
    const QString said = alertTitles().first();
    // Only the text before the first placeholder is compared, as the rest of the message is filled
    // in when the alert is made.
    EXPECT_TRUE(said.startsWith(errorText(kRestoreFileNotWrittenKey).section(QStringLiteral("%@"), 0, 0)))
        << said.toStdString();
    EXPECT_TRUE(said.contains(platform::systemErrorText(ENOSPC))) << said.toStdString();
    // No record that disagrees: no restore file anywhere, the whole session in its journal.
    EXPECT_TRUE(restoreFiles().isEmpty());
    EXPECT_TRUE(QVRestoreFile::restoreFilePaths().isEmpty());
    // The journal is now the session's sole record, so a failed write must not remove it.
    EXPECT_EQ(journalsLeft().size(), 1);
    for (const QString &path : paths)
        EXPECT_FALSE(testenv::exists(path));

    // Room again: the Restore window lists the session whole and puts it back.
    showAndLoad();
    ASSERT_EQ(window->model()->rowCount(), 1);
    EXPECT_TRUE(window->model()->rows().first().name.startsWith(QStringLiteral("%1 items trashed ").arg(kCopies)))
        << window->model()->rows().first().name.toStdString();
    // The listing that succeeded replaced the journal by a restore file; if both stayed, the
    // session could be listed twice.
    EXPECT_TRUE(journalsLeft().isEmpty());
    check(0);
    window->restoreAction(QVRestoreWindowCntrl::kRestoreTag);
    ASSERT_TRUE(testenv::waitFor([this] { return window->rowsAreLoaded() && !controller->isWorking(); }));
    ASSERT_TRUE(waitIdle());
    for (const QString &path : paths)
        EXPECT_EQ(testenv::contents(path), "full");

    // Not even the journal: its folder cannot be made.
    freshWorld();
    controller = QVRestoreRemovedFiles::makeInstance();
    // Only the parent folder is made, because the fallback folder's own path is to be taken by
    // something else.
    QDir().mkpath(QFileInfo(QVRestoreFile::fallbackFolder()).absolutePath());
    tree.createFile(QStringLiteral("blocker"), "x");
    // A plain file now stands where the fallback folder would be, so the folder cannot be made and
    // no journal can be opened in it.
    ASSERT_TRUE(QFile::copy(tree.path(QStringLiteral("blocker")), QVRestoreFile::fallbackFolder()));
    const QStringList stayed = trashSession(QStringLiteral("blocked"), 3);
    // One alert for the whole session and not one for each of the three items: the removal stops
    // at the first item it cannot record.
    ASSERT_EQ(alertTitles().size(), 1) << alertTitles().join(u'|').toStdString();
    EXPECT_TRUE(alertTitles().first().startsWith(errorText("execution_stopped").section(QStringLiteral("%@"), 0, 0)))
        << alertTitles().first().toStdString();
    EXPECT_TRUE(alertTitles().first().contains(errorText("record_not_kept").section(QStringLiteral("%@"), 0, 0)))
        << alertTitles().first().toStdString();
    for (const QString &path : stayed)
        EXPECT_EQ(testenv::contents(path), "blocked");
    EXPECT_TRUE(trashed().isEmpty()) << trashed().join(u',').toStdString();
    EXPECT_TRUE(QVRestoreFile::restoreFilePaths().isEmpty());
}

// Seen under Xvfb: DISPLAY=:95 build/test_removal --gtest_also_run_disabled_tests
//   --gtest_filter='RestoreWindowTest.DISABLED_Showcase'
// At larger fonts the window grows to its rows and buttons: the buttons are
// not cut and a row's text is shown whole beside its box.
TEST_F(RestoreWindowTest, TheWindowGrowsToItsRowsAndButtonsAtLargerFonts)
{
    // One session serves both font sizes, as the loop only shows it and restores nothing.
    trashSession(QStringLiteral("one"), 3);
    for (const qreal points : {12.0, 16.0}) {
        SCOPED_TRACE(points);
        // Set before the window is built, so that its widgets are made with this font; it ends
        // with the round.
        testenv::ScopedApplicationFont font(points);
        window = std::make_unique<QVRestoreWindowCntrl>();
        window->setRestoreController(controller);
        showAndLoad();
        QWidget *shown = window->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        // The size settles only after the window is on the screen, so the measurements wait until
        // it matches what the window asks for.
        ASSERT_TRUE(testenv::waitFor([&] { return shown->size() == window->contentSize(); }));
        EXPECT_GE(shown->width(), QVRestoreWindowCntrl::kWidth);
        EXPECT_GE(shown->height(), QVRestoreWindowCntrl::kHeight);
        // The layout's total minimum counts its margins in; a window any smaller would have to cut
        // its buttons or its list.
        EXPECT_GE(shown->width(), shown->layout()->totalMinimumSize().width());
        EXPECT_GE(shown->height(), shown->layout()->totalMinimumSize().height());
        EXPECT_TRUE(testenv::textsFit(shown));
        const QAbstractItemView *list = window->list();
        // Column 1 holds the row's text and column 0 the check box. The size hint is the width the
        // delegate asks for with the current font.
        const int needed = list->sizeHintForColumn(1);
        EXPECT_GE(window->list()->columnWidth(1), needed) << "the row's text is whole";
    }
}

// The check box of a row shows on a dark palette, and nothing is drawn beside
// it: the style's box was all but invisible there, and its focus frame
// outlined the check column's empty text.
TEST_F(RestoreWindowTest, TheRowsBoxShowsOnADarkPaletteWithNothingBesideIt)
{
    trashSession(QStringLiteral("one"), 1);
    // The palette belongs to the whole application, so it is kept here and set back at the end for
    // the tests that follow.
    const QPalette before = QApplication::palette();
    testenv::useDarkPalette();
    showAndLoad();
    QTableView *list = window->list();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
    // Seen once without and once with the focus, because the focus adds a frame that must stay
    // close to the box.
    for (const bool focused : {false, true}) {
        SCOPED_TRACE(focused);
        if (focused) {
            list->setFocus();
            // The focus frame is drawn at the current index, so the check cell itself has to be
            // current, not just the table focused.
            list->setCurrentIndex(window->model()->index(0, 0));
            ASSERT_TRUE(testenv::waitFor([&] { return list->hasFocus(); }));
        }
        // The viewport is grabbed and not the whole table, so that its pixels have the same origin
        // as visualRect, which leaves out the headers.
        const QImage image = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect cell = list->visualRect(window->model()->index(0, 0));
        const QRect box = QVRestoreCheckDelegate::boxRect(cell);
        // Contrast is measured in grey levels from the list's background, so the test does not
        // depend on the palette's exact colours.
        const int base = qGray(list->palette().color(QPalette::Base).rgb());
        // strongest is the largest difference from the background inside the box; beside counts
        // the pixels outside it that differ by more than 12. On a background of grey 30, an
        // outline of 150 gives 120 and passes the limit of 80, while a stray pixel of 40 differs
        // by 10 and is not counted. A margin of 4 pixels around the box is left out for the focus
        // ring.
        int strongest = 0, beside = 0;
        // The bottom and right of a QRect are the last pixels inside it, hence the comparison with
        // <=.
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const int contrast = std::abs(qGray(image.pixel(x, y)) - base);
                if (box.contains(x, y))
                    strongest = std::max(strongest, contrast);
                else if (!box.adjusted(-4, -4, 4, 4).contains(x, y) && contrast > 12)
                    ++beside;
            }
        EXPECT_GE(strongest, 80) << "the box's outline stands out from the base";
        EXPECT_EQ(beside, 0) << "nothing but the box (and its focus ring) in the check cell";
    }
    QApplication::setPalette(before);
}

// A click on the box and Space check the row; a click beside it does not.
TEST_F(RestoreWindowTest, AClickOnTheBoxOrSpaceChecksTheRow)
{
    trashSession(QStringLiteral("one"), 1);
    showAndLoad();
    QTableView *list = window->list();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
    QVRestoreListModel *model = window->model();
    const QModelIndex index = model->index(0, 0);
    const QRect box = QVRestoreCheckDelegate::boxRect(list->visualRect(index));
    // The box's place is in viewport coordinates, so the click is sent to the viewport; sent to
    // the table it would be off by the headers.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    EXPECT_EQ(model->selectedCount(), 1);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    EXPECT_TRUE(model->isConsistent());
    // What a double click leaves checked is not laid down here. The count is only noted, so that
    // the next single click can be seen to change it.
    const int afterDouble = model->selectedCount();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    EXPECT_NE(model->selectedCount(), afterDouble);
    const int before = model->selectedCount();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(model->index(0, 1)).center());
    EXPECT_EQ(model->selectedCount(), before) << "the row's text is no box";
    list->setFocus();
    // Space acts on the current index, so the check cell is made current and the table gets the
    // focus before the key is sent.
    list->setCurrentIndex(index);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_NE(model->selectedCount(), before);
    EXPECT_TRUE(model->isConsistent());
}

// Left out of a normal run by its DISABLED_ prefix: it checks nothing beyond the loading and is
// there to be looked at. The two sessions give one singular and one plural row, the first of them
// checked.
TEST_F(RestoreWindowTest, DISABLED_Showcase)
{
    trashSession(QStringLiteral("photos"), 1);
    trashSession(QStringLiteral("music"), 3);
    showAndLoad();
    check(0);
    window->window()->move(40, 40);
    const int seconds = qEnvironmentVariableIntValue("VELMORA_SHOWCASE_SECONDS");
    // The condition is never met, so this simply keeps the event loop going and the window drawn
    // for the given time. A variable that is unset or not a number reads as 0, which gives 3
    // seconds.
    testenv::waitFor([] { return false; }, std::chrono::seconds(seconds > 0 ? seconds : 3));
}

// The progress window of a run that lasts, seen the same way.
TEST_F(RestoreWindowTest, DISABLED_ProgressShowcase)
{
    controller->setProgressDelay(0);
    const int seconds = qEnvironmentVariableIntValue("VELMORA_SHOWCASE_SECONDS");
    // The pause really sleeps here, on the run's thread, while waitIdle on the main thread keeps
    // the progress window drawn. The seconds are captured by value, so the sleeper refers to
    // nothing in the test.
    controller->setSleeper([seconds](std::chrono::milliseconds) {
        std::this_thread::sleep_for(std::chrono::seconds(seconds > 0 ? seconds : 3));
    });
    controller->undoMove(
        {{QString::fromLatin1(kPhotosUndoKey),
          QVariantList{QVariantMap{{QString::fromLatin1(kPhotosUndoIDsKey), QVariantList{QStringLiteral("A")}},
                                   {QString::fromLatin1(kPhotosUndoKeywordKey), QStringLiteral("k")}}}}});
    ASSERT_TRUE(waitIdle());
}

} // namespace
