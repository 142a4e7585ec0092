// Main of the platform layer's tests: they link nothing above it.
#include "TestMain.h"

int main(int argc, char **argv)
{
    return testenv::runTests(argc, argv, nullptr, &testenv::resetPlatformParts);
}
