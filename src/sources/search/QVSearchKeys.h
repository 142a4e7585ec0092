#pragma once

#include <QLatin1String>

// The notifications of the duplicate search and their payload keys, shared
// with the result controller that consumes them.
namespace searchkeys {

// Posted on the main thread when a pass found duplicates; object: the source
// record. Payload below.
inline constexpr QLatin1String kSearchDidComplete{"searchDidComplete"};
// std::shared_ptr<FoundNodeList> in a QVariant (platform::variantFromPointer);
// take the cells out with FoundNodeList::take().
inline constexpr QLatin1String kResultFoundItems{"QVResultFoundItems"};
inline constexpr QLatin1String kResultSearchWasStoppedByUser{"QVResultSearchWasStoppedByUser"};
inline constexpr QLatin1String kItemsFoundCount{"itemsFoundCount"};

// Posted from the search queue when a pass found no duplicates; object: the
// source record, no payload.
inline constexpr QLatin1String kFreeDupesMemory{"freeDupesMemory"};
// Posted from the search thread at the end of every pass; object: the source record.
inline constexpr QLatin1String kSearchDidEnd{"searchDidEnd"};
// Posted by the result controller once it listed a result; object: the source record.
inline constexpr QLatin1String kItemsDidList{"itemsDidList"};

// Keys of the excluded-folder and gone-file entries.
inline constexpr QLatin1String kPath{"path"};
inline constexpr QLatin1String kLength{"length"};
inline constexpr QLatin1String kIsDir{"isDir"};

} // namespace searchkeys
