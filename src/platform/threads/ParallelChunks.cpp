#include "platform/threads/ParallelChunks.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

void forEachChunk(std::size_t count, std::size_t chunkSize, const std::function<void(std::size_t, std::size_t)> &work)
{
    chunkSize = std::max<std::size_t>(1, chunkSize);
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t begin = next.fetch_add(chunkSize); begin < count; begin = next.fetch_add(chunkSize))
            work(begin, std::min(count, begin + chunkSize));
    };
    const unsigned wanted = count < 4 * chunkSize ? 1u : std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < wanted; ++i) {
        try {
            helpers.emplace_back(run);
        } catch (const std::system_error &) {
            break; // fewer threads: this one does the rest
        }
    }
    run();
    for (std::thread &helper : helpers)
        helper.join();
}

} // namespace platform
