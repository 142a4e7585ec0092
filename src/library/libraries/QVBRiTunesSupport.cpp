/*
 * Turns a music library folder's property-list file into a tree of containers that share their
 * track items. collectionsSource finds the file, answers from a small cache when stat() shows it
 * unchanged, and otherwise parses it and calls buildTree. There the tracks must be read before the
 * playlists, because playlist entries hold only track IDs that are looked up in the table the
 * track pass fills. A stop test runs through both passes, and a tree cut short is not cached.
 * sourceContentAtPath adds a lock and the reading state around this, while
 * itemsInfoWithItemLibraryPath posts just the all-tracks items as a notification.
 */
#include "library/libraries/QVBRiTunesSupport.h"

#include "library/QVDictionaryValues.h"
#include "library/QVFilesUtilities.h"
#include "library/StringPathExtensions.h"
#include "library/apps/QVLibraryApplication.h"
#include "library/libraries/QVLibraryDescription.h"
#include "library/libraries/QVLibraryNotifications.h"
#include "platform/PathBytes.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/PropertyList.h"
#include "platform/settings/StringTables.h"

#include <QFile>

#include <algorithm>
#include <limits>

#include <sys/stat.h>

namespace {

// The two names are tried in this order by databasePathWithPath, and defaultLibrarySourcePath uses
// them to recognise a path that names the file rather than its folder.
const QString kLibraryFile = QStringLiteral("iTunes Library.xml");
const QString kMusicLibraryFile = QStringLiteral("iTunes Music Library.xml");
const QString kPreferences = QStringLiteral("~/Library/Preferences/com.apple.iApps.plist");
const QString kTracks = QStringLiteral("Tracks");
const QString kPlaylists = QStringLiteral("Playlists");
const QString kTrackType = QStringLiteral("Track Type");
const QString kLocation = QStringLiteral("Location");
const QString kPersistentID = QStringLiteral("Persistent ID");
const QString kTrackID = QStringLiteral("Track ID");
const QString kSmartInfo = QStringLiteral("Smart Info");
const QString kPlaylistID = QStringLiteral("Playlist ID");
const QString kName = QStringLiteral("Name");
const QString kPlaylistItems = QStringLiteral("Playlist Items");
// A preferences file is small; anything larger is not one.
constexpr qint64 kMaxPreferencesSize = 16 * 1024 * 1024;

bool isDictionary(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QVariantMap;
}

// The stored type is tested exactly because QVariant::toString() converts: a number 5 would become
// the text "5" instead of counting as missing.
bool isString(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QString;
}

// Gives none when the file can't be opened, is larger than maxSize or is empty. The size is
// checked before readAll, so an oversized file is not loaded into memory; one of exactly maxSize
// bytes is still read.
std::optional<QVariant> propertyListAtPath(const QString &path, qint64 maxSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxSize)
        return std::nullopt;
    const QByteArray data = file.readAll();
    if (data.isEmpty())
        return std::nullopt;
    return platform::propertyListFromData(data);
}

bool stopped(const QVBRiTunesSupport::StopTest &wasStopped)
{
    // An empty std::function throws when called, so a missing test has to be caught first; it
    // means "never stop".
    return wasStopped && wasStopped();
}

} // namespace

QVBRiTunesSupport *QVBRiTunesSupport::sharedControl()
{
    static QVBRiTunesSupport instance;
    return &instance;
}

QString QVBRiTunesSupport::databasePathWithPath(const QString &path) const
{
    // Without this an empty path would become "/" below, and the library would be looked for in
    // the root folder.
    if (path.isEmpty())
        return QString();
    const QVFilesUtilities *files = QVFilesUtilities::sharedControl();
    const QString folder = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    for (const QString &name : {kLibraryFile, kMusicLibraryFile}) {
        if (files->itemAtPathExists(folder + name))
            return folder + name;
    }
    return QString();
}

