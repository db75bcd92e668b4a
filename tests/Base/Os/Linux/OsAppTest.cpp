#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/Os/Linux/OsAppLocal.h"
#include "Base/Os/OsApp.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Support/TempDir.h"

using namespace IOsApp;

// The user folder is process-wide and set once, so each case runs in a child of its own. The child ends
// with 0 when every check held.
static void UserFolderSetTwiceChild(const CTempDir& dir) {
    std::u16string first = dir.FileW("a/b/first");
    std::u16string second = dir.FileW("second");
    OsSetUserFolder(u""); // an empty path sets nothing
    OsSetUserFolder(first.c_str());
    OsSetUserFolder(second.c_str());
    char16_t folder[MAX_PATH];
    OsGetUserFolder(MAX_PATH, folder);
    bool ok = first == folder && std::filesystem::is_directory(dir.File("a/b/first")) &&
              !std::filesystem::exists(dir.File("second"));
    exit(ok ? 0 : 1);
}

static void UserFolderDefaultChild() {
    char16_t programDir[MAX_PATH];
    PathGetProgramDir(programDir, MAX_PATH);
    char16_t folder[MAX_PATH];
    OsGetUserFolder(MAX_PATH, folder);
    unsigned length = StrLen(folder);
    bool ok = !StrCmp(folder, programDir) && length && folder[length - 1] == u'/';
    // The program folder stays the user folder for good.
    OsSetUserFolder(u"/tmp/never-used");
    OsGetUserFolder(MAX_PATH, folder);
    ok = ok && !StrCmp(folder, programDir);
    exit(ok ? 0 : 1);
}

TEST(OsAppDeathTest, UserFolderKeepsTheFirstAndCreatesIt) {
    CTempDir dir;
    EXPECT_EXIT(UserFolderSetTwiceChild(dir), ::testing::ExitedWithCode(0), "");
}

TEST(OsAppDeathTest, UserFolderDefaultsToTheProgramFolder) {
    EXPECT_EXIT(UserFolderDefaultChild(), ::testing::ExitedWithCode(0), "");
}

// The folders a run made for the user's files (the personal folder and the user folder below it) go again at its
// end while they are empty, deepest first; a folder that holds a file stays, and so do its parents.
static void UserFolderMadeEmptyChild(const CTempDir& home, bool write) {
    setenv("HOME", home.Path(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    char16_t personal[MAX_PATH];
    bool ok = PathGetPersonalDir(personal, MAX_PATH) != 0;
    std::u16string user = std::u16string(personal) + u"/Vandrel/Game";
    OsSetUserFolder(user.c_str());
    ok = ok && std::filesystem::is_directory(home.File("Documents/Vandrel/Game"));
    if (write) std::filesystem::create_directory(home.File("Documents/Vandrel/Game/Screens"));
    OsRemoveEmptyMadeFolders();
    ok = ok && std::filesystem::exists(home.File("Documents")) == write &&
         std::filesystem::exists(home.File("Documents/Vandrel/Game/Screens")) == write;
    exit(ok ? 0 : 1);
}

TEST(OsAppDeathTest, EmptyFoldersARunMadeGoAtItsEnd) {
    for (bool write : {false, true}) {
        CTempDir home;
        EXPECT_EXIT(UserFolderMadeEmptyChild(home, write), ::testing::ExitedWithCode(0), "") << write;
    }
}

TEST(OsApp, FpuPrecisionChangesNothing) {
    unsigned bits = OsFpuGetPrecision();
    EXPECT_EQ(OsFpuSetPrecision(bits), bits);
    EXPECT_EQ(OsFpuGetPrecision(), bits);
}

// Every block starts from the same contents and running value, so on sound hardware each check cycle ends
// with the table's value: the table and the arithmetic must agree for all 1,024 cycles.
TEST(OsApp, SelfTestTableMatchesTheArithmetic) {
    std::vector<double> block(SELFTEST_VALUES);
    SelfTestFill(block.data());
    uint32_t running = 0;
    for (unsigned cycle = 0; cycle < SELFTEST_CYCLES; ++cycle) {
        running = SelfTestCheck(block.data(), running);
        ASSERT_EQ(running, SELFTEST_EXPECTED[cycle]) << "cycle " << cycle;
    }
}

TEST(OsApp, SelfTestFaultIsFinal) {
    SelfTestResetForTest();
    // The first call runs 10 steps: the fill pass of all eight blocks, then blocks 0 and 1 of cycle 0.
    ASSERT_EQ(OsHardwareSelfTest(0), 1u);
    double* block = SelfTestBlockForTest(2);
    for (unsigned i = 0; i < SELFTEST_VALUES; ++i)
        block[i] = 1.5; // memory that no longer holds what was written
    EXPECT_EQ(OsHardwareSelfTest(0), 0u);
    EXPECT_EQ(OsHardwareSelfTest(1000), 0u);
    SelfTestResetForTest();
}

TEST(OsApp, SelfTestPassesOnSoundHardware) {
    SelfTestResetForTest();
    for (unsigned call = 0; call < 200; ++call)
        ASSERT_EQ(OsHardwareSelfTest(5), 1u) << "call " << call;
    SelfTestResetForTest();
}

TEST(OsAppDeathTest, HardwareFaultEndsWithCodeOne) {
    OsSetAppCaption("Vandrel");
    EXPECT_EXIT(OsHardwareFault(), ::testing::ExitedWithCode(1),
                "Vandrel detected a possible hardware malfunction\\. This may be due to a faulty or overheating "
                "processor or memory chip\\. The application will now terminate\\.");
}
