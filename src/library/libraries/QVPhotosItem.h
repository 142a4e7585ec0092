#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>

// One photo of a photo library, as the library readers hand it over.
// Built once by a reader, then only read (possibly from several threads).
class QVPhotosItem
{
public:
    QVPhotosItem() = default;
    explicit QVPhotosItem(const QVariantMap &dict) { setItemsWithDict(dict); }

    // dict: "url" (QUrl), "projectUuid" (text), "uuid" (text); a missing key
    // leaves its field empty.
    static std::shared_ptr<QVPhotosItem> photosItemWithDictionary(const QVariantMap &dict);
    void setItemsWithDict(const QVariantMap &dict);

    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url) { m_url = url; }
    // Uuid of the album that holds the photo; empty for none.
    QString projectID() const { return m_projectID; }
    void setProjectID(const QString &projectID) { m_projectID = projectID; }
    // The version uuid, or the media-object identifier of the system library.
    QString itemID() const { return m_itemID; }
    void setItemID(const QString &itemID) { m_itemID = itemID; }

    // The file-system path of url; "" when the file is not there.
    QString path() const;

private:
    QUrl m_url;
    QString m_projectID;
    QString m_itemID;
};
