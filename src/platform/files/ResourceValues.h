#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace platform {

// The resource values a file URL is asked for. Kind flags and dates describe
// the item itself: a symbolic link is not followed.
enum class ResourceKey {
    Path,                    // QString: the URL's local path, without a trailing "/"
    Name,                    // QString: the last path component ("/" for the root)
    IsDirectory,             // bool
    IsRegularFile,           // bool
    IsAliasFile,             // bool: a symbolic link
    IsPackage,               // bool: a folder whose extension is a package extension
    IsHidden,                // bool: the name begins with "."
    IsVolume,                // bool: the root of a volume the user sees as a disk (MountTable::isUserVolumeRoot);
                             // any other mount point is an ordinary folder
    VolumeIsReadOnly,        // bool
    VolumeIdentifier,        // quint64: the device (st_dev); equal for items on one volume
    VolumeUUIDString,        // QString: the file system's UUID; none for tmpfs and network mounts
    VolumeURL,               // QUrl: the mount point holding the item
    VolumeTotalCapacity,     // quint64 bytes
    VolumeAvailableCapacity, // quint64 bytes available to an ordinary user
    VolumeIsLocal,           // bool: not a network file system
    LabelNumber,             // qint16: always 0, Linux has no Finder labels
    TotalFileSize,           // quint64 bytes; files and links only
    ContentModificationDate, // double seconds since 2001
    CreationDate,            // double seconds since 2001; none when the file system keeps no birth time
};

// Reads single resource values of file URLs from lstat/statx and, for the
// volume values, platform::Volumes (mount table, statvfs, /dev/disk/by-uuid);
// tests give the volumes through Volumes::setSharedForTesting. Any thread; no state.
class ResourceValues
{
public:
    // The value, or none when the URL is not a file URL, the item cannot be
    // read or the value does not exist for it.
    static std::optional<QVariant> resourceValue(const QUrl &url, ResourceKey key);
    // The same for an absolute local path without a trailing "/", as a file
    // URL's path: no URL made and taken apart again.
    static std::optional<QVariant> resourceValueAtPath(const QString &localPath, ResourceKey key);

    // Whether a name's extension is one of the fixed package extensions
    // (photoslibrary, app, bundle, ...), compared ignoring case.
    static bool hasPackageExtension(const QString &name);
};

} // namespace platform
