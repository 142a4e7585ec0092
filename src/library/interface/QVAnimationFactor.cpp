/*
 * Holds one process-wide factor, storing negative values as 0, and scales durations by it: 25 at
 * 0.5 becomes 13.
 */
#include "library/interface/QVAnimationFactor.h"

#include <atomic>
#include <cmath>

namespace {
std::atomic<double> s_factor{1.0};
}

double QVAnimationFactor::factor()
{
    return s_factor.load();
}

void QVAnimationFactor::setFactor(double factor)
{
    s_factor = factor < 0 ? 0 : factor;
}

int QVAnimationFactor::scaled(int milliseconds)
{
    return int(std::lround(milliseconds * s_factor.load()));
}
