#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Error.h"
#include "Support/TempDir.h"
#include "Support/TestShard.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests re-run the binary so that threads of the parent do not leak into the child. Executables whose
    // death tests start no threads fork instead (GTEST_DEATH_TEST_STYLE=fast, cmake/Tests.cmake): a fifth of the cost.
    if (!getenv("GTEST_DEATH_TEST_STYLE")) ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    TestShardSelect();

    // One folder for the whole run, removed at its end: it holds the crash reports of fatal checks (never beside
    // the executable) and every temporary folder, also those of death tests' children, which run the program
    // again and end without removing theirs.
    std::unique_ptr<CTempDir> run;
    const char* inherited = getenv(TEST_RUN_FOLDER);
    if (!inherited) {
        run = std::make_unique<CTempDir>();
        setenv(TEST_RUN_FOLDER, run->Path(), 1);
        inherited = run->Path();
    }
    std::vector<char16_t> folder(strlen(inherited) + 1);
    StrAnsiToUnicode(folder.data(), inherited, (unsigned)folder.size());
    ErrorSetLogFolder(folder.data());
    ErrorSetDumpFolder(folder.data());
    return RUN_ALL_TESTS();
}
