/*
 * Runs a drop-down list as a frame class whose state, a DropList, hangs on the frame's parameter
 * slot from creation to destruction. The Ctl functions at the end mostly wrap a message that
 * CtlDropListProc answers from that state. Whether the list is open is not stored: it is open
 * exactly while the child frame CTL_DROPLIST_CHILD_LIST exists. Item texts arrive in two steps,
 * first coded and later decoded, matched by a request code. Notifications may run code that
 * destroys the control, so FrameIsValid has to be asked before the state or the frame is used
 * again.
 */
#include "Engine/Controls/CtlDropList.h"

#include <algorithm>
#include <utility>

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlLocal.h"

namespace {

// Means no selection in the stored state, no row in a hit test, and the last item in the select
// and set-data messages.
constexpr unsigned NONE = CTL_DROPLIST_INDEX_NULL;
constexpr unsigned OPEN_STYLE = FRAME_STYLE_EPHEMERAL | FRAME_STYLE_TOPLEVEL | FRAME_STYLE_PARENT_LAYOUT;
constexpr unsigned TYPE_AHEAD = 32;
constexpr float TYPE_AHEAD_SECONDS = 1;
constexpr unsigned GAMEPAD_FLAGS = 0x30;
constexpr float BUTTON_PADDING = 16;
constexpr unsigned KEY_ESCAPE = 9, KEY_PAD_ENTER = 105;
// The smaller range is worked on at once and holds at most half the items, so the pending ranges
// stay below log2 of the count: fewer than 10 for 1000 items.
constexpr unsigned SORT_STACK = 32;

// One entry, allocated on its own so that sorting swaps pointers and an item can be recognised by
// its address.
struct Item {
    // The code of the latest decode request; an answer carrying another code is not for this item.
    unsigned code = 0;
    // Offset of the decoded text within text, or -1 while it is awaited. An offset stays right
    // when the array grows and its storage moves.
    int resolved = -1;
    unsigned data = 0;
    TArray<char16_t> text; // the coded text, then the decoded one
    bool enabled = true;

