#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {

// What the index knows of one file: its size and its modification date as
// secondsSince2001 (FileTime.h) answers it for the file's mtime. Dates are
// compared for exact equality.
struct FileSystemSnapshotEntry
{
    quint64 size = 0;
    double modified = 0;
};

// Relative path (UTF-8 bytes of the path below the root, beginning with "/")
// -> what the index holds for that file.
using FileSystemSnapshot = std::unordered_map<std::string, FileSystemSnapshotEntry>;

// Linux keeps no history of file-system events across runs. A stream started
// from a saved position rebuilds that history by comparing the folder tree on
// disk with what the owner's index holds; the owner (the watcher's creator)
// implements this interface from its index. Called on the stream's thread,
// once at start and once per reconciliation, for each root.
class FileSystemEventHistorySource
{
public:
    virtual ~FileSystemEventHistorySource() = default;

    // The files the index holds below root (the root as the stream was given
    // it); none when it cannot answer, which the stream reports as lost history.
    virtual std::optional<FileSystemSnapshot> snapshotOfRoot(const QString &root) = 0;

    // The owner's admission test for a regular file found on disk (the name
    // rules, a library's extension filter...). The stream itself already left
    // out hidden items, items below hidden folders or packages, items on
    // another file system, and anything but regular files.
    virtual bool admitsFile(std::string_view relativePath) const
    {
        Q_UNUSED(relativePath);
        return true;
    }
};

} // namespace platform
