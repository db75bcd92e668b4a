/*
 * Checks the registry calls that keep keys and values in files on Linux, one store for the machine
 * and one for the user. The fixture points both at a temporary folder before each test and undoes
 * this afterwards, so the real home and machine folders stay out of it. Tests go through handles:
 * create or open a key, write or read values by name, then close it, often reopening to show that
 * the data reached the store. Failures appear as null handles, empty strings, zero results or the
 * last error number, while the death tests at the end cover arguments that stop the process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Base/Os/OsPath.h"
#include "Base/Os/OsReg.h"
#include "Base/Rtl/Log.h"
#include "Platform/Registry/Reg.h"
#include "Support/LogCount.h"
#include "Support/TempDir.h"

namespace {

// Both stores inside a temporary folder: the machine's in "machine/", the user's under "home/".
class OsRegTest : public ::testing::Test {
protected:
    // Runs before each test. The old environment is copied first, since the changes below
    // overwrite it. XDG_CONFIG_HOME has to be unset, not just changed, so that the user's store
    // falls back to ".config" under HOME, which is where UserStore() looks.
    void SetUp() override {
        Keep("HOME", &m_home);
        Keep("XDG_CONFIG_HOME", &m_config);
        mkdir(m_dir.File("machine").c_str(), 0755);
        mkdir(m_dir.File("home").c_str(), 0755);
        setenv("HOME", m_dir.File("home").c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        RegSetMachineFolderForTest(m_dir.FileW("machine/").c_str());
    }
    // The machine folder, the ANSI mode and the environment belong to the whole process, so
    // whatever is left set here would reach the next test. GoogleTest calls this even when an
    // ASSERT or a skip ends a test early, which is why the resets are not in the test bodies.
    void TearDown() override {
        RegSetMachineFolderForTest(nullptr);
        OsRegSetAnsiMode(false);
        Restore("HOME", m_home);
        Restore("XDG_CONFIG_HOME", m_config);
    }
    // Copies the variable with a "=" in front, so that set-but-empty differs from unset: an empty
    // HOME is kept as "=", a missing one as "". The copy is needed because a later setenv may
    // invalidate the pointer from getenv.
    static void Keep(const char* name, std::string* value) {
        const char* set = getenv(name);
        *value = set ? std::string(1, '=') + set : "";
    }
    // Reverses Keep(): an empty string removes the variable, anything else is set again from its
    // second character on, past the "=".
    static void Restore(const char* name, const std::string& value) {
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str() + 1, 1);
    }
    std::string UserStore() const { return m_dir.File("home/.config/Vandrel/Registry.dat"); }

    CTempDir m_dir;
    std::string m_home; // "=value", or empty when unset
    std::string m_config;
};

// Reads into a local buffer and returns a copy. The "?" marks the buffer as untouched, so
// comparing with an empty string proves that the call wrote a terminator and did not merely leave
// the buffer alone. The chars argument must not exceed MAX_PATH, the real size of the buffer.
std::u16string ReadString(HOsRegKey key, const char16_t* name, unsigned chars = MAX_PATH) {
    char16_t buffer[MAX_PATH];
    buffer[0] = u'?';
    OsRegReadString(key, name, chars, buffer);
    return buffer;
}

// Reading a store that was never written leaves nothing behind in its folder, not even a lock file, and makes no
// folder for the user's store.
TEST_F(OsRegTest, ReadOfAMissingStoreMakesNoFile) {
    EXPECT_FALSE(OsRegOpenKey(OS_REG_LOCAL_MACHINE, u"Software\\Quillmere\\Vandrel", OS_REG_ACCESS_READ));
    // rmdir succeeds only on an empty folder, so its result doubles as the check that no file was
    // left.
    EXPECT_EQ(rmdir(m_dir.File("machine").c_str()), 0); // empty
    EXPECT_FALSE(OsRegOpenKey(OS_REG_CURRENT_USER, u"Software\\Quillmere\\Vandrel", OS_REG_ACCESS_READ));
    EXPECT_EQ(rmdir(m_dir.File("home").c_str()), 0); // no ".config"
}

// Writes through one handle and reads through another, opened with different letter case, so both
// key and value names must match without regard to case. The empty name is a value of its own, and
// the number has its top bit set to show that all 32 bits survive.
TEST_F(OsRegTest, ValuesKeepTheirTypes) {
    HOsRegKey key = OsRegCreateKey(OS_REG_CURRENT_USER, u"Software\\Quillmere\\Vandrel", OS_REG_ACCESS_ALL);
    ASSERT_TRUE(key);
    OsRegWriteString(key, u"Path", u"/opt/vandrel/Vandrel");
    OsRegWriteDword(key, u"Territory", 0x80000002);
    OsRegWriteString(key, u"", u"default");
    OsRegClose(key);

    key = OsRegOpenKey(OS_REG_CURRENT_USER, u"software\\QUILLMERE\\vandrel", OS_REG_ACCESS_READ);
    ASSERT_TRUE(key);
    EXPECT_EQ(ReadString(key, u"path"), u"/opt/vandrel/Vandrel");
    EXPECT_EQ(ReadString(key, u""), u"default");
    // Starting from 7 tells a result that was set to zero from one that was never written.
    uint32_t number = 7;
    EXPECT_EQ(OsRegReadDword(key, u"Territory", &number), 1u);
    EXPECT_EQ(number, 0x80000002u);

    // The wrong type, a missing value or a buffer too short read as nothing.
    number = 7;
    EXPECT_EQ(OsRegReadDword(key, u"Path", &number), 0u);
    EXPECT_EQ(number, 0u);
    number = 7;
    EXPECT_EQ(OsRegReadDword(key, u"Missing", &number), 0u);
    EXPECT_EQ(number, 0u);
    EXPECT_EQ(ReadString(key, u"Territory"), u"");
    EXPECT_EQ(ReadString(key, u"Missing"), u"");
    EXPECT_EQ(ReadString(key, u"Path", 21), u"/opt/vandrel/Vandrel"); // exactly room for the terminator
    // The text has 20 characters, so 20 leaves no room for the terminator. The result is then
    // empty, not cut short.
    EXPECT_EQ(ReadString(key, u"Path", 20), u"");
    OsRegClose(key);

    // A null key reads as nothing and leaves the number alone.
    number = 7;
    EXPECT_EQ(OsRegReadDword(nullptr, u"Territory", &number), 0u);
    EXPECT_EQ(number, 7u);
    EXPECT_EQ(ReadString(nullptr, u"Path"), u"");

    // The store may be read and written by its owner alone.
    struct stat st;
    ASSERT_EQ(stat(UserStore().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(OsRegTest, KeysAndDeletion) {
    EXPECT_FALSE(OsRegOpenKey(OS_REG_LOCAL_MACHINE, u"Software\\Quillmere", OS_REG_ACCESS_READ));
    EXPECT_EQ(OsGetLastError(), 2u);

    // The trailing backslash is accepted and names the same key as the path without it, as the
    // later open shows.
    HOsRegKey parent = OsRegCreateKey(OS_REG_LOCAL_MACHINE, u"Software\\Quillmere\\", OS_REG_ACCESS_ALL);
    ASSERT_TRUE(parent);
    // An open handle can stand in for a root, with the name taken relative to it.
    HOsRegKey child = OsRegCreateKey(parent, u"Vandrel", OS_REG_ACCESS_ALL);
    ASSERT_TRUE(child);
    OsRegWriteString(child, u"Path", u"x");
    OsRegWriteString(child, u"Src", u"y");
    OsRegDeleteValue(child, u"Src");
    EXPECT_EQ(ReadString(child, u"Src"), u"");
    EXPECT_EQ(ReadString(child, u"Path"), u"x");

    // A key with sub-keys stays; deleting the leaf takes its values along.
    OsRegDeleteKey(OS_REG_LOCAL_MACHINE, u"Software\\Quillmere");
    HOsRegKey again = OsRegOpenKey(OS_REG_LOCAL_MACHINE, u"Software\\Quillmere", OS_REG_ACCESS_READ);
    EXPECT_TRUE(again);
    OsRegClose(again);
    OsRegDeleteKey(parent, u"Vandrel");
    EXPECT_FALSE(OsRegOpenKey(parent, u"Vandrel", OS_REG_ACCESS_READ));
    // The deleted key's handle writes nothing and does not bring the key back.
    OsRegWriteString(child, u"Path", u"z");
    EXPECT_FALSE(OsRegOpenKey(parent, u"Vandrel", OS_REG_ACCESS_READ));
    OsRegClose(child);
    // With its only sub-key gone the parent can now be deleted, even though a handle to it is
    // still open. That handle is closed afterwards all the same.
    OsRegDeleteKey(OS_REG_LOCAL_MACHINE, u"Software\\Quillmere");
    EXPECT_FALSE(OsRegOpenKey(OS_REG_LOCAL_MACHINE, u"Software\\Quillmere", OS_REG_ACCESS_READ));
    OsRegClose(parent);

    // Null keys are ignored.
    OsRegDeleteKey(nullptr, u"Software");
    OsRegDeleteValue(nullptr, u"Path");
    OsRegWriteString(nullptr, u"Path", u"x");
    OsRegWriteDword(nullptr, u"Path", 1);
    OsRegClose(nullptr);

    // The scopes are apart.
    HOsRegKey user = OsRegCreateKey(OS_REG_CURRENT_USER, u"Software", OS_REG_ACCESS_ALL);
    EXPECT_TRUE(user);
    OsRegClose(user);
    // The machine's "Software" was created on the way to "Software\Quillmere\" above and outlived
    // the deletion of the key below it.
    HOsRegKey machine = OsRegOpenKey(OS_REG_LOCAL_MACHINE, u"Software", OS_REG_ACCESS_READ);
    EXPECT_TRUE(machine);
    OsRegClose(machine);
}

TEST_F(OsRegTest, ReadOnlyKeyRefusesWrites) {
    HOsRegKey key = OsRegCreateKey(OS_REG_LOCAL_MACHINE, u"Software\\Vandrel", OS_REG_ACCESS_ALL);
    OsRegWriteString(key, u"Path", u"old");
    OsRegClose(key);

    key = OsRegOpenKey(OS_REG_LOCAL_MACHINE, u"Software\\Vandrel", OS_REG_ACCESS_READ);
    // The access given at opening decides, not the rights on the file: the same store took a write
    // a moment ago. The refusal shows in the last error, and the old value stays.
    OsRegWriteString(key, u"Path", u"new");
    EXPECT_EQ(OsGetLastError(), 4u);
    EXPECT_EQ(ReadString(key, u"Path"), u"old");
    OsRegClose(key);
}

TEST_F(OsRegTest, UnwritableMachineScopeIsStillRead) {
    HOsRegKey key = OsRegCreateKey(OS_REG_LOCAL_MACHINE, u"Software\\Vandrel", OS_REG_ACCESS_ALL);
    OsRegWriteString(key, u"Path", u"old");
    OsRegClose(key);
    if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    // A limited account: the machine's folder cannot be written, but its values can still be read.
    ASSERT_EQ(chmod(m_dir.File("machine").c_str(), 0555), 0);
    EXPECT_FALSE(OsRegCreateKey(OS_REG_LOCAL_MACHINE, u"Software\\Other", OS_REG_ACCESS_ALL));
    EXPECT_EQ(OsGetLastError(), 4u);
    // Asking for full access fails at the open itself, even for an existing key, so a caller that
    // only needs values must ask for read access.
    EXPECT_FALSE(OsRegOpenKey(OS_REG_LOCAL_MACHINE, u"Software\\Vandrel", OS_REG_ACCESS_ALL));
    key = OsRegOpenKey(OS_REG_LOCAL_MACHINE, u"Software\\Vandrel", OS_REG_ACCESS_READ);
    EXPECT_EQ(ReadString(key, u"Path"), u"old");
    OsRegClose(key);
    // Entries in a folder can be removed only while it is writable, so the mode is put back before
    // the temporary folder is done with.
    chmod(m_dir.File("machine").c_str(), 0755);
}

// The lookup takes a program name and finds its key under "Software", first in the machine's
// store, then in the user's. The steps go from neither key, to the user's alone, to both.
TEST_F(OsRegTest, ProgramStringPrefersTheMachine) {
    char16_t text[MAX_PATH] = u"?";
    OsRegReadProgramString(u"Vandrel", u"Path", text, MAX_PATH);
    EXPECT_EQ(std::u16string(text), u"");

    HOsRegKey user = OsRegCreateKey(OS_REG_CURRENT_USER, u"Software\\Vandrel", OS_REG_ACCESS_ALL);
    OsRegWriteString(user, u"Path", u"user");
    OsRegClose(user);
    OsRegReadProgramString(u"Vandrel", u"Path", text, MAX_PATH);
    EXPECT_EQ(std::u16string(text), u"user");

    // Once the machine has the key, its value (even none) is the answer.
    HOsRegKey machine = OsRegCreateKey(OS_REG_LOCAL_MACHINE, u"Software\\Vandrel", OS_REG_ACCESS_ALL);
    // The machine's key exists but has no "Path" yet, so the answer is empty although the user's
    // store still holds "user".
    OsRegReadProgramString(u"Vandrel", u"Path", text, MAX_PATH);
    EXPECT_EQ(std::u16string(text), u"");
    OsRegWriteString(machine, u"Path", u"machine");
    OsRegClose(machine);
    OsRegReadProgramString(u"Vandrel", u"Path", text, MAX_PATH);
    EXPECT_EQ(std::u16string(text), u"machine");
}

// The size passed in counts UTF-16 units normally and UTF-8 bytes in ANSI mode, terminator
// included. The word has 4 units but 5 bytes, so it needs 5 in the first case and 6 in the second.
// The text itself comes back as UTF-16 either way, and the switch acts on a key that is already
// open.
TEST_F(OsRegTest, AnsiModeMeasuresStringsInBytes) {
    HOsRegKey key = OsRegCreateKey(OS_REG_CURRENT_USER, u"Software", OS_REG_ACCESS_ALL);
    OsRegWriteString(key, u"Name", u"caf\u00e9"); // five bytes of UTF-8
    EXPECT_EQ(ReadString(key, u"Name", 5), u"caf\u00e9");
    OsRegSetAnsiMode(true);
    EXPECT_EQ(ReadString(key, u"Name", 5), u"");
    EXPECT_EQ(ReadString(key, u"Name", 6), u"caf\u00e9");
    OsRegClose(key);
}

TEST_F(OsRegTest, DamagedStoreIsReadAsEmptyAndKeptAside) {
    HOsRegKey key = OsRegCreateKey(OS_REG_CURRENT_USER, u"Software", OS_REG_ACCESS_ALL);
    OsRegWriteString(key, u"Path", u"x");
    OsRegClose(key);
    // Cut the file inside its last record.
    ASSERT_EQ(truncate(UserStore().c_str(), 30), 0);

    // Counting has to begin before the open that meets the damage. At least one error is expected,
    // as the exact number of messages is not part of the rule.
    CLogCount errors(LOG_TYPE_ERROR);
    EXPECT_FALSE(OsRegOpenKey(OS_REG_CURRENT_USER, u"Software", OS_REG_ACCESS_READ));
    EXPECT_GE(errors.Count(), 1u);
    // Creating a key works again after the damage and starts a fresh store. The size of 30 below
    // shows that the ".bad" file is the cut one, not the new one.
    key = OsRegCreateKey(OS_REG_CURRENT_USER, u"Software", OS_REG_ACCESS_ALL);
    ASSERT_TRUE(key);
    OsRegClose(key);
    struct stat st;
    ASSERT_EQ(stat((UserStore() + ".bad").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 30);
}

// Each statement runs in a child process that must die with the given text in its error output. A
// null key is fatal when opening, yet merely reads as nothing in the read calls, so there it is
// the zero size or the null result that must be caught, before the key is looked at.
TEST(OsRegDeathTest, NullArgumentsAreFatal) {
    char16_t text[4];
    EXPECT_DEATH(OsRegOpenKey(nullptr, u"Software", OS_REG_ACCESS_READ), "Assertion: key");
    EXPECT_DEATH(OsRegCreateKey(OS_REG_CURRENT_USER, nullptr, OS_REG_ACCESS_READ), "keyName");
    EXPECT_DEATH(OsRegReadString(nullptr, u"Path", 0, text), "chars");
    EXPECT_DEATH(OsRegReadDword(nullptr, u"Path", nullptr), "result");
    EXPECT_DEATH(OsRegReadProgramString(u"Vandrel", u"Path", text, 0), "chars");
}

} // namespace
