#pragma once

#include "results/QVFoundItem.h"

#include <memory>
#include <mutex>

class QVPhotosItem;

// A found picture: pixel size, capture date, GPS position and camera, read
// from the file's metadata on the first request of one of them (QVExifImage)
// and kept once the size is known; a file whose metadata gives no size is
// read again at the next request.
//
// Threads: any; the metadata fields sit behind a mutex of the item, never
// held while the file is read.
class QVFoundImage : public QVFoundItem
{
public:
    explicit QVFoundImage(PrivateTag tag) : QVFoundItem(tag) {}

    static std::shared_ptr<QVFoundImage> itemWithSearchItem(const QVSearchItem &item);
    static std::shared_ptr<QVFoundImage> itemWithTreeNode(const TreeToCheck &node);

    void imageExif() const;
    // The metadata was read (and gave a size): asking for it reads nothing.
    bool exifAlreadyRead() const;
    double dateTaken() const;
    quint64 width() const;
    quint64 height() const;
    double latitude() const;
    double longitude() const;
    QString camera() const;
    QString latitudeRef() const;
    QString longitudeRef() const;
    QString formattedDateTaken() const;
    QString formattedImageSize() const;
    QString formattedLatitude() const;
    QString formattedLongitude() const;
    // Sort value of "date_taken_col": the date, or the stand-in of a missing
    // one (2147483647 ascending, 0 descending), flagged blank.
    QVSortValue dateTakenValue(const QString &key) const;
    QVSortValue valueForUndefinedKey(const QString &key) const override;

    quint16 databasePathID() const { return m_databasePathID; }
    void setDatabasePathID(quint16 v) { m_databasePathID = v; }
    // The linked photo of a photo library; none when not linked.
    std::shared_ptr<QVPhotosItem> appItem() const;
    void setAppItem(const std::shared_ptr<QVPhotosItem> &item);
    bool isPhotosItem() const override;

private:
    mutable std::mutex m_appItemMutex;
    std::shared_ptr<QVPhotosItem> m_appItem; // under m_appItemMutex
    mutable QMutex m_exifMutex;
    mutable double m_dateTaken = 0;
    mutable quint64 m_width = 0;
    mutable quint64 m_height = 0;
    mutable double m_latitude = 0;
    mutable double m_longitude = 0;
    mutable std::optional<QString> m_latitudeRef;
    mutable std::optional<QString> m_longitudeRef;
    mutable std::optional<QString> m_camera;
    std::atomic<quint16> m_databasePathID{0};
};
