/*
 * Runs trash sessions over small trees of real files and compares what is left on disk with the
 * engine's counters, the sheet's progress, the alerts and the undo records. A test makes its files
 * with file(), giving content, group number and whether the copy is marked, and then passes its
 * choices to run(), which returns the engine for inspection. What a test does to the disk between
 * file() and run() plays the part of changes made since the search. Two tests build the sheet
 * themselves, one to stop it before the engine starts and one to go through start() and its queue.
 */
#include "RemovalTestSupport.h"

#include "library/QVFilesUtilities.h"
#include "platform/PathBytes.h"

#include <QDirIterator>

#include <fcntl.h>
#include <sys/stat.h>

using namespace removaltest;

namespace {

class TrashPassTest : public RemovalTest
{
};

TEST_F(TrashPassTest, TrashesTheMarkedCopiesWithInfoFilesAndRecords)
{
    const QVFoundItemPtr kept = file(QStringLiteral("a/photo.jpg"), "same", 1, false);
    const QVFoundItemPtr b = file(QStringLiteral("b/photo.jpg"), "same", 1, true);
    const QVFoundItemPtr c = file(QStringLiteral("c/photo.jpg"), "same", 1, true);
    const QString bPath = b->urlField().toLocalFile();

    const auto engine = run(trash());

    EXPECT_TRUE(testenv::exists(kept->urlField().toLocalFile()));
    EXPECT_FALSE(testenv::exists(bPath));
    EXPECT_FALSE(testenv::exists(c->urlField().toLocalFile()));
    EXPECT_EQ(trashed().size(), 2);
    EXPECT_EQ(QDir(trashInfo()).entryList(QDir::Files).size(), 2);
    EXPECT_TRUE(b->isRemoved());
    EXPECT_TRUE(c->isRemoved());
    // The vector comparison also fixes the order: b comes before c, as they were made.
    EXPECT_EQ(engine->removedArray(), (std::vector<QVFoundItemPtr>{b, c}));
    EXPECT_TRUE(sheet->progress().succeded);
    EXPECT_FALSE(sheet->progress().isWorking);
    // Two trashed copies of the four bytes "same" give 2 * 4 = 8; the kept copy adds nothing.
    EXPECT_EQ(sheet->progress().removedSize, 8u);
    // Counts the two marked items, not the three files of the group.
    EXPECT_EQ(sheet->progress().managedCount, 2u);
    // A trash session of plain files is kept for the Restore window only.
    EXPECT_EQ(records->calls(),
              (QStringList{QStringLiteral("initializeRegisterSessionWithDelegate"),
                           QStringLiteral("addRootPathWithURL"), QStringLiteral("addItemToPermanentUndo"),
                           QStringLiteral("addItemToPermanentUndo"), QStringLiteral("createPermanentFile")}));
    // Belongs to b, the first item trashed. Its old position is compared in the form
    // setAbsolutePath() gives, which is what the records store, and not with the plain path.
    const QVariantMap first = records->permanentUndo().first();
    EXPECT_EQ(first.value(QString(kUndoOldPositionKey)).toString(),
              QVFilesUtilities::sharedControl()->setAbsolutePath(bPath));
    EXPECT_FALSE(first.value(QString(kUndoCurrPositionKey)).toByteArray().isEmpty());
    // False because trash() is used here without isCreateAlias; the hard link test below expects
    // true.
    EXPECT_FALSE(first.value(QString(kUndoAliasWasCreatedKey)).toBool());
    EXPECT_EQ(records->rootPaths(), QList<QUrl>{source->url()});
    EXPECT_TRUE(alerts->requests().isEmpty());
}

// The last copy of a group by the result's counts, with each value of the setting.
TEST_F(TrashPassTest, LastCopyOfAGroupFollowsTheSetting)
{
    struct Case
    {
        // An invalid QVariant means that nothing is stored, so the registered default decides.
        QVariant setting;
        std::vector<platform::AlertAnswer> answers;
        int expectedTrashed;
        // Counts files the setting held back without a question. Files kept because the user
        // answered "don't move" are not in it, hence 0 in the rows with setting 1.
        quint64 expectedSkipped;
        int expectedQuestions;
    };
    // Every row trashes two groups of two marked files, so each group has one file that can go
    // freely and one that is the last copy. Setting 2 gives 2 trashed and 2 skipped, setting 0
    // gives all 4. In the row with two single answers, 1000 lets one last copy go and 1001 keeps
    // the other: 2 + 1 = 3.
    const std::vector<Case> cases = {
        {QVariant(), {}, 2, 2, 0},             // registered 2: never the last copy
        {QStringLiteral("junk"), {}, 2, 2, 0}, // unreadable counts as 2
        {1, {{1000, true}}, 4, 0, 1},          // asked once, "move" for all
        {1, {{1001, true}}, 2, 0, 1},          // asked once, "don't move" for all
        {1, {{1000, false}, {1001, false}}, 3, 0, 2},
        {0, {}, 4, 0, 0},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(qPrintable(row.setting.toString() + QString::number(row.answers.size())));
        // The expected totals cover four files and one set of answers, so each row needs a world
        // of its own, made before its setting and answers are put in.
        freshWorld();
        if (row.setting.isValid())
            platform::UserDefaults::standardUserDefaults().setObject(row.setting, QString(kSecurityMovingToTrashKey));
        // Queued before the run, because the questions come up while run() is still working.
        for (const platform::AlertAnswer &answer : row.answers)
            alerts->enqueueAnswer(answer);
        file(QStringLiteral("g1/a"), "one", 1, true);
        file(QStringLiteral("g1/b"), "one", 1, true);
        file(QStringLiteral("g2/a"), "two", 2, true);
        file(QStringLiteral("g2/b"), "two", 2, true);

        const auto engine = run(trash());

        EXPECT_EQ(trashed().size(), row.expectedTrashed);
        EXPECT_EQ(engine->notTrashedSecurityCount(), row.expectedSkipped);
        EXPECT_EQ(alerts->requestCount(), row.expectedQuestions);
        // Which file of a group ends up as the last copy is left open; what must hold is that the
        // flag of each item agrees with the disk.
        for (const QVFoundItemPtr &item : all)
            EXPECT_EQ(item->isRemoved(), !testenv::exists(item->urlField().toLocalFile()));
    }
}

// The counts come from the result; a kept copy that is no longer a real copy
// on disk leaves the marked one as the last copy of its group.
TEST_F(TrashPassTest, AKeptCopyThatIsNoLongerInPlaceProtectsTheLastCopy)
{
    // The states the unmarked copy can be in when the pass starts. InPlace is the control case, in
    // which the marked copy may go.
    enum class Kept { InPlace, Deleted, RemovedBefore, Changed, NotCounted };
    struct Case
    {
        Kept kept;
        bool expectTrashed;
    };
    for (const Case &row : {Case{Kept::InPlace, true}, Case{Kept::Deleted, false}, Case{Kept::RemovedBefore, false},
                            Case{Kept::Changed, false}, Case{Kept::NotCounted, false}}) {
        SCOPED_TRACE(int(row.kept));
        freshWorld();
        const QVFoundItemPtr kept = file(QStringLiteral("k%1/a").arg(int(row.kept)), "data", 7, false);
        const QVFoundItemPtr marked = file(QStringLiteral("m%1/a").arg(int(row.kept)), "data", 7, true);
        const QString keptPath = kept->urlField().toLocalFile();
        // Made while both copies are in place. The cases below then change the disk, the flag or
        // the counts, so the request can promise a second copy that is not there.
        QVRemovalRequest made = request();
        switch (row.kept) {
        case Kept::InPlace:
            break;
        case Kept::Deleted:
            QFile::remove(keptPath);
            break;
        case Kept::RemovedBefore:
            // Trashed by an earlier session; the list still holds it.
            QFile::rename(keptPath, keptPath + QStringLiteral(".elsewhere"));
            kept->setIsRemoved(true);
            break;
        // 18 bytes replace the 4 bytes of "data", so the size alone shows the change and the case
        // does not depend on file dates.
        case Kept::Changed:
            tree.createFile(QStringLiteral("k%1/a").arg(int(row.kept)), "other, longer data");
            break;
        // Both files are intact here, but without a count for the group the pass cannot know of a
        // second copy and keeps the marked one.
        case Kept::NotCounted:
            made.itemsInGroupCountDict->clear();
            break;
        }
        const auto engine = run(trash(), made);
        EXPECT_EQ(!testenv::exists(marked->urlField().toLocalFile()), row.expectTrashed);
        // No setting is stored, so the default applies: a protected last copy is skipped without a
        // question and counted once.
        EXPECT_EQ(engine->notTrashedSecurityCount(), row.expectTrashed ? 0u : 1u);
        EXPECT_EQ(sheet->progress().succeded, row.expectTrashed);
    }
}

TEST_F(TrashPassTest, LockedChangedAndVanishedFilesStayAndAreReported)
{
    // An intact kept copy takes the last-copy rule out of play, so the three marked files can stay
    // only for their own reasons.
    file(QStringLiteral("keep/a"), "aaa", 1, false);
    const QVFoundItemPtr locked = file(QStringLiteral("locked/a"), "aaa", 1, true);
    const QVFoundItemPtr changed = file(QStringLiteral("changed/a"), "aaa", 1, true);
    const QVFoundItemPtr vanished = file(QStringLiteral("vanished/a"), "aaa", 1, true);
    const QString lockedPath = locked->urlField().toLocalFile();
    // Replacing the flag reader makes one path look locked without root rights. The path is
    // captured by value, since the reader is held outside this function and must not refer to a
    // local variable.
    platform::FileFlags::setReaderForTesting(
        [lockedPath](const QString &path) { return std::optional<bool>(path == lockedPath); });
    // The new text is 24 bytes long where the search saw 3. Both changes have to come after
    // file(), which notes the state the pass compares with.
    tree.createFile(QStringLiteral("changed/a"), "written since the search");
    tree.removeFile(QStringLiteral("vanished/a"));

    const auto engine = run(trash());

    EXPECT_TRUE(testenv::exists(lockedPath));
    EXPECT_EQ(testenv::contents(changed->urlField().toLocalFile()), "written since the search");
    EXPECT_TRUE(trashed().isEmpty());
    // Each of the three files lands in exactly one counter, so none is reported twice.
    EXPECT_EQ(engine->lockedCount(), 1u);
    EXPECT_EQ(engine->changedSinceSearchCount(), 1u);
    EXPECT_EQ(engine->notFoundCount(), 1u);
    EXPECT_FALSE(locked->isRemoved());
    EXPECT_FALSE(changed->isRemoved());
    EXPECT_TRUE(engine->removedArray().empty());
    // Nothing removed is never reported as success.
    EXPECT_FALSE(sheet->progress().succeded);
    // The vanished file is not counted as checked.
    EXPECT_EQ(sheet->progress().checkedCount, 2u);

    // The alerts come in a fixed order of reasons, locked, not found, changed, and not in the
    // order of the files. The singular texts are expected because each counter is 1.
    engine->showErrors();
    EXPECT_EQ(alertTitles(), (QStringList{errorText("locked_sing"), errorText("not_found_sing"),
                                          errorText("changed_since_search_sing")}));
}

// Same size, new bytes: only the modification date tells the file changed.
TEST_F(TrashPassTest, AFileRewrittenToTheSameSizeSinceTheSearchStays)
{
    file(QStringLiteral("keep/a"), "aaa", 1, false);
    const QVFoundItemPtr rewritten = file(QStringLiteral("rewritten/a"), "aaa", 1, true);
    const QString path = rewritten->urlField().toLocalFile();
    // The first element is the access time, which UTIME_OMIT leaves alone. The second is the
    // modification time, set 60 seconds past the indexed one so that the difference does not hang
    // on clock resolution.
    const struct timespec later[2] = {{0, UTIME_OMIT},
                                      platform::timespecFromSecondsSince2001(rewritten->indexedDateModified() + 60)};
    tree.createFile(QStringLiteral("rewritten/a"), "bbb");
    // Has to follow the write above, which would otherwise set the modification time to now again.
    ASSERT_EQ(::utimensat(AT_FDCWD, platform::bytesOfPath(path).constData(), later, AT_SYMLINK_NOFOLLOW), 0);

    const auto engine = run(trash());

    EXPECT_EQ(testenv::contents(path), "bbb");
    EXPECT_TRUE(trashed().isEmpty());
    EXPECT_EQ(engine->changedSinceSearchCount(), 1u);
    EXPECT_FALSE(rewritten->isRemoved());
}

TEST_F(TrashPassTest, RealImmutableFileStaysInPlace)
{
    // Linux lets only a privileged process set this flag, so an ordinary user skips the test; the
    // replaced reader in the test above covers the same result.
    if (::geteuid() != 0)
        GTEST_SKIP() << "setting the immutable flag takes root";
    file(QStringLiteral("keep/a"), "aaa", 1, false);
    const QVFoundItemPtr locked = file(QStringLiteral("locked/a"), "aaa", 1, true);
    const QString path = locked->urlField().toLocalFile();
    if (std::system(qPrintable(QStringLiteral("chattr +i '%1' 2>/dev/null").arg(path))) != 0)
        GTEST_SKIP() << "the file system takes no immutable flag";

    const auto engine = run(trash());
    // The flag comes off before the checks, since an immutable file cannot be deleted and would
    // block the clearing of the temporary tree.
    std::system(qPrintable(QStringLiteral("chattr -i '%1'").arg(path)));

    EXPECT_TRUE(testenv::exists(path));
    EXPECT_EQ(engine->lockedCount(), 1u);
    EXPECT_TRUE(trashed().isEmpty());
    EXPECT_FALSE(locked->isRemoved());
}

TEST_F(TrashPassTest, StopBeforeTheTransferTrashesNothing)
{
    file(QStringLiteral("keep/a"), "aaa", 1, false);
    const QVFoundItemPtr marked = file(QStringLiteral("m/a"), "aaa", 1, true);
    // Put together by hand instead of through run(), because the sheet must already be stopped
    // when doMove() begins.
    auto made = std::make_shared<RecordingSheet>(request(), trash());
    made->stop();
    const auto engine = QVRemove::initWithController(made);
    engine->setUndoRecords(records);
    engine->setResultItemsForTesting(all);
    engine->doMove();
    EXPECT_TRUE(testenv::exists(marked->urlField().toLocalFile()));
    EXPECT_TRUE(trashed().isEmpty());
    // A stopped session still has to come to an end: working goes off, but success is not claimed.
    EXPECT_FALSE(made->progress().succeded);
    EXPECT_FALSE(made->progress().isWorking);
}

// A file inside a Photos library that has no media item is never trashed as a plain file.
TEST_F(TrashPassTest, PhotosLibraryFileWithoutMediaItemIsNeverTrashed)
{
    file(QStringLiteral("Library.photoslibrary/originals/keep.jpg"), "img", 1, false);
    const QVFoundItemPtr inside = file(QStringLiteral("Library.photoslibrary/originals/a.jpg"), "img", 1, true);
    QVRemovalRequest made = request();
    // Marks the request as one for photos; the files themselves are plain ones made on disk, with
    // no media item behind them.
    made.isOnlyPhotos = true;
    const auto engine = run(trash(), made);
    EXPECT_TRUE(testenv::exists(inside->urlField().toLocalFile()));
    EXPECT_TRUE(trashed().isEmpty());
    // The file is still on disk. What was not found is its media item, and this counter is where
    // the pass reports that.
    EXPECT_EQ(engine->notFoundCount(), 1u);
}

TEST_F(TrashPassTest, HardLinkToTheKeptCopyOnlyForEqualContent)
{
    const QVFoundItemPtr kept = file(QStringLiteral("keep/a.jpg"), "identical", 1, false);
    const QVFoundItemPtr same = file(QStringLiteral("same/a.jpg"), "identical", 1, true);
    // Grouped by name and size only: equal size, other bytes.
    const QVFoundItemPtr other = file(QStringLiteral("keep/b.jpg"), "bytes one", 2, false);
    // "bytes one" and "bytes two" are both 9 bytes long, so only a comparison of the content can
    // tell them apart.
    const QVFoundItemPtr differs = file(QStringLiteral("differs/b.jpg"), "bytes two", 2, true);
    const QString samePath = same->urlField().toLocalFile();
    const QString differsPath = differs->urlField().toLocalFile();
    QVRemoveChoices choices = trash();
    choices.isCreateAlias = true;

    const auto engine = run(choices);

    // Equal inode numbers prove a hard link to the kept file; a fresh copy with the same bytes
    // would have its own.
    EXPECT_EQ(inodeOf(samePath), inodeOf(kept->urlField().toLocalFile()));
    // The differing file still goes to the Trash, but its old place stays empty: a link there
    // would show other bytes under its name.
    EXPECT_FALSE(testenv::exists(differsPath));
    EXPECT_EQ(engine->hardLinkNotMadeCount(), 1u);
    // Both left their place for the Trash; both are recorded there.
    EXPECT_EQ(trashed().size(), 2);
    EXPECT_EQ(records->permanentUndo().size(), 2);
    EXPECT_EQ(engine->removedArray().size(), 2u);
    // The first record is the one of same/a.jpg. The restore relies on this flag to know that a
    // link stands at the old place.
    EXPECT_TRUE(records->permanentUndo().first().value(QString(kUndoAliasWasCreatedKey)).toBool());
    Q_UNUSED(other);
}

TEST_F(TrashPassTest, SessionRunsOnTheRemovalQueue)
{
    file(QStringLiteral("keep/a"), "aaa", 1, false);
    const QVFoundItemPtr marked = file(QStringLiteral("m/a"), "aaa", 1, true);
    // Goes through start() instead of run(), so the work happens on another queue and the undo
    // records are taken from the process-wide receiver, not handed to the engine.
    auto session = std::make_shared<RecordingSheet>(request(), trash());
    // Records of the process-wide receiver, as the application would have them.
    const auto previous = setCurrentUndoRecords(records);
    const auto engine = session->start();
    // The engine and the records are read only after working has gone off, when the session no
    // longer changes them.
    ASSERT_TRUE(testenv::waitFor([&] { return !session->progress().isWorking; }));
    setCurrentUndoRecords(previous);
    EXPECT_FALSE(testenv::exists(marked->urlField().toLocalFile()));
    EXPECT_EQ(engine->removedArray().size(), 1u);
    EXPECT_EQ(records->permanentUndo().size(), 1);
    EXPECT_TRUE(session->calls().contains(QStringLiteral("info:") + platform::localizedString(QString(kTrashingKey))));
}

} // namespace
