#include "ResultLiveIndexSupport.h"

using namespace resulttest;

namespace {

using ResultLiveIndexTest = LiveIndexTest;

TEST_F(ResultLiveIndexTest, AMarkSurvivesOnTheSameItemWhileTheWatcherBringsChangesAndGroupsFollowTheDisk)
{
    write("a.txt", "alpha alpha alpha");
    write("sub/a-copy.txt", "alpha alpha alpha");
    write("b.bin", "bravo");
    write("sub/b-copy.bin", "bravo");
    write("c.txt", "charlie charlie");

    startRegistry();

    const QList<QStringList> first{{"a.txt", "sub/a-copy.txt"}, {"b.bin", "sub/b-copy.bin"}};
    ASSERT_TRUE(waitForGroups(first)) << heldGroups().size();
    const QVFoundItemPtr marked = heldItem("sub/a-copy.txt");
    ASSERT_TRUE(marked);
    marked->setIsMarked(true);
    EXPECT_EQ(storedGroupRows(), 4);

    // A copy of c comes, a copy of b goes; the watcher brings both.
    write("c-copy.txt", "charlie charlie");
    ASSERT_TRUE(QFile::remove(folder + "/sub/b-copy.bin"));
    const QList<QStringList> second{{"a.txt", "sub/a-copy.txt"}, {"c-copy.txt", "c.txt"}};
    ASSERT_TRUE(waitForGroups(second)) << heldGroups().size();
    EXPECT_EQ(heldItem("sub/a-copy.txt"), marked);
    EXPECT_TRUE(marked->isMarked());
    EXPECT_EQ(storedGroupRows(), 4) << "the index holds exactly the listed groups";
}

} // namespace
