/*
 * Turns each log call into one text of bounded length and hands it to the installed sinks on the
 * calling thread. Plain calls format on the stack and go straight to Dispatch, which takes no
 * lock; the sinks take the state's lock themselves. The once calls first look through a list of
 * recent texts under that lock, then log as an ordinary message after leaving it. The sink table
 * changes under the lock, while the Error filter belongs to its thread.
 */
#include <atomic>
#include <ctime>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/LogLocal.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr unsigned LOG_TEXT_CHARS = 1024;
constexpr unsigned LOG_ONCE_MS = 10000;

// Read without the lock by every message; written under it.
std::atomic<LogSinkProc> s_sinks[4];
std::atomic<LogTimeProc> s_timeProc;
thread_local LogErrorFilter t_errorFilter;

// Cut to 32 bits, the count wraps after about 49.7 days. Once compares by unsigned subtraction,
// which stays right across the wrap: 10 - 4294967290 is 16.
unsigned MonotonicMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (unsigned)((uint64_t)now.tv_sec * 1000 + (uint64_t)now.tv_nsec / 1000000);
}

// LOG_TYPE_NONE is refused because it marks a queue's own node in the message list, and the file
// sink uses the type as an index into its four names.
void CheckSeverity(int severity) {
    ASSERT(severity >= 0 && severity < LOG_NUM_LOGTYPES);
}

void Dispatch(int severity, const char16_t* text) {
    if (severity == LOG_TYPE_ERROR && t_errorFilter.proc && !t_errorFilter.proc(t_errorFilter.context)) return;
    for (std::atomic<LogSinkProc>& slot : s_sinks) {
        // Another thread may remove the sink right after this read, so a sink must cope with one
        // more call after its removal.
        LogSinkProc sink = slot.load(std::memory_order_acquire);
        if (sink) sink((unsigned)severity, text);
    }
}

// Eight-bit text is formatted before it is widened, so that "%s" takes eight-bit arguments.
void FormatA(char16_t (&text)[LOG_TEXT_CHARS], const char* format, va_list args) {
    char narrow[LOG_TEXT_CHARS];
    StrPrintfVA(narrow, LOG_TEXT_CHARS, format, args);
    StrAnsiToUnicode(text, narrow, LOG_TEXT_CHARS);
}

void Once(const char* file, int line, const char16_t* text) {
    // Allocated before the lock: a thread that runs out of memory must not hold the lock under which the
    // crash report reads the log.
    unsigned chars = StrLen(text) + 1;
    ILog::OnceEntry* entry = new (ALLOC(sizeof(ILog::OnceEntry) + chars * sizeof(char16_t))) ILog::OnceEntry;
    entry->file = file;
    entry->line = line;
    MemCopy(entry + 1, text, chars * sizeof(char16_t));
    ILog::State* state = ILog::GetState();
    bool suppressed = false;
    state->lock.Enter();
    LogTimeProc timeProc = s_timeProc.load();
    unsigned now = timeProc ? timeProc() : MonotonicMs();
    // Entries are appended with a time read under the lock, so the oldest stand first and the
    // first young one ends the sweep. An entry stamped 5000 still counts at 14999 and is freed at
    // 15000.
    while (ILog::OnceEntry* oldest = state->once.Head()) {
        if (now - oldest->time < LOG_ONCE_MS) break;
        state->once.Unlink(oldest);
        MemFree(oldest);
    }
    for (ILog::OnceEntry* seen = state->once.Head(); seen && !suppressed; seen = state->once.Next(seen))
        suppressed = seen->file == file && seen->line == line && !StrCmp((const char16_t*)(seen + 1), text);
    if (!suppressed) {
        // Repeats do not renew this time, so a steadily repeated text comes through again once 10
        // seconds have passed.
        entry->time = now;
        state->once.Link(entry, LIST_LINK_BEFORE, nullptr);
    }
    state->lock.Leave();
    if (suppressed) MemFree(entry);
    // As it stands: a '%' in the text is no format.
    if (!suppressed) LogMsg(LOG_TYPE_PERF, u"%s", text);
}

} // namespace

// The state is built in raw storage on first use and its destructor is never run, which keeps
// logging usable while other statics are destroyed.
ILog::State* ILog::GetState() {
    alignas(State) static unsigned char storage[sizeof(State)];
    static State* state = new (storage) State;
    return state;
}

// Callers install a sink only when their count of users rises from 0, as a sink in two slots would
// get each message twice. With all four slots taken, nothing is installed.
void ILog::InstallSink(LogSinkProc sink) {
    for (std::atomic<LogSinkProc>& slot : s_sinks) {
        if (!slot.load()) {
            slot.store(sink, std::memory_order_release);
            return;
        }
    }
}

void LogRemoveSink(LogSinkProc sink) {
    ILog::State* state = ILog::GetState();
    // LogFileClose and LogQueueDestroy already hold the lock when they call this, so it must let
    // its owner enter again.
    state->lock.Enter();
    for (std::atomic<LogSinkProc>& slot : s_sinks) {
        if (slot.load() == sink) {
            slot.store(nullptr);
            break;
        }
    }
    state->lock.Leave();
}

LogErrorFilter LogSetErrorFilter(LogErrorFilter filter) {
    LogErrorFilter previous = t_errorFilter;
    t_errorFilter = filter;
    return previous;
}

void LogSetTimeProc(LogTimeProc proc) {
    s_timeProc = proc;
}

void LogMsgV(int severity, const char16_t* format, va_list* argListPtr) {
    ASSERT(argListPtr);
    ASSERT(format);
    CheckSeverity(severity);
    char16_t text[LOG_TEXT_CHARS];
    StrPrintfV(text, LOG_TEXT_CHARS, format, *argListPtr);
    Dispatch(severity, text);
}

void LogMsg(int severity, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    LogMsgV(severity, format, &args);
    va_end(args);
}

void LogMsgA(int severity, const char* format, ...) {
    ASSERT(format);
    CheckSeverity(severity);
    char16_t text[LOG_TEXT_CHARS];
    va_list args;
    va_start(args, format);
    FormatA(text, format, args);
    va_end(args);
    Dispatch(severity, text);
}

void LogMsgOnce(int severity, const char* file, int line, const char16_t* format, ...) {
    ASSERT(format);
    CheckSeverity(severity);
    char16_t text[LOG_TEXT_CHARS];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, LOG_TEXT_CHARS, format, args);
    va_end(args);
    Once(file, line, text);
}

void LogMsgOnceA(int severity, const char* file, int line, const char* format, ...) {
    ASSERT(format);
    CheckSeverity(severity);
    char16_t text[LOG_TEXT_CHARS];
    va_list args;
    va_start(args, format);
    FormatA(text, format, args);
    va_end(args);
    Once(file, line, text);
}
