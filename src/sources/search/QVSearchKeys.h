#pragma once

#include "sources/model/QVSourceKeys.h"

#include "platform/notifications/NoticeFields.h"

#include <QLatin1String>
#include <QList>

#include <memory>
#include <optional>

class FoundNodeList;

// The notifications of the duplicate search and their payload keys, shared
// with the result controller that consumes them. Each says on which thread
// its observers run (the notification centre delivers on the posting thread).
// A pass hands on one result, "searchDidComplete" or "freeDupesMemory", and
// then ends with "searchDidEnd"; a stopped pass, or one whose index could not
// be read, hands on nothing.
namespace searchkeys {

// A pass found duplicates. Main thread, synchronously: the pass thread waits
// until every observer returned, but holds no lock of the search nor of the
// index store meanwhile, so an observer may call back into the search driver
// and open the source's index. Object: the source record. Payload below.
inline constexpr QLatin1String kSearchDidComplete{"searchDidComplete"};
// std::shared_ptr<FoundNodeList> in a QVariant (platform::variantFromPointer);
// take the cells out with FoundNodeList::take(). Whoever takes them owns them.
inline constexpr QLatin1String kResultFoundItems{"QVResultFoundItems"};
inline constexpr QLatin1String kResultSearchWasStoppedByUser{"QVResultSearchWasStoppedByUser"};
inline constexpr QLatin1String kItemsFoundCount{"itemsFoundCount"};
// The number of the pass (quint64), counted per source from 1.
inline constexpr QLatin1String kResultPass{"QVResultPass"};
// A pass over the files of some sizes only, after a live change: the sizes
// (QVariantList of qulonglong), and the number of the pass whose result it
// amends (quint64). Its groups replace the shown groups of those sizes; the
// others stay as they are. Posted also when it found nothing: the groups of
// those sizes went. Absent from a pass over every file.
inline constexpr QLatin1String kResultSizes{"QVResultSizes"};
inline constexpr QLatin1String kResultBasePass{"QVResultBasePass"};
// The field names are the key strings.
struct SearchDidComplete
{
    static constexpr QLatin1String kName = kSearchDidComplete;
    std::shared_ptr<FoundNodeList> QVResultFoundItems;
    bool QVResultSearchWasStoppedByUser = false;
    quint64 itemsFoundCount = 0;
    quint64 QVResultPass = 0;
    std::optional<QList<quint64>> QVResultSizes;
    std::optional<quint64> QVResultBasePass;
    static constexpr auto fields()
    {
        return platform::noticeFields(
            platform::field(&SearchDidComplete::QVResultFoundItems, kResultFoundItems),
            platform::field(&SearchDidComplete::QVResultSearchWasStoppedByUser, kResultSearchWasStoppedByUser),
            platform::field(&SearchDidComplete::itemsFoundCount, kItemsFoundCount),
            platform::field(&SearchDidComplete::QVResultPass, kResultPass),
            platform::field(&SearchDidComplete::QVResultSizes, kResultSizes),
            platform::field(&SearchDidComplete::QVResultBasePass, kResultBasePass));
    }
};

// A pass found no duplicates (an empty table included): drop the shown result.
// A thread of the search queue, after the hand-off; nothing waits for the
// observers. Object: the source record, no payload. The registry posts it too
// (from the sources queue) when a source is switched off.
inline constexpr QLatin1String kFreeDupesMemory{"freeDupesMemory"};
struct FreeDupesMemory : platform::NoPayload
{
    static constexpr QLatin1String kName = kFreeDupesMemory;
};
// The end of every pass that started, after its result was handed on. The
// thread that ran the pass (the search thread); no lock held. Object: the
// source record, no payload.
inline constexpr QLatin1String kSearchDidEnd{"searchDidEnd"};
struct SearchDidEnd : platform::NoPayload
{
    static constexpr QLatin1String kName = kSearchDidEnd;
};
// Posted by the result controller once it listed a result, on any thread;
// object: the source record. The driver's observer only ends its wait.
inline constexpr QLatin1String kItemsDidList{"itemsDidList"};
struct ItemsDidList : platform::NoPayload
{
    static constexpr QLatin1String kName = kItemsDidList;
};

// Keys of the excluded-folder and gone-file entries. The indexer's change
// entries and the watcher's batches use the same {"path", "isDir"}, and
// "needToBeReindexed" carries its folder as "path".
using sourcekeys::kPath;
inline constexpr QLatin1String kLength{"length"};
inline constexpr QLatin1String kIsDir{"isDir"};

} // namespace searchkeys
