/*
 * Shows a stored template as a tooltip by wrapping a single summary child. Creation requires a
 * nonzero template id, gives the frame the tooltip class and feeds the child; measuring reports
 * the child's preferred size within the offered space and skips the default handling.
 */
#include "Base/Rtl/Error.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Templates/TemplatesSummary.h"

namespace {

constexpr unsigned CHILD_SUMMARY = 0;
// Includes TEMPLATES_SUMMARY_STYLE_PASSIVE (0x2000) and leaves the code button bit (0x1000) clear,
// as the two must not be combined.
constexpr unsigned SUMMARY_STYLE = 0x2280;

} // namespace

unsigned TemplatesTipProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        // The data points to the creation parameter, itself a pointer, hence the double
        // dereference.
        const TemplatesTipCreate* create = *(const TemplatesTipCreate* const*)data;
        if (!create || !create->templateId) FATAL("createParam.templateId");
        FrameAddClass(hdr.frameId, UiCtlTipProc, 0);
        FrameSetMouseFlags(hdr.frameId, 0, 0xFFFFFFFF);
        FrameId summary = FrameCreate(hdr.frameId, SUMMARY_STYLE, CHILD_SUMMARY, TemplatesSummaryProc, 0, nullptr);
        // The target goes first, so it is already set when the template arrives.
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TARGET, (void*)(uintptr_t)create->target, nullptr);
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, (void*)(uintptr_t)create->templateId, nullptr);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size =
            FrameGetPreferredSizeWithin(FrameGetChild(hdr.frameId, CHILD_SUMMARY), {measure.width, measure.height});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}
