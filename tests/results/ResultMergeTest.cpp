/*
 * Checks how a search result is merged into the items a result controller holds and written back
 * to the source's index. A test hands a result to the controller, usually through deliver(), then
 * compares three views: the held groups, the index rows read by stored(), and the notifications or
 * counters. Found groups arrive with the search's own numbers, and the merge decides which number
 * each one ends up with. Object identity matters throughout: a file that stays in the result must
 * keep the same item, so that marks and flags on it survive. Tests that need results to overlap
 * hold the result's lock while posting.
 */
#include "ResultTestSupport.h"

#include <mutex>

using namespace resulttest;

namespace {

using Groups = std::map<qint64, QStringList>;

// The files and the controller are made anew for each test, so numbers and marks never carry over
// from one test to the next.
class ResultMergeTest : public ResultTest
{
protected:
    void SetUp() override
    {
        ResultTest::SetUp();
        // The names keep their leading slash because the index and the tests address files as
        // "/a1"; mid(1) strips it for addFile. The contents all differ but are all 14 bytes long
        // ("content of " is 11, "/a1" is 3). A real search over these files therefore finds no
        // duplicates, and size 14 covers all of them, which the refused pass test relies on.
        for (const char *name : {"/a1", "/a2", "/b1", "/b2", "/c1", "/c2"})
            addFile(QString::fromLatin1(name).mid(1), QByteArray("content of ") + name);
        makeController();
    }

