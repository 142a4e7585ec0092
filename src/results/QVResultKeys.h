#pragma once

#include "platform/notifications/NoticeFields.h"

#include <QLatin1String>

#include <memory>

class QVFoundItem;

// The notices the result controller hears from its list and its content
// pane, each with the struct of its payload.
namespace resultkeys {

// A copy's check box was clicked in the list (main thread). Object: the list
// (QVResultListInterface *); {"foundItem"}.
inline constexpr QLatin1String kCheckBtnInListDidClick{"checkBtnInListDidClick"};
inline constexpr QLatin1String kFoundItem{"foundItem"};
struct CheckBtnInListDidClick
{
    static constexpr QLatin1String kName = kCheckBtnInListDidClick;
    std::shared_ptr<QVFoundItem> foundItem;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&CheckBtnInListDidClick::foundItem, kFoundItem));
    }
};

// A library source's duplicates tab was shown (main thread). Object: the source.
inline constexpr QLatin1String kDupesTabDidShow{"dupesTabDidShow"};
struct DupesTabDidShow : platform::NoPayload
{
    static constexpr QLatin1String kName = kDupesTabDidShow;
};

} // namespace resultkeys
