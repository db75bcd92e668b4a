// The portal's second factor: the player types the code sent to them (at most 8 characters) and may mark the
// computer as trusted; the code goes to the portal's second login step. The dialog tells the login screen 7
// whenever it closes; the login dialog, still registered, handles the login result itself.
#include <initializer_list>

#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrameMsg.h"
#include "Ui/Account/Act.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Game/Controls/GmCtlShell.h"

namespace {

constexpr TextStringId TEXT_EXPLAIN = 88922, TEXT_EXPLAIN_KIND_4 = 99707, TEXT_LINK = 100278, TEXT_LABEL = 100276,
                       TEXT_TRUSTED = 100277, TEXT_SUBMIT = 173, TEXT_CANCEL = 24;
constexpr uint32_t KIND_4 = 4;
constexpr unsigned URL_SECURITY = 10, URL_CHARS = 256, PARAM_TEXT = 7, LINK_ID = 1;
// The four values go straight to FrameCreate as the style of the code edit, the trusted box and
// the two buttons.
constexpr unsigned EDIT_STYLE = 0xC00100, CHECK_STYLE = 0x10000, SUBMIT_STYLE = 0x44100, CANCEL_STYLE = 0x42100;
// Room for the longest code and its terminator: the edit lets in 8 characters, so 9 of the 16
// places are used at most.
constexpr unsigned CODE_READ_CHARS = 16;
constexpr float WIDTH = 400, HEIGHT = 200;
// Login results after which the player may still cancel the dialog.
constexpr uint32_t KEEP_CANCEL[] = {42, 49, 241, 244};

// Builds the children once. The kind only picks the explanation text; everything else is the same
// for every kind. Positions are not set here but in Layout, which finds the children by their
// codes.
void OnCreate(FrameId dialog, uint32_t kind) {
    // The login result comes as a posted message, so the dialog registers for it before the player
    // can submit anything.
    FrameRegisterMsg(dialog, FRAME_MSG_POSTED);
    FrameCreate(dialog, 0, ACT_SECURITY_CHILD_EXPLAIN, CtlTextMlProc,
                (uintptr_t)TextEncodeId(kind == KIND_4 ? TEXT_EXPLAIN_KIND_4 : TEXT_EXPLAIN), nullptr);
    char url[URL_CHARS];
    UrlGet(URL_SECURITY, URL_CHARS, url);
    char16_t wide[URL_CHARS];
    // The URL arrives as UTF-8 while the text parameter is UTF-16. UTF-8 never turns into more
    // UTF-16 units than it had bytes, so an equal count of 256 is enough for both buffers.
    StrFromUtf8(wide, URL_CHARS, url);
    FrameCreate(dialog, 0, ACT_SECURITY_CHILD_LINK, CtlTextMlProc,
                (uintptr_t)TextEncode(TEXT_LINK, PARAM_TEXT, wide, 0u), nullptr);
    FrameCreate(dialog, 0, ACT_SECURITY_CHILD_LABEL, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_LABEL), nullptr);
    FrameId code = FrameCreate(dialog, EDIT_STYLE, ACT_SECURITY_CHILD_CODE, UiCtlEditProc, 0, nullptr);
    CtlEditSetMaxLength(code, ACT_SECURITY_CODE_CHARS + 1); // the count holds the terminator
    FrameId trusted = FrameCreate(dialog, CHECK_STYLE, ACT_SECURITY_CHILD_TRUSTED, UiCtlBtnProc, 0, nullptr);
    CtlBtnSetCodedText(trusted, TextEncodeId(TEXT_TRUSTED));
    CtlSendValue85(trusted, 1);
    FrameId submit = FrameCreate(dialog, SUBMIT_STYLE, ACT_SECURITY_CHILD_SUBMIT, UiCtlBtnProc, 0, nullptr);
    CtlBtnSetCodedText(submit, TextEncodeId(TEXT_SUBMIT));
    FrameId cancel = FrameCreate(dialog, CANCEL_STYLE, ACT_SECURITY_CHILD_CANCEL, UiCtlBtnProc, 0, nullptr);
    CtlBtnSetCodedText(cancel, TextEncodeId(TEXT_CANCEL));
}

