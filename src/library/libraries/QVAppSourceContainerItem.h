#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <vector>

// A container of the small tree a library reader builds while it reads: the
// library, its all-items list, the list of albums or playlists and each album
// or playlist. The tree stays inside the reader; only the all-items list's
// items leave it.
class QVAppSourceContainerItem
{
public:
    QVAppSourceContainerItem() = default;
    virtual ~QVAppSourceContainerItem() = default;
    QVAppSourceContainerItem(const QVAppSourceContainerItem &) = delete;
    QVAppSourceContainerItem &operator=(const QVAppSourceContainerItem &) = delete;

    // The base ignores its dictionary: every field starts empty.
    virtual void setItemsWithDict(const QVariantMap &dict);

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    // The name of the container's icon among the application's images.
    QString image() const { return m_image; }
    void setImage(const QString &image) { m_image = image; }
    // The library items, each a QVariant holding std::shared_ptr<QVPhotosItem>
    // or std::shared_ptr<QViTunesItem> (platform::variantFromPointer), in the
    // reader's order: the all-items list's is the "appItems" of the readers.
    QVariantList &itemsToSearch() { return m_itemsToSearch; }
    const QVariantList &itemsToSearch() const { return m_itemsToSearch; }
    void setItemsToSearch(const QVariantList &items) { m_itemsToSearch = items; }
    quint64 itemsToSearchCount() const { return m_itemsToSearchCount; }
    void setItemsToSearchCount(quint64 count) { m_itemsToSearchCount = count; }
    std::vector<std::shared_ptr<QVAppSourceContainerItem>> &containers() { return m_containers; }
    const std::vector<std::shared_ptr<QVAppSourceContainerItem>> &containers() const { return m_containers; }
    bool isParent() const { return m_isParent; }
    void setIsParent(bool isParent) { m_isParent = isParent; }
    bool isAllItems() const { return m_isAllItems; }
    void setIsAllItems(bool isAllItems) { m_isAllItems = isAllItems; }
    qint64 tickStatus() const { return m_tickStatus; }
    void setTickStatus(qint64 tickStatus) { m_tickStatus = tickStatus; }
    std::shared_ptr<QVAppSourceContainerItem> parentCollection() const { return m_parentCollection.lock(); }
    void setParentCollection(const std::shared_ptr<QVAppSourceContainerItem> &parent) { m_parentCollection = parent; }

    // name with its first "%@" replaced by the count as the user reads it;
    // the name is never used as a format.
    QString title() const;
    // name up to, not including, the first " -"; the whole name without one.
    QString pathName() const;

    // The index of the first container whose isAllItems is set; -1 for none.
    static qsizetype indexOfAllItemsInArray(const std::vector<std::shared_ptr<QVAppSourceContainerItem>> &containers);

private:
    QString m_name;
    QString m_image;
    QVariantList m_itemsToSearch;
    quint64 m_itemsToSearchCount = 0;
    std::vector<std::shared_ptr<QVAppSourceContainerItem>> m_containers;
    bool m_isParent = false;
    bool m_isAllItems = false;
    qint64 m_tickStatus = 0;
    std::weak_ptr<QVAppSourceContainerItem> m_parentCollection;
};
