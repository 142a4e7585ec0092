/*
 * Sums up a group of found items as column values: the share of marked or accepted copies, the
 * total size and the first item's size. Single-item values come from the item's own table when the
 * key is on a fixed list, else from a typed empty value. The one shared instance keeps no state
 * between calls here.
 */
#include "results/QVSortGroupModule.h"

const QVSortGroupModule *QVSortGroupModule::sharedControl()
{
    static const QVSortGroupModule module;
    return &module;
}

namespace {

// Gives a whole percentage from 0 to 100, not a count, with the fraction cut off: 2 of 3 gives 66,
// and 1 of 200 gives 0, so 0 does not prove that no item matched.
template<class Test>
qint64 shareOf(const std::vector<QVFoundItemPtr> &items, Test test)
{
    // Without this an empty group would divide zero by zero, and casting that NaN to an integer is
    // undefined.
    if (items.empty())
        return 0;
    qint64 count = 0;
    for (const QVFoundItemPtr &item : items)
        count += test(*item) ? 1 : 0;
    return qint64(double(count) / double(items.size()) * 100.0);
}

} // namespace

qint64 QVSortGroupModule::checkedCountInArray(const std::vector<QVFoundItemPtr> &items) const
{
    return shareOf(items, [](const QVFoundItem &item) { return item.isMarked(); });
}

// Counts accepted copies only; the hiddenBySystem() flag plays no part.
qint64 QVSortGroupModule::hiddenCountInArray(const std::vector<QVFoundItemPtr> &items) const
{
    return shareOf(items, [](const QVFoundItem &item) { return item.dupeIsAccepted(); });
}

quint64 QVSortGroupModule::sizeOfItemsInArray(const std::vector<QVFoundItemPtr> &items) const
{
    quint64 total = 0;
    for (const QVFoundItemPtr &item : items)
        total += item->size();
    return total;
}

// Three copies of 10 bytes give 10 here but 30 from sizeOfItemsInArray().
quint64 QVSortGroupModule::sizeOfFirstItemsInArray(const std::vector<QVFoundItemPtr> &items) const
{
    return items.empty() ? 0 : items.front()->size();
}

QVSortValue QVSortGroupModule::emptyForKey(const QString &key) const
{
    if (key == QVFoundItem::kNameCol || key == QVFoundItem::kKindCol)
        return QVSortValue(QString());
    return QVSortValue(qint64(0));
}

bool QVSortGroupModule::takesItemsValue(const QString &key)
{
    // The item's own table answers each of these keys as the group needs it,
    // the song and image values included (their subclasses answer them).
    return key == QVFoundItem::kGroupIdCol || key == QVFoundItem::kNameCol || key == QVFoundItem::kDateModifiedCol
           || key == QVFoundItem::kDateAddedCol || key == QVFoundItem::kDupeAcceptedDateCol
           || key == QVFoundItem::kKindCol || key == QVFoundItem::kExtensionCol || key == QVFoundItem::kPathCol
           || key == QVFoundItem::kDateTakenCol || key == QVFoundItem::kSongNameCol || key == QVFoundItem::kArtistCol
           || key == QVFoundItem::kAlbumCol || key == QVFoundItem::kDurationCol;
}

QVSortValue QVSortGroupModule::valueForKey(const QString &key, const QVFoundItem &item) const
{
    if (takesItemsValue(key))
        return item.valueForUndefinedKey(key);
    return emptyForKey(QString());
}
