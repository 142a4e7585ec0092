// The duplicates list's own work over 100,000 groups (250,000 rows): the
// group-wise sort of the first show, a sort by size and by name, the plan
// of a merge that adds and removes 1,000 rows, and the model's applying of
// the reload and of that merge and of a sort's prepared order (the parts
// that run on the GUI thread),
// and the cell data of every row, read off the GUI thread (with and without
// the file kind, which the list reads once the user sorted by kind).
// The files exist (empty), so names are read as in use; every item's name
// is read once before the timed sorts, as the first show does.
//
//   ./build/bench_result_list                (100,000 groups)
//   ./build/bench_result_list --groups 20000
//
// Goal: each step under 1 s.
#include "results/QVFoundItem.h"
#include "results/list/QVListMergePlan.h"
#include "results/list/QVListRowCells.h"
#include "results/list/QVListSorting.h"
#include "results/list/QVResultListModel.h"
#include "sources/search/QVSearchItem.h"
#include "sources/search/TreeToCheck.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

QVFoundItemPtr makeItem(const QString &path, quint64 id, qint64 group, quint64 size)
{
    TreeToCheck node;
    node.item = QVSearchItem::itemWithDictionary(
        {{"file_ID", qint64(id)}, {"tot_size", qint64(size)}, {"file_modified_date", 600000000.5}}, path, false);
    node.groupID = group;
    node.isGrouped = 1;
    return QVFoundItem::itemWithTreeNode(node);
}

} // namespace

int main(int argc, char **argv)
{
    int groupCount = 100000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--groups") == 0)
            groupCount = std::atoi(argv[i + 1]);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    std::mt19937 random(7);

    std::vector<QVFoundItemPtr> items;
    quint64 id = 1;
    auto addGroup = [&](qint64 group, std::vector<QVFoundItemPtr> &into) {
        const int copies = group % 2 ? 2 : 3;
        const quint64 size = 1000 + random() % 100000;
        for (int c = 0; c < copies; ++c) {
            const QString path = folder.path() + QStringLiteral("/f%1-%2.dat").arg(group).arg(c);
            QFile(path).open(QIODevice::WriteOnly);
            into.push_back(makeItem(path, id++, group, size));
        }
    };
    for (int g = 1; g <= groupCount; ++g)
        addGroup(g, items);
    for (const QVFoundItemPtr &item : items)
        item->name();
    std::printf("%zu rows in %d groups\n", items.size(), groupCount);

    auto start = Clock::now();
    std::vector<QVFoundItemPtr> rows =
        QVListSorting::sortedGroupWithArray(items, QVListSorting::defaultSortDescriptors());
    std::printf("first sort (group number): %.3f s\n", since(start));

    start = Clock::now();
    size_t icons = 0;
    for (const QVFoundItemPtr &item : rows)
        icons += QVListRowCells::cellsOfItem(*item, false).icon.isNull() ? 0 : 1;
    std::printf("cell data of every row: %.3f s (%zu icons)\n", since(start), icons);
    start = Clock::now();
    for (const QVFoundItemPtr &item : rows)
        QVListRowCells::cellsOfItem(*item, true);
    std::printf("cell data of every row, with the kind: %.3f s\n", since(start));

    QVResultListModel model;
    QVResultListModel::CellsByItem cells;
    start = Clock::now();
    model.replaceRows(rows, cells);
    std::printf("model reload: %.3f s\n", since(start));

    start = Clock::now();
    const auto bySize = QVListSorting::sortedGroupWithArray(rows, {{"size_col", true}});
    std::printf("sort by size: %.3f s\n", since(start));
    start = Clock::now();
    const auto byName = QVListSorting::sortedGroupWithArray(rows, {{"name_col", false}});
    std::printf("sort by name: %.3f s\n", since(start));
    start = Clock::now();
    model.applySortedOrder(bySize);
    std::printf("model applies a sort: %.3f s\n", since(start));
    // As the list sorts: the order made off the GUI thread, the cells moved on it.
    start = Clock::now();
    auto order = QVResultListModel::prepareOrder(model.foundItems(), byName);
    std::printf("a sort's order prepared from the sorted rows: %.3f s\n", since(start));
    // As the list sorts by name: the new order as indexes, prepared from them.
    start = Clock::now();
    const std::vector<size_t> byNameOrder =
        QVListSorting::sortedOrderWithArray(model.foundItems(), {{"name_col", false}});
    const double sorted = since(start);
    order = QVResultListModel::prepareOrder(model.foundItems(), byNameOrder);
    std::printf("the list's sort by name off the GUI thread: %.3f s (%.3f s the order, %.3f s prepared)\n",
                since(start), sorted, since(start) - sorted);
    start = Clock::now();
    const bool applied = order && model.applyPreparedOrder(*order);
    const double applying = since(start);
    std::printf("model applies the prepared order (GUI thread): %.3f s (%s, consistent: %s)\n", applying,
                applied ? "applied" : "refused", model.isConsistent() ? "yes" : "no");

    // A result with about 1,000 rows fewer and 1,000 more.
    std::vector<QVFoundItemPtr> next;
    for (size_t i = 0; i < items.size(); ++i)
        if (!(items[i]->groupID() % 250 == 0 && items[i]->groupID() <= groupCount))
            next.push_back(items[i]);
    int added = 0;
    for (qint64 g = groupCount + 1; added < 1000; ++g) {
        const size_t before = next.size();
        addGroup(g, next);
        added += int(next.size() - before);
    }
    const std::vector<QVFoundItemPtr> sortedNext =
        QVListSorting::sortedGroupWithArray(next, QVListSorting::defaultSortDescriptors());
    start = Clock::now();
    const QVListMergePlan plan = QVListMergePlan::planWithRows(model.foundItems(), sortedNext);
    std::printf("merge plan (%zu removed, %zu inserted): %.3f s\n", plan.removals.size(), plan.insertions.size(),
                since(start));
    start = Clock::now();
    model.applyMerge(plan.removals, plan.insertions, plan.finalRows, cells);
    std::printf("model applies the merge: %.3f s (consistent: %s)\n", since(start), model.isConsistent() ? "yes" : "no");
    return 0;
}
