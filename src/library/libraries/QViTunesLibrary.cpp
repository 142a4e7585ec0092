#include "library/libraries/QViTunesLibrary.h"

std::shared_ptr<QViTunesLibrary> QViTunesLibrary::iTunesLibraryWithDictionary(const QVariantMap &dict)
{
    auto library = std::make_shared<QViTunesLibrary>();
    library->setItemsWithDict(dict);
    return library;
}

void QViTunesLibrary::setItemsWithDict(const QVariantMap &dict)
{
    const auto uuid = dict.constFind(QStringLiteral("uuid"));
    if (uuid == dict.constEnd())
        return;
    switch (uuid->metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
        m_projectID = uuid->toLongLong();
        break;
    default:
        break;
    }
}
