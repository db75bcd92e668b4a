#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/Linux/OsInstanceLocal.h"
#include "Base/Os/OsInstance.h"
#include "Base/Rtl/Log.h"
#include "Support/TempDir.h"

namespace {

constexpr const char* TITLE = "Vandrel Ostrel";

bool s_raised;
// The parent's ends of the pipes of every live instance: a child must not keep them open, or closing them
// would not reach the instance they belong to.
std::vector<int> s_parentEnds;

void RecordRaise(const char* title) {
    s_raised = !strcmp(title, TITLE);
}

// Another copy of the program: a forked child that runs the check, reports "<result><failed><raised>" and
// then obeys commands ('w' show the window, 'h' hide it, each acknowledged with 'k') until its pipe closes.
class CInstance {
public:
    explicit CInstance(const char* title) {
        int up[2];
        int down[2];
        if (pipe(up) || pipe(down)) abort();
        m_pid = fork();
        if (!m_pid) {
            for (int file : s_parentEnds)
                close(file);
            close(up[0]);
            close(down[1]);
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

class OsInstance : public ::testing::Test {
protected:
    void SetUp() override {
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        if (runtime) m_oldRuntime = runtime;
        m_hadRuntime = runtime != nullptr;
        setenv("XDG_RUNTIME_DIR", m_runtime.Path(), 1);
        OsSingleInstanceSetRaiseProc(RecordRaise);
    }
    void TearDown() override {
        if (m_hadRuntime)
            setenv("XDG_RUNTIME_DIR", m_oldRuntime.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        OsSingleInstanceSetRaiseProc(nullptr);
        IOsInstance::SetWaitLimit(60000);
    }

    CTempDir m_runtime;
    std::string m_oldRuntime;
    bool m_hadRuntime = false;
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
