#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/Os/Linux/OsInstanceLocal.h"
#include "Base/Os/OsInstance.h"
#include "Base/Rtl/Log.h"
#include "Support/BuildFolder.h"
#include "Support/TempDir.h"

namespace {

constexpr const char* TITLE = "Vandrel Ostrel";

bool s_raised;
// The parent's ends of the pipes of every live instance: a child must not keep them open, or closing them
// would not reach the instance they belong to.
std::vector<int> s_parentEnds;

// The names of the abstract sockets bound now (with "@" for the leading zero byte), as the kernel lists them.
std::vector<std::string> AbstractSockets() {
    std::vector<std::string> names;
    std::ifstream in("/proc/net/unix");
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(" @");
        if (at != std::string::npos) names.push_back(line.substr(at + 1));
    }
    return names;
}

// A display of this test's own: every test run of the user shares the locks' namespace.
std::string Display(const char* number) {
    return "osinstance" + std::to_string(getpid()) + number;
}

// Whether the display's lock (or, with the suffix, its window's record) is bound.
bool DisplayLockHeld(const std::string& display, const char* suffix = "") {
    const std::string name =
        "@Quillmere-" + std::to_string(getuid()) + "/QM-Mutex-Window-Vandrel Ostrel-" + display + suffix;
    const std::vector<std::string> names = AbstractSockets();
    return std::find(names.begin(), names.end(), name) != names.end();
}

void RecordRaise(const char* title) {
    s_raised = !strcmp(title, TITLE);
}

// Another copy of the program: a forked child (of another user when a user id is given) that runs the check,
// reports "<result><failed><raised>" and then obeys commands ('w' show the window, 'h' hide it, each
// acknowledged with 'k') until its pipe closes.
class CInstance {
public:
    explicit CInstance(const char* title, uid_t user = 0) {
        int up[2];
        int down[2];
        if (pipe(up) || pipe(down)) abort();
        m_pid = fork();
        if (!m_pid) {
            for (int file : s_parentEnds)
                close(file);
            close(up[0]);
            close(down[1]);
            if (user && setuid(user)) _exit(3);
            unsigned failed = 7;
            unsigned result = OsCheckSingleInstance(title, &failed);
            char report[3] = {(char)('0' + result), (char)('0' + failed), s_raised ? 'r' : '-'};
            if (write(up[1], report, sizeof report) != sizeof report) _exit(2);
            char command;
            while (read(down[0], &command, 1) == 1) {
                OsSingleInstanceSetWindow(command == 'w');
                if (write(up[1], "k", 1) != 1) _exit(2);
            }
            _exit(0);
        }
        close(up[1]);
        close(down[0]);
        m_toChild = down[1];
        m_fromChild = up[0];
        s_parentEnds.push_back(m_toChild);
        s_parentEnds.push_back(m_fromChild);
    }
    ~CInstance() { End(); }

    // The check's report, or "" when none came in time.
    std::string Report(int ms) {
        pollfd poller = {m_fromChild, POLLIN, 0};
        if (poll(&poller, 1, ms) != 1) return "";
        char report[3];
        if (read(m_fromChild, report, sizeof report) != sizeof report) return "?";
        return std::string(report, sizeof report);
    }

    void Command(char command) {
        ASSERT_EQ(write(m_toChild, &command, 1), 1);
        char ack = 0;
        ASSERT_EQ(read(m_fromChild, &ack, 1), 1);
        EXPECT_EQ(ack, 'k');
    }

    void End() {
        if (m_pid <= 0) return;
        close(m_toChild);
        int status = 0;
        waitpid(m_pid, &status, 0);
        close(m_fromChild);
        std::erase(s_parentEnds, m_toChild);
        std::erase(s_parentEnds, m_fromChild);
        m_pid = 0;
    }

    // Ends without any clean-up, as a crash would.
    void Kill() {
        kill(m_pid, SIGKILL);
        End();
    }

private:
    pid_t m_pid = 0;
    int m_toChild = -1;
    int m_fromChild = -1;
};

