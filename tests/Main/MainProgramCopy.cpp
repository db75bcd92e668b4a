// The start-up empties the self-patch copy beside the program, and so makes it when there is none: beside the test
// executable, in the build folder. Each test run of this executable removes it again when it holds nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Str.h"

namespace {

class CProgramCopy : public testing::Environment {
public:
    void TearDown() override {
        char16_t program[MAX_PATH];
        char16_t copy[MAX_PATH];
        PathGetProgramPath(program, MAX_PATH);
        PathSetExtension(copy, MAX_PATH, program, u".tmp");
        char path[3 * MAX_PATH];
        StrToUtf8(path, sizeof path, copy);
        struct stat st;
        if (!stat(path, &st) && S_ISREG(st.st_mode) && !st.st_size) unlink(path);
    }
};
[[maybe_unused]] testing::Environment* const s_programCopy = testing::AddGlobalTestEnvironment(new CProgramCopy);

} // namespace
