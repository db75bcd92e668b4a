/*
 * Lets the player choose which keys trigger which action. The working block is indexed by key and
 * holds an action, or the key's own number when the key is unbound. Selecting an action lists its
 * keys, and pressing a key in the capture box makes that key the candidate for binding. Bind,
 * Unbind, Restore and Undo change the working block, refresh the controls that depend on it and
 * store the whole block at once, so there is no separate confirm step. Undo works from a copy
 * taken when the page was created.
 */
#include <algorithm>
#include <cstring>

#include "Base/Os/OsInput.h"
#include "Const/Const.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Dialog/DlgLocal.h"

using namespace IDlg;

namespace {

// These codes serve three uses: finding a child, telling which child sent a notification, and
// placing it in the layout.
enum : unsigned {
    CHILD_HEADER = 0,
    CHILD_ACTIONS_LABEL = 1,
    CHILD_ACTIONS = 2,
    CHILD_DESCRIPTION = 3,
    CHILD_BOUND_LABEL = 4,
    CHILD_BOUND = 5,
    CHILD_CAPTURE_LABEL = 6,
    CHILD_STATE = 7,
    CHILD_CAPTURE = 8,
    CHILD_BIND = 9,
    CHILD_UNBIND = 10,
    CHILD_RESTORE = 11,
    CHILD_UNDO = 12,
};

constexpr unsigned TEXT_STYLE = 0x100, WRAPPED_TEXT_STYLE = 0x40100, VIEW_STYLE = 0x20000;
constexpr unsigned ACTION_ITEM_STYLE = CTL_TEXT_SELECTABLE_STYLE_KEEP_LINE;
constexpr unsigned BIND_STYLE = 0x444102, UNBIND_STYLE = 0x440102, BUTTON_STYLE = 0x440100;
constexpr unsigned BOUND_ITEM_FIELDS = CtlListItem::FIELD_VALUE | CtlListItem::FIELD_TEXT;
constexpr unsigned FIRST_ACTION = CONST_KEY_FIRST;

// The capture box tells the page the key it holds, or -1 once emptied.
constexpr unsigned CAPTURE_NOTIFY_KEY = FRAME_NOTIFY_EX + 6;
constexpr unsigned KEY_ESCAPE = 9, KEY_F1 = 32, KEY_F12 = 43;
// Key 0 is a valid index into the block, so "no key" needs a value outside it. Test for it before
// using a key as an index.
constexpr int KEY_NONE = -1;

constexpr float COLUMN_MIN_WIDTH = 162, BUTTON_WIDTH = 130, LEFT_GAP = 8;
constexpr float STATE_LINES = 2.5f, DESCRIPTION_LINES = 4.5f;

// One page at a time: the working block, the block as the page opened (for undo) and the captured key.
unsigned s_instance;
// Indexed by key, with the action as value. One key can therefore have one action at most, while
// an action may appear under several keys.
uint32_t s_keys[KEYS];
// Written in OnCreate and nowhere else, so Undo goes back to the opening state however many edits
// came between.
uint32_t s_undo[KEYS];
int s_currKey = KEY_NONE;

bool SameAs(const uint32_t* other) {
    return std::equal(s_keys, s_keys + KEYS, other);
}
bool IsDefault() {
    const unsigned* defaults = ConstKeyGetDefaultBindings();
    for (unsigned key = 0; key < KEYS; ++key)
        if (s_keys[key] != defaults[key]) return false;
    return true;
}
void StoreBlock() {
    PrefSetKeyBlock(KEYS, s_keys);
}

// The name is coded text, so it is sent for decoding and reaches the box through
// FRAME_MSG_TEXT_DECODED. The page is told the key number directly and does not depend on that
// text.
void Capture(FrameId box, unsigned key) {
    FrameDecodeText(box, ConstKeyGetName(key), 0);
    FrameNotify(box, CAPTURE_NOTIFY_KEY, (void*)(uintptr_t)key, nullptr);
}

// Every key below the unknown one is captured, except that Escape, Enter and Tab edit a box that holds a name and
// Backspace empties it.
unsigned KeyCaptureProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId box = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlEditProc; return 0;
    // Swallows typed characters. Otherwise pressing A would also type a letter into a box that is
    // meant to show the name of a key.
    case FRAME_MSG_CHAR: return 0;
    case FRAME_MSG_KEY_DOWN: {
        unsigned key = ((const FrameMsgKey*)data)->key;
        if (key >= OS_KEY_UNKNOWN) break;
        bool holdsText = CtlEditGetTextLength(box) > 0;
        // These three can still be bound, but just from an empty box. Backspace works the same
        // way: the first press empties the box, a second one captures Backspace itself.
        if (key == KEY_ESCAPE || key == OS_KEY_ENTER || key == OS_KEY_TAB) {
            if (holdsText) break;
        } else if (key == OS_KEY_BACKSPACE && holdsText) {
            CtlEditSetText(box, u"");
            FrameNotify(box, CAPTURE_NOTIFY_KEY, (void*)(intptr_t)KEY_NONE, nullptr);
            return 0;
        }
        Capture(box, key);
        return 0;
    }
    // Non-null data means the box gains focus, null that it loses it. The function keys and Escape
    // are claimed for that time alone, and each release repeats the flags of its registration. The
    // message then goes on to the default handler, since the edit control has focus work of its
    // own.
    case FRAME_MSG_FOCUS:
        for (unsigned key = KEY_F1; key <= KEY_F12; ++key) {
            if (data)
                FrameRegisterKey(box, key, FRAME_KEY_ANY_MODIFIERS);
            else
                FrameUnregisterKey(box, key, FRAME_KEY_ANY_MODIFIERS);
        }
        if (data)
            FrameRegisterKey(box, KEY_ESCAPE, FRAME_KEY_PRIORITY);
        else
            FrameUnregisterKey(box, KEY_ESCAPE, FRAME_KEY_PRIORITY);
        break;
    case FRAME_MSG_TEXT_DECODED: CtlEditSetText(box, ((const FrameMsgTextDecoded*)data)->text); return 0;
    }
    return FrameDefProc(hdr, data, result);
}

