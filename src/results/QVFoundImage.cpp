/*
 * Adds picture metadata to a found item, with the texts and the sort value made from it. The
 * getters produced by the macro first call imageExif(), which reads the file unless a width or
 * height is already held, then copy their field out under m_exifMutex. The formatted texts and
 * dateTakenValue() go through these getters, so asking for one of them may read the file. The
 * linked library photo is kept apart, behind a mutex of its own.
 */
#include "results/QVFoundImage.h"

#include "library/QVDateUtilities.h"
#include "library/QVNumberUtilities.h"
#include "library/libraries/QVPhotosItem.h"
#include "library/media/QVExifImage.h"

#include <QMutexLocker>

std::shared_ptr<QVFoundImage> QVFoundImage::itemWithSearchItem(const QVSearchItem &item)
{
    return make<QVFoundImage>(item);
}

std::shared_ptr<QVFoundImage> QVFoundImage::itemWithTreeNode(const TreeToCheck &node)
{
    return makeFromNode<QVFoundImage>(node);
}

bool QVFoundImage::exifAlreadyRead() const
{
    QMutexLocker lock(&m_exifMutex);
    return m_width != 0 || m_height != 0;
}

// Checks, reads and stores in separate steps. Two threads asking at once may both read the file,
// and the one that finishes later overwrites the numbers of the other.
void QVFoundImage::imageExif() const
{
    {
        QMutexLocker lock(&m_exifMutex);
        if (m_width != 0 || m_height != 0)
            return;
    }
    const QUrl location = url();
    if (location.isEmpty() || location.scheme().isEmpty())
        return;
    const std::optional<QVEXIFStruct> exif = QVExifImage::sharedControl()->exifInfoWithURL(location.toLocalFile(), 0);
    if (!exif)
        return;
    QMutexLocker lock(&m_exifMutex);
    m_dateTaken = exif->dateTakenSecs;
    m_latitude = exif->latitude;
    m_longitude = exif->longitude;
    m_width = exif->width;
    m_height = exif->height;
    // An absent text leaves the earlier value in place, while the numbers above are overwritten on
    // every successful read.
    if (exif->latitudeRef)
        m_latitudeRef = exif->latitudeRef;
    if (exif->longitudeRef)
        m_longitudeRef = exif->longitudeRef;
    if (exif->camera)
        m_camera = exif->camera;
}

// The lock comes after imageExif() has returned: that call locks the same non-recursive mutex, so
// holding it here would deadlock.
#define QV_EXIF_FIELD(type, getter, field) \
    type QVFoundImage::getter() const      \
    {                                      \
        imageExif();                       \
        QMutexLocker lock(&m_exifMutex);   \
        return field;                      \
    }

QV_EXIF_FIELD(double, dateTaken, m_dateTaken)
QV_EXIF_FIELD(quint64, width, m_width)
QV_EXIF_FIELD(quint64, height, m_height)
QV_EXIF_FIELD(double, latitude, m_latitude)
QV_EXIF_FIELD(double, longitude, m_longitude)
QV_EXIF_FIELD(QString, camera, m_camera.value_or(QString()))
QV_EXIF_FIELD(QString, latitudeRef, m_latitudeRef.value_or(QString()))
QV_EXIF_FIELD(QString, longitudeRef, m_longitudeRef.value_or(QString()))

#undef QV_EXIF_FIELD

QString QVFoundImage::formattedDateTaken() const
{
    const double taken = dateTaken();
    if (taken == 0)
        return QString();
    return QVDateUtilities::sharedControl()->stringWithSeconds(taken, 3, true, true);
}

QString QVFoundImage::formattedImageSize() const
{
    const quint64 w = width(), h = height();
    // One unknown side is enough for an empty text; 4000 and 3000 give "4000 x 3000".
    if (w == 0 || h == 0)
        return QString();
    return QStringLiteral("%1 x %2").arg(w).arg(h);
}

QString QVFoundImage::formattedLatitude() const
{
    const double degrees = latitude();
    return QVNumberUtilities::sharedControl()->mpsFromDegrees(degrees, latitudeRef());
}

QString QVFoundImage::formattedLongitude() const
{
    const double degrees = longitude();
    return QVNumberUtilities::sharedControl()->mpsFromDegrees(degrees, longitudeRef());
}

QVSortValue QVFoundImage::dateTakenValue(const QString &key) const
{
    const double taken = dateTaken();
    // Zero and negative dates count as missing. By value alone, the large number in ascending
    // order and 0 in descending order put such pictures behind the dated ones.
    if (taken > 0)
        return QVSortValue(taken);
    return QVSortValue(isAscending(key) ? qint64(2147483647) : qint64(0)).asBlank();
}

QVSortValue QVFoundImage::valueForUndefinedKey(const QString &key) const
{
    if (key == kDateTakenCol)
        return dateTakenValue(key);
    return QVFoundItem::valueForUndefinedKey(key);
}

std::shared_ptr<QVPhotosItem> QVFoundImage::appItem() const
{
    std::lock_guard<std::mutex> lock(m_appItemMutex);
    return m_appItem;
}

void QVFoundImage::setAppItem(const std::shared_ptr<QVPhotosItem> &item)
{
    std::lock_guard<std::mutex> lock(m_appItemMutex);
    m_appItem = item;
}

bool QVFoundImage::isPhotosItem() const
{
    return isAppSupportItem() && appItem() != nullptr;
}
