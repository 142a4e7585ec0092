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

    // The bytes of a file, empty when it cannot be read.
    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Sets the file's date an hour back, so that a write of it shows; answers that date.
    static QDateTime backdate(const QString &path)
    {
        const QDateTime oldTime = QDateTime::currentDateTime().addSecs(-3600);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite) && file.setFileTime(oldTime, QFileDevice::FileModificationTime));
        return oldTime;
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

    const QByteArray before = contents(database);
    ASSERT_FALSE(before.isEmpty());
    const QDateTime oldTime = backdate(database);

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

namespace {

// A session whose live index numbered new groups above the others (a pass
// over their sizes), then two launches over the tree as it was left: the
// whole search at each launch numbers its groups by position, and the index
// keeps the numbers it holds for the same groups, so neither launch writes.
TEST_F(ResultLiveIndexTest, ALaunchAfterLiveChangesKeepsTheStoredGroupNumbersAndWritesNothing)
{
    write("m.txt", "middle sized");
    write("sub/m-copy.txt", "middle sized");
    write("z.txt", "the largest content of all");
    write("sub/z-copy.txt", "the largest content of all");
    startRegistry();
    const QList<QStringList> first{{"m.txt", "sub/m-copy.txt"}, {"sub/z-copy.txt", "z.txt"}};
    ASSERT_TRUE(waitForGroups(first));

    // Live: a small pair comes and a group goes; the pass over their sizes
    // numbers the new group above the ones held.
    write("a.txt", "a");
    write("sub/a-copy.txt", "a");
    ASSERT_TRUE(QFile::remove(folder + "/sub/m-copy.txt"));
    const QList<QStringList> second{{"a.txt", "sub/a-copy.txt"}, {"sub/z-copy.txt", "z.txt"}};
    ASSERT_TRUE(waitForGroups(second)) << heldGroups().size();
    const QString database = record->databasePath();
    const auto numbers = [&] {
        storetest::RawDb raw(database);
        QStringList rows;
        for (const char *name : {"a.txt", "a-copy.txt", "z.txt", "z-copy.txt"})
            rows << raw.scalar(QStringLiteral("SELECT duplicate_group_id FROM QVVfiles WHERE partial_path LIKE '%/%1'")
                                   .arg(QLatin1String(name)))
                        .toString();
        return rows.join(QLatin1Char(',')).toStdString();
    };
    const std::string stored = numbers(); // a, a-copy, z, z-copy
    const QStringList pairs = QString::fromStdString(stored).split(QLatin1Char(','));
    ASSERT_EQ(pairs.at(0), pairs.at(1)) << stored;
    ASSERT_EQ(pairs.at(2), pairs.at(3)) << stored;
    ASSERT_NE(pairs.at(0), pairs.at(2)) << stored;

    for (int launchNumber = 1; launchNumber <= 2; ++launchNumber) {
        stopRegistry();
        ASSERT_TRUE(platform::standardUserDefaults().synchronize());
        platform::UserDefaults::resetStandardUserDefaultsForTesting();
        const QByteArray before = contents(database);
        const QDateTime oldTime = backdate(database);
        launch();
        ASSERT_TRUE(testenv::waitFor([&] { return cntrl->mergesFinished() >= 1; }, kTimeout))
            << "the catch-up search's result, launch " << launchNumber;
        ASSERT_TRUE(waitForGroups(second));
        stopRegistry();
        EXPECT_TRUE(contents(database) == before) << "the file was written at launch " << launchNumber;
        EXPECT_EQ(QFileInfo(database).lastModified().toSecsSinceEpoch(), oldTime.toSecsSinceEpoch())
            << "launch " << launchNumber;
        EXPECT_EQ(numbers(), stored) << "launch " << launchNumber;
    }
}

} // namespace
