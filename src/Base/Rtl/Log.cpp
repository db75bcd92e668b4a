#include "Base/Rtl/Log.h"

#include <cstdio>

// FIXME: queue and file sinks replace this stand-in, which writes narrow messages to standard error.
static const char* const s_types[] = {"Debug", "Perf", "Error", "Fatal"};

void LogMsg(unsigned, const char16_t*, ...) {}

void LogMsgA(unsigned type, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "%s: %s\n", s_types[type & 3], text);
}
