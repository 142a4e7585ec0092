/*
 * Checks the duplicates list's sorting and its item-to-row index on made-up items, with no files,
 * window or application behind them. Items go in as shared pointers and come back reordered, with
 * the copies of a group kept side by side, so the checks walk neighbours in the result. Expected
 * orders come from three places: short lists written out by hand, a plain comparison of values
 * pair by pair, and a full sort that an incremental placement must equal. The index is run against
 * a standard map given the same operations. Random input uses fixed seeds, so a failing run can be
 * repeated.
 */
#include "results/QVFoundItem.h"
#include "results/list/QVItemRowIndex.h"
#include "results/list/QVListMergePlan.h"
#include "results/list/QVListRowCells.h"
#include "results/list/QVListSorting.h"
#include "sources/search/QVSearchItem.h"
#include "sources/search/TreeToCheck.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

namespace {

// An item at a path that does not exist: the list sorts what it shows.
QVFoundItemPtr makeItem(quint64 id, qint64 group, const QString &name, qint64 size = 10)
{
    TreeToCheck node;
    // The id goes into the directory as well as the item, so items that share a name still have
    // different paths: id 3 named "Apple" becomes /tmp/none/d3/Apple. Sorting by path therefore
    // meets no ties.
    node.item = QVSearchItem::itemWithDictionary({{"file_ID", qint64(id)}, {"tot_size", size}},
                                                 QStringLiteral("/tmp/none/d%1/%2").arg(id).arg(name), false);
    node.groupID = group;
    node.isGrouped = 1;
    return QVFoundItem::itemWithTreeNode(node);
}

// Reads names through the same helper the rows use, so an expected list states what the rows would
// show.
QStringList namesOf(const std::vector<QVFoundItemPtr> &items)
{
    QStringList names;
    for (const QVFoundItemPtr &item : items)
        names << QVListRowCells::nameOf(*item);
    return names;
}

TEST(ListSortingTest, NamesSortAsTheRowsShowThemIgnoringCaseWithoutTheFiles)
{
    // Two groups are interleaved on purpose. Each is sorted inside, then placed by its first copy:
    // ascending, group 1 starts with Apple and group 2 with apricot.txt, so cherry comes before
    // apricot.txt although a flat sort would put it later. Descending, group 2 leads with Zed and
    // goes first.
    const std::vector<QVFoundItemPtr> items = {
        makeItem(1, 1, "banana"),      makeItem(2, 2, "Zed"),    makeItem(3, 1, "Apple"),
        makeItem(4, 2, "apricot.txt"), makeItem(5, 1, "cherry"),
    };
    EXPECT_EQ(namesOf(QVListSorting::sortedGroupWithArray(items, {{"name_col", true}})),
              (QStringList{"Apple", "banana", "cherry", "apricot.txt", "Zed"}));
    EXPECT_EQ(namesOf(QVListSorting::sortedGroupWithArray(items, {{"name_col", false}})),
              (QStringList{"Zed", "apricot.txt", "cherry", "banana", "Apple"}));
}

TEST(ListSortingTest, ACopyWithoutExtensionSortsLastEitherWay)
{
    // One group only, so the result shows the order of copies alone. Reversing the direction swaps
    // .dat and .txt but must not bring the copy without an extension to the front.
    const std::vector<QVFoundItemPtr> items = {makeItem(1, 1, "a.txt"), makeItem(2, 1, "noext"), makeItem(3, 1, "b.dat")};
    EXPECT_EQ(namesOf(QVListSorting::sortedGroupWithArray(items, {{"extension_col", true}})),
              (QStringList{"b.dat", "a.txt", "noext"}));
    EXPECT_EQ(namesOf(QVListSorting::sortedGroupWithArray(items, {{"extension_col", false}})),
              (QStringList{"a.txt", "b.dat", "noext"}));
}

// The order agrees, pair by pair, with the values compared one at a time;
// equal values keep the order they came in.
TEST(ListSortingTest, EveryOrderAgreesWithTheValuesComparedOneByOne)
{
    std::mt19937 random(7);
    const QStringList stems = {"alpha", "Alpha", "beta", "Émile", "emile", "zulu", "_x", "10", "9", "ÿy", "y"};
    const QStringList extensions = {".txt", ".TXT", ".dat", "", ".jpg"};
    std::vector<QVFoundItemPtr> items;
    // With 400 items over at most 80 groups and only 55 names, equal values turn up often, which
    // the check for stable order needs.
    for (quint64 id = 1; id <= 400; ++id) {
        // Sparse group numbers, and groups spread over the list.
        const qint64 group = qint64(random() % 80) * 1000 + 5;
        const QString name = stems[int(random() % stems.size())] + extensions[int(random() % extensions.size())];
        items.push_back(makeItem(id, group, name, qint64(random() % 4) * 100 + 1));
        items.back()->setIsMarked(random() % 3 == 0);
    }
    // Each value as the list reads it, compared one by one: the keys, the
    // collation and the side-by-side sorts must give the same order.
    const auto value = [](const QVFoundItem &item, const QString &key) { return QVListSorting::sortValueOf(item, key); };
    const std::vector<QVSortDescriptors> table = {
        {{"name_col", true}},
        {{"name_col", false}, {"size_col", true}},
        {{"size_col", false}, {"name_col", true}},
        {{"extension_col", true}, {"name_col", false}},
        {{"check_col", true}, {"path_col", false}},
    };
    // Remembers each item's place in the input, since the sorted list no longer shows it. Raw
    // pointers are fine as keys here: the items vector keeps the objects alive throughout.
    std::unordered_map<const QVFoundItem *, size_t> cameAt;
    for (size_t i = 0; i < items.size(); ++i)
        cameAt[items[i].get()] = i;
    for (const QVSortDescriptors &descriptors : table) {
        SCOPED_TRACE(descriptors.front().key.toStdString());
        const std::vector<QVFoundItemPtr> sorted = QVListSorting::sortedGroupWithArray(items, descriptors);
        ASSERT_EQ(sorted.size(), items.size());
        // Must hold before the loops below: they compare neighbours and take a change of group
        // number as the start of a new group. A split group would be counted twice.
        ASSERT_TRUE(QVListMergePlan::groupsAreContiguous(sorted));
        // The first column that tells the two apart decides. The direction is passed into the
        // comparison instead of flipping its result, because a missing extension stays last both
        // ways and a flip would move it first.
        const auto order = [&](const QVFoundItem &a, const QVFoundItem &b) {
            for (const QVSortDescriptor &d : descriptors) {
                const std::weak_ordering o = QVSortValue::compare(value(a, d.key), value(b, d.key), d.ascending);
                if (o != std::weak_ordering::equivalent)
                    return o;
            }
            return std::weak_ordering::equivalent;
        };
        for (size_t i = 1; i < sorted.size(); ++i) {
            const QVFoundItem &a = *sorted[i - 1], &b = *sorted[i];
            // The last copy of one group and the first of the next follow the group order, not the
            // copy order, so this pair is left to the second loop.
            if (a.groupID() != b.groupID())
                continue;
            const std::weak_ordering o = order(a, b);
            EXPECT_NE(o, std::weak_ordering::greater)
                << QVListRowCells::nameOf(a).toStdString() << " before " << QVListRowCells::nameOf(b).toStdString();
            if (o == std::weak_ordering::equivalent) {
                EXPECT_LT(cameAt[&a], cameAt[&b]) << "equal values keep their order";
            }
        }
        // Groups by their first copy's value of the first column (the size by
        // the first copy's size); the later columns order groups by values
        // of the whole group (a total size, a share of marked copies).
        std::vector<const QVFoundItem *> firsts;
        for (size_t i = 0; i < sorted.size(); ++i)
            if (i == 0 || sorted[i]->groupID() != sorted[i - 1]->groupID())
                firsts.push_back(sorted[i].get());
        const QVSortDescriptor &first = descriptors.front();
        if (first.key == QVFoundItem::kCheckCol)
            continue; // groups by their share of marked copies
        for (size_t i = 1; i < firsts.size(); ++i) {
            const std::weak_ordering o =
                QVSortValue::compare(value(*firsts[i - 1], first.key), value(*firsts[i], first.key), first.ascending);
            EXPECT_NE(o, std::weak_ordering::greater)
                << "group " << firsts[i - 1]->groupID() << " before " << firsts[i]->groupID();
            // Only a single-column sort leaves tied groups to their numbers. With a second column,
            // that column may separate them by a value of the whole group, which this loop does
            // not work out.
            if (o == std::weak_ordering::equivalent && descriptors.size() == 1) {
                EXPECT_LT(firsts[i - 1]->groupID(), firsts[i]->groupID()) << "equal groups keep their number order";
            }
        }
    }
}

// Enough groups that they are sorted in runs on several threads and merged:
// the merged order is the same stable order.
TEST(ListSortingTest, ManyGroupsSortSideBySideInTheSameStableOrder)
{
    const QStringList names = {"delta", "Alpha", "charlie", "bravo", "alpha"};
    std::vector<QVFoundItemPtr> items;
    // Each item is a group of its own, numbered in input order, so comparing group numbers also
    // checks stability. The multiplier only shuffles names: ids 1 to 5 get alpha, bravo, charlie,
    // Alpha, delta, then the cycle repeats, giving 14000 groups per name.
    for (quint64 id = 1; id <= 70000; ++id)
        items.push_back(makeItem(id, qint64(id), names[int((id * 7919) % names.size())], qint64(id % 3)));
    for (const bool ascending : {true, false}) {
        const std::vector<QVFoundItemPtr> sorted = QVListSorting::sortedGroupWithArray(items, {{"name_col", ascending}});
        ASSERT_EQ(sorted.size(), items.size());
        for (size_t i = 1; i < sorted.size(); ++i) {
            const QVSortValue a(QVListRowCells::nameOf(*sorted[i - 1])), b(QVListRowCells::nameOf(*sorted[i]));
            const std::weak_ordering o = QVSortValue::compare(a, b, ascending);
            ASSERT_NE(o, std::weak_ordering::greater) << "row " << i;
            if (o == std::weak_ordering::equivalent) {
                // Holds for the descending pass too: reversing the column must not reverse the
                // groups that tie on it.
                ASSERT_LT(sorted[i - 1]->groupID(), sorted[i]->groupID()) << "row " << i;
            }
        }
    }
}

TEST(ListSortingTest, TheRowIndexAgreesWithAMapThroughInsertsMovesAndErasures)
{
    // Addresses from one block, close together as a list's items are.
    std::vector<char> block(64 * 1024);
    // These addresses are keys and nothing more. No item lives there, so nothing may read through
    // them. Keys are 16 bytes apart, and the 4000 used take 64000 of the block's 65536 bytes.
    const auto item = [&](size_t i) { return reinterpret_cast<const QVFoundItem *>(block.data() + i * 16); };
    std::mt19937 random(11);
    QVItemRowIndex index;
    std::unordered_map<const QVFoundItem *, int> map;
    for (int step = 0; step < 200000; ++step) {
        const QVFoundItem *key = item(random() % 4000);
        const int row = int(random() % 100000);
        // Half the steps erase and half insert or assign, so once the run is under way about half
        // the keys are present, and each operation meets both present and absent keys.
        switch (random() % 4) {
        case 0:
            // An insert on a key already present must return false and keep the old row, as
            // emplace does; assign below overwrites it.
            EXPECT_EQ(index.insert(key, row), map.emplace(key, row).second);
            break;
        case 1:
            index.assign(key, row);
            map[key] = row;
            break;
        default:
            index.erase(key);
            map.erase(key);
            break;
        }
        // A full comparison looks up all 4000 keys, too slow for each of 200000 steps. Every 997th
        // step gives 201 comparisons.
        if (step % 997 == 0) {
            ASSERT_EQ(index.size(), map.size());
            for (size_t i = 0; i < 4000; ++i) {
                const auto found = map.find(item(i));
                // Minus one means absent. It cannot be mistaken for a stored row, as those run
                // from 0 to 99999.
                ASSERT_EQ(index.rowOf(item(i)), found == map.end() ? -1 : found->second) << "step " << step;
            }
        }
    }
    EXPECT_EQ(index.rowOf(nullptr), -1);
    index.clear();
    EXPECT_EQ(index.rowOf(item(1)), -1);
    EXPECT_TRUE(index.empty());
}

} // namespace

