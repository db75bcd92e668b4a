#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Error.h"
#include "Support/TempDir.h"
#include "Support/TestShard.h"

namespace {

// The names of the tests a process started, one a line, and how many of them ended; shared with the watcher.
struct TestJournal {
    std::atomic<unsigned> started;
    std::atomic<unsigned> ended;
    std::atomic<size_t> bytes;
    char names[1]; // to the end of the mapping
};
constexpr size_t JOURNAL_BYTES = 8 << 20; // untouched pages cost nothing

class CJournalWriter : public ::testing::EmptyTestEventListener {
public:
    explicit CJournalWriter(TestJournal* journal) : m_journal(journal) {}
    void OnTestStart(const ::testing::TestInfo& test) override {
        std::string name = std::string(test.test_suite_name()) + "." + test.name() + "\n";
        size_t at = m_journal->bytes.load();
        size_t room = JOURNAL_BYTES - offsetof(TestJournal, names);
        if (at + name.size() <= room) {
            memcpy(m_journal->names + at, name.data(), name.size());
            m_journal->bytes.store(at + name.size());
        }
        m_journal->started.fetch_add(1);
    }
    void OnTestEnd(const ::testing::TestInfo&) override { m_journal->ended.fetch_add(1); }

private:
    TestJournal* m_journal;
};

// The last test a journal names.
std::string LastTest(const TestJournal& journal) {
    std::string names(journal.names, journal.bytes.load());
    if (names.empty()) return "?";
    names.pop_back();
    size_t start = names.rfind('\n');
    return start == std::string::npos ? names : names.substr(start + 1);
}

// Runs the tests in a forked process. When that process ends inside a test (a fatal check, a sanitizer's report, a
// signal), the test fails and a new process, forked from this one that ran no test, runs the tests after it.
int RunWatched() {
    setenv(TEST_WATCHED, "1", 1);
    auto* journal =
        (TestJournal*)mmap(nullptr, JOURNAL_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (journal == MAP_FAILED) return RUN_ALL_TESTS();
    const std::string filter = ::testing::GTEST_FLAG(filter);
    std::string skipped; // the tests that earlier processes started
    std::vector<std::string> crashed;
    int result = 0;
    for (;;) {
        journal->started = journal->ended = 0;
        journal->bytes = 0;
        fflush(stdout);
        fflush(stderr);
        pid_t child = fork();
        if (child < 0) return RUN_ALL_TESTS();
        if (!child) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (!skipped.empty())
                ::testing::GTEST_FLAG(filter) = filter + (filter.find('-') == std::string::npos ? "-" : ":") + skipped;
            ::testing::UnitTest::GetInstance()->listeners().Append(new CJournalWriter(journal));
            exit(RUN_ALL_TESTS()); // exit, not _exit: the leak checker reports at exit
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0) {
        }
        bool clean = WIFEXITED(status) && !WEXITSTATUS(status);
        if (!clean) result = 1;
        if (journal->started.load() == journal->ended.load()) break;
        std::string test = LastTest(*journal);
        char how[64];
        if (WIFSIGNALED(status))
            snprintf(how, sizeof how, "signal %d", WTERMSIG(status));
        else
            snprintf(how, sizeof how, "exit code %d", WEXITSTATUS(status));
        printf("[  FAILED  ] %s: its process ended inside it (%s); the tests after it run in a new process\n",
               test.c_str(), how);
        crashed.push_back(test);
        result = 1;
        std::string names(journal->names, journal->bytes.load());
        for (size_t at = 0; at < names.size();) {
            size_t end = names.find('\n', at);
            skipped += (skipped.empty() ? "" : ":") + names.substr(at, end - at);
            at = end + 1;
        }
    }
    munmap(journal, JOURNAL_BYTES);
    for (const std::string& test : crashed)
        printf("[  FAILED  ] %s (its process ended inside it)\n", test.c_str());
    fflush(stdout);
    return result;
}

} // namespace

// Weak: the fuzz drivers link this library too and bring their own main, and the linker may take this file for
// one of the inline functions it shares with the library's other files.
__attribute__((weak)) int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests re-run the binary so that threads of the parent do not leak into the child. Executables whose
    // death tests start no threads fork instead (GTEST_DEATH_TEST_STYLE=fast, cmake/Tests.cmake): a fifth of the cost.
    if (!getenv("GTEST_DEATH_TEST_STYLE")) ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    TestShardSelect();

    // One folder for the whole run, removed at its end: it holds the crash reports of fatal checks (never beside
    // the executable) and every temporary folder, also those of death tests' children, which run the program
    // again and end without removing theirs.
    std::unique_ptr<CTempDir> run;
    const char* inherited = getenv(TEST_RUN_FOLDER);
    if (!inherited) {
        run = std::make_unique<CTempDir>();
        setenv(TEST_RUN_FOLDER, run->Path(), 1);
        inherited = run->Path();
    }
    std::vector<char16_t> folder(strlen(inherited) + 1);
    StrAnsiToUnicode(folder.data(), inherited, (unsigned)folder.size());
    ErrorSetLogFolder(folder.data());
    ErrorSetDumpFolder(folder.data());
    bool watch = !getenv(TEST_WATCHED) && ::testing::GTEST_FLAG(internal_run_death_test).empty() &&
                 !::testing::GTEST_FLAG(list_tests);
    return watch ? RunWatched() : RUN_ALL_TESTS();
}
