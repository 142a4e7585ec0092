#include "results/list/QVListSorting.h"

#include "platform/threads/BackgroundRelease.h"
#include "platform/threads/ParallelChunks.h"
#include "results/QVGroupDictionary.h"
#include "results/QVResultCntrl.h"
#include "results/QVSortGroupModule.h"
#include "results/list/QVListRowCells.h"
#include "results/list/QVResultListModel.h"

#include <QCollatorSortKey>

#include <algorithm>
#include <numeric>
#include <optional>

namespace {

// A value read once per item and key; a text also as its text key, so that
// a comparison is a plain one.
struct Key
{
    QVSortValue value;
    std::optional<QVSortValue::TextKey> text;
};

Key keyOf(QVSortValue value)
{
    Key key{std::move(value), std::nullopt};
    if (key.value.isString() && !key.value.isBlank()) {
        key.text = QVSortValue::textKey(key.value.toString());
        // The kind of value stays; the text itself is in the key now.
        key.value = QVSortValue(QString());
    }
    return key;
}

// QVSortValue::compare, through the text keys where both have one.
std::weak_ordering compareKeys(const Key &a, const Key &b, bool ascending)
{
    if (!a.text || !b.text)
        return QVSortValue::compare(a.value, b.value, ascending);
    const std::weak_ordering order = QVSortValue::compareTextKeys(*a.text, *b.text);
    return ascending ? order : 0 <=> order;
}

// Keys of count rows of width keys each, in one block.
struct KeyTable
{
    std::vector<Key> keys;
    size_t width = 0;
    const Key *row(size_t index) const { return keys.data() + index * width; }
};

bool lessByKeys(const KeyTable &table, size_t a, size_t b, const QVSortDescriptors &descriptors)
{
    const Key *x = table.row(a), *y = table.row(b);
    for (size_t d = 0; d < descriptors.size(); ++d) {
        const std::weak_ordering o = compareKeys(x[d], y[d], descriptors[d].ascending);
        if (o != std::weak_ordering::equivalent)
            return o == std::weak_ordering::less;
    }
    return false;
}

constexpr size_t kChunk = 4096;

// std::stable_sort on several threads: runs sorted side by side, then
// merged pairwise, each merge keeping the left run's equal values first.
template<class Less>
void stableSortSideBySide(std::vector<size_t> &values, Less less)
{
    constexpr size_t kRun = 16384;
    const size_t count = values.size();
    if (count < 4 * kRun) {
        std::stable_sort(values.begin(), values.end(), less);
        return;
    }
    const auto at = [&](size_t index) { return values.begin() + ptrdiff_t(std::min(count, index)); };
    platform::forEachChunk((count + kRun - 1) / kRun, 1, [&](size_t begin, size_t end) {
        for (size_t run = begin; run < end; ++run)
            std::stable_sort(at(run * kRun), at((run + 1) * kRun), less);
    });
    for (size_t width = kRun; width < count; width *= 2) {
        platform::forEachChunk((count + 2 * width - 1) / (2 * width), 1, [&](size_t begin, size_t end) {
            for (size_t pair = begin; pair < end; ++pair)
                std::inplace_merge(at(pair * 2 * width), at(pair * 2 * width + width), at((pair + 1) * 2 * width), less);
        });
    }
}

// Whether a group's value for its descriptor is its first copy's own: a
// value the group takes from it, or the size of its first copy.
bool takesFirstsValue(const QVSortDescriptor &byGroup, const QVSortDescriptor &descriptor)
{
    return byGroup.key == descriptor.key
               ? QVSortGroupModule::takesItemsValue(byGroup.key)
               : byGroup.key == QVGroupDictionary::kSizeUngroupedCol && descriptor.key == QVFoundItem::kSizeCol;
}

// A group's own values for the group descriptors, its copies in their sorted order.
std::vector<Key> groupKeyOf(const std::vector<QVFoundItemPtr> &group, const QVSortDescriptors &descriptors,
                            const QVSortDescriptors &byGroup)
{
    std::vector<Key> keys(byGroup.size());
    std::optional<QVGroupDictionary> dictionary;
    for (size_t d = 0; d < byGroup.size(); ++d) {
        const bool firstsValue = takesFirstsValue(byGroup[d], descriptors[d]);
        if (firstsValue) {
            keys[d] = keyOf(QVListSorting::sortValueOf(*group.front(), descriptors[d].key));
            continue;
        }
        if (!dictionary)
            dictionary.emplace(group);
        keys[d] = keyOf(dictionary->valueForUndefinedKey(byGroup[d].key));
    }
    return keys;
}

bool lessByKeys(const std::vector<Key> &x, const std::vector<Key> &y, const QVSortDescriptors &descriptors)
{
    for (size_t d = 0; d < descriptors.size(); ++d) {
        const std::weak_ordering o = compareKeys(x[d], y[d], descriptors[d].ascending);
        if (o != std::weak_ordering::equivalent)
            return o == std::weak_ordering::less;
    }
    return false;
}

} // namespace