// Turns the children's events into a request or a notification. Neither button destroys the
// dialog: its owner does that when ACT_NOTIFY_DONE reaches it.
void OnChildNotify(FrameId dialog, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case ACT_SECURITY_CHILD_LINK:
        // The address shown in the text and the one opened here both come from URL_SECURITY, so
        // they stay the same if that index changes.
        if (notify.notifyId == CTL_TEXTML_NOTIFY_LINK && (uintptr_t)notify.data == LINK_ID) UiOpenUrl(URL_SECURITY);
        break;
    case ACT_SECURITY_CHILD_SUBMIT:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) {
            // Disabled before the request goes out, so a second click cannot send the code twice.
            // Nothing here enables it again, because the result ends the dialog.
            FrameEnable(notify.childId, 0);
            // Zero-filled, so the buffer is a terminated string even when the edit gives back
            // nothing.
            char16_t code[CODE_READ_CHARS] = {};
            CtlEditGetText(FrameGetChild(dialog, ACT_SECURITY_CHILD_CODE), CODE_READ_CHARS, code);
            NetGameClientPortalLoginSecondary(code,
                                              CtlBtnGetChecked(FrameGetChild(dialog, ACT_SECURITY_CHILD_TRUSTED)));
        }
        break;
    case ACT_SECURITY_CHILD_CANCEL:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) {
            FrameEnable(notify.childId, 0);
            // Cancelling uses the same notification as a finished attempt. The login screen
            // answers it by destroying the dialog, cancelling the login transaction and showing
            // the login dialog again.
            FrameNotify(dialog, ACT_NOTIFY_DONE, nullptr, nullptr);
        }
        break;
    }
}

void OnLoginResult(FrameId dialog, const FrameMsgPosted& posted) {
    // A payload shorter than the four bytes of an error code counts as a lost session instead of
    // being read past its end.
    uint32_t error = posted.bytes >= sizeof error ? *(const uint32_t*)posted.data : NET_ERROR_SESSION_LOST;
    bool keep = false;
    for (uint32_t result : KEEP_CANCEL)
        keep |= error == result;
    // Result 49 is in the list, so the button stays enabled; result 0 or 50 is not, so it is
    // disabled before the owner is told.
    if (!keep) FrameEnable(FrameGetChild(dialog, ACT_SECURITY_CHILD_CANCEL), 0);
    FrameNotify(dialog, ACT_NOTIFY_DONE, nullptr, nullptr);
}

// Places the children from the top down in one shrinking rectangle: explanation, label, code edit,
// trusted box. The order of the calls is the order on screen, and each inset adds the gap before
// the next child.
void Layout(FrameId dialog, const FrameMsgLayout& layout) {
    float line = FrameGetTextHeight(dialog);
    // A MathRect is given as x0, y0, x1, y1, so the bottom comes before the top.
    MathRect rect = {layout.left, layout.bottom, layout.right, layout.top};
    FrameSetMargins(FrameGetChild(dialog, ACT_SECURITY_CHILD_EXPLAIN), TOP | FILL_H | STACK_V, &rect, nullptr);
    FrameMarginsInset(2 * line, TOP, &rect);
    FrameSetMargins(FrameGetChild(dialog, ACT_SECURITY_CHILD_LABEL), TOP | FILL_H | STACK_V, &rect, nullptr);
    FrameMarginsInset(1, TOP, &rect);
    FrameMarginsParams wide = {FrameMarginsParams::INPUT_WIDTH_MIN, 100, 0};
    FrameSetMargins(FrameGetChild(dialog, ACT_SECURITY_CHILD_CODE), TOP | FILL_H | STACK_V, &rect, &wide);
    FrameMarginsInset(line / 2, TOP, &rect);
    FrameSetMargins(FrameGetChild(dialog, ACT_SECURITY_CHILD_TRUSTED), TOP | FILL_H | STACK_V, &rect, nullptr);
    // The buttons stack sideways in a copy, so the space they take is not lost to the link that is
    // placed in rect below.
    MathRect buttons = rect;
    // Stacking starts at the right edge, so Cancel comes first and ends up outermost, with Submit
    // 4 units to its left.
    for (unsigned button : {ACT_SECURITY_CHILD_CANCEL, ACT_SECURITY_CHILD_SUBMIT}) {
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_MIN, 100, 0};
        FrameSetMargins(FrameGetChild(dialog, button), BOTTOM | RIGHT | STACK_H, &buttons, &params);
        FrameMarginsInset(4, RIGHT, &buttons);
    }
    FrameMarginsInset(line, BOTTOM | LEFT, &rect);
    FrameSetMargins(FrameGetChild(dialog, ACT_SECURITY_CHILD_LINK), BOTTOM | LEFT, &rect, nullptr);
}

} // namespace

// Layout and measure are answered completely here and return 0. Other messages go on to
// FrameDefProc after their handler, so the base dialog class sees them too.
unsigned ActDlgSecurityCodeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId dialog = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDefDlgProc; return 0;
    // The data points to the create parameter, which is a number here and not an address: the kind
    // the login dialog sent with its request for a code.
    case FRAME_MSG_CREATE: OnCreate(dialog, (uint32_t) * (const uintptr_t*)data); break;
    case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(dialog, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_POSTED: {
        const FrameMsgPosted& posted = *(const FrameMsgPosted*)data;
        if (posted.msgId == NET_EVENT_LOGIN) OnLoginResult(dialog, posted);
        break;
    }
    case FRAME_MSG_LAYOUT: Layout(dialog, *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = WIDTH;
        measure.size[1] = HEIGHT;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}
