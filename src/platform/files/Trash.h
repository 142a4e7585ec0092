#pragma once

#include "platform/FileError.h"
#include "platform/files/FileOps.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>
#include <unistd.h>

namespace platform {

// One trash directory as the freedesktop.org Trash standard lays it out.
struct TrashLocation
{
    QString root;   // $XDG_DATA_HOME/Trash, $topdir/.Trash/$uid or $topdir/.Trash-$uid
    QString topDir; // the volume's top folder; empty for the home trash

    bool isHomeTrash() const { return topDir.isEmpty(); }
    QString filesFolder() const { return root + QStringLiteral("/files"); }
    QString infoFolder() const { return root + QStringLiteral("/info"); }
    bool operator==(const TrashLocation &) const = default;
};

// A trashed item as its info file describes it.
struct TrashEntry
{
    QString name;                 // the name in files/
    QString trashedPath;          // files/<name>
    QString originalPath;         // absolute, decoded; a name that is not UTF-8 keeps its bytes (PathBytes.h)
    QByteArray originalPathBytes; // the same as the file system names it, every byte kept
    QDateTime deletionDate;       // local time; invalid when the info file has none
};

// Our own implementation of the freedesktop.org Trash standard, version 1.0
// (not QFile::moveToTrash). Items on the home trash's volume go to
// $XDG_DATA_HOME/Trash; items on another volume go to $topdir/.Trash/$uid when
// $topdir/.Trash is a real folder with the sticky bit, else to
// $topdir/.Trash-$uid. Folders are made 0700 and never followed through links.
//
// Trashing writes info/<name>.trashinfo first, exclusively, then renames the
// item into files/ without replacing; an item in the Trash is never
// overwritten, and putting one back never overwrites either.
// Immutable after construction; every operation may run on any thread.
class Trash
{
public:
    struct Backend
    {
        // The home trash folder (default: <dataHome>/Trash, read at each call).
        std::function<QString()> homeTrashFolder;
        // The top folder of the volume that holds a (resolved) path, or empty
        // when that volume is the home trash's. Default: the mount table.
        std::function<QString(const QString &)> topDirForPath;
        // Whether the volume holding a path takes no writes (or cannot be read).
        std::function<bool(const QString &)> isReadOnlyVolume;
        FileOps fileOps;
        uid_t uid = ::getuid();
    };
    static Backend systemBackend();

    explicit Trash(Backend backend = systemBackend());

    // The process-wide instance; tests may replace it (nullptr restores the system one).
    static std::shared_ptr<const Trash> shared();
    static void setSharedForTesting(std::shared_ptr<const Trash> trash);

    // The trash for an item (it need not exist), created when missing. None
    // with EROFS for a read-only volume; none with the cause when the
    // volume's trash cannot be used (a link, another owner, no room...): the
    // text then says that the volume has no Trash, and why.
    std::optional<TrashLocation> trashForPath(const QString &path, FileError *error = nullptr) const;
    std::optional<TrashLocation> homeTrash(FileError *error = nullptr) const;
    // files/ of those two, or empty.
    QString trashFolderForPath(const QString &path, FileError *error = nullptr) const;
    QString homeTrashFolder(FileError *error = nullptr) const;

    // Moves the item (a link itself, never its target) into its trash and
    // answers its new path there. A taken name gets a number: "a.2.jpg",
    // "a.3.jpg". On failure the item stays where it was and no info file is left.
    bool moveToTrash(const QString &path, QString *trashedPath, FileError *error = nullptr) const;

    // Writes the info file for an item that was put into files/ by other means
    // (the removal's own rename, the restore files), so that desktops list it
    // and empty it with the rest. A stale info file of that name is replaced.
    bool addInfoForItemAlreadyInTrash(const QString &trashedPath, const QString &originalPath,
                                      FileError *error = nullptr) const;

    // Moves a trashed item (or something inside a trashed folder) to
    // destination; an empty destination is the original path from the info
    // file (its bytes, even where they are not UTF-8); an info file that is
    // damaged gives none. Missing parent folders are made again. Never
    // overwrites (EEXIST).
    // The info file goes only after the move succeeded, and only for a whole entry.
    bool restore(const QString &trashedPath, const QString &destination, FileError *error = nullptr) const;

    // Deletes a trashed item for good, with its info file.
    bool deleteFromTrash(const QString &trashedPath, FileError *error = nullptr) const;

    // Whether the path lies inside the files/ folder of a trash (the home
    // trash, or a .Trash-$uid or .Trash/$uid of any volume).
    bool isInTrash(const QString &path) const;
    // The trash whose files/ folder holds the path (strictly below it).
    std::optional<TrashLocation> locationOfTrashedItem(const QString &path) const;

    // The entries that have both an info file and an item in files/.
    QList<TrashEntry> entries(const TrashLocation &location) const;
    // Removes everything in files/ and info/.
    bool empty(const TrashLocation &location, FileError *error = nullptr) const;

    // The info file text for an item, Path percent-encoded as the standard
    // asks (relative to topDir for a volume trash). Exposed for tests.
    static QByteArray infoFileContents(const TrashLocation &location, const QString &originalPath,
                                       const QDateTime &deletionDate);

private:
    std::optional<TrashLocation> volumeTrash(const QString &topDir, FileError *error) const;
    bool infoPath(const QString &trashedPath, TrashLocation *location, QString *entryName, bool *isTopEntry) const;
    QByteArray originalPathFromInfo(const TrashLocation &location, const QString &entryName) const;

    Backend m_backend;
};

} // namespace platform
