#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace platform {

// Bookmark data: our own stand-in for the platform's bookmarks. The byte layout
// is written down in docs/bookmark-format.md; it is stored in the user defaults,
// in the restore files in the Trash and in the export file, so it is an
// external format: change it only by a new version.

// Option bits, with the platform's values, so stored flags and callers agree.
inline constexpr quint64 kBookmarkCreationWithSecurityScope = 0x800;
inline constexpr quint64 kBookmarkResolutionWithoutUI = 0x100;
inline constexpr quint64 kBookmarkResolutionWithoutMounting = 0x200;
inline constexpr quint64 kBookmarkResolutionWithSecurityScope = 0x400;

// Error codes of the file error domain that creation and resolution answer.
inline constexpr qint64 kFileNoSuchFileError = 4;    // item or its volume gone
inline constexpr qint64 kFileReadUnknownError = 256; // data that does not parse
inline constexpr qint64 kFileReadNoPermissionError = 257;
inline constexpr qint64 kFileReadCorruptFileError = 259; // the one code callers retry
inline constexpr qint64 kFileReadNoSuchFileError = 260;
inline constexpr qint64 kFileReadUnsupportedSchemeError = 262;

// The resource key under which the path is readable from the data.
inline constexpr char kBookmarkPathKey[] = "NSURLPathKey";

// One decoded bookmark. Identity of the item is (device, inode), taken with
// lstat semantics: a bookmark of a symbolic link names the link. Inode numbers
// are reused once an item is deleted, so the birth time, where the file system
// keeps one, tells a new item with an old number from the old item.
struct MountedFileSystem;

class Bookmark
{
public:
    // statx birth time; nanoseconds below 1 000 000 000.
    struct BirthTime
    {
        qint64 seconds = 0;
        quint32 nanoseconds = 0;
        friend bool operator==(const BirthTime &, const BirthTime &) = default;
    };

    static constexpr quint16 kVersion = 1;
    // Bounds of the format; data beyond them is refused on reading and writing.
    static constexpr qsizetype kMaxDataSize = 65536;
    static constexpr qsizetype kMaxPathSize = 16384;
    static constexpr qsizetype kMaxUUIDSize = 128;
    static constexpr qsizetype kMaxExtraKeySize = 256;
    static constexpr qsizetype kMaxExtraValues = 32;

    QString path() const { return m_path; }
    void setPath(const QString &path) { m_path = path; }
    quint64 device() const { return m_device; }
    void setDevice(quint64 device) { m_device = device; }
    quint64 inode() const { return m_inode; }
    void setInode(quint64 inode) { m_inode = inode; }
    // Empty when the file system has no UUID (tmpfs, network file systems).
    QString fileSystemUUID() const { return m_fileSystemUUID; }
    void setFileSystemUUID(const QString &uuid) { m_fileSystemUUID = uuid; }
    // None for data made before it was recorded, or on a file system without one.
    std::optional<BirthTime> birthTime() const { return m_birthTime; }
    void setBirthTime(std::optional<BirthTime> birthTime) { m_birthTime = birthTime; }
    bool isSecurityScoped() const { return m_securityScoped; }
    void setSecurityScoped(bool scoped) { m_securityScoped = scoped; }
    // Further resource values carried as text, by key.
    QMap<QString, QString> extraValues() const { return m_extraValues; }
    void setExtraValue(const QString &key, const QString &value) { m_extraValues.insert(key, value); }

    // The encoded form; empty when a field lies outside the format's bounds
    // (a relative or over-long path, an over-long UUID, nanoseconds >= 1e9...).
    QByteArray data() const;

    // Strict decoding: any truncation, forged length, wrong magic, unknown
    // version, missing or repeated field answers none.
    static std::optional<Bookmark> fromData(const QByteArray &data);

