#pragma once

#include "results/QVFoundItem.h"

#include <memory>
#include <mutex>

class QViTunesItem;

// A found song: title, artist, album, duration and bit rate, read once on
// the first request of one of them: from the music library when the song is
// linked to one of its tracks and the library knows it, else from the file's
// tags (QVSongTagCntrl). A missing title, artist or album reads "--".
//
// Threads: any; the fields sit behind a mutex of the item, never held while
// the file is read; a second caller while the first reads answers the
// fields as they are.
class QVFoundSong : public QVFoundItem
{
public:
    explicit QVFoundSong(PrivateTag tag) : QVFoundItem(tag) {}

    static std::shared_ptr<QVFoundSong> itemWithSearchItem(const QVSearchItem &item);
    static std::shared_ptr<QVFoundSong> itemWithTreeNode(const TreeToCheck &node);

    void songTag() const;
    bool tagAlreadyTaken() const { return m_tagAlreadyTaken; }
    QString songName() const;
    QString artist() const;
    QString album() const;
    qint64 duration() const;
    quint32 bitRate() const;
    QString formattedTime() const;
    QString formattedBitRate() const;
    QVSortValue valueForUndefinedKey(const QString &key) const override;

    quint16 databasePathID() const { return m_databasePathID; }
    void setDatabasePathID(quint16 v) { m_databasePathID = v; }
    // The linked track of a music library; none when not linked.
    std::shared_ptr<QViTunesItem> appItem() const;
    void setAppItem(const std::shared_ptr<QViTunesItem> &item);
    bool isiTunesItem() const override;

private:
    mutable std::mutex m_appItemMutex;
    std::shared_ptr<QViTunesItem> m_appItem; // under m_appItemMutex
    QString textOrDashes(std::optional<QString> QVFoundSong::*field) const;
    template<class T>
    T tagNumber(T QVFoundSong::*field) const;

    mutable QMutex m_tagMutex;
    mutable std::atomic<bool> m_tagAlreadyTaken{false};
    mutable std::optional<QString> m_songName;
    mutable std::optional<QString> m_artist;
    mutable std::optional<QString> m_album;
    mutable qint64 m_duration = 0;
    mutable quint32 m_bitRate = 0;
    std::atomic<quint16> m_databasePathID{0};
};
