#pragma once

#include "library/media/QVSongFileBackend.h"

// The audio-file layer on TagLib. TagLib chooses the format by the file's
// extension (in any case), then by its content, so the type hint is not
// needed; raw ADTS ".aac" and ".caf" files are formats it does not read. A
// file counts as audio when TagLib finds a stream in it (a sample rate or a
// length), so a text or a picture named ".mp3" is not audio. The metadata item attributes
// are the file's own audio properties, as TagLib reads MPEG-4 files.
class TagLibSongFileBackend : public QVSongFileBackend
{
public:
    std::optional<Tags> audioFileTags(const QString &path) const override;
    std::optional<AudioProperties> audioFileProperties(const QString &path, quint32 hint) const override;
    std::optional<ItemAttributes> itemAttributes(const QString &path) const override;
};
