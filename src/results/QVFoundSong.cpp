/*
 * Answers the song columns of a found item from fields that a single pass of songTag fills. The
 * text getters go through textOrDashes and the number getters through tagNumber; both call songTag
 * with the tag mutex free, because songTag locks it itself to store what it read. The linked
 * library track has a mutex of its own and must be set before the first tag request, or the tags
 * come from the file.
 */
#include "results/QVFoundSong.h"

#include "library/QVNumberUtilities.h"
#include "library/libraries/QViTunesItem.h"
#include "library/libraries/QViTunesSupport.h"
#include "library/media/QVSongTagCntrl.h"

#include <QMutexLocker>

std::shared_ptr<QVFoundSong> QVFoundSong::itemWithSearchItem(const QVSearchItem &item)
{
    return make<QVFoundSong>(item);
}

std::shared_ptr<QVFoundSong> QVFoundSong::itemWithTreeNode(const TreeToCheck &node)
{
    return makeFromNode<QVFoundSong>(node);
}

void QVFoundSong::songTag() const
{
    // The exchange lets one caller through in the item's lifetime and raises the flag before the
    // read, so a failed read or an empty location is not tried again.
    if (m_tagAlreadyTaken.exchange(true))
        return;
    // The music library's own metadata for a linked track, else the file's tags.
    std::optional<QVSongInfo> info;
    const std::shared_ptr<QViTunesItem> track = appItem();
    if (track && track->itemID())
        info = QViTunesSupport::sharedControl()->songMetadataWithTrackID(*track->itemID());
    const QUrl location = url();
    if (!info && (location.isEmpty() || location.scheme().isEmpty()))
        return;
    if (!info)
        info = QVSongTagCntrl::sharedControl()->songMetatadaWithURL(location.toLocalFile(), extension(), true);
    if (!info)
        return;
    // Locked only now, after the slow read. A text the info lacks leaves its field as it was.
    QMutexLocker lock(&m_tagMutex);
    if (info->songName)
        m_songName = info->songName;
    if (info->artist)
        m_artist = info->artist;
    if (info->album)
        m_album = info->album;
    m_duration = qint64(info->duration);
    m_bitRate = info->bitRate;
}

QString QVFoundSong::textOrDashes(std::optional<QString> QVFoundSong::*field) const
{
    bool nameUnset;
    {
        QMutexLocker lock(&m_tagMutex);
        nameUnset = !m_songName;
    }
    if (nameUnset)
        songTag();
    // The dashes are stored, so later calls find a value; a read still running on another thread
    // overwrites them when its text arrives.
    QMutexLocker lock(&m_tagMutex);
    std::optional<QString> &value = const_cast<QVFoundSong *>(this)->*field; // the fields are mutable
    if (!value)
        value = QStringLiteral("--");
    return *value;
}

QString QVFoundSong::songName() const
{
    return textOrDashes(&QVFoundSong::m_songName);
}

QString QVFoundSong::artist() const
{
    return textOrDashes(&QVFoundSong::m_artist);
}

QString QVFoundSong::album() const
{
    return textOrDashes(&QVFoundSong::m_album);
}

// A number of the tags: read first while it is 0 and the tags were not asked for.
template<class T>
T QVFoundSong::tagNumber(T QVFoundSong::*field) const
{
    {
        QMutexLocker lock(&m_tagMutex);
        // Once the tags were taken a 0 is an answer, so a song without a bit rate is not read
        // again.
        if (this->*field != 0 || m_tagAlreadyTaken)
            return this->*field;
    }
    songTag();
    QMutexLocker lock(&m_tagMutex);
    return this->*field;
}

qint64 QVFoundSong::duration() const
{
    return tagNumber(&QVFoundSong::m_duration);
}

quint32 QVFoundSong::bitRate() const
{
    return tagNumber(&QVFoundSong::m_bitRate);
}

QString QVFoundSong::formattedTime() const
{
    const qint64 seconds = duration();
    if (seconds < 1)
        return QString();
    return QVNumberUtilities::sharedControl()->secondsToFormatString(seconds);
}

QString QVFoundSong::formattedBitRate() const
{
    const quint32 rate = bitRate();
    return rate ? QStringLiteral("%1 kbps").arg(rate) : QString();
}

QVSortValue QVFoundSong::valueForUndefinedKey(const QString &key) const
{
    if (key == kSongNameCol)
        return valueForString(songName(), key);
    if (key == kArtistCol)
        return valueForString(artist(), key);
    if (key == kAlbumCol)
        return valueForString(album(), key);
    // Clamped before the cast to unsigned: -1 would turn into 18446744073709551615 and sort as the
    // longest song.
    if (key == kDurationCol)
        return valueForNumber(quint64(std::max<qint64>(duration(), 0)), key);
    return QVFoundItem::valueForUndefinedKey(key);
}

std::shared_ptr<QViTunesItem> QVFoundSong::appItem() const
{
    std::lock_guard<std::mutex> lock(m_appItemMutex);
    return m_appItem;
}

void QVFoundSong::setAppItem(const std::shared_ptr<QViTunesItem> &item)
{
    std::lock_guard<std::mutex> lock(m_appItemMutex);
    m_appItem = item;
}

bool QVFoundSong::isiTunesItem() const
{
    return isAppSupportItem() && appItem() != nullptr;
}
