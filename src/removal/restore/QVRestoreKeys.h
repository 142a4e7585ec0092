#pragma once

// Notifications of the undo and restore controller.
// "registerRemovedUndo", object: the source record of the removal; user info below.
inline constexpr char kRegisterRemovedUndo[] = "registerRemovedUndo";
inline constexpr char kUndoDictKey[] = "undoDict";
inline constexpr char kIsTrashActionKey[] = "isTrashAction";
inline constexpr char kUndoCountKey[] = "undoCount";
inline constexpr char kRootUrlKey[] = "rootUrl";
// "updateRestoredList", object: the QVRestoreRemovedFiles instance; {"indexes", "restoredItems"}.
inline constexpr char kUpdateRestoredList[] = "updateRestoredList";
inline constexpr char kIndexesKey[] = "indexes";
inline constexpr char kRestoredItemsKey[] = "restoredItems";

// The undo dictionary.
inline constexpr char kStandardUndoKey[] = "standardUndo";
inline constexpr char kPhotosUndoKey[] = "photosUndo";
inline constexpr char kItunesUndoKey[] = "itunesUndo";
inline constexpr char kCreatedFolderUndoKey[] = "createdFolderUndo";
inline constexpr char kSourceItemKey[] = "sourceItem";

// The restore file.
inline constexpr char kRootDataKey[] = "rootData";
inline constexpr char kUndoItemsKey[] = "undoItems";

// The restore request of the Restore window.
inline constexpr char kRestoreItemsKey[] = "items";
inline constexpr char kRestoreWindowKey[] = "window";
inline constexpr char kRestoreSourcesCntrlKey[] = "sourcesCntrl";

// Default table.
inline constexpr char kRestoringItemsKey[] = "restoring_items";
inline constexpr char kRestoringItemsWithCountKey[] = "restoring_items_with_count";
inline constexpr char kPreparingRestoreKey[] = "preparing_restore";
inline constexpr char kPreparingRestoreWithCountKey[] = "preparing_restore_with_count";
inline constexpr char kItemTrashedAtKey[] = "item_trashed_at";
inline constexpr char kItemsTrashedAtKey[] = "items_trashed_at";
inline constexpr char kOfKey[] = "_of_";
inline constexpr char kSuccessfulRestoredSingKey[] = "successful_restored_sing";
inline constexpr char kSuccessfulRestoredPlurKey[] = "successful_restored_plur";
inline constexpr char kRestoreWindowTitleKey[] = "restore_window_title";
inline constexpr char kRestoreButtonKey[] = "restore_button";
inline constexpr char kCloseButtonKey[] = "close_button";
inline constexpr char kUnreadableRestoreFileKey[] = "unreadable_restore_file";

// "Errors" table.
inline constexpr char kNothingToRestoreKey[] = "nothing_to_restore";
inline constexpr char kLockedSingKey[] = "locked_sing";
inline constexpr char kLockedPlurKey[] = "locked_plur";
inline constexpr char kNotRestoredSingKey[] = "not_restored_sing";
inline constexpr char kNotRestoredPlurKey[] = "not_restored_plur";
// Entries of a restore file that are refused: damaged, or naming in the Trash
// something that is not the item put there.
inline constexpr char kDamagedEntrySingKey[] = "damaged_entry_sing";
inline constexpr char kDamagedEntryPlurKey[] = "damaged_entry_plur";
inline constexpr char kForeignEntrySingKey[] = "foreign_entry_sing";
inline constexpr char kForeignEntryPlurKey[] = "foreign_entry_plur";
inline constexpr char kRestoreFileNotWrittenKey[] = "restore_file_not_written";

inline constexpr char kiTunesIdentifier[] = "com.apple.iTunes";
