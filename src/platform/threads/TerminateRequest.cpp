/*
 * Carries a quit request to the main thread's event loop, waits out the delay there, then calls
 * the installed handler or, without one, quits plainly.
 */
#include "platform/threads/TerminateRequest.h"

#include "platform/threads/MainThread.h"

#include <QCoreApplication>
#include <QTimer>

#include <mutex>

namespace platform {

namespace {

std::mutex &handlerMutex()
{
    static std::mutex mutex;
    return mutex;
}

TerminateHandler &handler()
{
    static TerminateHandler current;
    return current;
}

void terminateNow(const void *sender)
{
    TerminateHandler guard;
    {
        // The handler is copied under the lock and called after it, so it may itself call
        // setTerminateHandler without blocking on this mutex.
        std::lock_guard lock(handlerMutex());
        guard = handler();
    }
    if (guard)
        guard(sender);
    else
        QCoreApplication::quit();
}

} // namespace

void setTerminateHandler(TerminateHandler newHandler)
{
    std::lock_guard lock(handlerMutex());
    handler() = std::move(newHandler);
}

void requestTerminateAfter(std::chrono::milliseconds delay, const void *sender)
{
    // The timer needs the main thread's event loop, whoever asks.
    runOnMain([delay, sender] { QTimer::singleShot(delay, qApp, [sender] { terminateNow(sender); }); });
}

} // namespace platform
