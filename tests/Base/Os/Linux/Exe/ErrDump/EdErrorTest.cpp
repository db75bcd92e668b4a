#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Linux/Exe/ErrDump/EdError.h"
#include "Base/Os/Linux/Exe/ErrDump/EdLocal.h"
#include "Base/Os/Linux/Exe/ExeHeap.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Support/TempDir.h"

namespace ed_error_test {

// A breakpoint followed by a return, and one followed by another breakpoint: what a crash leaves behind.
asm(R"(
    .pushsection .text
    .globl VdTestBreakThenReturn
    .type VdTestBreakThenReturn, @function
VdTestBreakThenReturn:
    int3
    ret
    .globl VdTestBreakTwice
    .type VdTestBreakTwice, @function
VdTestBreakTwice:
    int3
    int3
    ret
    .popsection
)");
extern "C" void VdTestBreakThenReturn();
extern "C" void VdTestBreakTwice();

// A fault in a frame whose unwind rule reads its return address from an unmapped page: the report's stack walk
// faults too.
asm(R"(
    .pushsection .text
    .globl VdTestFaultInBrokenFrame
    .type VdTestFaultInBrokenFrame, @function
VdTestFaultInBrokenFrame:
    .cfi_startproc
    mov $0x18, %rax
    .cfi_def_cfa %rax, 8
    movl $0, 0
    ret
    .cfi_endproc
    .popsection
)");
extern "C" void VdTestFaultInBrokenFrame();

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Reads the dump's little-endian fields in order.
struct DumpReader {
    std::string bytes;
    size_t at = 0;
    uint32_t U32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= (uint32_t)(uint8_t)bytes.at(at++) << (8 * i);
        return value;
    }
    uint64_t U64() {
        uint64_t low = U32();
        return low | (uint64_t)U32() << 32;
    }
};

struct DumpThread {
    uint32_t tid;
    uint32_t flags;
    std::vector<uint64_t> regs;
    uint32_t frames;
    uint32_t stackBytes;
};

struct Dump {
    uint32_t code;
    uint32_t flags;
    uint64_t address;
    std::vector<DumpThread> threads;
};

Dump ParseDump(const std::string& bytes) {
    DumpReader in = {bytes};
    Dump dump = {};
    EXPECT_EQ(in.U32(), 0x504D4456u); // "VDMP"
    EXPECT_EQ(in.U32(), 1u);
    dump.code = in.U32();
    dump.flags = in.U32();
    dump.address = in.U64();
    EXPECT_NE(in.U64(), 0u); // load address of the executable
    in.U32();                // process id
    uint32_t count = in.U32();
    for (uint32_t t = 0; t < count; ++t) {
        DumpThread thread = {};
        thread.tid = in.U32();
        thread.flags = in.U32();
        uint32_t registers = in.U32();
        for (uint32_t i = 0; i < registers; ++i)
            thread.regs.push_back(in.U64());
        thread.frames = in.U32();
        for (uint32_t i = 0; i < thread.frames; ++i) {
            in.U64();
            in.U64();
        }
        uint64_t stack = in.U64();
        thread.stackBytes = in.U32();
        EXPECT_EQ(stack, thread.regs.empty() ? 0 : thread.regs[IEd::REGISTER_RSP]);
        in.at += thread.stackBytes;
        dump.threads.push_back(thread);
    }
    EXPECT_EQ(in.at, bytes.size());
    return dump;
}

std::string Hex16(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", (unsigned long long)value);
    return text;
}

