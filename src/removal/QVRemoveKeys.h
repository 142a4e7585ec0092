#pragma once

#include "platform/notifications/NoticeFields.h"

// The sheet tells the content pane that a removal runs: object the source
// record, on the main thread as the sheet starts and ends.
inline constexpr char kRemovingProcessDidChangeStatus[] = "removingProcessDidChangeStatus";
inline constexpr char kIsRemovingKey[] = "isRemoving";
struct RemovingProcessDidChangeStatus
{
    static constexpr QLatin1String kName = platform::noticeName(kRemovingProcessDidChangeStatus);
    bool isRemoving = false;
    static constexpr auto fields()
    {
        return platform::noticeFields(
            platform::field(&RemovingProcessDidChangeStatus::isRemoving, QLatin1String(kIsRemovingKey)));
    }
};

// The user default of the last-copy rule: 2 skips the last copy of a group,
// 1 asks, any other value removes it.
inline constexpr char kSecurityMovingToTrashKey[] = "security_moving_to_trash";

// "Errors" table.
inline constexpr char kErrorsTable[] = "Errors";
inline constexpr char kExecutionStoppedKey[] = "execution_stopped";
// The run stopped because an item's line in the trash journal could not be written.
inline constexpr char kRecordNotKeptKey[] = "record_not_kept";
// Added to the alert of a copy to another volume that stopped part-way.
inline constexpr char kCopiedBeforeStopNoneKey[] = "copied_before_stop_none";
inline constexpr char kCopiedBeforeStopSingKey[] = "copied_before_stop_sing";
inline constexpr char kCopiedBeforeStopPlurKey[] = "copied_before_stop_plur";
inline constexpr char kTrashFolderNotFoundKey[] = "trash_folder_not_found";
inline constexpr char kNotFoundSingKey[] = "not_found_sing";
inline constexpr char kSharedItemKey[] = "shared_item";
inline constexpr char kSecurityAlertKey[] = "security_alert";

// Default table: buttons, progress texts and keywords.
inline constexpr char kStopBtnKey[] = "stop_btn";
inline constexpr char kDeleteAllButtonKey[] = "delete_all_button";
inline constexpr char kMoveToTrashButtonKey[] = "move_to_trash_button";
inline constexpr char kDontMoveToTrashButtonKey[] = "dont_move_to_trash_button";
inline constexpr char kTrashingKey[] = "trashing";
inline constexpr char kDeletingKey[] = "deleting";
inline constexpr char kCopyingKey[] = "copying";
inline constexpr char kMovingFolderKey[] = "moving_folder";
inline constexpr char kCheckingMovedItemsKey[] = "checking_moved_items";
inline constexpr char kSendingSppleEventKey[] = "sending_spple_event";
inline constexpr char kDeletePhotosKeywordKey[] = "delete_photos_keyword";
inline constexpr char kMovePhotosKeywordKey[] = "move_photos_keyword";

inline constexpr char kPhotosIdentifier[] = "com.apple.Photos";
