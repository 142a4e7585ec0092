// Opening below a folder's descriptor: any depth, no symbolic link on the way.
#include "platform/files/OpenBelow.h"
#include "platform/PathBytes.h"
#include "platform/files/PseudoFileSystems.h"

#include "TestEnv.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Removes a chain made by testenv::makeChain() (and a file at its bottom), bottom up.
void removeChain(int fd, const std::string &name, int levels, const char *file)
{
    // The chain's bottom holds one file, which is removed by its bare name. A failed unlinkat is
    // ignored, so a file that was never made does not matter.
    if (levels == 0) {
        ::unlinkat(fd, file, 0);
        return;
    }
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A level that can't be opened ends the removal quietly, and the folders above it then stay
    // too, as they are not empty.
    if (next < 0)
        return;
    // The content goes first because AT_REMOVEDIR removes only an empty folder. Each step passes a
    // single name to a descriptor, so no path grows with depth. One descriptor per level stays
    // open until the recursion returns: 40 levels hold 40 at once.
    removeChain(next, name, levels - 1, file);
    ::close(next);
    ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
}

class OpenBelowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The tree is a member, built before SetUp runs, so its folder can be opened here.
        root = ::open(platform::bytesOfPath(tree.root()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    // Runs before the members are destroyed, so the descriptor is closed while the tree object
    // still exists.
    void TearDown() override { ::close(root); }
    testenv::TempTree tree;
    int root = -1;
};

} // namespace

