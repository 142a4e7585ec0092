#include "library/libraries/QVBRPhotosSupport.h"

#include "library/QVErrorDelegate.h"
#include "library/QVFilesUtilities.h"
#include "library/QVReadOnlySQLite.h"
#include "library/StringPathExtensions.h"
#include "library/SystemUtilities.h"
#include "library/apps/QVBRAppsSupport.h"
#include "library/apps/QVLibraryApplication.h"
#include "library/apps/ScriptBridge.h"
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
#include <QSet>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

constexpr quint32 kSierraVersion = 0x10120;

const QString kPhotosPreferences =
    QStringLiteral("~/Library/Containers/com.apple.Photos/Data/Library/Preferences/com.apple.Photos.plist");
const QString kDefaultLibraryBookmarkKey = QStringLiteral("IPXDefaultLibraryURLBookmark");
// A preferences file is small; anything larger is not one.
constexpr qint64 kMaxPreferencesSize = 16 * 1024 * 1024;

QString photosIdentifier()
{
    return QString::fromLatin1(kPhotosAppIdentifier);
}

bool isNonEmptyFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

// The database to read. Photos (or a copy made while it ran) may leave rows
// in a write-ahead log or a hot rollback journal beside the file; the
// immutable read would ignore them. Then the file and its log are copied into
// a private folder, and the copy, opened for writing, takes the log in.
class DatabaseToRead
{
public:
    explicit DatabaseToRead(const QString &database)
    {
        const QString wal = database + QStringLiteral("-wal");
        const QString journal = database + QStringLiteral("-journal");
        if (!isNonEmptyFile(wal) && !isNonEmptyFile(journal)) {
            m_path = database;
            return;
        }
        m_folder = std::make_unique<QTemporaryDir>();
        if (!m_folder->isValid())
            return;
        const QString copy = m_folder->filePath(QStringLiteral("library.db"));
        if (!QFile::copy(database, copy))
            return;
        for (const QString &log : {wal, journal}) {
            const QString suffix = log.mid(database.size());
            if (QFileInfo::exists(log) && !QFile::copy(log, copy + suffix))
                return;
        }
        // Reading the copy once replays the log (or rolls the journal back);
        // leaving WAL mode folds the log into the copy itself.
        sqlite3 *db = nullptr;
        int rc = sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        if (rc != SQLITE_OK) {
            qWarning("Photos library: the copy of %s could not take its log in (%d)", qUtf8Printable(database), rc);
            return;
        }
        m_path = copy;
    }
    // Empty when the copy could not be made.
    const QString &path() const { return m_path; }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_path;
};

QString textOf(const QVReadOnlySQLite::Value &value)
{
    switch (value.type) {
    case SQLITE_TEXT:
        return QString::fromUtf8(value.text.data(), qsizetype(value.text.size()));
    default:
        return value.toVariant().toString();
    }
}

// An integer column as the library's readers take it: a text gives its
// leading number, a real its whole part.
qint64 integerOf(const QVReadOnlySQLite::Value &value)
{
    switch (value.type) {
    case SQLITE_INTEGER:
        return value.integer;
    case SQLITE_FLOAT:
        return value.real >= -9.2e18 && value.real <= 9.2e18 ? qint64(value.real) : 0;
    default: {
        const QString text = textOf(value).trimmed();
        qsizetype end = 0;
        if (end < text.size() && (text.at(end) == u'-' || text.at(end) == u'+'))
            ++end;
        while (end < text.size() && text.at(end).isDigit() && text.at(end).unicode() < 0x80)
            ++end;
        bool ok = false;
        const qint64 number = text.left(end).toLongLong(&ok);
        return ok ? number : 0;
    }
    }
}

