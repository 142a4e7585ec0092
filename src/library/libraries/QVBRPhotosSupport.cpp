/*
 * Reads a Photos library into a small tree of containers and finds the default library through the
 * Photos preferences. Two ways lead to collectionsSource: itemsInfoWithItemLibraryPath posts the
 * flat list of items as a notification, and sourceContentAtPath returns the tree and keeps the
 * state of the read in m_readState. Both deal with a running Photos before the database is read.
 * collectionsSource gets the albums from albumsWithPath and the folder of the originals from
 * QVPhotosSupport, then makes the items that an album and the all-items list share.
 */
#include "library/libraries/QVBRPhotosSupport.h"

#include "library/QVErrorDelegate.h"
#include "library/QVFilesUtilities.h"
#include "library/StringPathExtensions.h"
#include "library/SystemUtilities.h"
#include "library/apps/QVBRAppsSupport.h"
#include "library/apps/QVLibraryApplication.h"
#include "library/apps/ScriptBridge.h"
#include "library/libraries/QVLibraryDescription.h"
#include "library/libraries/QVLibraryNotifications.h"
#include "library/libraries/QVPhotosItem.h"
#include "library/libraries/QVPhotosLibrary.h"
#include "library/libraries/QVPhotosUtilities.h"
#include "platform/files/Bookmark.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/PropertyList.h"
#include "platform/settings/StringTables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kPhotosPreferences =
    QStringLiteral("~/Library/Containers/com.apple.Photos/Data/Library/Preferences/com.apple.Photos.plist");
const QString kDefaultLibraryBookmarkKey = QStringLiteral("IPXDefaultLibraryURLBookmark");
// A preferences file is small; anything larger is not one.
constexpr qint64 kMaxPreferencesSize = 16 * 1024 * 1024;

QString photosIdentifier()
{
    return QString::fromLatin1(kPhotosAppIdentifier);
}

} // namespace

QVBRPhotosSupport *QVBRPhotosSupport::sharedControl()
{
    // A local static is built on the first call, once even when threads race for it. Callers must
    // not delete the pointer.
    static QVBRPhotosSupport instance;
    return &instance;
}

QString QVBRPhotosSupport::databasePathWithPath(const QString &libraryPath) const
{
    if (libraryPath.isEmpty())
        return QString();
    const QString path = QVPhotosSupport::databaseFileOfLibrary(libraryPath);
    // An empty answer means that there is no database file, which albumsWithPath takes as a
    // failure.
    return QVFilesUtilities::sharedControl()->itemAtPathExists(path) ? path : QString();
}

bool QVBRPhotosSupport::manageOpenDatabase(const QString &) const
{
    return false;
}

std::vector<QVPhotosSupport::Album> QVBRPhotosSupport::albumsWithPath(const QString &libraryPath,
                                                                      const std::function<bool()> &wasStopped,
                                                                      bool *failed) const
{
    // Set before the first return, so that a missing database counts as a failure. The pointer may
    // be null, and is passed on to albumsOfDatabase.
    if (failed)
        *failed = true;
    const QString libraryDatabase = databasePathWithPath(libraryPath);
    if (libraryDatabase.isEmpty())
        return {};
    std::vector<QVPhotosSupport::Album> albums = QVPhotosSupport::sharedControl()->albumsOfDatabase(
        libraryDatabase, platform::localizedString(QStringLiteral("images_without_album")), wasStopped, failed);
    if (albums.empty())
        manageOpenDatabase(libraryDatabase); // answers NO: the empty result stands
    return albums;
}

// ---- Loading ------------------------------------------------------------------------

