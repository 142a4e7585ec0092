#pragma once

#include "library/media/QVSongInfo.h"
#include "platform/media/MusicLibrary.h"

#include <QUrl>
#include <QVariantList>

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

// A track's metadata from the music application's library framework, looked
// up by its persistent ID. Where the library cannot be opened (always, on this
// system) every answer is none and the song reads its own tags; the opening is
// tried again at the next call.
//
// Any thread. The opened library and its look-up table (persistent ID to the
// first media item with it, built once per opened library) sit behind a mutex.
class QViTunesSupport
{
public:
    static constexpr char kAPIVersion[] = "1.0";

    // Never null, also when the library cannot be opened.
    static QViTunesSupport *sharedControl();

    // The open library, opened now when none is held; none when that fails.
    std::shared_ptr<platform::MusicLibrary> library();
    void setLibrary(const std::shared_ptr<platform::MusicLibrary> &library);
    // Forgets the held library: the next use opens it again.
    void noteUpdatedLibrary();

    // Title, artist, album, genre, whole seconds (rounded down) and bit rate
    // of the media item with that persistent ID; none without one.
    std::optional<QVSongInfo> songMetadataWithTrackID(quint64 persistentID);
    static std::optional<size_t> indexOfTrackInArray(const std::vector<platform::MusicLibrary::MediaItem> &items,
                                                     quint64 persistentID);
    // {"url", "trackID" ("%qx"), "songName", "artist", "album"} per item with a
    // location that is neither a URL nor remote.
    QVariantList mediaItems();
    std::optional<QUrl> musicFolderLocation();

private:
    QViTunesSupport() = default;
    // Under m_mutex.
    std::shared_ptr<platform::MusicLibrary> libraryLocked();
    void adoptLocked(const std::shared_ptr<platform::MusicLibrary> &library);

    std::mutex m_mutex;
    std::shared_ptr<platform::MusicLibrary> m_library;
    std::vector<platform::MusicLibrary::MediaItem> m_items;
    std::unordered_map<quint64, size_t> m_indexOfID;
};