TEST_F(OpenBelowTest, OpensAPathFarLongerThanPathMax)
{
    // 200 bytes is below the usual limit of 255 for one name, so only the length of the whole path
    // is out of bounds.
    const std::string name(200, 'n');
    const int levels = 40; // 8,040 bytes
    const int bottom = testenv::makeChain(root, name.c_str(), levels);
    ASSERT_GE(bottom, 0);
    // The file is made through the bottom folder's descriptor, as its full path would be too long
    // for a plain open.
    const int file = ::openat(bottom, "f.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "deep", 4), 4);
    ::close(file);
    ::close(bottom);

    std::string relative;
    for (int i = 0; i < levels; ++i)
        relative += name + '/';
    // 40 times 201 bytes (name and slash) is 8,040, and the file name makes it 8,045, against a
    // PATH_MAX of 4,096 on Linux.
    relative += "f.txt";
    ASSERT_GT(relative.size(), size_t(PATH_MAX));
    const int fd = platform::openBelow(root, relative, O_RDONLY);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    // Zero-filled and longer than the content, so the four bytes read are followed by a terminator
    // and can be compared as a string.
    char buffer[8] = {};
    EXPECT_EQ(::read(fd, buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "deep");
    ::close(fd);
    // A single name longer than PATH_MAX is no path at all.
    EXPECT_EQ(platform::openBelow(root, std::string(PATH_MAX + 10, 'x'), O_RDONLY), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    removeChain(root, name, levels, "f.txt");
}

TEST_F(OpenBelowTest, NoSymbolicLinkIsFollowedOnTheWay)
{
    // Both links made below have relative targets that exist inside the tree, so a failed open
    // comes from refusing the link and not from a missing target.
    tree.createFile(QStringLiteral("real/inner/f.txt"), "x");
    ASSERT_EQ(::symlinkat("real", root, "link"), 0);
    const int real = ::openat(root, "real", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::symlinkat("inner/f.txt", real, "fileLink"), 0);
    ::close(real);
    const int good = platform::openBelow(root, "real/inner/f.txt", O_RDONLY);
    EXPECT_GE(good, 0);
    ::close(good);
    // A link in the middle: refused where the kernel can tell (openat2).
    struct stat st;
    const int throughLink = platform::openBelow(root, "link/inner/f.txt", O_RDONLY);
    // Success here means that the link was followed. The skip also returns from the test, so the
    // checks further down run only where the open was refused.
    if (throughLink >= 0) {
        ::close(throughLink);
        GTEST_SKIP() << "this kernel has no openat2: only the last part is guarded";
    }
    EXPECT_EQ(errno, ELOOP);
    // A link at the end: refused always.
    EXPECT_EQ(platform::openBelow(root, "real/fileLink", O_RDONLY), -1);
    EXPECT_EQ(errno, ELOOP);
    // AT_SYMLINK_NOFOLLOW looks at the link itself, showing that the refused open left it in
    // place.
    EXPECT_EQ(::fstatat(root, "link", &st, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_EQ(platform::openBelow(root, "", O_RDONLY), -1);
}

// lstat past PATH_MAX: the item itself is examined without following it, the
// folders on the way as lstat would (a link among them is followed).
TEST_F(OpenBelowTest, LstatOfAPathLongerThanPathMaxAnswersAsLstatWould)
{
    const std::string name(200, 'n');
    const int levels = 40;
    const int bottom = testenv::makeChain(root, name.c_str(), levels);
    ASSERT_GE(bottom, 0);
    const int file = ::openat(bottom, "f.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "deep", 4), 4);
    ::close(file);
    // The target is resolved from the folder holding the link, so it stays short however deep that
    // folder is.
    ASSERT_EQ(::symlinkat("f.txt", bottom, "link"), 0);
    ::close(bottom);
    const std::string top = platform::bytesOfPath(tree.root()).toStdString();
    // A link to the folder that contains it: every long path built below passes through it, so
    // each successful call also proves that links on the way are followed.
    ASSERT_EQ(::symlink(top.c_str(), (top + "/up").c_str()), 0);

    std::string path = top + "/up";
    for (int i = 0; i < levels; ++i)
        path += '/' + name;
    ASSERT_GT(path.size(), size_t(PATH_MAX));
    struct stat status = {};
    struct stat shortStatus = {};
    ASSERT_EQ(::lstat(top.c_str(), &shortStatus), 0);
    EXPECT_EQ(platform::lstatAnyLength(top.c_str(), &status), 0) << "a short path as lstat";
    // Equal inode numbers show that both calls examined the same folder.
    EXPECT_EQ(status.st_ino, shortStatus.st_ino);

    EXPECT_EQ(platform::lstatAnyLength((path + "/f.txt").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_size, 4);
    EXPECT_EQ(platform::lstatAnyLength((path + "/link").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the last part is not followed";
    // The error number is the return value here, with 0 for success, unlike lstat with its -1 and
    // errno. openAnyLength, further down, does use -1 and errno.
    EXPECT_EQ(platform::lstatAnyLength((path + "/missing").c_str(), &status), ENOENT);
    // A regular file used as a folder gives ENOTDIR, which must stay distinct from the ENOENT of a
    // missing name.
    EXPECT_EQ(platform::lstatAnyLength((path + "/f.txt/under").c_str(), &status), ENOTDIR);
    // One name of 4,106 bytes has no slash at which it could be split into shorter steps.
    EXPECT_EQ(platform::lstatAnyLength(("/" + std::string(PATH_MAX + 10, 'x')).c_str(), &status), ENAMETOOLONG);

    // stat and open the same way, the last part followed as they do.
    EXPECT_EQ(platform::statAnyLength((path + "/link").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // Four bytes is the size of the file's content. The link's own size would be 5, the length of
    // its target "f.txt".
    EXPECT_EQ(status.st_size, 4);
    const int opened = platform::openAnyLength((path + "/link").c_str(), O_RDONLY);
    ASSERT_GE(opened, 0);
    char content[8] = {};
    EXPECT_EQ(::read(opened, content, sizeof content), 4);
    EXPECT_STREQ(content, "deep");
    ::close(opened);
    // O_NOFOLLOW concerns the last part only: the link near the top of the path is no obstacle.
    EXPECT_EQ(platform::openAnyLength((path + "/link").c_str(), O_RDONLY | O_NOFOLLOW), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(platform::openAnyLength((path + "/missing").c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    const int shortOpen = platform::openAnyLength(top.c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_GE(shortOpen, 0) << "a short path as open";
    ::close(shortOpen);
    ::unlink((top + "/up").c_str());
    std::string below;
    // No slash before the first name, so the path is relative to root: 40 names and 39 slashes,
    // 8,039 bytes. It leaves out the "up" link, as openBelow may refuse links on the way.
    for (int i = 0; i < levels; ++i)
        below += (i ? "/" : "") + name;
    // removeChain removes one file at the bottom. The extra link has to go first, or the deepest
    // folder would not be empty and the whole chain would stay.
    const int folder = platform::openBelow(root, below, O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    ::unlinkat(folder, "link", 0);
    ::close(folder);
    removeChain(root, name, levels, "f.txt");
}

TEST(PseudoFileSystemsTest, ProcAndSysfsArePseudoAUserFolderIsNot)
{
    testenv::TempTree tree;
    const struct
    {
        QByteArray path;
        bool pseudo;
    } cases[] = {{"/proc", true}, {"/proc/self", true}, {"/sys", true}, {platform::bytesOfPath(tree.root()), false}};
    for (const auto &c : cases) {
        const int fd = ::open(c.path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Only the pseudo entries may be absent; the user folder has to open, or the assertion
        // below fails.
        if (fd < 0 && c.pseudo)
            continue; // not mounted here
        ASSERT_GE(fd, 0) << c.path.constData();
        EXPECT_EQ(platform::isPseudoFileSystem(fd), c.pseudo) << c.path.constData();
        ::close(fd);
    }
    EXPECT_FALSE(platform::isPseudoFileSystem(-1)) << "cannot be told: not pseudo";
}
