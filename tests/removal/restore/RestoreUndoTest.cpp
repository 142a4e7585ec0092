/*
 * Checks, on real files in a temporary tree, what undoing a removal session does to the disk and
 * what it reports. Some tests run a whole session, take the undo dictionary it announced and hand
 * it back to the controller; others build that dictionary by hand to reach a single kind of
 * record. Undo runs on a queue, so assertions come after a wait for it to go idle, and they look
 * at file contents, the summary of the last run, alerts, recorded script calls and observation
 * notifications. The table-driven tests reuse one fixture for several rows, which is why they
 * reset recorded state at the top of each row.
 */
#include "Gate.h"
#include "RestoreTestSupport.h"

#include "platform/files/FileOps.h"

#include <QCoreApplication>

#include <unistd.h>

using namespace restoretest;

namespace {

// Adds shorthand for a session that moves files into a destination and for finding where a moved
// file ended up.
class RestoreUndoTest : public RestoreTest
{
protected:
    QString destination() { return tree.createDir(QStringLiteral("dest")); }
    // A move that rebuilds the source's folders below the destination.
    QVRemoveChoices moveTree(const QString &folder) const
    {
        // With createFolders set, the session also records the folders it makes, under
        // kCreatedFolderUndoKey, and the undo later needs that list to clear them away.
        QVRemoveChoices choices = moveTo(folder);
        choices.createFolders = true;
        return choices;
    }
    // Where the last session moved its first file.
    QString movedPath()
    {
        // A record's current position is where the file lies after the session, and its old
        // position is where it came from. Only the first record is read, so this suits tests that
        // move a single file; with no record the result is an empty string.
        const QVariantList records = lastUndo().value(QString::fromLatin1(kStandardUndoKey)).toList();
        return records.isEmpty() ? QString() : records.first().value<QVUndoMovedItemPtr>()->currPosition().toLocalFile();
    }
};

TEST_F(RestoreUndoTest, UndoOfAMovePutsEveryFileBackByteForByteAndRemovesTheCreatedFolders)
{
    // The number ties copies of the same content together and the flag marks the ones to remove,
    // so of these four files only the two under src move. The file in src/deep gives the move a
    // nested folder to rebuild.
    file(QStringLiteral("keep/a.jpg"), "alpha", 1, false);
    file(QStringLiteral("keep/b.txt"), "beta", 2, false);
    const QVFoundItemPtr a = file(QStringLiteral("src/deep/a.jpg"), "alpha", 1, true);
    const QVFoundItemPtr b = file(QStringLiteral("src/b.txt"), "beta", 2, true);
    const QString aPath = a->urlField().toLocalFile();
    const QString bPath = b->urlField().toLocalFile();
    const QString dest = destination();

    session(moveTree(dest));
    // If the file had not left its place, the content checks after the undo would pass without any
    // undo having happened.
    ASSERT_FALSE(testenv::exists(aPath));
    ASSERT_EQ(announced.size(), 1);
    // Two files moved, and the folders created on the way are not counted, so the announced number
    // is 2.
    EXPECT_EQ(announced.first().value(QString::fromLatin1(kUndoCountKey)).toULongLong(), 2u);
    EXPECT_FALSE(announced.first().value(QString::fromLatin1(kIsTrashActionKey)).toBool());
    EXPECT_EQ(announced.first().value(QString::fromLatin1(kRootUrlKey)).toUrl(), source->url());
    EXPECT_EQ(announcedObjects.first(), source.get());
    // Makes sure folder creation was recorded, so that the empty destination checked below is the
    // work of the undo.
    ASSERT_FALSE(lastUndo().value(QString::fromLatin1(kCreatedFolderUndoKey)).toList().isEmpty());

    undoAndWait(lastUndo());

    EXPECT_EQ(testenv::contents(aPath), "alpha");
    EXPECT_EQ(testenv::contents(bPath), "beta");
    // Every folder the move made below the destination is gone again.
    EXPECT_TRUE(testenv::namesIn(dest).isEmpty()) << testenv::namesIn(dest).join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(controller->lastRunSummary().restoredItems, 2u);
    EXPECT_EQ(controller->lastRunSummary().notRestored, 0u);
    EXPECT_TRUE(alerts->requests().isEmpty());
}

TEST_F(RestoreUndoTest, AFileNowAtTheOldPlaceIsNeverOverwritten)
{
    file(QStringLiteral("keep/a.jpg"), "alpha", 1, false);
    const QVFoundItemPtr a = file(QStringLiteral("src/a.jpg"), "alpha", 1, true);
    const QString aPath = a->urlField().toLocalFile();
    const QString dest = destination();
    session(moveTree(dest));
    // The dictionary and the moved path are taken before the disk is changed, so the undo works
    // from what the session recorded and not from what the user did afterwards.
    const QVariantMap undo = lastUndo();
    const QString moved = movedPath();
    // The user saved a new file under the old name.
    tree.createFile(QStringLiteral("src/a.jpg"), "new work");

    undoAndWait(undo);

    // Both contents survive: the new file keeps the old name and the moved one stays at the
    // destination. The single record therefore counts as not restored, giving 0 restored and 1 not
    // restored.
    EXPECT_EQ(testenv::contents(aPath), "new work");
    EXPECT_EQ(testenv::contents(moved), "alpha");
    EXPECT_EQ(controller->lastRunSummary().restoredItems, 0u);
    EXPECT_EQ(controller->lastRunSummary().notRestored, 1u);
    // The failure is told, and the folder that still holds the file stays.
    EXPECT_TRUE(alertTitles().contains(errorText(kNotRestoredSingKey)));
}

// A record names a path, but the path alone does not prove that the file there is the one the
// session moved. When something else has taken its place, the undo must not carry it back to the
// old location.
TEST_F(RestoreUndoTest, AMovedFileThatWasReplacedAtTheDestinationIsLeftAlone)
{
    file(QStringLiteral("keep/a.jpg"), "alpha", 1, false);
    file(QStringLiteral("src/a.jpg"), "alpha", 1, true);
    const QString dest = destination();
    session(moveTree(dest));
    const QVariantMap undo = lastUndo();
    const QString moved = movedPath();
    // Deleting first puts a new file at the path instead of rewriting the moved one.
    ASSERT_TRUE(QFile::remove(moved));
    QFile replaced(moved);
    ASSERT_TRUE(replaced.open(QIODevice::WriteOnly));
    replaced.write("someone else's");
    // Closing flushes the buffered bytes, so the undo sees the finished replacement on disk.
    replaced.close();

    undoAndWait(undo);

    EXPECT_EQ(testenv::contents(moved), "someone else's");
    EXPECT_FALSE(testenv::exists(tree.path(QStringLiteral("src/a.jpg"))));
}

// A created folder that holds something the undo did not put there is kept.
TEST_F(RestoreUndoTest, CreatedFoldersAreRemovedOnlyWhenEmptyInnermostFirst)
{
    // The outer folder is listed before the inner one on purpose. Removed in list order, x would
    // still contain y and would have to stay; it can only disappear if y goes first.
    const QString outer = tree.createDir(QStringLiteral("dest/x"));
    const QString inner = tree.createDir(QStringLiteral("dest/x/y"));
    const QString other = tree.createDir(QStringLiteral("dest/z"));
    tree.createFile(QStringLiteral("dest/z/theirs.txt"), "keep me");
    // The dictionary holds folders and no moved items, so the run restores nothing and the summary
    // stays at 0 even though folders are removed.
    QVariantMap undo{{QString::fromLatin1(kCreatedFolderUndoKey),
                      QVariantList{QUrl::fromLocalFile(outer), QUrl::fromLocalFile(inner), QUrl::fromLocalFile(other)}}};

    undoAndWait(undo);

    EXPECT_FALSE(testenv::exists(outer));
    EXPECT_EQ(testenv::contents(tree.path(QStringLiteral("dest/z/theirs.txt"))), "keep me");
    EXPECT_EQ(controller->lastRunSummary().restoredItems, 0u);
}

// A session can leave a hard link to the kept copy where the moved file was. Undo has to clear
// that link to make room, but only if the old place still holds it: a file the user put there
// stays, and the moved file then remains at the destination.
TEST_F(RestoreUndoTest, TheHardLinkLeftInPlaceIsReplacedOnlyWhileItIsThatLink)
{
    struct Case
    {
        const char *name;
        int change; // 0: the link as left; 1: the user replaced it; 2: the user deleted it
        QByteArray expectedAtOldPlace;
        bool backFromDestination;
        quint64 restored;
    };
    for (const Case &row : {Case{"link", 0, "alpha", true, 1}, Case{"replaced", 1, "mine", false, 0},
                            Case{"deleted", 2, "alpha", true, 0}}) {
        SCOPED_TRACE(row.name);
        // Each row gets its own files, controller and announcements, so the undo dictionary and
        // summary read below belong to this row.
        freshWorld();
        controller = QVRestoreRemovedFiles::makeInstance();
        announced.clear();
        const QString prefix = QString::fromLatin1(row.name) + QLatin1Char('/');
        const QVFoundItemPtr kept = file(prefix + QStringLiteral("keep/a.jpg"), "alpha", 1, false);
        const QVFoundItemPtr moved = file(prefix + QStringLiteral("src/a.jpg"), "alpha", 1, true);
        const QString oldPath = moved->urlField().toLocalFile();
        const QString dest = tree.createDir(prefix + QStringLiteral("dest"));
        QVRemoveChoices choices = moveTree(dest);
        choices.isCreateAlias = true;
        session(choices);
        // The same inode number shows that the old name now leads to the kept file, which is the
        // starting point the three rows vary.
        ASSERT_EQ(testenv::statOf(oldPath).st_ino, testenv::statOf(kept->urlField().toLocalFile()).st_ino);
        const QVariantMap undo = lastUndo();
        const QString movedTo = movedPath();
        if (row.change == 1) {
            // The name is removed before the new file is written. Writing through the link would
            // change the kept copy too, since both names share one inode, and the check on its
            // contents would fail.
            QFile::remove(oldPath);
            tree.createFile(prefix + QStringLiteral("src/a.jpg"), "mine");
        } else if (row.change == 2) {
            QFile::remove(oldPath);
        }

        undoAndWait(undo);

        EXPECT_EQ(testenv::contents(oldPath), row.expectedAtOldPlace);
        // The moved file is either back or still at the destination, so its presence there is the
        // opposite of backFromDestination.
        EXPECT_EQ(testenv::exists(movedTo), !row.backFromDestination);
        EXPECT_EQ(testenv::contents(kept->urlField().toLocalFile()), "alpha");
        EXPECT_EQ(controller->lastRunSummary().restoredItems, row.restored);
        if (row.change == 0) { // the kept copy is no longer linked to anything
            // While the link existed the inode had two names; removing the one at the old place
            // brings the count down to 1.
            EXPECT_EQ(testenv::statOf(kept->urlField().toLocalFile()).st_nlink, 1u);
        }
    }
}

TEST_F(RestoreUndoTest, PhotosKeywordsComeOffThroughTheScriptBridgeAndAreSaidOnceWhereUnavailable)
{
    // Two records share a keyword and a library but stay separate: they hold two identifiers and
    // one, three in total.
    const QVariantList photos{
        QVariantMap{{QString::fromLatin1(kPhotosUndoKeywordKey), QStringLiteral("Velmora: moved")},
                    {QString::fromLatin1(kPhotosUndoIDsKey), QVariantList{QStringLiteral("A"), QStringLiteral("B")}},
                    {QString::fromLatin1(kPhotosUndoSoutcePathKey), QStringLiteral("/lib.photoslibrary")}},
        QVariantMap{{QString::fromLatin1(kPhotosUndoKeywordKey), QStringLiteral("Velmora: moved")},
                    {QString::fromLatin1(kPhotosUndoIDsKey), QVariantList{QStringLiteral("C")}},
                    {QString::fromLatin1(kPhotosUndoSoutcePathKey), QStringLiteral("/lib.photoslibrary")}}};

    undoAndWait({{QString::fromLatin1(kPhotosUndoKey), photos}});

    const QList<RecordingScriptBridge::Call> undone = bridge->calls(QStringLiteral("undoPhotosItems"));
    ASSERT_EQ(undone.size(), 2);
    // The identifiers of one record travel in a single call, joined by newlines, so A and B arrive
    // as one text and C goes in the second call.
    EXPECT_EQ(undone.at(0).text, QStringLiteral("A\nB"));
    EXPECT_EQ(undone.at(0).keyword, QStringLiteral("Velmora: moved"));
    EXPECT_EQ(bridge->calls(QStringLiteral("manageAppWithDict")).size(), 2);
    // The pause goes through a replaceable sleeper that the fixture records; there is one per
    // Photos record, here two.
    EXPECT_EQ(sleeps.size(), 2u);

    bridge->setAvailable(false);
    undoAndWait({{QString::fromLatin1(kPhotosUndoKey), photos}});
    const QString unavailable = platform::fillPlaceholders(errorText(kAppUnavailableKey), {QStringLiteral("Photos")});
    // Both records fail for the same reason, yet the user is told once. The count still covers
    // every identifier: 2 + 1 = 3 not restored.
    EXPECT_EQ(alertTitles().count(unavailable), 1);
    EXPECT_EQ(controller->lastRunSummary().notRestored, 3u);
}

// Files are moved back and then handed to the script bridge as one newline-separated list, ordered
// by the number of path parts.
TEST_F(RestoreUndoTest, ITunesItemsGoBackFewestPartsFirstAndReachITunesInOneScript)
{
    const QString deep = tree.createFile(QStringLiteral("dest/m/a/b/c/song.mp3"), "deep");
    const QString flat = tree.createFile(QStringLiteral("dest/m/song2.mp3"), "flat");
    // Builds a record as a session would leave it: from is where the file lies now, to is where
    // the undo must put it.
    auto record = [](const QString &from, const QString &to) {
        QVUndoMovedItemPtr item = QVUndoMovedItem::undoItem();
        item->setCurrPosition(QUrl::fromLocalFile(from));
        item->setOldPosition(QUrl::fromLocalFile(to));
        return QVariant::fromValue(item);
    };
    const QString deepOld = tree.path(QStringLiteral("music/a/b/c/song.mp3"));
    const QString flatOld = tree.path(QStringLiteral("music/song2.mp3"));

    // The deeper path is given first, so the expected order, flat before deep, can only come from
    // sorting: music/song2.mp3 has three parts fewer than music/a/b/c/song.mp3.
    undoAndWait({{QString::fromLatin1(kItunesUndoKey), QVariantList{record(deep, deepOld), record(flat, flatOld)}}});

    EXPECT_EQ(testenv::contents(deepOld), "deep");
    EXPECT_EQ(testenv::contents(flatOld), "flat");
    const QList<RecordingScriptBridge::Call> added = bridge->calls(QStringLiteral("undoDeletion"));
    // Two files but one call, so the script runs once for the whole batch.
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added.first().text, flatOld + QLatin1Char('\n') + deepOld);
}

