// The stack split dialog: how many items of a stack to move, typed, spun or the most; the most follows the stack
// while the dialog is open.
#include <cstdio>
#include <iterator>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Items/GmItemHelpers.h"

namespace {

// Lets the user choose how many items of one stack to move and reports the item and the count to
// the owner. GmItemSplitProc creates a Split for each dialog, keeps it in the frame's parameter
// and frees it on destroy. Typing, the spinner and the maximum button all end in SetCount, which
// keeps the number, the field and the OK button in step. Item messages renew the maximum or close
// the dialog.
constexpr unsigned DIALOG_CLASS_FLAGS = 0x30;
constexpr unsigned EDIT_STYLE = 0x800000, SPINNER_STYLE = 0x8000, PROMPT_STYLE = CTLTEXT_STYLE_CENTER_H;
constexpr unsigned OK_STYLE = 0x444000, MAX_STYLE = 0x440000, CANCEL_STYLE = 0x442000;
// Seven characters allow counts up to 9999999.
constexpr unsigned EDIT_CHARS = 7;
constexpr TextStringId TEXT_CANCEL = 24, TEXT_MAX = 962;
enum : unsigned {
    SPIN_DOWN = FRAME_NOTIFY_EX,
    SPIN_UP = FRAME_NOTIFY_EX + 1,
};

constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
constexpr FrameFormControl kForm[] = {
    {GM_ITEM_SPLIT_CHILD_PROMPT, 10, 8, 240, 20, PLACED, 0, 0},
    {GM_ITEM_SPLIT_CHILD_EDIT, 60, 34, 100, 24, PLACED, 0, 0},
    {GM_ITEM_SPLIT_CHILD_SPINNER, 160, 34, 16, 24, PLACED, 0, 0},
    {GM_ITEM_SPLIT_CHILD_MAX, 180, 34, 70, 24, PLACED, 0, 0},
    {GM_ITEM_SPLIT_CHILD_OK, 20, 66, 100, 24, PLACED, 0, 0},
    {GM_ITEM_SPLIT_CHILD_CANCEL, 140, 66, 100, 24, PLACED, 0, 0},
};
// The controls fill the form up to its margins: 10 + 240 leaves 10 at the right, and 66 + 24
// leaves 8 at the bottom.
constexpr unsigned FORM_WIDTH = 260, FORM_HEIGHT = 98;

// The state of one open dialog. Once Create is done, count stays between 0 and maxCount, with 0
// standing for no choice. The target is only kept for the owner; the dialog itself does not act on
// it.
struct Split {
    FrameId frameId;
    uint32_t itemId, count, maxCount;
    GmItemSplitTarget target;
};

// Valid only between Create and the destroy message; the frame's parameter is empty outside that
// time.
Split& Get(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(Split*)*hdr.param;
}

// Changes to the count go through here so that the field and OK follow it. A count of 0 leaves the
// field blank instead of showing a 0, and disables OK.
void SetCount(Split* split, uint32_t count) {
    split->count = count;
    char16_t text[16] = {};
    if (count) {
        char narrow[16];
        int length = std::snprintf(narrow, sizeof narrow, "%d", (int)count);
        // Digits have the same codes in both character types, so each can be widened by itself.
        // The buffer was zeroed, which leaves the text terminated.
        for (int i = 0; i < length; ++i)
            text[i] = (char16_t)narrow[i];
    }
    CtlEditSetText(FrameGetChild(split->frameId, GM_ITEM_SPLIT_CHILD_EDIT), text);
    FrameEnable(FrameGetChild(split->frameId, GM_ITEM_SPLIT_CHILD_OK), count > 0);
}

void RefreshMaximum(Split* split) {
    uint32_t quantity = ItemCliGetQuantity(split->itemId);
    // Item changes that leave the quantity alone stop here, so the button text and the count are
    // not touched.
    if (quantity == split->maxCount) return;
    split->maxCount = quantity;
    CtlBtnSetCodedText(FrameGetChild(split->frameId, GM_ITEM_SPLIT_CHILD_MAX), TextEncode(TEXT_MAX, 1u, quantity, 0u));
    // If a stack shrinks from 10 to 4 while 7 is chosen, the choice drops to 4. A growing stack
    // leaves the choice as it was.
    if (split->count > split->maxCount) SetCount(split, split->maxCount);
}

void Create(const FrameMsgHdr& hdr, const GmItemSplitCreate* param) {
    ASSERT(!*hdr.param);
    if (!param) FATAL("msg.createParam");
    if (!param->itemId) FATAL("param->itemId");
    // The maximum starts at 0 so that the first RefreshMaximum sees a difference and fills in the
    // button text. ITEM_BAG_SLOTS is one past the last bag and marks a target not yet stored.
    Split* split = new (ALLOC(sizeof(Split))) Split{hdr.frameId, param->itemId, 1, 0, {ITEM_BAG_SLOTS, 0}};
    *hdr.param = split;
    FrameCreate(hdr.frameId, PROMPT_STYLE, GM_ITEM_SPLIT_CHILD_PROMPT, CtlTextProc, (uintptr_t)param->prompt,
                u"TxtPrompt");
    FrameId edit = FrameCreate(hdr.frameId, EDIT_STYLE, GM_ITEM_SPLIT_CHILD_EDIT, UiCtlEditProc, 0, u"EditValue");
    CtlEditSetMaxLength(edit, EDIT_CHARS + 1); // the terminator counts
    FrameId spinner =
        FrameCreate(hdr.frameId, SPINNER_STYLE, GM_ITEM_SPLIT_CHILD_SPINNER, UiCtlScrollProc, 0, u"Spinner");
    // The spinner's position is not read; its up and down notifications step the count held in
    // Split.
    const CtlScrollRange range = {0, 1};
    FrameSendMsg(spinner, CTL_SCROLL_MSG_SET_RANGE, (void*)&range, nullptr);
    FrameCreate(hdr.frameId, OK_STYLE, GM_ITEM_SPLIT_CHILD_OK, UiCtlBtnProc, (uintptr_t)param->okLabel, u"BtnOk");
    FrameCreate(hdr.frameId, MAX_STYLE, GM_ITEM_SPLIT_CHILD_MAX, UiCtlBtnProc, 0, u"BtnMax");
    FrameCreate(hdr.frameId, CANCEL_STYLE, GM_ITEM_SPLIT_CHILD_CANCEL, UiCtlBtnProc,
                (uintptr_t)TextEncodeId(TEXT_CANCEL), u"BtnCancel");
    FrameRegisterForm(hdr.frameId, u"GmItemSplit", FORM_WIDTH, FORM_HEIGHT, std::size(kForm), kForm);
    // The maximum follows the stack through the first of these messages, and the dialog closes
    // itself through the second.
    FrameRegisterMsg(hdr.frameId, UI_MSG_ITEM_CHANGED);
    FrameRegisterMsg(hdr.frameId, UI_MSG_BAG_ITEM_REMOVED);
    RefreshMaximum(split);
    // Can only be checked after RefreshMaximum, as the maximum is 0 until then. A stack of one has
    // nothing to split.
    if (split->maxCount <= 1) FATAL("(*data)->maxCount > 1");
    // Comes after the controls are made, since it writes to the field and enables OK.
    SetCount(split, 1);
    FrameSetFocus(edit);
}

void Typed(Split* split, FrameId edit) {
    // Room for the seven characters and a terminator, with one to spare.
    char16_t text[EDIT_CHARS + 2] = {};
    CtlEditGetText(edit, (unsigned)std::size(text), text);
    uint32_t value = StrToUnsigned(text, nullptr, 0);
    // A number above the maximum is refused and the previous count is written back: with a stack
    // of 20 and a count of 5, typing 57 restores 5, while 12 is taken. A value of 0 is accepted
    // and disables OK.
    SetCount(split, value > split->maxCount ? split->count : value);
}

void Step(Split* split, int delta) {
    ASSERT_TEXT(delta == 1 || delta == -1, "MathAbs(delta) == 1");
    // Unsigned wrapping covers the lower end. From 1 a step down gives 0, which is refused; from 0
    // it wraps to 4294967295, which lies above the maximum and is refused too. From 0 a step up
    // gives 1.
    uint32_t next = split->count + (uint32_t)delta;
    if (next && next <= split->maxCount) SetCount(split, next);
}

void ChildNotify(Split* split, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case GM_ITEM_SPLIT_CHILD_EDIT:
        if (notify.notifyId == CTL_EDIT_NOTIFY_CHANGED) Typed(split, notify.childId);
        break;
    case GM_ITEM_SPLIT_CHILD_SPINNER:
        if (notify.notifyId == SPIN_UP) Step(split, 1);
        if (notify.notifyId == SPIN_DOWN) Step(split, -1);
        break;
    case GM_ITEM_SPLIT_CHILD_OK: {
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
        // The note lives on the stack, so the owner must copy what it wants to keep.
        GmItemSplitNotify note = {split->itemId, split->count};
        // Sent before the dialog is destroyed, while the stored target can still be asked for.
        FrameNotify(split->frameId, GM_ITEM_SPLIT_NOTIFY_OK, &note, nullptr);
        FrameDestroy(split->frameId);
        break;
    }
    case GM_ITEM_SPLIT_CHILD_MAX:
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
        SetCount(split, split->maxCount);
        FrameSetFocus(FrameGetChild(split->frameId, GM_ITEM_SPLIT_CHILD_EDIT));
        break;
    case GM_ITEM_SPLIT_CHILD_CANCEL:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameDestroy(split->frameId);
        break;
    }
}

} // namespace

