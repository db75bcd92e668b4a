#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Linux/OsPatchLocal.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsPath.h"
#include "Support/TempDir.h"

extern char** environ;

namespace os_patch_test {

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteProgram(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    chmod(path.c_str(), 0755);
}

bool Exists(const std::string& path) {
    struct stat st;
    return !lstat(path.c_str(), &st);
}

int WaitExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A folder holding the probe as the program file "vandrel"; the patch mutex and the report live in it too.
class OsPatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", m_dir.Path(), 1);
        setenv("PATCH_PROBE_REPORT", m_dir.File("report").c_str(), 1);
        m_oldImage = ReadFile(OS_PATCH_PROBE);
        ASSERT_FALSE(m_oldImage.empty());
        // Trailing bytes do not change what the program does, only which copy a file holds.
        m_newImage = m_oldImage + "new image";
        WriteProgram(File("vandrel"), m_oldImage);
    }
    void TearDown() override {
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("PATCH_PROBE_REPORT");
    }

    std::string File(const char* name) const { return m_dir.File(name); }

    pid_t Start(const char* name, std::vector<std::string> args, int input = -1) {
        std::string path = File(name);
        std::vector<char*> argv = {path.data()};
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // The report's lines once it has count of them (a copy's successor is not our child to wait for).
    std::vector<std::string> Report(size_t count) {
        std::vector<std::string> lines;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
            lines.clear();
            std::istringstream in(ReadFile(File("report")));
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            if (lines.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return lines;
    }

    // "vandrel hold": a running program whose file cannot be written while it runs.
    pid_t StartHolder(int* input) {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); // the holder must not keep its own input open
        pid_t pid = Start("vandrel", {"hold"}, fds[0]);
        close(fds[0]);
        *input = fds[1];
        EXPECT_EQ(Report(1), std::vector<std::string>{"vandrel 1 hold"});
        return pid;
    }

    CTempDir m_dir;
    std::string m_oldImage;
    std::string m_newImage;
};

TEST_F(OsPatchTest, ProgramDeletesTheCopyAndLeftovers) {
    EXPECT_EQ(WaitExit(Start("vandrel", {})), 0);
    EXPECT_FALSE(Exists(File("vandrel.tmp"))); // a plain run leaves no copy behind

    std::ofstream(File("vandrel.tmp")) << "old copy";
    for (const char* leftover : {"vandrel.000", "vandrel.001", "vandrel.003"})
        std::ofstream(File(leftover)) << "x";
    EXPECT_EQ(WaitExit(Start("vandrel", {"a"})), 0);
    EXPECT_FALSE(Exists(File("vandrel.tmp")));
    EXPECT_FALSE(Exists(File("vandrel.000")));
    EXPECT_FALSE(Exists(File("vandrel.001")));
    EXPECT_TRUE(Exists(File("vandrel.003"))); // deleting stops at the first name that is missing
    EXPECT_EQ(Report(2), (std::vector<std::string>{"vandrel 1", "vandrel 1 a"}));
}

TEST_F(OsPatchTest, CopyReplacesTheBusyProgramAndHandsOver) {
    int input;
    pid_t holder = StartHolder(&input);
    WriteProgram(File("vandrel.tmp"), m_newImage);

    EXPECT_EQ(WaitExit(Start("vandrel.tmp", {"-x", "two words"})), 0);
    EXPECT_EQ(Report(3),
              (std::vector<std::string>{"vandrel 1 hold", "vandrel.tmp 0 -x two words", "vandrel 1 -x two words"}));
    EXPECT_EQ(ReadFile(File("vandrel")), m_newImage);
    EXPECT_FALSE(Exists(File("vandrel.tmp")));
    // The busy file was moved aside, and the new program deleted it once it started.
    char exe[512] = {};
    ASSERT_GT(readlink(("/proc/" + std::to_string(holder) + "/exe").c_str(), exe, sizeof exe - 1), 0);
    EXPECT_EQ(std::string(exe).rfind(File("vandrel.000"), 0), 0u) << exe;
    EXPECT_FALSE(Exists(File("vandrel.000")));
    struct stat st;
    ASSERT_EQ(stat(File("vandrel").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0022, 0u) << "never writable for everyone";

    close(input);
    EXPECT_EQ(WaitExit(holder), 0);
}

TEST_F(OsPatchTest, FailedReplacementKeepsTheOldProgram) {
    int input;
    pid_t holder = StartHolder(&input);
    WriteProgram(File("vandrel.tmp"), m_newImage);

    // The copy may not write a file larger than 64 KiB: its write over the program fails half-way.
    std::string path = File("vandrel.tmp");
    pid_t copy = fork();
    if (!copy) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {65536, 65536};
        setrlimit(RLIMIT_FSIZE, &limit);
        char* argv[] = {path.data(), nullptr};
        execv(path.c_str(), argv);
        _exit(99);
    }
    EXPECT_EQ(WaitExit(copy), 0);
    close(input);
    EXPECT_EQ(WaitExit(holder), 0);

    EXPECT_EQ(ReadFile(File("vandrel")), m_oldImage);
    EXPECT_FALSE(Exists(File("vandrel.000")));
    EXPECT_EQ(WaitExit(Start("vandrel", {})), 0);
    EXPECT_EQ(Report(3), (std::vector<std::string>{"vandrel 1 hold", "vandrel.tmp 1", "vandrel 1"}));
}

