// For death tests: log lines also go to standard error, where the parent can match them beside the assertion.
#pragma once
#include <cstdio>

#include "Base/Rtl/LogLocal.h"
#include "Base/Rtl/Str.h"

inline void GrTestLogToStderr() {
    static const LogSinkProc s_sink = [](unsigned, const char16_t* text) {
        char line[2048];
        StrToUtf8(line, sizeof line, text);
        fputs(line, stderr);
    };
    // Sink slots are few: each death test of a run would take one more.
    static bool s_installed = false;
    if (s_installed) return;
    s_installed = true;
    ILog::State* state = ILog::GetState();
    state->lock.Enter();
    ILog::InstallSink(s_sink);
    state->lock.Leave();
}
