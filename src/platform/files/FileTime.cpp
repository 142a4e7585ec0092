#include "platform/files/FileTime.h"

#include <cmath>

namespace platform {

namespace {
constexpr qint64 kNanosPerSecond = 1000000000;
}

double secondsSince2001(const struct timespec &time)
{
    // Whole nanoseconds fit a long double's 64-bit mantissa exactly, so the
    // only rounding that matters is the last one, to double.
    const long double nanos =
        static_cast<long double>(time.tv_sec - kReferenceDateUnixOffset) * 1e9L + static_cast<long double>(time.tv_nsec);
    return static_cast<double>(nanos / 1e9L);
}

struct timespec timespecFromSecondsSince2001(double seconds)
{
    struct timespec out = {};
    // Beyond about 290 years from 2001 the nanoseconds leave 64 bits.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e9)
        return out;
    const qint64 nanos = static_cast<qint64>(std::llroundl(static_cast<long double>(seconds) * 1e9L));
    qint64 sec = nanos / kNanosPerSecond;
    qint64 nsec = nanos % kNanosPerSecond;
    if (nsec < 0) {
        nsec += kNanosPerSecond;
        --sec;
    }
    out.tv_sec = static_cast<time_t>(sec + kReferenceDateUnixOffset);
    out.tv_nsec = static_cast<long>(nsec);
    return out;
}

} // namespace platform
