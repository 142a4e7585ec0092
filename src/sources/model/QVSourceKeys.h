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

// Notifications, and their payload keys. Observers run on the posting thread
// (the notification centre delivers synchronously). Those of the watcher are
// in watcherkeys, of the indexer in indexerkeys, of the search in searchkeys.

// What a record's row shows changed: one post per setter call, on the main
// thread. Object: the name; payload {"sourceItem"}.
inline constexpr QLatin1String kUpdateProgress{"updateProgress"};
// A record asks the shell for its home folder, on the thread that makes it.
// Object: the bundle identifier; payload {"sourceItem"}.
inline constexpr QLatin1String kAskForHomeFolder{"askForHomeFolder"};
// The launch load made a record (main thread). Object: the name; payload
// {"sourceItem", "mainWindowViewCntrl"}.
inline constexpr QLatin1String kCreateView{"createView"};
// The list for a table (main thread). Object: the table, "windowTableView" or
// "popoverTableView"; payload {"sourceItems", "selectRow" (the window's only)}.
inline constexpr QLatin1String kShowItems{"showItems"};
// Heard from the shell, object the name: {"interfaceCntrl", "mainWindowViewCntrl"}.
inline constexpr QLatin1String kSetupWindow{"setupWindow"};
inline constexpr QLatin1String kWindowTableView{"windowTableView"};
inline constexpr QLatin1String kPopoverTableView{"popoverTableView"};
inline constexpr QLatin1String kMainWindowViewCntrl{"mainWindowViewCntrl"};
inline constexpr QLatin1String kInterfaceCntrl{"interfaceCntrl"};
inline constexpr QLatin1String kSourceItems{"sourceItems"};
inline constexpr QLatin1String kSelectRow{"selectRow"};
// Rows left the list, on the thread that removed them. Object: the name;
// payload {"indexes": the rows, ascending, "sourceItems": their records}.
inline constexpr QLatin1String kSourceItemsRemoved{"sourceItemsRemoved"};
inline constexpr QLatin1String kIndexes{"indexes"};

// The watching requests the registry hears, each with its own name as object,
// from the interface (main thread) or from the registry's own commands:
// "startFirstObservation" {"sourceItem"}; "startObservation" and
// "pauseObservation" {"sourceItem", "pauseForRemotion": bool}.
inline constexpr QLatin1String kStartFirstObservation{"startFirstObservation"};
inline constexpr QLatin1String kStartObservation{"startObservation"};
inline constexpr QLatin1String kPauseObservation{"pauseObservation"};
inline constexpr QLatin1String kPauseForRemotion{"pauseForRemotion"};
// Stop every full index, and with "quit" YES end the application 0.5 s later.
// Heard with its own name as object, on the posting thread.
inline constexpr QLatin1String kStopIndexingAndQuit{"stopIndexingAndQuit"};
inline constexpr QLatin1String kQuit{"quit"};
// To the interface: a first switch-on turned the record's switch on. Posted on
// the thread of the request; object: the name; payload {"sourceItem"}.
inline constexpr QLatin1String kSwitchButtonItem{"switchButtonItem"};
// To the window's table: redraw a row after a re-index or a pause, on the
// caller's thread. Object: "windowTableView"; payload {"row"}.
inline constexpr QLatin1String kUpdateSourceItemCellView{"updateSourceItemCellView"};
inline constexpr QLatin1String kRow{"row"};
// A library's folder was excluded from or given back to its enclosing source,
// on the thread of the exclusion pass. Object: the enclosing record; payload
// {"appPath": the library's path}. A "needSearching" for it follows.
inline constexpr QLatin1String kUpdateExcluded{"updateExcluded"};
inline constexpr QLatin1String kAppPath{"appPath"};
// To the table named by "is_window_open": take these rows out (main thread,
// after an unmount). Object: the table; payload {"indexes"}.
inline constexpr QLatin1String kRemoveUnavailableSources{"removeUnavailableSources"};
// The event name the registry is told for an unmount (Linux tells only after it).
inline constexpr QLatin1String kDidUnmount{"NSWorkspaceDidUnmountNotification"};
// The badge: the sum of the shown duplicates over the switched-on sources, on
// the caller's thread. Object: the name; payload {"dupesCount"}.
inline constexpr QLatin1String kAddBadgeImage{"addBadgeImage"};
inline constexpr QLatin1String kDupesCount{"dupesCount"};

// Adding and removing sources. Each is posted with its own name as object,
// except "sourcesDidAdd" (object: the bundle identifier).
// "addFoldersAction" (main thread): none, or {"items": file URLs of a drop}.
inline constexpr QLatin1String kAddFoldersAction{"addFoldersAction"};
inline constexpr QLatin1String kItems{"items"};
// "setupSources": {"folderURLs", "alreadyAdded"}; an undone removal adds
// "insertAtIndex" (rows) and "sourceItems" (the records), one per URL.
inline constexpr QLatin1String kSetupSources{"setupSources"};
inline constexpr QLatin1String kFolderURLs{"folderURLs"};
inline constexpr QLatin1String kAlreadyAdded{"alreadyAdded"};
inline constexpr QLatin1String kInsertAtIndex{"insertAtIndex"};
// After the folders of a request were filtered and handed on (main thread).
inline constexpr QLatin1String kSourcesDidAdd{"sourcesDidAdd"};
// A folder being added is a known source switched on before (main thread):
// {"path" (searchkeys::kPath), "observing_is_on": YES}.
inline constexpr QLatin1String kUpdatedPausedItem{"updatedPausedItem"};
// A source left the list (main thread): {"url", "sourceItem"}.
inline constexpr QLatin1String kRemoveItem{"removeItem"};
// Rows came back into the list (main thread). Object: the name; payload
// {"indexes": the rows, "sourceItems": their records}.
inline constexpr QLatin1String kSourceItemsInserted{"sourceItemsInserted"};
// The source list: a removal asked for (object: the table name; {"indexes",
// "sender"}), an undone removal for the content host ({"insertAtIndex",
// "sourceItems"}), the content pane to show ({"sourceItem"}).
inline constexpr QLatin1String kRemoveUserChosenSources{"removeUserChosenSources"};
inline constexpr QLatin1String kSender{"sender"};
inline constexpr QLatin1String kUndoRemoved{"undoRemoved"};
inline constexpr QLatin1String kShowView{"showView"};
// The shell: a library source the user refused its home folder to goes.
// Object: the bundle identifier; payload {"sourceItem"}.
inline constexpr QLatin1String kRemoveAppItem{"removeAppItem"};
// The removal question's suppression setting.
inline constexpr QLatin1String kHideRemoveFolder{"hide_remove_folder"};

// Settings the registry reads.
inline constexpr QLatin1String kShowResultWhenPaused{"show_result_when_paused"};
inline constexpr QLatin1String kIsWindowOpen{"is_window_open"};

// Table tags of the registry: both tables, the popover's, the window's.
inline constexpr qint64 kBothTablesTag = 0;
inline constexpr qint64 kPopoverTableTag = 1;
inline constexpr qint64 kWindowTableTag = 2;

} // namespace sourcekeys