    const char16_t* Shown() const { return resolved < 0 ? nullptr : text.Ptr() + resolved; }
};

// The state of one control. It owns its items, and row numbers in the open list are indices into
// that array.
struct DropList {
    FrameId frameId = 0;
    TArray<Item*> items;
    char16_t typed[TYPE_AHEAD] = {};
    // Characters in typed that count; the timer sets it back to 0 and leaves the buffer as it is.
    unsigned typedCount = 0;
    // The height offered to the open list when Place asks for its preferred size.
    float maxHeight = 2000;
    // An index into items or NONE. Sort has to carry it along when items move.
    unsigned selection = NONE;
    // Null keeps the items in their present order.
    CtlDropListSortProc sortFunc = nullptr;
};

struct AddMsg {
    const CodedString* text;
    unsigned data;
};
struct DataMsg {
    unsigned index, data;
};

DropList* Get(const FrameMsgHdr& hdr) {
    DropList* list = (DropList*)*hdr.param;
    ASSERT(list);
    return list;
}
FrameId OpenList(FrameId frameId) {
    return FrameGetChild(frameId, CTL_DROPLIST_CHILD_LIST);
}

// The code and the offset are set before the request, so an answer that came during the call would
// already find its item. Taking a new code also makes a late answer to an earlier request match
// nothing.
void Decode(DropList* l, Item* item) {
    item->code = ++ICtl::s_ctl.dropListDecodeCode;
    item->resolved = -1;
    FrameDecodeText(l->frameId, item->text.Ptr(), item->code);
}

// Copies the text with its terminator, so the caller's string is not needed afterwards. The item
// joins the array before decoding starts because answers are looked up there.
void Add(DropList* l, const CodedString* text, unsigned data, bool enabled) {
    if (!text) FATAL("text");
    Item* item = new Item;
    item->data = data;
    item->enabled = enabled;
    unsigned length = StrLen(text) + 1;
    item->text.SetCount(length);
    MemCopy(item->text.Ptr(), text, length * sizeof(char16_t));
    l->items.Add(item);
    Decode(l, item);
}

// Undecoded text is passed to the sort function as an empty string, so that function does not
// receive null.
bool After(const DropList& l, const Item* a, const Item* b) {
    return l.sortFunc(a->Shown() ? a->Shown() : u"", a->data, b->Shown() ? b->Shown() : u"", b->data) != 0;
}

// In place: the middle item is the pivot; undecoded items never stop a scan; the larger range waits on the stack.
// The selected item stays selected wherever the sort moves it.
void Sort(DropList* l) {
    TArray<Item*>& items = l->items;
    if (items.Count() < 2) return;
    // The address is remembered because the index loses its meaning once items are swapped.
    const Item* selected = l->selection < items.Count() ? items[l->selection] : nullptr;
    struct Range {
        int lo, hi;
    } stack[SORT_STACK];
    unsigned depth = 0;
    stack[depth++] = {0, (int)items.Count() - 1};
    while (depth) {
        Range r = stack[--depth];
        while (r.lo < r.hi) {
            // The pivot waits at lo while the rest is divided; taking it from the middle keeps an
            // already sorted list from splitting one item at a time.
            std::swap(items[(unsigned)r.lo], items[(unsigned)(r.lo + (r.hi - r.lo) / 2)]);
            const Item* pivot = items[(unsigned)r.lo];
            int i = r.lo + 1, j = r.hi;
            for (;;) {
                while (i <= j && !(items[(unsigned)i]->Shown() && After(*l, items[(unsigned)i], pivot)))
                    ++i;
                while (j >= i && !(items[(unsigned)j]->Shown() && After(*l, pivot, items[(unsigned)j])))
                    --j;
                if (i >= j) break;
                std::swap(items[(unsigned)i++], items[(unsigned)j--]);
            }
            // j has ended in the left part, or at lo if that part is empty, so this puts the pivot
            // between both parts. For c, a, b the middle a becomes the pivot, j ends at 0 and a
            // stays first; c, b is then sorted as the right range.
            std::swap(items[(unsigned)r.lo], items[(unsigned)j]);
            Range left = {r.lo, j - 1}, right = {j + 1, r.hi};
            bool leftLarger = left.hi - left.lo > right.hi - right.lo;
            if (depth < SORT_STACK) stack[depth++] = leftLarger ? left : right;
            r = leftLarger ? right : left;
        }
    }
    for (unsigned i = 0; selected && i < items.Count(); ++i)
        if (items[i] == selected) l->selection = i;
}

void Redraw(FrameId frameId) {
    FrameInvalidate(frameId);
    FrameUpdateRect(frameId);
}

// Builds the open list from the items; it must not be open yet. The OPENED notification is left to
// the callers: the key and mouse paths send it, CTL_DROPLIST_MSG_OPEN does not.
void Open(DropList* l, unsigned style) {
    FrameId frameId = l->frameId;
    if (OpenList(frameId)) FATAL("!FrameGetChild(frameId, CTL_LIST)");
    // Zeroed first, so an unanswered query means the default class and no offsets.
    CtlDropListMetrics metrics = {};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_GET_METRICS, nullptr, &metrics);
    if (!FrameIsValid(frameId)) return;
    FrameProc proc = metrics.openProc ? metrics.openProc : CtlDropListOpenProc;
    FrameId open = FrameCreate(frameId, OPEN_STYLE, CTL_DROPLIST_CHILD_LIST, proc, 0, nullptr);
    FrameAddClass(open, CtlDropListHoverProc, 0);
    // Rows go in by item order, so a row number from the list can be used as an item index. The
    // coded text stands at the front of the array and ends at its own terminator, so the row gets
    // that and not the decoded copy.
    for (unsigned i = 0; i < l->items.Count(); ++i) {
        CtlListItem row = {};
        row.fieldMask = CtlListItem::FIELD_FLAGS | CtlListItem::FIELD_TEXT;
        row.flags = (style & CTL_DROPLIST_STYLE_SINGLE_LINE ? (unsigned)CtlListItem::FLAG_SINGLE_LINE : 0u) |
                    (l->items[i]->enabled ? 0u : (unsigned)CtlListItem::FLAG_UNSELECTABLE);
        row.text = l->items[i]->text.Ptr();
        FrameSendMsg(open, CTL_LIST_MSG_INSERT, &row, nullptr);
    }
    if (l->selection != NONE) FrameSendMsg(open, CTL_LIST_MSG_SELECT, (void*)(uintptr_t)l->selection, nullptr);
    // The button's colour depends on whether the list is open.
    FrameInvalidate(frameId);
}

