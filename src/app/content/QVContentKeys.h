#pragma once

#include "platform/notifications/NoticeFields.h"

#include <QLatin1String>
#include <QString>

#include <optional>

// The notices the content panes post for the shell and the menus, each with
// the struct of its payload. Main thread.
namespace contentkeys {

// The shown pane's selected copies changed. Object: the bundle identifier;
// {"fileName", "count"}, or nothing when none is selected.
inline constexpr QLatin1String kResultSelectionDidChange{"resultSelectionDidChange"};
inline constexpr QLatin1String kFileName{"fileName"};
inline constexpr QLatin1String kCount{"count"};
struct ResultSelectionDidChange
{
    static constexpr QLatin1String kName = kResultSelectionDidChange;
    std::optional<QString> fileName;
    std::optional<quint64> count;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&ResultSelectionDidChange::fileName, kFileName),
                                      platform::field(&ResultSelectionDidChange::count, kCount));
    }
};

} // namespace contentkeys