std::optional<QVariantMap> QVBRiTunesSupport::libraryWithPath(const QString &path) const
{
    const QString file = databasePathWithPath(path);
    if (file.isEmpty())
        return std::nullopt;
    // The library file has no size limit, unlike the preferences file, since it grows with the
    // number of tracks.
    const std::optional<QVariant> plist = propertyListAtPath(file, std::numeric_limits<qint64>::max());
    if (!plist || !isDictionary(*plist)) {
        qWarning("iTunes library: %s is not a property list with a dictionary at the top", qUtf8Printable(file));
        return std::nullopt;
    }
    return plist->toMap();
}

QUrl QVBRiTunesSupport::urlWithLocation(const QString &location)
{
    QUrl url(location, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file"))
        return QUrl();
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        url.setHost(QString());
    return url;
}

std::shared_ptr<QViTunesItem> QVBRiTunesSupport::songItemWithDict(const QVariantMap &track) const
{
    const QVariant location = track.value(kLocation);
    const std::optional<qint64> trackID = qvdict::exactInteger(track.value(kTrackID));
    // Both values are required: the location is what the item points to, and the ID is the key by
    // which playlists find it.
    if (!isString(location) || !trackID)
        return nullptr;
    const QUrl url = urlWithLocation(location.toString());
    if (!url.isValid())
        return nullptr;
    QVariantMap dict{{QStringLiteral("url"), url}, {kTrackID, *trackID}};
    const QVariant persistentID = track.value(kPersistentID);
    if (isString(persistentID))
        dict.insert(QStringLiteral("uuid"), persistentID);
    return QViTunesItem::iTunesItemWithDictionary(dict);
}

// Fills two things in one pass: the container's item list and tempLibs, which maps a track ID to
// the same shared item. QVariantMap iterates by key as text, so the tracks come in that order,
// with key "1001" before "999".
std::shared_ptr<QViTunesLibrary> QVBRiTunesSupport::allSongsLibraryWithDictionary(const QVariantMap &tracks,
                                                                                  TrackTable *tempLibs,
                                                                                  const StopTest &wasStopped) const
{
    auto all = QViTunesLibrary::iTunesLibraryWithDictionary(QVariantMap());
    all->setName(platform::localizedString(QStringLiteral("all_tracks")));
    all->setTickStatus(1);
    all->setIsAllItems(true);
    all->setImage(QStringLiteral("itunes_music_playlist"));
    for (auto it = tracks.constBegin(); it != tracks.constEnd(); ++it) {
        if (isDictionary(*it)) {
            const QVariantMap track = it->toMap();
            const QVariant type = track.value(kTrackType);
            // Tracks of another type get no item, so playlist entries that refer to them are later
            // dropped as well.
            if (isString(type) && type.toString() == QLatin1String("File")) {
                if (auto item = songItemWithDict(track)) {
                    all->itemsToSearch().append(platform::variantFromPointer(item));
                    // If two tracks carry the same ID, both stay in the list but the later one
                    // takes the table slot, and playlists then resolve to it.
                    tempLibs->insert_or_assign(*item->trackID(), item);
                }
            }
        }
        // Asked after each entry, including skipped ones. The count below is taken from the list,
        // so it matches even after an early end.
        if (stopped(wasStopped))
            break;
    }
    all->setItemsToSearchCount(quint64(all->itemsToSearch().size()));
    return all;
}

// Non-dictionary entries are dropped here. The order matters beyond display:
// allPlaylistsLibraryWithArray lets a later playlist overwrite the project ID of a shared item.
QVariantList QVBRiTunesSupport::orderedPlaylists(const QVariantList &playlists)
{
    QVariantList smart;
    QVariantList others;
    for (const QVariant &playlist : playlists) {
        if (!isDictionary(playlist))
            continue;
        (playlist.toMap().contains(kSmartInfo) ? smart : others).append(playlist);
    }
    // A missing or non-text name compares as empty and so sorts first in its group. The sort is
    // stable, so playlists whose names differ only in case keep their order from the file.
    const auto byName = [](const QVariant &a, const QVariant &b) {
        const QVariant nameA = a.toMap().value(kName);
        const QVariant nameB = b.toMap().value(kName);
        return (isString(nameA) ? nameA.toString() : QString())
                   .compare(isString(nameB) ? nameB.toString() : QString(), Qt::CaseInsensitive)
               < 0;
    };
    std::stable_sort(smart.begin(), smart.end(), byName);
    std::stable_sort(others.begin(), others.end(), byName);
    return smart + others;
}

std::shared_ptr<QViTunesLibrary> QVBRiTunesSupport::allPlaylistsLibraryWithArray(const QVariantList &playlists,
                                                                                 const TrackTable &tempLibs,
                                                                                 const StopTest &wasStopped) const
{
    auto list = QViTunesLibrary::iTunesLibraryWithDictionary(QVariantMap());
    list->setIsParent(true);
    list->setName(platform::localizedString(QStringLiteral("all_itunes_albums")));
    list->setImage(QStringLiteral("playlist_10"));
    for (const QVariant &value : playlists) {
        if (!isDictionary(value))
            continue;
        const QVariantMap playlist = value.toMap();
        // Only the presence of these keys counts, not their value: a playlist with "Folder" set to
        // false is left out too.
        if (playlist.contains(QStringLiteral("Master")) || playlist.contains(QStringLiteral("Distinguished Kind"))
            || playlist.contains(QStringLiteral("Folder")))
            continue;
        const bool smart = playlist.contains(kSmartInfo);
        QVariantMap dict;
        if (const auto id = qvdict::exactInteger(playlist.value(kPlaylistID)))
            dict.insert(QStringLiteral("uuid"), *id);
        auto container = QViTunesLibrary::iTunesLibraryWithDictionary(dict);
        container->setImage(smart ? QStringLiteral("smartplaylist_10") : QStringLiteral("playlist_10"));
        const QVariant name = playlist.value(kName);
        // The "(%@)" is appended literally; no number is put in here. A playlist without a name
        // gets just the suffix.
        container->setName((isString(name) ? name.toString() : QString()) + QStringLiteral(" - (%@)"));
        const QVariant entries = playlist.value(kPlaylistItems);
        const QVariantList items = entries.metaType().id() == QMetaType::QVariantList ? entries.toList() : QVariantList();
        container->setItemsToSearchCount(quint64(items.size()));
        for (const QVariant &entry : items) {
            const std::optional<qint64> trackID =
                isDictionary(entry) ? qvdict::exactInteger(entry.toMap().value(kTrackID)) : std::nullopt;
            if (trackID) {
                // An ID not in the table is skipped without an error. A track listed twice in a
                // playlist is added twice, both times as the same item.
                const auto found = tempLibs.find(*trackID);
                if (found != tempLibs.end()) {
                    const QVariant item = platform::variantFromPointer(found->second);
                    // Prepending reverses a smart playlist: entries 1, 2, 3 end up as 3, 2, 1.
                    // Other playlists keep the file's order.
                    if (smart)
                        container->itemsToSearch().prepend(item);
                    else
                        container->itemsToSearch().append(item);
                    // The item is shared by the all-tracks container and the playlists that hold
                    // it, so the last playlist read wins. As smart playlists are read first, a
                    // track in smart playlist A and ordinary playlist B ends with B's project ID.
                    found->second->setProjectID(container->projectID());
                }
            }
            if (stopped(wasStopped))
                break;
        }
        // Replaces the provisional count with the entries that were resolved: 5 entries with 2
        // unknown IDs give 3.
        container->setItemsToSearchCount(quint64(container->itemsToSearch().size()));
        container->setParentCollection(list);
        // For the list itself the count is the number of playlists, so it must go up together with
        // each container pushed.
        list->setItemsToSearchCount(list->itemsToSearchCount() + 1);
        list->containers().push_back(container);
        if (stopped(wasStopped))
            break;
    }
    return list;
}

std::optional<QVBRiTunesSupport::FileIdentity> QVBRiTunesSupport::identityOf(const QString &file)
{
    struct stat st = {};
    // stat() follows symbolic links, so the identity is that of the target file. When it fails,
    // the caller neither looks in the cache nor stores the tree there.
    if (::stat(platform::bytesOfPath(file).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec),
                        qint64(st.st_mtim.tv_nsec)};
}

QVBRiTunesSupport::Containers QVBRiTunesSupport::buildTree(const QVariantMap &library, const StopTest &wasStopped,
                                                           bool *stoppedEarly) const
{
    *stoppedEarly = false;
    const QVariant tracks = library.value(kTracks);
    // A library without tracks gives no tree at all, even if it has playlists, since their entries
    // could not be resolved.
    if (!isDictionary(tracks) || tracks.toMap().isEmpty())
        return {};
    // A stop inside a loop ends the loop; the tree is then not the library.
    const StopTest noting = [&] { return stopped(wasStopped) && (*stoppedEarly = true); };
    TrackTable table;
    auto all = allSongsLibraryWithDictionary(tracks.toMap(), &table, noting);
    // Drops the partial container when the stop still holds. The flag stays set once a test has
    // answered yes, so a list cut short inside a loop is kept out of the cache even if this later
    // test answers no.
    if (noting())
        return {};
    std::shared_ptr<QViTunesLibrary> list;
    const QVariant playlists = library.value(kPlaylists);
    if (playlists.metaType().id() == QMetaType::QVariantList && !playlists.toList().isEmpty()) {
        list = allPlaylistsLibraryWithArray(orderedPlaylists(playlists.toList()), table, noting);
        if (noting())
            return {};
    }
    auto root = QViTunesLibrary::iTunesLibraryWithDictionary(QVariantMap());
    root->containers().push_back(all);
    if (list)
        root->containers().push_back(list);
    root->setIsParent(true);
    return Containers{root};
}

QVBRiTunesSupport::Containers QVBRiTunesSupport::collectionsSource(const QString &path, const StopTest &wasStopped) const
{
    // Null and empty differ here: a null path selects the default library, while an empty but
    // non-null one passes through and finds no file.
    const QString folder = path.isNull() ? validDefaultLibrarySourcePath() : path;
    const QString file = databasePathWithPath(folder);
    if (file.isEmpty())
        return {};
    // Taken before the file is parsed. If the file changes during the parse, the tree is stored
    // under the old identity, the next call sees a mismatch and the file is read again. Taken
    // afterwards, an old tree could pass as current.
    const std::optional<FileIdentity> identity = identityOf(file);
    if (identity) {
        // The mutex covers only the lookup, not the parse, so a long read doesn't block callers
        // wanting another library. Two threads may parse the same file at once; the later result
        // replaces the earlier. A hit copies the shared pointers only, so callers share the same
        // containers, and the stop test isn't asked.
        std::lock_guard<std::mutex> locker(m_cacheMutex);
        const auto cached = m_cache.find(file);
        if (cached != m_cache.end() && cached->second.first == *identity)
            return cached->second.second;
    }
    const std::optional<QVariantMap> library = libraryWithPath(folder);
    if (!library)
        return {};
    bool stoppedEarly = false;
    Containers tree = buildTree(*library, wasStopped, &stoppedEarly);
    if (identity && !stoppedEarly && !tree.empty()) {
        std::lock_guard<std::mutex> locker(m_cacheMutex);
        // Evicts only when a new file would exceed the limit; updating a known file removes
        // nothing. The victim is the first path in map order, not the oldest entry: with a, b, c
        // and d stored, adding e drops a.
        if (m_cache.size() >= kCachedLibraries && !m_cache.contains(file))
            m_cache.erase(m_cache.begin());
        m_cache.insert_or_assign(file, std::make_pair(*identity, tree));
    }
    return tree;
}

void QVBRiTunesSupport::itemsInfoWithItemLibraryPath(const QString &path, const platform::NotificationObject &object) const
{
    // Goes straight to collectionsSource, so it neither takes m_recursiveLock nor touches
    // m_readState, and it can't be stopped.
    const Containers tree = collectionsSource(path);
    AppSupporItemsDidload notice;
    if (!tree.empty()) {
        const auto &containers = tree.front()->containers();
        const qsizetype at = QVAppSourceContainerItem::indexOfAllItemsInArray(containers);
        // A tree without an all-items container yields an empty list, whereas without a tree
        // appItems is left unset.
        notice.appItems = at >= 0 ? containers[size_t(at)]->itemsToSearch() : QVariantList();
    }
    platform::NotificationCenter::defaultCenter().post(object, notice);
}

QVBRiTunesSupport::Containers QVBRiTunesSupport::sourceContentAtPath(const QString &path, bool, const StopTest &wasStopped)
{
    // The lock is recursive, so a stop test that calls back into this method on the same thread
    // doesn't deadlock. The unnamed flag, whether the application is open, has no effect here.
    std::lock_guard<std::recursive_mutex> locker(m_recursiveLock);
    return m_readState.collect([&] { return collectionsSource(path, wasStopped); });
}

// Uses only the first entry of the recent list. A missing file, a wrong type or a location that is
// not a file URL gives an empty path.
QString QVBRiTunesSupport::defaultLibrarySourcePath() const
{
    const std::optional<QVariant> plist =
        propertyListAtPath(stringByExpandingTildeInPathIsForActualHome(kPreferences, true), kMaxPreferencesSize);
    if (!plist || !isDictionary(*plist))
        return QString();
    const QVariant recent = plist->toMap().value(QStringLiteral("iTunesRecentDatabases"));
    if (recent.metaType().id() != QMetaType::QVariantList || recent.toList().isEmpty())
        return QString();
    const QVariant first = recent.toList().constFirst();
    if (!isString(first))
        return QString();
    const QUrl url = urlWithLocation(first.toString());
    if (!url.isValid())
        return QString();
    QString path = url.toLocalFile();
    // toLocalFile() has decoded the escapes, so "iTunes%20Library.xml" matches.
    // "/Users/a/Music/iTunes Library.xml" becomes "/Users/a/Music"; a file directly under the root
    // gives "/". A path with neither name is taken as the folder already.
    if (path.contains(kLibraryFile) || path.contains(kMusicLibraryFile)) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        path = slash > 0 ? path.left(slash) : QStringLiteral("/");
    }
    return path;
}

