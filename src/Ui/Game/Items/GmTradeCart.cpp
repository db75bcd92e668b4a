// The trade cart: the line of names (child 0), the row of seven slots (child 1, its children 0 to 6, each an item
// image) and, while the player chooses a count, the stack split dialog (child 2). Slots 0 to used - 1 hold the
// items; emptying one closes the gap.
#include "Ui/Game/Items/GmTradeCart.h"

#include <algorithm>
#include <initializer_list>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/Items/GmItemHelpers.h"

namespace {

constexpr unsigned FLAG_ADD_PENDING = 0x1, FLAG_LOCKED = 0x2;
// SLOT_IMAGE_FLAGS is the resting state. SLOT_PRESSED is added while a drag hovers over a slot
// that may change, SLOT_LIFTED while the slot's own item is being dragged.
constexpr unsigned SLOT_IMAGE_FLAGS = 0x20, SLOT_PRESSED = 0x800, SLOT_LIFTED = 0x1000;
// The drag distance is kept squared to spare a root: a move of (2, 2) gives 8 and stays a click,
// (3, 0) gives 9 and starts a drag.
constexpr float SLOT_WIDTH = 52, SLOT_HEIGHT = 64, DRAG_START_SQUARED = 9;
constexpr Vec2 DRAG_IMAGE_SIZE = {39, 48}, DRAG_IMAGE_GRAB = {19.5f, 24};
// Accepts lets in the first two kinds. A slot's own drag carries DRAG_KIND_CART, so an item lifted
// out of a cart cannot be dropped back into one.
constexpr unsigned DRAG_KIND_ITEM = 5, DRAG_KIND_BAG = 6, DRAG_KIND_CART = 7;
constexpr unsigned DROP_ACCEPT = 3, DROP_RESULT_OUTSIDE = 5;
constexpr uint32_t ITEM_DATA_NO_TRADE = 0x100, ITEM_DATA_RECORD_GONE = 0x4;
constexpr TextStringId TEXT_EMPTY = 1, TEXT_JOIN = 8, TEXT_SINGLE = 75295, TEXT_SPLIT_OK = 1097,
                       TEXT_SPLIT_PROMPT = 1098;
constexpr unsigned SPLIT_DIALOG_STYLE = 0x2000;

// What a slot asks of its cart: whether the cart is read-only, whether an item is not in it, and to take an item
// (0: to let the slot's own go); numbered past the item image's own notifications.
enum : unsigned {
    SLOT_ASK_READ_ONLY = FRAME_NOTIFY_EX + 40,
    SLOT_ASK_ABSENT = FRAME_NOTIFY_EX + 41,
    SLOT_PUT = FRAME_NOTIFY_EX + 42,
};
// Lives on the asking slot's stack and travels by pointer through the row to the cart, so a
// handler must not keep its address.
struct SlotNote {
    unsigned slot;
    uint32_t itemId;
    unsigned dragKind; // of the absence question
};
// A slot answers this with its record.
constexpr unsigned SLOT_MSG_GET = FRAME_MSG_EX + 40;

struct Cart {
    FrameId frameId;
    unsigned flags;
    bool disabled;
    // Both the number of filled slots and the index the next item goes to. Add raises it and Empty
    // lowers it, so a slot emptied in the middle has to be closed up before the next Add.
    unsigned used;
};

// The slot's record, owned by its frame. An itemId of 0 means empty and goes with quantity 0. The
// slot handles its own mouse and drag state, while the cart writes item and quantity through
// SetSlot.
struct Slot {
    FrameId frameId;
    uint32_t itemId, quantity;
    // armed: the left button went down here and has not come up; dragging: a drag of this item is
    // running, which keeps further moves from starting a second one.
    bool armed, dragging;
    Vec2 press;
    unsigned imageFlags;
};

Cart& GetCart(const FrameMsgHdr& hdr) {
    ASSERT_TEXT(*hdr.param, "ptr");
    return *(Cart*)*hdr.param;
}

Slot& GetSlot(const FrameMsgHdr& hdr) {
    ASSERT_TEXT(*hdr.param, "ptr");
    return *(Slot*)*hdr.param;
}

FrameId SlotFrame(const Cart& cart, unsigned index) {
    FrameId slot = FrameGetChild(FrameGetChild(cart.frameId, GM_TRADE_CART_CHILD_SLOTS), index);
    ASSERT(slot);
    return slot;
}

// Fetches the record by message, since the cart holds no slot pointers of its own. The reference
// points into the slot's memory and shows later changes, so copy what must outlive a SetSlot.
Slot& SlotOf(FrameId frameId) {
    Slot* slot = nullptr;
    FrameSendMsg(frameId, SLOT_MSG_GET, nullptr, &slot);
    ASSERT_TEXT(slot, "ptr");
    return *slot;
}

// Brings the image in line with the record. Call it after changing the item or quantity; the flags
// are sent again too, so a highlight survives a change of item.
void ShowSlot(Slot* slot) {
    const GmCtlItemImageItem item = {0, slot->itemId, GM_CTL_ITEM_TYPE_ITEM};
    FrameSendMsg(slot->frameId, GM_CTL_ITEM_IMAGE_MSG_SET_ITEM, (void*)&item, nullptr);
    // The picture's count stops at 250 while the record keeps the real number: a stack of 255
    // shows 250 and is still offered as 255. An empty slot sends -1 instead of a count.
    unsigned shown = slot->itemId ? (slot->quantity < 250 ? slot->quantity : 250) : (unsigned)-1;
    FrameSendMsg(slot->frameId, GM_CTL_ITEM_IMAGE_MSG_SET_COUNT, (void*)(uintptr_t)shown, nullptr);
    FrameSendMsg(slot->frameId, GM_CTL_ITEM_IMAGE_MSG_SET_FLAGS, (void*)(uintptr_t)slot->imageFlags, nullptr);
}

// Changes one slot and its picture, nothing else: the used count, the line of names and the notice
// to the parent are left to the caller.
void SetSlot(const Cart& cart, unsigned index, uint32_t itemId, uint32_t quantity) {
    Slot& slot = SlotOf(SlotFrame(cart, index));
    slot.itemId = itemId;
    slot.quantity = itemId ? quantity : 0;
    ShowSlot(&slot);
}

// Builds the text anew from slots 0 to used - 1, so it has to run after both the slots and the
// count have changed. An empty cart gets the empty text.
void RebuildLine(const Cart& cart) {
    const CodedString* line = TextEncodeId(TEXT_EMPTY);
    for (unsigned i = 0; i < cart.used; ++i) {
        const Slot& slot = SlotOf(SlotFrame(cart, i));
        const CodedString* name = nullptr;
        // An item the client holds without its details (a partner's, as the server sent it) shows as empty.
        if (ItemCliValidate(slot.itemId) && ItemCliHasDetail(slot.itemId))
            ItemCliBuildText(slot.itemId, 255, slot.quantity, 0, &name, nullptr);
        if (!name) name = TextEncodeId(TEXT_EMPTY);
        // The separator goes ahead of each item but the first, so three items get two.
        if (i) line = TextConcat(line, TEXT_JOIN, 7u, u". ", 0u);
        line = slot.quantity == 1 ? TextConcat(line, TEXT_SINGLE, 10u, name, 0u) : TextConcatCoded(line, name);
    }
    CtlTextMlSetCodedText(FrameGetChild(cart.frameId, GM_TRADE_CART_CHILD_LINE), line);
}

// Looks through all seven slots, not just the used ones, so it also works while a gap is open. An
// id of 0 would match the first empty slot; callers screen it out beforehand.
int Find(const Cart& cart, uint32_t itemId) {
    for (unsigned i = 0; i < TRADE_CART_SLOTS; ++i)
        if (SlotOf(SlotFrame(cart, i)).itemId == itemId) return (int)i;
    return -1;
}

// Puts an item behind the last one. Quantity 0 means the amount is still open: a single item goes
// straight in, while a stack opens the split dialog and returns here, whose OK calls Add again
// with the chosen count. With playerAdded the parent is told and the add counts as pending; the
// partner's items come in silently.
void Add(Cart* cart, uint32_t itemId, uint32_t quantity, bool playerAdded) {
    ASSERT_TEXT(!playerAdded || !cart->disabled, "!playerAdded || !m_isDisabled");
    if (cart->used >= TRADE_CART_SLOTS) return;
    if (!quantity) {
        if (!ItemCliValidate(itemId)) return;
        quantity = ItemCliGetQuantity(itemId);
        if (!quantity) return; // a stack of none has nothing to offer
        if (quantity > 1) {
            // While one split dialog is open, a second stack dropped on the cart is ignored.
            if (FrameGetChild(cart->frameId, GM_TRADE_CART_CHILD_SPLIT)) return;
            const GmItemSplitCreate create = {itemId, TextEncodeId(TEXT_SPLIT_OK), TextEncodeId(TEXT_SPLIT_PROMPT)};
            FrameId dialog = FrameCreate(cart->frameId, SPLIT_DIALOG_STYLE, GM_TRADE_CART_CHILD_SPLIT, GmItemSplitProc,
                                         (uintptr_t)&create, nullptr);
            FrameAddClass(dialog, UiCtlDlgProc, UI_CTL_DLG_CLOSE);
            return;
        }
    }
    // Checked before any slot or flag changes, so a refused amount leaves the cart as it was. 255
    // passes, 256 does not.
    if (playerAdded && quantity > TRADE_QUANTITY_MAX) {
        LogMsgA(LOG_TYPE_ERROR, "GmTradeCart: %u of item %u do not fit a trade line", quantity, itemId);
        return;
    }
    if (playerAdded) cart->flags |= FLAG_ADD_PENDING;
    // The old count is the index: with two items in, the new one lands in slot 2 and used becomes
    // 3.
    SetSlot(*cart, cart->used++, itemId, quantity);
    if (playerAdded) {
        // The parent hears of it after the flag, slot and count are set, so a confirmation or
        // refusal sent back from within the notification finds the item in the last slot.
        GmTradeCartItem added = {itemId, quantity};
        FrameNotify(cart->frameId, GM_TRADE_CART_NOTIFY_ADDED, &added, nullptr);
    }
    RebuildLine(*cart);
}

// The player's removals wait while the offer is locked; what the bags and the item client report does not.
void Empty(Cart* cart, unsigned index, bool notify, bool byPlayer) {
    if (byPlayer && (cart->flags & FLAG_LOCKED)) return;
    const Slot& slot = SlotOf(SlotFrame(*cart, index));
    if (!slot.itemId) return;
    // Copied first, because slot refers to the live record, which SetSlot is about to zero, and
    // the parent needs the old values.
    GmTradeCartItem removed = {slot.itemId, slot.quantity};
    SetSlot(*cart, index, 0, 0);
    --cart->used;
    if (notify) FrameNotify(cart->frameId, GM_TRADE_CART_NOTIFY_REMOVED, &removed, nullptr);
    RebuildLine(*cart);
}

// Removes one item and moves the later ones down by one. With A, B, C and index 0, Empty leaves a
// gap, B goes to slot 0 and C to slot 1; the loop stops at i = 2 because slot 3 is empty, and the
// last SetSlot clears the second copy of C. In a full cart the loop runs out at i = 6 and slot 6
// is cleared.
void EmptyAndClose(Cart* cart, unsigned index, bool byPlayer) {
    // Empty makes the same test, but it returns without a sign. Without this one the loop would
    // copy the next item over the one that was to stay.
    if (byPlayer && (cart->flags & FLAG_LOCKED)) return;
    Empty(cart, index, true, byPlayer);
    unsigned i = index;
    for (; i + 1 < TRADE_CART_SLOTS; ++i) {
        const Slot& next = SlotOf(SlotFrame(*cart, i + 1));
        if (!next.itemId) break;
        ASSERT_TEXT(next.quantity, "stackCount");
        SetSlot(*cart, i, next.itemId, next.quantity);
    }
    SetSlot(*cart, i, 0, 0);
    RebuildLine(*cart);
}

void Clear(Cart* cart) {
    // Going from the last slot down leaves no gap below a filled slot, so the parent sees a closed
    // row at each removal notice. The lock does not hold this back.
    for (unsigned i = TRADE_CART_SLOTS; i-- > 0;)
        if (SlotOf(SlotFrame(*cart, i)).itemId) Empty(cart, i, true, false);
    cart->used = 0;
}

void ItemMessage(Cart* cart, unsigned msgId, uint32_t itemId) {
    // Id 0 is turned away here because Find would take an empty slot for a match.
    int index = itemId ? Find(*cart, itemId) : -1;
    if (index < 0) return;
    // The order matters: the item's data is read last, once the id is known to be valid and the
    // message is not the removal itself.
    bool gone = msgId == UI_MSG_BAG_ITEM_REMOVED || !ItemCliValidate(itemId) ||
                (ItemCliGetData(itemId)->flags & ITEM_DATA_RECORD_GONE);
    if (gone) return EmptyAndClose(cart, (unsigned)index, false);
    // The item is still there, so its picture is drawn again. The quantity stays the one offered,
    // not the stack's present size.
    ShowSlot(&SlotOf(SlotFrame(*cart, (unsigned)index)));
}

// Whether the player may drop the item of a drag into the cart.
bool Accepts(const Cart& cart, unsigned kind, uint32_t itemId) {
    if (kind != DRAG_KIND_ITEM && kind != DRAG_KIND_BAG) return false;
    if (cart.disabled || !ItemCliValidate(itemId) || !ItemCliIsBackpackBag(ItemCliGetItemBag(itemId))) return false;
    if (ItemCliGetData(itemId)->flags & ITEM_DATA_NO_TRADE) return false;
    if (kind == DRAG_KIND_BAG) {
        uint32_t bagSlot, count;
        ItemCliGetBagInfo(itemId, &bagSlot, &count);
        if (bagSlot != ITEM_BAG_SLOTS) return false;
    }
    // An item already in the cart is refused, so a player's drop cannot put one id into two slots.
    // ItemMessage relies on this, as it handles just the first match.
    return Find(cart, itemId) < 0;
}

void SlotNotify(Cart* cart, const FrameMsgNotify& notify) {
    // Questions are answered through notify.result, which points at the variable in AskCart.
    // SLOT_PUT has no answer.
    const SlotNote& note = *(const SlotNote*)notify.data;
    switch (notify.notifyId) {
    case SLOT_ASK_READ_ONLY: *(uint32_t*)notify.result = cart->disabled; break;
    case SLOT_ASK_ABSENT: *(uint32_t*)notify.result = Accepts(*cart, note.dragKind, note.itemId); break;
    case SLOT_PUT:
        if (cart->disabled) break;
        // A dropped item goes to the end of the row whichever slot it was dropped on; note.slot
        // matters for removal alone. The 0 passed to Add leaves the quantity to be settled there.
        if (note.itemId)
            Add(cart, note.itemId, 0, true);
        else
            EmptyAndClose(cart, note.slot, true);
        break;
    }
}

// The line takes a line of room even before its text is decoded, so that the slots do not move after.
void Layout(const Cart& cart, float width, float height) {
    // Heights count up from the bottom edge. With a line of 16, one line of text and a height of
    // 104, the text sits at 104 - 8 - 16 = 80, listTop is 32 and the slots sit at 104 - 32 - 64 =
    // 8, which leaves half a line beneath them. FRAME_MSG_MEASURE must ask for the same sum.
    const float line = FrameGetTextHeight(cart.frameId);
    FrameId text = FrameGetChild(cart.frameId, GM_TRADE_CART_CHILD_LINE);
    float textHeight = std::max(FrameGetPreferredSizeWithin(text, {width, 0}).y, line);
    FrameSetRect(text, {0, height - line / 2 - textHeight}, {width, textHeight});
    float listTop = line / 2 + textHeight + line / 2;
    FrameId list = FrameGetChild(cart.frameId, GM_TRADE_CART_CHILD_SLOTS);
    FrameSetRect(list, {line / 2, height - listTop - SLOT_HEIGHT}, {SLOT_WIDTH * TRADE_CART_SLOTS, SLOT_HEIGHT});
    for (unsigned i = 0; i < TRADE_CART_SLOTS; ++i)
        FrameSetRect(FrameGetChild(list, i), {SLOT_WIDTH * (float)i, 0}, {SLOT_WIDTH, SLOT_HEIGHT});
}

unsigned SlotProc(const FrameMsgHdr* header, void* data, void* result);

// The slots' row: it hands their questions to the cart.
unsigned ListProc(const FrameMsgHdr* header, void* data, void* result) {
    if (header->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Data and result pointers are handed on unchanged, so the cart's answer lands directly in
        // the asking slot's variable. Other notifications from the slots end here.
        if (notify.notifyId >= SLOT_ASK_READ_ONLY && notify.notifyId <= SLOT_PUT)
            FrameNotify(header->frameId, notify.notifyId, notify.data, notify.result);
        return 0;
    }
    return FrameDefProc(header, data, result);
}

void CreateCart(const FrameMsgHdr& hdr) {
    ASSERT_TEXT(!*hdr.param, "!obj");
    // The record is stored before the children are made, since GetCart asserts on it for any
    // message past the class and create ones.
    Cart* cart = new (ALLOC(sizeof(Cart))) Cart{hdr.frameId, 0, (hdr.style & GM_TRADE_CART_STYLE_READ_ONLY) != 0, 0};
    *hdr.param = cart;
    FrameId text = FrameCreate(hdr.frameId, 0, GM_TRADE_CART_CHILD_LINE, CtlTextMlProc, 0, nullptr);
    FrameSetLayer(text, 21);
    FrameId list = FrameCreate(hdr.frameId, 0, GM_TRADE_CART_CHILD_SLOTS, ListProc, 0, nullptr);
    // The child code is the slot's index: SlotFrame looks slots up by it, and a slot reports it
    // back to the cart in its notes.
    for (unsigned i = 0; i < TRADE_CART_SLOTS; ++i)
        FrameCreate(list, 0, i, SlotProc, 0, nullptr);
    RebuildLine(*cart);
    for (unsigned code : {UI_MSG_BAG_ITEM_REMOVED, UI_MSG_ITEM_CHANGED, UI_MSG_ICON_RELEASED})
        FrameRegisterMsg(hdr.frameId, code);
}

// Slots.

uint32_t AskCart(const Slot& slot, unsigned ask, uint32_t itemId, unsigned dragKind = 0) {
    SlotNote note = {FrameGetChildCode(slot.frameId), itemId, dragKind};
    // Starts at 0, so a question nobody answers counts as no.
    uint32_t answer = 0;
    FrameNotify(slot.frameId, ask, &note, &answer);
    return answer;
}

// Asks the cart for the change and leaves this slot's record alone; the cart writes the slots
// itself, perhaps this one too, before the call returns.
void Put(const Slot& slot, uint32_t itemId) {
    SlotNote note = {FrameGetChildCode(slot.frameId), itemId, 0};
    FrameNotify(slot.frameId, SLOT_PUT, &note, nullptr);
}

void SetImageFlag(Slot* slot, unsigned flag, bool on) {
    slot->imageFlags = on ? slot->imageFlags | flag : slot->imageFlags & ~flag;
    FrameSendMsg(slot->frameId, GM_CTL_ITEM_IMAGE_MSG_SET_FLAGS, (void*)(uintptr_t)slot->imageFlags, nullptr);
}

void SlotMouse(Slot* slot, unsigned msgId, const FrameMouseMsg& mouse) {
    switch (msgId) {
    case FRAME_MSG_MOUSE_DOWN:
        // A press in a read-only cart does not arm the slot, and an unarmed slot cannot start a
        // drag.
        if (mouse.button != FRAME_BUTTON_LEFT || AskCart(*slot, SLOT_ASK_READ_ONLY, 0)) return;
        // With this flag bit set, the press takes the item out at once instead of arming a drag.
        if (mouse.flags & 1) return Put(*slot, 0);
        slot->armed = true;
        slot->press = {mouse.x, mouse.y};
        return;
    case FRAME_MSG_MOUSE_MOVE: {
        if (!slot->armed || slot->dragging || !slot->itemId) return;
        float dx = mouse.x - slot->press.x, dy = mouse.y - slot->press.y;
        if (dx * dx + dy * dy < DRAG_START_SQUARED) return;
        const GmCtlItemImageCreate image = {SLOT_IMAGE_FLAGS, 0, slot->itemId, GM_CTL_ITEM_TYPE_ITEM};
        FrameId drag = FrameDragBegin(0, GmCtlItemImageProc, (uintptr_t)&image, DRAG_IMAGE_SIZE, DRAG_IMAGE_GRAB);
        FrameSendMsg(drag, GM_CTL_ITEM_IMAGE_MSG_SET_COUNT, (void*)(uintptr_t)slot->quantity, nullptr);
        // The item id itself travels in the drag's data pointer; the drop side casts it back and
        // does not follow it.
        FrameDragSourceBegin(slot->frameId, FRAME_BUTTON_LEFT, 0, DRAG_KIND_CART, (const void*)(uintptr_t)slot->itemId,
                             0);
        SetImageFlag(slot, SLOT_LIFTED, true);
        slot->dragging = true;
        return;
    }
    case FRAME_MSG_MOUSE_UP: slot->armed = false; return;
    }
}

// Runs on top of the item image class. The first switch takes the messages that come before the
// slot has a record; those after it may rely on GetSlot.
unsigned SlotProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        const FrameMsgClassCreate& create = *(const FrameMsgClassCreate*)data;
        *create.baseProc = GmCtlItemImageProc;
        *create.baseCreateParam = 0;
        return 0;
    }
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: {
        // The image's own creation goes first, because ShowSlot at the end already sends it
        // messages.
        unsigned answer = FrameDefProc(header, data, result);
        Slot* slot = new (ALLOC(sizeof(Slot))) Slot{hdr.frameId, 0, 0, false, false, {}, SLOT_IMAGE_FLAGS};
        *hdr.param = slot;
        FrameSetMouseFlags(hdr.frameId, FRAME_MOUSE_DROP, 0);
        ShowSlot(slot);
        return answer;
    }
    }
    Slot& slot = GetSlot(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        MemFree(&slot);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_MOUSE_DOWN:
    case FRAME_MSG_MOUSE_MOVE:
    case FRAME_MSG_MOUSE_UP: SlotMouse(&slot, hdr.msgId, *(const FrameMouseMsg*)data); break;
    case SLOT_MSG_GET: *(Slot**)result = &slot; return 0;
    case FRAME_MSG_DRAG_END: {
        FrameDragEnd();
        // The drag state is reset before Put: removing the item moves the next one into this slot,
        // and it must not appear lifted.
        SetImageFlag(&slot, SLOT_LIFTED, false);
        slot.dragging = slot.armed = false;
        // A drop outside takes the item out of the cart. Any other result leaves it where it was.
        if (((const FrameDragMsg*)data)->accept == DROP_RESULT_OUTSIDE) Put(slot, 0);
        return 0;
    }
    case FRAME_MSG_DRAG_OVER: {
        // Null data means the drag is no longer over the slot, which clears the highlight. In a
        // read-only cart it is not set at all.
        bool captured = data && !AskCart(slot, SLOT_ASK_READ_ONLY, 0);
        SetImageFlag(&slot, SLOT_PRESSED, captured);
        break;
    }
    case FRAME_MSG_DRAG_QUERY: {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        uint32_t accepts = AskCart(slot, SLOT_ASK_ABSENT, (uint32_t)(uintptr_t)drag.data, drag.dragWord);
        if (drag.acceptPtr) *drag.acceptPtr = accepts ? DROP_ACCEPT : 0;
        return 0;
    }
    case FRAME_MSG_DROP: {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        uint32_t itemId = (uint32_t)(uintptr_t)drag.data;
        // Asked again at the drop and not taken over from the last query, as the item or the cart
        // may have changed meanwhile.
        if (AskCart(slot, SLOT_ASK_ABSENT, itemId, drag.dragWord) && itemId != slot.itemId) Put(slot, itemId);
        // Put notifies the cart and its parent, and either may have destroyed this frame. In that
        // case the record is freed and must not be touched.
        if (FrameIsValid(hdr.frameId)) SetImageFlag(&slot, SLOT_PRESSED, false);
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

} // namespace

unsigned GmTradeCartProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: CreateCart(hdr); return FrameDefProc(header, data, result);
    }
    Cart& cart = GetCart(hdr);
    const uint32_t word = (uint32_t)(uintptr_t)data;
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        MemFree(&cart);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == GM_TRADE_CART_CHILD_SLOTS && notify.notifyId >= SLOT_ASK_READ_ONLY &&
            notify.notifyId <= SLOT_PUT)
            SlotNotify(&cart, notify);
        if (notify.childCode == GM_TRADE_CART_CHILD_SPLIT && notify.notifyId == GM_ITEM_SPLIT_NOTIFY_OK) {
            const GmItemSplitNotify& split = *(const GmItemSplitNotify*)notify.data;
            // The second pass through Add: with the count chosen, it skips the question and puts
            // the item in.
            Add(&cart, split.itemId, split.count, true);
        }
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        Layout(cart, layout.width, layout.height);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        const float line = FrameGetTextHeight(hdr.frameId);
        FrameId text = FrameGetChild(hdr.frameId, GM_TRADE_CART_CHILD_LINE);
        // With a line of 16 and one line of text this gives 52 x 7 + 16 = 380 wide and 16 + 64 +
        // 24 = 104 high, the room that Layout shares out.
        measure.size[0] = SLOT_WIDTH * TRADE_CART_SLOTS + line;
        float textHeight = std::max(FrameGetPreferredSizeWithin(text, {measure.size[0], 0}).y, line);
        measure.size[1] = textHeight + SLOT_HEIGHT + line * 1.5f;
        return 0;
    }
    case GM_TRADE_CART_MSG_ADD: {
        const GmTradeCartItem& item = *(const GmTradeCartItem*)data;
        Add(&cart, item.itemId, item.quantity, false);
        return 0;
    }
    case GM_TRADE_CART_MSG_CONFIRM:
        if (cart.used) cart.flags &= ~FLAG_ADD_PENDING;
        return 0;
    case GM_TRADE_CART_MSG_CLEAR: Clear(&cart); return 0;
    case GM_TRADE_CART_MSG_REFUSE:
        // Takes back the item the player added last, which is why it must still be in the last
        // slot. The parent is not told, as the refusal came from it, and byPlayer is false so that
        // the lock cannot keep the item in.
        if (cart.used) Empty(&cart, cart.used - 1, false, false);
        cart.flags &= ~FLAG_ADD_PENDING;
        return 0;
    case GM_TRADE_CART_MSG_SET_READ_ONLY:
        cart.disabled = word != 0;
        FrameInvalidate(hdr.frameId);
        return 0;
    case GM_TRADE_CART_MSG_LOCK: cart.flags = word ? cart.flags | FLAG_LOCKED : cart.flags & ~FLAG_LOCKED; return 0;
    // This message carries the item id in its second word, the two below in their first.
    case UI_MSG_BAG_ITEM_REMOVED: ItemMessage(&cart, hdr.msgId, ((const uint32_t*)data)[1]); break;
    case UI_MSG_ITEM_CHANGED:
    case UI_MSG_ICON_RELEASED: ItemMessage(&cart, hdr.msgId, *(const uint32_t*)data); break;
    }
    return FrameDefProc(header, data, result);
}