// The page keeps its bindings in file statics and not in members, so a second live page would
// overwrite the first one's block. OnCreate and OnDestroy assert that this does not happen.
struct KeyPage : CtlInstance {
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    // The action list is the content of the view, not a direct child of the page, so Child cannot
    // reach it.
    FrameId Actions() const { return CtlViewGetContent(Child(CHILD_ACTIONS)); }
    // Needs a selected item and asserts it. OnCreate selects the first action before it calls
    // anything that ends up here.
    unsigned SelectedAction() const {
        unsigned action = 0;
        bool selected = CtlFrameListGetSelection(Actions(), &action);
        ASSERT_TEXT(selected, "actionSelected");
        return action;
    }

    FrameId Text(unsigned style, unsigned code, const CodedString* text) {
        return FrameCreate(m_frameId, style, code, CtlTextProc, (uintptr_t)text, nullptr);
    }
    FrameId Button(unsigned style, unsigned code, TextStringId text) {
        return FrameCreate(m_frameId, style, code, UiCtlBtnProc, (uintptr_t)TextEncodeId(text), nullptr);
    }

    void OnCreate(uintptr_t) {
        ASSERT(!s_instance++);
        FrameSetTextStyle(Text(TEXT_STYLE, CHILD_HEADER, TextEncodeId(38703)), TEXT_STYLE_HEADER);
        DlgLabel(m_frameId, TEXT_STYLE, CHILD_ACTIONS_LABEL, nullptr, TextEncodeId(167));
        const CtlViewFrame content = {0, CtlFrameListSelectProc, 0};
        FrameId view = FrameCreate(m_frameId, VIEW_STYLE, CHILD_ACTIONS, UiCtlViewProc, (uintptr_t)&content, nullptr);
        FrameAddClass(view, UiCtlBorderProc, 0);
        FrameId actions = Actions();
        CtlFrameListSetSortHandler(actions, CtlTextSelectableSortHandler);
        // The item code is the action number itself, so the list's selection can be used as an
        // action without a lookup. CONST_KEY_TERM is the end mark and gets no item.
        for (unsigned action = FIRST_ACTION; action < CONST_KEY_TERM; ++action) {
            const CodedString* name = ConstKeyGetName(action);
            CtlFrameListAddItem(actions, ACTION_ITEM_STYLE, action, UiCtlTextSelectableProc, (uintptr_t)&name);
        }
        Text(WRAPPED_TEXT_STYLE, CHILD_DESCRIPTION, nullptr);
        DlgLabel(m_frameId, TEXT_STYLE, CHILD_BOUND_LABEL, nullptr, TextEncodeId(169));
        FrameId bound = FrameCreate(m_frameId, 0, CHILD_BOUND, UiCtlListProc, 0, nullptr);
        FrameAddClass(bound, UiCtlBorderProc, 0);
        DlgLabel(m_frameId, TEXT_STYLE, CHILD_CAPTURE_LABEL, nullptr, TextEncodeId(168));
        DlgLabel(m_frameId, WRAPPED_TEXT_STYLE, CHILD_STATE, nullptr, nullptr);
        FrameCreate(m_frameId, TEXT_STYLE, CHILD_CAPTURE, KeyCaptureProc, 0, nullptr);
        Button(BIND_STYLE, CHILD_BIND, 20);
        Button(UNBIND_STYLE, CHILD_UNBIND, 21);
        Button(BUTTON_STYLE, CHILD_RESTORE, 41930);
        FrameEnable(Button(BUTTON_STYLE, CHILD_UNDO, 41982), 0);

        // The statics outlive a page, so leftovers from an earlier one are replaced here. This
        // comes before the first selection because the handler for a selection reads both the held
        // key and the block.
        s_currKey = KEY_NONE;
        std::memcpy(s_keys, PrefGetKeyBlock(), sizeof s_keys);
        std::memcpy(s_undo, s_keys, sizeof s_undo);
        CtlFrameListSelectItem(actions, FIRST_ACTION);
        ShowAction();
        UpdateState(KEY_NONE, false);
        FrameEnable(Child(CHILD_RESTORE), !IsDefault());
    }

