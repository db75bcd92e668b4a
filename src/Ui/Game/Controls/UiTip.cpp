/*
 * Shows coded text in a tip frame through a single text child, which fills the frame and
 * determines its size up to a width limit. The fixed tip sets the text once at creation. The live
 * tip gets it from a content object and fetches it again whenever that object answers a message
 * with nonzero. Each tip keeps a small record in the frame's parameter from create to destroy.
 */
#include "Ui/Game/Controls/UiTip.h"

#include <algorithm>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Ui/Controls/UiCtlDlg.h"

namespace {

constexpr unsigned TEXT_STYLE = 0x280;

struct TipText {
    FrameId frameId;
};

struct TipFactory {
    FrameId frameId;
    UiTipContent* content;
};

// Narrow is tested first and wins when both styles are set.
float WidthLimit(unsigned style) {
    if (style & UI_TIP_STYLE_NARROW) return 200;
    if (style & UI_TIP_STYLE_WIDE) return 600;
    return 400;
}

void CreateText(FrameId frameId, const CodedString* text) {
    // Child code 0 is the one that measuring, layout and the live tip's text renewal look up.
    FrameId child = FrameCreate(frameId, TEXT_STYLE, 0, CtlTextMlProc, 0, nullptr);
    FrameSetMouseFlags(child, 0, ~0u);
    CtlTextMlSetCodedText(child, text);
}

// The messages both tips answer alike; true when handled.
bool CommonMessage(const FrameMsgHdr& hdr, void* data) {
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlTipProc; return true;
    case FRAME_MSG_MEASURE: {
        FrameMsgMeasure& measure = *(FrameMsgMeasure*)data;
        // The style's limit only ever lowers the width on offer: without a style, 500 units become
        // 400 and 300 stay 300. The height on offer is passed on unchanged.
        Vec2 size = FrameGetPreferredSizeWithin(FrameGetChild(hdr.frameId, 0),
                                                {std::min(measure.width, WidthLimit(hdr.style)), measure.height});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return true;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(FrameGetChild(hdr.frameId, 0), {0, 0}, {layout.width, layout.height});
        return true;
    }
    }
    return false;
}

} // namespace

unsigned UiTipTextProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // A message handled here skips the switch below but still reaches FrameDefProc.
    if (CommonMessage(hdr, data)) return FrameDefProc(header, data, result);
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        void* obj = *hdr.param;
        ASSERT(!obj);
        const CodedString* text = *(const CodedString* const*)data;
        ASSERT_TEXT(text, "msg.createParam");
        TipText* tip = new (ALLOC(sizeof(TipText))) TipText{hdr.frameId};
        *hdr.param = tip;
        CreateText(hdr.frameId, text);
        break;
    }
    case FRAME_MSG_DESTROY:
        // The record has no destructor to run, so releasing its memory is enough.
        MemFree(*hdr.param);
        *hdr.param = nullptr;
        break;
    }
    return FrameDefProc(header, data, result);
}

unsigned UiTipFactoryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (CommonMessage(hdr, data)) return FrameDefProc(header, data, result);
    // A message can come before the record exists, so the pointer may be null here.
    TipFactory* tip = hdr.param ? (TipFactory*)*hdr.param : nullptr;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        void* obj = tip;
        ASSERT(!obj);
        const UiTipFactoryParam* createParam = *(const UiTipFactoryParam* const*)data;
        ASSERT_TEXT(createParam, "msg.createParam");
        ASSERT_TEXT(createParam->factory, "createParam.factory");
        // The factory gets the pointer to the caller's whole record and can read the fields that
        // follow the common beginning. The content must exist before the text child, whose first
        // text it supplies.
        tip = new (ALLOC(sizeof(TipFactory))) TipFactory{hdr.frameId, createParam->factory(createParam)};
        *hdr.param = tip;
        CreateText(hdr.frameId, tip->content->GetText());
        TArray<uint32_t> msgIds;
        msgIds.SetGrowthStep(64);
        tip->content->GetMessages(&msgIds);
        // Without this registration the content would not hear the broadcasts it depends on.
        for (unsigned i = 0; i < msgIds.Count(); ++i)
            FrameRegisterMsg(hdr.frameId, msgIds[i]);
        break;
    }
    case FRAME_MSG_DESTROY:
        // The content goes through its virtual destructor, and before the record that holds the
        // only pointer to it here.
        delete tip->content;
        MemFree(tip);
        *hdr.param = nullptr;
        break;
    default:
        // The content sees what is left after creation, destruction and the shared messages, so it
        // is not asked about class creation, measuring or layout. The default handling follows
        // whatever it answers.
        if (tip && tip->content->OnMessage(header, data, result))
            CtlTextMlSetCodedText(FrameGetChild(hdr.frameId, 0), tip->content->GetText());
        break;
    }
    return FrameDefProc(header, data, result);
}

void UiTipSetText(FrameId frame, unsigned style, const CodedString* text) {
    FrameSetTooltip(frame, style, UiTipTextProc, text, StrBytes(text));
}
