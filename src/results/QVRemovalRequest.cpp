#include "results/QVRemovalRequest.h"

#include <QVariant>

QVariantMap QVRemovalRequest::itemsDidRemovePayload(const std::vector<QVFoundItemPtr> &removedItems, bool isMoveToTrash)
{
    return {{QString(kRemovedItems), QVariant::fromValue(removedItems)}, {QString(kIsMoveToTrash), isMoveToTrash}};
}

std::vector<QVFoundItemPtr> QVRemovalRequest::removedItemsOfPayload(const QVariantMap &userInfo)
{
    const QVariant value = userInfo.value(QString(kRemovedItems));
    if (value.metaType() != QMetaType::fromType<std::vector<QVFoundItemPtr>>())
        return {};
    return value.value<std::vector<QVFoundItemPtr>>();
}

bool QVRemovalRequest::isMoveToTrashOfPayload(const QVariantMap &userInfo)
{
    return userInfo.value(QString(kIsMoveToTrash)).toBool();
}
