// CTest runs a test executable as a few processes (cmake/Vandrel.cmake), each given VD_TEST_SHARD="<index>/<count>":
// the process keeps every count-th test from the index-th, in registration order, within the filter it was given.
// The share becomes the test filter itself rather than GoogleTest's sharding variables, which would reach programs
// a test starts from this executable (death tests, children run by filter) and leave them without their test.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Set in the process that runs the tests in forked processes (tests/Support/TestMain.cpp), so that the programs a
// test starts from this executable (death tests, children run by filter) run their tests themselves and end as
// those tests expect.
constexpr char TEST_WATCHED[] = "VD_TEST_WATCHED";

inline void TestShardSelect() {
    const char* shard = getenv("VD_TEST_SHARD");
    unsigned index = 0, count = 0;
    if (!shard || sscanf(shard, "%u/%u", &index, &count) != 2 || index >= count) return;
    unsetenv("VD_TEST_SHARD");
    // Only a filter that excludes (-A:B) combines with the share.
    std::string excluded = ::testing::GTEST_FLAG(filter);
    if (excluded == "*") excluded.clear();
    if (!excluded.empty() && excluded[0] != '-') {
        fprintf(stderr, "VD_TEST_SHARD needs a filter of exclusions only, not %s\n", excluded.c_str());
        exit(2);
    }
    std::string share;
    const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
    unsigned n = 0;
    for (int i = 0; i < unit->total_test_suite_count(); ++i) {
        const ::testing::TestSuite* suite = unit->GetTestSuite(i);
        for (int j = 0; j < suite->total_test_count(); ++j, ++n)
            if (n % count == index)
                share += std::string(share.empty() ? "" : ":") + suite->name() + "." + suite->GetTestInfo(j)->name();
    }
    ::testing::GTEST_FLAG(filter) = share.empty() ? "-*" : share + excluded;
}
