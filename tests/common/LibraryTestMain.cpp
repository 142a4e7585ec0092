// Main of the tests of the library and every folder above it.
#include "TestMain.h"

#include "library/FileMD5HashCreateWithPath.h"
#include "library/apps/ScriptBridge.h"

int main(int argc, char **argv)
{
    // The crypto library sets itself up once, here: its per-thread state would
    // otherwise live on whichever worker thread hashes first.
    const auto prepare = [] { prepareContentHashing(); };
    const auto reset = [] {
        testenv::resetPlatformParts();
        // The bridge of this system, whatever fake the test before installed.
        setCurrentScriptBridge(nullptr);
    };
    return testenv::runTests(argc, argv, prepare, reset);
}