std::vector<QVFoundItemPtr> QVListSorting::withGroupsPlaced(const std::vector<QVFoundItemPtr> &rows,
                                                            const std::vector<QVFoundItemPtr> &arriving,
                                                            const QVSortDescriptors &descriptors)
{
    // The runs of rows, one per group.
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t begin = 0; begin < rows.size();) {
        size_t end = begin + 1;
        while (end < rows.size() && rows[end]->groupID() == rows[begin]->groupID())
            ++end;
        runs.emplace_back(begin, end);
        begin = end;
    }
    const QVSortDescriptors byGroup = groupDescriptors(descriptors);
    const auto runKey = [&](size_t run) {
        return groupKeyOf(std::vector<QVFoundItemPtr>(rows.begin() + ptrdiff_t(runs[run].first),
                                                      rows.begin() + ptrdiff_t(runs[run].second)),
                          descriptors, byGroup);
    };

    // The arriving groups in their own order, each before the first run
    // that sorts after it: after the runs it ties with, as a stable sort
    // leaves the newer groups.
    const std::vector<QVFoundItemPtr> placed = sortedGroupWithArray(arriving, descriptors);
    std::vector<std::vector<QVFoundItemPtr>> before(runs.size() + 1);
    size_t lowest = 0;
    for (size_t begin = 0; begin < placed.size();) {
        size_t end = begin + 1;
        while (end < placed.size() && placed[end]->groupID() == placed[begin]->groupID())
            ++end;
        const std::vector<QVFoundItemPtr> group(placed.begin() + ptrdiff_t(begin), placed.begin() + ptrdiff_t(end));
        const std::vector<Key> key = groupKeyOf(group, descriptors, byGroup);
        // The groups come in their order: none goes before the one placed last.
        size_t low = lowest, high = runs.size();
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (lessByKeys(key, runKey(middle), byGroup))
                high = middle;
            else
                low = middle + 1;
        }
        before[low].insert(before[low].end(), group.begin(), group.end());
        lowest = low;
        begin = end;
    }
    std::vector<QVFoundItemPtr> result;
    result.reserve(rows.size() + placed.size());
    for (size_t run = 0; run <= runs.size(); ++run) {
        result.insert(result.end(), before[run].begin(), before[run].end());
        if (run < runs.size())
            result.insert(result.end(), rows.begin() + ptrdiff_t(runs[run].first),
                          rows.begin() + ptrdiff_t(runs[run].second));
    }
    return result;
}

QVSortValue QVListSorting::sortValueOf(const QVFoundItem &item, const QString &key)
{
    if (!item.storedLocalPath().isEmpty()) {
        if (key == QVFoundItem::kNameCol)
            return QVSortValue(QVListRowCells::nameOf(item));
        if (key == QVFoundItem::kPathCol)
            return QVSortValue(QVListRowCells::pathOf(item));
        if (key == QVFoundItem::kExtensionCol)
            return QVFoundItem::valueForString(QVListRowCells::extensionOf(item), key);
    }
    return item.valueForUndefinedKey(key);
}