// Does nothing when closed. Otherwise the child's destruction comes back to CtlDropListProc as a
// notification, which it passes on as CLOSED; callers must expect outside code to have run.
void Close(DropList* l) {
    if (FrameId open = OpenList(l->frameId)) FrameDestroy(open);
}

// The user's pick: a changed selection is redrawn and reported; the list closes.
void Pick(DropList* l, unsigned row) {
    FrameId frameId = l->frameId;
    if (row < l->items.Count() && row != l->selection) {
        l->selection = row;
        FrameInvalidate(frameId);
        FrameNotify(frameId, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)row, nullptr);
        // If the handler destroyed the control, l is freed too, so the copied frameId is what gets
        // tested.
        if (!FrameIsValid(frameId)) return;
    }
    Close(l);
}

// Takes a point in the control's coordinates and maps it to the open list's. The hit starts with
// NONE, which stays if the list reports no row.
unsigned RowAt(FrameId frameId, FrameId open, Vec2 point) {
    Vec2 local = FrameMapPoint(frameId, point, open);
    CtlListHit hit = {local.x, local.y, NONE, NONE};
    FrameSendMsg(open, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
    return hit.row;
}

// A changed selection after a key: redrawn, reported and mirrored in the open list.
void KeySelect(DropList* l, unsigned selection) {
    FrameId frameId = l->frameId;
    if (selection == l->selection) return;
    l->selection = selection;
    FrameInvalidate(frameId);
    // The new selection is stored before this, so a handler that asks for it gets the new value.
    FrameNotify(frameId, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)selection, nullptr);
    if (!FrameIsValid(frameId)) return;
    // Looked up only now because the handler may have closed the list.
    if (FrameId open = OpenList(frameId)) FrameSendMsg(open, CTL_LIST_MSG_SELECT, (void*)(uintptr_t)selection, nullptr);
}

// Folds case for A to Z only; other characters must match exactly. A text shorter than the prefix
// fails at its terminator.
bool StartsWith(const char16_t* text, const char16_t* prefix, unsigned count) {
    auto lower = [](char16_t c) { return c >= 'A' && c <= 'Z' ? (char16_t)(c + 32) : c; };
    for (unsigned i = 0; i < count; ++i)
        if (!text[i] || lower(text[i]) != lower(prefix[i])) return false;
    return true;
}

