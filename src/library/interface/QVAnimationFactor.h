#pragma once

// One factor for the durations of the windows' animations: 1 normally, 0 in
// tests (each animation then ends at once, its completion still run).
class QVAnimationFactor
{
public:
    static double factor();
    static void setFactor(double factor);
    // milliseconds scaled by the factor.
    static int scaled(int milliseconds);
};