// One whole-table read; false when it failed.
template<class Row>
bool readTable(const QString &database, const char *table, const char *fields, int fieldCount, std::vector<Row> *rows,
               Row (*make)(const QVReadOnlySQLite::Value *))
{
    QVReadOnlySQLite::Options options;
    options.foreignFile = true;
    const QString sql = QStringLiteral("select %1 from %2").arg(QLatin1String(fields), QLatin1String(table));
    const int rc = QVReadOnlySQLite::forEachRowInSQLDatabase(
        database, sql, fieldCount, [&](const QVReadOnlySQLite::Value *v) { rows->push_back(make(v)); }, options);
    if (rc != SQLITE_OK)
        rows->clear();
    return rc == SQLITE_OK;
}

} // namespace

QVBRPhotosSupport *QVBRPhotosSupport::sharedControl()
{
    static QVBRPhotosSupport instance;
    return &instance;
}

QString QVBRPhotosSupport::databasePathWithPath(const QString &libraryPath) const
{
    if (libraryPath.isEmpty())
        return QString();
    const QString name = SystemVersion() < kSierraVersion ? QStringLiteral("database/Library.apdb")
                                                          : QStringLiteral("database/Photos.db");
    QString path = libraryPath;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += name;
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
    const auto stopped = [&] { return wasStopped && wasStopped(); };
    if (failed)
        *failed = true;
    const QString libraryDatabase = databasePathWithPath(libraryPath);
    if (libraryDatabase.isEmpty())
        return {};
    const DatabaseToRead toRead(libraryDatabase);
    const QString &database = toRead.path();
    if (database.isEmpty())
        return {};

    using Value = QVReadOnlySQLite::Value;
    std::vector<QVPhotosSupport::VersionRow> versions;
    std::vector<QVPhotosSupport::MasterRow> masters;
    std::vector<QVPhotosSupport::AlbumRow> albumRows;
    std::vector<QVPhotosSupport::MembershipRow> memberships;
    if (!readTable(
            database, "RKVersion", "uuid, masterUuid, isInTrash", 3, &versions, +[](const Value *v) {
                return QVPhotosSupport::VersionRow{textOf(v[0]), textOf(v[1]), integerOf(v[2])};
            }))
        return {};
    if (stopped())
        return {};
    if (!readTable(
            database, "RKMaster", "uuid, imagePath, isInTrash", 3, &masters, +[](const Value *v) {
                return QVPhotosSupport::MasterRow{textOf(v[0]), textOf(v[1]), integerOf(v[2])};
            }))
        return {};
    if (stopped())
        return {};
    if (!readTable(
            database, "RKAlbum", "uuid, name, albumType", 3, &albumRows, +[](const Value *v) {
                return QVPhotosSupport::AlbumRow{textOf(v[0]), textOf(v[1]), integerOf(v[2])};
            }))
        return {};
    if (stopped())
        return {};
    if (!readTable(
            database, "RKCustomSortOrder", "containerUuid, objectUuid", 2, &memberships, +[](const Value *v) {
                return QVPhotosSupport::MembershipRow{textOf(v[0]), textOf(v[1])};
            }))
        return {};
    if (failed)
        *failed = false;
    if (stopped())
        return {};

    const QVPhotosSupport *support = QVPhotosSupport::sharedControl();
    // A version's album is chosen among the listed albums only: a hidden or
    // unknown container holding it too would otherwise take the photo out of
    // every album and of the list.
    QSet<QString> listed;
    for (const QVPhotosSupport::AlbumRow &album : albumRows)
        if (QVPhotosSupport::isListedAlbum(album))
            listed.insert(QVPhotosSupport::foldedUuid(album.uuid));
    std::erase_if(memberships, [&](const QVPhotosSupport::MembershipRow &membership) {
        return !listed.contains(QVPhotosSupport::foldedUuid(membership.containerUuid));
    });
    const std::vector<QVPhotosSupport::Photo> photos =
        support->masterImagesWithArray(masters, versions, std::move(memberships));
    std::vector<QVPhotosSupport::Album> albums = support->albumsWithPhotos(photos, albumRows, wasStopped);
    QVPhotosSupport::sortAlbumsByName(&albums);
    if (albums.empty())
        manageOpenDatabase(libraryDatabase); // answers NO: the empty result stands
    return albums;
}

