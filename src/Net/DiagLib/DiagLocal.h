#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Platform/Dialog/Dlg.h"

struct OsEvent;

namespace IDiag {

// A growing text: formatted text keeps one terminator at its end, which raw bytes appended after it drop.
// Its owner serialises the writers.
class CLog {
public:
    CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    void Printf(const char* format, ...);
    void Append(const void* data, unsigned bytes);
    void Append(const CLog& other);
    // The text as the log file holds it: carriage returns and zero bytes dropped, each line feed CR LF.
    void Finish(TArray<char>* file) const;
    const char* Text() const { return m_text.Ptr(); }
    unsigned Bytes() const; // without a terminator

private:
    TArray<char> m_text;
};

// Runs a command line (split by the Windows rules) with its output and errors copied into the log, line by
// line, under a lock of the run. A set cancel event (null: none) ends the command: SIGTERM to its process group,
// SIGKILL 2 s later.
void ExecRun(CLog* log, const char* command, OsEvent* cancelEvent);

// Our description of the machine in place of a DirectX report: OS, kernel, processor, memory, GL renderer.
void ReportSystem(CLog* log);

enum : unsigned {
    TEST_RUN = 0,
    TEST_WEB = 'A',
    TEST_CONNECT = 'T',
    TEST_ROUTE = 'R',
    TEST_REPORT = 'P',
};
constexpr unsigned TESTS = 6;
constexpr unsigned TEST_COMMANDS = 2;
constexpr unsigned TEST_HOSTS = 4;
constexpr unsigned CONNECT_PORTS = 2;

struct Test {
    const char* label;
    unsigned kind;
    const char* commands[TEST_COMMANDS]; // TEST_RUN: each in turn; TEST_ROUTE: the route tracer
    const char* hosts[TEST_HOSTS + 1];   // the first always runs, an empty one ends the list
};

struct Setup {
    Test tests[TESTS];
    uint16_t connectPorts[CONNECT_PORTS];
    unsigned stepMs; // how long a lookup or connection may take before it is cancelled
};

#ifdef VANDREL_TEST_HOOKS
// Tests point the diagnostic at their own servers and commands; null restores the program's setup.
void SetSetupForTest(const Setup* setup);
#endif
const Setup& GetSetup();

// Messages of the test thread to the dialog.
enum : uint32_t {
    DIAG_MSG_CANCELLED = 0x8000,
    DIAG_MSG_ROW = 0x8001,   // row, done
    DIAG_MSG_STATE = 0x8002, // state
};
enum : unsigned {
    DIAG_STATE_RUNNING = 0,
    DIAG_STATE_CANCELLING = 1,
    DIAG_STATE_DONE = 2,
};

// The test thread ("Diag"): it holds the dialog until its last message.
void TestsStart(HDlg dialog, const char16_t* logPath);
void TestsCancel();
// Cancels, waits for the thread and closes the events.
void TestsFinish();

} // namespace IDiag