// Observation of a source is paused around the undo, and whether to start it again is decided
// afterwards from the state at that moment. A source no longer listed, or switched off in the
// meantime, stays paused.
TEST_F(RestoreUndoTest, TheSourceIsPausedAndStartedAgainOnlyWhileListedAndSwitchedOn)
{
    struct Case
    {
        const char *name;
        bool listed;
        bool switchOffDuring;
        QStringList expected;
    };
    for (const Case &row :
         {Case{"listed", true, false, {QStringLiteral("pauseObservation"), QStringLiteral("startObservation")}},
          Case{"removed", false, false, {QStringLiteral("pauseObservation")}},
          Case{"switched off", true, true, {QStringLiteral("pauseObservation")}}}) {
        SCOPED_TRACE(row.name);
        observations.clear();
        auto entries = std::make_shared<ListingEntries>();
        if (row.listed)
            entries->listed.insert(source->url());
        source->setSourcesCntrl(entries);
        // The first row ends with indexWasStopped set and the last one switches the source off, so
        // both flags are set afresh for each row.
        source->setSwitchIsOn(true);
        source->setIndexWasStopped(false);
        const QString from = tree.createFile(QStringLiteral("d/%1.txt").arg(QString::fromLatin1(row.name)), "x");
        QVUndoMovedItemPtr item = QVUndoMovedItem::undoItem();
        item->setCurrPosition(QUrl::fromLocalFile(from));
        item->setOldPosition(
            QUrl::fromLocalFile(tree.path(QStringLiteral("s/%1.txt").arg(QString::fromLatin1(row.name)))));
        // Switching off inside the pause notification places the change after the undo has paused
        // the source and before it decides about restarting.
        if (row.switchOffDuring) {
            platform::NotificationCenter::defaultCenter().addObserver(
                QStringLiteral("pauseObservation"), platform::NotificationObject(),
                [this](const platform::Notification &) { source->setSwitchIsOn(false); }, this);
        }
        QVariantMap undo{{QString::fromLatin1(kStandardUndoKey), QVariantList{QVariant::fromValue(item)}},
                         {QString::fromLatin1(kSourceItemKey), platform::variantFromPointer(source)}};

        undoAndWait(undo);
        // The notification center is shared by the process and the callback captures this, so it
        // must not outlast the row or the fixture. The call is made in every row, including those
        // that added no observer.
        platform::NotificationCenter::defaultCenter().removeObserver(this);

        EXPECT_EQ(observed(), row.expected);
        // Two notifications mean the source was started again, and only then is indexWasStopped
        // expected to be set.
        EXPECT_EQ(source->indexWasStopped(), row.expected.size() == 2);
    }
}

