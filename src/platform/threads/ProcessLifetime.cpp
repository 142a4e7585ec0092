/*
 * Ends the process in a fixed order: calls to the main thread stop first, then the thread owners
 * are stopped and joined by one deadline. Only the first end() does this work.
 */
#include "platform/threads/ProcessLifetime.h"

#include "platform/Log.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/ThreadOwner.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

ProcessLifetime::~ProcessLifetime()
{
    if (!m_ended)
        end(0);
}

int ProcessLifetime::end(int status, int stuckStatus)
{
    if (m_ended)
        return status;
    m_ended = true;
    stopServingMainThreadCalls();
    const QStringList stuck = endAllThreadWork(deadlineAfter(kEndWait));
    if (stuck.isEmpty())
        return status;
    qCCritical(lcVelmora, "the end of the process: still running after %lld ms: %s; ending at once",
               static_cast<long long>(kEndWait.count()), qPrintable(stuck.join(QStringLiteral(", "))));
    // std::_Exit need not flush stdio buffers.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(stuckStatus);
}

} // namespace platform
