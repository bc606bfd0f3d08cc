// Death tests re-run the test program rather than fork a copy of it: a
// program that includes this header sets that once, before its first test
// (before main the flag may not have been built yet).
#pragma once
#include <gtest/gtest.h>

struct ThreadsafeDeathTests : ::testing::Environment {
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
inline ::testing::Environment* const threadsafe_death_tests = ::testing::AddGlobalTestEnvironment(
    new ThreadsafeDeathTests);
