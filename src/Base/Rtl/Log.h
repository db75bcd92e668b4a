// The program's one diagnostic channel: typed messages handed to queue and file sinks.
#pragma once
#include <cstdarg>

enum : unsigned {
    LOG_TYPE_DEBUG = 0,
    LOG_TYPE_PERF = 1,
    LOG_TYPE_ERROR = 2,
    LOG_TYPE_FATAL = 3,
    LOG_NUM_LOGTYPES = 4,
};

void LogMsg(unsigned type, const char16_t* format, ...);
void LogMsgA(unsigned type, const char* format, ...);
void LogMsgV(unsigned type, const char16_t* format, va_list* args);
void LogMsgOnce(unsigned type, const char* file, int line, const char16_t* format, ...);
void LogMsgOnceA(unsigned type, const char* file, int line, const char* format, ...);

struct LogQueue;
LogQueue* LogQueueCreate(unsigned flags);
const char16_t* LogQueueGet(LogQueue* queue, unsigned* type);
void LogQueueDestroy(LogQueue* queue);

unsigned LogFileOpen(const char16_t* path);
void LogFileClose(unsigned file);

using LogSinkProc = void (*)(unsigned type, const char16_t* text);
void LogRemoveSink(LogSinkProc sink);
