#pragma once

#include "platform/notifications/NoticeFields.h"

#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

// Notifications of the undo and restore controller.
// "registerRemovedUndo", object: the source record of the removal; user info below.
inline constexpr char kRegisterRemovedUndo[] = "registerRemovedUndo";
inline constexpr char kUndoDictKey[] = "undoDict";
inline constexpr char kIsTrashActionKey[] = "isTrashAction";
inline constexpr char kUndoCountKey[] = "undoCount";
inline constexpr char kRootUrlKey[] = "rootUrl";
// The undo dictionary (below) is what the restore file stores: it stays one.
struct RegisterRemovedUndo
{
    static constexpr QLatin1String kName = platform::noticeName(kRegisterRemovedUndo);
    QVariantMap undoDict;
    bool isTrashAction = false;
    quint64 undoCount = 0;
    QUrl rootUrl;
    static constexpr auto fields()
    {
        return platform::noticeFields(
            platform::field(&RegisterRemovedUndo::undoDict, QLatin1String(kUndoDictKey)),
            platform::field(&RegisterRemovedUndo::isTrashAction, QLatin1String(kIsTrashActionKey)),
            platform::field(&RegisterRemovedUndo::undoCount, QLatin1String(kUndoCountKey)),
            platform::field(&RegisterRemovedUndo::rootUrl, QLatin1String(kRootUrlKey)));
    }
};
// "updateRestoredList", object: the QVRestoreRemovedFiles instance; {"indexes", "restoredItems"}.
inline constexpr char kUpdateRestoredList[] = "updateRestoredList";
inline constexpr char kIndexesKey[] = "indexes";
inline constexpr char kRestoredItemsKey[] = "restoredItems";
inline constexpr char kRestoreItemsKey[] = "items";
// Also "items": the paths asked for. "indexes" comes back as the request gave it.
struct UpdateRestoredList
{
    static constexpr QLatin1String kName = platform::noticeName(kUpdateRestoredList);
    QVariant indexes;
    quint64 restoredItems = 0;
    QStringList items;
    static constexpr auto fields()
    {
        return platform::noticeFields(
            platform::field(&UpdateRestoredList::indexes, QLatin1String(kIndexesKey)),
            platform::field(&UpdateRestoredList::restoredItems, QLatin1String(kRestoredItemsKey)),
            platform::field(&UpdateRestoredList::items, QLatin1String(kRestoreItemsKey)));
    }
};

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
inline constexpr char kUnreadableRestoreFileSingKey[] = "unreadable_restore_file_sing";
// The Restore window's row of a restore file that cannot be read ("%@": its name).
inline constexpr char kUnreadableRestoreRowKey[] = "unreadable_restore_row";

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
