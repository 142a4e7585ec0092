/*
 * Sorts found copies into groups by their group number, and edits the controller's flat list
 * m_allItems from which those groups are built. groupRunsWithArray does the sorting once and
 * yields index runs; GroupIndex keeps them for lookups, while groupsArrayWithArray copies them out
 * as lists of items. The list and the cached grouping m_itemsByGroup are read and changed under
 * m_resultLock, which has to be recursive because some methods here call one another with it held.
 * Badge updates are posted to the main thread.
 */
#include "results/QVResultCntrl.h"
#include "results/list/QVItemRowIndex.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/ParallelChunks.h"
#include "results/QVResultListInterface.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"

#include <algorithm>
#include <numeric>

// Fills order with the item indexes sorted by group number, list order kept within a group, and
// returns half-open runs into order. Numbers 7, 5, 7 give order 1, 0, 2 and the runs (0,1) and
// (1,3).
QVResultCntrl::GroupRuns QVResultCntrl::groupRunsWithArray(const std::vector<QVFoundItemPtr> &items,
                                                           std::vector<size_t> &order)
{
    // Side by side: over a million copies each read is a cache miss.
    std::vector<qint64> ids(items.size());
    platform::forEachChunk(items.size(), 16384, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            ids[i] = items[i]->groupID();
    });
    order.resize(items.size());
    std::iota(order.begin(), order.end(), size_t(0));
    GroupRuns runs;
    if (items.empty())
        return runs;
    const auto [low, high] = std::minmax_element(ids.begin(), ids.end());
    // Subtracted as unsigned, so a negative low and a large high cannot overflow a signed type.
    const quint64 span = quint64(*high) - quint64(*low);
    // The bound keeps the counting table in proportion to the item count: 3 items allow a span of
    // up to 28. Wider numbers, such as 1 and a billion, go to the comparison sort, which gives the
    // same order.
    if (span <= 4 * quint64(items.size()) + 16) {
        // Dense numbers, as a search gives them: a counting sort, stable.
        std::vector<size_t> starts(span + 2, 0);
        for (qint64 id : ids)
            ++starts[quint64(id) - quint64(*low) + 1];
        for (size_t i = 1; i < starts.size(); ++i)
            starts[i] += starts[i - 1];
        for (size_t i = 0; i < items.size(); ++i)
            order[starts[quint64(ids[i]) - quint64(*low)]++] = i;
    } else {
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ids[a] < ids[b]; });
    }
    for (size_t start = 0; start < order.size();) {
        size_t end = start + 1;
        while (end < order.size() && ids[order[end]] == ids[order[start]])
            ++end;
        runs.emplace_back(start, end);
        start = end;
    }
    return runs;
}

// Keeps only a pointer to items, so the vector must outlive the index and stay unchanged. m_order
// is filled while m_runs is initialised, so it has to be declared before m_runs in the class.
QVResultCntrl::GroupIndex::GroupIndex(const std::vector<QVFoundItemPtr> &items)
    : m_items(&items), m_runs(groupRunsWithArray(items, m_order))
{
    m_ids.reserve(m_runs.size());
    for (const auto &[first, last] : m_runs)
        m_ids.push_back(items[m_order[first]]->groupID());
}

// An unknown number gives the empty run {0, 0}, so a loop over the result does nothing.
std::pair<size_t, size_t> QVResultCntrl::GroupIndex::runOf(qint64 id) const
{
    const auto found = std::lower_bound(m_ids.begin(), m_ids.end(), id);
    if (found == m_ids.end() || *found != id)
        return {0, 0};
    return m_runs[size_t(found - m_ids.begin())];
}

// Compares addresses, not contents. The result is a position in the grouped order, not an index
// into the item list; SIZE_MAX means not found.
size_t QVResultCntrl::GroupIndex::find(const QVFoundItem *item) const
{
    const auto [first, last] = runOf(item->groupID());
    for (size_t k = first; k < last; ++k)
        if (at(k).get() == item)
            return k;
    return SIZE_MAX;
}

// The groups come out in ascending number and hold at least one item; groupWithID needs both for
// its binary search.
QVResultCntrl::Groups QVResultCntrl::groupsArrayWithArray(const std::vector<QVFoundItemPtr> &items)
{
    std::vector<size_t> order;
    Groups groups;
    for (const auto &[first, last] : groupRunsWithArray(items, order)) {
        std::vector<QVFoundItemPtr> &group = groups.emplace_back();
        group.reserve(last - first);
        for (size_t i = first; i < last; ++i)
            group.push_back(items[order[i]]);
    }
    return groups;
}

