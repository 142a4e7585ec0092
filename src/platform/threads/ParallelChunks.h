#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace platform {

// Runs work(begin, end) over [0, count) in chunks of chunkSize, on up to
// eight threads (the calling one among them), and returns once every chunk
// is done. For work on a million rows that touches only each row's own
// slot; a small count runs on the calling thread alone. When no thread can
// be made the calling one does all of it.
void forEachChunk(std::size_t count, std::size_t chunkSize, const std::function<void(std::size_t, std::size_t)> &work);

// The same for work that mostly waits for the disk (a file attribute per
// row with cold caches): more threads than cores, so that more reads are in
// flight at once.
void forEachChunkReadingFiles(std::size_t count, std::size_t chunkSize,
                              const std::function<void(std::size_t, std::size_t)> &work);

// test(i) for every i of [0, count), side by side as forEachChunk does: 1
// where it holds, 0 elsewhere. For lookups over a million rows whose
// outcome is then used in the rows' order.
template<class Test>
std::vector<char> flagsOf(std::size_t count, std::size_t chunkSize, const Test &test)
{
    std::vector<char> flags(count, 0);
    forEachChunk(count, chunkSize, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            flags[i] = test(i) ? 1 : 0;
    });
    return flags;
}

} // namespace platform
