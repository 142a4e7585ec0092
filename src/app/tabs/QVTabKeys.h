#pragma once

#include "platform/notifications/NoticeFields.h"
#include "sources/model/QVSourceKeys.h"

#include <QLatin1String>

// The texts the tab bar shares with the content panes, the content host and
// the source list: the setting, its entry keys, and the notification names
// and payload keys.
namespace tabkeys {

// Settings and the keys of one "tabs_settings" entry.
inline constexpr QLatin1String kTabsSettings{"tabs_settings"};
inline constexpr QLatin1String kTabName{"tab_name"};
inline constexpr QLatin1String kTabTag{"tab_tag"};
inline constexpr QLatin1String kCustomizableTag{"customizable_tag"};
inline constexpr QLatin1String kNotCustomizable{"not_customizable"};
inline constexpr QLatin1String kDrawTabVerticalSeparator{"draw_tab_vertical_separator"};

// String-table keys of the two registered tabs.
inline constexpr QLatin1String kTabOptionsName{"tab_options_name"};
inline constexpr QLatin1String kTabDupeName{"tab_dupe_name"};

// Payload keys.
inline constexpr QLatin1String kTag{"tag"};
inline constexpr QLatin1String kName{"name"};

// Notifications, each with the struct of its payload.
struct TagNotice
{
    int tag = 0;
    static constexpr auto fields() { return platform::noticeFields(platform::field(&TagNotice::tag, kTag)); }
};
// Object: the tab bar; {"tag"}.
inline constexpr QLatin1String kUpdateTabSelection{"updateTabSelection"};
struct UpdateTabSelection : TagNotice
{
    static constexpr QLatin1String kName = kUpdateTabSelection;
};
// Object: the content pane (QVTabsSuperviewCntrl::tabSelectionObject()); {"name"}.
// A source's row posts it too, so it is the source list's.
inline constexpr QLatin1String kUpdateTabSelectionWithName = sourcekeys::kUpdateTabSelectionWithName;
using sourcekeys::UpdateTabSelectionWithName;
// Object: its own name; {"tag"}.
inline constexpr QLatin1String kSelectedTabDidChange{"selectedTabDidChange"};
struct SelectedTabDidChange : TagNotice
{
    static constexpr QLatin1String kName = kSelectedTabDidChange;
};
// Object: the tab item view whose content is now shown.
inline constexpr QLatin1String kQVStopTabProgressIndicator{"QVStopTabProgressIndicator"};
struct StopTabProgressIndicator : platform::NoPayload
{
    static constexpr QLatin1String kName = kQVStopTabProgressIndicator;
};

} // namespace tabkeys
