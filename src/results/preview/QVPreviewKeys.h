#pragma once

#include "platform/notifications/NoticeFields.h"

#include <QLatin1String>
#include <QObject>
#include <QString>

#include <optional>

// The notices the preview column shares with its content pane and the
// interface, each with the struct of its payload. Main thread.
namespace previewkeys {

// The cards' selection changed. Object: the column's collection view;
// {"fileName", "count"}, or nothing when no card is selected.
inline constexpr char kSelectionDidChange[] = "selectionDidChange";
inline constexpr QLatin1String kFileName{"fileName"};
inline constexpr QLatin1String kCount{"count"};
struct SelectionDidChange
{
    static constexpr QLatin1String kName = platform::noticeName(kSelectionDidChange);
    std::optional<QString> fileName;
    std::optional<qulonglong> count;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&SelectionDidChange::fileName, kFileName),
                                      platform::field(&SelectionDidChange::count, kCount));
    }
};

// The preview panel is about to show or hide. Object: the pane's window;
// {"isVisible"}, and "qlPanel" when the poster names the panel.
inline constexpr char kQuickLookWindowVisibilityWillChange[] = "quickLookWindowVisibilityWillChange";
inline constexpr QLatin1String kIsVisible{"isVisible"};
inline constexpr QLatin1String kQlPanel{"qlPanel"};
struct QuickLookWindowVisibilityWillChange
{
    static constexpr QLatin1String kName = platform::noticeName(kQuickLookWindowVisibilityWillChange);
    bool isVisible = false;
    std::optional<QObject *> qlPanel;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&QuickLookWindowVisibilityWillChange::isVisible, kIsVisible),
                                      platform::field(&QuickLookWindowVisibilityWillChange::qlPanel, kQlPanel));
    }
};

} // namespace previewkeys