// Checks only that the folder exists; whether it holds a library file is left to
// databasePathWithPath.
QString QVBRiTunesSupport::validDefaultLibrarySourcePath() const
{
    const QString path = defaultLibrarySourcePath();
    return !path.isEmpty() && QVFilesUtilities::sharedControl()->itemAtPathExists(path) ? path : QString();
}

QUrl QVBRiTunesSupport::appURL() const
{
    return QVFilesUtilities::sharedControl()->appURLWithIdentifier(QString::fromLatin1(kiTunesAppIdentifier));
}

QString QVBRiTunesSupport::headerName() const
{
    return QVLibraryDescription::headerName(QString::fromLatin1(kiTunesAppIdentifier));
}

QString QVBRiTunesSupport::cantReadErrorString() const
{
    return QVLibraryDescription::cantReadErrorString(
        QString::fromLatin1(kiTunesAppIdentifier),
        platform::localizedString(QStringLiteral("itunes_database_not_found_additionals"),
                                  QString::fromLatin1(platform::kErrorsTable)));
}

QString QVBRiTunesSupport::openedAppErrorMessage() const
{
    return QVLibraryDescription::openedAppErrorMessage(QString::fromLatin1(kiTunesAppIdentifier));
}

QString QVBRiTunesSupport::cantReadErrorTitle() const
{
    return QVLibraryDescription::cantReadErrorTitle();
}

// The value is the application's identifier, the same string appURL looks up, not a file name
// suffix.
QString QVBRiTunesSupport::libraryExtension() const
{
    return QString::fromLatin1(kiTunesAppIdentifier);
}

QString QVBRiTunesSupport::mainLibraryTitle() const
{
    return platform::localizedString(QStringLiteral("songs"));
}

QVariantList QVBRiTunesSupport::itemsForSavingWithArray(const Containers &containers) const
{
    return QVLibraryDescription::itemsForSavingWithArray<QViTunesLibrary>(containers);
}

bool QVBRiTunesSupport::isCollecting() const
{
    return m_readState.isCollecting();
}

bool QVBRiTunesSupport::wasOpened() const
{
    return m_readState.wasOpened();
}

void QVBRiTunesSupport::setWasOpened(bool wasOpened)
{
    m_readState.setWasOpened(wasOpened);
}