// The empty asm hides the constant address, so the optimiser neither folds nor warns about the bad access.
__attribute__((noinline, no_sanitize("address", "undefined"))) int ReadAt(uintptr_t address) {
    asm volatile("" : "+r"(address));
    return *(volatile int*)address;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void WriteAt(uintptr_t address) {
    asm volatile("" : "+r"(address));
    *(volatile int*)address = 1;
}

volatile bool s_recurse = true;
__attribute__((noinline)) int Recurse(int depth) {
    volatile char pad[512];
    pad[depth % 512] = (char)depth;
    return (s_recurse ? Recurse(depth + 1) : 0) + pad[depth % 512];
}

int Classify(int x) {
    switch (x) {
    case 0: return 10;
    case 1: return 11;
    default: ASSERT_SWITCH(x);
    }
}

// Rows such as "rax-32 ..." or "rsi +0 ...".
bool HasRegisterMemory(const std::string& report) {
    for (const char* name : {"rax", "rbx", "rcx", "rdx", "rsi", "rdi"})
        for (const char* sign : {"-", "+", " +"})
            if (report.find(std::string("\r\n") + name + sign) != std::string::npos) return true;
    return false;
}

// A thread that waits for a wake-up that never comes, reported as deadlocked. It waits on a condition, not on a
// lock: ThreadSanitizer delivers signals to a thread inside a blocking wait, but holds them back from one inside a
// lock.
void DumpDeadlockedThread() {
    static std::mutex held;
    static std::condition_variable never;
    static std::atomic<bool> running = false;
    std::thread* stuck = new std::thread([] {
        std::unique_lock<std::mutex> lock(held);
        running = true;
        for (;;)
            never.wait(lock);
    });
    // Past the thread's start-up, which the sanitiser's own bookkeeping would otherwise be stopped in.
    while (!running)
        std::this_thread::yield();
    // The lock is free again once the thread waits.
    { std::lock_guard<std::mutex> waiting(held); }
    ErrorThread threads[] = {{stuck->native_handle(), u"Stuck"}};
    ErrorDumpThreads(threads, 1, &threads[0]);
}

void ExitTellingLeakReport(int code) {
    IEd::PrintError(MemIsLeakReportDisabled() ? "leak report off\n" : "leak report on\n");
    _exit(code);
}

bool SendToStderr(const ErrorReportMail* mail) {
    std::string line = std::string("mail: ") + mail->title + " " + mail->sourcePath + " " + std::to_string(mail->line) +
                       " " + mail->notes + " " + (std::strstr(mail->report, "*--> Crash <--*") ? "report" : "none") +
                       "\n";
    IEd::PrintError(line.c_str());
    return true;
}

} // namespace

// Death tests fork without exec, so the child writes into the folder the parent reads.
class EdErrorDeathTest : public ::testing::Test {
protected:
    void SetUp() override { ::testing::GTEST_FLAG(death_test_style) = "fast"; }
    void TearDown() override { ::testing::GTEST_FLAG(death_test_style) = "threadsafe"; }
    void UseFolder() { UseFolder(m_dir.PathW()); }
    void UseFolder(const char16_t* folder) {
        IEd::ResetFoldersForTest();
        ErrorSetLogFolder(folder);
        ErrorSetDumpFolder(folder);
    }
    std::string Report() { return ReadFile(m_dir.File("Quillmere.log")); }
    Dump ReadCrashDump() { return ParseDump(ReadFile(m_dir.File("Crash.dmp"))); }

    CTempDir m_dir;
};

