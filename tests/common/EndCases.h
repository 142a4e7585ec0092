#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <vector>

namespace testenv {

// Cases of the end of the process. Run as a child of its own test binary
// (runEndCase), a case starts work that outlives it, in place of the tests;
// the process then ends by the test main's own road, as the program's main
// ends. The parent checks that the child ended cleanly.
//
//     const bool registered = testenv::registerEndCase("queue", [] { ... });
//
// Registered by a static initializer in a test file of the binary.
bool registerEndCase(const char *name, std::function<void()> start);

// The case to run in this process, or empty (the tests run).
QString endCaseToRun();
// Runs it; false when no case of that name is registered.
bool startEndCase(const QString &name);

// For the work of a case: true once the statics are being destroyed. A job
// that finds it set ran after main() had returned: the fault these cases
// catch. It says so and ends the process with kRanAfterTheStatics.
bool staticsAreGoing();
constexpr int kRanAfterTheStatics = 97;
void failIfStaticsAreGoing(const char *what);
// Called by the test main after the end: the statics made from here on go first.
void markTheStaticsBoundary();

// Sleeps a little: late work of a case, still running when the end begins.
void lateWorkPause();

struct EndCaseResult
{
    bool finished = false; // within the timeout
    bool crashed = false;  // ended by a signal
    int exitCode = -1;
    QString output; // standard output and error
};
EndCaseResult runEndCase(const QString &name, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Runs the case and expects a clean end: finished, no crash, status 0, and
// each of said in its output. Answers the run for more checks.
EndCaseResult expectEndCaseEndsCleanly(const QString &name, const std::vector<const char *> &said);

} // namespace testenv
