// The agent-view benchmarks' start: the current map's context registered, an interactive property context current
// with its clock started as the event system starts it, and both the views and the context gone at exit, before
// the program's timers are checked.
#pragma once
#include <cstdlib>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Mission/Cli/MissionCli.h"

inline void BenchViewsContext() {
    MissionCliRegisterContext(); // the views read the current map's kind from it
    static PropContext* s_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(s_context);
    TimeContextSetRealTime(0x01D0000000000000, 0);
    std::atexit([] {
        AvShutdown();
        PropContextSet(nullptr);
        PropContextDestroy(s_context);
    });
}
