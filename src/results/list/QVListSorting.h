#pragma once

#include "results/QVFoundItem.h"
#include "results/list/QVSortDescriptor.h"

#include <vector>

// The group-wise order of the duplicates list: the items inside each group
// by the descriptors, then the groups by the group values of the same
// descriptors ("size_col" first orders groups by their first item's size).
// Pure and thread-free: the direction of each key travels with the sort, so
// two lists sorting at once never share a direction table. Each item's value
// is read once per key and sort, never inside a comparison.
class QVListSorting
{
public:
    // One descriptor per column identifier, ascending.
    static QVSortDescriptors allSortDescriptors();
    // "group_id_col" ascending.
    static QVSortDescriptors defaultSortDescriptors();
    // The items in group-wise order. No descriptor: the groups in number
    // order, each group in the order given.
    // The same as indexes into items: the n-th row is items[order[n]].
    // Texts (name, folder, extension) are the ones the rows show.
    static std::vector<size_t> sortedOrderWithArray(const std::vector<QVFoundItemPtr> &items,
                                                    const QVSortDescriptors &descriptors);
    static std::vector<QVFoundItemPtr> sortedGroupWithArray(const std::vector<QVFoundItemPtr> &items,
                                                            const QVSortDescriptors &descriptors);
    // rows (in group-wise order) with the groups of arriving (whole groups)
    // put in where the descriptors order them: each sorted inside, before
    // the first group of rows that sorts after it. The groups of rows keep
    // their order; only the arriving groups' values are read in full.
    static std::vector<QVFoundItemPtr> withGroupsPlaced(const std::vector<QVFoundItemPtr> &rows,
                                                        const std::vector<QVFoundItemPtr> &arriving,
                                                        const QVSortDescriptors &descriptors);
    // An item's value for a column: the name, folder and extension as the
    // row shows them, from the indexed path, without a look at the disk.
    static QVSortValue sortValueOf(const QVFoundItem &item, const QString &key);
    // The descriptors of the group order (the first "size_col" becomes "size_ungrouped_col").
    static QVSortDescriptors groupDescriptors(const QVSortDescriptors &descriptors);
};
