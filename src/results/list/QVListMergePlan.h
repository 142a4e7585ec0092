#pragma once

#include "results/QVFoundItem.h"

#include <utility>
#include <vector>

// How a new sorted result reaches the rows without a reload: the rows whose
// item is gone go, the new items come in beside their group (or, for a new
// group, before the group that follows it in the new order), and every other
// row keeps its order. Items are matched by identity.
//
// Where a kept item changed its group, keeping the order could split a group;
// the plan then asks for a replace. Pure: computed on the list's queue.
class QVListMergePlan
{
public:
    static QVListMergePlan planWithRows(const std::vector<QVFoundItemPtr> &rows,
                                        const std::vector<QVFoundItemPtr> &sorted);

    // Row indexes in the current rows, ascending.
    std::vector<int> removals;
    // (index in the final rows, item), ascending by index.
    std::vector<std::pair<int, QVFoundItemPtr>> insertions;
    // The rows once both are applied.
    std::vector<QVFoundItemPtr> finalRows;
    // The rows cannot be merged (a group would break apart).
    bool needsReplace = false;

    size_t touchedRows() const { return removals.size() + insertions.size(); }
    // Too many small changes cost more than one reload (each shifts every
    // persistent index below it): above 2,000 rows, or above 200 rows that
    // are a tenth of the table.
    bool replaceIsCheaper(size_t rowCount) const
    {
        return touchedRows() > 2000 || (touchedRows() > 200 && touchedRows() * 10 > rowCount);
    }

    // Whether the items of each group sit in consecutive rows.
    static bool groupsAreContiguous(const std::vector<QVFoundItemPtr> &rows);
};
