// The sound engine's tests link nothing of the program, so they keep a main of their own.
#include <gtest/gtest.h>

#include "Support/TestShard.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests re-run the binary so that threads of the parent do not leak into the child.
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    TestShardSelect();
    return RUN_ALL_TESTS();
}