void QVBRPhotosSupport::itemsInfoWithItemLibraryPath(const QString &path, const platform::NotificationObject &object) const
{
    QVariantList items;
    // The system library's items come from QVPhotosUtilities, so this branch neither asks about
    // the running app nor opens a database.
    if (QVPhotosSupport::sharedControl()->isPathSystemPhotoLibrary(path)) {
        items = QVPhotosUtilities::sharedControl()->photosItems();
    } else {
        bool mayRead = true;
        if (FindAProcess(photosIdentifier())) {
            // Quit only with the user's leave; without it the caller asks.
            QVBRAppsSupport *apps = QVBRAppsSupport::sharedControl();
            mayRead = apps->mayManageAppWithIndentifier(photosIdentifier());
            if (mayRead)
                apps->manageAppWithDict(manageAppRequest(photosIdentifier(), path, true, false, false));
        }
        if (mayRead) {
            const Containers tree = collectionsSource(path);
            if (!tree.empty()) {
                const auto &containers = tree.front()->containers();
                // A tree that isn't empty has one root, so front() is enough. The all-items list
                // is found by its flag, not its position, and without one the items stay empty.
                const qsizetype at = QVAppSourceContainerItem::indexOfAllItemsInArray(containers);
                if (at >= 0)
                    items = containers[size_t(at)]->itemsToSearch();
            }
        }
    }
    // Posted on every path: a refusal, an unreadable library and one without photos all reach the
    // observer as an empty list.
    platform::NotificationCenter::defaultCenter().post(object, AppSupporItemsDidload{items});
}

QVBRPhotosSupport::Containers QVBRPhotosSupport::collectionsSource(const QString &path, const StopTest &wasStopped) const
{
    // The stop test is optional; without one the read runs to its end.
    const auto stopped = [&] { return wasStopped && wasStopped(); };
    // A null path asks for the default library. An empty path that isn't null does not, and ends
    // the read at the next check.
    const QString library = path.isNull() ? validDefaultLibrarySourcePath() : path;
    if (library.isEmpty())
        return {};
    const QVPhotosSupport *support = QVPhotosSupport::sharedControl();
    std::vector<QVPhotosSupport::Album> albums;
    if (support->isPathSystemPhotoLibrary(library)) {
        // Only the media library reads it; this way it is never read.
        QVErrorDelegate::sharedControl()->showErrorWithDict(
            {{QString::fromLatin1(QVErrorDelegate::kErrorKey), QStringLiteral("allow_photos_app")},
             {QString::fromLatin1(QVErrorDelegate::kMessKey), QStringLiteral("allow_photos_app_mess")},
             {QString::fromLatin1(QVErrorDelegate::kNamesKey), QStringList()},
             {QString::fromLatin1(QVErrorDelegate::kMessNamesKey), QStringList()}});
    } else {
        albums = albumsWithPath(library, wasStopped);
    }
    // A stop up to this point gives no tree at all, while a stop inside the loop below keeps what
    // was read so far.
    if (stopped())
        return {};
    const QString masters = support->mastersPhotosLocationWithPath(library);
    if (stopped() || albums.empty())
        return {};

    const QString photosImage = imageNamed(QStringLiteral("SidebarPhotos.icns"));
    const QString albumImage = imageNamed(QStringLiteral("SidebarAlbum.icns"));
    auto all = QVPhotosLibrary::photosLibraryWithDictionary(QVariantMap());
    all->setName(platform::localizedString(QStringLiteral("all_photos")));
    all->setTickStatus(1);
    all->setIsAllItems(true);
    all->setImage(albumImage);
    auto list = QVPhotosLibrary::photosLibraryWithDictionary(QVariantMap());
    list->setIsParent(true);
    list->setName(platform::localizedString(QStringLiteral("all_albums")));
    list->setImage(albumImage);

    const QString urlKey = QStringLiteral("url");
    const QString uuidKey = QStringLiteral("uuid");
    const QString projectKey = QStringLiteral("projectUuid");
    bool ended = false;
    for (const QVPhotosSupport::Album &album : albums) {
        auto container = QVPhotosLibrary::photosLibraryWithDictionary({{uuidKey, album.uuid}});
        container->setImage(photosImage);
        container->setItemsToSearchCount(album.children.size());
        // The "%@" stays in the name and is filled in by title(), so the count can still change
        // below.
        container->setName(album.name + QStringLiteral(" - (%@)"));
        // Photos under this uuid get no projectUuid, even when the photo has one.
        const bool pseudo = album.uuid == QStringView(QVPhotosSupport::kImagesWithoutAlbum);
        for (const QVPhotosSupport::Photo &photo : album.children) {
            if (photo.imagePath.isEmpty())
                continue;
            // Only a full path names a file outside the library; a relative one
            // lies inside "Masters", whatever the current folder holds.
            QUrl url;
            // With masters "/L/Masters", the relative path "2015/a.jpg" gives
            // "/L/Masters/2015/a.jpg". That branch doesn't test whether the file exists, so an
            // item may name a file that is gone.
            if (QDir::isAbsolutePath(photo.imagePath) && QFileInfo::exists(photo.imagePath))
                url = QUrl::fromLocalFile(photo.imagePath);
            else if (!masters.isEmpty())
                url = QUrl::fromLocalFile(QDir::cleanPath(masters + QLatin1Char('/') + photo.imagePath));
            else
                continue;
            QVariantMap dict{{urlKey, url}, {uuidKey, photo.uuid}};
            if (!pseudo && photo.projectUuid)
                dict.insert(projectKey, *photo.projectUuid);
            const QVariant item = platform::variantFromPointer(QVPhotosItem::photosItemWithDictionary(dict));
            // One item goes into both lists, so the album and the all-items list share it. A photo
            // listed under two albums is added to the all-items list once for each.
            container->itemsToSearch().append(item);
            all->itemsToSearch().append(item);
            // Asked after the photo is appended, so the work done is kept. The flag carries the
            // stop out of the inner loop even if the test would not answer yes again.
            if (stopped()) {
                ended = true;
                break;
            }
        }
        if (!container->itemsToSearch().isEmpty()) {
            // Photos without a usable path were skipped, so the count is taken again: 10 children
            // with 2 skipped give 8. An album left with no items doesn't enter the list.
            container->setItemsToSearchCount(quint64(container->itemsToSearch().size()));
            // The album holds its parent weakly while the list holds the album by a shared
            // pointer; shared pointers both ways would keep the two alive for good.
            container->setParentCollection(list);
            list->setItemsToSearchCount(list->itemsToSearchCount() + 1);
            list->containers().push_back(container);
        }
        if (ended || stopped())
            break;
    }
    all->setItemsToSearchCount(quint64(all->itemsToSearch().size()));
    auto root = QVPhotosLibrary::photosLibraryWithDictionary(QVariantMap());
    root->containers().push_back(all);
    root->containers().push_back(list);
    root->setIsParent(true);
    return Containers{root};
}

