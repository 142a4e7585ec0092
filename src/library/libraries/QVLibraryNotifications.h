#pragma once

#include "platform/notifications/NoticeFields.h"

#include <QVariantList>

#include <optional>

// What the library readers post when they have read a library: object the
// caller's notification object (a source record), userInfo {kAppItems: the
// library items}, on the reading thread before the read returns. The items are
// the library's own records of several kinds, so they stay a QVariantList;
// a library with no all-items container gives none.
inline constexpr QLatin1String kAppSupporItemsDidload{"appSupporItemsDidload"};
inline constexpr QLatin1String kAppItems{"appItems"};
struct AppSupporItemsDidload
{
    static constexpr QLatin1String kName = kAppSupporItemsDidload;
    std::optional<QVariantList> appItems;
    static constexpr auto fields()
    {
        return platform::noticeFields(platform::field(&AppSupporItemsDidload::appItems, kAppItems));
    }
};
