#pragma once

#include "sources/search/TreeToCheck.h"

#include <QtGlobal>

#include <atomic>
#include <memory>

// One cell of the found-node list: a grouped file's node and the following cell.
struct FoundNodeCell
{
    TreeToCheck *node = nullptr;
    FoundNodeCell *next = nullptr;
};

// The found-node list of a search: every file of every group found, once, as a
// singly linked list of cells. The list owns its cells, their nodes and the
// nodes' items, and frees whatever is still in it when it goes, so a result
// that nobody consumes does not leak.
//
// The search hands it on in "searchDidComplete" under "QVResultFoundItems" as
// a std::shared_ptr<FoundNodeList> in a QVariant (platform::variantFromPointer).
// The consumer takes the cells out with take(), which is atomic: when several
// observers (or none) receive the payload, exactly one gets the list, and the
// last copy of the payload frees what nobody took. Everything else is for the
// list's single owner.
//
// Order: the groups one after another by ascending group number; inside a
// group its first file in row order, then its later files in reverse row order.
class FoundNodeList
{
public:
    FoundNodeList() noexcept = default;
    // Adopts a list of cells (none for the empty list).
    explicit FoundNodeList(FoundNodeCell *first) noexcept : m_first(first) {}
    FoundNodeList(FoundNodeList &&other) noexcept : m_first(other.release()) {}
    FoundNodeList &operator=(FoundNodeList &&other) noexcept;
    FoundNodeList(const FoundNodeList &) = delete;
    FoundNodeList &operator=(const FoundNodeList &) = delete;
    ~FoundNodeList() { clear(); }

    // The first cell, to walk the list without taking it; none when empty.
    const FoundNodeCell *first() const noexcept { return m_first.load(std::memory_order_acquire); }
    bool isEmpty() const noexcept { return first() == nullptr; }
    // Number of cells (walks the list).
    quint64 count() const noexcept;

    // Atomically moves every cell into a new list; this one is empty afterwards.
    FoundNodeList take() noexcept { return FoundNodeList(release()); }
    // Unlinks the first cell and answers its node, which the caller then owns;
    // none when the list is empty.
    std::unique_ptr<TreeToCheck> takeFirst() noexcept;
    // Atomically gives up the cells: the caller frees each with freeCell().
    FoundNodeCell *release() noexcept { return m_first.exchange(nullptr, std::memory_order_acq_rel); }
    // Frees every cell, node and item.
    void clear() noexcept;

    // Frees one cell and its node (with the node's item).
    static void freeCell(FoundNodeCell *cell) noexcept;

private:
    std::atomic<FoundNodeCell *> m_first{nullptr};
};