// Returns whether the key was consumed.
bool Key(DropList* l, unsigned style, unsigned key) {
    FrameId frameId = l->frameId;
    bool open = OpenList(frameId) != 0;
    unsigned count = l->items.Count(), s = l->selection;
    switch (key) {
    case KEY_ESCAPE:
    case OS_KEY_ENTER:
    case KEY_PAD_ENTER:
        // The arrow keys have already stored and reported their choice, so closing is all that is
        // left. With the list closed the key is passed on.
        if (!open) return false;
        Close(l);
        return true;
    case OS_KEY_DOWN:
    case OS_KEY_RIGHT:
        if (!open) {
            Open(l, style);
            if (FrameIsValid(frameId)) FrameNotify(frameId, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
            return true;
        }
        // Stops at the last item: with 3 items, Down goes from none to 0, 1, 2 and then stays at
        // 2, where KeySelect sees no change and reports nothing.
        if (count) KeySelect(l, s == NONE ? 0 : std::min(s + 1, count - 1));
        return true;
    case OS_KEY_LEFT:
    case OS_KEY_UP:
        if (!open) return false;
        // Up from no selection starts at the last item and stops at 0.
        if (count) KeySelect(l, s == NONE ? count - 1 : (s ? s - 1 : 0));
        return true;
    }
    // Typing selects only in an open, focusable list; from here on a key counts as consumed even
    // if no item matches.
    if (!open || !(style & CTL_STYLE_FOCUSABLE)) return false;
    // The key code itself serves as the character. Once the buffer is full, further characters are
    // dropped.
    if (l->typedCount < TYPE_AHEAD) l->typed[l->typedCount++] = key == OS_KEY_SPACE ? u' ' : (char16_t)key;
    // Searches from the top with the whole prefix, so the first match wins: with Bat and Beer,
    // typing b selects Bat and a following e selects Beer. Undecoded items are passed over.
    for (unsigned i = 0; i < count; ++i) {
        const char16_t* shown = l->items[i]->Shown();
        if (shown && StartsWith(shown, l->typed, l->typedCount)) {
            KeySelect(l, i);
            break;
        }
    }
    // Set again after each typed key, so the prefix lasts until a second passes without one.
    if (FrameIsValid(frameId)) FrameSetTimer(frameId, 0, TYPE_AHEAD_SECONDS);
    return true;
}

// Places the open list, with y growing upwards. For a control from (0, 0) to (100, 20), a
// preferred height of 60, leftInset 4, extraWidth 10 and no other offsets, the list is 106 wide at
// (4, -60).
void Place(DropList* l, const FrameMsgLayout& layout) {
    FrameId frameId = l->frameId, open = OpenList(frameId);
    if (!open) return;
    CtlDropListMetrics metrics = {};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_GET_METRICS, nullptr, &metrics);
    float width = layout.right - layout.left;
    Vec2 preferred = FrameGetPreferredSizeWithin(open, {width, l->maxHeight});
    Vec2 size = {width - metrics.leftInset + metrics.extraWidth, preferred.y};
    Vec2 position = {layout.left + metrics.leftInset, layout.bottom - size.y + metrics.downOffset};
    // A negative y in the coordinates of frame 0 means there is no room below, so the list's lower
    // edge goes to the control's top instead.
    if (FrameMapPoint(frameId, position, 0).y < 0) position.y = layout.top + metrics.upOffset;
    FrameSetRect(open, position, size);
}

// Asks for the widest decoded text and one line of height. The width starts at the text height,
// which is what an empty or still undecoded list gets.
void Measure(const FrameMsgHdr& hdr, const DropList& l, const FrameMsgMeasure& measure) {
    float height = FrameGetTextHeight(hdr.frameId), width = height;
    MathRect rect = {0, 0, measure.width, measure.height};
    for (unsigned i = 0; i < l.items.Count(); ++i) {
        if (const char16_t* shown = l.items[i]->Shown())
            width = std::max(width, FrameMeasureText(hdr.frameId, shown, (unsigned)-1, &rect, FRAME_TEXT_SINGLE_LINE,
                                                     FRAME_TEXT_STYLE_DEFAULT, 0, nullptr)
                                        .x);
    }
    measure.size[0] = width;
    measure.size[1] = height;
}

void Create(const FrameMsgHdr& hdr, const CodedString* strings) {
    // The state is put in its slot before items are added, so messages arriving during decoding
    // can find it through Get.
    DropList* l = new DropList;
    l->frameId = hdr.frameId;
    *hdr.param = l;
    // Each step jumps past a terminator, and an empty string ends the run: for ab, cd and the
    // empty one, s stands at 0, 3 and 6. Null gives no items.
    for (const CodedString* s = strings; s && *s; s += StrLen(s) + 1)
        Add(l, s, 0, true);
    // The first item starts out selected, without a notification.
    if (l->items.Count()) l->selection = 0;
    // The texts have to be decoded again when the language changes.
    FrameRegisterMsg(hdr.frameId, FRAME_MSG_LANGUAGE);
    FrameGamepadSetFlags(hdr.frameId, GAMEPAD_FLAGS, 0);
}