// The undo holds the source weakly: a source gone meanwhile is neither paused nor restarted.
TEST_F(RestoreUndoTest, AQueuedUndoDoesNotKeepItsSourceAlive)
{
    // A first run holds the queue.
    testenv::Gate release;
    // The first undo has a Photos record and so reaches the sleeper, where it blocks on the gate.
    // The second undo then has to wait in the queue. The gate is captured by reference and must
    // outlive the blocked run, hence the wait for idle before the test ends.
    controller->setSleeper([&](std::chrono::milliseconds) { release.pass(); });
    controller->undoMove(
        {{QString::fromLatin1(kPhotosUndoKey),
          QVariantList{QVariantMap{{QString::fromLatin1(kPhotosUndoIDsKey), QVariantList{QStringLiteral("A")}}}}}});
    // A source of the test's own is used because the fixture keeps its source alive, and the weak
    // pointer could not expire.
    std::shared_ptr<QVSourceItem> gone =
        QVSourceItem::initWithDictionary({{QStringLiteral("url"), QUrl::fromLocalFile(tree.root())}}, nullptr);
    gone->setSwitchIsOn(true);
    const std::weak_ptr<QVSourceItem> watch = gone;
    controller->undoMove(
        {{QString::fromLatin1(kSourceItemKey), platform::variantFromPointer(gone)},
         {QString::fromLatin1(kCreatedFolderUndoKey), QVariantList{QUrl::fromLocalFile(tree.path("none"))}}});
    gone.reset();

    // Checked before the gate opens, while the second undo is still queued with its dictionary. A
    // strong reference anywhere in that dictionary would keep the source alive here.
    EXPECT_TRUE(watch.expired());
    release.open();
    ASSERT_TRUE(waitIdle());
    // Both runs are finished by now, so an empty list means that the second one found its source
    // gone and sent neither notification.
    EXPECT_TRUE(observed().isEmpty());
}

