/*
 * Derives a container's shown title and its path name from one stored name, and finds the
 * all-items container in a list.
 */
#include "library/libraries/QVAppSourceContainerItem.h"

#include "library/QVNumberUtilities.h"

void QVAppSourceContainerItem::setItemsWithDict(const QVariantMap &)
{
}

QString QVAppSourceContainerItem::title() const
{
    const qsizetype at = m_name.indexOf(QStringLiteral("%@"));
    if (at < 0)
        return m_name;
    QString title = m_name;
    // Only the copy is changed, so a later count shows up in the next title: "Trip - (%@)" keeps
    // its placeholder while pathName still gives "Trip".
    title.replace(at, 2, QVNumberUtilities::sharedControl()->numberToFormatString(double(m_itemsToSearchCount)));
    return title;
}

QString QVAppSourceContainerItem::pathName() const
{
    const qsizetype at = m_name.indexOf(QStringLiteral(" -"));
    return at < 0 ? m_name : m_name.left(at);
}

qsizetype
QVAppSourceContainerItem::indexOfAllItemsInArray(const std::vector<std::shared_ptr<QVAppSourceContainerItem>> &containers)
{
    for (size_t i = 0; i < containers.size(); ++i) {
        if (containers[i] && containers[i]->isAllItems())
            return qsizetype(i);
    }
    return -1;
}
