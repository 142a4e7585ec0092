/*
 * Builds a container that carries an album's uuid; a dictionary without a QString under "uuid"
 * leaves projectID unchanged, so a new container's stays empty.
 */
#include "library/libraries/QVPhotosLibrary.h"

std::shared_ptr<QVPhotosLibrary> QVPhotosLibrary::photosLibraryWithDictionary(const QVariantMap &dict)
{
    auto library = std::make_shared<QVPhotosLibrary>();
    library->setItemsWithDict(dict);
    return library;
}

void QVPhotosLibrary::setItemsWithDict(const QVariantMap &dict)
{
    const auto uuid = dict.constFind(QStringLiteral("uuid"));
    if (uuid != dict.constEnd() && uuid->metaType().id() == QMetaType::QString)
        m_projectID = uuid->toString();
}
