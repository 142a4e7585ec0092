#include "results/list/QVListSorting.h"

#include "results/QVGroupDictionary.h"
#include "results/QVResultCntrl.h"

#include <algorithm>
#include <numeric>

namespace {

const QLatin1String kIdentifiers[] = {
    QVFoundItem::kGroupIdCol,   QVFoundItem::kCheckCol,        QVFoundItem::kShowCol,   QVFoundItem::kDupeAcceptedDateCol,
    QVFoundItem::kNameCol,      QVFoundItem::kDateModifiedCol, QVFoundItem::kDateAddedCol, QVFoundItem::kSizeCol,
    QVFoundItem::kKindCol,      QVFoundItem::kExtensionCol,    QVFoundItem::kPathCol,   QVFoundItem::kSongNameCol,
    QVFoundItem::kArtistCol,    QVFoundItem::kAlbumCol,        QVFoundItem::kDurationCol, QVFoundItem::kDateTakenCol,
};

// Sorts the indexes 0..values.size()-1 by the precomputed value rows.
std::vector<size_t> orderOf(const std::vector<std::vector<QVSortValue>> &values, const QVSortDescriptors &descriptors)
{
    std::vector<size_t> order(values.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        for (size_t d = 0; d < descriptors.size(); ++d) {
            const std::weak_ordering o = QVSortValue::compare(values[a][d], values[b][d], descriptors[d].ascending);
            if (o != std::weak_ordering::equivalent)
                return o == std::weak_ordering::less;
        }
        return false;
    });
    return order;
}

} // namespace

QVSortDescriptors QVListSorting::allSortDescriptors()
{
    QVSortDescriptors all;
    for (const QLatin1String &identifier : kIdentifiers)
        all.push_back({QString(identifier), true});
    return all;
}

QVSortDescriptors QVListSorting::defaultSortDescriptors()
{
    return {{QString(QVFoundItem::kGroupIdCol), true}};
}

QVSortDescriptors QVListSorting::groupDescriptors(const QVSortDescriptors &descriptors)
{
    QVSortDescriptors group = descriptors;
    if (!group.empty() && group.front().key == QVFoundItem::kSizeCol)
        group.front().key = QString(QVGroupDictionary::kSizeUngroupedCol);
    return group;
}

std::vector<QVFoundItemPtr> QVListSorting::sortedGroupWithArray(const std::vector<QVFoundItemPtr> &items,
                                                                const QVSortDescriptors &descriptors)
{
    const QVResultCntrl::Groups groups = QVResultCntrl::groupsArrayWithArray(items);
    std::vector<QVGroupDictionary> sortedGroups;
    sortedGroups.reserve(groups.size());
    for (const std::vector<QVFoundItemPtr> &group : groups) {
        std::vector<std::vector<QVSortValue>> values(group.size());
        for (size_t i = 0; i < group.size(); ++i)
            for (const QVSortDescriptor &descriptor : descriptors)
                values[i].push_back(group[i]->valueForUndefinedKey(descriptor.key));
        std::vector<QVFoundItemPtr> children;
        children.reserve(group.size());
        for (size_t index : orderOf(values, descriptors))
            children.push_back(group[index]);
        sortedGroups.emplace_back(std::move(children));
    }

    const QVSortDescriptors byGroup = groupDescriptors(descriptors);
    std::vector<std::vector<QVSortValue>> values(sortedGroups.size());
    for (size_t i = 0; i < sortedGroups.size(); ++i)
        for (const QVSortDescriptor &descriptor : byGroup)
            values[i].push_back(sortedGroups[i].valueForUndefinedKey(descriptor.key));

    std::vector<QVFoundItemPtr> sorted;
    sorted.reserve(items.size());
    for (size_t index : orderOf(values, byGroup))
        for (const QVFoundItemPtr &item : sortedGroups[index].children())
            sorted.push_back(item);
    return sorted;
}
