/*
 * Runs the move-to-folder side of removal on real temporary files and checks the disk, the
 * reported counts and the undo records together. A typical test builds duplicate groups with
 * file(), where the number names the group and the flag marks a copy for removal, passes
 * moveTo(dest) to run(), and then reads the returned engine along with the shared records, sheet
 * and alerts. A second fixture repeats this against a folder on another file system, where a move
 * becomes a copy and the sources stay. Two tests work without run(): one drives undoMovedItem with
 * a hand-made record, the other kills a forked child in the middle of a copy.
 */
#include "RemovalTestSupport.h"

#include "removal/QVRemoveErrorCodes.h"

#include <QCoreApplication>
#include <QDirIterator>

#include <cerrno>

#include <sys/mount.h>
#include <sys/wait.h>

#include <csignal>

#include "platform/files/FileOps.h"

using namespace removaltest;

namespace {

class MovePassTest : public RemovalTest
{
protected:
    // Lies in the same temporary tree as the sources, so moves into it stay on one file system.
    QString destination() { return tree.createDir(QStringLiteral("dest")); }
};

TEST_F(MovePassTest, MovesOnTheSameVolumeAndRecordsForUndo)
{
    // The unmarked copy shares group 1 with the marked one, so the group keeps a copy after the
    // move.
    file(QStringLiteral("keep/a.jpg"), "data", 1, false);
    const QVFoundItemPtr moved = file(QStringLiteral("src/a.jpg"), "data", 1, true);
    const QString oldPath = moved->urlField().toLocalFile();
    const QString dest = destination();

    const auto engine = run(moveTo(dest));

    EXPECT_FALSE(testenv::exists(oldPath));
    EXPECT_EQ(testenv::contents(dest + QStringLiteral("/a.jpg")), "data");
    EXPECT_TRUE(moved->isRemoved());
    EXPECT_EQ(engine->removedArray(), std::vector<QVFoundItemPtr>{moved});
    ASSERT_EQ(records->standardUndo().size(), 1);
    EXPECT_EQ(records->standardUndo().first()->oldPosition(), QUrl::fromLocalFile(oldPath));
    EXPECT_EQ(records->standardUndo().first()->currPosition(), QUrl::fromLocalFile(dest + QStringLiteral("/a.jpg")));
    // Handing over the undo records has to come last, after the moves have been recorded. A move
    // passes NO here, while a Photos marking run is expected to pass YES.
    EXPECT_EQ(records->calls().last(), QStringLiteral("implementUndoWithAction:NO"));
    EXPECT_TRUE(sheet->progress().succeded);
    EXPECT_TRUE(sheet->calls().contains(QStringLiteral("stop:on")));
}

TEST_F(MovePassTest, NameClashesAreNumberedPerBaseNameOrLeftInPlace)
{
    struct Case
    {
        bool renameMove;
        QStringList expectedInDest;
        quint64 expectedAlreadyExist;
    };
    // Two spaces separate the base name from the number, so the first clash of a.jpg becomes "a
    // 1.jpg".
    const QString two = QStringLiteral("  ");
    // With renaming, x/a.jpg takes the free name, y and z become numbers 1 and 2, and w/a.png
    // clashes with the file already there. It gets 3 and not 1, because the counter belongs to the
    // base name "a" whatever the extension. Without renaming only x/a.jpg moves and the other
    // three are counted as already existing.
    for (const Case &row : {Case{true,
                                 {QStringLiteral("a.jpg"), QStringLiteral("a") + two + QStringLiteral("1.jpg"),
                                  QStringLiteral("a") + two + QStringLiteral("2.jpg"),
                                  QStringLiteral("a") + two + QStringLiteral("3.png"), QStringLiteral("a.png")},
                                 0},
                            Case{false, {QStringLiteral("a.jpg"), QStringLiteral("a.png")}, 3}}) {
        SCOPED_TRACE(row.renameMove);
        freshWorld();
        // The flag is part of the folder names (dest1 and r1/, then dest0 and r0/), so files left
        // by the first row cannot cause clashes in the second.
        const QString dest = tree.createDir(QStringLiteral("dest%1").arg(row.renameMove));
        const QString prefix = QStringLiteral("r%1/").arg(row.renameMove);
        file(prefix + QStringLiteral("keep/a.jpg"), "jpg", 1, false);
        file(prefix + QStringLiteral("keep/a.png"), "png", 2, false);
        // Already at the destination: never replaced.
        tree.createFile(QStringLiteral("dest%1/a.png").arg(row.renameMove), "theirs");
        std::vector<QVFoundItemPtr> jpgs;
        for (const char *folder : {"x", "y", "z"})
            jpgs.push_back(file(prefix + QString::fromLatin1(folder) + QStringLiteral("/a.jpg"), "jpg", 1, true));
        file(prefix + QStringLiteral("w/a.png"), "png", 2, true);
        QVRemoveChoices choices = moveTo(dest);
        choices.renameMove = row.renameMove;

        const auto engine = run(choices);

        QStringList names = testenv::namesIn(dest);
        names.sort();
        QStringList expected = row.expectedInDest;
        expected.sort();
        EXPECT_EQ(names, expected);
        EXPECT_EQ(testenv::contents(dest + QStringLiteral("/a.png")), "theirs");
        EXPECT_EQ(engine->alreadyExistCount(), row.expectedAlreadyExist);
        // Four files are marked, so 4 are removed with renaming and 4 - 3 = 1 without.
        EXPECT_EQ(engine->removedArray().size(), 4 - row.expectedAlreadyExist);
        // Covers the unmarked copies too: they must still exist and must not be flagged as
        // removed.
        for (const QVFoundItemPtr &item : all)
            EXPECT_EQ(item->isRemoved(), !testenv::exists(item->urlField().toLocalFile()));
        // Skipped files are only counted during the run; the summary alert appears when showErrors
        // is called. Three skips select the plural text, with 3 filled in.
        if (!row.renameMove) {
            engine->showErrors();
            EXPECT_EQ(alertTitles(),
                      QStringList{platform::fillPlaceholders(errorText("same_name_plur"), {QStringLiteral("3")})});
        }
    }
}

// With createFolders the whole absolute source path is rebuilt below the destination, not just the
// last folder. For a destination /t/dest, the file /t/src/2019/a.jpg ends up at
// /t/dest/t/src/2019/a.jpg.
TEST_F(MovePassTest, RecreatesTheFoldersBelowTheDestination)
{
    file(QStringLiteral("keep/a.jpg"), "one", 1, false);
    const QVFoundItemPtr deep = file(QStringLiteral("src/2019/a.jpg"), "one", 1, true);
    file(QStringLiteral("keep/b.jpg"), "two", 2, false);
    const QVFoundItemPtr clash = file(QStringLiteral("other/2019/b.jpg"), "two", 2, true);
    const QString dest = destination();
    // The path is absolute and starts with a slash, so appending it to dest gives the exact place
    // where the rebuilt tree would put this file.
    const QString clashPath = clash->urlField().toLocalFile();
    // Something of that name is already inside the recreated tree.
    QDir().mkpath(dest + clashPath.section(QLatin1Char('/'), 0, -2));
    QFile existing(dest + clashPath);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("theirs");
    existing.close();
    QVRemoveChoices choices = moveTo(dest);
    choices.createFolders = true;
    choices.renameMove = true;

    const auto engine = run(choices);

    const QString deepOld = tree.path(QStringLiteral("src/2019/a.jpg"));
    EXPECT_EQ(testenv::contents(dest + deepOld), "one");
    EXPECT_EQ(testenv::contents(dest + clashPath), "theirs");
    // The numbered copy goes into the destination folder itself.
    EXPECT_EQ(testenv::contents(dest + QStringLiteral("/b  1.jpg")), "two");
    // Only the folders it made, outermost first.
    const QList<QUrl> created = records->createdFolderUndo();
    ASSERT_FALSE(created.isEmpty());
    EXPECT_EQ(created.last(), QUrl::fromLocalFile(dest + tree.path(QStringLiteral("src/2019"))));
    // Each entry must lie inside the one before it, so going through the list backwards meets
    // inner folders before the outer ones that hold them.
    for (int index = 1; index < created.size(); ++index)
        EXPECT_TRUE(created[index].toLocalFile().startsWith(created[index - 1].toLocalFile() + QLatin1Char('/')));
    // This folder was made by the test before the run. Recording it would let an undo claim a
    // folder that the run did not create.
    EXPECT_FALSE(created.contains(QUrl::fromLocalFile(dest + tree.path(QStringLiteral("other/2019")))));
    EXPECT_EQ(engine->removedArray().size(), 2u);
}

TEST_F(MovePassTest, HardLinksReplaceMovedCopiesOrTheFileGoesBack)
{
    // Group 1: one kept copy. Group 2: two unmarked copies, the first serves.
    // Group 3: every copy marked, none stays to link to.
    const QVFoundItemPtr kept = file(QStringLiteral("keep/a"), "aaaa", 1, false);
    const QVFoundItemPtr a = file(QStringLiteral("m/a"), "aaaa", 1, true);
    const QVFoundItemPtr first = file(QStringLiteral("keep/b1"), "bbbb", 2, false);
    file(QStringLiteral("keep/b2"), "bbbb", 2, false);
    const QVFoundItemPtr b = file(QStringLiteral("m/b"), "bbbb", 2, true);
    const QVFoundItemPtr c1 = file(QStringLiteral("m/c1"), "cccc", 3, true);
    const QVFoundItemPtr c2 = file(QStringLiteral("m/c2"), "cccc", 3, true);
    const QString dest = destination();
    QVRemoveChoices choices = moveTo(dest);
    // Asks for a hard link to a kept copy at the old place of each moved file, which is possible
    // only if the group has a copy that stays.
    choices.isCreateAlias = true;

    const auto engine = run(choices);

    // Equal inode numbers show that the old path is a link to the kept copy; a second file with
    // the same bytes would pass a check of contents alone.
    EXPECT_EQ(inodeOf(a->urlField().toLocalFile()), inodeOf(kept->urlField().toLocalFile()));
    EXPECT_EQ(inodeOf(b->urlField().toLocalFile()), inodeOf(first->urlField().toLocalFile()));
    EXPECT_EQ(testenv::contents(dest + QStringLiteral("/a")), "aaaa");
    // No copy of group 3 stays: both went back to where they were.
    EXPECT_EQ(testenv::contents(c1->urlField().toLocalFile()), "cccc");
    EXPECT_EQ(testenv::contents(c2->urlField().toLocalFile()), "cccc");
    EXPECT_FALSE(testenv::exists(dest + QStringLiteral("/c1")));
    EXPECT_FALSE(c1->isRemoved());
    EXPECT_EQ(engine->noKeptCopyCount(), 2u);
    // Files replaced by a link count as removed although their old paths still exist.
    EXPECT_EQ(engine->removedArray(), (std::vector<QVFoundItemPtr>{a, b}));
    // Only a and b leave undo records; the two files of group 3 that went back leave none.
    EXPECT_EQ(records->standardUndo().size(), 2);
    EXPECT_TRUE(alerts->requests().isEmpty());
}

TEST_F(MovePassTest, MoveBackNeverOverwritesAndChecksTheFile)
{
    const QString dest = destination();
    const QString oldPath = tree.createFile(QStringLiteral("src/a"), "mine");
    const QString newPath = dest + QStringLiteral("/a");
    // Plays the part of the move pass by hand, so that undoMovedItem can be tested without a run.
    ASSERT_TRUE(QFile::rename(oldPath, newPath));
    auto record = QVUndoMovedItem::undoItem();
    record->setOldPosition(QUrl::fromLocalFile(oldPath));
    record->setCurrPosition(QUrl::fromLocalFile(newPath));
    QVRemove engine;

    // Someone made a new file at the old place meanwhile.
    tree.createFile(QStringLiteral("src/a"), "new one");
    EXPECT_FALSE(engine.undoMovedItem(*record));
    EXPECT_EQ(testenv::contents(oldPath), "new one");
    EXPECT_EQ(testenv::contents(newPath), "mine");

    // With the old place free again the same record works, so a refused undo must not use it up or
    // alter it.
    QFile::remove(oldPath);
    EXPECT_TRUE(engine.undoMovedItem(*record));
    EXPECT_EQ(testenv::contents(oldPath), "mine");
    EXPECT_FALSE(testenv::exists(newPath));

    // The destination holds another file now: it is not taken for the moved one.
    ASSERT_TRUE(QFile::rename(oldPath, newPath));
    // Set while the moved file is still at newPath, before another file takes that name. The
    // record then describes "mine" (4 bytes), and the later "other" (5 bytes) must be turned down.
    record->setCurrPosition(QUrl::fromLocalFile(newPath));
    QFile::remove(newPath);
    tree.createFile(QStringLiteral("dest/a"), "other");
    EXPECT_FALSE(engine.undoMovedItem(*record));
    EXPECT_EQ(testenv::contents(newPath), "other");
    EXPECT_FALSE(testenv::exists(oldPath));
}

// A folder on another file system (tmpfs): copies, the files stay.
class OtherVolumeTest : public MovePassTest
{
protected:
    // The base setup runs first because the device comparison needs tree. If both folders are on
    // the same device, a move would not have to copy and these tests would prove nothing, so they
    // are skipped.
    void SetUp() override
    {
        MovePassTest::SetUp();
        // The process id keeps test processes running at the same time out of each other's folder.
        m_other = QStringLiteral("/dev/shm/velmora-removal-%1").arg(QCoreApplication::applicationPid());
        if (!QDir().mkpath(m_other) || testenv::statOf(m_other).st_dev == testenv::statOf(tree.root()).st_dev)
            GTEST_SKIP() << "no second file system at /dev/shm";
    }
    void TearDown() override
    {
        // Unmounting has to come before the folder is deleted, since a mount point cannot be
        // removed. MNT_DETACH takes the mount out of the tree even if something still holds it
        // open.
        if (m_mounted)
            ::umount2(qPrintable(m_other), MNT_DETACH);
        QDir(m_other).removeRecursively();
        MovePassTest::TearDown();
    }
    // A small file system of its own, to be filled up.
    bool mountSmall(const char *size)
    {
        // Mounts over the folder made in SetUp. The size string goes to tmpfs as its mount option,
        // and failure, for instance without root, is answered with false so that the caller can
        // skip.
        m_mounted = ::mount("velmora-test", qPrintable(m_other), "tmpfs", 0, size) == 0;
        return m_mounted;
    }
    QString m_other;
    // Set only after a successful mount, so that TearDown does not try to unmount an ordinary
    // folder.
    bool m_mounted = false;
};

TEST_F(OtherVolumeTest, CopiesAndLeavesTheFilesWhereTheyAre)
{
    file(QStringLiteral("keep/a"), "aaaa", 1, false);
    const QVFoundItemPtr a = file(QStringLiteral("m/a"), "aaaa", 1, true);
    QVRemoveChoices choices = moveTo(m_other);
    choices.isCreateAlias = true; // a copy leaves nothing to link

    const auto engine = run(choices);

    EXPECT_EQ(testenv::contents(a->urlField().toLocalFile()), "aaaa");
    EXPECT_EQ(testenv::contents(m_other + QStringLiteral("/a")), "aaaa");
    EXPECT_FALSE(a->isRemoved());
    EXPECT_TRUE(engine->removedArray().empty());
    EXPECT_FALSE(sheet->progress().succeded);
    ASSERT_EQ(records->standardUndo().size(), 1);
    // The copy has its undo record, but the records are not handed over, because no file left its
    // place.
    EXPECT_FALSE(records->calls().contains(QStringLiteral("implementUndoWithAction:NO")));
    EXPECT_TRUE(alerts->requests().isEmpty());
}

// A full disk is an unexpected error: one alert, the run ends, the later
// files are untouched and no half copy stays at the destination.
TEST_F(OtherVolumeTest, FullDiskEndsTheRunWithOneAlert)
{
    if (!mountSmall("size=64k"))
        GTEST_SKIP() << "mounting a small tmpfs takes root";
    std::vector<QVFoundItemPtr> marked;
    for (int index = 0; index < 10; ++index) {
        // Item 4 needs 200 KiB on a 64 KiB volume and must fail, while the others take 100 bytes
        // each. So 0 to 3 are copied, 4 fails and 5 to 9 must not be tried. Each item has its own
        // byte and group, so none is a duplicate of another pair.
        const QByteArray data(index == 4 ? 200 * 1024 : 100, char('a' + index));
        file(QStringLiteral("keep/%1").arg(index), data, index + 1, false);
        marked.push_back(file(QStringLiteral("m/%1").arg(index), data, index + 1, true));
    }

    const auto engine = run(moveTo(m_other));

    EXPECT_EQ(alerts->requestCount(), 1);
    // Only the text before the first placeholder is compared, since what is filled in there
    // depends on the error. value(0) gives an empty string if no alert came, so the check fails
    // without an out-of-range access.
    EXPECT_TRUE(alertTitles().value(0).startsWith(errorText("execution_stopped").section(QStringLiteral("%@"), 0, 0)));
    // It says what was copied before, and that every file stayed in place.
    EXPECT_TRUE(alertTitles().value(0).endsWith(
        platform::fillPlaceholders(errorText("copied_before_stop_plur"), {QStringLiteral("4")})))
        << alertTitles().value(0).toStdString();
    QStringList names = testenv::namesIn(m_other);
    names.sort();
    // Items 5 to 9 would still have fitted, so their absence shows that the run ended at the
    // failure and did not merely skip item 4.
    EXPECT_EQ(names, (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    for (const QVFoundItemPtr &item : marked)
        EXPECT_TRUE(testenv::exists(item->urlField().toLocalFile()));
    EXPECT_EQ(records->standardUndo().size(), 4);
}

// A copy killed half-way leaves no file under the target's name, and the source as it was.
TEST_F(OtherVolumeTest, KillDuringACopyLeavesNoHalfFileAtTheTarget)
{
    // Has to be larger than one copy chunk, or the hook would stop the child when all the data had
    // already been written.
    const QByteArray data(64 * 1024 * 1024, 'k');
    const QString source = tree.createFile(QStringLiteral("big"), data);
    const QString target = m_other + QStringLiteral("/big");
    // The child writes one byte here once its copy is under way, so the parent kills it at a known
    // point instead of after a guessed delay.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave by _exit or by the signal. Returning would run the rest of the test and
    // the fixture's teardown a second time on the same folders.
    if (child == 0) {
        ::close(ready[0]);
        // Stops after its first chunk, to be killed there.
        platform::FileOps::setCopyChunkHookForTesting([fd = ready[1]](qint64) {
            if (::write(fd, "c", 1) != 1)
                ::_exit(4);
            // pause returns after a handled signal, so the loop keeps the child stopped until
            // SIGKILL.
            for (;;)
                ::pause();
        });
        platform::FileOps().copyItem(source, target);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own write end, so if the child dies early the read returns 0
    // instead of blocking forever.
    const bool began = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    // The child is reaped before anything is asserted, so a failed check leaves no process behind
    // and the folder is looked at only after the child is gone.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(began);
    // Shows that the child was killed and did not finish the copy by itself.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(testenv::exists(target));
    // Checks the folder as a whole, because a partial file under some other name would also be a
    // leftover.
    EXPECT_TRUE(testenv::namesIn(m_other).isEmpty()) << testenv::namesIn(m_other).join(u',').toStdString();
    EXPECT_EQ(QFileInfo(source).size(), data.size());
    EXPECT_EQ(testenv::contents(source), data);
}

TEST(RemoveErrorCodesTest, ErrnoMapsOnce)
{
    namespace codes = QVRemoveErrorCodes;
    struct Case
    {
        int errnum;
        bool reading;
        qint64 code;
    };
    // The reading flag picks between two codes for one errno: ENOENT gives 4 or 260, EACCES 513 or
    // 257. Several errnos share a code, as EACCES and EPERM share 513. Those without a code of
    // their own, such as EINTR and EIO, are shifted by kPOSIXCodeBase so that they stay
    // distinguishable.
    for (const Case &row :
         {Case{ENOENT, false, 4}, Case{ENOENT, true, 260}, Case{EACCES, false, 513}, Case{EACCES, true, 257},
          Case{EPERM, false, 513}, Case{ENAMETOOLONG, false, 514}, Case{EINVAL, false, 514}, Case{EILSEQ, true, 258},
          Case{EEXIST, false, 516}, Case{ENOTEMPTY, false, 516}, Case{EBUSY, false, -47}, Case{ETXTBSY, false, -47},
          Case{EROFS, false, 642}, Case{ENOSPC, false, 640}, Case{EXDEV, false, codes::kCrossDevice},
          Case{EINTR, false, codes::kPOSIXCodeBase + EINTR}, Case{EIO, false, codes::kPOSIXCodeBase + EIO}}) {
        SCOPED_TRACE(row.errnum);
        EXPECT_EQ(codes::codeForErrno(row.errnum, row.reading), row.code);
    }
    EXPECT_NE(codes::kCrossDevice, codes::kEndRunSilently);
    // For shifted codes the way back is exact: taking the base off again yields the errno.
    EXPECT_EQ(codes::errnoOfCode(codes::kPOSIXCodeBase + EIO), EIO);
}

} // namespace