QVBRPhotosSupport::Containers QVBRPhotosSupport::sourceContentAtPath(const QString &path, bool, const StopTest &wasStopped)
{
    // The lock is held for the whole read, so a second thread waits for the first. Being
    // recursive, it lets the same thread enter again without a deadlock.
    std::lock_guard<std::recursive_mutex> locker(m_recursiveLock);
    // Unlike in collectionsSource, a null path doesn't stand for the default library here.
    if (path.isNull())
        return {};
    if (FindAProcess(photosIdentifier())) {
        bool may = m_readState.canManageApp();
        // The stored answer holds unless takeQuestion says to ask; a new answer is then stored for
        // later calls.
        if (m_readState.takeQuestion()) {
            QVBRAppsSupport *apps = QVBRAppsSupport::sharedControl();
            may = apps->askToManageAppWithIndentifier(photosIdentifier());
            m_readState.setCanManageApp(may);
            if (may)
                apps->manageAppWithDict(manageAppRequest(
                    photosIdentifier(), QVFilesUtilities::sharedControl()->pathWithURL(appURL()), true, false, true));
        }
        if (!may)
            return {};
    }
    // The lambda captures by reference, so it must not be kept beyond this call.
    return m_readState.collect([&] { return collectionsSource(path, wasStopped); });
}

QUrl QVBRPhotosSupport::appURL() const
{
    return QVFilesUtilities::sharedControl()->appURLWithIdentifier(photosIdentifier());
}

QUrl QVBRPhotosSupport::photosAppResourcesURL() const
{
    const QUrl app = appURL();
    if (app.isEmpty())
        return QUrl();
    QString path = app.path();
    // The path may come with or without its last slash: both "/A/Photos.app" and "/A/Photos.app/"
    // give "/A/Photos.app/Contents/Resources/".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    QUrl resources = app;
    resources.setPath(path + QStringLiteral("Contents/Resources/"));
    return resources;
}