// ---- Loading ------------------------------------------------------------------------

void QVBRPhotosSupport::itemsInfoWithItemLibraryPath(const QString &path, const platform::NotificationObject &object) const
{
    QVariantList items;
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
                const qsizetype at = QVAppSourceContainerItem::indexOfAllItemsInArray(containers);
                if (at >= 0)
                    items = containers[size_t(at)]->itemsToSearch();
            }
        }
    }
    platform::NotificationCenter::defaultCenter().post(object, AppSupporItemsDidload{items});
}

QVBRPhotosSupport::Containers QVBRPhotosSupport::collectionsSource(const QString &path, const StopTest &wasStopped) const
{
    const auto stopped = [&] { return wasStopped && wasStopped(); };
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
    if (stopped())
        return {};
    const QString masters = support->mastersPhotosLocationWithPath(library);
    if (stopped() || albums.empty())
        return {};

    auto all = QVPhotosLibrary::photosLibraryWithDictionary(QVariantMap());
    all->setName(platform::localizedString(QStringLiteral("all_photos")));
    all->setTickStatus(1);
    all->setIsAllItems(true);
    auto list = QVPhotosLibrary::photosLibraryWithDictionary(QVariantMap());
    list->setIsParent(true);
    list->setName(platform::localizedString(QStringLiteral("all_albums")));

    const QString urlKey = QStringLiteral("url");
    const QString uuidKey = QStringLiteral("uuid");
    const QString projectKey = QStringLiteral("projectUuid");
    bool ended = false;
    for (const QVPhotosSupport::Album &album : albums) {
        auto container = QVPhotosLibrary::photosLibraryWithDictionary({{uuidKey, album.uuid}});
        container->setItemsToSearchCount(album.children.size());
        container->setName(album.name + QStringLiteral(" - (%@)"));
        const bool pseudo = album.uuid == QStringView(QVPhotosSupport::kImagesWithoutAlbum);
        for (const QVPhotosSupport::Photo &photo : album.children) {
            if (photo.imagePath.isEmpty())
                continue;
            // Only a full path names a file outside the library; a relative one
            // lies inside "Masters", whatever the current folder holds.
            QUrl url;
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
            container->itemsToSearch().append(item);
            all->itemsToSearch().append(item);
            if (stopped()) {
                ended = true;
                break;
            }
        }
        if (!container->itemsToSearch().isEmpty()) {
            container->setItemsToSearchCount(quint64(container->itemsToSearch().size()));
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
    std::lock_guard<std::recursive_mutex> locker(m_recursiveLock);
    if (path.isNull())
        return {};
    if (FindAProcess(photosIdentifier())) {
        bool may = m_readState.canManageApp();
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
    return m_readState.collect([&] { return collectionsSource(path, wasStopped); });
}

QUrl QVBRPhotosSupport::appURL() const
{
    return QVFilesUtilities::sharedControl()->appURLWithIdentifier(photosIdentifier());
}

QByteArray QVBRPhotosSupport::defaultLibraryBookmark() const
{
    QFile file(stringByExpandingTildeInPathIsForActualHome(kPhotosPreferences, true));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPreferencesSize)
        return QByteArray();
    const std::optional<QVariant> plist = platform::propertyListFromData(file.read(kMaxPreferencesSize));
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
    if (resolved.stale && QVFilesUtilities::sharedControl()->itemURLIsInTheTrash(resolved.url))
        return QString();
    return resolved.url.toLocalFile();
}

QString QVBRPhotosSupport::defaultLibrarySourcePath() const
{
    const QByteArray data = defaultLibraryBookmark();
    return data.isEmpty() ? QString() : platform::pathFromBookmarkData(data);
}

bool QVBRPhotosSupport::isCollecting() const
{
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
