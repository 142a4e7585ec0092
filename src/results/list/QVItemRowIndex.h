#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class QVFoundItem;

// The row of each listed item, by the item's address. A list of a million
// rows makes this anew at every sort and reload: an open-addressed table of
// (address, row) pairs takes a tenth of the time of a node-based map and
// frees in one piece.
class QVItemRowIndex
{
public:
    void reserve(std::size_t count);
    void clear();
    void swap(QVItemRowIndex &other) noexcept
    {
        m_slots.swap(other.m_slots);
        std::swap(m_count, other.m_count);
    }
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }

    // -1 without a row.
    int rowOf(const QVFoundItem *item) const;
    // False, and the row left as it was, when the item has one.
    bool insert(const QVFoundItem *item, int row);
    void assign(const QVFoundItem *item, int row);
    void erase(const QVFoundItem *item);
    // Every row r becomes toRow[r], side by side; an entry whose row goes
    // (-1, or a row beyond toRow) is erased. For a new layout of a long list
    // in which few rows come and go.
    void relabel(const std::vector<int> &toRow);

private:
    struct Slot
    {
        const QVFoundItem *item = nullptr;
        int row = -1;
    };
    std::size_t slotOf(const QVFoundItem *item) const;
    void grow(std::size_t slots);

    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
};