    void OnDestroy() { ASSERT(!--s_instance); }

    void ShowAction() {
        FrameSendMsg(Child(CHILD_DESCRIPTION), CTL_TEXT_MSG_SET_CODED, (void*)ConstKeyGetLabel(SelectedAction()),
                     nullptr);
        FillBound();
    }

    // The key travels as the item's value, which is how Unbind later learns what key a selected
    // row stands for.
    void AddBound(unsigned key) {
        CtlListItem item = {};
        item.fieldMask = BOUND_ITEM_FIELDS;
        item.index = (unsigned)-1;
        item.value = key;
        item.text = (char16_t*)ConstKeyGetName(key);
        FrameSendMsg(Child(CHILD_BOUND), CTL_LIST_MSG_INSERT, &item, nullptr);
    }

    // Clearing the list drops its selection, so Unbind is disabled until a row is selected again.
    // The whole block is scanned because an action can have several keys: if entries 5 and 9 both
    // hold the action, two rows appear.
    void FillBound() {
        FrameEnable(Child(CHILD_UNBIND), 0);
        FrameSendMsg(Child(CHILD_BOUND), CTL_LIST_MSG_CLEAR, nullptr, nullptr);
        unsigned action = SelectedAction();
        for (unsigned key = 0; key < KEYS; ++key)
            if (s_keys[key] == action) AddBound(key);
    }

    // Pass refresh as true after the block has changed, so that Restore and Undo are compared
    // anew. A change of key or action alone cannot affect those two buttons.
    void UpdateState(int key, bool refresh) {
        s_currKey = key;
        if (refresh) {
            FrameEnable(Child(CHILD_RESTORE), !IsDefault());
            FrameEnable(Child(CHILD_UNDO), !SameAs(s_undo));
        }
        // The order of the tests matters: KEY_NONE must be ruled out before s_keys is indexed. A
        // key that already has the selected action is not bindable, which also keeps Bind from
        // adding the same row twice.
        bool bindable = key != KEY_NONE && key != (int)OS_KEY_UNKNOWN && s_keys[key] != SelectedAction();
        FrameEnable(Child(CHILD_BIND), bindable);
        const CodedString* state = TextEncodeId(1);
        if (key != KEY_NONE) {
            // An entry equal to its own index means unbound: if s_keys[20] is 20, text 165 is
            // shown, otherwise the name of the action that holds the key.
            unsigned action = s_keys[key];
            state = TextEncode(164, 10u, action == (unsigned)key ? TextEncodeId(165) : ConstKeyGetName(action), 0u);
        }
        FrameSendMsg(Child(CHILD_STATE), CTL_TEXT_MSG_SET_CODED, (void*)state, nullptr);
    }

