/*
 * Builds found items over real files in a temporary tree and checks what they answer about their
 * row, their present place, their dates, their sort values and their groups. The item() helper
 * writes the file first, then turns a row into a search item, a tree node and at last the found
 * item, so an item starts out with a file that exists. Cases then rename, delete or recreate that
 * file and ask the same item again. Sort directions are kept outside the fixture by
 * SetSortingAscendingDict, so cases that fill the table rely on TearDown to empty it.
 */
#include "TestEnv.h"

#include "library/QVDateUtilities.h"
#include "library/QVFilesUtilities.h"
#include "library/SystemUtilities.h"
#include "results/QVFoundItem.h"
#include "results/QVGroupDictionary.h"
#include "results/QVResultCntrl.h"
#include "results/QVSortGroupModule.h"
#include "sources/search/QVSearchItem.h"
#include "sources/search/TreeToCheck.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <limits>

namespace {

class FoundItemTest : public testing::Test
{
protected:
    // Without this, the directions set by one case would change the sort values seen by the next.
    void TearDown() override { SetSortingAscendingDict({}); }

    // The defaults describe the file as written; row is laid over them, so {"tot_size", 0} gives
    // an item whose row has no size although the file has content.
    QVFoundItemPtr item(const QString &name, const QByteArray &data = "data", qint64 group = 1,
                        const QVariantMap &row = {})
    {
        const QString path = tree.path(name);
        // Opening a file for writing does not create missing folders, and a name such as
        // "dir/photo.JPG" needs one.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();
        // The half second sets the indexed date apart from the whole-second times a case gives the
        // file itself.
        QVariantMap values{{"file_ID", 7}, {"tot_size", qint64(data.size())}, {"file_modified_date", 600000000.5}};
        // Inserting an existing key replaces its value, which is how row overrides a default.
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            values.insert(it.key(), it.value());
        TreeToCheck node;
        node.item = QVSearchItem::itemWithDictionary(values, path, false);
        node.groupID = quint64(group);
        return QVFoundItem::itemWithTreeNode(node);
    }

    // Gives the listed columns one common direction. A column left out, such as date_added_col,
    // has no entry at all, which is not the same as an entry of false.
    static void directions(bool ascending)
    {
        QVariantMap table;
        for (const char *key :
             {"extension_col", "duration_col", "song_name_col", "dupe_accepted_date_col", "name_col", "size_col"})
            table.insert(QLatin1String(key), ascending);
        SetSortingAscendingDict(table);
    }

    testenv::TempTree tree;
};

TEST_F(FoundItemTest, ItemsTakeTheirRowAndFindTheirFile)
{
    // The group number 4 travels in the tree node, the accepted state and its date in the row, and
    // the size 5 is the length of "12345".
    const QVFoundItemPtr found =
        item("dir/photo.JPG", "12345", 4, {{"duplicate_is_accepted", 1}, {"duplicate_accepted_date", 30.5}});
    EXPECT_EQ(found->groupID(), 4);
    EXPECT_EQ(found->fileID(), 7u);
    EXPECT_EQ(found->size(), 5u);
    EXPECT_TRUE(found->dupeIsAccepted());
    EXPECT_EQ(found->dupeAcceptedDate(), 30.5);
    EXPECT_EQ(found->name(), "photo.JPG");
    // The extension keeps the letter case of the file name.
    EXPECT_EQ(found->extension(), "JPG");
    EXPECT_EQ(found->path(), QVFilesUtilities::sharedControl()->setAbsolutePath(tree.path("dir/photo.JPG")));
    EXPECT_EQ(found->keyPath(), found->path());
    EXPECT_FALSE(found->isInvisible());
}

TEST_F(FoundItemTest, ARowWithoutSizeIsMeasuredAndAGoneFileHasNoPath)
{
    // A stored size of 0 counts as unknown, so the three bytes of "abc" are measured from the
    // file.
    const QVFoundItemPtr found = item("f", "abc", 1, {{"tot_size", 0}});
    EXPECT_EQ(found->size(), 3u);
    // The size is asked for before this step, because measuring it needs the file.
    ASSERT_TRUE(QFile::remove(tree.path("f")));
    EXPECT_TRUE(found->url().isEmpty());
    EXPECT_EQ(found->path(), "--");
    // A removed item answers the place it had, without looking.
    found->setIsRemoved(true);
    EXPECT_FALSE(found->url().isEmpty());
    // An empty path means removed, while "--" means the file could not be found, so callers can
    // tell the two apart.
    EXPECT_EQ(found->path(), "");
}

TEST_F(FoundItemTest, TheBookmarkFindsAMovedFile)
{
    const QVFoundItemPtr found = item("before", "abc");
    // The bookmark has to be made while the file is still in its first place; after the rename the
    // stored path alone leads nowhere.
    found->createAlias();
    EXPECT_FALSE(found->aliasData().isEmpty());
    EXPECT_EQ(found->storedPath(), tree.path("before"));
    ASSERT_TRUE(QFile::rename(tree.path("before"), tree.path("after")));
    EXPECT_EQ(found->url().toLocalFile(), tree.path("after"));
}

// The date is the file's own, read fresh (not the indexed one), at the
// indexed place and, after a move, where the bookmark finds the file.
TEST_F(FoundItemTest, TheModificationDateIsReadFreshWhereverTheFileIs)
{
    const QVFoundItemPtr found = item("dated", "abc");
    // A failed ASSERT in here leaves the lambda and not the case, which goes on with the failure
    // recorded.
    const auto setDate = [&](const QString &name, qint64 unixSeconds) {
        QFile file(tree.path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(unixSeconds), QFileDevice::FileModificationTime));
    };
    // Seconds since 2001 of a Unix time.
    const auto since2001 = [](qint64 unixSeconds) { return double(unixSeconds - 978307200); };
    // 1600000000 - 978307200 = 621692800, far from the indexed 600000000.5, so an answer taken
    // from the row would show.
    setDate("dated", 1600000000);
    EXPECT_EQ(found->dateModified(), since2001(1600000000));
    EXPECT_EQ(found->indexedDateModified(), 600000000.5);
    found->createAlias();
    ASSERT_TRUE(QFile::rename(tree.path("dated"), tree.path("moved")));
    // A second, different time proves that the moved file is read and that the first answer was
    // not kept.
    setDate("moved", 1700000000);
    EXPECT_EQ(found->dateModified(), since2001(1700000000));
    ASSERT_TRUE(QFile::remove(tree.path("moved")));
    // When neither the place nor the bookmark gives a file, the answer is the wrong-date mark and
    // not the indexed date.
    EXPECT_EQ(found->dateModified(), QVDateUtilities::sharedControl()->wrongDate());
}

