#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/Error.h"
#include "Engine/Frame/FrameLocal.h"

// FIXME: the cache part (depth numbers, the hit-test frame list, the render list) is not built yet.

void IFrame::CacheConstruct(Frame*) {
    CallLogAdd("IFrame::CacheConstruct");
}

void IFrame::CacheStateChanged(Frame*, unsigned state, unsigned changed) {
    CallLogAdd("IFrame::CacheStateChanged %#x %#x", state, changed);
}

void IFrame::CacheDestroy(Frame*) {
    CallLogAdd("IFrame::CacheDestroy");
}

void FrameInvalidateRenderList() {
    CallLogAdd("FrameInvalidateRenderList");
}

Frame* const* FrameGetRenderList(unsigned* count) {
    ASSERT(count);
    *count = 0;
    return nullptr;
}

unsigned FrameGetRenderDepth(Frame*) {
    return 0;
}
