/*
 * Turns a message dialog into one that answers itself when a countdown ends. Creation stores a
 * copy of the prompt in the box's parameter slot. Each timer event then rewrites the text from
 * that prompt and the new count, and sets the next timer. At zero it sends the button 4
 * notification instead. Other messages go on to the base procedure.
 */
#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Dialog/DlgLocal.h"

namespace {

// The positive button answers Enter, the negative Escape.
constexpr unsigned BUTTON_STYLES = DLG_MSG_STYLE_BTN_SET_B | DLG_MSG_STYLE_BTN_SET_B_DEFAULT;
constexpr unsigned MSG_SET_TEXT = FRAME_MSG_EX + 2;
constexpr TextStringId TEXT_COUNTDOWN = 1416;

struct Prop {
    CodedString* prompt;
};

// The timer's code is the count still to go, so a late event shortens the count instead of stretching it.
void OnTimer(FrameId box, const Prop& prop, const FrameMsgTimer& timer) {
    // With code 10 and 3 elapsed, 7 is left; with code 2 and 5 elapsed, the clamp gives 0 where
    // the unsigned subtraction would wrap.
    unsigned elapsed = std::min((unsigned)MathRoundUnsigned(timer.elapsed), timer.code);
    unsigned left = timer.code - elapsed;
    FrameSendMsg(box, MSG_SET_TEXT, (void*)TextEncode(TEXT_COUNTDOWN, 10u, prop.prompt, 1u, left, 0u), nullptr);
    if (left) {
        // The count lives in the timer's code, so Prop needs no counter.
        FrameSetTimer(box, left, 1);
        return;
    }
    DlgMsgNotify(box, DLG_MSG_NOTIFY_BTN_4, nullptr);
}

} // namespace

unsigned IDlg::DlgTimeoutProc(const FrameMsgHdr* hdr, void* data, void* result) {
    Prop* prop = hdr->param ? (Prop*)*hdr->param : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.style |= BUTTON_STYLES;
        *create.baseProc = UiCtlDlgMsgProc;
        *create.baseCreateParam = 0;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        ASSERT(!prop);
        prop = (Prop*)ALLOCZERO(sizeof(Prop));
        *hdr->param = prop;
        if (const CodedString* prompt = *(const CodedString* const*)data) prop->prompt = StrDup(prompt);
        break;
    }
    case FRAME_MSG_DESTROY: {
        // The base handles the message while the property still exists.
        unsigned answer = FrameDefProc(hdr, data, result);
        ASSERT(prop);
        MemFree(prop->prompt);
        MemFree(prop);
        *hdr->param = nullptr;
        return answer;
    }
    case FRAME_MSG_TIMER: OnTimer(hdr->frameId, *prop, *(const FrameMsgTimer*)data); return 0;
    }
    return FrameDefProc(hdr, data, result);
}
