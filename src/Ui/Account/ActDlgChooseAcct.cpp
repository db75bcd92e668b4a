// The account choice of the web-portal login: the game accounts the portal session holds, sorted by name, one of
// which the player picks once; the login screen then logs in with that alias. The account already logged in
// cannot be chosen again.
#include <initializer_list>
#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameMsg.h"
#include "Ui/Account/Act.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Common/GmCtlSelection.h"
#include "Ui/Game/Controls/GmCtlShell.h"

namespace {

constexpr TextStringId TEXT_EXPLAIN = 88097, TEXT_CANCEL = 24, TEXT_CHOOSE = 173;
constexpr unsigned URL_ACCOUNTS = 10, LINK_ID = 1;
constexpr unsigned EXPLAIN_STYLE = 0x100, VIEW_STYLE = 0x20000, LIST_STYLE = 0x18000, BUTTON_STYLE = 0x40100;
constexpr unsigned NAME_STYLE = 0x20300, NAME_FONT_FLAGS = 64;
constexpr uint32_t NAME_SELECTED_COLOR = 0xFFFFEAB8, NAME_COLOR = 0xFFF0F0F0;
constexpr float ITEM_HEIGHT = 32;
constexpr unsigned NAME_GROWTH = 128;
// FLAG_TRANSACTION_ISSUED is set by Choose and not cleared again, so a dialog gives out one choice
// at most. Either flag keeps the choose button disabled.
constexpr unsigned FLAG_BLOCKED = 0x1, FLAG_TRANSACTION_ISSUED = 0x2;

enum : unsigned {
    ITEM_CHILD_HIGHLIGHT = 0,
    ITEM_CHILD_NAME = 1,
};

// An account name in the list.
unsigned NameItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId item = hdr->frameId;
    if (!item) return FrameDefProc(hdr, data, result); // the class's own messages
    // Looked up anew for each message. Both are null during FRAME_MSG_CREATE, which is why that
    // case works with its own h and n.
    FrameId name = FrameGetChild(item, ITEM_CHILD_NAME), highlight = FrameGetChild(item, ITEM_CHILD_HIGHLIGHT);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        FrameId h = FrameCreate(item, 0, ITEM_CHILD_HIGHLIGHT, GmCtlSelectionProc, 0, nullptr);
        // The highlight goes on a layer below the name so that it does not cover the text.
        FrameSetLayer(h, -1);
        // The string belongs to whoever adds the item. The item keeps its own copy in the class
        // slot, answers UI_LIST_ITEM_MSG_GET_TEXT from it and frees it on destruction.
        const char16_t* text = (const char16_t*)*(const uintptr_t*)data;
        *hdr->param = StrDup(text);
        FrameId n = FrameCreate(item, NAME_STYLE, ITEM_CHILD_NAME, CtlTextProc, 0, nullptr);
        CtlTextSetText(n, text); // plain text: a portal's name is never mark-up
        CtlSendValue89(n, NAME_FONT_FLAGS);
        FrameSendMsg(n, CTL_TEXT_MSG_SET_COLOR, (void*)&NAME_COLOR, nullptr);
        break;
    }
    case FRAME_MSG_DESTROY:
        MemFree(*hdr->param);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_MOUSE_DOWN: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        // With flag bit 1 set the item sends the select code plus one, which the dialog treats as
        // selecting and choosing in one step.
        FrameNotify(item, mouse.flags & 1 ? CTL_FRAME_LIST_ITEM_NOTIFY_SELECT + 1 : CTL_FRAME_LIST_ITEM_NOTIFY_SELECT,
                    nullptr, nullptr);
        break;
    }
    case FRAME_MSG_MOUSE_OVER: FrameSendMsg(highlight, GM_CTL_SELECTION_MSG_HIGHLIGHT, data, nullptr); break;
    case CTL_FRAME_LIST_ITEM_MSG_SELECT:
    case CTL_FRAME_LIST_ITEM_MSG_DESELECT: {
        // Both messages share one path, so the text color and the highlight cannot get out of
        // step.
        bool selected = hdr->msgId == CTL_FRAME_LIST_ITEM_MSG_SELECT;
        const uint32_t color = selected ? NAME_SELECTED_COLOR : NAME_COLOR;
        FrameSendMsg(name, CTL_TEXT_MSG_SET_COLOR, (void*)&color, nullptr);
        FrameSendMsg(highlight, GM_CTL_SELECTION_MSG_SELECT, (void*)(uintptr_t)selected, nullptr);
        return 0;
    }
    case UI_LIST_ITEM_MSG_GET_TEXT: {
        ASSERT_TEXT(data, "name");
        const char16_t* own = (const char16_t*)*hdr->param;
        TArray<char16_t>& out = *(TArray<char16_t>*)data;
        // One more than the length, for the terminator: "kim" takes 4 elements. Callers can
        // therefore use the array's pointer as a string.
        out.SetCount(StrLen(own) + 1);
        MemCopy(out.Ptr(), own, StrBytes(own));
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {layout.left, layout.bottom, layout.right, layout.top};
        // The insets add up. In an item 32 high the highlight gets 28, and after the second inset
        // the name gets 24 and also stays 4 clear of each side.
        FrameMarginsInset(2, BOTTOM | TOP, &rect);
        FrameSetMargins(highlight, FILL_H | FILL_V, &rect, nullptr);
        FrameMarginsInset(2, BOTTOM | TOP, &rect);
        FrameMarginsInset(4, LEFT | RIGHT, &rect);
        FrameSetMargins(name, FILL_H | FILL_V, &rect, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // An item takes the full width it is offered and has a fixed height.
        measure.size[0] = measure.width;
        measure.size[1] = ITEM_HEIGHT;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// The dialog's record. The name is kept here and not in a local because Choose hands its pointer
// to the parent; it stays good until the dialog is destroyed.
struct ChooseAcct {
    unsigned flags;
    TArray<char16_t> name; // the chosen one
};

ChooseAcct& State(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(ChooseAcct*)*hdr.param;
}

// The list is the content of the scroll view, not a direct child of the dialog, so it has to be
// fetched through the view.
FrameId List(FrameId dialog) {
    return CtlViewGetContent(FrameGetChild(dialog, ACT_CHOOSE_CHILD_LIST));
}

// The selected item's name into the array; false with no selection.
bool SelectedName(FrameId dialog, TArray<char16_t>* name) {
    FrameId list = List(dialog);
    unsigned code = 0;
    // The selection is an item code, not a position in the sorted list, and must be turned into a
    // frame before the item can be asked for its name.
    if (!list || !CtlFrameListGetSelection(list, &code)) return false;
    FrameId item = CtlFrameListGetItemFrameId(list, code);
    if (!item) return false;
    FrameSendMsg(item, UI_LIST_ITEM_MSG_GET_TEXT, name, nullptr);
    return true;
}

void UpdateChoose(FrameId dialog, const ChooseAcct& s) {
    bool enable = false;
    TArray<char16_t> name;
    // The flags are tested first, so once a choice has been made the button stays disabled
    // whatever is selected.
    if (!(s.flags & (FLAG_BLOCKED | FLAG_TRANSACTION_ISSUED)) && SelectedName(dialog, &name)) {
        const CharAcctNameData* account = CharCliGetAccountData();
        const char16_t* current = account ? account->name : nullptr;
        // With no account data or an empty current name nobody is logged in to compare with, so
        // any selected name can be chosen.
        enable = !current || !current[0] || StrCmp(name.Ptr(), current, StrLen(name.Ptr())) != 0;
    }
    FrameEnable(FrameGetChild(dialog, ACT_CHOOSE_CHILD_CHOOSE), enable);
}

// Takes the selected name once and passes it to the parent. The caller has to check
// FLAG_TRANSACTION_ISSUED first, as a second call stops at the assert.
void Choose(FrameId dialog, ChooseAcct& s) {
    ASSERT_TEXT(!(s.flags & FLAG_TRANSACTION_ISSUED), "!(m_flags & FLAG_TRANSACTION_ISSUED)");
    bool selected = SelectedName(dialog, &s.name);
    ASSERT(selected);
    // Set before UpdateChoose, which reads it to disable the button. The notification comes last,
    // so the parent finds the dialog already closed to further choices.
    s.flags |= FLAG_TRANSACTION_ISSUED;
    UpdateChoose(dialog, s);
    FrameNotify(dialog, ACT_NOTIFY_DONE, s.name.Ptr(), nullptr);
}

void OnCreate(FrameId dialog, ChooseAcct& s) {
    FrameCreate(dialog, EXPLAIN_STYLE, ACT_CHOOSE_CHILD_EXPLAIN, CtlTextMlProc, (uintptr_t)TextEncodeId(TEXT_EXPLAIN),
                nullptr);
    const CtlViewFrame content = {LIST_STYLE, CtlFrameListSelectProc, 0};
    FrameId view = FrameCreate(dialog, VIEW_STYLE, ACT_CHOOSE_CHILD_LIST, UiCtlViewProc, (uintptr_t)&content, nullptr);
    FrameAddClass(view, UiCtlBorderProc, 0);
    FrameId cancel = FrameCreate(dialog, BUTTON_STYLE, ACT_CHOOSE_CHILD_CANCEL, UiCtlBtnProc, 0, nullptr);
    CtlBtnSetCodedText(cancel, TextEncodeId(TEXT_CANCEL));
    FrameId choose = FrameCreate(dialog, BUTTON_STYLE, ACT_CHOOSE_CHILD_CHOOSE, UiCtlBtnProc, 0, nullptr);
    CtlBtnSetCodedText(choose, TextEncodeId(TEXT_CHOOSE));

    // The content frame is created along with the view, so it can only be fetched after that.
    FrameId list = CtlViewGetContent(view);
    const char16_t* const* names = nullptr;
    unsigned count = 0;
    NetGameClientGetPortalAccounts(&names, &count);
    // Each item's code is its index in the client's array. The strings are lent by the client, and
    // every item copies its own.
    for (unsigned i = 0; i < count; ++i)
        CtlFrameListAddItem(list, 0, i, NameItemProc, (uintptr_t)names[i]);
    CtlFrameListSetSortHandler(list, FrameListCompareItemText);
    if (count) {
        FrameId first = 0;
        unsigned code = 0;
        // The first item in sorted order need not have code 0. If the client gives "zed" and
        // "amy", their codes are 0 and 1, and "amy" with code 1 is selected.
        CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &first, &code);
        CtlFrameListSelectItem(list, code);
        UpdateChoose(dialog, s);
    } else {
        // With no accounts there is nothing to select, and cancelling is the only way on.
        FrameEnable(choose, 0);
    }
}

void OnChildNotify(FrameId dialog, ChooseAcct& s, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case ACT_CHOOSE_CHILD_EXPLAIN:
        if (notify.notifyId == CTL_TEXTML_NOTIFY_LINK && (uintptr_t)notify.data == LINK_ID) UiOpenUrl(URL_ACCOUNTS);
        break;
    case ACT_CHOOSE_CHILD_LIST:
        // A list notification of this kind wraps the item's own: its data is another
        // FrameMsgNotify. The outer id must be tested first, because only then is the cast valid.
        if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM &&
            ((const FrameMsgNotify*)notify.data)->notifyId == CTL_FRAME_LIST_ITEM_NOTIFY_SELECT + 1) {
            // Goes through the button, and only when that is enabled, so this shortcut cannot
            // choose the account already in use or choose twice.
            if (FrameIsEnabled(FrameGetChild(dialog, ACT_CHOOSE_CHILD_CHOOSE)))
                CtlBtnClick(FrameGetChild(dialog, ACT_CHOOSE_CHILD_CHOOSE));
        } else if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED) {
            UpdateChoose(dialog, s);
        }
        break;
    case ACT_CHOOSE_CHILD_CANCEL:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameNotify(dialog, ACT_NOTIFY_CANCEL, nullptr, nullptr);
        break;
    case ACT_CHOOSE_CHILD_CHOOSE:
        // A click that comes after the choice is ignored here, before it could reach the assert in
        // Choose.
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK && !(s.flags & FLAG_TRANSACTION_ISSUED)) Choose(dialog, s);
        break;
    }
}

