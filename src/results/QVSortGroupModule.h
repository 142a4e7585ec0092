#pragma once

#include "results/QVFoundItem.h"

#include <vector>

// The values a group row takes from its items. Stateless: one instance for
// the run, usable from any thread.
class QVSortGroupModule
{
public:
    static const QVSortGroupModule *sharedControl();

    // The value a group takes from its first item for a column identifier.
    // Whether it is that item's own value for the identifier (else a blank 0).
    static bool takesItemsValue(const QString &key);
    QVSortValue valueForKey(const QString &key, const QVFoundItem &item) const;
    // Shares in whole percent (fraction cut off); 0 for no items.
    qint64 checkedCountInArray(const std::vector<QVFoundItemPtr> &items) const;
    qint64 hiddenCountInArray(const std::vector<QVFoundItemPtr> &items) const;
    quint64 sizeOfItemsInArray(const std::vector<QVFoundItemPtr> &items) const;
    quint64 sizeOfFirstItemsInArray(const std::vector<QVFoundItemPtr> &items) const;
    // "" for "name_col" and "kind_col", else 0.
    QVSortValue emptyForKey(const QString &key) const;
};