TEST_F(OsPatchTest, MutexKeepsTwoPatchersApart) {
    IOsPatch::OsPatchLock();
    pid_t pid = Start("vandrel", {});
    // Not a timing assumption: the probe cannot report while the mutex is held, however long it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);
    EXPECT_FALSE(Exists(File("report")));
    IOsPatch::Unlock();
    EXPECT_EQ(WaitExit(pid), 0);
    EXPECT_EQ(Report(1), std::vector<std::string>{"vandrel 1"});
}

TEST_F(OsPatchTest, InstallWritesTheCopyAndStartsIt) {
    std::u16string target = m_dir.FileW("vandrel");
    EXPECT_EQ(OsPatchInstall(m_newImage.data(), (unsigned)m_newImage.size(), target.c_str(), true), 1u);
    // The copy waits for the mutex that an installing process keeps until it ends.
    IOsPatch::Unlock();
    std::vector<std::string> lines = Report(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("vandrel.tmp 0", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 7), " -image");
    EXPECT_EQ(lines[1].rfind("vandrel 1", 0), 0u) << lines[1];
    EXPECT_EQ(ReadFile(File("vandrel")), m_newImage);

    // Without data the target itself is started, unchanged.
    EXPECT_EQ(OsPatchInstall(nullptr, 0, target.c_str(), false), 1u);
    IOsPatch::Unlock();
    lines = Report(3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].rfind("vandrel 1", 0), 0u) << lines[2];
    EXPECT_EQ(ReadFile(File("vandrel")), m_newImage);
}

TEST_F(OsPatchTest, CopyThatCannotStartIsFatal) {
    std::ofstream(File("plain")) << "not a program";
    std::u16string target = m_dir.FileW("plain");
    EXPECT_DEATH(OsPatchInstall(nullptr, 0, target.c_str(), false), "Unable to execute patch file '.*plain'");
}

TEST(OsPatch, CommandLineKeepsTheArguments) {
    struct Case {
        const char16_t* commandLine;
        bool image;
        const char16_t* expected;
    };
    const Case kCases[] = {
        {u"\"/a b/vd\" -x y", false, u"\"/n/vd\" -x y"},
        {u"\"/a b/vd\"", false, u"\"/n/vd\""},
        {u"\"/a b/vd\"", true, u"\"/n/vd\" -image"},
        {u"/a/vd -email \"p q\"", true, u"\"/n/vd\" -email \"p q\" -image"},
        {u"\"/a/vd\"x -y", false, u"\"/n/vd\" -y"}, // from the first blank after the quoted name
        {u"\"/unterminated -y", false, u"\"/n/vd\""},
        {u"", true, u"\"/n/vd\" -image"},
    };
    for (const Case& c : kCases) {
        char16_t line[IOsPatch::COMMAND_LINE_CHARS];
        IOsPatch::MakeCommandLine(line, IOsPatch::COMMAND_LINE_CHARS, c.commandLine, u"/n/vd", c.image);
        EXPECT_EQ(std::u16string(line), std::u16string(c.expected));
    }
}

} // namespace

} // namespace os_patch_test