QVSortDescriptors QVListSorting::allSortDescriptors()
{
    QVSortDescriptors all;
    for (const QString &identifier : QVResultListModel::columnIdentifiers())
        all.push_back({identifier, true});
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

std::vector<size_t> QVListSorting::sortedOrderWithArray(const std::vector<QVFoundItemPtr> &items,
                                                        const QVSortDescriptors &descriptors)
{
    if (items.empty())
        return {};
    std::vector<size_t> order;
    const QVResultCntrl::GroupRuns runs = QVResultCntrl::groupRunsWithArray(items, order);

    // Each item's values, read side by side: a value may be a file
    // attribute, and a million of them one after the other take seconds.
    KeyTable itemKeys{std::vector<Key>(items.size() * descriptors.size()), descriptors.size()};
    platform::forEachChunk(items.size(), kChunk, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            for (size_t d = 0; d < descriptors.size(); ++d)
                itemKeys.keys[i * itemKeys.width + d] = keyOf(sortValueOf(*items[i], descriptors[d].key));
    });

    // Inside each group, then each group's own values.
    const QVSortDescriptors byGroup = groupDescriptors(descriptors);
    KeyTable groupKeys{std::vector<Key>(runs.size() * byGroup.size()), byGroup.size()};
    platform::forEachChunk(runs.size(), kChunk / 4, [&](size_t begin, size_t end) {
        for (size_t g = begin; g < end; ++g) {
            const auto [first, last] = runs[g];
            std::stable_sort(order.begin() + ptrdiff_t(first), order.begin() + ptrdiff_t(last),
                             [&](size_t a, size_t b) { return lessByKeys(itemKeys, a, b, descriptors); });
            std::optional<QVGroupDictionary> group;
            for (size_t d = 0; d < byGroup.size(); ++d) {
                Key &key = groupKeys.keys[g * groupKeys.width + d];
                const bool firstsValue = takesFirstsValue(byGroup[d], descriptors[d]);
                if (firstsValue) {
                    key = itemKeys.row(order[first])[d];
                    continue;
                }
                if (!group) {
                    std::vector<QVFoundItemPtr> children;
                    children.reserve(last - first);
                    for (size_t i = first; i < last; ++i)
                        children.push_back(items[order[i]]);
                    group.emplace(std::move(children));
                }
                key = keyOf(group->valueForUndefinedKey(byGroup[d].key));
            }
        }
    });

    std::vector<size_t> groupOrder(runs.size());
    std::iota(groupOrder.begin(), groupOrder.end(), size_t(0));
    if (!byGroup.empty())
        stableSortSideBySide(groupOrder, [&](size_t a, size_t b) { return lessByKeys(groupKeys, a, b, byGroup); });
    std::vector<size_t> sorted;
    sorted.reserve(items.size());
    for (size_t g : groupOrder)
        sorted.insert(sorted.end(), order.begin() + ptrdiff_t(runs[g].first), order.begin() + ptrdiff_t(runs[g].second));
    // The keys hold a text and a collation key per item and column: freed
    // by the releaser, not by the caller's thread one by one.
    platform::releaseInBackground(std::move(itemKeys.keys), std::move(groupKeys.keys));
    return sorted;
}

std::vector<QVFoundItemPtr> QVListSorting::sortedGroupWithArray(const std::vector<QVFoundItemPtr> &items,
                                                                const QVSortDescriptors &descriptors)
{
    std::vector<QVFoundItemPtr> sorted;
    sorted.reserve(items.size());
    for (size_t index : sortedOrderWithArray(items, descriptors))
        sorted.push_back(items[index]);
    return sorted;
}
