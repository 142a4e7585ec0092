#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

namespace platform {

// Event flags of a file-system event stream, with the platform's values so that
// the watcher's masks (0x27, 0x10, 0x1B00, 0x20000) read as they do there.
// One delivered event may carry several of them: events of one path within a
// latency window are merged and their flags OR-ed.
inline constexpr quint32 kFSEventStreamEventFlagNone = 0x00000000;
// Changes below the path may have been missed; rescan it (queue overflow, a
// folder that could not be watched, a start from a position with no history).
inline constexpr quint32 kFSEventStreamEventFlagMustScanSubDirs = 0x00000001;
// With MustScanSubDirs: events were lost in this process / in the kernel queue.
inline constexpr quint32 kFSEventStreamEventFlagUserDropped = 0x00000002;
inline constexpr quint32 kFSEventStreamEventFlagKernelDropped = 0x00000004;
inline constexpr quint32 kFSEventStreamEventFlagEventIdsWrapped = 0x00000008; // never sent: ids are 64-bit
// The end of the history of a stream started from a saved position.
inline constexpr quint32 kFSEventStreamEventFlagHistoryDone = 0x00000010;
// The root itself was moved or deleted (or reappeared) while its file system
// stays mounted. Never sent for an unmount.
inline constexpr quint32 kFSEventStreamEventFlagRootChanged = 0x00000020;
inline constexpr quint32 kFSEventStreamEventFlagMount = 0x00000040; // never sent
// The file system holding the root went away; the stream sees nothing more of it.
inline constexpr quint32 kFSEventStreamEventFlagUnmount = 0x00000080;
inline constexpr quint32 kFSEventStreamEventFlagItemCreated = 0x00000100;
inline constexpr quint32 kFSEventStreamEventFlagItemRemoved = 0x00000200;
// Attributes only (mode, owner, times set by touch or utimes); not a content change.
inline constexpr quint32 kFSEventStreamEventFlagItemInodeMetaMod = 0x00000400;
// Either half of a move: the old path and the new one each get it. A move out
// of the roots or into them gives only the half that lies inside.
inline constexpr quint32 kFSEventStreamEventFlagItemRenamed = 0x00000800;
inline constexpr quint32 kFSEventStreamEventFlagItemModified = 0x00001000;
// Not a folder (a regular file, a link or a special file; the removed item can
// no longer be examined).
inline constexpr quint32 kFSEventStreamEventFlagItemIsFile = 0x00010000;
inline constexpr quint32 kFSEventStreamEventFlagItemIsDir = 0x00020000;
// Set on items found by a scan of a new folder when they are symbolic links.
inline constexpr quint32 kFSEventStreamEventFlagItemIsSymlink = 0x00040000;

// "Since now": start without history. Never answered as a position.
inline constexpr quint64 kFSEventStreamEventIdSinceNow = ~quint64(0);

// One delivered event: the item's absolute path (the root as given, then the
// names below it), its flags and its identifier (increasing across the process,
// and across runs as long as the wall clock does not go back).
struct FileSystemEvent
{
    QString path;
    quint32 flags = kFSEventStreamEventFlagNone;
    quint64 eventId = 0;
};

// Problems the stream reports beside its events, so that the user can be told.
enum class FileSystemEventStreamErrorKind {
    // inotify's watch limit (fs.inotify.max_user_watches) was reached: changes
    // in the folders that could not be watched are not seen until a
    // reconciliation. Reported once per stream.
    WatchLimitReached,
};

struct FileSystemEventStreamError
{
    FileSystemEventStreamErrorKind kind = FileSystemEventStreamErrorKind::WatchLimitReached;
    QString path; // the first folder that could not be watched
};

// A delivery of a stream, and a problem it reports, on the stream's thread.
using FileSystemEventCallback = std::function<void(const std::vector<FileSystemEvent> &events)>;
using FileSystemEventErrorHandler = std::function<void(const FileSystemEventStreamError &error)>;

} // namespace platform
