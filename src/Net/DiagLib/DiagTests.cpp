/*
 * Runs the table of network tests in order on one thread, posts progress to the dialog and writes
 * the log file at the end. Lookups and connections report through callbacks that set the test
 * event; the test thread waits for it before it leaves a step, because the callbacks use the
 * step's locals. A cancel sets a flag, read between steps, and an event that cuts short the
 * current wait. TestsStart creates the events and TestsFinish joins the thread before destroying
 * them, so a cancel belongs between the two.
 */
#include <atomic>
#include <cstring>
#include <new>

#include "Base/Os/Linux/Exe/ExeAddr.h"
#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/Linux/Exe/ExeIoSock.h"
#include "Base/Os/OsEvent.h"
#include "Base/Os/OsLock.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/DnsName.h"
#include "Net/DiagLib/DiagLocal.h"

using namespace IDiag;

namespace {

constexpr unsigned STEP_MS = 10000;
constexpr unsigned STEP_AFTER_CANCEL_MS = 1000;
constexpr unsigned HOST_CHARS = 128;
constexpr unsigned MAX_ADDRESSES = 16;   // a route trace runs one tracer per address
constexpr unsigned MAX_RESPONSE = 65536; // a web answer longer than this is cut off
constexpr unsigned LINE_BYTES = 1024;
const char SEPARATOR[] = "==============================================================================\n";

// The file and authentication servers as the client itself names them, built before the first run.
char s_fileHost[HOST_CHARS * 3];
char s_authHost[HOST_CHARS * 3];

// The other hosts are the deployment's: placeholders under the farm's domain until the real names are known.
const Setup s_defaultSetup = {
    {
        {"Gathering adapter settings", TEST_RUN, {"ip address show", "ip route show"}, {""}},
        {"Detecting network connections", TEST_RUN, {"ss -tan"}, {""}},
        {"Discovering external address", TEST_WEB, {}, {"checkip.vandrel.example"}},
        {"Checking server connectivity",
         TEST_CONNECT,
         {},
         {"diag1.vandrel.example", s_fileHost, s_authHost, "cligate1.vandrel.example"}},
        {"Tracing network paths", TEST_ROUTE, {"tracepath -n"}, {"www.vandrel.example"}},
        {"Running system diagnostic", TEST_REPORT, {}, {""}},
    },
    {6112, 80},
    STEP_MS,
};
#ifdef VANDREL_TEST_HOOKS
const Setup* s_setup = &s_defaultSetup;
#else
constexpr const Setup* s_setup = &s_defaultSetup;
#endif

// The buffer has three bytes for each UTF-16 unit, the most that one can need in UTF-8.
void BuildServerName(const char16_t* service, char (&host)[HOST_CHARS * 3]) {
    char16_t name[HOST_CHARS];
    DnsNameBuild(0, service, 1, ProductGetId(), HOST_CHARS, name, 0);
    StrToUtf8(host, sizeof host, name);
}

// One run at a time: the dialog, its log and the events the steps end with.
HDlg s_dialog;
char16_t s_logPath[MAX_PATH];
OsEvent* s_cancelEvent; // manual reset: stays set
OsEvent* s_testEvent;   // auto reset: the wait that sees it takes it
std::atomic<bool> s_cancelled;
pthread_t s_thread;
// Stays true when the thread ends by itself; TestsFinish clears it and so must run before the next
// TestsStart.
bool s_threadRuns;
// Points to a local of TestThreadProc, so it is valid only while that function runs.
CLog* s_log;
CCritSect s_logLock; // socket callbacks write the log under it

void Post(uint32_t message, uintptr_t wParam, uintptr_t lParam) {
    DlgPost(s_dialog, message, wParam, lParam);
}

// Waits for the step's end; past the time-out or on cancel its pending work is cancelled, and the step
// still ends with the test event.
template <typename CancelProc> void WaitStep(CancelProc cancel) {
    OsEvent* const waits[2] = {s_testEvent, s_cancelEvent};
    // Index 0 is the test event, taken by this wait. Index 1 (cancel) and a negative result
    // (time-out) both go on to the cancelling.
    if (OsEventWaitAny(waits, 2, s_setup->stepMs) == 0) return;
    cancel();
    // There is no way out without the event: a lookup or web callback still holds a pointer into
    // the caller's stack frame, and returning early would let it write there after the frame is
    // gone.
    while (OsEventWaitAny(&s_testEvent, 1, STEP_AFTER_CANCEL_MS) < 0) {
    }
}

void LogLocked(const char* format, const char* text) {
    CCritSectScope lock(s_logLock);
    s_log->Printf(format, text);
}

// Host lookup.
struct LookupStep {
    TArray<IoAddress> addrs;
};

void LookupDone(void* param, const char16_t*, unsigned count, const IoAddress* addrs) {
    LookupStep* step = (LookupStep*)param;
    // Addresses past the sixteenth are dropped; TestRoute's fixed arrays rely on this limit.
    for (unsigned i = 0; i < count && i < MAX_ADDRESSES; ++i)
        step->addrs.Add(addrs[i]);
    OsEventSet(s_testEvent);
}

bool Lookup(const char* host, unsigned port, LookupStep* step) {
    char16_t name[HOST_CHARS];
    StrFromUtf8(name, HOST_CHARS, host);
    unsigned cancelId;
    IoAddrLookup(&cancelId, LookupDone, name, port, step);
    WaitStep([cancelId] { IoAddrLookupCancel(LookupDone, cancelId); });
    // An empty list is the one sign of failure, whatever the reason. Addresses that arrive while
    // the step is being cancelled still count as success.
    if (step->addrs.Count()) return true;
    LogLocked("%s - address lookup failed\n", host);
    return false;
}

// Web request: the page's body tells the address the server saw.
struct WebStep {
    // Guards sock, which the socket callbacks set and clear while the cancel in TestWeb may be
    // using it.
    CCritSect lock;
    NtSocket* sock;
    TArray<char> response;
};

void LogResponse(const TArray<char>& response) {
    const char* text = response.Ptr();
    unsigned bytes = response.Count();
    auto find = [&](const char* tag, unsigned from) {
        unsigned length = StrLenA(tag);
        // The response has no terminator, so the bound keeps memcmp inside it; an empty response
        // is never compared.
        for (unsigned i = from; i + length <= bytes; ++i)
            if (!memcmp(text + i, tag, length)) return i;
        return ~0u;
    };
    unsigned open = find("<body>", 0);
    // The search starts behind the 6 characters of the opening tag. With that tag at 0 and a body
    // of 3 characters, close is 9 and 9 - 0 - 6 = 3 bytes are printed.
    unsigned close = open == ~0u ? ~0u : find("</body>", open + 6);
    CCritSectScope lock(s_logLock);
    if (close == ~0u)
        s_log->Printf("Invalid http response\n");
    else
        s_log->Printf("%.*s\n\n", (int)(close - open - 6), text + open + 6);
}

// A request ends in one of two ways, a failed connect or the close of a connected socket, and each
// sets the test event once.
unsigned WebNotify(NtSocket* sock, unsigned kind, void* record, void** param) {
    switch (kind) {
    case NOTIFY_SOCK_CONNECT_FAILED:
        LogLocked("%s", "Connect failed\n");
        OsEventSet(s_testEvent);
        return 0;
    case NOTIFY_SOCK_CONNECTED: {
        WebStep* step = (WebStep*)((IoSockConnectResult*)record)->owner;
        *param = step;
        CCritSectScope lock(step->lock);
        step->sock = sock;
        return 1;
    }
    case NOTIFY_SOCK_READ: {
        WebStep* step = (WebStep*)*param;
        IoSockRead* read = (IoSockRead*)record;
        // The whole block counts as processed, even the part that no longer fits.
        read->bytesProcessed = read->bytes;
        // With 65000 bytes held there is room for 536: a block of 1000 adds 536, the response is
        // full and the return value turns 0.
        unsigned room = MAX_RESPONSE - step->response.Count();
        step->response.AddBytes(read->data, read->bytes < room ? read->bytes : room);
        return step->response.Count() < MAX_RESPONSE;
    }
    case NOTIFY_SOCK_CLOSED: {
        WebStep* step = (WebStep*)*param;
        LogResponse(step->response);
        {
            // The pointer is cleared under the lock before the socket is deleted, so a cancel
            // finds either a live socket or null.
            CCritSectScope lock(step->lock);
            step->sock = nullptr;
        }
        IoSockDelete(sock);
        // The event comes last: once it is set, TestWeb may return and its WebStep is gone.
        OsEventSet(s_testEvent);
        return 0;
    }
    default: return 0;
    }
}

// Tries the first address only. The answer is logged when the connection closes, not when the page
// is complete, so a server that keeps the connection open holds the step until the time-out.
void TestWeb(const char* host) {
    LookupStep lookup;
    if (!Lookup(host, 80, &lookup)) return;
    char request[LINE_BYTES];
    unsigned bytes = StrPrintfA(request, sizeof request, "GET /index.html HTTP/1.1\r\nHost: %s\r\n\r\n", host);
    WebStep step;
    step.sock = nullptr;
    unsigned cancelId;
    IoSockConnect(&cancelId, &lookup.addrs[0], WebNotify, nullptr, &step, request, bytes, 0, 0, 0, 0);
    // A server that accepts and then says nothing is hung up on.
    WaitStep([&step, cancelId] {
        IoSockConnectCancel(WebNotify, cancelId);
        CCritSectScope lock(step.lock);
        if (step.sock) IoSockDisconnect(step.sock);
    });
}

// Connect test: every port of every address at once; the last to end writes the blank line.
std::atomic<unsigned> s_connectsLeft;

void ConnectEnded() {
    // The decrement is atomic, so just one caller sees zero, whichever threads the connections end
    // on.
    if (--s_connectsLeft) return;
    LogLocked("%s", "\n");
    OsEventSet(s_testEvent);
}

void LogConnect(const IoAddress* addr, const char* outcome) {
    char16_t address[32];
    IoAddrToString(addr, address, 32, 1);
    CCritSectScope lock(s_logLock);
    s_log->Printf("% 20S - connect %s\n", address, outcome);
}

// A successful connection is counted as ended at its close, not at its connect, so the step does
// not end while one of its sockets is still open.
unsigned ConnectNotify(NtSocket* sock, unsigned kind, void* record, void**) {
    switch (kind) {
    case NOTIFY_SOCK_CONNECT_FAILED:
        LogConnect(&((IoSockConnectResult*)record)->addr, "failed");
        ConnectEnded();
        return 0;
    case NOTIFY_SOCK_CONNECTED:
        LogConnect(&((IoSockConnectResult*)record)->addr, "succeeded");
        return 0; // no reading: the connection closes at once
    case NOTIFY_SOCK_CLOSED:
        IoSockDelete(sock);
        ConnectEnded();
        return 0;
    default: return 0;
    }
}

void TestConnect(const char* host) {
    LookupStep lookup;
    // The port given here is replaced for each connection below.
    if (!Lookup(host, s_setup->connectPorts[0], &lookup)) return;
    LogLocked("%s\n", host);
    // The extra count stands for this function. Without it, a connection that ends before the next
    // one starts would bring the count to zero and end the step early. Two ports and three
    // addresses make at most 7, and the ConnectEnded after the loops gives the extra one back.
    s_connectsLeft = 1;
    for (uint16_t port : s_setup->connectPorts) {
        for (unsigned i = 0; i < lookup.addrs.Count(); ++i) {
            IoAddress addr = lookup.addrs[i];
            IoAddrSetPort(port, &addr);
            // Counted before the connect starts, as its callback may run before the call returns.
            ++s_connectsLeft;
            unsigned cancelId;
            IoSockConnect(&cancelId, &addr, ConnectNotify, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
        }
    }
    ConnectEnded();
    // The connect ids are not kept, so the cancel names the callback with id 0.
    WaitStep([] { IoSockConnectCancel(ConnectNotify, 0); });
}

// Route tracing: one tracer per address, all at once, each into its own log.
struct Trace {
    char command[LINE_BYTES];
    CLog log;
};

unsigned TraceProc(ExeThread* thread) {
    Trace* trace = (Trace*)thread->param;
    ExecRun(&trace->log, trace->command, s_cancelEvent);
    return 0;
}

void TestRoute(const Test& test, const char* host) {
    LookupStep lookup;
    if (!Lookup(host, 80, &lookup)) return;
    unsigned count = lookup.addrs.Count();
    Trace* traces[MAX_ADDRESSES];
    pthread_t threads[MAX_ADDRESSES];
    for (unsigned i = 0; i < count; ++i) {
        traces[i] = new (MemAlloc(sizeof(Trace), 0, __FILE__, __LINE__)) Trace;
        char16_t address[32];
        IoAddrToString(&lookup.addrs[i], address, 32, 0);
        StrPrintfA(traces[i]->command, LINE_BYTES, "%s %S", test.commands[0], address);
        threads[i] = ExeThreadCreate(TraceProc, traces[i], u"Exec");
    }
    // Every tracer has ended before the first log is read. The logs then follow in address order,
    // whichever tracer finished first.
    for (unsigned i = 0; i < count; ++i)
        ExeThreadJoin(threads[i]);
    for (unsigned i = 0; i < count; ++i) {
        s_log->Append(traces[i]->log);
        // The object was built in place in MemAlloc memory, so its destructor, which frees the
        // log's array, is called by hand before the memory goes.
        traces[i]->~Trace();
        MemFree(traces[i]);
    }
}

void RunTest(const Test& test, const char* host) {
    switch (test.kind) {
    case TEST_RUN:
        for (const char* command : test.commands) {
            // Unused command slots are null. After a cancel the commands not yet started are
            // skipped.
            if (!command || s_cancelled) continue;
            char line[LINE_BYTES];
            StrPrintfA(line, sizeof line, "%s %s", command, host);
            ExecRun(s_log, line, s_cancelEvent);
        }
        break;
    case TEST_WEB: TestWeb(host); break;
    case TEST_CONNECT: TestConnect(host); break;
    case TEST_ROUTE: TestRoute(test, host); break;
    case TEST_REPORT: ReportSystem(s_log); break;
    default: ASSERT_SWITCH(test.kind);
    }
}

void WriteLogFile() {
    TArray<char> text;
    s_log->Finish(&text);
    unsigned error = 0;
    HFile file = FileOpen(s_logPath, FILE_OPEN_WRITE, &error);
    // A failure goes to the program's own log only; the dialog still gets its last message.
    if (!file) {
        LogMsgA(LOG_TYPE_ERROR, "Diag: cannot write %S (error %u)", s_logPath, error);
        return;
    }
    FileWrite(file, text.Ptr(), text.Count());
    HandleClose(file);
}

unsigned TestThreadProc(ExeThread*) {
    CLog log;
    s_log = &log;
    OsSystemInfo info;
    OsGetSystemInfoNoClock(&info);
    char kernel[LINE_BYTES];
    OsGetKernelRelease(kernel, sizeof kernel);
    log.Printf("Quillmere diagnostic utility [%u]\n\n", BuildGetNumber());
    log.Printf("Windows version: %u.%u\nBuild %u\n%s\n\n", info.osMajor, info.osMinor, info.osBuild, kernel);

    for (unsigned row = 0; row < TESTS && !s_cancelled; ++row) {
        const Test& test = s_setup->tests[row];
        Post(DIAG_MSG_ROW, row, 0);
        log.Printf("\n%s= %s\n%s", SEPARATOR, test.label, SEPARATOR);
        unsigned start = TimeGetMs();
        const char* const* host = test.hosts;
        // The body comes first because tests without a host list a single empty one and must still
        // run once. A list of four hosts ends at the null in the fifth slot.
        do {
            RunTest(test, *host ? *host : "");
        } while (*++host && **host && !s_cancelled);
        log.Printf("Completed in %3.2f seconds\n\n", (TimeGetMs() - start) / 1000.0);
        // Posted for a row cut short by a cancel too, so each row that was started is also
        // reported as done.
        Post(DIAG_MSG_ROW, row, 1);
    }
    // Read once, so that the result in the log and the last message agree even if a cancel arrives
    // while the file is being written.
    bool cancelled = s_cancelled;
    log.Printf("\n%s= %s\n%s", SEPARATOR, "Result", SEPARATOR);
    log.Printf("Test %s\n<EOF>\n", cancelled ? "canceled" : "complete");
    // Written before the last message is posted, so the dialog does not hear of the end while the
    // file is still being written.
    WriteLogFile();
    s_log = nullptr;

    if (cancelled)
        Post(DIAG_MSG_CANCELLED, 0, 0);
    else
        Post(DIAG_MSG_STATE, DIAG_STATE_DONE, 0);
    // Gives back the hold taken in TestsStart, after the last Post that uses the dialog.
    DlgRelease(s_dialog);
    return 0;
}

} // namespace

#ifdef VANDREL_TEST_HOOKS
void IDiag::SetSetupForTest(const Setup* setup) {
    s_setup = setup ? setup : &s_defaultSetup;
}
#endif

const Setup& IDiag::GetSetup() {
    // The default setup points to these buffers. Left empty, the first would end the connect
    // test's host list after one host, since an empty name closes the list.
    if (!s_fileHost[0]) {
        BuildServerName(u"File", s_fileHost);
        BuildServerName(u"Auth", s_authHost);
    }
    return *s_setup;
}

void IDiag::TestsStart(HDlg dialog, const char16_t* logPath) {
    ASSERT(!s_threadRuns);
    GetSetup();
    s_cancelEvent = OsEventCreate(true);
    if (!s_cancelEvent) FATAL("s_cancelEvent");
    s_testEvent = OsEventCreate(false);
    if (!s_testEvent) FATAL("s_testEvent");
    s_cancelled = false;
    s_dialog = dialog;
    StrCopy(s_logPath, logPath, MAX_PATH);
    // The hold and all the state above come before the thread, which reads them at once and may
    // even release the dialog before ExeThreadCreate returns.
    DlgHold(dialog);
    s_thread = ExeThreadCreate(TestThreadProc, nullptr, u"Diag");
    s_threadRuns = true;
}

void IDiag::TestsCancel() {
    // The flag goes first: a thread woken by the event must already see it, or it could start the
    // next test.
    s_cancelled = true;
    OsEventSet(s_cancelEvent);
}

void IDiag::TestsFinish() {
    if (!s_threadRuns) return;
    // Without the cancel, the join would wait for all the remaining tests.
    TestsCancel();
    ExeThreadJoin(s_thread);
    s_threadRuns = false;
    OsEventDestroy(s_cancelEvent);
    OsEventDestroy(s_testEvent);
    s_cancelEvent = s_testEvent = nullptr;
}
