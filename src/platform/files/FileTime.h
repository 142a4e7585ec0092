#pragma once

#include <QtGlobal>

#include <time.h>

namespace platform {

// Stored dates are double seconds since 1 January 2001 00:00 UTC.
inline constexpr qint64 kReferenceDateUnixOffset = 978307200;

// A file time as seconds since 2001: the double nearest to the exact value.
double secondsSince2001(const struct timespec &time);

// The file time (whole nanoseconds) nearest to a stored date. Both directions
// are built so that secondsSince2001(timespecFromSecondsSince2001(d)) == d for
// every d that secondsSince2001 answers: a date written to a file from a stored
// value reads back as exactly that value.
struct timespec timespecFromSecondsSince2001(double seconds);

} // namespace platform
