#include "Engine/Controls/CtlInstance.h"

CtlInstance* CtlInstanceGet(const FrameMsgHdr& hdr) {
    ASSERT(hdr.param);
    ASSERT(*hdr.param);
    return static_cast<CtlInstance*>(*hdr.param);
}

void CtlInstance::OnLayout(void* data, void*) {
    // The children sit in the client area, whose origin is the frame's client bottom-left.
    const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
    m_layout.Arrange({0, 0, layout.width, layout.height});
}

void CtlInstance::OnMeasure(void* data, void*) {
    const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
    Vec2 size = m_layout.Measure({measure.width, measure.height});
    if (size.x == 0 && size.y == 0) return;
    measure.size[0] = size.x;
    measure.size[1] = size.y;
}
