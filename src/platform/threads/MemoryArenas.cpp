#include "platform/threads/MemoryArenas.h"

#include <atomic>

#include <malloc.h>

namespace platform {

namespace {
// Measured with bench_app_launch (100,000 listed rows, re-indexed): four
// keep the launch's resident size lower and its growth on re-indexing
// smaller, at no cost to the time to the list.
constexpr int kArenas = 4;
} // namespace

void limitMemoryArenas()
{
    static std::atomic<bool> done{false};
    if (done.exchange(true))
        return;
#ifdef M_ARENA_MAX
    ::mallopt(M_ARENA_MAX, kArenas);
#endif
}

void returnFreeMemory()
{
    ::malloc_trim(0);
}

} // namespace platform
