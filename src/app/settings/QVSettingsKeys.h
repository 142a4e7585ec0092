#pragma once

#include "platform/notifications/NoticeFields.h"

#include <QLatin1String>
#include <QObject>

// Notification names, keys and texts of the settings accordion and its panes.
namespace settingskeys {

inline constexpr QLatin1String kOpenPane{"openPane"};
inline constexpr QLatin1String kOpenIt{"openIt"};
inline constexpr QLatin1String kTag{"tag"};
inline constexpr QLatin1String kSender{"sender"};
inline constexpr QLatin1String kRow{"row"};

// Open or close the pane of this tag (main thread). Object: the accordion's
// table; "sender": the row view or pane asking.
struct OpenPane
{
    static constexpr QLatin1String kName = kOpenPane;
    bool openIt = false;
    qint64 tag = 0;
    QObject *sender = nullptr;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&OpenPane::openIt, kOpenIt), platform::field(&OpenPane::tag, kTag),
                                      platform::field(&OpenPane::sender, kSender));
    }
};

// Keys of a pane's dictionary.
inline constexpr QLatin1String kName{"name"};
inline constexpr QLatin1String kIconName{"iconName"};
inline constexpr QLatin1String kTableView{"tableView"};
inline constexpr QLatin1String kSourceItem{"sourceItem"};
inline constexpr QLatin1String kIsOpen{"isOpen"};

// Help texts by sender tag.
inline constexpr QLatin1String kItemsInfo{"items_info"};
inline constexpr QLatin1String kCriteriaDisabled{"criteria_disabled"};
inline constexpr QLatin1String kHiddenDataInfo{"hidden_data_info"};

// Info pane.
inline constexpr QLatin1String kAskReindex{"ask_reindex"};
inline constexpr QLatin1String kReindexButton{"reindex_button"};
inline constexpr QLatin1String kDontReindexButton{"dont_reindex_button"};
inline constexpr QLatin1String kHideReindexFolder{"hide_reindex_folder"};
inline constexpr QLatin1String kReindex{"reindex"};
inline constexpr QLatin1String kStopIndexing{"stop_indexing"};
inline constexpr QLatin1String kIndexing{"indexing"};
inline constexpr QLatin1String kStoppedByUser{"stopped_by_user"};
inline constexpr QLatin1String kReindexNotPossible{"reindex_not_possible"};

// Criteria pane.
inline constexpr QLatin1String kSizeCheckBoxError{"size_check_box_error"};

// Limitation pane.
inline constexpr QLatin1String kExtensionAlreadyInList{"extension_already_in_list"};
inline constexpr QLatin1String kExtensionNotValid{"extension_not_valid"};
inline constexpr QLatin1String kSkipSizeTooLarge{"skip_size_too_large"};
inline constexpr QLatin1String kSettingNotStored{"setting_not_stored"};
inline constexpr QLatin1String kRemoveRowAction{"remove_row_action"};
inline constexpr QLatin1String kAddUserChosenSources{"addUserChosenSources"};
inline constexpr QLatin1String kItems{"items"};
inline constexpr QLatin1String kStoreThem{"storeThem"};

} // namespace settingskeys
