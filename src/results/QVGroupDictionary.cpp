/*
 * Computes a group row's value for a column: the check, show and size columns are worked out over
 * the child list, another column takes the first child's value, so the children must be sorted
 * beforehand.
 */
#include "results/QVGroupDictionary.h"

#include "results/QVSortGroupModule.h"

QVSortValue QVGroupDictionary::valueForUndefinedKey(const QString &key) const
{
    const QVSortGroupModule &module = *QVSortGroupModule::sharedControl();
    if (key == QVFoundItem::kCheckCol)
        return QVSortValue(qint64(qint16(module.checkedCountInArray(m_children))));
    if (key == QVFoundItem::kShowCol)
        return QVSortValue(qint64(qint16(module.hiddenCountInArray(m_children))));
    if (key == QVFoundItem::kSizeCol)
        return QVSortValue(module.sizeOfItemsInArray(m_children));
    if (key == kSizeUngroupedCol)
        return QVSortValue(module.sizeOfFirstItemsInArray(m_children));
    if (m_children.empty())
        return module.emptyForKey(key);
    return module.valueForKey(key, *m_children.front());
}
