#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// The platform's view of the user's music library (the music application's
// own framework): its media items with their persistent IDs and metadata.
//
// This system has no such framework: the stand-in (openMusicLibrary) never
// opens, so songs read their own tags. Tests install an opener.
class MusicLibrary
{
public:
    enum class LocationType { Unknown = 0, File = 1, Url = 2, Remote = 3 };

    struct MediaItem
    {
        quint64 persistentID = 0;
        QString title;
        QString artistName;
        QString albumTitle;
        QString genre;
        quint64 totalTimeMs = 0;
        quint32 bitrate = 0; // kbit/s
        std::optional<QUrl> location;
        LocationType locationType = LocationType::Unknown;
    };

    virtual ~MusicLibrary() = default;
    virtual std::vector<MediaItem> mediaItems() const = 0;
    virtual std::optional<QUrl> musicFolderLocation() const = 0;
};

// Opens the library with the given API version; none when it cannot be opened
// (always, with the stand-in of this system).
std::shared_ptr<MusicLibrary> openMusicLibrary(const QString &apiVersion);
// Tests only: the opener openMusicLibrary() uses; an empty one restores the stand-in.
void setMusicLibraryOpenerForTesting(std::function<std::shared_ptr<MusicLibrary>(const QString &apiVersion)> opener);

} // namespace platform
