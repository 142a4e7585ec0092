#pragma once

#include <QtGlobal>

namespace platform {

// The process-wide source of event identifiers: each new one is
// max(last + 1, wall clock in nanoseconds), so identifiers increase within a
// run and a position saved by one run lies below the identifiers of the next.
// They stay below 2^63 (until the year 2262), so they fit a property-list
// integer. Any thread.
class FileSystemEventIds
{
public:
    static quint64 next();
    // The last identifier handed out (a fresh one when none was yet).
    static quint64 current();
    // Makes every later identifier greater than position (a saved position
    // from a run whose clock was ahead). Positions at or above 2^63 are not
    // ours and are ignored.
    static void advancePast(quint64 position);
};

} // namespace platform
