/*
 * Keeps a hash table with linear probing over a power-of-two array of slots, where a null item
 * marks a free slot. insert grows the table before it probes, so at least half of the slots stay
 * free and slotOf finds an end to each run. erase closes the gap it leaves instead of marking it,
 * and relabel rewrites rows in place, then erases the entries that lost theirs.
 */
#include "results/list/QVItemRowIndex.h"

#include "platform/threads/ParallelChunks.h"

#include <algorithm>
#include <bit>
#include <mutex>
#include <utility>

namespace {

// Slots at most half full: a probe ends after a step or two.
std::size_t slotsFor(std::size_t count)
{
    // A power of two lets a mask replace the modulo: 8 items take 16 slots, 9 items take 32.
    return std::bit_ceil(std::max<std::size_t>(16, count * 2));
}

// Addresses differ in their middle bits; the multiplication spreads them.
std::size_t homeOf(const QVFoundItem *item, std::size_t mask)
{
    const std::uint64_t key = std::uint64_t(reinterpret_cast<std::uintptr_t>(item)) * 0x9E3779B97F4A7C15ull;
    return std::size_t(key >> 32) & mask;
}

} // namespace

void QVItemRowIndex::reserve(std::size_t count)
{
    if (slotsFor(count) > m_slots.size())
        grow(slotsFor(count));
}

void QVItemRowIndex::clear()
{
    std::vector<Slot>().swap(m_slots);
    m_count = 0;
}

std::size_t QVItemRowIndex::slotOf(const QVFoundItem *item) const
{
    const std::size_t mask = m_slots.size() - 1;
    std::size_t slot = homeOf(item, mask);
    // Ends at the item or at the first free slot, where the item would go. The table must have
    // slots: with none, the mask wraps around.
    while (m_slots[slot].item && m_slots[slot].item != item)
        slot = (slot + 1) & mask;
    return slot;
}

void QVItemRowIndex::grow(std::size_t slots)
{
    std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(slots));
    for (const Slot &slot : old)
        if (slot.item)
            m_slots[slotOf(slot.item)] = slot;
}

int QVItemRowIndex::rowOf(const QVFoundItem *item) const
{
    if (!item || m_slots.empty())
        return -1;
    // A free slot holds row -1, so an unlisted item needs no test of its own.
    return m_slots[slotOf(item)].row;
}

bool QVItemRowIndex::insert(const QVFoundItem *item, int row)
{
    if (!item)
        return false;
    // Growing replaces the whole slot array, so it comes before the slot reference is taken.
    if (slotsFor(m_count + 1) > m_slots.size())
        grow(slotsFor(m_count + 1));
    Slot &slot = m_slots[slotOf(item)];
    if (slot.item)
        return false;
    slot = {item, row};
    ++m_count;
    return true;
}

void QVItemRowIndex::assign(const QVFoundItem *item, int row)
{
    if (!insert(item, row) && item)
        m_slots[slotOf(item)].row = row;
}

void QVItemRowIndex::erase(const QVFoundItem *item)
{
    if (!item || m_slots.empty())
        return;
    const std::size_t mask = m_slots.size() - 1;
    std::size_t hole = slotOf(item);
    if (!m_slots[hole].item)
        return;
    m_slots[hole] = Slot();
    --m_count;
    // Moves back each later entry of the run whose home is at or before the
    // hole, so that no probe stops early at it.
    for (std::size_t next = (hole + 1) & mask; m_slots[next].item; next = (next + 1) & mask) {
        const std::size_t home = homeOf(m_slots[next].item, mask);
        // Whether home lies cyclically in (hole, next]: then the entry stays.
        const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        // With 16 slots and the hole at 14, an entry at 15 with home 14 moves back and the hole
        // becomes 15; an entry at 0 with home 0 then stays.
        if (!stays) {
            m_slots[hole] = m_slots[next];
            m_slots[next] = Slot();
            hole = next;
        }
    }
}

void QVItemRowIndex::relabel(const std::vector<int> &toRow)
{
    std::vector<const QVFoundItem *> going;
    std::mutex goingMutex;
    platform::forEachChunk(m_slots.size(), 1 << 16, [&](std::size_t begin, std::size_t end) {
        std::vector<const QVFoundItem *> here;
        for (std::size_t i = begin; i < end; ++i) {
            Slot &slot = m_slots[i];
            if (!slot.item)
                continue;
            const int to = slot.row >= 0 && std::size_t(slot.row) < toRow.size() ? toRow[std::size_t(slot.row)] : -1;
            if (to < 0)
                here.push_back(slot.item);
            else
                slot.row = to;
        }
        if (!here.empty()) {
            std::lock_guard lock(goingMutex);
            going.insert(going.end(), here.begin(), here.end());
        }
    });
    // Erasing waits until here because it shifts entries between slots, which could carry one past
    // a running chunk or have it relabelled twice.
    for (const QVFoundItem *item : going)
        erase(item);
}
