#pragma once

#include "library/media/QVSongFileBackend.h"
#include "library/media/QVSongInfo.h"

#include <QString>

#include <memory>
#include <optional>

// Reads what the duplicates list shows about an audio file: the tags of its
// information dictionary, its duration and its bit rate. Protected and
// audio-book MPEG-4 files ("m4p", "m4b") take duration and bit rate from the
// metadata item attributes instead. Keeps no changing state: any thread.
class QVSongTagCntrl
{
public:
    // The single reader, on TagLib.
    static QVSongTagCntrl *sharedControl();

    // A reader over another layer (tests use a fake).
    explicit QVSongTagCntrl(std::shared_ptr<const QVSongFileBackend> backend);

    // The tags, and with isDuration the duration and bit rate too. Without
    // isDuration a file that is not audio gives nothing; with it a record
    // always comes back. An absent extension means the path's own.
    std::optional<QVSongInfo> songMetatadaWithURL(const QString &path, const std::optional<QString> &extension,
                                                  bool isDuration) const;

    // The tags alone; nothing when the file cannot be handled as audio.
    std::optional<QVSongInfo> songMetadataUsingCoreAudioWithURL(const QString &path) const;

    // Fills duration (whole seconds) and bit rate (kbit/s) of info; leaves
    // both as they are when the file does not give them.
    void songDurationWithURL(const QString &path, QVSongInfo &info, const std::optional<QString> &fileExtension) const;

    // The four-character audio file type for an extension (exact case).
    static quint32 hintForFileExtension(const QString &extension);

    // The attribute names asked of the metadata item.
    static const QStringList &metadataAttributes();

private:
    std::shared_ptr<const QVSongFileBackend> m_backend;
};