    // Posts the notifications (name, payload) for the source while the
    // result's lock is held, as when another task of it runs.
    void postWhileLocked(const std::vector<std::pair<QString, QVariantMap>> &posts)
    {
        // The lock is released when this method returns, so merges of the posted results can end
        // only after that. Callers must wait for mergesFinished() before they look at the outcome.
        std::unique_lock lock(cntrl->resultLock());
        const platform::NotificationObject object(static_cast<const void *>(source.get()));
        for (const auto &[name, userInfo] : posts)
            platform::NotificationCenter::defaultCenter().post(name, object, userInfo);
    }
};

TEST_F(ResultMergeTest, MergeIntoAnEmptyListMakesAnItemPerFileAndWritesTheGroupsBack)
{
    sourcetest::NotificationRecorder posts({QString(searchkeys::kItemsDidList)});
    // Compared as a difference, since the count need not be zero by the time the controller is set
    // up.
    const int shownBefore = list->showResultCount;
    deliver(foundList({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2"}}}));

    EXPECT_EQ(heldGroups(), (Groups{{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2"}}}));
    const auto files = stored();
    EXPECT_EQ(files.at("/a1").group, 1);
    EXPECT_EQ(files.at("/b2").group, 2);
    // A file outside the result must read 0, which stands for no group.
    EXPECT_EQ(files.at("/c1").group, 0);
    EXPECT_EQ(posts.posts(QString(searchkeys::kItemsDidList)).size(), 1u);
    EXPECT_GT(list->showResultCount, shownBefore);
    EXPECT_FALSE(pane->isLoadingItemsToShow);
    // Two groups of two files make four; the same count is also stored in the index for showing
    // later.
    EXPECT_EQ(source->dupesCount(), 4u);
    EXPECT_EQ(scalar(QStringLiteral("SELECT duplicate_count_to_show FROM QVVinfo")).toLongLong(), 4);
}

// Adding c1 and c2 makes both groups differ from what the index holds, so neither can keep its
// stored number and both take the search's. The a files go from 1 to 2 while the b files go from 2
// to 1, which would expose any matching of items by group number instead of by file.
TEST_F(ResultMergeTest, AHeldFileKeepsItsObjectAndMarkAndTakesTheNewGroupNumber)
{
    deliver(foundList({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2"}}}));
    const QVFoundItemPtr a1 = itemAt("/a1");
    const QVFoundItemPtr b2 = itemAt("/b2");
    ASSERT_TRUE(a1 && b2);
    a1->setIsMarked(true);

    // Both groups change, and the numbers the search gives them swap.
    deliver(foundList({{1, {"/b1", "/b2", "/c1"}}, {2, {"/a1", "/a2", "/c2"}}}));
    // Compares pointers, not values: a new item for the same path would fail here even if it had
    // equal fields.
    EXPECT_EQ(itemAt("/a1"), a1);
    EXPECT_EQ(itemAt("/b2"), b2);
    EXPECT_TRUE(a1->isMarked());
    EXPECT_EQ(a1->groupID(), 2);
    EXPECT_EQ(b2->groupID(), 1);
    EXPECT_EQ(heldGroups(), (Groups{{1, {"/b1", "/b2", "/c1"}}, {2, {"/a1", "/a2", "/c2"}}}));
    EXPECT_EQ(stored().at("/a2").group, 2);
}

// A whole search numbers its groups by position. A group whose files the
// index holds under one number keeps it, held and stored; the others get a
// number no kept group has, so no two groups ever share one.
TEST_F(ResultMergeTest, AWholeSearchKeepsTheStoredNumberOfEachGroupItFindsAgain)
{
    using Found = std::vector<std::pair<quint64, QStringList>>;
    // Two results delivered in a row, and the numbers expected after the second. In the changed
    // group case, b keeps 2, the a group with c1 has no single stored number, and its search
    // number 2 is taken, so it gets 3. In the split case both halves hold 1; the first one listed
    // keeps it and the other takes 2. In the joined case the files hold 1 and 2, so no number is
    // kept and the search's 1 is used.
    struct Case
    {
        const char *name;
        Found first, second;
        Groups expected;
    } cases[] = {
        {"the same groups in another order",
         {{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2"}}, {3, {"/c1", "/c2"}}},
         {{1, {"/c1", "/c2"}}, {2, {"/a1", "/a2"}}, {3, {"/b1", "/b2"}}},
         {{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2"}}, {3, {"/c1", "/c2"}}}},
        {"a changed group whose search number a kept group holds",
         {{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2"}}},
         {{1, {"/b1", "/b2"}}, {2, {"/a1", "/a2", "/c1"}}},
         {{2, {"/b1", "/b2"}}, {3, {"/a1", "/a2", "/c1"}}}},
        {"a group split in two: the first keeps its number",
         {{1, {"/a1", "/a2", "/b1", "/b2"}}},
         {{1, {"/b1", "/b2"}}, {2, {"/a1", "/a2"}}},
         {{1, {"/b1", "/b2"}}, {2, {"/a1", "/a2"}}}},
        {"two groups joined",
         {{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2"}}},
         {{1, {"/a1", "/a2", "/b1", "/b2"}}},
         {{1, {"/a1", "/a2", "/b1", "/b2"}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left in the index. The split case, for example, ends with
        // b at 1 and a at 2, and the next case's first result would keep those numbers instead of
        // starting from its own.
        execute(QStringLiteral("UPDATE QVVfiles SET duplicate_group_id = 0"));
        deliver(foundList(c.first));
        deliver(foundList(c.second));
        EXPECT_EQ(heldGroups(), c.expected);
        const auto files = stored();
        // The held items and the index rows must agree on every number, otherwise the next whole
        // search would keep numbers the list does not show.
        for (const auto &[number, paths] : c.expected)
            for (const QString &path : paths)
                EXPECT_EQ(files.at(path).group, number) << qPrintable(path);
    }
}

TEST_F(ResultMergeTest, AnItemWhoseFileLeftTheResultIsDroppedAndANewFileGetsANewItem)
{
    deliver(foundList({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2"}}}));
    deliver(foundList({{1, {"/a1", "/a2"}}, {2, {"/c1", "/c2"}}}));
    EXPECT_EQ(heldGroups(), (Groups{{1, {"/a1", "/a2"}}, {2, {"/c1", "/c2"}}}));
    // The item is gone from the controller, not just moved out of its group.
    EXPECT_EQ(itemAt("/b1"), nullptr);
    // The index holds exactly this result's numbers.
    const auto files = stored();
    EXPECT_EQ(files.at("/b1").group, 0);
    // The new c group can take the search's 2, because the group that held it has left the result.
    EXPECT_EQ(files.at("/c2").group, 2);
}

TEST_F(ResultMergeTest, TheWriteBackZeroesTheNumbersOfAnOlderNumbering)
{
    // A stale number from an earlier search that the reset did not reach.
    execute(QStringLiteral("UPDATE QVVfiles SET duplicate_group_id = 1 WHERE partial_path IN ('/c1', '/c2')"));
    // c1 and c2 are not in this result, so only a write-back that also covers unlisted rows can
    // clear them.
    deliver(foundList({{1, {"/a1", "/a2"}}}));
    const auto files = stored();
    EXPECT_EQ(files.at("/c1").group, 0);
    EXPECT_EQ(files.at("/c2").group, 0);
    EXPECT_EQ(files.at("/a1").group, 1);
}

TEST_F(ResultMergeTest, AMatchedItemTakesTheFileIdentifierOfANewIndex)
{
    deliver(foundList({{1, {"/a1", "/a2"}}}));
    const QVFoundItemPtr a1 = itemAt("/a1");
    ASSERT_TRUE(a1);
    // Read before the index changes, because the same object is updated in place by the next
    // merge.
    const qint64 oldID = qint64(a1->fileID());
    // A full re-index numbers the files anew.
    execute(QStringLiteral("UPDATE QVVfiles SET file_ID = file_ID + 100"));
    deliver(foundList({{1, {"/a1", "/a2"}}}));
    // The item is matched by its path, since every identifier in the index has changed. It must
    // then take the new identifier, or later lookups by fileID() would point at the wrong row or
    // none.
    EXPECT_EQ(itemAt("/a1"), a1);
    EXPECT_EQ(qint64(a1->fileID()), oldID + 100);
    EXPECT_EQ(qint64(a1->fileID()), stored().at("/a1").fileID);
}

TEST_F(ResultMergeTest, AnOlderResultIsNeverMergedOverANewerOne)
{
    deliver(foundList({{1, {"/a1", "/a2"}}}));
    const quint64 before = cntrl->mergesFinished();
    // Both results arrive while a task holds the lock; the older one's merge
    // must not win whichever order the threads get it in.
    postWhileLocked({{searchkeys::kSearchDidComplete, payload(foundList({{1, {"/b1", "/b2"}}}))},
                     {searchkeys::kSearchDidComplete, payload(foundList({{1, {"/c1", "/c2"}}}))}});
    // A superseded result still counts as a finished merge, so the counter rises by two although
    // only the newer result may show.
    ASSERT_TRUE(testenv::waitFor([&] { return cntrl->mergesFinished() == before + 2; }, std::chrono::seconds(20)));
    settle();
    EXPECT_EQ(heldGroups(), (Groups{{1, {"/c1", "/c2"}}}));
    const auto files = stored();
    // The older result must leave no trace in the index either, whether its merge was skipped or
    // was overwritten.
    EXPECT_EQ(files.at("/b1").group, 0);
    EXPECT_EQ(files.at("/a1").group, 0);
    EXPECT_EQ(files.at("/c1").group, 1);
}

// Switching a source off freezes the list but not the index: the held items stay with a1 and a2
// and no list notification goes out, while the stored numbers move on to b1 and b2.
TEST_F(ResultMergeTest, AResultForASwitchedOffSourceKeepsTheListAndStillReachesTheIndex)
{
    deliver(foundList({{1, {"/a1", "/a2"}}}));
    const QVFoundItemPtr a1 = itemAt("/a1");
    source->setSwitchIsOn(false);
    sourcetest::NotificationRecorder posts({QString(searchkeys::kItemsDidList)});
    deliver(foundList({{1, {"/b1", "/b2"}}}));
    EXPECT_EQ(heldGroups(), (Groups{{1, {"/a1", "/a2"}}}));
    EXPECT_EQ(itemAt("/a1"), a1);
    EXPECT_TRUE(posts.posts(QString(searchkeys::kItemsDidList)).empty());
    const auto files = stored();
    EXPECT_EQ(files.at("/b1").group, 1);
    EXPECT_EQ(files.at("/a1").group, 0);
}

TEST_F(ResultMergeTest, AFailedWriteBackIsNeverRecordedAsDone)
{
    // The files of a: two accepted, one visible -> the rule would hide the visible one.
    addFile("a3", "content of /a3");
    execute(QStringLiteral("UPDATE QVVfiles SET duplicate_is_accepted = 1, duplicate_accepted_date = 10 "
                           "WHERE partial_path IN ('/a1', '/a2')"));
    // Cleared first, so that finding it set later proves the failed write asked for a new search.
    source->setNeedsSearch(false);
    // Built before the other connection takes its lock, so that the merge is what runs into it.
    const std::shared_ptr<FoundNodeList> result = foundList({{1, {"/a1", "/a2", "/a3"}}});
    // Makes the blocked write give up after 50 ms.
    source->sqlLite()->setBusyTimeout(50);
    storetest::RawDb other(source->databasePath());
    // An exclusive transaction on a second connection keeps the merge from writing to the index.
    ASSERT_EQ(other.exec(QStringLiteral("BEGIN EXCLUSIVE")), SQLITE_OK);

    deliver(result);
    const QVFoundItemPtr a3 = itemAt("/a3");
    ASSERT_TRUE(a3);
    // The list still gets the item when the write fails, but the hidden flag must be taken back,
    // because the index does not have it.
    EXPECT_FALSE(a3->hiddenBySystem()) << "the rule's flag outlived the failed write";
    EXPECT_TRUE(source->needsSearch());
    // Ends the other connection's hold before stored() reads the file and before the next result
    // is written.
    ASSERT_EQ(other.exec(QStringLiteral("ROLLBACK")), SQLITE_OK);
    EXPECT_EQ(stored().at("/a3").group, 0);
    EXPECT_FALSE(stored().at("/a3").hidden);

    // The next result goes through.
    deliver(foundList({{1, {"/a1", "/a2", "/a3"}}}));
    // Checked on the item fetched after the failed write: the retry has to update that same
    // object, not replace it.
    EXPECT_TRUE(a3->hiddenBySystem());
    EXPECT_TRUE(stored().at("/a3").hidden);
    EXPECT_EQ(stored().at("/a3").group, 1);
}

} // namespace

namespace {

// A new result (a live change) brings the source list's badge up to date.
TEST_F(ResultMergeTest, EveryMergeAnnouncesTheBadgeWithTheNewCount)
{
    sourcetest::NotificationRecorder posts({QString(QVResultCntrl::kUpdatedDupesFoundBadge)});
    deliver(foundList({{1, {"/a1", "/a2"}}}));
    // The badge notification can be queued for the main thread, so the queue is run before
    // counting.
    ASSERT_TRUE(testenv::runQueuedMainCalls());
    const size_t first = posts.posts(QString(QVResultCntrl::kUpdatedDupesFoundBadge)).size();
    EXPECT_GE(first, 1u);
    EXPECT_EQ(source->dupesCount(), 2u);

    deliver(foundList({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2"}}}));
    ASSERT_TRUE(testenv::runQueuedMainCalls());
    EXPECT_EQ(source->dupesCount(), 4u);
    // The total must grow past the first count, so the second merge has to announce the badge
    // again.
    EXPECT_GT(posts.posts(QString(QVResultCntrl::kUpdatedDupesFoundBadge)).size(), first);
}

// Covers the lookups that work on the held groups, with a pair numbered 1 and a group of three
// numbered 2, and then the two ways to refresh the badge.
TEST_F(ResultMergeTest, GroupLookupsAnswerTheOtherCopiesAndTheGroupSizes)
{
    sourcetest::NotificationRecorder posts({QString(QVResultCntrl::kUpdatedDupesFoundBadge)});
    deliver(foundList({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2", "/c1"}}}));
    const QVFoundItemPtr b1 = itemAt("/b1");
    ASSERT_TRUE(b1);
    const std::vector<QVFoundItemPtr> others = cntrl->itemsWithGroupID(*b1);
    EXPECT_EQ(others.size(), 2u);
    // The item asked about is left out of its own answer, so a group of three gives two others.
    EXPECT_TRUE(std::find(others.begin(), others.end(), b1) == others.end());
    EXPECT_EQ(cntrl->createItemsInGroupDict(), (std::map<qint64, quint64>{{1, 2}, {2, 3}}));

    // A grouping lent by the list answers the sizes while it is lent.
    cntrl->setItemsByGroup({{b1}});
    // The lent grouping holds just b1, whose group number is 2, so the answer is one group of size
    // one and the held items are not counted.
    EXPECT_EQ(cntrl->createItemsInGroupDict(), (std::map<qint64, quint64>{{2, 1}}));
    cntrl->freeitemsByGroupArray();
    // Once the lent grouping is given back, the sizes come from the held items again: groups 1 and
    // 2.
    EXPECT_EQ(cntrl->createItemsInGroupDict().size(), 2u);

    source->setShowAcceptedDupes(true);
    itemAt("/b2")->setDupeIsAccepted(true);
    // b1 is the item asked about and b2 is now accepted, which leaves c1 as the expected answer.
    EXPECT_EQ(cntrl->acceptedItemsWithGroupID(*b1), std::vector<QVFoundItemPtr>{itemAt("/c1")});

    const size_t before = posts.posts(QString(QVResultCntrl::kUpdatedDupesFoundBadge)).size();
    cntrl->updateBadge();
    ASSERT_TRUE(testenv::runQueuedMainCalls());
    const auto badges = posts.posts(QString(QVResultCntrl::kUpdatedDupesFoundBadge));
    // One call gives exactly one post, and its payload carries the source it belongs to.
    ASSERT_EQ(badges.size(), before + 1);
    EXPECT_EQ(platform::sharedFromVariant<QVSourceItem>(badges.back().userInfo.value(sourcekeys::kSourceItem)), source);
    cntrl->updateDupeVariables();
    ASSERT_TRUE(testenv::runQueuedMainCalls());
    EXPECT_GT(badge->count, 0) << "the status item's badge follows the counters";
}

} // namespace

#include "results/QVFoundImage.h"
#include "results/QVFoundSong.h"

namespace {

// The class follows the file name's extension regardless of case, as p2.JPG shows; a file without
// an extension, such as a1, gets neither special class.
TEST_F(ResultMergeTest, EachFileGetsTheItemClassItsTypeCallsFor)
{
    for (const char *name : {"p1.jpg", "p2.JPG", "s1.mp3", "s2.mp3"})
        addFile(QString::fromLatin1(name), "same");
    deliver(foundList({{1, {"/p1.jpg", "/p2.JPG"}}, {2, {"/s1.mp3", "/s2.mp3"}}, {3, {"/a1", "/a2"}}}));
    EXPECT_TRUE(std::dynamic_pointer_cast<QVFoundImage>(itemAt("/p2.JPG")));
    EXPECT_TRUE(std::dynamic_pointer_cast<QVFoundSong>(itemAt("/s1.mp3")));
    const QVFoundItemPtr plain = itemAt("/a1");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(std::dynamic_pointer_cast<QVFoundImage>(plain) || std::dynamic_pointer_cast<QVFoundSong>(plain));
}

} // namespace

#include <QLabel>

namespace {

TEST_F(ResultMergeTest, ASearchThatFoundNothingOutranksAResultStillWaiting)
{
    deliver(foundList({{1, {"/a1", "/a2"}}}));
    const quint64 before = cntrl->mergesFinished();
    postWhileLocked({{searchkeys::kSearchDidComplete, payload(foundList({{1, {"/b1", "/b2"}}}))},
                     {searchkeys::kFreeDupesMemory, QVariantMap()}});
    // Waits for one merge, not two, because the second post carries no result to merge.
    ASSERT_TRUE(testenv::waitFor([&] { return cntrl->mergesFinished() == before + 1; }, std::chrono::seconds(20)));
    settle();
    // The a items held before are gone as well: finding nothing empties the list, and the waiting
    // result must not fill it again.
    EXPECT_TRUE(cntrl->allItems().empty());
    EXPECT_EQ(stored().at("/b1").group, 0) << "the older result was not written";
}

TEST_F(ResultMergeTest, ProgressTextFadesInWithTheSpinnerAndOutWithoutIt)
{
    // Declared before the controller, which is handed plain pointers to both widgets, so its
    // reference is released before they are destroyed.
    QWidget spinner;
    QLabel text;
    const auto shown = QVResultCntrl::initWithDictionary(
        {{QString(QVResultCntrl::kSourceItem), platform::variantFromPointer(source)},
         {QString(QVResultCntrl::kSpinner), QVariant::fromValue(static_cast<QObject *>(&spinner))},
         {QString(QVResultCntrl::kHeadInfoTextFld), QVariant::fromValue(static_cast<QObject *>(&text))}});
    settle();
    shown->showProgress(QStringLiteral("Loading"));
    EXPECT_FALSE(spinner.isHidden());
    EXPECT_EQ(text.text(), "Loading");
    shown->showProgress(std::nullopt);
    EXPECT_TRUE(spinner.isHidden());
    // The spinner hides at once but the text is cleared only after its fade, hence the wait.
    EXPECT_TRUE(testenv::waitFor([&] { return text.text().isEmpty(); }));
}

} // namespace

namespace {

// Payload of a whole search: a pass number with neither base nor sizes.
QVariantMap passOf(quint64 pass)
{
    return {{QString(searchkeys::kResultPass), QVariant::fromValue<quint64>(pass)}};
}

// Payload of a pass that looked only at files of the given sizes, in bytes. The base is the pass
// it amends and must be the one the controller currently holds, or the result is refused.
QVariantMap passOverSizes(quint64 pass, quint64 base, const QVariantList &sizes)
{
    return {{QString(searchkeys::kResultPass), QVariant::fromValue<quint64>(pass)},
            {QString(searchkeys::kResultBasePass), QVariant::fromValue<quint64>(base)},
            {QString(searchkeys::kResultSizes), sizes}};
}

// A pass over some sizes changes the groups of those sizes only: the others
// keep their items and numbers, a file still grouped keeps its item, the new
// groups are numbered above all others, and the index follows row for row.
TEST_F(ResultMergeTest, APassOverSomeSizesReplacesOnlyTheGroupsOfThoseSizes)
{
    // The content length sets the size a pass refers to: d files have 2 bytes, e files 4 and f
    // files 6, next to the fixture's 14. The later passes cover sizes 2 and 4, so the a and f
    // groups must stay as they are.
    for (const char *name : {"d1", "d2"})
        addFile(QString::fromLatin1(name), QByteArray("dd"));
    for (const char *name : {"e1", "e2", "e3"})
        addFile(QString::fromLatin1(name), QByteArray("eeee"));
    // An accepted copy in a group of another size: not listed, but counted hidden.
    for (const char *name : {"f1", "f2", "f3"})
        addFile(QString::fromLatin1(name), QByteArray("ffffff"));
    execute(QStringLiteral("UPDATE QVVfiles SET duplicate_is_accepted = 1 WHERE partial_path = '/f3'"));
    deliver(foundList({{1, {"/a1", "/a2"}}, {2, {"/d1", "/d2"}}, {3, {"/f1", "/f2", "/f3"}}}), nullptr, passOf(1));
    const QVFoundItemPtr a1 = itemAt("/a1");
    const QVFoundItemPtr d1 = itemAt("/d1");
    ASSERT_TRUE(a1 && d1);
    d1->setIsMarked(true);
    // f3 is the accepted copy; it is counted as hidden and is absent from the held groups, though
    // its row keeps group number 3.
    ASSERT_EQ(source->hiddenDupesCount(), 1u);

    deliver(foundList({{1, {"/d1", "/d2"}}, {2, {"/e1", "/e2"}}}), nullptr, passOverSizes(2, 1, {2, 4}));
    // The highest number so far is 3, so the new groups get 4 and 5. The d group is renumbered
    // from 2 to 4 although its files are the same; keeping stored numbers applies to whole
    // searches.
    EXPECT_EQ(heldGroups(), (Groups{{1, {"/a1", "/a2"}}, {3, {"/f1", "/f2"}}, {4, {"/d1", "/d2"}}, {5, {"/e1", "/e2"}}}));
    EXPECT_EQ(itemAt("/a1"), a1);
    EXPECT_EQ(itemAt("/d1"), d1);
    EXPECT_TRUE(d1->isMarked());
    auto files = stored();
    EXPECT_EQ(files.at("/a2").group, 1);
    EXPECT_EQ(files.at("/f3").group, 3);
    EXPECT_EQ(files.at("/d2").group, 4);
    EXPECT_EQ(files.at("/e1").group, 5);
    EXPECT_EQ(files.at("/e3").group, 0);
    EXPECT_EQ(source->hiddenDupesCount(), 1u) << "the hidden copy of the group left alone still counts";
    // One hidden file of 6 bytes, f3.
    EXPECT_EQ(source->hiddenDupeSize(), 6u);

    // The next one amends that one; a size with no group left takes its group away.
    deliver(foundList({{1, {"/e1", "/e2", "/e3"}}}), nullptr, passOverSizes(3, 2, {2, 4}));
    // Size 2 is covered but has no group in this result, so the d group goes. The e group gets 6,
    // not 4: the numbers 4 and 5 of the groups being replaced still count as used.
    EXPECT_EQ(heldGroups(), (Groups{{1, {"/a1", "/a2"}}, {3, {"/f1", "/f2"}}, {6, {"/e1", "/e2", "/e3"}}}));
    EXPECT_EQ(itemAt("/d1"), nullptr);
    files = stored();
    EXPECT_EQ(files.at("/d1").group, 0);
    EXPECT_EQ(files.at("/e3").group, 6);
    EXPECT_EQ(files.at("/a1").group, 1);
    EXPECT_EQ(source->hiddenDupesCount(), 1u);
    EXPECT_EQ(source->hiddenDupeSize(), 6u);
}

// A pass over some sizes that does not amend the held result (another pass
// came between, or the held items are the stored ones) changes nothing and
// asks for a whole search instead.
TEST_F(ResultMergeTest, APassOverSomeSizesThatAmendsAnotherResultIsRefusedForAWholeSearch)
{
    deliver(foundList({{1, {"/a1", "/a2"}}}), nullptr, passOf(1));
    // Read before the delivery, since the whole search may start while the delivery is still being
    // handled.
    const quint64 threads = source->searcher()->passThreadsStarted();
    // Claims to amend pass 2 while the controller holds pass 1, so it must be refused.
    deliver(foundList({{1, {"/b1", "/b2"}}}), nullptr, passOverSizes(3, 2, {14}));
    // The whole search asked for may already have replaced the held groups
    // by its own (none: the files differ); the refused pass's never arrive.
    const auto holdsTheRefusedPass = [&] {
        for (const auto &[group, paths] : heldGroups()) {
            if (paths.contains(QStringLiteral("/b1")) || paths.contains(QStringLiteral("/b2")))
                return true;
        }
        return false;
    };
    // Taken once and compared twice, because the background search may change the held groups
    // between two reads.
    const Groups held = heldGroups();
    EXPECT_TRUE(held == (Groups{{1, {"/a1", "/a2"}}}) || held.empty());
    EXPECT_FALSE(holdsTheRefusedPass());
    EXPECT_EQ(stored().at("/b1").group, 0);
    EXPECT_GT(source->searcher()->passThreadsStarted(), threads) << "a whole search is asked for";
    // The thread counter has already shown that the search was started, so not running now means
    // it has ended. After its result settles, the checks are repeated to make sure the refused
    // groups did not come in late.
    ASSERT_TRUE(testenv::waitFor([&] { return !source->searcher()->isRunning(); }, std::chrono::seconds(20)));
    settle();
    EXPECT_FALSE(holdsTheRefusedPass());
    EXPECT_EQ(stored().at("/b1").group, 0);
}

} // namespace
