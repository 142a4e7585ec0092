#pragma once

#include "platform/notifications/NoticeFields.h"
#include "sources/model/QVSourceKeys.h"

#include <QLatin1String>

// The notices that move the source list between the popover and its window,
// each posted with its own name as object on the main thread.
namespace interfacekeys {

// A source's row posts it too, so it is the source list's.
using sourcekeys::DetachWindow;
inline constexpr QLatin1String kReattachWindow{"reattachWindow"};
struct ReattachWindow : platform::NoPayload
{
    static constexpr QLatin1String kName = kReattachWindow;
};

} // namespace interfacekeys