    // The bookmark of the item now at an absolute path; none (with a file
    // error code) when nothing is there or it cannot be examined.
    static std::optional<Bookmark> forPath(const QString &path, bool securityScoped, qint64 *errorCode = nullptr);
    // The same with the mounted file systems read once by the caller, for
    // many bookmarks in a row (reading the mount table is the costly part).
    static std::optional<Bookmark> forPath(const QString &path, bool securityScoped,
                                           const QList<MountedFileSystem> &mounts, qint64 *errorCode = nullptr);

private:
    QString m_path;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    QString m_fileSystemUUID;
    std::optional<BirthTime> m_birthTime;
    bool m_securityScoped = false;
    QMap<QString, QString> m_extraValues;
};

// Makes bookmark data of a file URL. The path is always recorded, so the
// "NSURLPathKey" of resourceKeys is always honoured; other keys are not stored.
// Empty data on failure, with a file error code when one is asked for.
QByteArray bookmarkDataWithURL(const QUrl &url, quint64 options, const QStringList &resourceKeys,
                               qint64 *errorCode = nullptr);

// The recorded path, read without resolving; empty for data that does not parse.
QString pathFromBookmarkData(const QByteArray &data);

struct BookmarkResolution
{
    QUrl url;           // empty when the bookmark could not be resolved
    bool stale = false; // resolved, but the data no longer describes the item
    qint64 errorCode = 0;
};

// Resolves bookmark data through the installed resolver (the file system unless
// a test installed a fake). Never mounts a volume, whatever the options say.
BookmarkResolution resolveBookmarkData(const QByteArray &data, quint64 options);

// The file-system resolver itself, for fakes that delegate to it:
// 1. data that does not parse: none (kFileReadUnknownError);
// 2. a recorded file-system UUID that is not mounted: none;
// 3. the item at the path is the recorded one: resolved;
// 4. something else is at the path: resolved, stale;
// 5. nothing at the path: an entry of the old parent folder with the recorded
//    (device, inode) was renamed in place: resolved to it, stale; else none.
// "The recorded one" also needs the same birth time where both the data and
// the item have one; without a birth time on either side, (device, inode) decides.
BookmarkResolution resolveBookmarkDataOnDisk(const QByteArray &data, quint64 options);

// Whether the place of the bookmarked item lies on the file system the data
// recorded: the nearest existing folder at or above the recorded path is on it
// (by file-system UUID where one was recorded, else by device number). False
// when another file system holds that place (the recorded one is not mounted
// there), when it cannot be examined, or for data that does not parse. Only
// when this holds is an item that does not resolve known to be gone from its
// own volume, rather than on a volume that is not mounted.
bool bookmarkedFileSystemHoldsPath(const QByteArray &data);

using BookmarkResolver = std::function<BookmarkResolution(const QByteArray &data, quint64 options)>;
// Tests only: replaces the resolver; an empty function restores the file system.
void setBookmarkResolverForTesting(BookmarkResolver resolver);

// What creation records and resolution compares of an item, with lstat semantics.
struct ItemIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    std::optional<Bookmark::BirthTime> birthTime;
};

// Reads the identity of the item at an absolute path; none with errno in *error.
using ItemIdentityReader = std::function<std::optional<ItemIdentity>(const QString &path, int *error)>;
// statx with the birth time when the file system offers it (lstat where statx is refused).
std::optional<ItemIdentity> itemIdentityOnDisk(const QString &path, int *error);
// Tests only: replaces the reader of creation and resolution (inode reuse cannot
// be forced on a real file system); an empty function restores the file system.
void setItemIdentityReaderForTesting(ItemIdentityReader reader);

// A mounted file system with a UUID, and the device number its files carry.
struct MountedFileSystem
{
    QString uuid;
    quint64 device = 0;
};

using MountedFileSystemsProvider = std::function<QList<MountedFileSystem>()>;
// Installs the source of mounted file-system UUIDs (a test fixture); an empty
// function restores the default: the mounts of Volumes::shared() that have a
// UUID, each (UUID, device) once.
void setMountedFileSystemsProvider(MountedFileSystemsProvider provider);
QList<MountedFileSystem> mountedFileSystems();

} // namespace platform