// Leaves selection alone, so a caller that keeps the control must reset it.
void FreeItems(DropList* l) {
    for (unsigned i = 0; i < l->items.Count(); ++i)
        delete l->items[i];
    l->items.Trunc(0);
}

// With 3 items NONE becomes 2; with no items it stays NONE, which callers must still handle.
unsigned IndexOrLast(const DropList& l, unsigned index) {
    return index == NONE && l.items.Count() ? l.items.Count() - 1 : index;
}

} // namespace

// A case that breaks goes on to FrameDefProc and the base class; a return of 0 ends the message
// here. Cases that may have run outside code return early if the frame is gone, so a destroyed
// frame is not passed on.
unsigned CtlDropListProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    unsigned style = hdr.style;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDefProc; break;
    case FRAME_MSG_CREATE: Create(hdr, *(const CodedString* const*)data); break;
    case FRAME_MSG_DESTROY:
        if (DropList* l = (DropList*)*hdr.param) {
            FreeItems(l);
            delete l;
            *hdr.param = nullptr;
        }
        break;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& build = *(const FrameMsgBuildContent*)data;
        if (build.element != 0) break;
        const MathRect& r = build.rect;
        // The button is a square as wide as the control is high: a 120 by 20 control has it from x
        // 100 to 120 and the field from 0 to 100.
        float side = r.y1 - r.y0;
        uint32_t button = OpenList(frameId) ? 0xFF8080FF : 0xFF404040;
        ICtl::AddSolid(frameId, {r.x1 - side, r.y0, r.x1, r.y1}, button, build.layer);
        ICtl::AddSolid(frameId, {r.x0, r.y0, r.x1 - side, r.y1}, 0xFF202020, build.layer);
        return 0;
    }
    case FRAME_MSG_BUILD_LAYERS: {
        const DropList& l = *Get(hdr);
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (l.selection == NONE || l.selection >= l.items.Count()) break;
        if (const char16_t* shown = l.items[l.selection]->Shown()) {
            MathRect rect = {0, 0, build.width, build.height};
            // Sent to the frame itself rather than drawn directly, so a class placed on top can
            // draw the text its own way; the default is the CTL_DROPLIST_MSG_TEXT case below.
            FrameSendTextMsg(frameId, CTL_DROPLIST_MSG_TEXT, shown, (unsigned)-1, &rect,
                             FRAME_TEXT_CENTER_V | FRAME_TEXT_SINGLE_LINE, 0, 0, nullptr, nullptr);
        }
        break;
    }
    case FRAME_MSG_GET_PADDING:
        if (!result) FATAL("param");
        *(MathRect*)result = {0, 0, BUTTON_PADDING, 0};
        break;
    case FRAME_MSG_KEY_DOWN:
        if (Key(Get(hdr), style, ((const FrameMsgKey*)data)->key)) return 0;
        if (!FrameIsValid(frameId)) return 0;
        break;
    case FRAME_MSG_FOCUS:
        // Zero data means the focus is being lost, and the list does not stay open without it.
        if (!data) {
            Close(Get(hdr));
            FrameInvalidate(frameId);
        }
        break;
    case FRAME_MSG_MOUSE_DOWN:
        if (((const FrameMouseMsg*)data)->button != FRAME_BUTTON_LEFT) break;
        if (OpenList(frameId)) {
            Close(Get(hdr));
        } else {
            Open(Get(hdr), style);
            if (FrameIsValid(frameId)) FrameNotify(frameId, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
        }
        // Otherwise the press goes on to CtlDefProc, which gives a focusable control the focus.
        if (!FrameIsValid(frameId)) return 0;
        break;
    case FRAME_MSG_MOUSE_MOVE: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        FrameId open = OpenList(frameId);
        // Handles dragging with the button held. It only marks the row in the open list; the
        // control's own selection waits for the release.
        if (!open || !(mouse.buttonState & 1)) break;
        unsigned row = RowAt(frameId, open, {mouse.x, mouse.y});
        if (row != NONE) FrameSendMsg(open, CTL_LIST_MSG_SELECT, (void*)(uintptr_t)row, nullptr);
        break;
    }
    case FRAME_MSG_MOUSE_UP: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        FrameId open = OpenList(frameId);
        if (!open || mouse.button != FRAME_BUTTON_LEFT) break;
        unsigned row = RowAt(frameId, open, {mouse.x, mouse.y});
        // A release over no row leaves the list open, so one click can open it and a second one
        // pick.
        if (row != NONE) Pick(Get(hdr), row);
        if (!FrameIsValid(frameId)) return 0;
        break;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != CTL_DROPLIST_CHILD_LIST) break;
        switch (notify.notifyId) {
        case FRAME_NOTIFY_CHILD_CREATED: Redraw(frameId); break;
        case FRAME_NOTIFY_CHILD_DESTROYING:
            // Every way of closing through Close ends here, so CLOSED is reported in this one
            // place.
            FrameNotify(frameId, CTL_DROPLIST_NOTIFY_CLOSED, nullptr, nullptr);
            if (FrameIsValid(frameId)) FrameInvalidate(frameId);
            break;
        case CTL_LIST_NOTIFY_ROW_CLICK:
        case CTL_LIST_NOTIFY_ROW_CLICK_ALT: Pick(Get(hdr), *(const unsigned*)notify.data); break;
        }
        if (!FrameIsValid(frameId)) return 0;
        break;
    }
    case FRAME_MSG_SHOW:
        if (!data) Close(Get(hdr));
        break;
    case FRAME_MSG_LAYOUT: Place(Get(hdr), *(const FrameMsgLayout*)data); break;
    case FRAME_MSG_MEASURE: Measure(hdr, *Get(hdr), *(const FrameMsgMeasure*)data); break;
    case FRAME_MSG_TEXT_STYLE: Redraw(frameId); break;
    case FRAME_MSG_TEXT_DECODED: {
        DropList* l = Get(hdr);
        const FrameMsgTextDecoded& decoded = *(const FrameMsgTextDecoded*)data;
        for (unsigned i = 0; i < l->items.Count(); ++i) {
            Item* item = l->items[i];
            if (item->code != decoded.code) continue;
            // Each request takes a new code and is answered once, so a second answer is fatal.
            if (item->resolved != -1) FATAL("ptr->offset == (unsigned)-1");
            // The decoded text goes behind the coded one, which is kept for later decoding. With 5
            // coded and 3 decoded characters, at is 6, the array grows to 10 and resolved becomes
            // 6.
            unsigned at = StrLen(item->text.Ptr()) + 1, length = StrLen(decoded.text) + 1;
            item->text.SetCount(at + length);
            MemCopy(item->text.Ptr() + at, decoded.text, length * sizeof(char16_t));
            item->resolved = (int)at;
            // The item can be placed by its text only now, so the order is renewed with each
            // answer.
            if (l->sortFunc) Sort(l);
            Redraw(frameId);
            break;
        }
        break;
    }
    case FRAME_MSG_TIMER:
        if (((const FrameMsgTimer*)data)->code == 0) Get(hdr)->typedCount = 0;
        break;
    case FRAME_MSG_LANGUAGE: {
        DropList* l = Get(hdr);
        for (unsigned i = 0; i < l->items.Count(); ++i) {
            Item* item = l->items[i];
            // Cuts off the old decoded text but keeps the coded one with its terminator. Until the
            // new answer arrives the item has no shown text.
            item->text.Trunc(StrLen(item->text.Ptr()) + 1);
            Decode(l, item);
        }
        break;
    }
    case CTL_DROPLIST_MSG_ADD:
    case CTL_DROPLIST_MSG_ADD_DISABLED: {
        const AddMsg& add = *(const AddMsg*)data;
        Add(Get(hdr), add.text, add.data, hdr.msgId == CTL_DROPLIST_MSG_ADD);
        break;
    }
    case CTL_DROPLIST_MSG_CLEAR: {
        DropList* l = Get(hdr);
        // Closed before the items are freed, because the open rows refer to them by index. The
        // CLOSED handler may destroy the control, hence the test before l is used again.
        Close(l);
        if (!FrameIsValid(frameId)) return 0;
        FreeItems(l);
        l->selection = NONE;
        Redraw(frameId);
        break;
    }
    case CTL_DROPLIST_MSG_CLOSE: Close(Get(hdr)); break;
    // The answer is written through data, not through result.
    case CTL_DROPLIST_MSG_GET_COUNT: *(unsigned*)data = Get(hdr)->items.Count(); break;
    case CTL_DROPLIST_MSG_GET_SELECTION: *(unsigned*)data = Get(hdr)->selection; break;
    case CTL_DROPLIST_MSG_GET_TEXT: {
        const DropList& l = *Get(hdr);
        const CtlDropListText& text = *(const CtlDropListText*)data;
        if (text.index >= l.items.Count()) FATAL("msg->index < prop->items.Count()");
        const char16_t* shown = l.items[text.index]->Shown();
        // An undecoded item reads as an empty string; a capacity of 0 leaves the buffer untouched.
        if (text.capacity) StrCopy(text.buffer, shown ? shown : u"", text.capacity);
        break;
    }
    case CTL_DROPLIST_MSG_GET_DATA: {
        const DropList& l = *Get(hdr);
        DataMsg& msg = *(DataMsg*)data;
        if (msg.index >= l.items.Count()) FATAL("msg->index < prop->items.Count()");
        msg.data = l.items[msg.index]->data;
        break;
    }
    case CTL_DROPLIST_MSG_OPEN:
        // Open is fatal on a list that is already open, so a repeated request ends here.
        if (OpenList(frameId)) break;
        Open(Get(hdr), style);
        if (FrameIsValid(frameId) && (style & CTL_STYLE_FOCUSABLE)) FrameSetFocus(frameId);
        break;
    case CTL_DROPLIST_MSG_SET_MAX_VISIBLE:
        Get(hdr)->maxHeight = *(const float*)data;
        // Place reads the new limit at the next layout, which an open list needs now.
        if (OpenList(frameId)) FrameInvalidateRect(frameId);
        break;
    case CTL_DROPLIST_MSG_SELECT: {
        DropList* l = Get(hdr);
        // NONE selects the last item, so this message cannot clear the selection of a list that
        // has items.
        unsigned selection = IndexOrLast(*l, (unsigned)(uintptr_t)data);
        if (selection != NONE && selection >= l->items.Count())
            FATAL("selection == (unsigned)-1 || selection < prop->items.Count()");
        if (selection == l->selection) break;
        // A selection set by the program is mirrored in the open list but not notified, unlike one
        // made by the user.
        l->selection = selection;
        FrameInvalidate(frameId);
        if (FrameId open = OpenList(frameId))
            FrameSendMsg(open, CTL_LIST_MSG_SELECT, (void*)(uintptr_t)selection, nullptr);
        break;
    }
    case CTL_DROPLIST_MSG_SET_SORT: {
        DropList* l = Get(hdr);
        CtlDropListSortProc sort = (CtlDropListSortProc)data;
        if (sort == l->sortFunc) break;
        l->sortFunc = sort;
        // Removing the sort function leaves the items in the order they have.
        if (sort) Sort(l);
        break;
    }
    case CTL_DROPLIST_MSG_SET_DATA: {
        DropList* l = Get(hdr);
        const DataMsg& msg = *(const DataMsg*)data;
        if (msg.index != NONE && msg.index >= l->items.Count())
            FATAL("msg.index == (unsigned)-1 || msg.index < prop->items.Count()");
        // NONE means the last item in the present order; on an empty list the message has no
        // effect.
        unsigned index = IndexOrLast(*l, msg.index);
        if (index != NONE) l->items[index]->data = msg.data;
        break;
    }
    case CTL_DROPLIST_MSG_TEXT: FrameAddTextEx(frameId, (const FrameTextMsg*)data); return 0;
    }
    return FrameDefProc(header, data, result);
}