void Layout(FrameId dialog, const FrameMsgLayout& layout) {
    MathRect rect = {layout.left, layout.bottom, layout.right, layout.top};
    // Stacking takes the explanation's height off the top of rect, and the next line leaves one
    // text line as a gap.
    FrameSetMargins(FrameGetChild(dialog, ACT_CHOOSE_CHILD_EXPLAIN), TOP | FILL_H | STACK_V, &rect, nullptr);
    FrameMarginsInset(FrameGetTextHeight(dialog), TOP, &rect);
    // The buttons are stacked in a copy, so the width they take up is not lost to the list. The
    // choose button is placed first and so stands rightmost, with cancel to its left.
    MathRect buttons = rect;
    float row = 0;
    for (unsigned button : {ACT_CHOOSE_CHILD_CHOOSE, ACT_CHOOSE_CHILD_CANCEL}) {
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_MIN, 100, 0};
        FrameSetMargins(FrameGetChild(dialog, button), BOTTOM | RIGHT | STACK_H, &buttons, &params);
        FrameMarginsInset(4, RIGHT, &buttons);
        // The rectangle of the last pass is empty before the buttons' first: the list would cover them.
        if (button == ACT_CHOOSE_CHILD_CHOOSE) row = params.placedHeight;
    }
    // y0 is the bottom edge, so adding the row height lifts the list clear of the buttons: a row
    // of 24 moves the edge from 0 to 24. The list then fills what is left.
    rect.y0 += row;
    FrameSetMargins(FrameGetChild(dialog, ACT_CHOOSE_CHILD_LIST), FILL_H | FILL_V, &rect, nullptr);
}

} // namespace

unsigned ActDlgChooseAcctProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId dialog = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDefDlgProc; return 0;
    case FRAME_MSG_CREATE: {
        // The record holds an array object, so it is constructed in the allocated memory and must
        // be destroyed by hand before that memory is freed.
        ChooseAcct* s = new (ALLOC(sizeof(ChooseAcct))) ChooseAcct();
        s->name.SetGrowthStep(NAME_GROWTH);
        *hdr->param = s;
        // The slot is already set at this point, because selecting the first item can notify the
        // dialog, and OnChildNotify is called with State.
        OnCreate(dialog, *s);
        break;
    }
    case FRAME_MSG_DESTROY: {
        ChooseAcct* s = &State(*hdr);
        s->~ChooseAcct();
        MemFree(s);
        *hdr->param = nullptr;
        break;
    }
    case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(dialog, State(*hdr), *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_LAYOUT: Layout(dialog, *(const FrameMsgLayout*)data); return 0;
    }
    return FrameDefProc(hdr, data, result);
}
