#pragma once

#include "sources/search/QVSearchItem.h"

#include <QtGlobal>

// One file in the duplicate grouping of a search: a plain structure made by
// QVGroupingTree::newTreeToCheck() and freed with QVGroupingTree::freeSingleNode()
// (plain delete), all fields zero when made. The node holds its file's item.
//
// Once the search has handed a node on in its found-node list, the receiver
// reads item and groupID and frees the node; greaterChild and lesserChild are
// the search's own links and are always none by then.
struct TreeToCheck
{
    QVSearchItem item;
    quint64 groupID = 0; // duplicate group number, 0 while the file has none
    TreeToCheck *greaterChild = nullptr;
    TreeToCheck *lesserChild = nullptr;
    quint8 isGrouped = 0; // set once the file belongs to a group
};
