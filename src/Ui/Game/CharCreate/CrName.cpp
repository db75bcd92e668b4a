/*
 * Runs the name page of character creation, a label above a name entry inside a bordered panel.
 * When the entry reports a change, the page asks it whether the name is valid and passes the
 * answer to the creation context. Requests from outside to read the name or drop the focus are
 * handed on to the entry, so the page keeps no copy of the name.
 */
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Ui/Game/CharCreate/CharCreate.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/Game/CharCreate/CrPages.h"
#include "Ui/Ui.h"
#include "Ui/UiArt.h"
#include "Ui/UiNameCreator.h"

namespace {

enum : unsigned {
    CHILD_LABEL = 0,
    CHILD_ENTRY = 1,
};
constexpr uint32_t SOUND_NAME_CHANGED = 175334;
constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8;
constexpr float LABEL_GAP = 4;

// Allocated in Create and freed on the destroy message; the context is borrowed.
struct CrNameData {
    CrContext* context;
    FrameId frameId;
};

void Create(const FrameMsgHdr* hdr, uintptr_t param) {
    ASSERT_TEXT(param, "msg.createParam");
    *hdr->param = new (ALLOC(sizeof(CrNameData))) CrNameData{(CrContext*)param, hdr->frameId};
    FrameAddClass(hdr->frameId, CtlDefProc, 0);
    FrameId label = FrameCreate(hdr->frameId, 0x300, CHILD_LABEL, CtlTextProc, (uintptr_t)TextEncodeId(359), nullptr);
    FrameSetTextStyle(label, 7);
    FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, (void*)&LABEL_COLOR, nullptr);
    // The entry takes the keyboard focus as soon as the page is made, so the player can type
    // without a click.
    FrameSetFocus(FrameCreate(hdr->frameId, 0x300, CHILD_ENTRY, UiNameCreatorProc, 0, nullptr));
}

void NameChanged(const CrNameData& d) {
    UiPlaySoundFile(SOUND_NAME_CHANGED);
    // Starts at 0, so a query that goes unanswered counts as an invalid name.
    uint32_t valid = 0;
    FrameSendMsg(FrameGetChild(d.frameId, CHILD_ENTRY), UI_NAME_CREATOR_MSG_IS_VALID, nullptr, &valid);
    d.context->SetNameValid(valid != 0);
}

// The label over the entry, 4 units apart.
void Layout(FrameId frameId, const FrameMsgLayout& layout) {
    // The same margins pass through all three calls, so their order sets the layout: label, gap,
    // entry. The parameters are cleared before the second placement so nothing carries over from
    // the first.
    MathRect margins = {0, 0, layout.width, layout.height};
    FrameMarginsParams params = {};
    FrameSetMargins(FrameGetChild(frameId, CHILD_LABEL), LEFT | TOP | STACK_V, &margins, &params);
    FrameMarginsInset(LABEL_GAP, TOP, &margins);
    params = {};
    FrameSetMargins(FrameGetChild(frameId, CHILD_ENTRY), FILL_H | TOP | STACK_V, &margins, &params);
}

void Measure(FrameId frameId, const FrameMsgMeasure& measure) {
    Vec2 label = FrameGetPreferredSize(FrameGetChild(frameId, CHILD_LABEL));
    Vec2 entry = FrameGetPreferredSize(FrameGetChild(frameId, CHILD_ENTRY));
    // As wide as the wider child and as high as both plus the gap: a label of 80 x 12 over an
    // entry of 120 x 20 gives 120 x 36. LABEL_GAP must be counted here just as Layout spends it.
    measure.size[0] = label.x > entry.x ? label.x : entry.x;
    measure.size[1] = label.y + entry.y + LABEL_GAP;
}

} // namespace

unsigned CrNameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    // Puts the page on top of the panel border with style 0; messages left to FrameDefProc end up
    // there.
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = UiPanelBorderProc;
        *create.style = 0;
        return 0;
    }
    case FRAME_MSG_CREATE: Create(hdr, *(const uintptr_t*)data); return FrameDefProc(hdr, data, result);
    case FRAME_MSG_DESTROY:
        if (*hdr->param) MemFree(*hdr->param);
        *hdr->param = nullptr;
        return FrameDefProc(hdr, data, result);
    }
    if (!hdr->param || !*hdr->param) return FrameDefProc(hdr, data, result);
    const CrNameData& d = *(const CrNameData*)*hdr->param;
    // Looked up for each message instead of being stored with the page data.
    FrameId entry = FrameGetChild(d.frameId, CHILD_ENTRY);
    switch (hdr->msgId) {
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == CHILD_ENTRY && notify.notifyId == UI_NAME_CREATOR_NOTIFY_CHANGED) NameChanged(d);
        break;
    }
    // The caller's data and result go through unchanged, so the entry answers the caller directly.
    case CR_NAME_MSG_GET: return FrameSendMsg(entry, UI_NAME_CREATOR_MSG_GET_NAME, data, result);
    case CR_NAME_MSG_DROP_FOCUS: return FrameSendMsg(entry, UI_NAME_CREATOR_MSG_BLUR, nullptr, nullptr);
    case FRAME_MSG_LAYOUT: Layout(d.frameId, *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: Measure(d.frameId, *(const FrameMsgMeasure*)data); return 0;
    }
    return FrameDefProc(hdr, data, result);
}
