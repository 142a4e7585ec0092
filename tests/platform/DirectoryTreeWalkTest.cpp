// The walk the event stream watches folders and rebuilds a start's history
// with: paths past PATH_MAX are walked as the index walks them.
#include "platform/events/DirectoryTreeWalk.h"

#include "TestEnv.h"
#include "platform/PathBytes.h"

#include <QFile>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps items and sizes in step, one entry each per item, in the order the walk reports them, so
// the test can compare whole vectors.
class CollectingVisitor : public platform::DirectoryTreeWalk::Visitor
{
public:
    bool enterFolder(const std::string &) override { return true; }
    void folderUnreadable(const std::string &path) override { unreadable.push_back(path); }
    void item(const std::string &folder, std::string_view name, unsigned char, const struct stat *st) override
    {
        items.push_back(platform::DirectoryTreeWalk::childPath(folder, name));
        // -1 marks an item that came without a stat; the files of the test are 1 byte long, so it
        // can't pass for a real size.
        sizes.push_back(st ? st->st_size : -1);
    }
    bool wantsItemStat() const override { return true; }

    std::vector<std::string> items;
    std::vector<off_t> sizes;
    std::vector<std::string> unreadable;
};

} // namespace

TEST(DirectoryTreeWalkTest, FoldersPastPathMaxAreWalked)
{
    testenv::TempTree tree;
    const std::string name(100, 'd');
    const std::string top = platform::bytesOfPath(tree.root()).toStdString();
    // The tree is built through descriptors, one name at a time, because a system call given the
    // whole path would fail with ENAMETOOLONG once it passes PATH_MAX.
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string path = top;
    std::vector<std::string> expected;
    for (int level = 0; level < 60; ++level) {
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        // Takes over the new descriptor before the check, so one folder is open at a time however
        // deep the tree gets.
        fd = next;
        ASSERT_GE(fd, 0);
        path += '/' + name;
        const int file = ::openat(fd, "f.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        ASSERT_EQ(::write(file, "x", 1), 1);
        ::close(file);
        expected.push_back(path + "/f.txt");
    }
    ::close(fd);
    // Each level adds 101 bytes, so 60 levels make 6060, well past the 4096 of PATH_MAX on Linux.
    ASSERT_GT(expected.back().size(), size_t(PATH_MAX));

    struct stat st = {};
    ASSERT_EQ(::stat(top.c_str(), &st), 0);
    CollectingVisitor visitor;
    ASSERT_TRUE(platform::DirectoryTreeWalk::walk(top, st.st_dev, visitor));
    // expected holds just the files, from the top down: a folder reported through item, or a
    // deeper file reported first, would fail here.
    EXPECT_EQ(visitor.items, expected) << "every level, the deepest included";
    EXPECT_EQ(visitor.sizes, std::vector<off_t>(expected.size(), 1));
    EXPECT_TRUE(visitor.unreadable.empty());
    testenv::emptyFolder(tree.root());
}