QString QVBRPhotosSupport::imageNamed(const QString &fileName) const
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // "SidebarPhotos.icns" becomes "SidebarPhotos". The test is for more than 0, so a name whose
    // only dot comes first, such as ".icns", stays whole instead of becoming empty.
    return dot > 0 ? fileName.left(dot) : fileName;
}

QString QVBRPhotosSupport::headerName() const
{
    return QVLibraryDescription::headerName(photosIdentifier());
}

QString QVBRPhotosSupport::cantReadErrorString() const
{
    return QVLibraryDescription::cantReadErrorString(
        photosIdentifier(), platform::localizedString(QStringLiteral("photos_database_not_found_additionals"),
                                                      QString::fromLatin1(platform::kErrorsTable)));
}

QString QVBRPhotosSupport::openedAppErrorMessage() const
{
    return QVLibraryDescription::openedAppErrorMessage(photosIdentifier());
}

QString QVBRPhotosSupport::cantReadErrorTitle() const
{
    return QVLibraryDescription::cantReadErrorTitle();
}

QString QVBRPhotosSupport::libraryExtension() const
{
    return QStringLiteral("photoslibrary");
}

QString QVBRPhotosSupport::mainLibraryTitle() const
{
    return platform::localizedString(QStringLiteral("photos"));
}

QVariantList QVBRPhotosSupport::itemsForSavingWithArray(const Containers &containers) const
{
    return QVLibraryDescription::itemsForSavingWithArray<QVPhotosLibrary>(containers);
}

QByteArray QVBRPhotosSupport::defaultLibraryBookmark() const
{
    QFile file(stringByExpandingTildeInPathIsForActualHome(kPhotosPreferences, true));
    // The size is tested before anything is read, and the read below has the same limit in case
    // the file grows in between.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPreferencesSize)
        return QByteArray();
    const std::optional<QVariant> plist = platform::propertyListFromData(file.read(kMaxPreferencesSize));
    // A property list can have other types at its root, and only a map can hold the key. A value
    // that isn't a byte array counts as no bookmark.
    if (!plist || plist->metaType().id() != QMetaType::QVariantMap)
        return QByteArray();
    const QVariant bookmark = plist->toMap().value(kDefaultLibraryBookmarkKey);
    return bookmark.metaType().id() == QMetaType::QByteArray ? bookmark.toByteArray() : QByteArray();
}

QString QVBRPhotosSupport::validDefaultLibrarySourcePath() const
{
    const QByteArray data = defaultLibraryBookmark();
    if (data.isEmpty())
        return QString();
    const platform::BookmarkResolution resolved = platform::resolveBookmarkData(
        data, platform::kBookmarkResolutionWithoutUI | platform::kBookmarkResolutionWithoutMounting);
    if (resolved.url.isEmpty())
        return QString();
    // Being stale is not enough to refuse a bookmark: it is dropped only if the item it leads to
    // also lies in the trash. One that isn't stale is taken without that test.
    if (resolved.stale && QVFilesUtilities::sharedControl()->itemURLIsInTheTrash(resolved.url))
        return QString();
    return resolved.url.toLocalFile();
}

QString QVBRPhotosSupport::defaultLibrarySourcePath() const
{
    // Asks for the path alone, without the trash test, so it can name a library where
    // validDefaultLibrarySourcePath gives nothing.
    const QByteArray data = defaultLibraryBookmark();
    return data.isEmpty() ? QString() : platform::pathFromBookmarkData(data);
}

bool QVBRPhotosSupport::isCollecting() const
{
    // This and the two getters below answer from m_readState, which sourceContentAtPath works
    // with. A read started by itemsInfoWithItemLibraryPath doesn't go through it and so doesn't
    // show here.
    return m_readState.isCollecting();
}

bool QVBRPhotosSupport::wasOpened() const
{
    return m_readState.wasOpened();
}

bool QVBRPhotosSupport::canManageApp() const
{
    return m_readState.canManageApp();
}
