#pragma once

#include "platform/Log.h"

#include <exception>
#include <functional>

namespace platform {

// Runs one job handed to a thread of this layer. An exception must not end the
// thread (and with it the process): it is logged and the thread goes on.
inline void runThreadJob(const std::function<void()> &job, const char *where)
{
    if (!job)
        return;
    try {
        job();
    } catch (const std::exception &e) {
        qCWarning(lcVelmora, "%s: job ended with an exception: %s", where, e.what());
    } catch (...) {
        qCWarning(lcVelmora, "%s: job ended with an exception", where);
    }
}

} // namespace platform
