#pragma once

#include "sources/search/FoundNodeList.h"
#include "sources/search/TreeToCheck.h"

#include <QString>
#include <QtGlobal>

#include <vector>

class QVSearchCriteria;

// The duplicate grouping of one search pass: the search feeds it the files of
// its source one at a time, in the order of the files table; a file equal by
// the criteria to one fed earlier joins that file's group, and the first time a
// file gains a partner its group gets the next number. The final sweep answers
// the found-node list and frees every file that found no partner.
//
// Group numbers, the members of each group and their order inside the group
// are those of an insertion into a binary tree ordered by compareForSameUnique():
// numbers 1, 2, 3, ... in the row order at which a group gains its second
// member; a group's first member is its earliest row, the later members follow
// in reverse row order. The files are kept in a hash table keyed by the
// compared values instead of that tree: a tree fed rows sorted by name or date
// becomes a chain, with quadratic cost and a recursion as deep as the source.
// Here each file costs O(1) expected, whatever the order of the rows, and
// nothing recurses. Only the order of the groups in the list differs from a
// tree walk: here they follow their numbers.
//
// A file is left out (freed at once, never grouped) when it cannot be compared:
// with content comparison on, when its hash is not a 32-character digest (a
// file that could not be read has an empty hash, and two of equal size must
// not pass for copies); with the name or extension criterion, when it has no
// location; and, with none of name, modification date, extension and size on,
// every file after the first.
//
// One thread at a time; no locks.
class QVGroupingTree
{
public:
    QVGroupingTree() = default;
    ~QVGroupingTree();
    QVGroupingTree(const QVGroupingTree &) = delete;
    QVGroupingTree &operator=(const QVGroupingTree &) = delete;

    // The reset at the start of a search: the criteria, no tree, every counter
    // 0, isSameSearch YES. Frees whatever a previous pass left unswept.
    void initializeWithCriteria(const QVSearchCriteria &criteria);

    // A new zero-filled node holding the item; none when memory runs out (the
    // file is then skipped).
    static TreeToCheck *newTreeToCheck(QVSearchItem item = QVSearchItem()) noexcept;
    // Frees a node and its item.
    static void freeSingleNode(TreeToCheck *node) noexcept;

    // Takes the node over: it enters the tree, joins the group of an equal file
    // (and is then in the found-node list), or is freed when it is left out.
    void addNode(TreeToCheck *node) noexcept;
    // Room for this many files, so that the table does not grow while the
    // rows come in; optional.
    void reserve(quint64 files);
    // The tree holds at least one file ("checkTree has a root").
    bool hasTree() const noexcept { return !m_treeNodes.empty(); }
    // Files in the tree: the first file of each distinct key.
    quint64 treeNodeCount() const noexcept { return m_treeNodes.size(); }
    // The final sweep: answers every grouped file in the found-node list and
    // frees the others. The tree is empty afterwards; the counters stay.
    FoundNodeList freeUnusedTreeNodes() noexcept;

    // The order of the new file against the existing one: -1 before, 1 after,
    // 0 duplicates, -2 not comparable. In turn, as far as each criterion is on:
    // names (case-insensitive), modification dates cut to whole seconds and
    // compared as unsigned 64-bit patterns, extensions (case-insensitive),
    // sizes and, only together with size, content hashes (case-insensitive).
    // With none of the first four on, -2.
    int compareForSameUnique(const TreeToCheck *existing, const TreeToCheck *node) const;
    // Sizes, then (when content comparison is on) content hashes.
    int compareForSameSize(const TreeToCheck *existing, const TreeToCheck *node) const;
    // Case-insensitive order of text against existing (Qt::CaseInsensitive:
    // simple case folding, no normalisation); -2 when either is missing (null).
    static int compareForSameString(const QString &existing, const QString &text);
    // 0 equal, -1 value smaller, 1 value greater.
    static int compareForSameNumber(quint64 existing, quint64 value);
    // A date cut to whole seconds toward zero; saturates outside the 64-bit
    // range, NaN gives 0 (no undefined conversion).
    static qint64 wholeSeconds(double date);

    // Grouping state; only itemsFoundCount is handed on with the result.
    quint64 currGroupID() const { return m_currGroupID; }
    quint64 itemsFoundCount() const { return m_itemsFoundCount; }
    quint64 itemsFoundSize() const { return m_itemsFoundSize; }
    quint64 itemsFoundCountToHide() const { return m_itemsFoundCountToHide; }
    quint64 itemsFoundSizeToHide() const { return m_itemsFoundSizeToHide; }
    // The counters count only while it is YES; every reset sets it.
    bool isSameSearch() const { return m_isSameSearch; }
    void setIsSameSearch(bool v) { m_isSameSearch = v; }

private:
    // The first file of one distinct key, as it stands in the tree; an empty
    // slot has no node.
    struct Slot
    {
        TreeToCheck *node;
        quint64 hash;
    };
    // One group: its first file and the cells of its later files, newest first.
    struct Group
    {
        TreeToCheck *first;
        FoundNodeCell *newest;
        FoundNodeCell *oldest;
    };

    bool isComparable(const QVSearchItem &item) const;
    quint64 keyHash(const QVSearchItem &item) const;
    bool sameKey(const QVSearchItem &a, const QVSearchItem &b) const;
    TreeToCheck *findInTree(const QVSearchItem &item, quint64 hash) const;
    void insertInTree(TreeToCheck *node, quint64 hash);
    void resizeSlots(std::size_t count);
    void joinGroup(TreeToCheck *node, TreeToCheck *first);
    void processFoundItem(TreeToCheck *node, Group &group) noexcept;
    void count(const TreeToCheck *node);
    void freeAll() noexcept;

    bool m_isSameName = false;
    bool m_isSameModified = false;
    bool m_isSameExtension = false;
    bool m_isSameSize = false;
    bool m_isCompareContent = false;
    bool m_isSameSearch = false;
    quint64 m_seed = 0;

    std::vector<Slot> m_slots;              // open addressing, linear probing; a power of two
    std::vector<TreeToCheck *> m_treeNodes; // in the order they entered, to free them in that order
    std::vector<Group> m_groups;            // by group number - 1

    quint64 m_currGroupID = 0;
    quint64 m_itemsFoundCount = 0;
    quint64 m_itemsFoundSize = 0;
    quint64 m_itemsFoundCountToHide = 0;
    quint64 m_itemsFoundSizeToHide = 0;
};