TEST_F(EdErrorDeathTest, AssertionReport) {
    EXPECT_EXIT(
        {
            UseFolder();
            IEd::SetExitProcForTest(ExitTellingLeakReport);
            LogQueueCreate(0); // as the start-up does: messages are kept from here on
            for (const char16_t* text : {u"same", u"same", u"one", u"two", u"three", u"four", u"same"})
                LogMsg(LOG_TYPE_ERROR, u"%s", text);
            LogMsg(LOG_TYPE_PERF, u"bare\nline feed");
            ErrorReportAddText("Graphics", "device lost");
            ErrorAssert("count < 3", "Game/Checks.cpp", 42);
        },
        ::testing::ExitedWithCode(1), "^Assertion: count < 3\nGame/Checks.cpp\\(42\\)\nleak report off\n$");

    std::string report = Report();
    char host[256] = "";
    gethostname(host, sizeof host);
    utsname system;
    uname(&system);
    EXPECT_EQ(report.rfind("*--> Crash <--*\r\nAssertion: count < 3\r\nGame/Checks.cpp(42)\r\nApp: test_base\r\n", 0),
              0u)
        << report.substr(0, 200);
    for (std::string part :
         {std::string("ProgramId: 1\r\nBuild: 37950\r\nWhen: "),
          std::string("Flags: 0\r\nDumpFile: Crash.dmp\r\n\r\n*--> System <--*\r\nName: ") + host,
          std::string("OSVersion: 10.0 (64 bit)\r\nKernel: ") + system.release + "\r\n\r\n*--> Thread 0x",
          std::string("<--*\r\nrax="), std::string("*--> Code <--*\r\n"), std::string("*--> Trace <--*\r\nPc:"),
          std::string("*--> Stack <--*\r\n")})
        EXPECT_NE(report.find(part), std::string::npos) << part;
    EXPECT_TRUE(HasRegisterMemory(report));
    // Two equal messages in a row once; the same text again after four others.
    EXPECT_TRUE(EndsWith(report, "*--> Error Logs <--*\r\n(2) same\r\n(2) one\r\n(2) two\r\n(2) three\r\n(2) four\r\n"
                                 "(2) same\r\n(1) bare line feed\r\n\r\n*--> Graphics <--*\r\ndevice lost\r\n"))
        << report.substr(report.size() > 400 ? report.size() - 400 : 0);

    // The trace starts at the failing check, where the thread section's instruction pointer stands.
    size_t ripAt = report.find("rip=");
    ASSERT_NE(ripAt, std::string::npos);
    std::string rip = report.substr(ripAt + 4, 16);
    EXPECT_NE(report.find("*--> Trace <--*\r\nPc:" + rip), std::string::npos);

    Dump dump = ReadCrashDump();
    EXPECT_EQ(dump.code, 0u);
    ASSERT_EQ(dump.threads.size(), 1u);
    EXPECT_EQ(dump.threads[0].flags, 1u);
    ASSERT_EQ(dump.threads[0].regs.size(), (size_t)IEd::REGISTER_COUNT);
    EXPECT_EQ(Hex16(dump.threads[0].regs[IEd::REGISTER_RIP]), rip);
    EXPECT_GT(dump.threads[0].frames, 0u);
    EXPECT_GT(dump.threads[0].stackBytes, 0u);
}

TEST_F(EdErrorDeathTest, SwitchWithoutCase) {
    EXPECT_DEATH(
        {
            UseFolder();
            Classify(5);
        },
        "^Assertion: No valid case for switch variable 'x'\n[^\n]*EdErrorTest\\.cpp\\([0-9]+\\)\n$");
    EXPECT_NE(Report().find("Assertion: No valid case for switch variable 'x'\r\n"), std::string::npos);
}

// A check with a given text reports that text, not the expression it tests.
TEST_F(EdErrorDeathTest, CheckWithATextReportsTheText) {
    volatile int count = 3;
    EXPECT_DEATH(
        {
            UseFolder();
            ASSERT_TEXT(count < 3, "m_count < arrsize(m_slots)");
        },
        "^Assertion: m_count < arrsize\\(m_slots\\)\n[^\n]*EdErrorTest\\.cpp\\([0-9]+\\)\n$");
    EXPECT_NE(Report().find("Assertion: m_count < arrsize(m_slots)\r\n"), std::string::npos);
}

