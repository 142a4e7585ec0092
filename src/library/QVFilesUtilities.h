#pragma once

#include "platform/Error.h"
#include "platform/files/ResourceValues.h"

#include <QImage>
#include <QList>
#include <QMimeType>
#include <QSize>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <utility>

class QMimeData;

// The file-system service of the whole system: plain queries and conversions on
// paths and file URLs. One process-wide instance, reached through sharedControl().
// Every operation may be called from any thread. Failures answer plain values
// (false, none, 0, the empty text), never alerts.
//
// The class is large, so its implementation is split by area over several
// source files named QVFilesUtilities<Area>.cpp.
class QVFilesUtilities
{
public:
    static QVFilesUtilities *sharedControl();

    // ---- Absolute path form (QVFilesUtilities.cpp) --------------------------
    // The one written form under which locations are stored and compared:
    // "/Volumes/<startup volume name>/..." for paths on the startup volume.
    // On Linux it is only a key; fileSystemPathFromKeyForm() turns it back.
    QString setAbsolutePath(const QString &path) const;
    // The same in two pieces, made once for many paths: the key of path is
    // prefix followed by tail, where prefix is keyPrefix() or empty.
    QString keyPrefix() const { return setAbsolutePath(QStringLiteral("/")); }
    static std::pair<bool, QStringView> keyPieces(const QString &path); // (with keyPrefix(), tail)
    QUrl setAbsoluteURL(const QUrl &url) const;
    QString removeSlashesFromFileSystemName(const QString &name, quint16 *foundCount = nullptr) const;

    // The inverse of the key form: strips "/Volumes/<startup volume name>" when it
    // is followed by "/" or is the whole path; any other path is answered as it is.
    // Every place that opens, creates or moves a file from a stored key calls it.
    QString fileSystemPathFromKeyForm(const QString &keyPath) const;
    QUrl fileSystemURLFromKeyForm(const QUrl &keyUrl) const;

    // ---- Paths and resource values (QVFilesUtilitiesPaths.cpp) --------------
    // The classic Finder information of an item; fields in host byte order.
    struct FinderFileInfo
    {
        quint32 fileType = 0;
        quint32 fileCreator = 0;
        quint16 finderFlags = 0;
        qint16 locationV = 0;
        qint16 locationH = 0;
    };

    // Strips the match (nil: "/Volumes/") when the path begins with it, keeping
    // the match's last "/": "/Volumes/Backup/Photos" gives "/Backup/Photos".
    // Any other path, also one that holds the match further in, is answered as it is.
    QString removeFirstPathComponent(const QString &path, const QString &match = QString()) const;
    // The URL's path when an item exists there; else none and, when asked for,
    // the error: POSIX errno with {"errorString"}; 14 (EFAULT) for a nil URL.
    QString pathWithURL(const QUrl &url, platform::Error *error = nullptr) const;
    // A source folder's path as the watcher, the index and the registry write
    // it: pathWithURL, or while the folder is gone the path the URL names; no
    // trailing "/".
    QString folderPathWithURL(const QUrl &url) const;
    // access(F_OK): a dangling symbolic link counts as missing.
    bool itemAtPathExists(const QString &path) const;
    // One resource value; an invalid QVariant (nil) on any error and for a nil URL.
    QVariant attributeWithURL(const QUrl &url, platform::ResourceKey key) const;
    bool isHiddenWithURL(const QUrl &url) const;
    bool isLockedWithURL(const QUrl &url) const;
    // The last path component; for "/" the startup volume name.
    QString itemDisplayNameWithURL(const QUrl &url) const;
    // The four-character type code from the Finder information; 0 when none.
    quint32 OSTypeWithURL(const QUrl &url) const;
    // From the attribute "user.com.apple.FinderInfo" (a link is followed);
    // *errorFlag is 0 on success, 1 when it is missing or shorter than the fields.
    FinderFileInfo finderFileInfoWithPath(const QString &path, qint32 *errorFlag = nullptr) const;
    // Unicode compatibility decomposition (NFKD).
    QString normalizeString(const QString &text) const;

    // Single resource values; each answers its failure value when the value cannot be read.
    bool isPackageWithURL(const QUrl &url) const;             // NO
    bool isDirectoryWithURL(const QUrl &url) const;           // NO
    bool isAliasWithURL(const QUrl &url) const;               // NO (a symbolic link is an alias)
    bool isVolumeWithURL(const QUrl &url) const;              // NO
    bool isVolumeLockedWithURL(const QUrl &url) const;        // YES (NO for a nil URL)
    QString itemNameWithURL(const QUrl &url) const;           // none
    qint16 finderTagWithURL(const QUrl &url) const;           // 0
    qint16 systemLabelNumberWithURL(const QUrl &url) const;   // 0
    quint64 volumeCapacityWithURL(const QUrl &url) const;     // 0
    quint64 volumeFreeCapacityWithURL(const QUrl &url) const; // 0
    QVariant volumeIDWithItemURL(const QUrl &url) const;      // nil; equal for items on one volume
    QString volumeUUIDWithItemURL(const QUrl &url) const;     // none

