// The skins that hold children of their own: the labelled edit box, the tip button and the hover-fade container;
// and the message box's skin, which hands the shared skins to its buttons and text.
#include <algorithm>

#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

constexpr unsigned CHILD_STYLE = FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_FIRST;
constexpr unsigned LABEL_FLAGS = 16;
constexpr float FADE_LOW = 0.7f, FADE_SECONDS = 0.2f;

// The edit box is child 0 and its label child 1. Edit and Label look them up by these codes, so
// the numbers must match those in OnCreate.
struct LabeledEdit : CtlInstance {
    FrameId Edit() const { return FrameGetChild(m_frameId, 0); }
    FrameId Label() const { return FrameGetChild(m_frameId, 1); }

    void OnCreate(uintptr_t param) {
        const UiCtlLabeledEditCreate* create = (const UiCtlLabeledEditCreate*)param;
        // Without a create parameter the edit gets just the child style and the label a null text.
        FrameCreate(m_frameId, (create ? create->editStyle : 0) | CHILD_STYLE, 0, UiCtlEditProc, 0, nullptr);
        FrameId label = FrameCreate(m_frameId, CHILD_STYLE, 1, CtlTextMlProc,
                                    (uintptr_t)(create ? create->label : nullptr), nullptr);
        CtlTextMlSetFlags(label, LABEL_FLAGS);
        // The label is left with no mouse flags, the same call UiCtlTipBtnProc makes for a
        // disabled button.
        FrameSetMouseFlags(label, 0, 0xFFFFFFFF);
    }
    void OnEnable(void* data, void*) { FrameEnable(Edit(), data ? 1 : 0); }
    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Notifications of the edit from CHANGED to TAB are sent on as this control's own; those
        // of the label are dropped. The range test depends on the order of the notification ids.
        if (notify.childCode != 0 || notify.notifyId < CTL_EDIT_NOTIFY_CHANGED || notify.notifyId > CTL_EDIT_NOTIFY_TAB)
            return;
        FrameNotify(m_frameId, notify.notifyId, notify.data, notify.result);
    }
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameId edit = Edit(), label = Label();
        float editHeight = FrameGetPreferredSize(edit).y, labelHeight = FrameGetPreferredSize(label).y;
        MathRect rect = {0, 0, layout.width, layout.height};
        // Raises the label by half the height difference, so that both are centred on one line: an
        // edit of 24 and a label of 14 give an inset of 5.
        FrameMarginsInset((editHeight - labelHeight) / 2, BOTTOM, &rect);
        FrameSetMargins(label, LEFT | BOTTOM | STACK_H, &rect, nullptr);
        // Stacking the label took its width off the rectangle. The full height is put back but not
        // the width, so the edit fills what remains to the right.
        rect.y0 = 0;
        rect.y1 = layout.height;
        FrameMarginsInset(FrameGetTextHeight(m_frameId) / 2, LEFT, &rect);
        FrameSetMargins(edit, BOTTOM | FILL_H, &rect, nullptr);
    }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        measure.size[1] = std::max(FrameGetPreferredSize(Edit()).y, FrameGetPreferredSize(Label()).y);
    }
};

struct FadeHover : CtlInstance {
    void OnCreate(uintptr_t) {
        FrameSetOpacity(m_frameId, FADE_LOW);
        FrameRegisterMsg(m_frameId, FRAME_MSG_MOUSE_OVER_CHANGED);
    }
    void OnMouseOverChanged(void* data, void*) {
        const FrameId* frames = (const FrameId*)data; // {new, previous}
        // The test is containment, so a move between two children leaves both values true and
        // starts no fade. Entering or leaving the container changes one of them.
        bool now = frames[0] && FrameContains(m_frameId, frames[0]);
        bool before = frames[1] && FrameContains(m_frameId, frames[1]);
        if (now == before) return;
        FrameFadeOpacity(m_frameId, now ? FADE_LOW : 1.0f, now ? 1.0f : FADE_LOW, FADE_SECONDS, 0);
    }
};

} // namespace