// An environment variable set for one test and put back after it.
class CEnv {
public:
    CEnv(const char* name, const char* value) : m_name(name) {
        const char* old = getenv(name);
        m_had = old != nullptr;
        if (old) m_old = old;
        Set(value);
    }
    ~CEnv() { Set(m_had ? m_old.c_str() : nullptr); }
    void Set(const char* value) {
        if (value)
            setenv(m_name, value, 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

class OsInstance : public ::testing::Test {
protected:
    void SetUp() override { OsSingleInstanceSetRaiseProc(RecordRaise); }
    void TearDown() override {
        OsSingleInstanceSetRaiseProc(nullptr);
        IOsInstance::SetWaitLimit(1000);
    }

    CTempDir m_runtime;
    CEnv m_runtimeEnv{"XDG_RUNTIME_DIR", m_runtime.Path()};
    CEnv m_display{"DISPLAY", nullptr};
};

} // namespace

TEST_F(OsInstance, TheFirstInstanceGoesOnAtOnce) {
    CInstance first(TITLE);
    EXPECT_EQ(first.Report(5000), "00-");
    struct stat st;
    ASSERT_EQ(stat(m_runtime.File("QM-Mutex-Window-Vandrel Ostrel").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Another title is another instance.
    CInstance other("Another/Title");
    EXPECT_EQ(other.Report(5000), "00-");
    EXPECT_EQ(stat(m_runtime.File("QM-Mutex-Window-Another_Title").c_str(), &st), 0);
}

TEST_F(OsInstance, ASecondInstanceFindsTheFirstsWindow) {
    CInstance first(TITLE);
    ASSERT_EQ(first.Report(5000), "00-");
    first.Command('w');
    CInstance second(TITLE);
    EXPECT_EQ(second.Report(5000), "10r");
}

TEST_F(OsInstance, ASecondInstanceWaitsForAWindowOrTheEnd) {
    IOsInstance::SetWaitLimit(60000);
    CInstance first(TITLE);
    ASSERT_EQ(first.Report(5000), "00-");
    {
        // Still starting: no window yet, so the second one waits; the window appears and it stops.
        CInstance second(TITLE);
        EXPECT_EQ(second.Report(700), "");
        first.Command('w');
        EXPECT_EQ(second.Report(5000), "10r");
    }
    first.Command('h');
    CInstance third(TITLE);
    EXPECT_EQ(third.Report(700), "");
    auto ended = std::chrono::steady_clock::now();
    first.End();
    EXPECT_EQ(third.Report(5000), "00-");
    EXPECT_LT(std::chrono::steady_clock::now() - ended, std::chrono::milliseconds(2000));
}

TEST_F(OsInstance, ARecordLeftByACrashIsStale) {
    CInstance first(TITLE);
    ASSERT_EQ(first.Report(5000), "00-");
    first.Command('w');
    first.Kill();
    CInstance second(TITLE);
    EXPECT_EQ(second.Report(5000), "00-");
}

TEST_F(OsInstance, NoWindowWithinTheLimitFails) {
    CInstance first(TITLE);
    ASSERT_EQ(first.Report(5000), "00-");
    IOsInstance::SetWaitLimit(300);
    auto start = std::chrono::steady_clock::now();
    CInstance second(TITLE);
    EXPECT_EQ(second.Report(5000), "11-");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(OsInstance, NoLockFileFails) {
    setenv("XDG_RUNTIME_DIR", m_runtime.File("missing/folder").c_str(), 1);
    LogQueue* log = LogQueueCreate(0);
    unsigned failed = 0;
    EXPECT_EQ(OsCheckSingleInstance(TITLE, &failed), 1u);
    EXPECT_EQ(failed, 1u);
    unsigned type;
    std::vector<std::u16string> lines;
    while (const char16_t* text = LogQueueGet(log, &type))
        lines.push_back(text);
    LogQueueDestroy(log);
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"CreateMutexA() failed with GetLastError() 2",
                                                  u"OpenMutexA() failed with GetLastError() 2"}));
}

// A copy that holds the lock without a window (starting, or without a display) stops the next one at once, not
// after a minute.
TEST_F(OsInstance, AHeldLockIsReportedAtOnce) {
    CInstance first(TITLE);
    ASSERT_EQ(first.Report(5000), "00-");
    CInstance second(TITLE);
    EXPECT_EQ(second.Report(20000), "11-");
}

// Each display has its own instance; a screen of a display is that display.
TEST_F(OsInstance, EachDisplayHasItsOwnInstance) {
    m_display.Set(Display(":1").c_str());
    CInstance first(TITLE);
    ASSERT_EQ(first.Report(5000), "00-");
    m_display.Set(Display(":2").c_str());
    CInstance other(TITLE);
    EXPECT_EQ(other.Report(5000), "00-");
    EXPECT_TRUE(DisplayLockHeld(Display(":2")));
    m_display.Set(Display(":1.0").c_str());
    CInstance same(TITLE);
    EXPECT_EQ(same.Report(20000), "11-");
}

// Every run on a display finds the first one's lock, whatever runtime or temporary folder its environment names: the
// lock is a socket of the kernel's, which leaves no file anywhere and goes with its process.
TEST_F(OsInstance, ADisplaysLockHoldsWhateverTheEnvironment) {
    m_display.Set(Display(":3").c_str());
    CTempDir otherRuntime, otherTemp;
    CEnv tmpdir("TMPDIR", otherTemp.Path());
    {
        CInstance first(TITLE);
        ASSERT_EQ(first.Report(5000), "00-");
        EXPECT_TRUE(DisplayLockHeld(Display(":3")));
        EXPECT_FALSE(DisplayLockHeld(Display(":3"), "/window"));
        for (const char* runtime : {otherRuntime.Path(), (const char*)nullptr}) {
            m_runtimeEnv.Set(runtime);
            CInstance second(TITLE);
            EXPECT_EQ(second.Report(20000), "11-") << (runtime ? runtime : "no runtime folder");
        }
        first.Command('w');
        EXPECT_TRUE(DisplayLockHeld(Display(":3"), "/window"));
        CInstance third(TITLE);
        EXPECT_EQ(third.Report(5000), "10r");
        first.Command('h');
        EXPECT_FALSE(DisplayLockHeld(Display(":3"), "/window"));
        first.Command('w');
        first.Kill();
    }
    EXPECT_FALSE(DisplayLockHeld(Display(":3")));
    EXPECT_FALSE(DisplayLockHeld(Display(":3"), "/window"));
    for (const char* folder : {m_runtime.Path(), otherRuntime.Path(), otherTemp.Path()})
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << folder;
    // A crash leaves nothing behind: the next run takes the lock.
    CInstance next(TITLE);
    EXPECT_EQ(next.Report(5000), "00-");
}

// Without a runtime folder each user gets a folder of its own in the temporary folder, which nobody else may
// write: one user's copy does not stop another's, and a folder that others could write is refused.
TEST_F(OsInstance, WithoutARuntimeFolderEachUserHasItsOwn) {
    m_runtimeEnv.Set(nullptr);
    // A temporary folder that every user reaches, as /tmp is: in the build folder, since the test run's own folder
    // is this user's alone.
    struct SharedTemp {
        std::string path = BuildFolderFile("OsInstanceTemp-XXXXXX");
        SharedTemp() {
            if (mkdtemp(path.data())) chmod(path.c_str(), 01777);
            path += '/';
        }
        ~SharedTemp() { std::filesystem::remove_all(path); }
        std::string File(const char* name) const { return path + name; }
    } temp;
    CEnv tmpdir("TMPDIR", temp.path.c_str());
    const std::string own = temp.File(("Quillmere-" + std::to_string(getuid())).c_str());

    CInstance first(TITLE);
    ASSERT_EQ(first.Report(5000), "00-");
    struct stat st;
    ASSERT_EQ(stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(stat((own + "/QM-Mutex-Window-Vandrel Ostrel").c_str(), &st), 0);
    if (getuid() == 0) {
        constexpr uid_t OTHER = 65534;
        CInstance other(TITLE, OTHER);
        EXPECT_EQ(other.Report(5000), "00-");
        ASSERT_EQ(stat(temp.File("Quillmere-65534").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, OTHER);
    }
    first.End();

    ASSERT_EQ(chmod(own.c_str(), 0777), 0);
    LogQueue* log = LogQueueCreate(0);
    unsigned failed = 0;
    EXPECT_EQ(OsCheckSingleInstance(TITLE, &failed), 1u);
    EXPECT_EQ(failed, 1u);
    unsigned type;
    bool told = false;
    while (const char16_t* text = LogQueueGet(log, &type))
        told |= std::u16string(text).find(u"is not this user's own folder") != std::u16string::npos;
    LogQueueDestroy(log);
    EXPECT_TRUE(told);
}
