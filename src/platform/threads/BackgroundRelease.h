#pragma once

#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>

namespace platform {

// Runs job on the releaser, one thread that lives as long as the process,
// in the order asked, then asks for the freed memory to go back to the
// system. Any thread; returns at once (runs job itself when no thread can
// be made).
void runReleaseJob(std::function<void()> job);

// Lets go of large structures off the calling thread: freeing the rows of
// a list of a million copies holds the main thread for tens of milliseconds
// and more. The values are moved in; whatever they own last is freed on the
// releaser. Only for what may be freed on any thread (no widget, no pixmap).
template<class... T>
void releaseInBackground(T &&...values)
{
    static_assert((!std::is_lvalue_reference_v<T> && ...), "hand the values over with std::move");
    auto held = std::make_shared<std::tuple<std::decay_t<T>...>>(std::forward<T>(values)...);
    runReleaseJob([held = std::move(held)]() mutable { held.reset(); });
}

} // namespace platform