namespace {

// Groups placed into a sorted list land where a sort of the whole would put
// them: the list of a live change equals the list sorted anew.
TEST(ListSortingTest, GroupsPlacedIntoASortedListLandWhereASortOfTheWholeWouldPutThem)
{
    std::mt19937 random(11);
    const QStringList names = {"alpha", "Beta", "beta", "gamma", "Émile", "10", "9", "zulu.txt", "a.dat"};
    std::vector<QVFoundItemPtr> staying, arriving, all;
    for (qint64 group = 1; group <= 120; ++group) {
        // Drawn once per group, so its copies share a size, as duplicates do. Five sizes over 120
        // groups force the ties that placement has to settle like a full sort.
        const qint64 size = qint64(random() % 5) * 100 + 1; // many groups tie on size
        const int copies = 2 + int(random() % 3);
        for (int copy = 0; copy < copies; ++copy) {
            // A group has two to four copies, so the last digit never carries over and ids stay
            // unique: group 12, copy 3 is 123.
            const quint64 id = quint64(group * 10 + copy);
            QVFoundItemPtr item = makeItem(id, group, names[int(random() % names.size())], size);
            item->setIsMarked(random() % 2 == 0);
            // The newest groups (the highest numbers) arrive, as after a merge.
            (group > 100 ? arriving : staying).push_back(item);
            // Keeps the input order of the staying items followed by the arriving ones, so ties in
            // the full sort start from the same order.
            all.push_back(item);
        }
    }
    const std::vector<QVSortDescriptors> table = {
        {},
        {{"group_id_col", true}},
        {{"name_col", true}},
        {{"name_col", false}, {"size_col", true}},
        {{"size_col", false}, {"name_col", true}},
        {{"size_col", true}},
        {{"check_col", true}, {"path_col", false}},
    };
    for (const QVSortDescriptors &descriptors : table) {
        // The first entry has no columns, and front() on an empty list is undefined, hence the
        // separate label.
        SCOPED_TRACE(descriptors.empty() ? std::string("none") : descriptors.front().key.toStdString());
        // Placement starts from rows already sorted by the same columns it is given.
        const std::vector<QVFoundItemPtr> rows = QVListSorting::sortedGroupWithArray(staying, descriptors);
        const std::vector<QVFoundItemPtr> placed = QVListSorting::withGroupsPlaced(rows, arriving, descriptors);
        const std::vector<QVFoundItemPtr> whole = QVListSorting::sortedGroupWithArray(all, descriptors);
        ASSERT_EQ(placed.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i)
            ASSERT_EQ(placed[i], whole[i]) << "row " << i;
    }
    // Into an empty list, or nothing placed.
    EXPECT_EQ(QVListSorting::withGroupsPlaced({}, arriving, {{"name_col", true}}),
              QVListSorting::sortedGroupWithArray(arriving, {{"name_col", true}}));
    const std::vector<QVFoundItemPtr> rows = QVListSorting::sortedGroupWithArray(staying, {{"name_col", true}});
    EXPECT_EQ(QVListSorting::withGroupsPlaced(rows, {}, {{"name_col", true}}), rows);
}

} // namespace
