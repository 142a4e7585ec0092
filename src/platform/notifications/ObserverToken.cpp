/*
 * Counts tokens up atomically from 1, since 0 means no registration.
 */
#include "platform/notifications/ObserverToken.h"

#include <atomic>

namespace platform {

ObserverToken ObserverToken::make()
{
    static std::atomic<quint64> last{0};
    return ObserverToken(++last);
}

} // namespace platform
