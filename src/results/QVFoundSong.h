#pragma once

#include "results/QVFoundItem.h"

// A found song: title, artist, album, duration and bit rate, read once from
// the file's tags (QVSongTagCntrl) on the first request of one of them. A
// missing title, artist or album reads "--".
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

private:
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
