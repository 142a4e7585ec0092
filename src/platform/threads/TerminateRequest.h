#pragma once

#include <chrono>
#include <functional>

namespace platform {

// A request to end the application, as the application itself would make it:
// it goes through the application's quit guard, which may still refuse (an
// index that runs, an unsaved change). Until a guard is installed the
// application simply quits.
using TerminateHandler = std::function<void(const void *sender)>;

// Installs the quit guard; none restores the plain quit.
void setTerminateHandler(TerminateHandler handler);

// Asks for termination after delay, on the main thread, with sender as the
// requester. Callable from any thread.
void requestTerminateAfter(std::chrono::milliseconds delay, const void *sender);

} // namespace platform