// The report is made from storage reserved up front: an allocation on the way would end the reporting thread
// (a second out-of-memory) before it finished.
TEST_F(EdErrorDeathTest, OutOfMemoryReportsWithoutTheHeap) {
    EXPECT_EXIT(
        {
            UseFolder();
            LogQueueCreate(0);
            LogMsg(LOG_TYPE_ERROR, u"before the failure");
            ErrorReportAddText("Sound", "voices 12");
            ExeHeapSetFailForTest(true);
            MemAlloc(10, 0, "Caller.cpp", 77);
        },
        ::testing::ExitedWithCode(1), "^Assertion: Out of memory\nCaller\\.cpp\\(77\\)\n$");
    std::string report = Report();
    EXPECT_EQ(report.rfind("*--> Crash <--*\r\nAssertion: Out of memory\r\nCaller.cpp(77)\r\n", 0), 0u);
    EXPECT_TRUE(
        EndsWith(report, "*--> Error Logs <--*\r\n(2) before the failure\r\n\r\n*--> Sound <--*\r\nvoices 12\r\n"));
    EXPECT_EQ(ReadCrashDump().threads.size(), 1u);
}

TEST_F(EdErrorDeathTest, ReportIsCutAtItsBuffer) {
    EXPECT_DEATH(
        {
            UseFolder();
            ErrorReportAddText("Big", std::string(600 * 1024, 'x').c_str());
            FATAL("too much");
        },
        "Assertion: too much");
    std::string report = Report();
    EXPECT_EQ(report.size(), (size_t)IEd::REPORT_TEXT_BYTES);
    EXPECT_TRUE(EndsWith(report, "xxxx"));
}

struct AccessCase {
    bool write;
    const char* stderrText;
    const char* reportText;
};
const AccessCase kAccessCases[] = {
    {false, "^Exception: c0000005\nMemory at address 00000010 could not be read\n$",
     "*--> Crash <--*\r\nException: c0000005 \r\nMemory at address 00000010 could not be read\r\nApp: "},
    {true, "^Exception: c0000005\nMemory at address 00000010 could not be written\n$",
     "*--> Crash <--*\r\nException: c0000005 \r\nMemory at address 00000010 could not be written\r\nApp: "},
};

TEST_F(EdErrorDeathTest, AccessViolationNamesAddressAndAccess) {
    for (const AccessCase& c : kAccessCases) {
        SCOPED_TRACE(c.write);
        EXPECT_DEATH(
            {
                UseFolder();
                if (c.write)
                    WriteAt(16);
                else
                    ReadAt(16);
            },
            c.stderrText);
        EXPECT_EQ(Report().rfind(c.reportText, 0), 0u);
        Dump dump = ReadCrashDump();
        EXPECT_EQ(dump.code, 0xC0000005u);
        EXPECT_EQ(dump.flags, c.write ? 1u : 0u);
        EXPECT_EQ(dump.address, 16u);
        unlink(m_dir.File("Quillmere.log").c_str());
    }
}

TEST_F(EdErrorDeathTest, StackOverflowIsReportedFromTheAlternateStack) {
    EXPECT_DEATH(
        {
            UseFolder();
            Recurse(0);
        },
        "^Exception: c00000fd\n$");
    std::string report = Report();
    EXPECT_EQ(report.rfind("*--> Crash <--*\r\nException: c00000fd \r\nApp: ", 0), 0u);
    EXPECT_NE(report.find("*--> Trace <--*\r\nPc:"), std::string::npos);
    EXPECT_NE(report.find("*--> Stack <--*\r\n"), std::string::npos);
    EXPECT_FALSE(HasRegisterMemory(report));
    EXPECT_EQ(ReadCrashDump().code, 0xC00000FDu);
}

TEST_F(EdErrorDeathTest, BrokenStackEndsTheTraceNotTheReport) {
    EXPECT_DEATH(
        {
            UseFolder();
            VdTestFaultInBrokenFrame();
        },
        "^Exception: c0000005\nMemory at address 00000000 could not be written\n$");
    std::string report = Report();
    size_t trace = report.find("*--> Trace <--*\r\nPc:");
    ASSERT_NE(trace, std::string::npos);
    EXPECT_EQ(report.find("Pc:", trace + 20), report.npos); // only the faulting frame
    EXPECT_NE(report.find("*--> Stack <--*\r\n", trace), std::string::npos);
    EXPECT_NE(report.find("*--> Error Logs <--*\r\n", trace), std::string::npos);
    EXPECT_EQ(ReadCrashDump().threads.at(0).frames, 1u);
}

