/*
 * Reads a photo library's SQLite database and joins its versions, masters, albums and sort-order
 * rows into albums of photos. photosAlbumsWithPath finds the file and calls albumsOfDatabase,
 * which loads four tables in full, drops the memberships of unlisted albums and passes the rows
 * through masterImagesWithArray, albumsWithPhotos and sortAlbumsByName, in that order. The join is
 * done in memory under keys made by foldedUuid, so both sides of a lookup must be folded. The
 * service keeps no data between calls.
 */
#include "library/libraries/QVPhotosSupport.h"

#include "library/QVErrorDelegate.h"
#include "library/QVFilesUtilities.h"
#include "library/QVReadOnlySQLite.h"
#include "library/StringPathExtensions.h"
#include "library/SystemUtilities.h"
#include "platform/files/Bookmark.h"
#include "platform/PathBytes.h"
#include "platform/settings/PropertyList.h"
#include "platform/settings/StringTables.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <unordered_map>

namespace {

const QString kPhotoLibraryPreferences =
    QStringLiteral("~/Library/Containers/com.apple.photolibraryd/Data/Library/Preferences/com.apple.photolibraryd.plist");
// A preferences file is small; anything larger is not one.
constexpr qint64 kMaxPreferencesSize = 16 * 1024 * 1024;
// The hexadecimal digits spell 10.12.0; a smaller SystemVersion selects Library.apdb.
constexpr quint32 kSierraVersion = 0x10120;

// Hashes the key exactly as given. Folding is left to the caller, so a key that has not passed
// through foldedUuid can miss its entry.
struct FoldedHash
{
    size_t operator()(const QString &s) const noexcept { return qHash(s); }
};
template<class T>
using UuidMap = std::unordered_map<QString, T, FoldedHash>;

// Three-way order for keys that are already folded. Two missing keys count as equal, which the
// sort needs for a valid ordering.
int compareFolded(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (!a || !b)
        return a ? 1 : (b ? -1 : 0); // none first
    return a->compare(*b);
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
    // Decides between the original file and a private copy. Every early return after the folder is
    // created leaves m_path empty, so a failed copy is reported as a failed read instead of giving
    // rows that lack the log's changes.
    explicit DatabaseToRead(const QString &database)
    {
        const QString wal = database + QStringLiteral("-wal");
        const QString journal = database + QStringLiteral("-journal");
        // A log that exists but is empty has nothing to replay, so the original can be read in
        // place.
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
        // SQLite finds a log by the database's own name, so the suffix must be carried over:
        // "Photos.db-wal" gives "-wal", and the copy becomes "library.db-wal".
        for (const QString &log : {wal, journal}) {
            const QString suffix = log.mid(database.size());
            if (QFileInfo::exists(log) && !QFile::copy(log, copy + suffix))
                return;
        }
        // Reading the copy once replays the log (or rolls the journal back);
        // leaving WAL mode folds the log into the copy itself.
        sqlite3 *db = nullptr;
        int rc = sqlite3_open_v2(platform::bytesOfPath(copy).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed on
        // both outcomes, before the path is given out.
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
    // Null when the original is read in place; otherwise its destruction deletes the copy.
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_path;
};

// Decodes a text by its stored length, not up to a terminator. Other column types give whatever
// text their QVariant yields.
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
        // Converting a real outside the range of qint64 is undefined in C++, so such values give
        // 0, as does NaN, which fails both comparisons. Within the range the fraction is cut off:
        // 2.9 gives 2 and -2.9 gives -2.
        return value.real >= -9.2e18 && value.real <= 9.2e18 ? qint64(value.real) : 0;
    default: {
        // Only an optional sign and the ASCII digits after it are converted: "12abc" gives 12,
        // while "abc", a lone "-" and a number too large for qint64 give 0.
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
    // Table and field names are put into the statement unquoted, so they must be literals from the
    // code. The order of fields fixes the index at which make finds each column.
    const QString sql = QStringLiteral("select %1 from %2").arg(QLatin1String(fields), QLatin1String(table));
    const int rc = QVReadOnlySQLite::forEachRowInSQLDatabase(
        database, sql, fieldCount, [&](const QVReadOnlySQLite::Value *v) { rows->push_back(make(v)); }, options);
    // Rows collected before an error are discarded, so the caller gets a whole table or none of
    // it.
    if (rc != SQLITE_OK)
        rows->clear();
    return rc == SQLITE_OK;
}

} // namespace

// The local static is built on first use, and C++ guarantees a single construction even when
// several threads arrive together.
QVPhotosSupport *QVPhotosSupport::sharedControl()
{
    static QVPhotosSupport instance;
    return &instance;
}

QString QVPhotosSupport::foldedUuid(const QString &uuid)
{
    QString folded = uuid;
    // Adds 32 to A to Z only, so "A1-É" becomes "a1-É". Other characters stay as they are, which
    // keeps the key independent of locale.
    for (QChar &c : folded) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return folded;
}

bool QVPhotosSupport::isUsableUuid(const QString &uuid)
{
    if (uuid.isEmpty())
        return false;
    // The ranges are ASCII only, so an accented letter, a space or a quote rejects the whole uuid.
    for (QChar c : uuid) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-'
                        || u == '_' || u == '+' || u == '%' || u == '/' || u == '=' || u == '.';
        if (!ok)
            return false;
    }
    return true;
}

QString QVPhotosSupport::mastersPhotosLocationWithPath(const QString &libraryPath) const
{
    if (libraryPath.isEmpty())
        return QString();
    const QString masters = stringByExpandingTildeInPathIsForActualHome(libraryPath, true) + QStringLiteral("/Masters");
    return QFileInfo(masters).isDir() ? masters : QString();
}

QString QVPhotosSupport::databaseFileOfLibrary(const QString &libraryPath)
{
    const QString name = SystemVersion() < kSierraVersion ? QStringLiteral("database/Library.apdb")
                                                          : QStringLiteral("database/Photos.db");
    // A trailing slash is not doubled: "/a" and "/a/" both lead to "/a/database/Photos.db" on
    // newer systems.
    return libraryPath.endsWith(QLatin1Char('/')) ? libraryPath + name : libraryPath + QLatin1Char('/') + name;
}

QString QVPhotosSupport::sourcePhotosLocationWithPath(const QString &libraryPath) const
{
    if (libraryPath.isEmpty())
        return QString();
    const QString path = databaseFileOfLibrary(stringByExpandingTildeInPathIsForActualHome(libraryPath, true));
    if (QVFilesUtilities::sharedControl()->itemAtPathExists(path))
        return path;
    qWarning("Photos Library path not found");
    return QString();
}

std::vector<QVPhotosSupport::Album> QVPhotosSupport::albumsOfDatabase(const QString &libraryDatabase,
                                                                      const QString &withoutAlbumName,
                                                                      const std::function<bool()> &wasStopped,
                                                                      bool *failed) const
{
    const auto stopped = [&] { return wasStopped && wasStopped(); };
    // Failure is assumed until all four tables are read, so no early return has to set it. A stop
    // between two tables therefore leaves it true as well, while a stop after the last one leaves
    // it false.
    if (failed)
        *failed = true;
    const DatabaseToRead toRead(libraryDatabase);
    // Refers into toRead, which must live until the last table is read because a copied database
    // disappears with it.
    const QString &database = toRead.path();
    if (database.isEmpty())
        return {};

    using Value = QVReadOnlySQLite::Value;
    std::vector<VersionRow> versions;
    std::vector<MasterRow> masters;
    std::vector<AlbumRow> albumRows;
    std::vector<MembershipRow> memberships;
    // The unary plus turns the lambda into a plain function pointer; without it, template
    // deduction for readTable's make parameter would fail. The v indexes follow the column order
    // in the field list.
    if (!readTable(
            database, "RKVersion", "uuid, masterUuid, isInTrash", 3, &versions, +[](const Value *v) {
                return VersionRow{textOf(v[0]), textOf(v[1]), integerOf(v[2])};
            }))
        return {};
    if (stopped())
        return {};
    if (!readTable(
            database, "RKMaster", "uuid, imagePath, isInTrash", 3, &masters, +[](const Value *v) {
                return MasterRow{textOf(v[0]), textOf(v[1]), integerOf(v[2])};
            }))
        return {};
    if (stopped())
        return {};
    if (!readTable(
            database, "RKAlbum", "uuid, name, albumType", 3, &albumRows, +[](const Value *v) {
                return AlbumRow{textOf(v[0]), textOf(v[1]), integerOf(v[2])};
            }))
        return {};
    if (stopped())
        return {};
    if (!readTable(
            database, "RKCustomSortOrder", "containerUuid, objectUuid", 2, &memberships, +[](const Value *v) {
                return MembershipRow{textOf(v[0]), textOf(v[1])};
            }))
        return {};
    if (failed)
        *failed = false;
    if (stopped())
        return {};

    // A version's album is chosen among the listed albums only. Left to
    // unlisted containers (type 0, no name, unknown), a version held by one of
    // them with a lower uuid would be in no album and, having a container, not
    // in the pseudo-album either: a photo of the library never handed over,
    // and so silently never searched. So such a version goes to the listed
    // album that holds it, or else to the pseudo-album.
    QSet<QString> listed;
    for (const AlbumRow &album : albumRows)
        if (isListedAlbum(album))
            listed.insert(foldedUuid(album.uuid));
    // This has to precede the join, which keeps one container per version. If a version is held by
    // unlisted "a1" and listed "b2", the lower "a1" would win; with its row removed, the version
    // goes to "b2".
    std::erase_if(memberships, [&](const MembershipRow &membership) {
        return !listed.contains(foldedUuid(membership.containerUuid));
    });
    const std::vector<Photo> photos = masterImagesWithArray(masters, versions, std::move(memberships));
    std::vector<Album> albums = albumsWithPhotos(photos, albumRows, withoutAlbumName, wasStopped);
    // The pseudo-album is sorted by its name like the others, so it need not stay first.
    sortAlbumsByName(&albums);
    return albums;
}

std::vector<QVPhotosSupport::Album> QVPhotosSupport::photosAlbumsWithPath(const QString &libraryPath,
                                                                          quint64 *imagesCount) const
{
    const QString database = sourcePhotosLocationWithPath(libraryPath);
    std::vector<Album> albums;
    if (!database.isEmpty())
        albums = albumsOfDatabase(database, platform::localizedString(QStringLiteral("main_photos_album")));
    quint64 count = 0;
    for (const Album &album : albums)
        count += album.children.size();
    if (imagesCount)
        *imagesCount = count;
    // The same message covers a missing database, a failed read and a library without photos,
    // since the failed flag is not requested above.
    if (albums.empty())
        QVErrorDelegate::sharedControl()->showError(QStringLiteral("photos_database_not_found"),
                                                    QStringLiteral("no_items_found_photos_mess"));
    return albums;
}

QVariantList QVPhotosSupport::photosDataWithPath(const QString &, const QVariant &) const
{
    return {};
}

QVariantList QVPhotosSupport::albumsWithChildWithPath(const QString &) const
{
    return {};
}

void QVPhotosSupport::collectPhotosPaths(QStringList *, const QString &) const
{
}

bool QVPhotosSupport::isPathSystemPhotoLibrary(const QString &libraryPath) const
{
    if (libraryPath.isEmpty())
        return false;
    QFile file(stringByExpandingTildeInPathIsForActualHome(kPhotoLibraryPreferences, true));
    // The size is checked before reading, so an oversized file is refused rather than cut off at
    // the limit and parsed in part.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPreferencesSize)
        return false;
    const std::optional<QVariant> plist = platform::propertyListFromData(file.read(kMaxPreferencesSize));
    if (!plist)
        return false;
    // A missing key yields an invalid QVariant, and toMap turns that into an empty map, so
    // preferences of another shape pass down the chain and are caught by the type test below.
    const QVariant bookmark = plist->toMap()
                                  .value(QStringLiteral("WellKnownLibraryPathCache"))
                                  .toMap()
                                  .value(QStringLiteral("cache"))
                                  .toMap()
                                  .value(QStringLiteral("kRDLibraryKey_Canonical"));
    const QString recorded = bookmark.metaType().id() == QMetaType::QByteArray
                                 ? platform::pathFromBookmarkData(bookmark.toByteArray())
                                 : QString();
    const QVFilesUtilities *files = QVFilesUtilities::sharedControl();
    return files->setAbsolutePath(libraryPath) == files->setAbsolutePath(recorded);
}

std::vector<QVPhotosSupport::Photo> QVPhotosSupport::masterImagesWithArray(const std::vector<MasterRow> &masters,
                                                                           const std::vector<VersionRow> &versions,
                                                                           std::vector<MembershipRow> memberships) const
{
    // Equal keys keep the first row: a master's first version, a version's
    // lowest container.
    UuidMap<const VersionRow *> versionOfMaster;
    versionOfMaster.reserve(versions.size());
    // try_emplace leaves an existing key alone: if v1 and then v2 name the same master, the master
    // keeps v1. The map stores pointers into versions, which must not change during the join.
    for (const VersionRow &version : versions)
        versionOfMaster.try_emplace(foldedUuid(version.masterUuid), &version);

    // Folds each container uuid once instead of in every comparison. The pointers lead into
    // memberships, which is not modified from here on.
    std::vector<std::pair<QString, const MembershipRow *>> byContainer;
    byContainer.reserve(memberships.size());
    for (const MembershipRow &membership : memberships)
        byContainer.emplace_back(foldedUuid(membership.containerUuid), &membership);
    std::stable_sort(byContainer.begin(), byContainer.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    UuidMap<const QString *> containerOfVersion;
    containerOfVersion.reserve(byContainer.size());
    // The rows now run from the lowest container up, so the first insertion decides: for a version
    // held by "b2" and "a1", "a1" is met first and "b2" is ignored.
    for (const auto &[folded, membership] : byContainer)
        containerOfVersion.try_emplace(foldedUuid(membership->objectUuid), &membership->containerUuid);

    std::vector<Photo> photos;
    photos.reserve(masters.size());
    for (const MasterRow &master : masters) {
        if (master.isInTrash != 0)
            continue;
        const auto version = versionOfMaster.find(foldedUuid(master.uuid));
        // The trash test looks at the chosen first version alone, so a later version outside the
        // trash does not take its place.
        if (version == versionOfMaster.end() || version->second->isInTrash != 0)
            continue;
        const QString &uuid = version->second->uuid;
        if (!isUsableUuid(uuid))
            continue;
        // The photo keeps the uuids as the database spells them; folding is for lookups only, so
        // whoever compares them later has to fold again.
        Photo photo{uuid, master.imagePath, std::nullopt};
        const auto container = containerOfVersion.find(foldedUuid(uuid));
        if (container != containerOfVersion.end())
            photo.projectUuid = *container->second;
        photos.push_back(std::move(photo));
    }

    // Sorts small pairs of folded key and index, so no key is rebuilt during comparisons. The
    // stable sort keeps photos of one album in master order.
    std::vector<std::pair<std::optional<QString>, size_t>> keys;
    keys.reserve(photos.size());
    for (size_t i = 0; i < photos.size(); ++i)
        keys.emplace_back(
            photos[i].projectUuid ? std::optional<QString>(foldedUuid(*photos[i].projectUuid)) : std::nullopt, i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto &a, const auto &b) { return compareFolded(a.first, b.first) < 0; });
    std::vector<Photo> ordered;
    ordered.reserve(photos.size());
    // Each index occurs once in keys, so no photo is moved from twice.
    for (const auto &key : keys)
        ordered.push_back(std::move(photos[key.second]));
    return ordered;
}

std::vector<QVPhotosSupport::Album> QVPhotosSupport::albumsWithPhotos(const std::vector<Photo> &photos,
                                                                      const std::vector<AlbumRow> &albums,
                                                                      const QString &withoutAlbumName,
                                                                      const std::function<bool()> &wasStopped) const
{
    std::vector<Album> result;
    // The photos of each album, grouped once (not one walk of all photos per album).
    UuidMap<std::vector<const Photo *>> byAlbum;
    Album withoutAlbum;
    // Grouped photos are held as pointers into photos and copied only when their album is built,
    // while photos without an album are copied at once.
    for (const Photo &photo : photos) {
        if (photo.projectUuid)
            byAlbum[foldedUuid(*photo.projectUuid)].push_back(&photo);
        else
            withoutAlbum.children.push_back(photo);
    }
    if (!withoutAlbum.children.empty()) {
        withoutAlbum.uuid = QString::fromUtf16(kImagesWithoutAlbum);
        withoutAlbum.name = withoutAlbumName;
        result.push_back(std::move(withoutAlbum));
    }
    for (const AlbumRow &row : albums) {
        if (!isListedAlbum(row))
            continue;
        // Groups are fetched by album row, so photos whose projectUuid matches no listed row would
        // be left out. The membership filter in albumsOfDatabase prevents that for its own calls.
        const auto group = byAlbum.find(foldedUuid(row.uuid));
        if (group != byAlbum.end() && !group->second.empty()) {
            Album album{row.uuid, row.name, {}};
            album.children.reserve(group->second.size());
            // Walks the group backwards: photos that arrived as p1, p2, p3 are stored as p3, p2,
            // p1.
            for (auto it = group->second.rbegin(); it != group->second.rend(); ++it)
                album.children.push_back(**it);
            result.push_back(std::move(album));
        }
        // Asked after the album is stored, so a stop keeps every album finished up to then.
        if (wasStopped && wasStopped())
            break;
    }
    return result;
}

bool QVPhotosSupport::isListedAlbum(const AlbumRow &album)
{
    // Serves both the membership filter and the album walk. The two must agree, or a version could
    // be assigned to an album that is then skipped.
    return album.albumType >= 1 && !album.name.isEmpty();
}

void QVPhotosSupport::sortAlbumsByName(std::vector<Album> *albums)
{
    // Stable, so names that differ only in case keep their incoming order: the pseudo-album first,
    // then table order. QString::compare ignores the locale, so the order is the same under any
    // language setting.
    std::stable_sort(albums->begin(), albums->end(),
                     [](const Album &a, const Album &b) { return a.name.compare(b.name, Qt::CaseInsensitive) < 0; });
}
