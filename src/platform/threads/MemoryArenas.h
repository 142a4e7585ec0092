#pragma once

namespace platform {

// Caps the allocator's per-thread arenas. With one arena per worker thread
// (index, search, merge, list and their queues), memory freed after a large
// result stays in the arena that held it, and a process that re-indexes a
// large source grows with every pass; a few shared arenas give it back to
// the next pass. It also turns off the allocator's fast bins (see the
// source). Call once, early; later calls change nothing.
void limitMemoryArenas();

// Hands the free memory of every arena back to the system: after a large
// result was replaced, the old one's pages would otherwise stay resident.
// A worker's job (it walks the arenas).
void returnFreeMemory();

// The same, once the process has freed nothing more for a second: work
// that ends in stages (a search's groups, a merge, the list's old rows) is
// trimmed once, after its last stage. Any thread; returns at once.
void returnFreeMemorySoon();

} // namespace platform
