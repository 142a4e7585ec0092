#pragma once

#include "sources/model/QVSourceKeys.h"

#include <QLatin1String>
#include <QString>

#include <optional>

// The notifications of the indexer. Observers run on the posting thread (the
// notification centre delivers synchronously). Payload keys that the indexer
// shares with the search and the watcher (a folder's or a change entry's
// "path" and "isDir") are searchkeys::kPath and searchkeys::kIsDir.
namespace indexerkeys {

// A source's index must be built again in full. Posted by the indexer (a
// damaged database met outside a full index, an incremental job that gave up)
// on a thread of the indexing queue, and by the watcher on its own thread.
// Object: the name itself. Payload {"path": the source's folder path}. The
// registry hears it and queues the full index.
inline constexpr QLatin1String kNeedToBeReindexed{"needToBeReindexed"};
// The watcher's request as it starts adds "atWatchStart": YES. A full index
// of the source that already runs then answers it, since the watcher compares
// the tree with the index once that index ends.
inline constexpr QLatin1String kAtWatchStart{"atWatchStart"};
struct NeedToBeReindexed
{
    static constexpr QLatin1String kName = kNeedToBeReindexed;
    QString path;
    std::optional<bool> atWatchStart;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&NeedToBeReindexed::path, sourcekeys::kPath),
                                      platform::field(&NeedToBeReindexed::atWatchStart, kAtWatchStart));
    }
};

// A job of a source's indexer (full or incremental) ended and its busy flags
// are cleared. Main thread. Object: QVIndexerCntrl::wholeIndexDidStopObject(),
// the record's URL as text; no payload. The watcher hears it.
inline constexpr QLatin1String kWholeIndexDidStop{"wholeIndexDidStop"};
struct WholeIndexDidStop : platform::NoPayload
{
    static constexpr QLatin1String kName = kWholeIndexDidStop;
};

// A key of ours in a change entry of updateModified: true when the file's
// content is known to differ from what the index holds although its size and
// date are the same (a removal compared it), so its hash is taken again.
inline constexpr QLatin1String kContentChanged{"contentChanged"};

} // namespace indexerkeys
