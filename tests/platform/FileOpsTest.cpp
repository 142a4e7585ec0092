/*
 * Runs FileOps against real temporary trees and judges the outcome by inode, contents, mode,
 * mtime, errno and what is left in the folders. Conditions that one disk does not offer are
 * injected: a rename function given to the FileOps constructor answers EINVAL or EXDEV, and a
 * chunk hook changes files while a copy is under way. The hook and the switch for unnamed files
 * are static state of FileOps, so the tests that set them hold a CopySeams, which resets both at
 * the end of the scope. One helper builds the sample tree and another checks it, so their values
 * have to change together.
 */
#include "platform/files/FileOps.h"

#include "FileOpsTestSupport.h"
#include "TestEnv.h"
#include "platform/PathBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using platform::FileError;
using platform::FileOps;

using fileopstest::acrossDevices;
using fileopstest::anyCopyListed;
using fileopstest::CopySeams;

using testenv::contents;
using testenv::exists;
using testenv::namesIn;
using testenv::statOf;

namespace {

// A file system without RENAME_NOREPLACE.
FileOps withoutNoReplace()
{
    // The stub answers EINVAL for each pair and never touches the disk, so a move that succeeds
    // through this object must have been done by some other call than the injected rename.
    return FileOps([](const QByteArray &, const QByteArray &) { return EINVAL; });
}

// Sets access and modification time alike, and stamps a link itself instead of its target. The
// result of the call is dropped, so a failure shows only when a test compares the mtime later.
void setTimes(const QString &path, time_t seconds, long nanoseconds)
{
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ::utimensat(AT_FDCWD, platform::bytesOfPath(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// A folder with a bit of everything that a move must carry over.
void makeSampleTree(testenv::TempTree &tree, const QString &root)
{
    tree.createFile(root + QStringLiteral("/a.txt"), "alpha");
    // 3 * 1048576 + 17 = 3145745 bytes, which is not a whole number of MiB, so a copy made in 1
    // MiB steps has to deal with a short tail of 17 bytes.
    tree.createFile(root + QStringLiteral("/sub/b.bin"), QByteArray(3 * 1024 * 1024 + 17, 'b'));
    // Non-ASCII letters, a space and a percent sign check that names pass through the conversion
    // to path bytes unchanged.
    tree.createFile(root + QStringLiteral("/sub/Grüße 100%.txt"), "umlaut");
    tree.createDir(root + QStringLiteral("/empty"));
    // The target is stored as the relative text "a.txt", so the link finds the file beside it
    // wherever the tree is moved.
    QFile::link(QStringLiteral("a.txt"), tree.path(root + QStringLiteral("/link")));
    QFile::link(QStringLiteral("nowhere"), tree.path(root + QStringLiteral("/dangling")));
    ::chmod(platform::bytesOfPath(tree.path(root + QStringLiteral("/a.txt"))).constData(), 0640);
    setTimes(tree.path(root + QStringLiteral("/a.txt")), 1234567890, 123456789);
    // The folder is stamped after its files exist, because adding an entry updates a folder's
    // mtime. A copy faces the same order: it has to set folder times after filling the folder, or
    // expectSampleTree sees the time of the copy.
    setTimes(tree.path(root + QStringLiteral("/sub")), 1000000000, 5);
}

// Takes an absolute path, while makeSampleTree takes one relative to the temporary tree. Only the
// entries named here are checked, so an extra one, such as the socket in
// FailedCopyLeavesSourceAndNoPartialCopy, does not disturb it. The EXPECT forms let one run report
// several differences.
void expectSampleTree(const QString &root)
{
    EXPECT_EQ(contents(root + QStringLiteral("/a.txt")), QByteArray("alpha"));
    EXPECT_EQ(contents(root + QStringLiteral("/sub/b.bin")), QByteArray(3 * 1024 * 1024 + 17, 'b'));
    EXPECT_EQ(contents(root + QStringLiteral("/sub/Grüße 100%.txt")), QByteArray("umlaut"));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/empty")).isDir());
    // symLinkTarget() answers with an absolute path, so the stored "a.txt" comes back as root +
    // "/a.txt". A link that still led into the old tree would fail here.
    EXPECT_EQ(QFileInfo(root + QStringLiteral("/link")).symLinkTarget(), root + QStringLiteral("/a.txt"));
    // Nothing exists at the target, so the check reads the type of the link itself. Code that
    // followed links while copying would fail on this entry or lose it.
    EXPECT_TRUE(S_ISLNK(statOf(root + QStringLiteral("/dangling")).st_mode));
    const struct stat a = statOf(root + QStringLiteral("/a.txt"));
    // The mask 07777 drops the file type bits from st_mode and keeps the permissions with the
    // setuid, setgid and sticky bits.
    EXPECT_EQ(a.st_mode & 07777, 0640u);
    EXPECT_EQ(a.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(a.st_mtim.tv_nsec, 123456789);
    const struct stat sub = statOf(root + QStringLiteral("/sub"));
    EXPECT_EQ(sub.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(sub.st_mtim.tv_nsec, 5);
}

} // namespace

TEST(FileOpsTest, MoveRenamesWithinADevice)
{
    testenv::TempTree tree;
    const QString from = tree.createFile(QStringLiteral("a/photo.jpg"), "data");
    // Read before the move, while the source path still exists. The number survives a rename,
    // whereas a new file made beside the old one would have a different one.
    const ino_t inode = statOf(from).st_ino;
    const QString to = tree.createDir(QStringLiteral("b")) + QStringLiteral("/photo.jpg");
    FileError error;
    ASSERT_TRUE(FileOps().moveItem(from, to, &error)) << error.text.toStdString();
    EXPECT_FALSE(exists(from));
    EXPECT_EQ(statOf(to).st_ino, inode) << "a rename, not a copy";
    EXPECT_EQ(error.code, 0);
}

// Tries five pairings of source and target, each with the plain FileOps and with the stubbed
// rename, so the refusal must hold in both the direct and the fallback path. Each of the ten runs
// gets its own tree, which keeps the final listing exact.
TEST(FileOpsTest, MovesNeverOverwrite)
{
    struct Row
    {
        const char *name;
        bool sourceIsFolder;
        bool targetIsFolder;
        bool sourceIsLink;
    };
    // The empty folder is the delicate target: a plain POSIX rename of a folder onto it succeeds
    // and replaces it, so a fallback has to find the clash by other means.
    const Row rows[] = {
        {"file onto file", false, false, false},         {"file onto folder", false, true, false},
        {"folder onto empty folder", true, true, false}, {"folder onto file", true, false, false},
        {"link onto file", false, false, true},
    };
    for (const FileOps &ops : {FileOps(), withoutNoReplace()}) {
        for (const Row &r : rows) {
            testenv::TempTree tree;
            const QString from = tree.path(QStringLiteral("from")), to = tree.path(QStringLiteral("to"));
            // The link points at a name that does not exist. A check of the source that followed
            // links would take it for missing and report ENOENT instead of EEXIST.
            if (r.sourceIsLink)
                QFile::link(QStringLiteral("elsewhere"), from);
            else if (r.sourceIsFolder)
                tree.createFile(QStringLiteral("from/inner"), "source");
            else
                tree.createFile(QStringLiteral("from"), "source");
            if (r.targetIsFolder)
                tree.createDir(QStringLiteral("to"));
            else
                tree.createFile(QStringLiteral("to"), "target");

            FileError error;
            EXPECT_FALSE(ops.moveItem(from, to, &error)) << r.name;
            EXPECT_EQ(error.code, EEXIST) << r.name << ": " << error.text.toStdString();
            EXPECT_TRUE(exists(from)) << r.name;
            // An empty target folder must stay empty, which also rules out that "inner" or the
            // source itself was moved into it.
            if (r.targetIsFolder)
                EXPECT_TRUE(namesIn(to).isEmpty()) << r.name;
            else
                EXPECT_EQ(contents(to), QByteArray("target")) << r.name;
            EXPECT_EQ(namesIn(tree.root()), (QStringList{"from", "to"})) << r.name << ": nothing left over";
        }
    }
}

// With the injected rename refusing everything, files and folders must still be moved by the
// fallback. The unchanged inode shows that the file was not copied on the way.
TEST(FileOpsTest, WithoutTheNoReplaceFlagStillMoves)
{
    testenv::TempTree tree;
    const FileOps ops = withoutNoReplace();
    const QString file = tree.createFile(QStringLiteral("file.txt"), "data");
    const ino_t inode = statOf(file).st_ino;
    ASSERT_TRUE(ops.moveItem(file, tree.path(QStringLiteral("moved.txt"))));
    EXPECT_EQ(statOf(tree.path(QStringLiteral("moved.txt"))).st_ino, inode);
    EXPECT_FALSE(exists(file));

    // Folders are tried separately because a file can be moved by hard link and unlink, but a
    // folder cannot be hard-linked on Linux.
    tree.createFile(QStringLiteral("folder/inner"), "x");
    ASSERT_TRUE(ops.moveItem(tree.path(QStringLiteral("folder")), tree.path(QStringLiteral("moved folder"))));
    EXPECT_EQ(contents(tree.path(QStringLiteral("moved folder/inner"))), QByteArray("x"));
    EXPECT_FALSE(exists(tree.path(QStringLiteral("folder"))));

    // A folder into itself is refused for what it is, not "worked around".
    FileError error;
    EXPECT_FALSE(ops.moveItem(tree.path(QStringLiteral("moved folder")),
                              tree.path(QStringLiteral("moved folder/deeper")), &error));
    // The stub's own answer is EINVAL too, so this code alone does not tell a missing flag from a
    // folder moved into itself. The listing that follows adds that "deeper" was not created.
    EXPECT_EQ(error.code, EINVAL);
    EXPECT_EQ(namesIn(tree.path(QStringLiteral("moved folder"))), QStringList{"inner"});
}

TEST(FileOpsTest, MoveAcrossDevicesCopiesThenRemovesTheSource)
{
    testenv::TempTree tree;
    makeSampleTree(tree, QStringLiteral("src/Album"));
    const QString from = tree.path(QStringLiteral("src/Album"));
    const QString folder = tree.createDir(QStringLiteral("dest"));
    const QString to = folder + QStringLiteral("/Album");

    FileError error;
    // Only a rename that starts at exactly this path gets EXDEV; other renames are really carried
    // out, so the object must be built with the same path that is moved. A finished copy can
    // therefore still be renamed into place.
    ASSERT_TRUE(acrossDevices(from).moveItem(from, to, &error)) << error.text.toStdString();
    EXPECT_FALSE(exists(from));
    expectSampleTree(to);
    EXPECT_EQ(namesIn(folder), QStringList{"Album"}) << "no temporary copy left";

    // A single file takes the same road.
    const QString file = tree.createFile(QStringLiteral("src/single.txt"), "one");
    // 999 ns is below one microsecond, so a copy that kept times only to the microsecond would
    // give 0 and fail the last check.
    setTimes(file, 1500000000, 999);
    ASSERT_TRUE(acrossDevices(file).moveItem(file, folder + QStringLiteral("/single.txt"), &error));
    EXPECT_FALSE(exists(file));
    EXPECT_EQ(contents(folder + QStringLiteral("/single.txt")), QByteArray("one"));
    EXPECT_EQ(statOf(folder + QStringLiteral("/single.txt")).st_mtim.tv_nsec, 999);
}

// Here the target exists before the move begins. Both files must keep their contents, and the
// listing shows that no temporary copy stays beside the old file.
TEST(FileOpsTest, MoveAcrossDevicesNeverOverwrites)
{
    testenv::TempTree tree;
    const QString from = tree.createFile(QStringLiteral("src/a.txt"), "new");
    const QString to = tree.createFile(QStringLiteral("dest/a.txt"), "old");
    FileError error;
    EXPECT_FALSE(acrossDevices(from).moveItem(from, to, &error));
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_EQ(contents(from), QByteArray("new"));
    EXPECT_EQ(contents(to), QByteArray("old"));
    EXPECT_EQ(namesIn(tree.path(QStringLiteral("dest"))), QStringList{"a.txt"});
}

// The name is taken while the copy is made: the copy goes, the source stays,
// the other file is kept, and the clash is told as EEXIST (callers number
// the name on it). Copied or moved, nameless until complete or not.
TEST(FileOpsTest, ANameTakenDuringTheCopyIsNeverReplaced)
{
    // The two loops give four runs: copy and move, each with unnamed files allowed and with a
    // temporary name forced.
    for (const bool unnamed : {true, false}) {
        for (const bool move : {false, true}) {
            SCOPED_TRACE(std::string(move ? "move" : "copy") + (unnamed ? ", unnamed file" : ", temporary name"));
            testenv::TempTree tree;
            // Declared after the tree and so destroyed before it: the hook, which captures the
            // tree by reference, is cleared while the tree still exists.
            const CopySeams seams(unnamed);
            const QByteArray data(3 * 1024 * 1024 + 5, 'n');
            const QString from = tree.createFile(QStringLiteral("src/a.bin"), data);
            const QString folder = tree.createDir(QStringLiteral("dest"));
            const QString to = folder + QStringLiteral("/a.bin");
            bool taken = false;
            FileOps::setCopyChunkHookForTesting([&](qint64) {
                // std::exchange returns the old value, so the first call sees false and creates
                // the rival file, and later calls see true and do nothing.
                if (!std::exchange(taken, true))
                    tree.createFile(QStringLiteral("dest/a.bin"), "someone else's");
            });

            FileError error;
            // A move needs the EXDEV seam, since an ordinary rename would finish without copying
            // and the hook would never run.
            EXPECT_FALSE(move ? acrossDevices(from).moveItem(from, to, &error) : FileOps().copyItem(from, to, &error));
            // Confirms the premise that the hook ran, so the clash arose during the copy and not
            // before it.
            EXPECT_TRUE(taken);
            EXPECT_EQ(error.code, EEXIST) << error.text.toStdString();
            EXPECT_TRUE(error.text.contains(to)) << error.text.toStdString();
            EXPECT_EQ(contents(from), data);
            EXPECT_EQ(contents(to), QByteArray("someone else's"));
            EXPECT_EQ(namesIn(folder), QStringList{"a.bin"});
            // True only when the list file itself is gone, because anyCopyListed() tests for the
            // file's existence and not for entries in it.
            EXPECT_FALSE(anyCopyListed());
        }
    }
}

// The source grows while it is copied: the copy is incomplete, so it goes,
// and the source stays as it now is.
TEST(FileOpsTest, ACopyThatFailsMidwayLeavesNothing)
{
    for (const bool unnamed : {true, false}) {
        for (const bool move : {false, true}) {
            SCOPED_TRACE(std::string(move ? "move" : "copy") + (unnamed ? ", unnamed file" : ", temporary name"));
            testenv::TempTree tree;
            const CopySeams seams(unnamed);
            // 2 * 1048576 + 1 = 2097153 bytes, so after the first MiB there are still 1048577
            // bytes to copy when the source grows.
            const QByteArray data(2 * 1024 * 1024 + 1, 'g');
            const QString from = tree.createFile(QStringLiteral("src/a.bin"), data);
            const QString folder = tree.createDir(QStringLiteral("dest"));
            FileOps::setCopyChunkHookForTesting([&](qint64 copied) {
                // The argument is taken as the running total of copied bytes, and the equality
                // makes the source grow once. If the chunk size changed so that the total skipped
                // 1048576, nothing would be appended and the copy would succeed.
                if (copied == 1024 * 1024) {
                    // Closed at the end of this block, which flushes the added bytes to disk
                    // before the copy goes on.
                    QFile grown(from);
                    // A failed ASSERT in a lambda returns from the lambda only, so the copy would
                    // carry on and the later checks would fail as well.
                    ASSERT_TRUE(grown.open(QIODevice::Append));
                    grown.write("more");
                }
            });

            FileError error;
            const QString to = folder + QStringLiteral("/a.bin");
            EXPECT_FALSE(move ? acrossDevices(from).moveItem(from, to, &error) : FileOps().copyItem(from, to, &error));
            EXPECT_EQ(error.code, EIO) << error.text.toStdString();
            // The four added bytes must still be there: a failed copy or move neither removes the
            // source nor cuts it back to its old length.
            EXPECT_EQ(contents(from), data + "more");
            EXPECT_TRUE(namesIn(folder).isEmpty()) << namesIn(folder).join(u',').toStdString();
            EXPECT_FALSE(anyCopyListed());
        }
    }
}

// A file keeps its bytes, mode and times (nanoseconds) whichever way it is
// made, and nothing stays listed once it is in place.
TEST(FileOpsTest, CopiedFilesKeepModeAndTimesEitherWay)
{
    for (const bool unnamed : {true, false}) {
        for (const bool move : {false, true}) {
            SCOPED_TRACE(std::string(move ? "move" : "copy") + (unnamed ? ", unnamed file" : ", temporary name"));
            testenv::TempTree tree;
            const CopySeams seams(unnamed);
            const QByteArray data(1024 * 1024 + 3, 'm');
            const QString from = tree.createFile(QStringLiteral("src/a.bin"), data);
            ::chmod(platform::bytesOfPath(from).constData(), 0640);
            // Stamped after the contents are written, because writing would set the mtime to the
            // present.
            setTimes(from, 1234567890, 123456789);
            const QString folder = tree.createDir(QStringLiteral("dest"));
            const QString to = folder + QStringLiteral("/a.bin");

            FileError error;
            ASSERT_TRUE(move ? acrossDevices(from).moveItem(from, to, &error) : FileOps().copyItem(from, to, &error))
                << error.text.toStdString();
            // The source must be gone after a move and still there after a copy.
            EXPECT_EQ(exists(from), !move);
            EXPECT_EQ(contents(to), data);
            const struct stat st = statOf(to);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
            EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
            EXPECT_EQ(namesIn(folder), QStringList{"a.bin"});
            EXPECT_FALSE(anyCopyListed());
        }
    }
}

// Puts an entry that cannot be copied deep in the tree, so the move fails with part of the work
// possibly done, and then checks that the source is whole and the destination empty. The second
// half repeats this with a destination whose parent is missing.
TEST(FileOpsTest, FailedCopyLeavesSourceAndNoPartialCopy)
{
    testenv::TempTree tree;
    makeSampleTree(tree, QStringLiteral("src/Album"));
    // A socket cannot be copied; the move must fail as a whole.
    const QString socketPath = tree.path(QStringLiteral("src/Album/sub/zz.sock"));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray encodedSocket = platform::bytesOfPath(socketPath);
    // sun_path is a short fixed array. The strict comparison leaves at least one byte of the
    // zeroed struct after the path, which ends the string; a very long temporary path stops the
    // test here.
    ASSERT_LT(size_t(encodedSocket.size()), sizeof address.sun_path);
    ::memcpy(address.sun_path, encodedSocket.constData(), size_t(encodedSocket.size()));
    // Binding creates the socket's entry in the file system, which also changes the mtime of
    // "sub".
    ASSERT_EQ(::bind(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address), 0);
    setTimes(tree.path(QStringLiteral("src/Album/sub")), 1000000000, 5); // the socket touched the folder

    const QString from = tree.path(QStringLiteral("src/Album"));
    const QString folder = tree.createDir(QStringLiteral("dest"));
    FileError error;
    EXPECT_FALSE(acrossDevices(from).moveItem(from, folder + QStringLiteral("/Album"), &error));
    // Only some error with a text is required, as the exact errno is not part of what this test
    // fixes.
    EXPECT_NE(error.code, 0);
    EXPECT_FALSE(error.text.isEmpty());
    expectSampleTree(from);
    EXPECT_TRUE(namesIn(folder).isEmpty()) << namesIn(folder).join(u',').toStdString();
    ::close(fd);

    // A destination folder that does not exist: nothing is made, nothing lost.
    EXPECT_FALSE(acrossDevices(from).moveItem(from, tree.path(QStringLiteral("missing/Album")), &error));
    EXPECT_EQ(error.code, ENOENT);
    expectSampleTree(from);
    EXPECT_FALSE(exists(tree.path(QStringLiteral("missing"))));
}

TEST(FileOpsTest, CopyKeepsTheSourceAndNeverOverwrites)
{
    testenv::TempTree tree;
    makeSampleTree(tree, QStringLiteral("Album"));
    const QString from = tree.path(QStringLiteral("Album"));
    const QString to = tree.path(QStringLiteral("Copy"));
    FileError error;
    ASSERT_TRUE(FileOps().copyItem(from, to, &error)) << error.text.toStdString();
    expectSampleTree(from);
    expectSampleTree(to);
    // Different inodes show that the copy has its own data and is not a hard link to the source.
    EXPECT_NE(statOf(from + QStringLiteral("/a.txt")).st_ino, statOf(to + QStringLiteral("/a.txt")).st_ino);

    const QString taken = tree.createFile(QStringLiteral("taken.txt"), "keep");
    EXPECT_FALSE(FileOps().copyItem(from + QStringLiteral("/a.txt"), taken, &error));
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_EQ(contents(taken), QByteArray("keep"));

    // The target lies two levels inside the source, so comparing the target's direct parent with
    // the source would not be enough to catch it.
    EXPECT_FALSE(FileOps().copyItem(from, from + QStringLiteral("/sub/inside"), &error));
    EXPECT_EQ(error.code, EINVAL) << "a folder into itself would never end";
    EXPECT_EQ(namesIn(tree.root()), (QStringList{"Album", "Copy", "taken.txt"}));
}

TEST(FileOpsTest, HardLinksNeverOverwrite)
{
    testenv::TempTree tree;
    const QString kept = tree.createFile(QStringLiteral("kept.jpg"), "photo");
    const QString link = tree.path(QStringLiteral("old place.jpg"));
    FileError error;
    ASSERT_TRUE(FileOps().createHardLink(kept, link, &error));
    EXPECT_EQ(statOf(kept).st_ino, statOf(link).st_ino);
    // A new file has a link count of 1, and the second name raises it to 2.
    EXPECT_EQ(statOf(kept).st_nlink, nlink_t(2));

    const QString other = tree.createFile(QStringLiteral("other.jpg"), "other");
    EXPECT_FALSE(FileOps().createHardLink(kept, other, &error));
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_EQ(contents(other), QByteArray("other"));

    EXPECT_FALSE(FileOps().createHardLink(tree.path(QStringLiteral("missing")), tree.path(QStringLiteral("x")), &error));
    EXPECT_EQ(error.code, ENOENT);
    // ENOENT does not say which of the two paths is missing, so the text has to name it.
    EXPECT_TRUE(error.text.contains(QStringLiteral("missing"))) << error.text.toStdString();
}

TEST(FileOpsTest, CreatesFoldersWithParents)
{
    testenv::TempTree tree;
    tree.createDir(QStringLiteral("a"));
    QStringList created;
    FileError error;
    ASSERT_TRUE(FileOps().createFolderWithParents(tree.path(QStringLiteral("a/b/c")), &error, &created));
    // Lists only the folders made by this call, parents first: "a" existed already and is left
    // out.
    EXPECT_EQ(created, (QStringList{tree.path(QStringLiteral("a/b")), tree.path(QStringLiteral("a/b/c"))}));
    // Emptied by the test itself, so that an empty list after the next call shows that nothing was
    // added.
    created.clear();
    // Folders that exist already count as success, and the trailing slash must not produce an
    // extra, empty component.
    ASSERT_TRUE(FileOps().createFolderWithParents(tree.path(QStringLiteral("a/b/c/")), &error, &created));
    EXPECT_TRUE(created.isEmpty());

    // A folder reached through a link is fine; a file in the way is not.
    QFile::link(tree.path(QStringLiteral("a")), tree.path(QStringLiteral("link")));
    // Both out parameters may be omitted. "link" leads to "a", so the new folder appears as a/b/d.
    EXPECT_TRUE(FileOps().createFolderWithParents(tree.path(QStringLiteral("link/b/d"))));
    EXPECT_TRUE(QFileInfo(tree.path(QStringLiteral("a/b/d"))).isDir());
    tree.createFile(QStringLiteral("file"), "x");
    EXPECT_FALSE(FileOps().createFolderWithParents(tree.path(QStringLiteral("file/sub")), &error));
    EXPECT_EQ(error.code, ENOTDIR);
    // A relative path is refused outright, so the result never depends on the current directory.
    EXPECT_FALSE(FileOps().createFolderWithParents(QStringLiteral("relative/path"), &error));
    EXPECT_EQ(error.code, EINVAL);
}

TEST(FileOpsTest, RemoveNeverFollowsLinks)
{
    testenv::TempTree tree;
    tree.createFile(QStringLiteral("outside/precious.txt"), "keep");
    tree.createFile(QStringLiteral("doomed/a.txt"), "x");
    // Removal has to unlink this entry itself. Descending through it would delete precious.txt
    // outside the doomed folder.
    QFile::link(tree.path(QStringLiteral("outside")), tree.path(QStringLiteral("doomed/link to outside")));
    FileError error;
    ASSERT_TRUE(FileOps().removeItem(tree.path(QStringLiteral("doomed")), &error)) << error.text.toStdString();
    EXPECT_FALSE(exists(tree.path(QStringLiteral("doomed"))));
    EXPECT_EQ(contents(tree.path(QStringLiteral("outside/precious.txt"))), QByteArray("keep"));
    // Removing what is already gone is an error with ENOENT, not a silent success.
    EXPECT_FALSE(FileOps().removeItem(tree.path(QStringLiteral("doomed")), &error));
    EXPECT_EQ(error.code, ENOENT);
}
