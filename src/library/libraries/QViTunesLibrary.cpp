/*
 * Builds a library container from a dictionary of which only "uuid" is read; without that key, as
 * with an empty dictionary, projectID stays as it was.
 */
#include "library/libraries/QViTunesLibrary.h"

#include "library/QVDictionaryValues.h"

std::shared_ptr<QViTunesLibrary> QViTunesLibrary::iTunesLibraryWithDictionary(const QVariantMap &dict)
{
    auto library = std::make_shared<QViTunesLibrary>();
    library->setItemsWithDict(dict);
    return library;
}

void QViTunesLibrary::setItemsWithDict(const QVariantMap &dict)
{
    const auto uuid = dict.constFind(QStringLiteral("uuid"));
    if (uuid != dict.constEnd())
        m_projectID = qvdict::exactInteger(*uuid);
}
