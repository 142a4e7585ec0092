#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The audio-file layer under QVSongTagCntrl, in the terms the reader asks in:
// the information dictionary of an audio file, its bit rate and estimated
// duration, and the metadata item attributes used for protected and
// audio-book MPEG-4 files. The reader turns units and clamps; a backend only
// reports. Implementations may be called from any thread at once.
class QVSongFileBackend
{
public:
    // The information dictionary; an empty text stands for a missing entry.
    struct Tags
    {
        QString title;
        QString artist;
        QString album;
        QString genre;
        QString year; // the date text as the file stores it
    };

    // Each value absent when the file does not report it.
    struct AudioProperties
    {
        std::optional<quint32> bitRate;          // bits per second
        std::optional<double> estimatedDuration; // seconds
    };

    // The two attributes asked for, each absent when missing.
    struct ItemAttributes
    {
        std::optional<double> durationSeconds;
        std::optional<double> audioBitRate; // bits per second
    };

    virtual ~QVSongFileBackend() = default;

    // Nothing when the file cannot be opened as audio.
    virtual std::optional<Tags> audioFileTags(const QString &path) const = 0;
    // Nothing when the file cannot be opened as audio; hint is the
    // four-character file type of QVSongTagCntrl::hintForFileExtension().
    virtual std::optional<AudioProperties> audioFileProperties(const QString &path, quint32 hint) const = 0;
    // Nothing when the file has no attributes to give.
    virtual std::optional<ItemAttributes> itemAttributes(const QString &path) const = 0;
};
