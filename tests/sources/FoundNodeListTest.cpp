/*
 * Follows the ownership of search results from the grouping tree to whoever ends up holding them.
 * makeList runs a real tree over items of one size and gets its nodes back as a list. The tests
 * then try each way out of that list: nodes taken one by one, cells released and freed by hand, a
 * list replaced or left to its destructor, and a list shared through a variant payload, where one
 * taker gets everything.
 */
#include "sources/search/FoundNodeList.h"
#include "sources/search/QVGroupingTree.h"

#include "library/QVSearchCriteria.h"
#include "platform/notifications/VariantPointer.h"
#include "sources/search/QVSearchKeys.h"

#include <QVariantMap>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// A leak in any of these shows in the sanitizer build (LeakSanitizer).

namespace {

// A list of n cells whose nodes carry file IDs 1..n, the way a search makes it.
FoundNodeList makeList(quint64 n)
{
    QVSearchCriteria criteria = QVSearchCriteria::initWithSearchDict(QVariantMap());
    // Items are matched by size, so those below, all of size 7, end in a single group.
    criteria.setIsSameSize(true);
    QVGroupingTree tree;
    tree.initializeWithCriteria(criteria);
    for (quint64 i = 1; i <= n; ++i) {
        QVSearchItem item;
        item.setFileID(i);
        item.setPath(QStringLiteral("/src/file%1").arg(i));
        item.setSize(7);
        tree.addNode(QVGroupingTree::newTreeToCheck(item));
    }
    return tree.freeUnusedTreeNodes();
}

} // namespace

TEST(FoundNodeListTest, ConsumerTakesNodesInListOrder)
{
    FoundNodeList list = makeList(4);
    ASSERT_EQ(list.count(), 4u);
    std::vector<quint64> ids;
    while (std::unique_ptr<TreeToCheck> node = list.takeFirst()) {
        EXPECT_EQ(node->groupID, 1u);
        ids.push_back(node->item.fileID());
    }
    // The group's first row, then the later rows newest first.
    EXPECT_EQ(ids, (std::vector<quint64>{1, 4, 3, 2}));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.takeFirst(), nullptr);
}

TEST(FoundNodeListTest, ListFreesWhatNobodyTook)
{
    {
        FoundNodeList list = makeList(1000);
        EXPECT_EQ(list.count(), 1000u);
    }
    FoundNodeList moved;
    moved = makeList(3);
    moved = makeList(2); // the replaced list is freed
    EXPECT_EQ(moved.count(), 2u);
}

TEST(FoundNodeListTest, ReleasedCellsAreFreedOneByOne)
{
    FoundNodeList list = makeList(3);
    FoundNodeCell *cell = list.release();
    EXPECT_TRUE(list.isEmpty());
    quint64 n = 0;
    while (cell) {
        // The link is read before freeCell, because the cell may not be touched once it is freed.
        FoundNodeCell *next = cell->next;
        FoundNodeList::freeCell(cell);
        cell = next;
        ++n;
    }
    EXPECT_EQ(n, 3u);
}

TEST(FoundNodeListTest, PayloadHandleGivesTheListToOneTakerOnly)
{
    // The search posts the handle in a payload; any number of observers may see it.
    const QVariantMap payload{
        {searchkeys::kResultFoundItems, platform::variantFromPointer(std::make_shared<FoundNodeList>(makeList(5)))}};
    std::atomic<int> takers{0};
    std::atomic<quint64> taken{0};
    std::vector<std::thread> observers;
    for (int i = 0; i < 4; ++i) {
        observers.emplace_back([&payload, &takers, &taken] {
            const std::shared_ptr<FoundNodeList> handle =
                platform::sharedFromVariant<FoundNodeList>(payload.value(searchkeys::kResultFoundItems));
            // The four threads share one list object. The first take() leaves it empty, so the
            // other three get an empty list and add nothing to either counter.
            FoundNodeList mine = handle->take();
            if (!mine.isEmpty()) {
                ++takers;
                taken += mine.count();
            }
        });
    }
    for (std::thread &t : observers)
        t.join();
    EXPECT_EQ(takers.load(), 1);
    EXPECT_EQ(taken.load(), 5u);
}

TEST(FoundNodeListTest, PayloadThatNobodyObservesFreesTheList)
{
    std::weak_ptr<FoundNodeList> watch;
    {
        auto handle = std::make_shared<FoundNodeList>(makeList(10));
        watch = handle;
        // The local handle and the payload both own the list until the block ends. The weak
        // pointer adds no owner, so it expires only if both let go.
        const QVariantMap payload{{searchkeys::kResultFoundItems, platform::variantFromPointer(handle)}};
    }
    EXPECT_TRUE(watch.expired());
}