// A copy made on another volume goes only while its original is back at its
// old place with the same bytes: the copy may be the only one left.
TEST_F(RestoreUndoTest, ACopyOnAnotherVolumeIsDeletedOnlyWhileItsOriginalIsThere)
{
    // The process number in the name keeps test processes that run at the same time out of each
    // other's folder.
    const QString other = QStringLiteral("/dev/shm/velmora-restore-%1").arg(QCoreApplication::applicationPid());
    // The test needs two file systems, recognised by different device numbers. The folder has to
    // exist before it can be examined, which the order of the two conditions ensures.
    if (!QDir().mkpath(other) || testenv::statOf(other).st_dev == testenv::statOf(tree.root()).st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    struct Case
    {
        const char *name;
        int original; // 0: in place; 1: deleted by the user; 2: edited
        bool copyDeleted;
    };
    for (const Case &row : {Case{"in place", 0, true}, Case{"deleted", 1, false}, Case{"edited", 2, false}}) {
        SCOPED_TRACE(row.name);
        const QString name = QString::fromLatin1(row.name).replace(QLatin1Char(' '), QLatin1Char('_'));
        const QString original = tree.createFile(QStringLiteral("orig/%1.txt").arg(name), "same bytes");
        const QString copy = other + QStringLiteral("/%1.txt").arg(name);
        // Copying leaves the original in place, as when a file has been copied to another volume;
        // the rows then decide what becomes of the original.
        ASSERT_TRUE(platform::FileOps().copyItem(original, copy));
        QVUndoMovedItemPtr record = QVUndoMovedItem::undoItem();
        record->setOldPosition(QUrl::fromLocalFile(original));
        record->setCurrPosition(QUrl::fromLocalFile(copy));
        if (row.original == 1)
            QFile::remove(original);
        else if (row.original == 2)
            tree.createFile(QStringLiteral("orig/%1.txt").arg(name), "edited since");

        undoAndWait({{QString::fromLatin1(kStandardUndoKey), QVariantList{QVariant::fromValue(record)}}});

        EXPECT_EQ(testenv::exists(copy), !row.copyDeleted);
        if (!row.copyDeleted) {
            EXPECT_EQ(testenv::contents(copy), "same bytes");
        }
        // A deleted copy has its own counter. Nothing is moved back in these rows, so
        // restoredItems stays 0, and a copy that is kept counts as 1 not restored.
        EXPECT_EQ(controller->lastRunSummary().copiesDeleted, row.copyDeleted ? 1u : 0u);
        EXPECT_EQ(controller->lastRunSummary().notRestored, row.copyDeleted ? 0u : 1u);
        EXPECT_EQ(controller->lastRunSummary().restoredItems, 0u);
    }
    // This folder lies outside the temporary tree and still holds the copies kept by the deleted
    // and edited rows, so it is removed here.
    QDir(other).removeRecursively();
}

// What a session announces: moved files and Photos identifiers count, created folders do not.
TEST_F(RestoreUndoTest, ASessionAnnouncesItsUndoCountAndNothingWithoutOne)
{
    struct Case
    {
        const char *name;
        int moved;
        int photosIDs;
        int folders;
        bool trash;
        int announced; // -1: nothing
    };
    // In the first row 5 files and 3 identifiers give 8, and the folder adds nothing. Folders
    // alone give a count of zero, so that row expects no announcement at all.
    for (const Case &row : {Case{"five and three", 5, 3, 1, false, 8}, Case{"folders only", 0, 0, 2, false, -1},
                            Case{"trash with photos", 0, 2, 0, true, 2}, Case{"nothing", 0, 0, 0, true, -1}}) {
        SCOPED_TRACE(row.name);
        announced.clear();
        // Opens a new session before entries are added; anything carried over from the previous
        // row would distort the count.
        controller->initializeRegisterSessionWithDelegate(nullptr);
        for (int index = 0; index < row.moved; ++index)
            controller->addStandardUndo(QVUndoMovedItem::undoItem());
        // The identifiers all go into one Photos record, so the row shows that identifiers are
        // counted and not records.
        if (row.photosIDs > 0) {
            QVariantList ids;
            for (int index = 0; index < row.photosIDs; ++index)
                ids.append(QString::number(index));
            controller->addPhotosUndo({{QString::fromLatin1(kPhotosUndoIDsKey), ids}});
        }
        for (int index = 0; index < row.folders; ++index)
            controller->addCreatedFolderUndo(QUrl::fromLocalFile(tree.path(QStringLiteral("f%1").arg(index))));
        if (row.trash)
            controller->createPermanentFile(); // nothing trashed: no file
        controller->implementUndoWithAction(row.trash);

        // No row trashes a file, so no restore file may be left behind, even where one was asked
        // for.
        EXPECT_TRUE(restoreFiles().isEmpty());
        if (row.announced < 0) {
            EXPECT_TRUE(announced.isEmpty());
            continue;
        }
        ASSERT_EQ(announced.size(), 1);
        EXPECT_EQ(announced.first().value(QString::fromLatin1(kUndoCountKey)).toULongLong(), quint64(row.announced));
        EXPECT_EQ(announced.first().value(QString::fromLatin1(kIsTrashActionKey)).toBool(), row.trash);
        const QVariantMap dict = announced.first().value(QString::fromLatin1(kUndoDictKey)).toMap();
        // Folders are left out of the count but still travel in the dictionary, because the undo
        // needs them for its cleanup.
        EXPECT_EQ(dict.value(QString::fromLatin1(kCreatedFolderUndoKey)).toList().size(), row.folders);
    }
}

} // namespace