// The pointer returned points into groups and is valid only while that object is unchanged.
const std::vector<QVFoundItemPtr> *QVResultCntrl::groupWithID(const Groups &groups, qint64 group)
{
    const auto found = std::lower_bound(
        groups.begin(), groups.end(), group,
        [](const std::vector<QVFoundItemPtr> &copies, qint64 wanted) { return copies.front()->groupID() < wanted; });
    return found != groups.end() && found->front()->groupID() == group ? &*found : nullptr;
}

std::map<qint64, quint64> QVResultCntrl::createItemsInGroupDict() const
{
    std::lock_guard lock(m_resultLock);
    std::map<qint64, quint64> sizes;
    // A cached grouping takes precedence, so the sizes are those of the moment it was set, even if
    // m_allItems has changed since.
    const Groups grouping = m_itemsByGroup ? *m_itemsByGroup : groupsArrayWithArray(m_allItems);
    for (const std::vector<QVFoundItemPtr> &group : grouping)
        if (!group.empty())
            sizes[group.front()->groupID()] = group.size();
    return sizes;
}

std::vector<QVFoundItemPtr> QVResultCntrl::itemsWithGroupID(const QVFoundItem &item) const
{
    std::lock_guard lock(m_resultLock);
    std::vector<QVFoundItemPtr> others;
    for (const QVFoundItemPtr &candidate : m_allItems)
        if (candidate.get() != &item && candidate->groupID() == item.groupID())
            others.push_back(candidate);
    return others;
}

std::vector<QVFoundItemPtr> QVResultCntrl::acceptedItemsWithGroupID(const QVFoundItem &item) const
{
    std::vector<QVFoundItemPtr> others = itemsWithGroupID(item);
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (source && source->showAcceptedDupes())
        std::erase_if(others, [](const QVFoundItemPtr &other) { return other->dupeIsAccepted(); });
    return others;
}

void QVResultCntrl::removeItemsFromList(const std::vector<QVFoundItemPtr> &items)
{
    std::lock_guard lock(m_resultLock);
    QVItemRowIndex gone; // a set by address; a hide run hands on most of a long list
    gone.reserve(items.size());
    // The row 0 is only a placeholder: the other overload asks merely whether rowOf gives zero or
    // more.
    for (const QVFoundItemPtr &item : items)
        gone.insert(item.get(), 0);
    removeItemsFromList(gone);
}

void QVResultCntrl::removeItemsFromList(const QVItemRowIndex &gone)
{
    std::lock_guard lock(m_resultLock);
    // Looked up side by side: a hide run hands on most of a long list.
    const std::vector<char> goes =
        platform::flagsOf(m_allItems.size(), 32768, [&](size_t i) { return gone.rowOf(m_allItems[i].get()) >= 0; });
    // Closes the gaps in place and keeps the order. With four items of which the second goes, the
    // third moves to slot 1, the fourth to slot 2, and the size becomes 3.
    size_t next = 0;
    for (size_t i = 0; i < m_allItems.size(); ++i)
        if (!goes[i]) {
            if (next != i)
                m_allItems[next] = std::move(m_allItems[i]);
            ++next;
        }
    m_allItems.resize(next);
}

// Appends at the end without restoring the old positions or looking for duplicates, so the items
// must not be in the list already.
void QVResultCntrl::restoreItemsToList(const std::vector<QVFoundItemPtr> &items)
{
    std::lock_guard lock(m_resultLock);
    m_allItems.insert(m_allItems.end(), items.begin(), items.end());
}

void QVResultCntrl::setItemsByGroup(const Groups &groups)
{
    std::lock_guard lock(m_resultLock);
    m_itemsByGroup = groups;
}

std::optional<QVResultCntrl::Groups> QVResultCntrl::itemsByGroup() const
{
    std::lock_guard lock(m_resultLock);
    return m_itemsByGroup;
}

void QVResultCntrl::freeitemsByGroupArray()
{
    std::lock_guard lock(m_resultLock);
    m_itemsByGroup.reset();
}

void QVResultCntrl::updateBadge()
{
    // Held weakly, so a waiting notification does not keep a removed source alive.
    const std::weak_ptr<QVSourceItem> weakSource = m_sourceItem;
    platform::runOnMain([weakSource] {
        const std::shared_ptr<QVSourceItem> source = weakSource.lock();
        if (!source)
            return;
        platform::NotificationCenter::defaultCenter().post(
            platform::NotificationObject(QString(kUpdatedDupesFoundBadge)), sourcekeys::UpdatedDupesFoundBadge{source});
    });
}

void QVResultCntrl::updateDupeVariables()
{
    showNewDupesInfo();
    updateBadge();
    const std::weak_ptr<QVResultCntrl> weak = weak_from_this();
    platform::runOnMain([weak] {
        if (const auto self = weak.lock())
            self->showBadgeImage();
    });
}

void QVResultCntrl::updateMenusWithFlag(bool flag)
{
    if (m_listCntrl)
        m_listCntrl->updateMenusWithFlag(flag);
}