TEST_F(FoundItemTest, ABookmarkThatFindsNothingIsTriedAgainLater)
{
    const QVFoundItemPtr found = item("away", "abc");
    found->createAlias();
    // Moving the file out of the tree and then deleting it leaves nothing for the stored path or
    // the bookmark to lead to.
    ASSERT_TRUE(QFile::rename(tree.path("away"), tree.path("../elsewhere-for-a-while")));
    ASSERT_TRUE(QFile::remove(tree.path("../elsewhere-for-a-while")));
    EXPECT_EQ(found->path(), "--");
    // The file is back (a volume that was away for a moment): found again.
    ASSERT_TRUE(QFile(tree.path("away")).open(QIODevice::WriteOnly));
    // This is a new, empty file at the old place, so the failed search before it must not be kept
    // as the final answer.
    EXPECT_EQ(found->path(), QVFilesUtilities::sharedControl()->setAbsolutePath(tree.path("away")));
}

TEST_F(FoundItemTest, SortValuesFollowTheColumnTable)
{
    const QVFoundItemPtr found = item("a.txt", "abcd", 9);
    found->setIsMarked(true);
    directions(true);
    EXPECT_EQ(found->valueForUndefinedKey("group_id_col").toInt64(), 9);
    EXPECT_EQ(found->valueForUndefinedKey("check_col").toInt64(), 1);
    // An item that is not accepted answers 1 here, while a group row gives the accepted share as a
    // percentage and answers 0 when there is none.
    EXPECT_EQ(found->valueForUndefinedKey("show_col").toInt64(), 1);
    EXPECT_EQ(found->valueForUndefinedKey("size_col").toUInt64(), 4u);
    EXPECT_EQ(found->valueForUndefinedKey("name_col").toString(), "a.txt");
    EXPECT_EQ(found->valueForUndefinedKey("extension_col").toString(), "txt");
    // With ascending order a missing accepted date becomes the largest signed number, which puts
    // it behind real dates.
    EXPECT_EQ(found->valueForUndefinedKey("dupe_accepted_date_col").toInt64(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(found->valueForUndefinedKey("date_added_col").toInt64(), std::numeric_limits<qint64>::max());
    // A plain item has no duration. The value is marked blank and also carries a number that sorts
    // last, unsigned here but signed for the dates above.
    EXPECT_TRUE(found->valueForUndefinedKey("duration_col").isBlank());
    EXPECT_EQ(found->valueForUndefinedKey("duration_col").toUInt64(), std::numeric_limits<quint64>::max());
    EXPECT_EQ(found->valueForUndefinedKey("song_name_col").toString(), QString(8, QChar(0xFF)));
    directions(false);
    // Descending order turns the substitutes around: 0 and the empty text come last when larger
    // values go first.
    EXPECT_EQ(found->valueForUndefinedKey("duration_col").toUInt64(), 0u);
    EXPECT_EQ(found->valueForUndefinedKey("song_name_col").toString(), "");
    // No entry in the table counts as descending.
    SetSortingAscendingDict({});
    EXPECT_EQ(found->valueForUndefinedKey("date_taken_col").toUInt64(), 0u);
}

TEST_F(FoundItemTest, BlanksSortLastInEitherDirectionUnderCollation)
{
    // "ÿ" collates with "y": a stand-in text alone would sort before "zip".
    for (const bool ascending : {true, false}) {
        const QVSortValue zip("zip"), greek(QString::fromUtf8("ζήτα")), blank = QVSortValue::blankString(ascending);
        // The direction is already worked into the result, so less means "comes earlier in the
        // list" and not "is smaller".
        EXPECT_EQ(QVSortValue::compare(zip, blank, ascending), std::weak_ordering::less) << ascending;
        EXPECT_EQ(QVSortValue::compare(greek, blank, ascending), std::weak_ordering::less) << ascending;
        EXPECT_EQ(QVSortValue::compare(blank, zip, ascending), std::weak_ordering::greater) << ascending;
        const QVSortValue none = QVSortValue::blankNumber(ascending);
        EXPECT_EQ(QVSortValue::compare(QVSortValue(quint64(5)), none, ascending), std::weak_ordering::less);
    }
    // Numbers compare across kinds: the hidden date mixes a double with INT64_MAX.
    EXPECT_EQ(QVSortValue::compare(QVSortValue(1e9), QVSortValue(std::numeric_limits<qint64>::max()), true),
              std::weak_ordering::less);
    // A signed and an unsigned 3 are equal, so the number type a column uses does not upset the
    // order.
    EXPECT_EQ(QVSortValue::compare(QVSortValue(quint64(3)), QVSortValue(qint64(3)), true),
              std::weak_ordering::equivalent);
    // In descending order "b" goes ahead of "A", hence less although it is the larger text.
    EXPECT_EQ(QVSortValue::compare(QVSortValue("b"), QVSortValue("A"), false), std::weak_ordering::less);
}

TEST_F(FoundItemTest, GroupRowsStandForTheirGroup)
{
    std::vector<QVFoundItemPtr> three{item("g1", "1"), item("g2", "22"), item("g3", "333")};
    three[0]->setIsMarked(true);
    // The row holds the same item pointers as the vector, so marks set later show up in its
    // answers.
    QVGroupDictionary row(three);
    // One marked copy of three gives 33 and two give 66: the percentage is cut, not rounded to 67.
    EXPECT_EQ(row.valueForUndefinedKey("check_col").toInt64(), 33);
    three[1]->setIsMarked(true);
    EXPECT_EQ(row.valueForUndefinedKey("check_col").toInt64(), 66);
    EXPECT_EQ(row.valueForUndefinedKey("show_col").toInt64(), 0);
    for (const QVFoundItemPtr &copy : three)
        copy->setDupeIsAccepted(true);
    EXPECT_EQ(row.valueForUndefinedKey("show_col").toInt64(), 100);
    // The group's size is the sum 1 + 2 + 3 = 6, whereas the ungrouped size and the name agree
    // with the first copy, g1.
    EXPECT_EQ(row.valueForUndefinedKey("size_col").toUInt64(), 6u);
    EXPECT_EQ(row.valueForUndefinedKey("size_ungrouped_col").toUInt64(), 1u);
    EXPECT_EQ(row.valueForUndefinedKey("name_col").toString(), "g1");
    EXPECT_EQ(row.valueForUndefinedKey("unknown_col").toInt64(), 0);
    // An empty group has no count to divide by and no first copy to ask, yet it still has to
    // answer.
    EXPECT_EQ(QVGroupDictionary().valueForUndefinedKey("check_col").toInt64(), 0);
    EXPECT_EQ(QVGroupDictionary().valueForUndefinedKey("name_col").toString(), "");
}

TEST_F(FoundItemTest, GroupingIsStableForDenseAndSparseNumbers)
{
    // The value 3 puts the group numbers close together; 1 << 40 spreads them too far for an array
    // indexed by number. Both must give the same groups.
    for (const qint64 far : {qint64(3), qint64(1) << 40}) {
        const std::vector<QVFoundItemPtr> items{item("x1", "1", far), item("x2", "1", 1), item("x3", "1", far),
                                                item("x4", "1", 1)};
        const QVResultCntrl::Groups groups = QVResultCntrl::groupsArrayWithArray(items);
        ASSERT_EQ(groups.size(), 2u);
        // Groups come in rising number, so group 1 leads although x1 of the other group was first
        // in the input. Inside a group the input order stays.
        EXPECT_EQ(groups[0], (std::vector<QVFoundItemPtr>{items[1], items[3]}));
        EXPECT_EQ(groups[1], (std::vector<QVFoundItemPtr>{items[0], items[2]}));
    }
    EXPECT_TRUE(QVResultCntrl::groupsArrayWithArray({}).empty());
    // A single item still makes a group; groups of one are not dropped at this stage.
    EXPECT_EQ(QVResultCntrl::groupsArrayWithArray({item("solo")}).size(), 1u);
}

} // namespace
