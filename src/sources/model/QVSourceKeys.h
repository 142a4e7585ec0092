#pragma once

#include <QLatin1String>

// The texts that the source registry and the source records share with the
// rest of the system: settings keys, the keys of a stored source entry and of
// the item dictionary a record is made from, notification names and payload
// keys. Stored settings and observers depend on them, so they keep their
// spelling.
namespace sourcekeys {

// Settings.
inline constexpr QLatin1String kFoldersToObserve{"folders_to_observe"};
inline constexpr QLatin1String kDatabasePathToRemove{"database_path_to_remove"};

// A stored entry of "folders_to_observe".
inline constexpr QLatin1String kBookmark{"bookmark"};
inline constexpr QLatin1String kVolumeUUID{"volume_uuid"};
inline constexpr QLatin1String kObservingHasStarted{"observing_has_started"};
inline constexpr QLatin1String kObservingIsOn{"observing_is_on"};
inline constexpr QLatin1String kCriteria{"criteria"};
inline constexpr QLatin1String kExcludedByLocation{"excluded_by_location"};
inline constexpr QLatin1String kExcludedByUser{"excluded_by_user"};
inline constexpr QLatin1String kDatabasePath{"database_path"};
inline constexpr QLatin1String kShowAcceptedDupes{"show_accepted_dupes"};
inline constexpr QLatin1String kRawExcludedExtensions{"raw_excluded_extensions"};
inline constexpr QLatin1String kSinceWhen{"since_when"};
inline constexpr QLatin1String kUUIDString{"uuid_string"};

// The item dictionary adds the resolved URL; a watch request adds these.
inline constexpr QLatin1String kUrl{"url"};
inline constexpr QLatin1String kNeedsSearch{"needsSearch"};
inline constexpr QLatin1String kSourceItem{"sourceItem"};

// Notifications, and their payload keys.
inline constexpr QLatin1String kUpdateProgress{"updateProgress"};
inline constexpr QLatin1String kAskForHomeFolder{"askForHomeFolder"};
inline constexpr QLatin1String kCreateView{"createView"};
inline constexpr QLatin1String kShowItems{"showItems"};
inline constexpr QLatin1String kSetupWindow{"setupWindow"};
inline constexpr QLatin1String kWindowTableView{"windowTableView"};
inline constexpr QLatin1String kPopoverTableView{"popoverTableView"};
inline constexpr QLatin1String kMainWindowViewCntrl{"mainWindowViewCntrl"};
inline constexpr QLatin1String kInterfaceCntrl{"interfaceCntrl"};
inline constexpr QLatin1String kSourceItems{"sourceItems"};
inline constexpr QLatin1String kSelectRow{"selectRow"};
inline constexpr QLatin1String kSourceItemsRemoved{"sourceItemsRemoved"};
inline constexpr QLatin1String kIndexes{"indexes"};

// Table tags of the registry: both tables, the popover's, the window's.
inline constexpr qint64 kBothTablesTag = 0;
inline constexpr qint64 kPopoverTableTag = 1;
inline constexpr qint64 kWindowTableTag = 2;

} // namespace sourcekeys