// A lone breakpoint is a developer's stop: the thread goes on after it.
TEST(EdError, LoneBreakpointContinues) {
    volatile int after = 0;
    asm volatile("int3\n\tnop");
    after = 1;
    EXPECT_EQ(after, 1);
}

TEST_F(EdErrorDeathTest, BreakpointBeforeReturnIsACrash) {
    for (void (*proc)() : {VdTestBreakThenReturn, VdTestBreakTwice}) {
        EXPECT_DEATH(
            {
                UseFolder();
                proc();
            },
            "^Exception: 80000003\n$");
        EXPECT_NE(Report().find("Exception: 80000003 \r\n"), std::string::npos);
    }
}

struct SendCase {
    ErrorReportSendProc sender;
    const char* stderrText;
};
const SendCase kSendCases[] = {
    {SendToStderr, "mail: Assertion Game/Checks.cpp 42 my notes report\nSent, thanks\n$"},
    {nullptr, "An error prevented your email from being sent to Quillmere!\n$"},
};

// Without a display the dialog answers "Don't send"; a test that presets the send button reaches the mail.
TEST_F(EdErrorDeathTest, CrashDialogSendsOnlyWhenAsked) {
    EXPECT_DEATH(
        {
            UseFolder();
            ErrorSetReportSender(SendToStderr);
            ErrorAssert("quiet", "Game/Checks.cpp", 42);
        },
        "^Assertion: quiet\nGame/Checks.cpp\\(42\\)\n$");
    for (const SendCase& c : kSendCases) {
        EXPECT_DEATH(
            {
                UseFolder();
                ErrorSetText(6, "Sent, thanks");
                ErrorSetText(10, "ignored");
                ErrorSetReportSender(c.sender);
                IEd::SetDialogAnswerForTest(IEd::DIALOG_SEND, "my notes");
                ErrorAssert("sent", "Game/Checks.cpp", 42);
            },
            c.stderrText);
    }
}

// The child starts a thread, which ThreadSanitizer refuses after a fork without exec: it runs the program anew and
// writes into the folder that it finds in its environment.
TEST_F(EdErrorDeathTest, DeadlockedThreadCrashesOnItsOwnStack) {
    static const char kFolder[] = "VD_TEST_DEADLOCK_FOLDER";
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    setenv(kFolder, m_dir.Path(), 0); // the child keeps its parent's
    std::string path = getenv(kFolder);
    std::u16string folder(path.begin(), path.end());
    EXPECT_EXIT(
        {
            UseFolder(folder.c_str());
            DumpDeadlockedThread();
        },
        ::testing::ExitedWithCode(1),
        "^Deadlock\nException: c0000005\nMemory at address 00000000 could not be written\n$");
    std::string report = Report();
    EXPECT_EQ(report.rfind("*--> Crash <--*\r\nDeadlock\r\nApp: ", 0), 0u);
    EXPECT_NE(report.find("*--> THIS ONE IS DEADLOCKED <--*\r\n*--> StuckThread 0x"), std::string::npos);
    EXPECT_NE(report.find("*--> Crash <--*\r\nException: c0000005 \r\nMemory at address 00000000 could not "
                          "be written\r\n"),
              std::string::npos);
    unsetenv(kFolder);
}