    // Overwriting the entry also takes the key away from its former action. The held key is used
    // up before UpdateState resets it, and that call is explicit because setting the box's text
    // from here sends no capture notification.
    void Bind() {
        ASSERT_TEXT(s_currKey >= 0 && (unsigned)s_currKey < KEYS, "s_currKey < arrsize(s_keys)");
        s_keys[s_currKey] = SelectedAction();
        AddBound((unsigned)s_currKey);
        CtlEditSetText(Child(CHILD_CAPTURE), u"");
        UpdateState(KEY_NONE, true);
        StoreBlock();
    }

    // Works in two steps: the selection message writes the row into item.index, and the item
    // message then reads that row's value, the key. Writing the key's own number into its entry
    // marks it unbound.
    void Unbind() {
        FrameId bound = Child(CHILD_BOUND);
        CtlListItem item = {};
        item.fieldMask = CtlListItem::FIELD_VALUE;
        FrameSendMsg(bound, CTL_LIST_MSG_GET_SELECTION, &item.index, nullptr);
        ASSERT_TEXT(item.index != (unsigned)-1, "item.index != CTL_LIST_INDEX_NULL");
        FrameSendMsg(bound, CTL_LIST_MSG_GET_ITEM, &item, nullptr);
        ASSERT_TEXT(item.value < KEYS, "(unsigned)item.param < arrsize(s_keys)");
        s_keys[item.value] = item.value;
        FrameSendMsg(bound, CTL_LIST_MSG_DELETE, (void*)(uintptr_t)item.index, nullptr);
        // The held key stays. If it is the one just unbound, it becomes bindable again and its
        // state text changes.
        UpdateState(s_currKey, true);
        StoreBlock();
    }

