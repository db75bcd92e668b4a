// FIXME: the performance overlay of this back end is not built yet: the device's calls into it are recorded in the
// call log, and it makes nothing.
#include "Base/Rtl/CallLog.h"
#include "Engine/Gr/Dx9/Dx9Local.h"

void Dx9PerfHudShow(Dx9Context* context, bool show) {
    CallLogAdd("Dx9PerfHudShow %u %d", context->deviceIndex, show);
}

void Dx9PerfHudDraw(Dx9Context* context) {
    CallLogAdd("Dx9PerfHudDraw %u", context->deviceIndex);
}

void Dx9PerfHudSamples(Dx9Context* context, const uint8_t* record) {
    CallLogAdd("Dx9PerfHudSamples %u %u", context->deviceIndex, ReadLe32(record + DDI_PERF_GRAPH_ID));
}

void Dx9PerfHudDestroyGraph(Dx9Context* context, uint32_t graphId) {
    CallLogAdd("Dx9PerfHudDestroyGraph %u %u", context->deviceIndex, graphId);
}

void Dx9PerfHudDestroy(Dx9Context* context) {
    CallLogAdd("Dx9PerfHudDestroy %u", context->deviceIndex);
}

void Dx9PerfHudWindowEvent(Dx9Context* context, const GrWindowEvent* event) {
    CallLogAdd("Dx9PerfHudWindowEvent %u %u", context->deviceIndex, event->code);
}
