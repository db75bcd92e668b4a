#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Error.h"
#include "Support/TempDir.h"

// Names the folder of a run's crash reports to the death tests' children, which run the program again.
static const char TEST_REPORT_FOLDER[] = "VD_TEST_REPORT_FOLDER";

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests re-run the binary so that threads of the parent do not leak into the child.
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";

    // Crash reports of fatal checks go to a folder of this run, removed at its end, never beside the executable.
    std::unique_ptr<CTempDir> reports;
    const char* inherited = getenv(TEST_REPORT_FOLDER);
    if (!inherited) {
        reports = std::make_unique<CTempDir>();
        setenv(TEST_REPORT_FOLDER, reports->Path(), 1);
        inherited = reports->Path();
    }
    std::vector<char16_t> folder(strlen(inherited) + 1);
    StrAnsiToUnicode(folder.data(), inherited, (unsigned)folder.size());
    ErrorSetLogFolder(folder.data());
    ErrorSetDumpFolder(folder.data());
    return RUN_ALL_TESTS();
}
