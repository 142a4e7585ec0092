#pragma once

#include "library/libraries/QViTunesItem.h"
#include "library/libraries/QVLibraryReadState.h"
#include "library/libraries/QViTunesLibrary.h"
#include "platform/notifications/NotificationObject.h"

#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

// The reader of a music library folder: its XML (or binary) property-list
// file, "iTunes Library.xml" or else "iTunes Music Library.xml". The file
// comes from outside: a value of the wrong type counts as missing (that
// track or entry is left out), and nothing in it can make the reader fail.
class QVBRiTunesSupport
{
public:
    using Containers = std::vector<std::shared_ptr<QVAppSourceContainerItem>>;
    // Track ID to the item of a file track.
    using TrackTable = std::unordered_map<qint64, std::shared_ptr<QViTunesItem>>;
    // Asked between the steps of a read; YES ends it.
    using StopTest = std::function<bool()>;

    static QVBRiTunesSupport *sharedControl();

    // Reads the library in the folder and, before returning, posts
    // "appSupporItemsDidload" on this thread with object and {"appItems":
    // every usable file track once, as QVariants of std::shared_ptr<QViTunesItem>};
    // with no userInfo when no tree could be built.
    void itemsInfoWithItemLibraryPath(const QString &path, const platform::NotificationObject &object) const;

    // One root container holding the all-tracks container and, when the file
    // has playlists, the list of playlists; empty when nothing could be read.
    // A null path stands for the default library. The file is read once.
    Containers collectionsSource(const QString &path, const StopTest &wasStopped = {}) const;
    // The same, serialised, with isCollecting set while it reads.
    Containers sourceContentAtPath(const QString &path, bool appIsOpened, const StopTest &wasStopped);

    QString databasePathWithPath(const QString &path) const;
    // The top-level dictionary of the library file in the folder; none when
    // there is no file or it is not a property list with a dictionary at the top.
    std::optional<QVariantMap> libraryWithPath(const QString &path) const;

    std::shared_ptr<QViTunesLibrary> allSongsLibraryWithDictionary(const QVariantMap &tracks, TrackTable *tempLibs,
                                                                   const StopTest &wasStopped = {}) const;
    // playlists in the order to read them.
    std::shared_ptr<QViTunesLibrary> allPlaylistsLibraryWithArray(const QVariantList &playlists,
                                                                  const TrackTable &tempLibs,
                                                                  const StopTest &wasStopped = {}) const;
    // Smart playlists first, then the others, each by name, case folded.
    static QVariantList orderedPlaylists(const QVariantList &playlists);
    // The item of a track dictionary; none without a usable "Location" or "Track ID".
    std::shared_ptr<QViTunesItem> songItemWithDict(const QVariantMap &track) const;
    // A "Location" text as a file URL: strict parsing, percent escapes kept,
    // the host "localhost" taken as none; an invalid URL for anything else.
    static QUrl urlWithLocation(const QString &location);

    QString validDefaultLibrarySourcePath() const;
    // The folder of the library the music application used last, from its
    // preferences under the real home; empty when there is none.
    QString defaultLibrarySourcePath() const;

    // The music application: none on this system.
    QUrl appURL() const;

    // Texts that describe the library to the user.
    QString headerName() const;
    QString cantReadErrorString() const;
    QString openedAppErrorMessage() const;
    QString cantReadErrorTitle() const;
    QString libraryExtension() const;
    QString mainLibraryTitle() const;
    // {"projectID": the playlist's ID} for each container.
    QVariantList itemsForSavingWithArray(const Containers &containers) const;

    bool isCollecting() const;
    bool wasOpened() const;
    void setWasOpened(bool wasOpened);
    bool canManageApp() const { return m_readState.canManageApp(); }

private:
    QVBRiTunesSupport() = default;

    // The file as stat() saw it: an unchanged file is not parsed again.
    struct FileIdentity
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedSeconds = 0;
        qint64 modifiedNanoseconds = 0;
        bool operator==(const FileIdentity &) const = default;
    };
    static std::optional<FileIdentity> identityOf(const QString &file);
    Containers buildTree(const QVariantMap &library, const StopTest &wasStopped, bool *stoppedEarly) const;

    // The last whole tree of each library file; its items are only read once built.
    static constexpr size_t kCachedLibraries = 4;
    mutable std::mutex m_cacheMutex;
    mutable std::map<QString, std::pair<FileIdentity, Containers>> m_cache;

    std::recursive_mutex m_recursiveLock;
    QVLibraryReadState m_readState;
};
