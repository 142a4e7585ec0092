#pragma once

#include "library/libraries/QVAppSourceContainerItem.h"

// A container of a photo library's tree; projectID is an album's uuid.
class QVPhotosLibrary : public QVAppSourceContainerItem
{
public:
    // dict: "uuid" (text), or an empty dictionary.
    static std::shared_ptr<QVPhotosLibrary> photosLibraryWithDictionary(const QVariantMap &dict);
    void setItemsWithDict(const QVariantMap &dict) override;

    QString projectID() const { return m_projectID; }
    void setProjectID(const QString &projectID) { m_projectID = projectID; }

private:
    QString m_projectID;
};
