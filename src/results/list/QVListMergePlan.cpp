#include "results/list/QVListMergePlan.h"

#include "results/list/QVItemRowIndex.h"

#include <unordered_map>
#include <unordered_set>

bool QVListMergePlan::groupsAreContiguous(const std::vector<QVFoundItemPtr> &rows)
{
    std::unordered_set<qint64> closed;
    for (size_t i = 0; i < rows.size(); ++i) {
        const qint64 group = rows[i]->groupID();
        if (i > 0 && rows[i - 1]->groupID() != group) {
            closed.insert(rows[i - 1]->groupID());
            if (closed.count(group))
                return false;
        }
    }
    return true;
}

QVListMergePlan QVListMergePlan::planWithRows(const std::vector<QVFoundItemPtr> &rows,
                                              const std::vector<QVFoundItemPtr> &sorted)
{
    QVListMergePlan plan;
    // Sets and maps by address, open-addressed: a live change of a long list
    // asks them a few million times.
    QVItemRowIndex inSorted;
    inSorted.reserve(sorted.size());
    for (size_t s = 0; s < sorted.size(); ++s)
        inSorted.insert(sorted[s].get(), int(s));

    std::vector<QVFoundItemPtr> kept;
    kept.reserve(rows.size());
    // A kept item's index in kept.
    QVItemRowIndex keptIndex;
    keptIndex.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        if (inSorted.rowOf(rows[i].get()) >= 0 && keptIndex.insert(rows[i].get(), int(kept.size())))
            kept.push_back(rows[i]);
        else
            plan.removals.push_back(int(i));
    }
    if (!groupsAreContiguous(kept)) {
        plan.needsReplace = true;
        plan.finalRows = sorted;
        return plan;
    }

    // Each group's first and last kept row.
    std::unordered_map<qint64, std::pair<size_t, size_t>> bounds;
    for (size_t i = 0; i < kept.size(); ++i) {
        auto [it, added] = bounds.try_emplace(kept[i]->groupID(), i, i);
        if (!added)
            it->second.second = i;
    }

    // A new item goes before the kept row anchors[k] (k == kept.size(): at the end).
    std::vector<std::vector<QVFoundItemPtr>> before(kept.size() + 1);
    // Walk the sorted list backwards, remembering the next kept item of the
    // same group and the next kept item of any group.
    std::vector<size_t> anchorOf(sorted.size(), kept.size());
    std::unordered_map<qint64, size_t> nextKeptInGroup;
    size_t nextKeptAny = kept.size();
    for (size_t s = sorted.size(); s-- > 0;) {
        const QVFoundItemPtr &item = sorted[s];
        const qint64 group = item->groupID();
        const int found = keptIndex.rowOf(item.get());
        if (found >= 0) {
            nextKeptInGroup[group] = size_t(found);
            nextKeptAny = size_t(found);
            continue;
        }
        const auto groupBounds = bounds.find(group);
        if (groupBounds != bounds.end()) {
            const auto next = nextKeptInGroup.find(group);
            // Before the next kept copy of its group, else just after the group.
            anchorOf[s] = next != nextKeptInGroup.end() ? next->second : groupBounds->second.second + 1;
        } else if (nextKeptAny < kept.size()) {
            // A new group: before the whole group that follows it.
            anchorOf[s] = bounds[kept[nextKeptAny]->groupID()].first;
        }
    }
    for (size_t s = 0; s < sorted.size(); ++s)
        if (keptIndex.rowOf(sorted[s].get()) < 0)
            before[anchorOf[s]].push_back(sorted[s]);

    plan.finalRows.reserve(sorted.size());
    for (size_t k = 0; k <= kept.size(); ++k) {
        for (const QVFoundItemPtr &item : before[k]) {
            plan.insertions.emplace_back(int(plan.finalRows.size()), item);
            plan.finalRows.push_back(item);
        }
        if (k < kept.size())
            plan.finalRows.push_back(kept[k]);
    }
    if (!groupsAreContiguous(plan.finalRows)) {
        plan.needsReplace = true;
        plan.finalRows = sorted;
    }
    return plan;
}
