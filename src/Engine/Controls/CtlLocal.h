// The controls' own state, on the UI thread.
#pragma once
#include "Base/Rtl/Mem.h"

namespace ICtl {

struct State {
    CBlockAlloc layoutNodes; // the nodes of every layout (CtlLayout.cpp); zero-initialised, its empty state
};
extern State s_ctl;

} // namespace ICtl
