// The gold split dialog: a prompt, a gold edit control limited to what may be deposited, withdrawn or carried, a
// button for the most, and OK and Cancel; OK tells the owner the amount.
#include <iterator>

#include "Base/Rtl/Error.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Game/Items/GmGold.h"

namespace {

// Asks for an amount of gold and hands it to the owner. GmGoldSplitProc builds the child controls
// on the create message and passes their notifications to ChildNotify. The dialog stores nothing
// itself: the amount and its limit live in the edit control, which is asked by message and reports
// changes by notification. Those reports enable OK and renew the text of the maximum button. OK
// reads the amount, notifies the owner and then destroys the dialog.
constexpr unsigned DIALOG_CLASS_FLAGS = 0x30;
constexpr unsigned MAX_STYLE = 0x40000, OK_STYLE = 0x44000, CANCEL_STYLE = 0x42000;
constexpr unsigned PROMPT_STYLE = CTLTEXT_STYLE_CENTER_H;
constexpr TextStringId TEXT_CANCEL = 24, TEXT_MAX = 963;

constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
constexpr FrameFormControl kForm[] = {
    {GM_GOLD_SPLIT_CHILD_PROMPT, 10, 8, 260, 20, PLACED, 0, 0},
    {GM_GOLD_SPLIT_CHILD_EDIT, 51, 34, 178, 24, PLACED, 0, 0},
    {GM_GOLD_SPLIT_CHILD_MAX, 70, 64, 140, 24, PLACED, 0, 0},
    {GM_GOLD_SPLIT_CHILD_OK, 30, 96, 100, 24, PLACED, 0, 0},
    {GM_GOLD_SPLIT_CHILD_CANCEL, 150, 96, 100, 24, PLACED, 0, 0},
};
// The form is just wide and high enough for its controls: the prompt's 10 + 260 leaves 10 at the
// right, and the lower buttons' 96 + 24 leaves 8 at the bottom.
constexpr unsigned FORM_WIDTH = 280, FORM_HEIGHT = 128;

// Passes a single mode bit on to the edit control. Deposit is tested first, so it wins if both
// bits are set; with neither bit the edit gets the carried mode.
unsigned EditStyle(unsigned dialogStyle) {
    if (dialogStyle & GM_GOLD_EDIT_STYLE_DEPOSIT) return GM_GOLD_EDIT_STYLE_DEPOSIT;
    if (dialogStyle & GM_GOLD_EDIT_STYLE_WITHDRAW) return GM_GOLD_EDIT_STYLE_WITHDRAW;
    return GM_GOLD_EDIT_STYLE_CARRIED;
}

// Serves the first display in Create and later maximum notifications alike; it does nothing while
// the button does not exist.
void ShowMaximum(FrameId dialog, uint32_t maximum) {
    FrameId button = FrameGetChild(dialog, GM_GOLD_SPLIT_CHILD_MAX);
    if (button) CtlBtnSetCodedText(button, TextEncode(TEXT_MAX, 10u, ItemCliGetGoldText(maximum, true), 0u));
}

// The answer starts at 0, so a message that the edit leaves unanswered reads as an amount of 0.
uint32_t Query(FrameId edit, unsigned msgId) {
    uint32_t value = 0;
    FrameSendMsg(edit, msgId, nullptr, &value);
    return value;
}

void Create(const FrameMsgHdr& hdr, const GmGoldSplitCreate* param) {
    if (!param) FATAL("msg.createParam");
    FrameCreate(hdr.frameId, PROMPT_STYLE, GM_GOLD_SPLIT_CHILD_PROMPT, CtlTextProc, (uintptr_t)param->prompt,
                u"TxtPrompt");
    FrameId edit =
        FrameCreate(hdr.frameId, EditStyle(hdr.style), GM_GOLD_SPLIT_CHILD_EDIT, GmGoldEditProc, 0, u"GoldEdit");
    FrameCreate(hdr.frameId, MAX_STYLE, GM_GOLD_SPLIT_CHILD_MAX, UiCtlBtnProc, 0, u"BtnMax");
    FrameId ok =
        FrameCreate(hdr.frameId, OK_STYLE, GM_GOLD_SPLIT_CHILD_OK, UiCtlBtnProc, (uintptr_t)param->okLabel, u"BtnOk");
    // OK starts disabled and is released in ChildNotify, once the edit reports an amount above 0.
    FrameEnable(ok, 0);
    FrameCreate(hdr.frameId, CANCEL_STYLE, GM_GOLD_SPLIT_CHILD_CANCEL, UiCtlBtnProc,
                (uintptr_t)TextEncodeId(TEXT_CANCEL), u"BtnCancel");
    FrameRegisterForm(hdr.frameId, u"GmGoldSplit", FORM_WIDTH, FORM_HEIGHT, std::size(kForm), kForm);
    // This has to follow the creation of both controls: the edit supplies the maximum and the
    // button shows it.
    ShowMaximum(hdr.frameId, Query(edit, GM_GOLD_EDIT_MSG_GET_MAX));
    FrameSendMsg(edit, GM_GOLD_EDIT_MSG_TRACK, (void*)1, nullptr);
    // The focus goes to the platinum field inside the edit control, not to the edit's own frame.
    FrameSetFocus(FrameGetChild(edit, GM_GOLD_EDIT_CHILD_PLATINUM));
}

void ChildNotify(FrameId dialog, const FrameMsgNotify& notify) {
    FrameId edit = FrameGetChild(dialog, GM_GOLD_SPLIT_CHILD_EDIT);
    FrameId ok = FrameGetChild(dialog, GM_GOLD_SPLIT_CHILD_OK);
    switch (notify.childCode) {
    case GM_GOLD_SPLIT_CHILD_EDIT:
        // The data pointer carries the number itself and must not be dereferenced. The edit is
        // created before OK, so the button is checked before use.
        if (notify.notifyId == GM_GOLD_EDIT_NOTIFY_VALUE && ok) FrameEnable(ok, (uintptr_t)notify.data > 0);
        if (notify.notifyId == GM_GOLD_EDIT_NOTIFY_MAX) ShowMaximum(dialog, (uint32_t)(uintptr_t)notify.data);
        // A limit below the minimum closes the dialog without any amount reaching the owner.
        if (notify.notifyId == GM_GOLD_EDIT_NOTIFY_BELOW_MIN) FrameDestroy(dialog);
        break;
    case GM_GOLD_SPLIT_CHILD_MAX:
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
        FrameSendMsg(edit, GM_GOLD_EDIT_MSG_SET_VALUE_MAX, nullptr, nullptr);
        FrameEnable(ok, 1);
        break;
    case GM_GOLD_SPLIT_CHILD_OK: {
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
        // The amount is read from the edit at the click, and has to be read before the dialog and
        // its children are destroyed.
        uint32_t amount = Query(edit, GM_GOLD_EDIT_MSG_GET_VALUE);
        FrameNotify(dialog, GM_GOLD_SPLIT_NOTIFY_AMOUNT, (void*)(uintptr_t)amount, nullptr);
        FrameDestroy(dialog);
        break;
    }
    case GM_GOLD_SPLIT_CHILD_CANCEL:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameDestroy(dialog);
        break;
    }
}

} // namespace

unsigned GmGoldSplitProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        const FrameMsgClassCreate& create = *(const FrameMsgClassCreate*)data;
        *create.baseProc = CtlDefDlgProc;
        *create.baseFlags |= DIALOG_CLASS_FLAGS;
        return 0;
    }
    // The data points at the create parameter, which is itself a pointer, hence the double
    // indirection.
    case FRAME_MSG_CREATE: Create(hdr, *(const GmGoldSplitCreate* const*)data); break;
    case FRAME_MSG_CHILD_NOTIFY: ChildNotify(hdr.frameId, *(const FrameMsgNotify*)data); break;
    }
    return FrameDefProc(header, data, result);
}
