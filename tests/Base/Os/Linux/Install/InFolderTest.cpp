/*
 * Checks the folder step of the installer: testing a typed folder, proposing a default one and
 * letting the user choose one. Tests that judge a folder go through the fixture's Test, which runs
 * InTestFolder on a path below a temporary folder and hands back the message box it raised, if one
 * appeared. The free disk space is faked through a process-wide override that each test sets up
 * and resets. The two choosing tests change PATH, HOME or DISPLAY to steer InChooseFolder either
 * to a fake desktop picker or to the program's own tree, which is fed with posted window messages.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/Os/Linux/Install/InFolder.h"
#include "Base/Os/Linux/Install/InTestTexts.h"
#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/Linux/Install/InstallLocal.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Str.h"
#include "Platform/Dialog/Dlg.h"
#include "Platform/MessageBox/MsgBox.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"
#include "Support/TempDir.h"

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Takes the wording from the same function that the message boxes are expected to use, so the
// tests don't depend on how the system phrases an error.
std::u16string SystemText(unsigned error) {
    char16_t text[256];
    OsFormatError(error, 256, text);
    return text;
}

class InFolderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SetInstallTexts(); }
    // Room enough whatever the build machine's disk holds; the space tests set their own.
    void SetUp() override { InSetDiskFreeSpaceForTest(UINT64_MAX - 1); }
    // The override outlives a test, so it is put back to UINT64_MAX, the one value that SetUp
    // stays clear of by passing one less.
    void TearDown() override { InSetDiskFreeSpaceForTest(UINT64_MAX); }

    // The message box that InTestFolder showed, or "" when it showed none.
    std::u16string Test(const std::u16string& folder, unsigned* result, uint32_t owner = 0) {
        // InTestFolder gets this buffer instead of the caller's string, and a test can look
        // afterwards at what it left there.
        StrCopy(m_path, folder.c_str(), MAX_PATH);
        // The return value changes with each new box. Comparing it before and after the call tells
        // a fresh box from one that an earlier test left behind.
        unsigned before = MsgBoxGetLastForTest(nullptr, nullptr, nullptr);
        *result = InTestFolder(owner, MAX_PATH, m_path);
        const char16_t* text;
        const char16_t* caption;
        if (MsgBoxGetLastForTest(&text, &caption, &m_owner) == before) return u"";
        EXPECT_EQ(std::u16string(caption), u"Invalid folder name");
        return text;
    }

    CTempDir m_dir;
    // The path as InTestFolder left it; the free space test expects it unchanged.
    char16_t m_path[MAX_PATH];
    // The owner window of the last box, which shows that the caller's window is passed on.
    uint32_t m_owner = 0;
};

// The result starts at 1, so the 0 must come from the call. Owner 7 is an arbitrary number that
// has to arrive at the message box unchanged.
TEST_F(InFolderTest, EmptyNameIsInvalid) {
    unsigned result = 1;
    EXPECT_EQ(Test(u"", &result, 7), u"Invalid folder name " + SystemText(3) + u" (3)");
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(m_owner, 7u);
}

TEST_F(InFolderTest, FolderThatCannotBeCreated) {
    int file = open(m_dir.File("file").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    close(file);
    struct Case {
        const char* folder;
        const char16_t* text;
        unsigned error;
    };
    // The first case needs a folder below a regular file, the second needs a folder where that
    // file already is. They give different messages and error codes.
    const Case cases[] = {
        {"file/Vandrel", u"Invalid folder name ", 3}, // a file where a folder should be
        {"file", u"Error: unable to create folder. ", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        unsigned result = 1;
        // Adding the code to '0' gives its digit, such as 3 to "3". This works for one-digit codes
        // only.
        std::u16string expected = c.text + SystemText(c.error) + u" (" + (char16_t)(u'0' + c.error) + u")";
        EXPECT_EQ(Test(m_dir.FileW(c.folder), &result), expected);
        EXPECT_EQ(result, 0u);
    }
    // A failed test must not remove or replace the file that stood in its way.
    EXPECT_TRUE(Exists(m_dir.File("file")));
}

// A megabyte is 1,000,000 bytes here and the available amount is rounded down: 3,599,999,999 bytes
// show as 3599 MB and fail, one byte more makes 3600 MB and passes. In units of 1,048,576 bytes
// the same 3,600,000,000 would be only 3433. The case 1 << 50 has 32 zero low bits, so a free size
// cut to 32 bits would read as 0 and fail.
TEST_F(InFolderTest, FreeSpaceInDecimalMegabytes) {
    struct Case {
        uint64_t freeBytes;
        bool passes;
    };
    const Case cases[] = {
        {3599999999ull, false},
        {3600000000ull, true},
        {0, false},
        {1ull << 50, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freeBytes);
        InSetDiskFreeSpaceForTest(c.freeBytes);
        // Starts at 2, which is neither outcome, so a call that leaves the result alone can't
        // pass.
        unsigned result = 2;
        std::u16string text = Test(m_dir.FileW("a/b"), &result);
        EXPECT_EQ(result, c.passes ? 1u : 0u);
        if (c.passes) {
            EXPECT_EQ(text, u"");
            EXPECT_EQ(std::u16string(m_path), m_dir.FileW("a/b"));
        } else {
            std::u16string required = u"Required:  3600 MB\n    Available: " +
                                      (c.freeBytes ? std::u16string(u"3599") : std::u16string(u"0")) + u" MB";
            EXPECT_NE(text.find(required), std::u16string::npos) << std::string(text.begin(), text.end());
        }
        // Neither "a" nor "b" existed before, and whether the space sufficed or not, the test has
        // to take both away again.
        EXPECT_FALSE(Exists(m_dir.File("a")));
    }
}

// For "empty/new/Vandrel" the last two levels are missing and have to go again after the test.
// "empty" was there before and must stay, although it is empty once more by then.
TEST_F(InFolderTest, RemovesOnlyWhatTheTestCreated) {
    mkdir(m_dir.File("empty").c_str(), 0755);
    mkdir(m_dir.File("full").c_str(), 0755);
    mkdir(m_dir.File("full/inner").c_str(), 0755);
    unsigned result = 0;
    Test(m_dir.FileW("empty/new/Vandrel"), &result);
    EXPECT_EQ(result, 1u);
    EXPECT_TRUE(Exists(m_dir.File("empty")));
    EXPECT_FALSE(Exists(m_dir.File("empty/new")));

    // A folder that was there, empty, stays too.
    Test(m_dir.FileW("full/inner"), &result);
    EXPECT_EQ(result, 1u);
    EXPECT_TRUE(Exists(m_dir.File("full/inner")));
    // The tested folder must not keep a file of this name either.
    EXPECT_FALSE(Exists(m_dir.File("full/inner/_temp$.dat")));
}

TEST_F(InFolderTest, DefaultFolder) {
    // A recorded installation proposes its folder.
    mkdir(m_dir.File("game").c_str(), 0755);
    int file = open(m_dir.File("game/Vandrel").c_str(), O_WRONLY | O_CREAT, 0755);
    ASSERT_GE(file, 0);
    close(file);
    char16_t folder[MAX_PATH];
    char16_t expected[MAX_PATH];
    InSetInstallPathForTest(m_dir.FileW("game/Vandrel").c_str());
    InGetDefaultInstallFolder(MAX_PATH, folder);
    // The recorded path is process-wide, so it is taken back at once; otherwise the second half
    // would still be answered from it.
    InSetInstallPathForTest(u"");
    // The expected folder comes from the same path helper, so the test doesn't settle how the end
    // of the path is written.
    PathRemoveFilename(expected, MAX_PATH, m_dir.FileW("game/Vandrel").c_str());
    EXPECT_EQ(std::u16string(folder), std::u16string(expected));

    // The client itself, not the setup program, proposes its own folder.
    InGetDefaultInstallFolder(MAX_PATH, folder);
    PathGetProgramDir(expected, MAX_PATH);
    EXPECT_EQ(std::u16string(folder), std::u16string(expected));
}

// The desktop's folder picker, found on PATH: a fake one that answers as the script says. It writes a screen of
// warnings first, as pickers do; the folder comes from its output either way.
TEST_F(InFolderTest, PickerAnswersTheChosenFolder) {
    struct Case {
        const char* script;
        unsigned result;
        const char16_t* path;
    };
    // 100,000 bytes are more than a Linux pipe holds by default (65,536), so a picker whose
    // warnings went into an unread pipe would block before it printed the folder. The other two
    // cases show that output counts only with exit code 0 and as an absolute path; otherwise the
    // path passed in stays.
    const Case cases[] = {
        {"head -c 100000 /dev/zero >&2; echo /chosen/folder", 1, u"/chosen/folder"},
        {"echo /ignored; exit 1", 0, u"/start"}, // cancelled
        {"echo relative", 0, u"/start"},
    };
    // Copied into strings because setenv may invalidate the pointers that getenv returned.
    std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    std::string oldDisplay = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    setenv("DISPLAY", ":99", 1);
    // The temporary folder comes first, so the fake wins over an installed zenity. The old entries
    // stay behind it because the script itself needs head.
    setenv("PATH", (m_dir.File("") + ":" + oldPath).c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::string picker = m_dir.File("zenity");
        FILE* file = fopen(picker.c_str(), "w");
        ASSERT_TRUE(file);
        fprintf(file, "#!/bin/sh\n%s\n", c.script);
        // The script has to be written out and closed before InChooseFolder runs it.
        fclose(file);
        chmod(picker.c_str(), 0755);
        char16_t path[MAX_PATH] = u"/start";
        EXPECT_EQ(InChooseFolder(MAX_PATH, path), c.result);
        EXPECT_EQ(std::u16string(path), c.path);
    }
    setenv("PATH", oldPath.c_str(), 1);
    oldDisplay.empty() ? unsetenv("DISPLAY") : setenv("DISPLAY", oldDisplay.c_str(), 1);
}

// One window message to post to the dialog.
struct Input {
    uint32_t message;
    uint32_t wParam;
    uint32_t lParam;
};
// The script hook receives nothing but the dialog, so the current case's messages reach PostInput
// through this pointer. It must be set before InChooseFolder runs.
const std::vector<Input>* s_input;

void PostInput(HDlg dialog) {
    for (const Input& input : *s_input)
        WndHeadlessPost(DlgGetWindow(dialog), input.message, input.wParam, input.lParam);
}

// A key press only: no WM_KEYUP follows and no character is made from it, so a case that types
// text posts WM_CHAR itself.
Input Key(uint32_t key) {
    return {WM_KEYDOWN, key, 0};
}

// Without a desktop picker the program's own tree asks, rooted at the home folder; hidden folders stay out.
TEST_F(InFolderTest, FolderTreeWithoutAPicker) {
    // "b" is made before "a", so finding "a" first in the tree doesn't simply repeat the order of
    // creation.
    for (const char* folder : {"home", "home/b", "home/a", "home/a/inner", "home/.hidden"})
        ASSERT_EQ(mkdir(m_dir.File(folder).c_str(), 0755), 0);
    std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    std::string oldDisplay = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    setenv("HOME", m_dir.File("home").c_str(), 1);
    unsetenv("DISPLAY");
    WndUseHeadless();
    // The click positions below are worked out in pixels for this resolution.
    WndHeadlessSetDpi(96);
    // Dialog units become pixels by 6/4 across and 13/8 down: (128 * 6 / 4, 24 * 13 / 8) is the
    // point (192, 39).
    const uint32_t editCentre = WinMakeLong((6 + 122) * 6 / 4, (17 + 7) * 13 / 8);
    // The third line of the tree: lines of 16 pixels from 2 below its top.
    const uint32_t bLine = WinMakeLong(100, 47 * 13 / 8 + 2 + 2 * 16 + 8);
    const std::u16string home = m_dir.FileW("home");
    const std::u16string start = m_dir.FileW("start");
    struct Case {
        const char* name;
        std::vector<Input> input;
        unsigned result;
        std::u16string path;
    };
    // Nothing is selected at first, so one Down takes the home folder, two take "a" and three take
    // "b"; a fourth stays on "b". Right opens "a" so that the next Down reaches "inner", and Left
    // closes it so that Down goes on to "b". A folder from the tree gets "/Vandrel" appended,
    // while an edited path is taken as typed: Backspace and X turn "start" into "starX". Every way
    // out without a choice gives 0 and leaves the path alone.
    const Case cases[] = {
        {"no input", {}, 0, start},
        {"home", {Key(VK_DOWN), Key(VK_RETURN)}, 1, home + u"/Vandrel"},
        {"first folder", {Key(VK_DOWN), Key(VK_DOWN), Key(VK_RETURN)}, 1, home + u"/a/Vandrel"},
        {"past the end",
         {Key(VK_DOWN), Key(VK_DOWN), Key(VK_DOWN), Key(VK_DOWN), Key(VK_RETURN)},
         1,
         home + u"/b/Vandrel"},
        {"opened",
         {Key(VK_DOWN), Key(VK_DOWN), Key(VK_RIGHT), Key(VK_DOWN), Key(VK_RETURN)},
         1,
         home + u"/a/inner/Vandrel"},
        {"opened and closed",
         {Key(VK_DOWN), Key(VK_DOWN), Key(VK_RIGHT), Key(VK_LEFT), Key(VK_DOWN), Key(VK_RETURN)},
         1,
         home + u"/b/Vandrel"},
        {"edited",
         {{WM_LBUTTONDOWN, 1, editCentre},
          {WM_LBUTTONUP, 0, editCentre},
          Key(VK_BACK),
          {WM_CHAR, 'X', 0},
          Key(VK_RETURN)},
         1,
         m_dir.FileW("starX")},
        {"clicked", {{WM_LBUTTONDOWN, 1, bLine}, {WM_LBUTTONUP, 0, bLine}, Key(VK_RETURN)}, 1, home + u"/b/Vandrel"},
        {"tab to Cancel", {Key(VK_TAB), Key(VK_TAB), Key(VK_SPACE)}, 0, start},
        {"cancelled", {Key(VK_DOWN), Key(VK_DOWN), Key(VK_ESCAPE)}, 0, start},
        {"closed", {Key(VK_DOWN), {WM_CLOSE, 0, 0}}, 0, start},
    };
    InSetFolderDialogScriptForTest(PostInput);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_input = &c.input;
        char16_t path[MAX_PATH];
        StrCopy(path, start.c_str(), MAX_PATH);
        EXPECT_EQ(InChooseFolder(MAX_PATH, path), c.result);
        EXPECT_EQ(std::u16string(path), c.path);
        // Choosing only returns a path; it must not create the folder.
        EXPECT_FALSE(Exists(m_dir.File("home/a/Vandrel")));
    }
    // Taken out while the cases still exist, since s_input points into them.
    InSetFolderDialogScriptForTest(nullptr);
    setenv("HOME", oldHome.c_str(), 1);
    if (!oldDisplay.empty()) setenv("DISPLAY", oldDisplay.c_str(), 1);
}

} // namespace
