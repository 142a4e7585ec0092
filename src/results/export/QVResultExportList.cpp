/*
 * Answers the export's two questions by passing the first to the result list and by following a
 * found item to its library item for the second.
 */
#include "results/export/QVResultExportList.h"

#include "library/libraries/QVPhotosItem.h"
#include "library/libraries/QViTunesItem.h"
#include "results/QVFoundImage.h"
#include "results/QVFoundSong.h"
#include "results/QVResultListInterface.h"

QVResultExportList::QVResultExportList(std::shared_ptr<QVResultListInterface> list) : m_list(std::move(list))
{
}

std::vector<QVFoundItemPtr> QVResultExportList::foundItems() const
{
    return m_list ? m_list->foundItems() : std::vector<QVFoundItemPtr>();
}

QVariant QVResultExportList::appItemIDWith(const QVFoundItem &item) const
{
    // An image without a photo, or whose photo has an empty ID, skips the song branch and ends at
    // the invalid QVariant.
    if (const auto *image = dynamic_cast<const QVFoundImage *>(&item)) {
        const std::shared_ptr<QVPhotosItem> photo = image->appItem();
        if (photo && !photo->itemID().isEmpty())
            return photo->itemID();
    } else if (const auto *song = dynamic_cast<const QVFoundSong *>(&item)) {
        // Persistent IDs use all 64 bits: kept unsigned.
        const std::shared_ptr<QViTunesItem> track = song->appItem();
        // The explicit quint64 makes the variant a ULongLong, one of the two types the export
        // accepts as an item ID.
        if (track && track->itemID())
            return QVariant::fromValue<quint64>(*track->itemID());
    }
    return QVariant();
}
