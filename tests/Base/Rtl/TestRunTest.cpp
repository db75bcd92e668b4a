// The shared test main: a fatal check, or any other end of the process, inside a test fails that test and the
// executable's later tests still run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Error.h"
#include "Support/FileBytes.h"
#include "Support/TempDir.h"
#include "Support/TestShard.h"

namespace test_run_test {

// Present only in the environment of the child process; an ordinary run of the executable doesn't
// have it and so registers no probes.
constexpr char PROBE_VAR[] = "VD_TEST_RUN_PROBE";

// The probes exist only in the run that the test starts.
class CProbe : public ::testing::Test {
public:
    explicit CProbe(int kind) : m_kind(kind) {}
    void TestBody() override {
        // Kind 1 ends in a failed check, kind 2 in a signal, and 0 falls through and passes.
        if (m_kind == 1) FATAL("the probe's fatal check");
        if (m_kind == 2) abort();
    }

private:
    int m_kind;
};

// The initializer runs before main, which matters because googletest needs its tests registered
// before RUN_ALL_TESTS. The value itself is not used, just the side effect.
[[maybe_unused]] const bool s_probes = [] {
    if (!getenv(PROBE_VAR)) return false;
    const char* names[] = {"Fatal", "Passes", "Aborts", "PassesToo"};
    const int kinds[] = {1, 0, 2, 0};
    for (int i = 0; i < 4; ++i) {
        // Copied into the lambda by value, since the factory is called long after this loop has
        // ended.
        int kind = kinds[i];
        ::testing::RegisterTest("TestRunProbe", names[i], nullptr, nullptr, __FILE__, __LINE__,
                                [kind]() -> ::testing::Test* { return new CProbe(kind); });
    }
    return true;
}();

// Starts this same executable again with only the probes selected, then reads its report.
TEST(TestRun, AFatalCheckFailsItsTestAndTheRestRun) {
    CTempDir dir;
    std::string out = dir.File("out.txt");
    std::vector<std::string> vars;
    // The probe runs in its declared order, whatever order the runner of this test was asked for.
    for (char** var = environ; *var; ++var)
        if (strncmp(*var, TEST_WATCHED, strlen(TEST_WATCHED)) != 0 && strncmp(*var, "GTEST_SHUFFLE=", 14) != 0 &&
            strncmp(*var, "GTEST_RANDOM_SEED=", 18) != 0)
            vars.push_back(*var);
    vars.push_back(std::string(PROBE_VAR) + "=1");
    // The pointers refer to the strings in vars, so vars must not change from here until the child
    // is started.
    std::vector<char*> envp;
    for (std::string& var : vars)
        envp.push_back(var.data());
    envp.push_back(nullptr);
    // Linux resolves this link to the running executable, so no path has to be known.
    char self[] = "/proc/self/exe", filter[] = "--gtest_filter=TestRunProbe.*";
    char* argv[] = {self, filter, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 receives the report; the error output, with the expected fatal messages, is
    // discarded.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // posix_spawn returns the error number itself, with 0 for success.
    ASSERT_EQ(posix_spawn(&pid, self, &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A normal exit with 1 shows that the runner outlived both the fatal check and the abort and
    // reported failures.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    // Read after waitpid, when the child has finished writing.
    std::vector<uint8_t> bytes = FileBytes(out);
    std::string text(bytes.begin(), bytes.end());
    for (const char* line : {"[  FAILED  ] TestRunProbe.Fatal: its process ended inside it (exit code 1)",
                             "[       OK ] TestRunProbe.Passes",
                             "[  FAILED  ] TestRunProbe.Aborts: its process ended inside it (signal 6)",
                             "[       OK ] TestRunProbe.PassesToo"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    // Each test ran once, in order.
    EXPECT_LT(text.find("TestRunProbe.Fatal:"), text.find("OK ] TestRunProbe.Passes"));
    EXPECT_LT(text.find("OK ] TestRunProbe.Passes"), text.find("TestRunProbe.Aborts:"));
    EXPECT_LT(text.find("TestRunProbe.Aborts:"), text.find("OK ] TestRunProbe.PassesToo"));
    // The newline in the searched text keeps PassesToo from matching, so only a second start of
    // Passes would be found.
    EXPECT_EQ(text.find("RUN      ] TestRunProbe.Passes\n", text.find("OK ] TestRunProbe.Passes")), std::string::npos);
}

} // namespace test_run_test
