/*
 * Builds the text of a failure report in static storage and appends it to a log file. ReportBegin
 * claims the report for one thread and empties the buffer, the section writers append through
 * ErrorReportPrintf, ErrorReportWriteLog saves the text, and ReportEnd lets a waiting thread in.
 * Memory of the failing thread is read through a system call, so a bad address costs some rows and
 * not the report. Sections added ahead of a failure gather in a shared, locked array, while those
 * of a thread's own report proc go straight into the running report.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "Base/Os/Linux/Exe/ErrDump/EdLocal.h"
#include "Base/Os/OsLock.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

// A symbol that the linker defines: only its address means anything, the load address of the
// program, and its value is never read.
extern "C" char __executable_start;

namespace {

// Belongs to the thread whose id is in s_reportOwner; its contents hold only until that thread
// calls ReportEnd.
IEd::Report s_report;
std::atomic<int> s_reportOwner; // thread id of the thread that reports, 0 for none

char16_t s_logFolder[MAX_PATH];
// Set by the first ErrorSetLogFolder or, failing that, by the first ReportBegin. From then on the
// folder stays, so later reports of the run join the same log.
bool s_logFolderFixed;
// Empty means not set: ErrorSetDumpFolder and DumpPath both test the first character instead of a
// separate flag.
char16_t s_dumpFolder[MAX_PATH];

// The last four texts written to "Error Logs"; copies, as the queue frees what it has passed.
char16_t s_logRing[4][1024];

// Titled sections for the next report, from any thread.
struct ExtraText {
    CCritSect lock;
    TArray<char> text;
};

// Placement new into static storage means that no destructor runs at exit, so the lock and the
// array can still be used by a thread that adds text or fails late.
ExtraText* GetExtraText() {
    alignas(ExtraText) static unsigned char storage[sizeof(ExtraText)];
    static ExtraText* extra = new (storage) ExtraText;
    return extra;
}

// Gives back the array's memory but leaves the object alive; the lock keeps the release from
// running into a thread that is still adding or reading text.
void FreeExtraText() {
    ExtraText* extra = GetExtraText();
    extra->lock.Enter();
    extra->text.Free();
    extra->lock.Leave();
}

thread_local ErrorThreadReportProc t_threadReportProc;
// Set while the thread's report proc adds to this report.
thread_local IEd::Report* t_threadReport;

// Registered at start-up, so the release runs late at exit.
[[maybe_unused]] const bool s_extraRelease = (GetExtraText(), std::atexit(FreeExtraText), true);

// "a.b.c.d e.f.g.h": the IPv4 addresses of the interfaces other than loopback.
void ReadIpAddresses(char* dst, unsigned chars) {
    // The result is an empty string from here on, whichever call below fails.
    dst[0] = 0;
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return;
    ifreq requests[32];
    ifconf config;
    config.ifc_len = sizeof requests;
    config.ifc_req = requests;
    if (!ioctl(sock, SIOCGIFCONF, &config)) {
        // The kernel sets ifc_len to the bytes it filled, so the quotient is the number of
        // entries; the array holds 32 at most.
        unsigned count = (unsigned)config.ifc_len / sizeof(ifreq);
        for (unsigned i = 0; i < count; ++i) {
            sockaddr_in address;
            MemCopy(&address, &requests[i].ifr_addr, sizeof address);
            if (address.sin_family != AF_INET || (ntohl(address.sin_addr.s_addr) >> 24) == 127) continue;
            char text[INET_ADDRSTRLEN];
            if (!inet_ntop(AF_INET, &address.sin_addr, text, sizeof text)) continue;
            if (dst[0]) StrCatA(dst, " ", chars);
            StrCatA(dst, text, chars);
        }
    }
    close(sock);
}

// Ends a row whose hexadecimal part the caller has already written; bytes must hold 16. Bytes
// outside printable ASCII become dots, so a zero cannot cut the row and a line feed cannot break
// it.
void ReportRow(IEd::Report* report, const uint8_t* bytes) {
    // The character column only while it still fits whole.
    if (IEd::REPORT_TEXT_BYTES - report->used < 16) {
        IEd::ErrorReportPrintf(report, "\r\n");
        return;
    }
    char chars[17];
    for (unsigned i = 0; i < 16; ++i)
        chars[i] = bytes[i] >= 0x20 && bytes[i] <= 0x7E ? (char)bytes[i] : '.';
    chars[16] = 0;
    IEd::ErrorReportPrintf(report, "%s\r\n", chars);
}

void ErrorDumpMemory(IEd::Report* report, const char* name, uint64_t value) {
    // Rounds down to a multiple of four: 0x1003 gives 0x1000, and the six rows then start at
    // 0xFE0, 0xFF0, 0x1000 and so on to 0x1030.
    uintptr_t base = (uintptr_t)(value & ~(uint64_t)3);
    for (int offset = -32; offset < 64; offset += 16) {
        uint32_t words[4];
        uintptr_t address = base + (uintptr_t)(intptr_t)offset;
        // Each row is tried by itself, so a value just above an unmapped page still shows the rows
        // that can be read, and a register that holds no pointer usually shows none.
        if (!IEd::ReadMemory(words, address, sizeof words)) continue;
        IEd::ErrorReportPrintf(report, "%s%+ 3d %p  %08x %08x %08x %08x \r\n", name, offset, (void*)address, words[0],
                               words[1], words[2], words[3]);
    }
}

void ErrorStackTrace(IEd::Report* report, const IEd::ThreadState* state) {
    for (unsigned i = 0; i < state->frameCount; ++i) {
        // The return address of a frame is the instruction address of the next one out; the last
        // captured frame has none and prints 0.
        uint64_t ret = i + 1 < state->frameCount ? state->framePc[i + 1] : 0;
        IEd::ErrorReportPrintf(report, "Pc:%016llx Fr:%016llx Rt:%016llx \r\n", (unsigned long long)state->framePc[i],
                               (unsigned long long)state->frameCfa[i], (unsigned long long)ret);
    }
}

} // namespace

// Returns on a wake, on a signal, after the timeout, or at once when the word no longer holds
// value. The cause is not reported, so the caller must test the word again. The timeout is split
// into seconds and nanoseconds: 1500 ms is 1 s and 500000000 ns.
void IEd::FutexWait(std::atomic<int>* word, int value, int timeoutMs) {
    timespec timeout = {timeoutMs / 1000, (long)(timeoutMs % 1000) * 1000000};
    syscall(SYS_futex, (int*)word, FUTEX_WAIT_PRIVATE, value, &timeout, nullptr, 0);
}

// The word must have changed before this call, or the woken threads find the old value and sleep
// again.
void IEd::FutexWakeAll(std::atomic<int>* word) {
    syscall(SYS_futex, (int*)word, FUTEX_WAKE_PRIVATE, 0x7FFFFFFF, nullptr, nullptr, 0);
}

IEd::Report* IEd::ReportBegin() {
    int self = gettid();
    for (;;) {
        // Must be 0 anew in each round: a failed exchange overwrites it with the id of the current
        // owner, which the lines below compare and wait on.
        int owner = 0;
        if (s_reportOwner.compare_exchange_strong(owner, self)) break;
        if (owner == self) {
            // The report itself failed; what it found is on standard error already.
            ErrorSetFailing();
            Exit(1);
        }
        // A release between the exchange and this call is not missed, as the kernel compares the
        // word with owner before it sleeps. The 100 ms bound makes the thread look again in any
        // case.
        FutexWait(&s_reportOwner, owner, 100);
    }
    s_report.used = 0;
    s_report.text[0] = 0;
    if (!s_logFolderFixed) {
        // The path module's calls may allocate: the folder is read straight from the OS.
        ProgramFolder(s_logFolder, MAX_PATH);
        s_logFolderFixed = true;
    }
    PathAddFilename(s_report.logPath, MAX_PATH, s_logFolder, u"Quillmere.log");
    return &s_report;
}

void IEd::ReportEnd() {
    // The owner is cleared before the wake, so a woken thread can win the exchange in ReportBegin
    // at once. From here the report's text may be overwritten.
    s_reportOwner = 0;
    FutexWakeAll(&s_reportOwner);
}

bool IEd::ReadMemory(void* dst, uintptr_t address, size_t bytes) {
    // The kernel checks the range: an unmapped or unreadable byte fails instead of faulting.
    iovec local = {dst, bytes};
    iovec remote = {(void*)address, bytes};
    // A short count or -1 compares unequal and answers false; dst may then be partly filled and
    // must not be used.
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == (ssize_t)bytes;
}

void IEd::ErrorReportPrintf(Report* report, const char* format, ...) {
    if (report->used >= REPORT_TEXT_BYTES) return;
    char* start = report->text + report->used;
    va_list args;
    va_start(args, format);
    // The size passed is what is left plus the terminator: with 8 characters left it is 9. The
    // count added to used below must be the characters stored, without the terminator, so that the
    // next call overwrites the terminator.
    unsigned written = StrPrintfVA(start, REPORT_TEXT_BYTES + 1 - report->used, format, args);
    va_end(args);
    // A bare line feed of a message would break the report's lines.
    for (unsigned i = 0; i < written; ++i) {
        // For the first character this looks back into the text of the previous call, so a pair
        // split over two calls stays whole. At the very start of the buffer there is nothing to
        // look back at.
        char previous = start + i > report->text ? start[(int)i - 1] : 0;
        if (start[i] == '\n' && previous != '\r') start[i] = ' ';
    }
    report->used += written;
}

void IEd::ErrorReportSection(Report* report, const char* title) {
    ErrorReportPrintf(report, "*--> %s <--*\r\n", title);
}

void IEd::ErrorReportSystem(Report* report) {
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    ErrorReportPrintf(report,
                      "App: %s\r\nBaseAddr: %p\r\nProgramId: %u\r\nBuild: %u\r\nWhen: %d/%d/%d %02d:%02d:%02d\r\n"
                      "Flags: %#x\r\nDumpFile: %S\r\n\r\n",
                      ProgramName(), (void*)&__executable_start, ProductGetId(), BuildGetNumber(), local.tm_mon + 1,
                      local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, 0u,
                      DumpFileName());

    OsSystemInfo info;
    OsGetSystemInfoNoClock(&info);
    char name[129];
    // A failed call leaves the name undefined, hence the substitute; a name that was cut to fit
    // may lack its terminator, hence the line after.
    if (gethostname(name, sizeof name)) StrCopyA(name, "*unknown*", sizeof name);
    name[sizeof name - 1] = 0;
    char addresses[257];
    ReadIpAddresses(addresses, sizeof addresses);
    char kernel[65];
    OsGetKernelRelease(kernel, sizeof kernel);
    ErrorReportSection(report, "System");
    // The vendor is printed with a precision of 12, so it needs no terminator. The low 12 bits of
    // the signature print as three four-bit numbers: 0x6A9 gives 6:10:9.
    ErrorReportPrintf(report,
                      "Name: %s\r\nIpAddr: %s\r\nProcessors: %u [%.*s:%d:%d:%d]\r\nOSVersion: %d.%d (%s bit)\r\n"
                      "Kernel: %s\r\n\r\n",
                      name, addresses, (unsigned)info.processors, 12, info.cpuVendor, (info.cpuSignature >> 8) & 0xF,
                      (info.cpuSignature >> 4) & 0xF, info.cpuSignature & 0xF, info.osMajor, info.osMinor, "64",
                      kernel);
}

void IEd::ErrorDumpThread(Report* report, const char16_t* prefix, const ThreadState* state, bool registerDumps) {
    ErrorReportPrintf(report, "*--> %SThread %#x <--*\r\n", prefix, (unsigned)state->tid);
    // Without a context the registers and frames hold nothing to print, so the section ends after
    // a notice.
    if (!state->hasContext) {
        ErrorReportPrintf(report, "No context: the thread did not answer\r\n\r\n");
        return;
    }
    const uint64_t* r = state->regs;
    // The three segment registers share one word, 16 bits each from the bottom: cs, gs, fs. A word
    // of 0x33 prints cs=0033 and zeros for the others.
    ErrorReportPrintf(
        report,
        "rax=%016llx rbx=%016llx rcx=%016llx rdx=%016llx rsi=%016llx rdi=%016llx\r\n"
        "rip=%016llx rsp=%016llx rbp=%016llx\r\n"
        "r8=%016llx r9=%016llx r10=%016llx r11=%016llx r12=%016llx r13=%016llx r14=%016llx "
        "r15=%016llx\r\n"
        "cs=%04x gs=%04x fs=%04x efl=%08x\r\n\r\n",
        (unsigned long long)r[REGISTER_RAX], (unsigned long long)r[REGISTER_RBX], (unsigned long long)r[REGISTER_RCX],
        (unsigned long long)r[REGISTER_RDX], (unsigned long long)r[REGISTER_RSI], (unsigned long long)r[REGISTER_RDI],
        (unsigned long long)r[REGISTER_RIP], (unsigned long long)r[REGISTER_RSP], (unsigned long long)r[REGISTER_RBP],
        (unsigned long long)r[REGISTER_R8], (unsigned long long)r[REGISTER_R9], (unsigned long long)r[REGISTER_R10],
        (unsigned long long)r[REGISTER_R11], (unsigned long long)r[REGISTER_R12], (unsigned long long)r[REGISTER_R13],
        (unsigned long long)r[REGISTER_R14], (unsigned long long)r[REGISTER_R15],
        (unsigned)(r[REGISTER_CSGSFS] & 0xFFFF), (unsigned)((r[REGISTER_CSGSFS] >> 16) & 0xFFFF),
        (unsigned)((r[REGISTER_CSGSFS] >> 32) & 0xFFFF), (unsigned)r[REGISTER_EFL]);
    if (registerDumps) {
        const struct {
            const char* name;
            unsigned reg;
        } dumped[] = {{"rax", REGISTER_RAX}, {"rbx", REGISTER_RBX}, {"rcx", REGISTER_RCX},
                      {"rdx", REGISTER_RDX}, {"rsi", REGISTER_RSI}, {"rdi", REGISTER_RDI}};
        for (const auto& d : dumped)
            ErrorDumpMemory(report, d.name, r[d.reg]);
    }
    ErrorReportPrintf(report, "\r\n");

    ErrorReportSection(report, "Code");
    // Six rows of 16 bytes run from 32 bytes before the instruction to 63 after it. An unreadable
    // row is skipped rather than ending the loop, as the rows after it may lie on a mapped page.
    uintptr_t code = (uintptr_t)r[REGISTER_RIP] - 32;
    for (unsigned row = 0; row < 6; ++row, code += 16) {
        uint8_t b[16];
        if (!ReadMemory(b, code, sizeof b)) continue;
        ErrorReportPrintf(report, "%p  %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x ",
                          (void*)code, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                          b[13], b[14], b[15]);
        ReportRow(report, b);
    }
    ErrorReportPrintf(report, "\r\n");

    ErrorReportSection(report, "Trace");
    ErrorStackTrace(report, state);
    ErrorReportPrintf(report, "\r\n");

    ErrorReportSection(report, "Stack");
    uintptr_t stack = (uintptr_t)r[REGISTER_RSP];
    // Up to 64 rows from the stack pointer towards the older frames. Here the first unreadable row
    // ends the loop, since the stack does not go on past it.
    for (unsigned offset = 0; offset < 1024; offset += 16, stack += 16) {
        uint32_t words[4];
        if (!ReadMemory(words, stack, sizeof words)) break;
        // The words print as little-endian numbers while the character column keeps memory order:
        // the bytes 41 42 43 44 show as 44434241 beside "ABCD".
        ErrorReportPrintf(report, "%p  %08x %08x %08x %08x ", (void*)stack, words[0], words[1], words[2], words[3]);
        ReportRow(report, (const uint8_t*)words);
    }
    ErrorReportPrintf(report, "\r\n");
}

void IEd::ErrorReportLogs(Report* report) {
    ErrorReportSection(report, "Error Logs");
    // The reserved queue allocates nothing, so the log is read even when memory ran out.
    if (LogQueue* queue = LogQueueCreate(LOG_QUEUE_FROM_START | LOG_QUEUE_RESERVED)) {
        // Counts the texts printed in this report, not the slots in use. Starting at 0 also hides
        // what an earlier report left in the ring.
        unsigned ringCount = 0;
        unsigned type;
        while (const char16_t* text = LogQueueGet(queue, &type)) {
            bool repeated = false;
            for (unsigned i = 0; i < ringCount && i < 4 && !repeated; ++i)
                repeated = !StrCmp(s_logRing[i], text);
            // A text equal to one of the last four printed is dropped, even under another type; A
            // B A prints A B.
            if (repeated) continue;
            ErrorReportPrintf(report, "(%u) %S\r\n", type, text);
            // The oldest slot is overwritten: the fifth text printed, with ringCount at 4, goes
            // into slot 0.
            StrCopy(s_logRing[ringCount++ % 4], text, arrsize(s_logRing[0]));
        }
        LogQueueDestroy(queue);
    }
    ErrorReportPrintf(report, "\r\n");
}

void IEd::ErrorReportExtraText(Report* report) {
    ExtraText* extra = GetExtraText();
    extra->lock.Enter();
    // The text goes in as an argument, so a percent sign in it is not taken for a format. The
    // array is not emptied, so a later report of the same run carries these sections again.
    if (extra->text.Count()) ErrorReportPrintf(report, "%s", extra->text.Ptr());
    extra->lock.Leave();
}

void ErrorSetThreadReportProc(ErrorThreadReportProc proc) {
    t_threadReportProc = proc;
}

void IEd::ErrorReportThreadText(Report* report) {
    ErrorThreadReportProc proc = t_threadReportProc;
    if (!proc) return;
    // A fault inside the proc must not bring it back.
    t_threadReportProc = nullptr;
    // While this is set, ErrorReportAddText on this thread writes into the report instead of the
    // shared array. The proc is not registered again afterwards: a thread that lives on has to set
    // it anew for its next report.
    t_threadReport = report;
    proc();
    t_threadReport = nullptr;
}

void IEd::ErrorReportWriteLog(Report* report) {
    char path[3 * MAX_PATH];
    StrUnicodeToAnsi(path, report->logPath, sizeof path);
    ReportLogAppend(path, report->text, report->used, REPORT_LOG_CAP_BYTES);
}

void IEd::ReportLogAppend(const char* path, const char* text, unsigned bytes, unsigned capBytes) {
    // At its cap the log becomes the ".old" one, replacing an earlier, and a new log begins: the latest reports
    // are always kept, and nothing is moved through memory while the heap may be what failed.
    struct stat st;
    // With a cap of 2097152, a log of 2000000 bytes and a report of 100000 lead to a rename; a sum
    // equal to the cap still fits. A missing or empty log is not renamed, so even a report larger
    // than the cap is written whole.
    if (!stat(path, &st) && st.st_size > 0 && (uint64_t)st.st_size + bytes > capBytes) {
        char old[3 * MAX_PATH + 8];
        StrPrintfA(old, sizeof old, "%s.old", path);
        rename(path, old);
    }
    // Memory rows may hold what the user typed: the reports are the user's alone.
    int file = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) return;
    // The mode given to open counts only when the file is created; this narrows a log that already
    // existed with wider rights.
    fchmod(file, 0600);
    for (unsigned done = 0; done < bytes;) {
        // A write may take only part of the text, so the loop goes on from what was taken; an
        // error ends it and the rest is dropped.
        ssize_t written = write(file, text + done, bytes - done);
        if (written <= 0) break;
        done += (unsigned)written;
    }
    close(file);
}

const char16_t* IEd::DumpFileName() {
    return u"Crash.dmp";
}

// Until a folder is set, the result is the bare file name, which opens in the current directory of
// the process.
void IEd::DumpPath(char16_t* dst, unsigned chars) {
    if (s_dumpFolder[0])
        PathAddFilename(dst, chars, s_dumpFolder, DumpFileName());
    else
        StrCopy(dst, DumpFileName(), chars);
}

#ifdef VANDREL_TEST_HOOKS
void IEd::ResetFoldersForTest() {
    s_logFolderFixed = false;
    s_logFolder[0] = 0;
    s_dumpFolder[0] = 0;
}
#endif

void ErrorReportAddText(const char* title, const char* text) {
    if (t_threadReport) {
        // The thread is making its report: the heap may be what failed.
        IEd::ErrorReportPrintf(t_threadReport, "*--> %s <--*\r\n%s\r\n", title, text);
        return;
    }
    ExtraText* extra = GetExtraText();
    extra->lock.Enter();
    StrArrayPrintfA(&extra->text, "*--> %s <--*\r\n%s\r\n", title, text);
    extra->lock.Leave();
}

void ErrorSetLogFolder(const char16_t* path) {
    // Too late once a report has begun or a folder was set: the call is ignored without notice.
    if (s_logFolderFixed) return;
    StrCopy(s_logFolder, path, MAX_PATH);
    PathCreateDirectory(s_logFolder, PATH_CREATE_PARENTS);
    s_logFolderFixed = true;
}

void ErrorSetDumpFolder(const char16_t* path) {
    if (s_dumpFolder[0]) return;
    char16_t folder[MAX_PATH];
    // A relative path is taken from the program's folder, not from the current directory.
    if (PathIsRelative(path)) {
        char16_t programDir[MAX_PATH];
        PathGetProgramDir(programDir, MAX_PATH);
        PathAddFilename(folder, MAX_PATH, programDir, path);
    } else if (!PathFromString(folder, path, MAX_PATH)) {
        // s_dumpFolder is still empty here, so a path that cannot be converted does not stop a
        // later call from setting the folder.
        return;
    }
    StrCopy(s_dumpFolder, folder, MAX_PATH);
    PathCreateDirectory(s_dumpFolder, PATH_CREATE_PARENTS);
}
