/*
 * Runs the installer's steps against a throwaway home folder and machine registry, then reads the
 * results back as files, registry values and message boxes. Most tests share a fixture that points
 * the environment and the machine scope into a temporary folder; its Install also releases the
 * mutex that a finished install still holds. The main tests go through a full install and
 * uninstall, once for the machine and once for the user. The others cover rollback after a failed
 * write, a single registry task, starting programs, and the text table. Texts, environment and
 * machine scope are process-wide, so they must be set before the installer is called.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Base/Os/Linux/Install/InTestTexts.h"
#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/Linux/Install/InstallLocal.h"
#include "Base/Os/Linux/OsPatchLocal.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Str.h"
#include "Platform/MessageBox/MsgBox.h"
#include "Platform/Registry/Reg.h"
#include "Platform/Window/Wnd.h"
#include "Support/TempDir.h"

namespace {

// The program to be installed: a script that does nothing and ends with 0, so starting the
// installed file has no effect on a test.
const std::string kProgram = "#!/bin/sh\nexit 0\n";

// A missing file reads as an empty string, so a comparison with expected contents fails without an
// exception.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Narrow(const char16_t* text) {
    // One UTF-16 unit takes at most three bytes in UTF-8 (a surrogate pair takes four for its
    // two), so a text of MAX_PATH units with its terminator fits.
    char narrow[MAX_PATH * 3];
    StrToUtf8(narrow, sizeof narrow, text);
    return narrow;
}

// A value of the install key or of the uninstall entry; "-" when the key is missing.
std::string Value(HOsRegKey root, const char16_t* keyName, const char16_t* value) {
    HOsRegKey key = OsRegOpenKey(root, keyName, OS_REG_ACCESS_READ);
    if (!key) return "-";
    char16_t text[MAX_PATH];
    OsRegReadString(key, value, MAX_PATH, text);
    OsRegClose(key);
    return Narrow(text);
}

// Opens the key for reading instead of creating it, so that asking leaves no key behind.
bool KeyExists(HOsRegKey root, const char16_t* keyName) {
    HOsRegKey key = OsRegOpenKey(root, keyName, OS_REG_ACCESS_READ);
    OsRegClose(key);
    return key != nullptr;
}

// "Quillmere" is a level of its own above the product's key, and the tests expect an uninstall to
// remove it too. The uninstall entry sits among those of other programs, so only its last level
// may go.
constexpr const char16_t* kInstallKey = u"Software\\Quillmere\\Vandrel";
constexpr const char16_t* kUninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vandrel";

// A home folder of its own (user registry, application entries, desktop, runtime folder) and a machine
// scope that can be written or not.
class InstallTest : public ::testing::Test {
protected:
    // "home/opt" is made but "Vandrel" below it is not: the install has to create that folder, and
    // the tests can tell whether it was removed again.
    void SetUp() override {
        SetInstallTexts();
        std::filesystem::create_directories(File("home/Desktop"));
        std::filesystem::create_directories(File("machine"));
        std::filesystem::create_directories(File("home/opt"));
        setenv("HOME", File("home").c_str(), 1);
        setenv("XDG_DESKTOP_DIR", File("home/Desktop").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", m_dir.Path(), 1);
        // Without these two variables the defaults below HOME apply, such as .local/share, where
        // the application entries are looked for.
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        UseMachine(true);
    }
    void TearDown() override { RegSetMachineFolderForTest(nullptr); }

    // The machine scope is made unwritable by naming a folder that doesn't exist. Taking away
    // permissions would not stop a test run as root.
    void UseMachine(bool writable) {
        std::u16string folder = m_dir.FileW(writable ? "machine" : "missing");
        RegSetMachineFolderForTest(folder.c_str());
    }
    std::string File(const char* name) const { return m_dir.File(name); }
    std::string Exe() const { return File("home/opt/Vandrel/Vd"); }
    // The same path as Exe, in the UTF-16 form that the installer's calls take.
    std::u16string ExeW() const { return m_dir.FileW("home/opt/Vandrel/Vd"); }

    void Install() {
        // A failing ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_EQ(InRunInstall(kProgram.data(), (unsigned)kProgram.size(), ExeW().c_str(), false), 1u);
        // The handed-over copy waits for the mutex that the installing process keeps until it ends.
        IOsPatch::Unlock();
    }

    CTempDir m_dir;
};

TEST_F(InstallTest, InstallsForTheMachineAndUninstallsEverything) {
    // -1 is the answer as long as no installation is recorded, and it must come back after the
    // uninstall.
    EXPECT_EQ(InGetTerritory(), -1);
    Install();

    EXPECT_EQ(ReadFile(Exe()), kProgram);
    struct stat st;
    ASSERT_EQ(stat(Exe().c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    // 0022 are the write bits of the group and of others.
    EXPECT_EQ(st.st_mode & 0022, 0u) << "never writable for everyone";
    // "Src" names the file that the installation was started from, which here is the test program
    // itself.
    char16_t program[MAX_PATH];
    PathGetProgramPath(program, MAX_PATH);
    EXPECT_EQ(Value(OS_REG_LOCAL_MACHINE, kInstallKey, u"Path"), Exe());
    EXPECT_EQ(Value(OS_REG_LOCAL_MACHINE, kInstallKey, u"Src"), Narrow(program));
    EXPECT_EQ(Value(OS_REG_LOCAL_MACHINE, kUninstallKey, u"DisplayName"), "Vandrel");
    // The quotes keep a path with spaces in one piece, apart from the -uninstall switch.
    EXPECT_EQ(Value(OS_REG_LOCAL_MACHINE, kUninstallKey, u"UninstallString"), "\"" + Exe() + "\" -uninstall");
    EXPECT_FALSE(KeyExists(OS_REG_CURRENT_USER, u"Software\\Quillmere")) << "the machine scope was settled";

    std::string entries = File("home/.local/share/applications/Vandrel/");
    EXPECT_EQ(ReadFile(entries + "Vandrel.desktop"),
              "[Desktop Entry]\nType=Application\nName=Vandrel\nExec=\"" + Exe() + "\"\n");
    // Text 11 is the web site's address and text 12 the support site's; the names of their entries
    // are texts 9 and 10.
    EXPECT_EQ(ReadFile(entries + "Vandrel Web Site.desktop"),
              std::string("[Desktop Entry]\nType=Link\nName=Vandrel Web Site\nURL=") + InStrGet(11) + "\n");
    EXPECT_NE(ReadFile(entries + "Vandrel Support Web Site.desktop").find(std::string("URL=") + InStrGet(12)),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(File("home/Desktop/Vandrel.desktop")));

    char16_t path[MAX_PATH];
    EXPECT_EQ(InGetInstallPath(MAX_PATH, path), 1u);
    EXPECT_EQ(Narrow(path), Exe());
    InSetTerritory(3);
    InSetChapter(2);
    EXPECT_EQ(InGetTerritory(), 3);
    // The chapter's number is part of the value's name, and the value itself reads "1": chapter 2
    // gives "Chapter 2" = "1".
    EXPECT_EQ(Value(OS_REG_LOCAL_MACHINE, kInstallKey, u"Chapter 2"), "1");

    // The archive, the patch copy and the logs go with the installation.
    std::ofstream(File("home/opt/Vandrel/Vd.dat")) << "archive";
    std::ofstream(File("home/opt/Vandrel/Vd.tmp")) << "copy";
    std::ofstream(File("home/opt/Vandrel/Vd.log")) << "log";
    InUninstall();
    EXPECT_FALSE(std::filesystem::exists(File("home/opt/Vandrel")));
    EXPECT_FALSE(std::filesystem::exists(entries + "Vandrel.desktop"));
    EXPECT_FALSE(std::filesystem::exists(entries + "Vandrel Web Site.desktop"));
    EXPECT_FALSE(std::filesystem::exists(File("home/Desktop/Vandrel.desktop")));
    // The level above the product's key has to go too, since nothing else is left in it.
    EXPECT_FALSE(KeyExists(OS_REG_LOCAL_MACHINE, u"Software\\Quillmere"));
    EXPECT_FALSE(KeyExists(OS_REG_LOCAL_MACHINE, kUninstallKey));
    EXPECT_EQ(InGetInstallPath(MAX_PATH, path), 0u);
    EXPECT_EQ(InGetTerritory(), -1);
    const char16_t* text;
    const char16_t* caption;
    uint32_t owner;
    // The uninstall reports its success in a message box with the product's name as the caption.
    MsgBoxGetLastForTest(&text, &caption, &owner);
    EXPECT_EQ(std::u16string(text), u"Uninstall Successful");
    EXPECT_EQ(std::u16string(caption), u"Vandrel");
}

// Without rights for the machine the installation goes on for the user, and the values follow it.
TEST_F(InstallTest, GoesOnForTheUserWhenTheMachineIsNotWritable) {
    UseMachine(false);
    // Both calls come before there is an installation to hold their values, so the territory still
    // reads -1 afterwards.
    InSetTerritory(5);
    InSetChapter(1);
    EXPECT_EQ(InGetTerritory(), -1) << "nothing is written without an installation";
    Install();
    EXPECT_EQ(Value(OS_REG_CURRENT_USER, kInstallKey, u"Path"), Exe());
    EXPECT_EQ(Value(OS_REG_CURRENT_USER, kUninstallKey, u"DisplayName"), "Vandrel");
    EXPECT_EQ(Value(OS_REG_LOCAL_MACHINE, kInstallKey, u"Path"), "-");
    // After the install the same call takes effect, and it writes to the user scope that the
    // installation settled on.
    InSetChapter(4);
    EXPECT_EQ(Value(OS_REG_CURRENT_USER, kInstallKey, u"Chapter 4"), "1");

    InUninstall();
    EXPECT_FALSE(KeyExists(OS_REG_CURRENT_USER, u"Software\\Quillmere"));
    EXPECT_FALSE(KeyExists(OS_REG_CURRENT_USER, kUninstallKey));
    EXPECT_FALSE(std::filesystem::exists(Exe()));
}

// The executable cannot be written past 64 KiB: the install undoes itself, the folder it made included,
// and leaves the folder that was there before.
void FailedExecutableChild(const std::u16string& exe, const std::string& opt) {
    // Going past the limit raises SIGXFSZ, which would end the process. With the signal ignored
    // the write fails with an error, and the installer gets the chance to undo its work.
    signal(SIGXFSZ, SIG_IGN);
    // The hard limit is lowered as well, and an unprivileged process can't raise it again, so this
    // must only run in a child process.
    rlimit limit = {65536, 65536};
    setrlimit(RLIMIT_FSIZE, &limit);
    // 17 bytes of script and 200,000 more make 200,017, well past the limit of 65,536, so the
    // write begins and then breaks off.
    std::string big = kProgram + std::string(200000, '#');
    // The install has to come first: the conditions after it look at what is left behind, and they
    // run from left to right.
    bool ok = InRunInstall(big.data(), (unsigned)big.size(), exe.c_str(), false) == 0 &&
              !std::filesystem::exists(opt + "/Vandrel") && std::filesystem::exists(opt) &&
              !KeyExists(OS_REG_LOCAL_MACHINE, u"Software\\Quillmere") &&
              !KeyExists(OS_REG_CURRENT_USER, u"Software\\Quillmere");
    // Ends the child at once, without the exit handlers it took over from the test program.
    _exit(ok ? 0 : 1);
}

TEST_F(InstallTest, FailedExecutableRemovesTheFolderAgain) {
    // EXPECT_EXIT runs the call in a child process, so the file size limit and the ignored signal
    // don't reach the other tests.
    EXPECT_EXIT(FailedExecutableChild(ExeW(), File("home/opt")), ::testing::ExitedWithCode(0), "");
}

// A number task writes its value into a key it creates, and undoing it removes both; a key that was there stays.
TEST_F(InstallTest, NumberTaskWritesAndUndoes) {
    const char16_t* key = u"Software\\Quillmere\\Numbers";
    InTaskRegNumber task(IInstall::TASK_USER, OS_REG_CURRENT_USER, key, u"Territory", 7);
    ASSERT_TRUE(task.Do());
    HOsRegKey opened = OsRegOpenKey(OS_REG_CURRENT_USER, key, OS_REG_ACCESS_READ);
    uint32_t number = 0;
    EXPECT_EQ(OsRegReadDword(opened, u"Territory", &number), 1u);
    EXPECT_EQ(number, 7u);
    OsRegClose(opened);
    // The task has to know whether Do created the key. Here it did, so the key goes together with
    // the value.
    task.Undo();
    EXPECT_FALSE(KeyExists(OS_REG_CURRENT_USER, key));

    const char16_t* existing = u"Software\\Quillmere\\Kept";
    // Creates the key and closes it at once; it stays in the registry, so the second task finds it
    // there.
    OsRegClose(OsRegCreateKey(OS_REG_CURRENT_USER, existing, OS_REG_ACCESS_ALL));
    InTaskRegNumber kept(IInstall::TASK_USER, OS_REG_CURRENT_USER, existing, u"Chapter", 1);
    ASSERT_TRUE(kept.Do());
    kept.Undo();
    EXPECT_TRUE(KeyExists(OS_REG_CURRENT_USER, existing));
    // Reading gives 0 for a missing value, so the check shows that Undo removed the value although
    // the key stayed.
    uint32_t chapter = 5;
    opened = OsRegOpenKey(OS_REG_CURRENT_USER, existing, OS_REG_ACCESS_READ);
    EXPECT_EQ(OsRegReadDword(opened, u"Chapter", &chapter), 0u);
    OsRegClose(opened);
}

// "open" of a program starts it with its parameters in the folder and keeps its process when asked; "runas" is
// declined.
TEST_F(InstallTest, ShellExecuteStartsProgramsAndDeclinesElevation) {
    std::string script = File("tool.sh");
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete before it is started. It writes to its working directory, so where ran.txt turns up
    // shows which folder it was started in.
    std::ofstream(script) << "#!/bin/sh\necho \"$PWD|$1|$2\" > \"$PWD/ran.txt\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(File("work"));
    std::u16string file = m_dir.FileW("tool.sh");
    std::u16string folder = m_dir.FileW("work");
    InShellExecuteInfo cmd = {};
    // IN_SEE_MASK_NOCLOSEPROCESS asks for the process to be kept in the record; the test needs it
    // for waitpid.
    cmd.mask = IN_SEE_MASK_UNICODE | IN_SEE_MASK_NOCLOSEPROCESS | IN_SEE_MASK_FLAG_NO_UI | IN_SEE_MASK_NO_CONSOLE;
    cmd.verb = u"open";
    cmd.file = file.c_str();
    // The quotes group words as on a command line: the script gets "two words" as $1 and "last" as
    // $2.
    cmd.parameters = u"\"two words\" last";
    cmd.directory = folder.c_str();
    ASSERT_TRUE(InShellExecuteEx(&cmd));
    ASSERT_GT(cmd.process, 0);
    int status = 0;
    // Waits for the script to end, since ran.txt may not be complete before that, and collects the
    // child.
    ASSERT_EQ(waitpid(cmd.process, &status, 0), cmd.process);
    // The path is made canonical because the shell may report its folder with symbolic links
    // resolved.
    EXPECT_EQ(ReadFile(File("work/ran.txt")), std::filesystem::canonical(File("work")).string() + "|two words|last\n");

    // The record still holds the process of the first start, so the 0 checked below shows that a
    // declined call clears it.
    cmd.verb = u"runas";
    EXPECT_FALSE(InShellExecuteEx(&cmd));
    EXPECT_EQ(cmd.process, 0);
    EXPECT_EQ(OsGetLastError(), OsErrorFromErrno(ECANCELED));
}

// The checks run in a fixed order: the mask is looked at before the verb, so the first call stops
// at the mask and the second, with the mask set, gets as far as the missing verb. The messages use
// the names fMask and lpVerb, not those of the record's fields here.
TEST(InstallDeathTest, ShellExecuteChecksItsRecord) {
    InShellExecuteInfo cmd = {};
    cmd.verb = u"open";
    cmd.file = u"/bin/true";
    EXPECT_DEATH(InShellExecuteEx(&cmd), "Assertion: cmd->fMask & SEE_MASK_UNICODE\n");
    cmd.mask = IN_SEE_MASK_UNICODE;
    cmd.verb = nullptr;
    EXPECT_DEATH(InShellExecuteEx(&cmd), "Assertion: cmd->lpVerb\n");
    EXPECT_DEATH(InShellExecuteEx(nullptr), "Assertion: cmd\n");
}

// Text index 3 becomes the window's title; an item of a dialog is left out, the title stays.
TEST(Install, DialogTextsSetTheWindowTitle) {
    SetInstallTexts();
    WndUseHeadless();
    uint32_t window = WndCreate(
        u"untitled", 0, 0, 0, 100, 100, [](uint32_t, uint32_t, uint32_t, uint32_t) -> uintptr_t { return 0; }, 0);
    ASSERT_NE(window, 0u);
    // The two arrays belong together by position: item 0, the window itself, gets text 3, and item
    // 101 gets text 1. If the second pair also reached the window, the title would end up as
    // "&Location".
    const unsigned items[] = {0, 101};
    const unsigned texts[] = {3, 1};
    InStrSetDialogTexts(window, 2, items, texts);
    char16_t title[64];
    OsGetWindowText(window, title, 64);
    EXPECT_EQ(std::u16string(title), u"Select installation folder");
    WndDestroy(window);
}

// IN_STRINGS is the first index past the end of the table. The parentheses are escaped because the
// expected message is a regular expression.
TEST(InstallDeathTest, TextIndexIsChecked) {
    EXPECT_DEATH(InStrGet(IN_STRINGS), "index < arrsize\\(s_installStrings\\)");
}

} // namespace
