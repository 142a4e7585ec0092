#include "results/QVResultCntrl.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/threads/MainThread.h"
#include "results/QVResultListInterface.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"

#include <algorithm>
#include <unordered_set>

QVResultCntrl::Groups QVResultCntrl::groupsArrayWithArray(const std::vector<QVFoundItemPtr> &items)
{
    Groups groups;
    if (items.empty())
        return groups;
    qint64 low = items.front()->groupID(), high = low;
    for (const QVFoundItemPtr &item : items) {
        low = std::min(low, item->groupID());
        high = std::max(high, item->groupID());
    }
    const quint64 span = quint64(high) - quint64(low);
    if (span <= 4 * quint64(items.size()) + 16) {
        // Dense numbers, as a search gives them: a counting sort, stable.
        std::vector<std::vector<QVFoundItemPtr>> buckets(span + 1);
        for (const QVFoundItemPtr &item : items)
            buckets[quint64(item->groupID()) - quint64(low)].push_back(item);
        for (std::vector<QVFoundItemPtr> &bucket : buckets)
            if (!bucket.empty())
                groups.push_back(std::move(bucket));
        return groups;
    }
    std::vector<QVFoundItemPtr> sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QVFoundItemPtr &a, const QVFoundItemPtr &b) { return a->groupID() < b->groupID(); });
    for (QVFoundItemPtr &item : sorted) {
        if (groups.empty() || groups.back().front()->groupID() != item->groupID())
            groups.emplace_back();
        groups.back().push_back(std::move(item));
    }
    return groups;
}

std::map<qint64, quint64> QVResultCntrl::createItemsInGroupDict() const
{
    std::lock_guard lock(m_resultLock);
    std::map<qint64, quint64> sizes;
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
    std::unordered_set<const QVFoundItem *> gone;
    for (const QVFoundItemPtr &item : items)
        gone.insert(item.get());
    std::erase_if(m_allItems, [&](const QVFoundItemPtr &item) { return gone.count(item.get()) != 0; });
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
    const std::weak_ptr<QVSourceItem> weakSource = m_sourceItem;
    platform::runOnMain([weakSource] {
        const std::shared_ptr<QVSourceItem> source = weakSource.lock();
        if (!source)
            return;
        platform::NotificationCenter::defaultCenter().post(
            kUpdatedDupesFoundBadge, platform::NotificationObject(QString(kUpdatedDupesFoundBadge)),
            {{sourcekeys::kSourceItem, platform::variantFromPointer(source)}});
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