unsigned UiCtlLabeledEditProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // Needs an existing instance. The two label messages are answered here and the rest of the
    // range goes to the edit, so a caller can send edit messages to this control as if it were the
    // edit box.
    if (hdr.msgId >= FRAME_MSG_EX && hdr.msgId <= UI_CTL_LABELED_EDIT_MSG_SET_LABEL_COLOR && *hdr.param) {
        const LabeledEdit& edit = *(const LabeledEdit*)CtlInstanceGet(hdr);
        if (hdr.msgId == UI_CTL_LABELED_EDIT_MSG_LABEL_SIZE) {
            *(Vec2*)result = FrameGetPreferredSize(edit.Label());
            return 0;
        }
        if (hdr.msgId == UI_CTL_LABELED_EDIT_MSG_SET_LABEL_COLOR) return CtlTextMlSetColor(edit.Label(), data);
        return FrameSendMsg(edit.Edit(), hdr.msgId, data, result);
    }
    return CtlInstanceProc<LabeledEdit>(header, data, result);
}

Vec2 UiCtlLabeledEditGetLabelSize(FrameId frameId) {
    // Zero is what the caller gets when no handler fills the size in.
    Vec2 size = {0, 0};
    FrameSendMsg(frameId, UI_CTL_LABELED_EDIT_MSG_LABEL_SIZE, nullptr, &size);
    return size;
}

unsigned UiCtlFadeHoverProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return CtlInstanceProc<FadeHover>(hdr, data, result);
}

unsigned UiCtlTipBtnProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    // The button does not exist until FRAME_MSG_CREATE has made it, so button can be 0 in the
    // cases below.
    FrameId button = frameId ? FrameGetChild(frameId, 0) : 0;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlTipProc; break;
    case FRAME_MSG_CREATE: {
        // Keeps the style bits above the low 12 and sets 0x280: a style of 0x12345 becomes
        // 0x12280.
        unsigned style = (hdr.style & ~0xFFFu) | 0x280;
        button = FrameCreate(frameId, style, 0, UiCtlBtnProc, *(const uintptr_t*)data, nullptr);
        FrameSubclass(button, UiCtlBtnProc, UI_CTL_BTN_SMALL, 0);
        break;
    }
    case FRAME_MSG_ENABLE: {
        FrameEnable(button, data ? 1 : 0);
        for (FrameId frame : {frameId, button}) {
            if (data)
                FrameSetMouseFlags(frame, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0xFFFFFFFF);
            else
                FrameSetMouseFlags(frame, 0, 0xFFFFFFFF);
        }
        break;
    }
    case FRAME_MSG_GET_PADDING: {
        // The default runs first because it supplies the padding; each side then loses 2, so 8
        // becomes 6. Returning here keeps the default at the end from running a second time over
        // the reduced values.
        unsigned answer = FrameDefProc(header, data, result);
        MathRect& padding = *(MathRect*)result;
        padding = {padding.x0 - 2, padding.y0 - 2, padding.x1 - 2, padding.y1 - 2};
        return answer;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId >= FRAME_NOTIFY_EX) FrameNotify(frameId, notify.notifyId, notify.data, notify.result);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = FrameGetPreferredSize(button);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    default:
        // Control messages go to the button and its answer is returned, so this frame can be
        // driven like the button. While there is no button they take the default path.
        if (hdr.msgId >= FRAME_MSG_EX && button) return FrameSendMsg(button, hdr.msgId, data, result);
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlDlgMsgProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = DlgMsgProc; break;
    // The two skins are written to result before the message goes on to FrameDefProc, so the
    // default handling is passed a result that is already filled.
    case FRAME_MSG_EX: *(DlgMsgProcs*)result = {UiCtlBtnProc, UiCtlViewProc}; break;
    }
    return FrameDefProc(header, data, result);
}
