/*
 * Packs removed items and the trash flag into one notice's payload; each reader rebuilds the whole
 * notice from the map and hands back a single member.
 */
#include "results/QVRemovalRequest.h"

#include <QVariant>

QVariantMap QVRemovalRequest::itemsDidRemovePayload(const std::vector<QVFoundItemPtr> &removedItems, bool isMoveToTrash)
{
    return platform::noticeUserInfo(ItemsDidRemove{removedItems, isMoveToTrash});
}

std::vector<QVFoundItemPtr> QVRemovalRequest::removedItemsOfPayload(const QVariantMap &userInfo)
{
    return platform::noticeFromUserInfo<ItemsDidRemove>(userInfo).removedItems;
}

bool QVRemovalRequest::isMoveToTrashOfPayload(const QVariantMap &userInfo)
{
    return platform::noticeFromUserInfo<ItemsDidRemove>(userInfo).isMoveToTrash;
}
