#pragma once

#include "results/QVFoundItem.h"

#include <QString>

#include <vector>

// A group row of one sort of the duplicates list: the group's items, already
// sorted, under "children", and for every column identifier the value that
// stands for the whole group. Made and sorted on the list's queue under the
// list's lock, then dropped.
class QVGroupDictionary
{
public:
    static constexpr QLatin1String kChildren{"children"};
    static constexpr QLatin1String kSizeUngroupedCol{"size_ungrouped_col"};

    QVGroupDictionary() = default;
    explicit QVGroupDictionary(std::vector<QVFoundItemPtr> children) : m_children(std::move(children)) {}

    const std::vector<QVFoundItemPtr> &children() const { return m_children; }
    void setChildren(std::vector<QVFoundItemPtr> children) { m_children = std::move(children); }

    // The group value of a column identifier: shares of marked and of
    // accepted copies, the total size, the first item's size, else the
    // first item's value (QVSortGroupModule).
    QVSortValue valueForUndefinedKey(const QString &key) const;

private:
    std::vector<QVFoundItemPtr> m_children;
};