    // The first element equal to the text (see library/ArrayMyExtensions.h), or kNotFound.
    qint64 indexOfStringInArray(const QVariantList &array, const QString &text) const;

    // ---- Bookmarks and security scope (QVFilesUtilitiesBookmarks.cpp) -------
    // Bookmark data (format: docs/bookmark-format.md) of a file URL, made
    // security-scoped; the path is always included, so the "NSURLPathKey" that
    // every caller passes is honoured. Empty on any error.
    QByteArray bookmarkWithURL(const QUrl &url, const QStringList &includePathValueKey) const;
    // Resolves stored bookmark data without mounting anything; none when the
    // item is gone or its volume is not mounted. *updateIfNeeded turns true only
    // when the data was stale and fresh data of the resolved URL could be made;
    // the fresh data goes to *updatedData (left empty otherwise).
    QUrl urlWithDataAlias(const QByteArray &data, bool *updateIfNeeded, QByteArray *updatedData = nullptr) const;
    // The same resolution for the roots of restore files; staleness is ignored.
    QUrl urlWithDataAlias(const QByteArray &data) const;
    // Starting and stopping access to a resolved URL is the caller's work:
    // platform::startAccessingSecurityScopedResource / stop... (platform/files/SecurityScope.h).

    // ---- File-type vocabulary (QVFilesUtilitiesTypes.cpp) -------------------
    // The kind of a file from its four-character type code (0 when it has none)
    // and its extension (without the "."). The lists are constants; the tests
    // may be called from any thread.
    using TypeListSelector = QString (QVFilesUtilities::*)() const;

    // Lists stored as one comma-separated text.
    QString imagesTypes() const;
    QString imagesExtensions() const;
    QString documentExtensions() const;

    // Lists answered as arrays, in their fixed order.
    QStringList imagesContentCheckExtensions() const;
    QStringList musicForTagCheckExtesnsions() const;
    QStringList moviesContentCheckExtensions() const;
    QStringList invisibleSystemItems() const;
    QStringList visibleSystemItems() const;

    // YES when the code is one of the kind's codes (exact) or the extension one
    // of its extensions. Extensions are compared without regard to case: on
    // Linux no type code rescues "IMG_0001.HEIC" or "SONG.MP3".
    bool isImage(quint32 type, const QString &extension) const;
    bool isSound(quint32 type, const QString &extension) const;
    bool isFont(quint32 type, const QString &extension) const;

    // The codes of a list such as imagesTypes, one per comma-separated entry
    // (a malformed entry gives 0); typesCount receives their number.
    std::vector<quint32> typesFormattedToCheckWithSelector(TypeListSelector selector, quint64 *typesCount = nullptr) const;
    // The list's text split at ",".
    QStringList extensionsFormattedToCheckWithSelector(TypeListSelector selector) const;

    // A quoted four-character text such as "'GIF '" to its code, the first
    // character in the most significant byte; 0 unless the text is exactly a
    // quote, four characters of one byte each and a quote.
    static quint32 typeCodeFromFileType(const QString &fileType);

    // ---- Volumes, Trash, applications, icons, filtering (QVFilesUtilitiesVolumes.cpp)
    // Keys of a folder description. Every description has url (for a symbolic
    // link, its destination), name, path (as given) and isDisk; a volume's root
    // folder adds isLocked, totSize and freeSize; any other folder isPhotosLib (NO).
    static constexpr char kFolderInfoURL[] = "url";
    static constexpr char kFolderInfoName[] = "name";
    static constexpr char kFolderInfoPath[] = "path";
    static constexpr char kFolderInfoIsDisk[] = "isDisk";
    static constexpr char kFolderInfoIsLocked[] = "isLocked";
    static constexpr char kFolderInfoTotSize[] = "totSize";
    static constexpr char kFolderInfoFreeSize[] = "freeSize";
    static constexpr char kFolderInfoIsPhotosLib[] = "isPhotosLib";

    // The description of a folder or volume root; empty (nil) for a missing
    // item, a dangling link, a package that is no supported library, or an
    // item without a name.
    QVariantMap directoryInfoForURL(const QUrl &url) const;
    // The descriptions of the URLs in order, those without one left out; with
    // none (nil), those of the mounted user volumes: "/" first, then the disks
    // mounted below /media, /run/media and /mnt.
    QVariantList volumesLocationArray(const std::optional<QList<QUrl>> &urls = std::nullopt) const;
    // Whether a stored path (key form or plain) lies on a mounted volume: its
    // longest whole-component mount, so ".../USB" mounted says nothing of
    // ".../USB2", and a path below /media/<user>/<disk> whose disk is not
    // mounted answers NO.
    bool volumeOfPathIsMounted(const QString &path) const;
    // A media library package: by extension (photoslibrary, lrcat, aplibrary,
    // migratedphotolibrary, photolibrary), else, when not a volume root, an
    // "iPhoto Library" or a folder holding an iTunes library file.
    bool isASupportedPackage(const QString &path) const;
    // The extensions of the media library packages, in the order above.
    QStringList libraryPackageExtensions() const;

