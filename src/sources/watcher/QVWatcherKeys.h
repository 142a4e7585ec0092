#pragma once

#include "sources/indexer/QVIndexerKeys.h"
#include "sources/model/QVSourceKeys.h"

#include <QLatin1String>
#include <QUrl>
#include <QVariantMap>

// The notifications a source's watcher posts to the registry, and their
// payload keys. Each is posted with its own name as object, synchronously on
// the posting thread: the watcher's own thread, unless said otherwise. The
// entries of a batch are {"isDir", "path"} (searchkeys::kIsDir, kPath); the
// watcher's full-index request is indexerkeys::kNeedToBeReindexed.
namespace watcherkeys {

// The source's index is current but its result is owed: search it. Posted by
// the watcher after a replayed history, and by the registry (on the sources
// queue, or the thread that changed a library's exclusions). Payload {"url"}.
inline constexpr QLatin1String kNeedSearching{"needSearching"};
struct NeedSearching
{
    static constexpr QLatin1String kName = kNeedSearching;
    QUrl url;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&NeedSearching::url, sourcekeys::kUrl));
    }
};

// The replay of the saved history begins (YES) or ends (NO).
// Payload {"url", "isUpdatingWatchedFolder": bool}.
inline constexpr QLatin1String kUpdatingForTheWhatchedHistory{"updatingForTheWhatchedHistory"};
inline constexpr QLatin1String kIsUpdatingWatchedFolder{"isUpdatingWatchedFolder"};
struct UpdatingForTheWhatchedHistory
{
    static constexpr QLatin1String kName = kUpdatingForTheWhatchedHistory;
    QUrl url;
    bool isUpdatingWatchedFolder = false;
    static constexpr auto fields()
    {
        return platform::noticeFields(
            platform::field(&UpdatingForTheWhatchedHistory::url, sourcekeys::kUrl),
            platform::field(&UpdatingForTheWhatchedHistory::isUpdatingWatchedFolder, kIsUpdatingWatchedFolder));
    }
};

// A batch of changes. Payload {"url", "changedInfo": {kind: [entry]}}, only
// the kinds with entries; paths absolute, beginning with the folder's path.
// The registry posts it again to hand over a batch it parked: on the sources
// queue once the source is no longer busy, and at the launch load for the
// batch that came before the list.
inline constexpr QLatin1String kUpdateStatusOfWatchedFolder{"updateStatusOfWatchedFolder"};
inline constexpr QLatin1String kChangedInfo{"changedInfo"};
// The batch is a dictionary of its own: a busy source parks it as it came.
struct UpdateStatusOfWatchedFolder
{
    static constexpr QLatin1String kName = kUpdateStatusOfWatchedFolder;
    QUrl url;
    QVariantMap changedInfo;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&UpdateStatusOfWatchedFolder::url, sourcekeys::kUrl),
                                      platform::field(&UpdateStatusOfWatchedFolder::changedInfo, kChangedInfo));
    }
};
// Whether the source's folder is at its path, told as watching starts and
// whenever it goes (moved away, deleted: YES) or is there again (NO, followed
// by a full-index request). Payload {"url", "folderIsMissing": bool}.
inline constexpr QLatin1String kWatchedFolderIsMissing{"watchedFolderIsMissing"};
inline constexpr QLatin1String kFolderIsMissing{"folderIsMissing"};
struct WatchedFolderIsMissing
{
    static constexpr QLatin1String kName = kWatchedFolderIsMissing;
    QUrl url;
    bool folderIsMissing = false;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&WatchedFolderIsMissing::url, sourcekeys::kUrl),
                                      platform::field(&WatchedFolderIsMissing::folderIsMissing, kFolderIsMissing));
    }
};

// The kinds of a batch.
inline constexpr QLatin1String kItemCreated{"ItemCreated"};
inline constexpr QLatin1String kItemRemoved{"ItemRemoved"};
inline constexpr QLatin1String kItemModified{"ItemModified"};
inline constexpr QLatin1String kItemRenamed{"ItemRenamed"};

// In the full-index request a watcher makes as it starts (indexerkeys).
using indexerkeys::kAtWatchStart;

// The source's folder URL (a file URL) in every payload above: the record's "url".
using sourcekeys::kUrl;

} // namespace watcherkeys
