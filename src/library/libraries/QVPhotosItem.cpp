/*
 * Fills a photo record from a dictionary and turns its URL into a path on demand. A key that is
 * missing or holds an unsuitable type leaves its field as it was, so a second setItemsWithDict
 * merges into the record.
 */
#include "library/libraries/QVPhotosItem.h"

#include "library/QVFilesUtilities.h"

std::shared_ptr<QVPhotosItem> QVPhotosItem::photosItemWithDictionary(const QVariantMap &dict)
{
    return std::make_shared<QVPhotosItem>(dict);
}

void QVPhotosItem::setItemsWithDict(const QVariantMap &dict)
{
    const auto url = dict.constFind(QStringLiteral("url"));
    // A text also converts to QUrl, whereas the two uuids must be stored as QString.
    if (url != dict.constEnd() && url->canConvert<QUrl>())
        m_url = url->toUrl();
    const auto project = dict.constFind(QStringLiteral("projectUuid"));
    if (project != dict.constEnd() && project->metaType().id() == QMetaType::QString)
        m_projectID = project->toString();
    const auto uuid = dict.constFind(QStringLiteral("uuid"));
    if (uuid != dict.constEnd() && uuid->metaType().id() == QMetaType::QString)
        m_itemID = uuid->toString();
}

QString QVPhotosItem::path() const
{
    platform::Error error;
    const QString path = QVFilesUtilities::sharedControl()->pathWithURL(m_url, &error);
    return error.isNull() ? path : QString();
}
