#pragma once

#include "library/libraries/QVAppSourceContainerItem.h"

#include <optional>

// A container of a music library's tree; projectID is a playlist's "Playlist ID".
class QViTunesLibrary : public QVAppSourceContainerItem
{
public:
    // dict: "uuid" (number), or an empty dictionary.
    static std::shared_ptr<QViTunesLibrary> iTunesLibraryWithDictionary(const QVariantMap &dict);
    void setItemsWithDict(const QVariantMap &dict) override;

    std::optional<qint64> projectID() const { return m_projectID; }
    void setProjectID(std::optional<qint64> projectID) { m_projectID = projectID; }

private:
    std::optional<qint64> m_projectID;
};