// Replaces only the background of element 0 and leaves the rest to CtlListProc.
unsigned CtlDropListOpenProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlListProc; break;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& build = *(const FrameMsgBuildContent*)data;
        if (build.element != 0) break;
        ICtl::AddSolid(hdr.frameId, build.rect, 0xFF000000, build.layer);
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

// Marks the row under the pointer while no button is held; dragging is handled by the control's
// own mouse-move case. The mark stays within the open list, and the control's selection changes
// only on a pick.
unsigned CtlDropListHoverProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (hdr.msgId == FRAME_MSG_MOUSE_MOVE) {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (!mouse.buttonState) {
            CtlListHit hit = {mouse.x, mouse.y, NONE, NONE};
            FrameSendMsg(hdr.frameId, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
            if (hit.row != NONE) FrameSendMsg(hdr.frameId, CTL_LIST_MSG_SELECT, (void*)(uintptr_t)hit.row, nullptr);
        }
    }
    return FrameDefProc(header, data, result);
}

// The message is handled before the call returns and Add copies the text, so both add and the
// caller's string may be short-lived.
void CtlDropListAddItem(FrameId list, const CodedString* text, unsigned data) {
    if (!text) FATAL("text");
    AddMsg add = {text, data};
    FrameSendMsg(list, CTL_DROPLIST_MSG_ADD, &add, nullptr);
}

