/*
 * Moves, counts and frees the singly linked cells behind one atomic head pointer; whole lists
 * change hands through release(), whose exchange leaves the source empty.
 */
#include "sources/search/FoundNodeList.h"

FoundNodeList &FoundNodeList::operator=(FoundNodeList &&other) noexcept
{
    if (this != &other) {
        // Taken before this list frees its own cells, so other ends up empty.
        FoundNodeCell *cells = other.release();
        clear();
        m_first.store(cells, std::memory_order_release);
    }
    return *this;
}

quint64 FoundNodeList::count() const noexcept
{
    quint64 n = 0;
    for (const FoundNodeCell *cell = first(); cell; cell = cell->next)
        ++n;
    return n;
}

std::unique_ptr<TreeToCheck> FoundNodeList::takeFirst() noexcept
{
    // Load and store are separate steps, so two simultaneous callers could take the same cell.
    FoundNodeCell *cell = m_first.load(std::memory_order_acquire);
    if (!cell)
        return nullptr;
    m_first.store(cell->next, std::memory_order_release);
    std::unique_ptr<TreeToCheck> node(cell->node);
    delete cell;
    return node;
}

void FoundNodeList::clear() noexcept
{
    // A loop, not a recursion: the list can hold a million cells.
    FoundNodeCell *cell = release();
    while (cell) {
        FoundNodeCell *next = cell->next;
        freeCell(cell);
        cell = next;
    }
}

void FoundNodeList::freeCell(FoundNodeCell *cell) noexcept
{
    if (!cell)
        return;
    delete cell->node;
    delete cell;
}
