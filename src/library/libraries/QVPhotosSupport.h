#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>
#include <vector>

// The service that finds a photo library's database and "Masters" folder,
// tells whether a library is the system photo library, and joins the rows of
// the library database's four tables into albums of photos. One process-wide
// instance without state: two libraries may be read at once.
class QVPhotosSupport
{
public:
    static QVPhotosSupport *sharedControl();

    // What the join hands on for one photo.
    struct Photo
    {
        QString uuid;                       // the version uuid
        QString imagePath;                  // the master's image path, as stored
        std::optional<QString> projectUuid; // the album that holds the version; none for no album
    };
    struct Album
    {
        QString uuid;
        QString name;
        std::vector<Photo> children;
    };
    // The pseudo-album of the photos in no album.
    static constexpr char16_t kImagesWithoutAlbum[] = u"ImagesWithoutAlbum";

    // Rows of the library tables, as read.
    struct VersionRow
    {
        QString uuid;
        QString masterUuid;
        qint64 isInTrash = 0;
    };
    struct MasterRow
    {
        QString uuid;
        QString imagePath;
        qint64 isInTrash = 0;
    };
    struct AlbumRow
    {
        QString uuid;
        QString name;
        qint64 albumType = 0;
    };
    struct MembershipRow
    {
        QString containerUuid;
        QString objectUuid;
    };

    // The library's database file, whether or not it exists:
    // "database/Photos.db", or "database/Library.apdb" on systems before 10.12.
    static QString databaseFileOfLibrary(const QString &libraryPath);
    // The library's database ("~" expanded); empty, with a log line, when it
    // is not there.
    QString sourcePhotosLocationWithPath(const QString &libraryPath) const;

    // The albums of a library database, the pseudo-album (named
    // withoutAlbumName) among them, ordered by name; empty when nothing could
    // be read (not a database, a table or column missing, busy in another
    // process). The database is read as an immutable file. wasStopped is
    // asked between the steps; YES ends the reading with what was built so
    // far. *failed (optional) tells a failed read from an empty library.
    std::vector<Album> albumsOfDatabase(const QString &libraryDatabase, const QString &withoutAlbumName,
                                        const std::function<bool()> &wasStopped = {}, bool *failed = nullptr) const;
    // The albums of the library as its reader gives them, without a stop
    // test, the pseudo-album named "main_photos_album"; *imagesCount the
    // number of photos in them. An empty result is told to the user.
    std::vector<Album> photosAlbumsWithPath(const QString &libraryPath, quint64 *imagesCount) const;
    // Readings of single photos and of the albums that hold a photo: none
    // of them is made on this system, so they answer empty arrays, and
    // collectPhotosPaths leaves its list as it is.
    QVariantList photosDataWithPath(const QString &libraryPath, const QVariant &onlyContainedIn) const;
    QVariantList albumsWithChildWithPath(const QString &libraryPath) const;
    void collectPhotosPaths(QStringList *photosPaths, const QString &libraryPath) const;

    // The library's "Masters" folder ("~" expanded); empty when it is not a folder there.
    QString mastersPhotosLocationWithPath(const QString &libraryPath) const;
    // Whether the path is the library the photo-library service records as
    // the system one (its preferences under the real home). This system has
    // no such service: when its preferences cannot be read, no library is it.
    bool isPathSystemPhotoLibrary(const QString &libraryPath) const;

    // The join. A master represents itself by its first version in table
    // order; a version belongs to the album with the lowest container uuid
    // among those that hold it (albumsOfDatabase hands in only the
    // memberships of listed albums); uuids compare with ASCII case folded. Masters
    // or versions in the trash, and versions whose uuid holds characters no
    // uuid has (a line feed, a quote: it would break a script list), give no
    // photo. The photos come ordered by album uuid, those in no album first.
    std::vector<Photo> masterImagesWithArray(const std::vector<MasterRow> &masters,
                                             const std::vector<VersionRow> &versions,
                                             std::vector<MembershipRow> memberships) const;
    // The albums of the ordered photos: the pseudo-album (when a photo is in
    // no album) first, then each listed album (type 1 or more, a name) with
    // photos, in table order, its photos in reverse order. Not yet sorted by name.
    // wasStopped is asked after each album: YES ends the walk.
    std::vector<Album> albumsWithPhotos(const std::vector<Photo> &photos, const std::vector<AlbumRow> &albums,
                                        const QString &withoutAlbumName,
                                        const std::function<bool()> &wasStopped = {}) const;
    // An album the library lists: type 1 or more, with a name.
    static bool isListedAlbum(const AlbumRow &album);
    // Sorts albums by name, case folded.
    static void sortAlbumsByName(std::vector<Album> *albums);

    // ASCII letters lower-cased: the key under which uuids are joined.
    static QString foldedUuid(const QString &uuid);
    // Letters, digits and "-_+%/=.": what a uuid of the library may hold.
    static bool isUsableUuid(const QString &uuid);

private:
    QVPhotosSupport() = default;
};
