#pragma once

#include "platform/notifications/NoticeFields.h"
#include "results/QVFoundItem.h"

#include <QLatin1String>
#include <QString>

#include <optional>
#include <tuple>

// The notices the duplicates list shares with its content pane, its header
// and the column chooser, each with the struct of its payload. Main thread.
namespace resultlistkeys {

// The preview column was folded away or brought back. Object: the split view.
inline constexpr QLatin1String kSplitViewDidCollapse{"splitViewDidCollapse"};
struct SplitViewDidCollapse : platform::NoPayload
{
    static constexpr QLatin1String kName = kSplitViewDidCollapse;
};
inline constexpr QLatin1String kSplitViewDidUncollapse{"splitViewDidUncollapse"};
struct SplitViewDidUncollapse : platform::NoPayload
{
    static constexpr QLatin1String kName = kSplitViewDidUncollapse;
};

// The pane of the list is hidden, or its duplicates tab left or shown.
// Object: the dupes view.
inline constexpr QLatin1String kSuperviewWillHide{"superviewWillHide"};
struct SuperviewWillHide : platform::NoPayload
{
    static constexpr QLatin1String kName = kSuperviewWillHide;
};
inline constexpr QLatin1String kSuperviewDidHide{"superviewDidHide"};
struct SuperviewDidHide : platform::NoPayload
{
    static constexpr QLatin1String kName = kSuperviewDidHide;
};
inline constexpr QLatin1String kSuperviewDidUnhide{"superviewDidUnhide"};
struct SuperviewDidUnhide : platform::NoPayload
{
    static constexpr QLatin1String kName = kSuperviewDidUnhide;
};

// Show or hide the marked copies. Object: the source.
inline constexpr QLatin1String kToggleVisibiltyMarked{"toggleVisibiltyMarked"};
struct ToggleVisibiltyMarked : platform::NoPayload
{
    static constexpr QLatin1String kName = kToggleVisibiltyMarked;
};

// The empty list's button was clicked. Object: the content pane; {"state": 1}.
inline constexpr QLatin1String kShowHiddenBtnDidClick{"showHiddenBtnDidClick"};
inline constexpr QLatin1String kState{"state"};
struct ShowHiddenBtnDidClick
{
    static constexpr QLatin1String kName = kShowHiddenBtnDidClick;
    int state = 0;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&ShowHiddenBtnDidClick::state, kState));
    }
};

// The accepted copies are loading, or done. Object: the empty list's back
// view; the flag under the name itself.
inline constexpr QLatin1String kLoadingHiddenisWorking{"loadingHiddenisWorking"};
struct LoadingHiddenisWorking
{
    static constexpr QLatin1String kName = kLoadingHiddenisWorking;
    bool loadingHiddenisWorking = false;
    static constexpr auto fields()
    {
        return platform::noticeFields(
            platform::field(&LoadingHiddenisWorking::loadingHiddenisWorking, kLoadingHiddenisWorking));
    }
};

// Columns to show or hide. Object: the table view; the changed columns only,
// each column identifier with 1 to hide it and 0 to show it.
inline constexpr QLatin1String kColumnsChoiceDidChange{"columnsChoiceDidChange"};
struct ColumnsChoiceDidChange
{
    using Choice = std::optional<int>;
    static constexpr QLatin1String kName = kColumnsChoiceDidChange;
    Choice groupId, check, show, dupeAcceptedDate, name, dateModified, dateAdded, size, kind, extension, path, songName,
        artist, album, duration, dateTaken;
    static constexpr auto fields()
    {
        using C = ColumnsChoiceDidChange;
        using platform::field;
        return platform::noticeFields(
            field(&C::groupId, QVFoundItem::kGroupIdCol), field(&C::check, QVFoundItem::kCheckCol),
            field(&C::show, QVFoundItem::kShowCol), field(&C::dupeAcceptedDate, QVFoundItem::kDupeAcceptedDateCol),
            field(&C::name, QVFoundItem::kNameCol), field(&C::dateModified, QVFoundItem::kDateModifiedCol),
            field(&C::dateAdded, QVFoundItem::kDateAddedCol), field(&C::size, QVFoundItem::kSizeCol),
            field(&C::kind, QVFoundItem::kKindCol), field(&C::extension, QVFoundItem::kExtensionCol),
            field(&C::path, QVFoundItem::kPathCol), field(&C::songName, QVFoundItem::kSongNameCol),
            field(&C::artist, QVFoundItem::kArtistCol), field(&C::album, QVFoundItem::kAlbumCol),
            field(&C::duration, QVFoundItem::kDurationCol), field(&C::dateTaken, QVFoundItem::kDateTakenCol));
    }

    // The choice of the column with this identifier; none for another text.
    Choice *choiceOf(const QString &identifier)
    {
        Choice *found = nullptr;
        std::apply([&](const auto &...f) { ((found = !found && f.key == identifier ? &(this->*f.member) : found), ...); },
                   fields());
        return found;
    }
    // Calls visit(identifier, choice) for each column chosen, in column order.
    template<class Visit>
    void forEachChoice(Visit visit) const
    {
        std::apply(
            [&](const auto &...f) { ((this->*f.member ? visit(QString(f.key), *(this->*f.member)) : void()), ...); },
            fields());
    }
};

} // namespace resultlistkeys
