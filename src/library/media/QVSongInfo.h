#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// What the duplicates list shows about a song: read from the file's own tags
// (QVSongTagCntrl) or taken from the music library. A new record has every
// number 0, every flag false and every text absent.
struct QVSongInfo
{
    quint64 duration = 0; // whole seconds; 0 when unreadable
    std::optional<QString> songName;
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<QString> genre;
    qint16 year = 0; // 0 when the tags give none
    std::optional<quint64> trackID;
    quint32 bitRate = 0; // kbit/s; 0 when unreadable
    bool isiTunesTrackID = false;
    bool isSyncSong = false;

    static QVSongInfo songInfo() { return QVSongInfo(); }

    friend bool operator==(const QVSongInfo &, const QVSongInfo &) = default;
};