unsigned GmItemSplitProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        const FrameMsgClassCreate& create = *(const FrameMsgClassCreate*)data;
        *create.baseProc = CtlDefDlgProc;
        *create.baseFlags |= DIALOG_CLASS_FLAGS;
        return 0;
    }
    // Class messages belong to no single dialog, so they are answered before Get, which requires a
    // Split.
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE:
        // Create also has to run ahead of Get, because it is what stores the Split in the frame's
        // parameter.
        Create(hdr, *(const GmItemSplitCreate* const*)data);
        return FrameDefProc(header, data, result);
    }
    Split& split = Get(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        // Split holds only plain values, so releasing the memory is enough and no destructor has
        // to run. Clearing the parameter makes a later Get assert instead of reading freed memory.
        MemFree(&split);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: ChildNotify(&split, *(const FrameMsgNotify*)data); break;
    case GM_ITEM_SPLIT_MSG_GET_TARGET:
        if (!result) FATAL("inventorySlot");
        *(GmItemSplitTarget*)result = split.target;
        return 0;
    case GM_ITEM_SPLIT_MSG_SET_TARGET: split.target = *(const GmItemSplitTarget*)data; return 0;
    case UI_MSG_ITEM_CHANGED:
        // Here the item id is the first word of the message; in the removal message below it is
        // the second.
        if (((const uint32_t*)data)[0] == split.itemId) RefreshMaximum(&split);
        break;
    case UI_MSG_BAG_ITEM_REMOVED:
        if (((const uint32_t*)data)[1] == split.itemId) {
            // Returns at once, since the Split may not be used after the dialog is destroyed.
            FrameDestroy(hdr.frameId);
            return 0;
        }
        break;
    }
    return FrameDefProc(header, data, result);
}
