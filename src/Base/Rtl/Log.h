// The program's one diagnostic channel: typed messages handed to every installed sink. The queue sink keeps
// messages in memory while a log queue lives; the file sink writes "Type: text" lines to the open log files.
#pragma once
#include <cstdarg>

enum : unsigned {
    LOG_TYPE_DEBUG = 0,
    LOG_TYPE_PERF = 1,
    LOG_TYPE_ERROR = 2,
    LOG_TYPE_FATAL = 3,
    LOG_TYPE_NONE = 4, // what LogQueueGet gives when no message is left
};
constexpr int LOG_NUM_LOGTYPES = 4;

enum : unsigned {
    LOG_QUEUE_FROM_START = 1, // read every message still held, not only later ones
    // The one queue that lies in storage reserved up front, for the crash report, which may run out of memory.
    // Null while it is in use.
    LOG_QUEUE_RESERVED = 2,
};

// Texts are cut at 1023 characters. The type must be below LOG_NUM_LOGTYPES.
void LogMsg(int severity, const char16_t* format, ...);
void LogMsgA(int severity, const char* format, ...);
void LogMsgV(int severity, const char16_t* format, va_list* argListPtr);
// Logs at LOG_TYPE_PERF, unless the same text came from the same file pointer and line within 10 seconds.
void LogMsgOnce(int severity, const char* file, int line, const char16_t* format, ...);
void LogMsgOnceA(int severity, const char* file, int line, const char* format, ...);

struct LogQueue;
LogQueue* LogQueueCreate(unsigned flags);
// The next message and its type, or null with LOG_TYPE_NONE. The text stays valid until the next call on
// this queue or its destruction, for the thread that owns the queue.
const char16_t* LogQueueGet(LogQueue* node, unsigned* type);
void LogQueueDestroy(LogQueue* logQ);

// The file's number (1-based), which stays its number until it is closed; 0 when it cannot be opened.
unsigned LogFileOpen(const char16_t* path);
void LogFileClose(unsigned file);

// While a thread has an Error filter, each of its Error lines is logged only when the filter agrees. The message
// dispatch sets one around every handler, so that a server's refused values log once per message id.
struct LogErrorFilter {
    bool (*proc)(void* context);
    void* context;
};
// Returns the filter it replaces, for the caller to restore.
LogErrorFilter LogSetErrorFilter(LogErrorFilter filter);

using LogSinkProc = void (*)(unsigned type, const char16_t* text);
void LogRemoveSink(LogSinkProc sink);

// The millisecond tick that LogMsgOnce measures its 10 seconds with; the time module installs its own, tests a
// clock of theirs. Null restores the monotonic clock.
using LogTimeProc = unsigned (*)();
void LogSetTimeProc(LogTimeProc proc);
