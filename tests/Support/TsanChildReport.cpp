// A death-test child that races and then aborts, as its test expects: the test passes, so only the label's
// wrapper, which reads the reports of every process, fails the run. The label expects that failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

int s_shared;

void RaceThenAbort() {
    std::thread writer([] { s_shared = 1; });
    s_shared = 2;
    writer.join();
    fprintf(stderr, "%d\n", s_shared); // read, so that neither store is dropped
    abort();
}

TEST(TsanChildReportDeathTest, RaceInAnAbortingChild) {
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_DEATH(RaceThenAbort(), "");
}

} // namespace
