// The media tests' fixture writers, built into this test binary as well.
#include "../library/media/MediaFixtures.cpp"
