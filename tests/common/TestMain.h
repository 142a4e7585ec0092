#pragma once

#include <functional>

namespace testenv {

// The body of the shared test main: a QApplication on the offscreen platform
// and a fresh HOME and XDG folders for each test. prepare runs once, after
// the application object exists; reset runs before each test, after its
// fresh folders are in place. Each folder's main passes the process-wide
// parts of the layers its tests link.
int runTests(int argc, char **argv, const std::function<void()> &prepare, const std::function<void()> &reset);

// Puts back the platform layer's process-wide parts: settings as on a first
// launch, an alert presenter that records, a workspace that opens nothing.
void resetPlatformParts();

} // namespace testenv
