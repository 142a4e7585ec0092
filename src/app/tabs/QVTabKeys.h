#pragma once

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

// Notifications.
// Object: the tab bar; {"tag"}.
inline constexpr QLatin1String kUpdateTabSelection{"updateTabSelection"};
// Object: the content pane (QVTabsSuperviewCntrl::tabSelectionObject()); {"name"}.
inline constexpr QLatin1String kUpdateTabSelectionWithName{"updateTabSelectionWithName"};
// Object: its own name; {"tag"}.
inline constexpr QLatin1String kSelectedTabDidChange{"selectedTabDidChange"};
// Object: the tab item view whose content is now shown.
inline constexpr QLatin1String kQVStopTabProgressIndicator{"QVStopTabProgressIndicator"};

// Payload keys.
inline constexpr QLatin1String kTag{"tag"};
inline constexpr QLatin1String kName{"name"};

} // namespace tabkeys