    // The files/ folder of the freedesktop.org trash for the item's volume,
    // created when missing; none for a read-only (or unreadable) volume, and
    // none with the log line "NSTrashDirectory error: %@" on other failures.
    // The optional error says why, in words the caller can show (a volume
    // whose top folder takes no trash of this user has no Trash: the item
    // must stay where it is, or be deleted only when the user says so).
    QUrl trashURLForItemURL(const QUrl &url, platform::Error *error = nullptr) const;
    // The home trash's files/ folder ($XDG_DATA_HOME/Trash/files).
    QUrl startupTrashURL() const;
    bool itemURLIsInTheTrash(const QUrl &url) const;
    // A trash folder or anything in one: the home trash, the items of any
    // trash, and the .Trash and .Trash-<uid> folders of file-system tops with
    // all they hold. Sources and move destinations are never there.
    bool isInsideATrash(const QString &path) const;

    // The file URLs of dragged or pasted data; other URLs are left out.
    QList<QUrl> pasteboardItemsWithPasterboard(const QMimeData *pasteboard) const;
    // Dropped items acceptable as sources, in order: a symbolic link is judged
    // by its destination (a relative one taken from the link's folder) and
    // answered as it; folders pass, volume roots and files only when they are
    // supported packages; "lrcat" catalogs and missing items never.
    QList<QUrl> foldersWithItemsArray(const QList<QUrl> &items) const;
    // The same tests on each URL itself (links not followed), then refuses the
    // system folders, which are only those directly at a volume root
    // ("~/bin" and "~/Library" are ordinary folders), and the trash folders.
    QList<QUrl> suitableURLsWithArray(const QList<QUrl> &items) const;
    // Why suitableURLsWithArray refuses the URL: the key of an informative
    // text of the "Errors" table whose "%@" takes the path; empty when it
    // does not.
    QString refusalReasonKey(const QUrl &url) const;

    // Applications are freedesktop.org desktop entries: "<identifier>.desktop"
    // in $XDG_DATA_HOME/applications, then each $XDG_DATA_DIRS/applications.
    // Entries are only read; nothing of theirs (Exec=) is ever run.
    QUrl appURLWithIdentifier(const QString &identifier) const;     // none when none
    QString appNameWithIdentifier(const QString &identifier) const; // Name=, "" when none
    bool appWithIdentifierExists(const QString &identifier) const;
    QString appVersionWithURL(const QUrl &url) const; // X-AppVersion=, none when absent
    QString appExecWithURL(const QUrl &url) const;    // Exec= (string escapes undone), none when absent

    // Icons are QImage, so that they may be made on any thread; a call off the
    // main thread has the icon looked up there, which needs the main thread's
    // event loop to be running.
    // 32 x 32 unless asked otherwise; null when there is no item.
    QImage iconForItemPath(const QString &path, const QSize &size = QSize(32, 32)) const;
    // The item's icon at the size; the placeholder for a nil URL or no icon.
    QImage iconOfItemWithURL(const QUrl &url, const QSize &size) const;
    // The icon and the kind of a file of this name, from its extension only:
    // nothing is read from the disk, and each type is drawn once, so a list
    // of many files costs one look-up per row. A hidden file's icon is ghosted.
    QImage iconOfFileName(const QString &name, bool isFolder, const QSize &size) const;
    QString kindOfFileName(const QString &name, bool isFolder) const;
    // A new image of the size with the icon drawn at its own size, at half
    // opacity, from the lower left corner.
    QImage ghostIconWithIcon(const QImage &icon, const QSize &size) const;
    // A new image of the size with a grey rounded rectangle (radius 10) of at
    // least 20 x 20 from the lower left corner: a smaller image shows its lower left part.
    QImage placeholderImageWithSize(const QSize &size) const;
    // Our own icon of a kind of file ("folder", "picture", "sound", "video",
    // "document", "archive", "other"; an unknown kind gets "other"), used where
    // the desktop's icon theme has none for a type. Any thread.
    static QImage genericIconOfKind(const QString &kind, const QSize &size);
    // The kind of that icon for a type.
    static QString genericIconKindOfType(const QMimeType &type);

private:
    QVFilesUtilities() = default;
};

// The startup volume name that the absolute path form rests on. On Linux it is
// the fixed key "Root": stable across runs and never localised, since index
// summaries and restore files store paths in that form.
QString DefaultVolumeName();

// Tests only: replaces the startup volume name (an empty name restores "Root").
void setDefaultVolumeNameForTesting(const QString &name);
