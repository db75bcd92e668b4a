// An image of an image list over an agent, kept on screen at the view's edges (the gamepad's button glyph over the
// agent the button acts on).
#include "Base/Rtl/Error.h"
#include "Ui/Game/AgentText/AtLocal.h"

namespace {

// Draws one image of an image list in a frame that follows an agent. The create message builds the
// object from its AtImageCreate record and stores it in the frame's class slot; measuring and
// layer building read the sizes kept there, and the destroy message frees it. What is not handled
// here goes on to AtBaseProc.
class CAtImage : public CAtBaseEdge {
public:
    CAtImage(FrameId frame, const AtImageCreate& msg) : CAtBaseEdge(frame), m_list(msg.list), m_index(msg.index) {
        m_agent = msg.agent;
        m_offset = {msg.offsetX, msg.offsetY};
        m_imageSize = {msg.width, msg.height};
        m_flags |= AT_FLAG_ANCHOR_MARKER;
    }
    HFrameImageList m_list;
    unsigned m_index;
    Vec2 m_imageSize;
};

} // namespace

unsigned AtImageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const AtImageCreate* msg = (const AtImageCreate*)*(const uintptr_t*)data;
        ASSERT_TEXT(msg, "msg.createParam");
        *hdr->param = new CAtImage(frame, *msg);
        FrameEnable(frame, 0);
        return 0;
    }
    case FRAME_MSG_DESTROY:
        delete AtGet<CAtImage>(hdr);
        *hdr->param = nullptr;
        return 0;
    }
    const CAtImage* image = AtGet<CAtImage>(hdr);
    // Messages that come before creation or after destruction find no object and end here.
    if (!image) return 0;
    switch (hdr->msgId) {
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & 1)) return 0;
        // The image starts at the offset and not at the frame's corner, so the measured size
        // includes the offset: a 32 by 32 image with offset 4, 0 asks for 36 by 32.
        const MathRect rect = {image->m_offset.x, image->m_offset.y, image->m_offset.x + image->m_imageSize.x,
                               image->m_offset.y + image->m_imageSize.y};
        FrameAddImage(frame, &rect, image->m_list, image->m_index, 1, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = image->m_imageSize.x + image->m_offset.x;
        measure.size[1] = image->m_imageSize.y + image->m_offset.y;
        return 1;
    }
    }
    return AtBaseProc(hdr, data, result);
}