// The watchdog's check: the listed threads are read and go on; the report is appended, nothing else happens.
// A report that would take the reports' log past its cap renames it with ".old" (replacing an earlier one) and
// starts a new log, which keeps the newest report even when it alone is over the cap; both are the user's alone.
TEST(EdReport, LogAtItsCapBecomesTheOldOne) {
    CTempDir dir;
    std::string path = dir.File("Quillmere.log");
    auto report = [](char fill, size_t bytes) { return "*--> Crash <--*\r\n" + std::string(bytes, fill); };
    std::ofstream(path) << report('a', 5000);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    const struct {
        std::string text;
        unsigned cap;
        std::string kept, old;
    } steps[] = {
        {report('b', 5000), 20000, report('a', 5000) + report('b', 5000), ""},
        {report('c', 5000), 12000, report('c', 5000), report('a', 5000) + report('b', 5000)},
        {report('d', 2000), 12000, report('c', 5000) + report('d', 2000), report('a', 5000) + report('b', 5000)},
        {report('e', 9000), 8000, report('e', 9000), report('c', 5000) + report('d', 2000)},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text.substr(17, 1));
        IEd::ReportLogAppend(path.c_str(), step.text.data(), (unsigned)step.text.size(), step.cap);
        EXPECT_EQ(ReadFile(path), step.kept);
        EXPECT_EQ(ReadFile(path + ".old"), step.old);
    }
    for (const std::string& file : {path, path + ".old"}) {
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
}

TEST(EdThreads, CheckDeadlockReportsAndGoesOn) {
    CTempDir dir;
    IEd::ResetFoldersForTest();
    ErrorSetLogFolder(dir.PathW());
    ErrorSetLogFolder(u"/nonexistent/ignored/"); // fixed by the first
    ErrorSetDumpFolder(dir.FileW("a/../dumps/").c_str());
    ErrorSetDumpFolder(dir.FileW("ignored/").c_str());

    std::mutex mutex;
    std::condition_variable wake;
    bool release = false;
    std::atomic<unsigned> spins = 0;
    std::atomic<bool> stop = false;
    std::thread alpha([&] {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [&] { return release; });
    });
    std::thread beta([&] {
        while (!stop)
            ++spins;
    });
    while (!spins)
        std::this_thread::yield();

    ErrorThread threads[] = {{alpha.native_handle(), u"Alpha"}, {beta.native_handle(), u"Beta"}};
    ErrorDumpThreads(threads, 2, nullptr);
    Dump dump = ParseDump(ReadFile(dir.File("dumps/Crash.dmp")));
    ASSERT_EQ(dump.threads.size(), 2u);
    for (const DumpThread& thread : dump.threads) {
        EXPECT_EQ(thread.flags, 1u);
        EXPECT_GT(thread.frames, 0u);
    }
    EXPECT_NE(dump.threads[0].tid, dump.threads[1].tid);
    ErrorDumpThreads(threads, 0, nullptr);
    unsigned seen = spins;
    while (spins == seen)
        std::this_thread::yield();
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    wake.notify_one();
    stop = true;
    alpha.join();
    beta.join();

    std::string report = ReadFile(dir.File("Quillmere.log"));
    EXPECT_EQ(report.rfind("*--> Crash <--*\r\nCheck Deadlock\r\nApp: ", 0), 0u);
    size_t alphaAt = report.find("*--> AlphaThread 0x");
    size_t betaAt = report.find("*--> BetaThread 0x");
    ASSERT_NE(alphaAt, std::string::npos);
    ASSERT_NE(betaAt, std::string::npos);
    EXPECT_LT(alphaAt, betaAt);
    EXPECT_NE(report.find("rip=", alphaAt), std::string::npos);
    EXPECT_NE(report.find("*--> Trace <--*\r\nPc:", betaAt), std::string::npos);
    EXPECT_EQ(report.find("Error Logs"), std::string::npos);
    EXPECT_NE(report.find("*--> Crash <--*\r\nCheck Deadlock\r\n", 10), std::string::npos); // the second report

    // The second dump replaced the first one and holds no thread.
    EXPECT_EQ(ParseDump(ReadFile(dir.File("dumps/Crash.dmp"))).threads.size(), 0u);
    IEd::ResetFoldersForTest();
}

} // namespace ed_error_test