void CtlDropListAddDisabledItem(FrameId list, const CodedString* text, unsigned data) {
    if (!text) FATAL("text");
    AddMsg add = {text, data};
    FrameSendMsg(list, CTL_DROPLIST_MSG_ADD_DISABLED, &add, nullptr);
}

void CtlDropListClose(FrameId list) {
    FrameSendMsg(list, CTL_DROPLIST_MSG_CLOSE, nullptr, nullptr);
}

unsigned CtlDropListGetCount(FrameId list) {
    // Preset so that a frame which does not answer counts as empty.
    unsigned count = 0;
    FrameSendMsg(list, CTL_DROPLIST_MSG_GET_COUNT, &count, nullptr);
    return count;
}

unsigned CtlDropListGetSelection(FrameId list) {
    unsigned selection = NONE;
    FrameSendMsg(list, CTL_DROPLIST_MSG_GET_SELECTION, &selection, nullptr);
    return selection;
}

// The index must be that of an existing item; NONE is fatal here, although CtlDropListSetItemData
// takes it as the last item.
unsigned CtlDropListGetItemData(FrameId list, unsigned index) {
    DataMsg msg = {index, 0};
    FrameSendMsg(list, CTL_DROPLIST_MSG_GET_DATA, &msg, nullptr);
    return msg.data;
}

// Also gives a focusable list the focus, so that the keys reach it.
void CtlDropListOpen(FrameId list) {
    FrameSendMsg(list, CTL_DROPLIST_MSG_OPEN, nullptr, nullptr);
}

void CtlDropListSetMaxVisible(FrameId list, float height) {
    FrameSendMsg(list, CTL_DROPLIST_MSG_SET_MAX_VISIBLE, &height, nullptr);
}

void CtlDropListSetItemData(FrameId list, unsigned index, unsigned data) {
    DataMsg msg = {index, data};
    FrameSendMsg(list, CTL_DROPLIST_MSG_SET_DATA, &msg, nullptr);
}

// Looks for the child frame directly and sends no message.
bool CtlDropListIsOpen(FrameId list) {
    if (!list) FATAL("frameId");
    return OpenList(list) != 0;
}
