#pragma once

#include <cstddef>
#include <functional>

namespace platform {

// Runs work(begin, end) over [0, count) in chunks of chunkSize, on up to
// eight threads (the calling one among them), and returns once every chunk
// is done. For work on a million rows that touches only each row's own
// slot; a small count runs on the calling thread alone. When no thread can
// be made the calling one does all of it.
void forEachChunk(std::size_t count, std::size_t chunkSize, const std::function<void(std::size_t, std::size_t)> &work);

} // namespace platform
