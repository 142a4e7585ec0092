#include "ResultLiveIndexSupport.h"

#include <QDateTime>

using namespace resulttest;

namespace {

class ResultLiveIndexTest : public LiveIndexTest
{
protected:
    // Groups a and b, and c alone.
    void writeTwoGroupsAndAUniqueFile()
    {
        write("a.txt", "alpha alpha alpha");
        write("sub/a-copy.txt", "alpha alpha alpha");
        write("b.bin", "bravo");
        write("sub/b-copy.bin", "bravo");
        write("c.txt", "charlie charlie");
    }
};

TEST_F(ResultLiveIndexTest, AMarkSurvivesOnTheSameItemWhileTheWatcherBringsChangesAndGroupsFollowTheDisk)
{
    writeTwoGroupsAndAUniqueFile();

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

// A quit and a launch over a tree that did not change: the stored groups
// show, the catch-up search finds them again, and the index file is left as
// it was, down to its time (what "Index updated" shows).
TEST_F(ResultLiveIndexTest, ALaunchOverAnUnchangedTreeLeavesTheIndexFileUntouched)
{
    writeTwoGroupsAndAUniqueFile();
    startRegistry();
    const QList<QStringList> groups{{"a.txt", "sub/a-copy.txt"}, {"b.bin", "sub/b-copy.bin"}};
    ASSERT_TRUE(waitForGroups(groups));
    const QString database = record->databasePath();
    stopRegistry();
    ASSERT_TRUE(platform::standardUserDefaults().synchronize());
    platform::UserDefaults::resetStandardUserDefaultsForTesting();

    const auto contents = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = contents(database);
    ASSERT_FALSE(before.isEmpty());
    const QDateTime oldTime = QDateTime::currentDateTime().addSecs(-3600);
    {
        QFile file(database);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(oldTime, QFileDevice::FileModificationTime));
    }

    launch();
    ASSERT_TRUE(testenv::waitFor([&] { return cntrl->mergesFinished() >= 1; }, kTimeout))
        << "the catch-up search's result";
    ASSERT_TRUE(waitForGroups(groups));
    stopRegistry();

    EXPECT_EQ(contents(database), before);
    EXPECT_EQ(QFileInfo(database).lastModified().toSecsSinceEpoch(), oldTime.toSecsSinceEpoch());
    EXPECT_FALSE(QFileInfo::exists(database + QStringLiteral("-journal")));
}

} // namespace

namespace {

// The write-back skips a row only where the index already holds its values:
// a value it cannot have written (no number, another hidden mark) is
// written anew, and a number the result no longer gives is taken away.
TEST_F(ResultLiveIndexTest, TheWriteBackMendsRowsWhoseStoredValuesAreNotItsOwn)
{
    writeTwoGroupsAndAUniqueFile();
    startRegistry();
    const QList<QStringList> first{{"a.txt", "sub/a-copy.txt"}, {"b.bin", "sub/b-copy.bin"}};
    ASSERT_TRUE(waitForGroups(first));
    {
        storetest::RawDb raw(record->databasePath());
        ASSERT_EQ(
            raw.exec(QStringLiteral("UPDATE QVVfiles SET duplicate_group_id = NULL WHERE partial_path LIKE '%/a.txt'")),
            SQLITE_OK);
        ASSERT_EQ(
            raw.exec(QStringLiteral("UPDATE QVVfiles SET hidden_by_the_system = 7 WHERE partial_path LIKE '%/b.bin'")),
            SQLITE_OK);
        ASSERT_EQ(
            raw.exec(QStringLiteral("UPDATE QVVfiles SET duplicate_group_id = 99 WHERE partial_path LIKE '%/c.txt'")),
            SQLITE_OK);
    }
    // A new pair starts a search over its size; then a whole search, whose
    // result is written back over every row.
    write("d.txt", "delta delta");
    write("sub/d-copy.txt", "delta delta");
    const QList<QStringList> second{{"a.txt", "sub/a-copy.txt"}, {"b.bin", "sub/b-copy.bin"}, {"d.txt", "sub/d-copy.txt"}};
    ASSERT_TRUE(waitForGroups(second)) << heldGroups().size();
    storetest::RawDb raw(record->databasePath());
    const auto value = [&](const char *column, const char *name) {
        return raw.scalar(QStringLiteral("SELECT %1 FROM QVVfiles WHERE partial_path LIKE '%/%2'")
                              .arg(QLatin1String(column), QLatin1String(name)));
    };
    EXPECT_EQ(value("duplicate_group_id", "c.txt").toLongLong(), 99) << "a pass over one size writes only its rows";
    record->searcher()->searchDupesWithSourceItem();
    ASSERT_TRUE(testenv::waitFor(
        [&] { return storedGroupRows() == 6 && value("duplicate_group_id", "c.txt").toLongLong() == 0; }, kTimeout))
        << storedGroupRows();

    EXPECT_EQ(value("typeof(duplicate_group_id)", "a.txt").toString(), QStringLiteral("integer"));
    EXPECT_EQ(value("duplicate_group_id", "a.txt"), value("duplicate_group_id", "a-copy.txt"));
    EXPECT_EQ(value("hidden_by_the_system", "b.bin").toLongLong(), 0);
    EXPECT_EQ(value("duplicate_group_id", "c.txt").toLongLong(), 0);
}

} // namespace
