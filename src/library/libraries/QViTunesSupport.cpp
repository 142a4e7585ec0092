/*
 * Answers track queries from a music library that is opened on first use and held until replaced
 * or forgotten. Public methods that touch the held state lock m_mutex and then go through
 * libraryLocked(), which opens the library if needed and has adoptLocked() copy its items and
 * index them by persistent ID. Since the mutex is not recursive, code already holding it must call
 * libraryLocked(), not library().
 */
#include "library/libraries/QViTunesSupport.h"

using platform::MusicLibrary;

QViTunesSupport *QViTunesSupport::sharedControl()
{
    static QViTunesSupport instance;
    return &instance;
}

void QViTunesSupport::adoptLocked(const std::shared_ptr<MusicLibrary> &library)
{
    m_library = library;
    // Items and index are emptied before the null test, so forgetting a library leaves no entries
    // of the old one behind.
    m_items.clear();
    m_indexOfID.clear();
    if (!library)
        return;
    m_items = library->mediaItems();
    m_indexOfID.reserve(m_items.size());
    // The index holds positions in m_items, so the two must always be rebuilt together.
    for (size_t i = 0; i < m_items.size(); ++i)
        m_indexOfID.try_emplace(m_items[i].persistentID, i); // the first one wins
}

std::shared_ptr<MusicLibrary> QViTunesSupport::libraryLocked()
{
    if (!m_library)
        adoptLocked(platform::openMusicLibrary(QString::fromLatin1(kAPIVersion)));
    return m_library;
}

std::shared_ptr<MusicLibrary> QViTunesSupport::library()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return libraryLocked();
}

void QViTunesSupport::setLibrary(const std::shared_ptr<MusicLibrary> &library)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    adoptLocked(library);
}

void QViTunesSupport::noteUpdatedLibrary()
{
    setLibrary(nullptr);
}

// A linear search over a caller's own list, without lock or index; for duplicate IDs it gives the
// first, as the index does.
std::optional<size_t> QViTunesSupport::indexOfTrackInArray(const std::vector<MusicLibrary::MediaItem> &items,
                                                           quint64 persistentID)
{
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].persistentID == persistentID)
            return i;
    return std::nullopt;
}

std::optional<QVSongInfo> QViTunesSupport::songMetadataWithTrackID(quint64 persistentID)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    // Must come before the look-up: this call is what fills m_indexOfID after a fresh opening.
    if (!libraryLocked())
        return std::nullopt;
    const auto found = m_indexOfID.find(persistentID);
    if (found == m_indexOfID.end())
        return std::nullopt;
    const MusicLibrary::MediaItem &item = m_items[found->second];
    QVSongInfo info = QVSongInfo::songInfo();
    info.songName = item.title;
    info.artist = item.artistName;
    info.album = item.albumTitle;
    info.genre = item.genre;
    // 215999 ms gives 215.
    info.duration = item.totalTimeMs / 1000;
    info.bitRate = item.bitrate;
    return info;
}

QVariantList QViTunesSupport::mediaItems()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    QVariantList items;
    if (!libraryLocked())
        return items;
    for (const MusicLibrary::MediaItem &item : m_items) {
        if (!item.location || item.locationType == MusicLibrary::LocationType::Url
            || item.locationType == MusicLibrary::LocationType::Remote)
            continue;
        // The ID is written in lower-case hexadecimal without prefix or padding, so 255 becomes
        // "ff".
        items.append(QVariantMap{{QStringLiteral("url"), *item.location},
                                 {QStringLiteral("trackID"), QString::number(item.persistentID, 16)},
                                 {QStringLiteral("songName"), item.title},
                                 {QStringLiteral("artist"), item.artistName},
                                 {QStringLiteral("album"), item.albumTitle}});
    }
    return items;
}

std::optional<QUrl> QViTunesSupport::musicFolderLocation()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    const std::shared_ptr<MusicLibrary> library = libraryLocked();
    return library ? library->musicFolderLocation() : std::nullopt;
}