    // The copy comes first, since both the list of bound keys and the button states are worked out
    // from s_keys.
    void Reset(const uint32_t* keys) {
        std::copy(keys, keys + KEYS, s_keys);
        FillBound();
        UpdateState(s_currKey, true);
        StoreBlock();
    }

    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        unsigned id = notify.notifyId;
        switch (notify.childCode) {
        case CHILD_ACTIONS:
            if (id == CTL_FRAME_LIST_NOTIFY_SELECTED) {
                ShowAction();
                UpdateState(s_currKey, false);
            } else if (id == CTL_FRAME_LIST_NOTIFY_ITEM) {
                // The list wraps the notification of one of its items, so the inner childCode is
                // an action. When an item's text changes, that item alone is sorted again.
                const FrameMsgNotify& item = *(const FrameMsgNotify*)notify.data;
                if (item.notifyId == CTL_TEXT_SELECTABLE_NOTIFY_TEXT) CtlFrameListSortItem(Actions(), item.childCode);
            }
            break;
        case CHILD_BOUND:
            // The data is the selected row, with -1 for none.
            if (id == CTL_LIST_NOTIFY_SELECT) FrameEnable(Child(CHILD_UNBIND), (unsigned)(uintptr_t)notify.data != -1u);
            break;
        case CHILD_CAPTURE:
            if (id == CAPTURE_NOTIFY_KEY) UpdateState((int)(intptr_t)notify.data, false);
            break;
        case CHILD_BIND:
            if (id == CTL_BTN_NOTIFY_CLICK) Bind();
            break;
        case CHILD_UNBIND:
            if (id == CTL_BTN_NOTIFY_CLICK) Unbind();
            break;
        case CHILD_RESTORE:
            if (id == CTL_BTN_NOTIFY_CLICK) {
                uint32_t defaults[KEYS];
                // Copied element by element because the defaults are declared as unsigned and
                // Reset takes uint32_t.
                std::copy(ConstKeyGetDefaultBindings(), ConstKeyGetDefaultBindings() + KEYS, defaults);
                Reset(defaults);
            }
            break;
        case CHILD_UNDO:
            if (id == CTL_BTN_NOTIFY_CLICK) Reset(s_undo);
            break;
        }
    }

    // A filling member takes all the room its group has left, so each group places its edge members first.
    void BuildLayout(Ui::CLayout& layout) {
        using L = Ui::CLayout;
        float line = FrameGetTextHeight(m_frameId);
        // Wide enough for two buttons with half a line between them: at a line height of 16 this
        // is 2 * 130 + 8 = 268. The loop then widens it if a label or the state text needs more.
        float column = std::max(COLUMN_MIN_WIDTH, 2 * BUTTON_WIDTH + line / 2);
        for (unsigned code : {CHILD_BOUND_LABEL, CHILD_CAPTURE_LABEL, CHILD_STATE})
            column = std::max(column, FrameGetPreferredSize(Child(code)).x);
        layout.BeginColumn(L::PLACE_FILL, L::PLACE_FILL, 1);
        layout.AddFrame(CHILD_HEADER, L::PLACE_NEAR, L::PLACE_NEAR, 1);
        layout.AddSpace(line, L::PLACE_NEAR, L::PLACE_NEAR);
        layout.BeginRow(L::PLACE_FILL, L::PLACE_FILL, 1);

        layout.BeginColumn(L::PLACE_FAR, L::PLACE_FILL, 1)->SetDims({column, 0}, L::DIMS_FIXED);
        layout.AddFrame(CHILD_BOUND_LABEL, L::PLACE_NEAR, L::PLACE_NEAR, 1);
        // Far members stack inward from the far edge, so the code order is the reverse of what is
        // seen: Undo and Restore lie outermost, then Unbind and Bind, then the state text, the
        // capture box and its label. The bound list takes what is left.
        for (auto [left, right] : {std::pair{CHILD_UNDO, CHILD_RESTORE}, std::pair{CHILD_UNBIND, CHILD_BIND}}) {
            layout.BeginRow(L::PLACE_FILL, L::PLACE_FAR, 1);
            layout.AddFrame(left, L::PLACE_NEAR, L::PLACE_NEAR, 1)->SetDims({BUTTON_WIDTH, 0}, L::DIMS_FIXED);
            layout.AddFrame(right, L::PLACE_FAR, L::PLACE_NEAR, 1)->SetDims({BUTTON_WIDTH, 0}, L::DIMS_FIXED);
            layout.EndGroup();
            layout.AddSpace(line / 2, L::PLACE_NEAR, L::PLACE_FAR);
        }
        layout.AddFrame(CHILD_STATE, L::PLACE_FILL, L::PLACE_FAR, 1)->SetDims({0, line * STATE_LINES}, L::DIMS_FIXED);
        layout.AddFrame(CHILD_CAPTURE, L::PLACE_FILL, L::PLACE_FAR, 1);
        layout.AddFrame(CHILD_CAPTURE_LABEL, L::PLACE_NEAR, L::PLACE_FAR, 1);
        layout.AddSpace(line / 2, L::PLACE_NEAR, L::PLACE_FAR);
        layout.AddFrame(CHILD_BOUND, L::PLACE_FILL, L::PLACE_FILL, 1);
        layout.EndGroup();
        layout.AddSpace(LEFT_GAP, L::PLACE_FAR, L::PLACE_NEAR);

        layout.BeginColumn(L::PLACE_FILL, L::PLACE_FILL, 1);
        layout.AddFrame(CHILD_ACTIONS_LABEL, L::PLACE_NEAR, L::PLACE_NEAR, 1);
        // Placed before the action list, which fills its group and would leave no room for the
        // description.
        layout.AddFrame(CHILD_DESCRIPTION, L::PLACE_FILL, L::PLACE_FAR, 1)
            ->SetDims({0, line * DESCRIPTION_LINES}, L::DIMS_FIXED);
        layout.AddFrame(CHILD_ACTIONS, L::PLACE_FILL, L::PLACE_FILL, 1);
        layout.EndGroup();

        layout.EndGroup();
        layout.EndGroup();
    }
};

} // namespace

unsigned IDlg::DlgKeyProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return CtlInstanceProc<KeyPage>(hdr, data, result);
}
