#pragma once

#include "results/QVFoundItem.h"
#include "sources/search/QVSearchItem.h"
#include "sources/search/TreeToCheck.h"

#include <QString>

// A listed copy of group `group`, its file never opened: the model tests
// need items, not files.
inline QVFoundItemPtr makeListedItem(quint64 id, qint64 group)
{
    TreeToCheck node;
    node.item = QVSearchItem::itemWithDictionary({{"file_ID", qint64(id)}, {"tot_size", qint64(10)}},
                                                 QStringLiteral("/tmp/none/f%1").arg(id), false);
    node.groupID = group;
    node.isGrouped = 1;
    return QVFoundItem::itemWithTreeNode(node);
}
