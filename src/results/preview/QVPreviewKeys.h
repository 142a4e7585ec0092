#pragma once

#include "platform/notifications/NoticeFields.h"

#include <QLatin1String>
#include <QObject>
#include <QString>

#include <optional>

// The notices the preview column shares with its content pane and the
// interface, each with the struct of its payload. Main thread.
namespace previewkeys {

// A selection as the preview and the pane tell it on: {"fileName" (the
// item's, or the count in words), "count"}, or nothing when none is selected.
inline constexpr QLatin1String kFileName{"fileName"};
inline constexpr QLatin1String kCount{"count"};
struct SelectionSummary
{
    std::optional<QString> fileName;
    std::optional<qulonglong> count;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&SelectionSummary::fileName, kFileName),
                                      platform::field(&SelectionSummary::count, kCount));
    }
};

// The cards' selection changed. Object: the column's collection view.
inline constexpr char kSelectionDidChange[] = "selectionDidChange";
struct SelectionDidChange : SelectionSummary
{
    static constexpr QLatin1String kName = platform::noticeName(kSelectionDidChange);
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
