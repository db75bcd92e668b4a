/*
 * Shows one bag of the player's inventory as a grid in which the position in the bag is the
 * element number, while the place on screen comes from the element's record. The pane keeps the
 * bag's item ids in an array, and a change goes into that array first and then on to the child
 * slot by message. Drags over the pane mark the slot the item would go to; a drop or the put
 * message ends in a broadcast command. That command leaves the array alone, which follows the
 * inventory's own change messages.
 */
#include "Ui/Game/Inventory/InvElementBag.h"

#include <initializer_list>
#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Const/ConstItem.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlPlace.h"
#include "Ui/Game/Inventory/InvBag.h"
#include "Ui/Game/Inventory/InvSlot.h"

namespace {

// One past the last element, so a single >= test rejects both this marker and numbers out of
// range. PlaceOf returns the same value for places.
constexpr unsigned NO_ELEMENT = ITEM_ELEMENTS;
constexpr unsigned COLUMNS = 3;
constexpr Vec2 CELL = {60, 16};
constexpr float COLUMN_X[COLUMNS] = {4, 74, 144};
// The last column ends at 144 + 60 = 204, which leaves 4 units to the right edge, the same as on
// the left.
constexpr float ROW_STEP = 20, WIDTH = 208, BOTTOM_INSET = 4;
constexpr uint32_t BORDER_ART = 134698;
constexpr unsigned BORDER_LAYER = 5;

struct CInvElementBag {
    FrameId frameId;
    unsigned bagSlot;
    TArray<ItemId> items; // by element
    unsigned slots;
    unsigned highlighted; // NO_ELEMENT: none
};

CInvElementBag& Get(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(CInvElementBag*)*hdr.param;
}

void Refuse(const char* what, uint32_t value) {
    LogMsgA(LOG_TYPE_ERROR, "InvElementBag: %s %u", what, value);
}

// The element's place in the storage, or NO_ELEMENT when the storage does not show it.
unsigned PlaceOf(unsigned element) {
    // The marker itself may be passed in and comes back unchanged; Highlight relies on this when
    // nothing is marked.
    if (element >= NO_ELEMENT) return NO_ELEMENT;
    const ItemElement& record = *ConstItemGetElement(element);
    if ((record.flags & ITEM_ELEMENT_FLAG_NOT_STORED) || record.display >= NO_ELEMENT) return NO_ELEMENT;
    return record.display;
}

FrameId SlotOf(const CInvElementBag& bag, unsigned element) {
    unsigned place = PlaceOf(element);
    return place == NO_ELEMENT ? 0 : FrameGetChild(bag.frameId, place + 1);
}

void Load(CInvElementBag* bag) {
    // Emptied first, so without a player inventory the array has no entries and the loops over it
    // do nothing.
    bag->items.SetCount(0);
    if (ItemCliHasPlayerInventory()) ItemCliGetBagItems((int)bag->bagSlot, &bag->items);
}

void Show(const CInvElementBag& bag, unsigned element) {
    if (FrameId slot = SlotOf(bag, element))
        FrameSendMsg(slot, INV_ELEMENT_SLOT_MSG_SET_ITEM, (void*)(uintptr_t)bag.items[element], nullptr);
}

void ShowAll(const CInvElementBag& bag, uint32_t itemId = 0) {
    // With itemId 0 each position is sent again, empty ones included, which clears their slots;
    // otherwise just those holding that item.
    for (unsigned element = 0; element < bag.items.Count() && element < NO_ELEMENT; ++element)
        if (!itemId || bag.items[element] == itemId) Show(bag, element);
}

void Create(const FrameMsgHdr& hdr, uintptr_t bagSlot) {
    ASSERT(!*hdr.param);
    ASSERT(bagSlot < ITEM_BAG_SLOTS);
    // Placement new runs the array's constructor; FRAME_MSG_DESTROY pairs it with an explicit
    // destructor call and MemFree.
    auto* bag = new (ALLOC(sizeof(CInvElementBag))) CInvElementBag{hdr.frameId, (unsigned)bagSlot, {}, 0, NO_ELEMENT};
    *hdr.param = bag;
    FrameSetMouseFlags(hdr.frameId, FRAME_MOUSE_DROP, 0);
    Load(bag);
    for (unsigned element = 0; element < bag->items.Count() && element < NO_ELEMENT; ++element) {
        unsigned place = PlaceOf(element);
        if (place == NO_ELEMENT) continue;
        FrameCreate(hdr.frameId, 0, place + 1, InvElementSlotProc, element, nullptr);
        Show(*bag, element);
        // Counts the slots really made, from which FRAME_MSG_MEASURE works out the rows.
        ++bag->slots;
    }
    if (!(hdr.style & INV_BAG_STYLE_NO_TITLE)) FrameAddClass(hdr.frameId, UiCtlTitleStripProc, 0);
    for (unsigned code : {UI_MSG_BAG_CHANGED, UI_MSG_BAG_ITEM_ADDED, UI_MSG_BAG_ITEM_REMOVED, UI_MSG_ITEM_CHANGED})
        FrameRegisterMsg(hdr.frameId, code);
}

void Highlight(CInvElementBag* bag, unsigned element) {
    if (element == bag->highlighted) return;
    if (FrameId old = SlotOf(*bag, bag->highlighted))
        FrameSendMsg(old, INV_ELEMENT_SLOT_MSG_HIGHLIGHT, (void*)0, nullptr);
    bag->highlighted = element;
    if (FrameId slot = SlotOf(*bag, element)) FrameSendMsg(slot, INV_ELEMENT_SLOT_MSG_HIGHLIGHT, (void*)1, nullptr);
    FrameInvalidate(bag->frameId);
}

// The element of a dragged item that the storage shows, or NO_ELEMENT.
unsigned StoredElementOf(const FrameDragMsg& drag) {
    uint32_t itemId = (uint32_t)(uintptr_t)drag.data;
    if (drag.dragWord != DRAG_TYPE_ITEM || !InvItemKnown(itemId)) return NO_ELEMENT;
    unsigned element = ItemCliGetElement(itemId);
    // Exactly NO_ELEMENT passes quietly on to PlaceOf, which gives it back; a larger number is
    // logged.
    if (element > NO_ELEMENT) {
        Refuse("item of an element beyond the elements", itemId);
        return NO_ELEMENT;
    }
    return PlaceOf(element) == NO_ELEMENT ? NO_ELEMENT : element;
}

// The item goes to its element's position.
void Put(CInvElementBag* bag, const InvSlotPlace& put) {
    if (!InvItemKnown(put.itemId)) return Refuse("put item unknown", put.itemId);
    unsigned element = ItemCliGetElement(put.itemId);
    if (element >= NO_ELEMENT || PlaceOf(element) == NO_ELEMENT) return;
    Highlight(bag, NO_ELEMENT);
    // The words are item, bag slot, position and split flag. A split needs at least two: a
    // shift-drop of a stack of 5 sends 1, of a single item 0.
    const uint32_t command[4] = {put.itemId, bag->bagSlot, element, put.split && ItemCliGetQuantity(put.itemId) >= 2};
    FrameBroadcastMsg(UI_MSG_BAG_SLOT_COMMAND, command, nullptr);
}

// In the order of their places, from the top.
void Layout(const CInvElementBag& bag, const FrameMsgLayout& layout) {
    // Counts the frames found, not the places, so a place without a slot leaves no gap.
    unsigned index = 0;
    for (unsigned place = 0; place < NO_ELEMENT; ++place) {
        FrameId slot = FrameGetChild(bag.frameId, place + 1);
        if (!slot) continue;
        // y grows upwards: at height 84, index 4 is row 1, column 1, and lands at x 74, y 84 - 20
        // - 20 = 44; index 10 in row 3 gets y 4.
        float y = layout.height - ROW_STEP - ROW_STEP * (float)(index / COLUMNS);
        FrameSetRect(slot, {COLUMN_X[index % COLUMNS], y}, CELL);
        ++index;
    }
}

void OnItem(CInvElementBag* bag, const uint32_t* change, bool added) {
    // change holds inventory, item, bag slot and position. The bag slot is word 2 here but word 1
    // in UI_MSG_BAG_CHANGED.
    if (!InvIsPlayerInventory(change[0]) || change[2] != bag->bagSlot) return;
    unsigned element = change[3];
    if (element >= bag->items.Count() || element >= NO_ELEMENT) return Refuse("position past the storage", element);
    bag->items[element] = added ? change[1] : 0;
    Show(*bag, element);
}

void OnUiMsg(CInvElementBag* bag, unsigned msgId, const uint32_t* words) {
    switch (msgId) {
    case UI_MSG_BAG_CHANGED:
        if (!InvIsPlayerInventory(words[0]) || words[1] != bag->bagSlot) break;
        Load(bag);
        ShowAll(*bag);
        break;
    case UI_MSG_BAG_ITEM_ADDED: OnItem(bag, words, true); break;
    case UI_MSG_BAG_ITEM_REMOVED: OnItem(bag, words, false); break;
    case UI_MSG_ITEM_CHANGED:
        // Just the item id is read from this message, so the bag is loaded again to find the
        // positions holding it.
        Load(bag);
        ShowAll(*bag, words[0]);
        break;
    }
}

} // namespace

unsigned InvElementBagProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // Answered before Get, which asserts that the pane's state exists; FRAME_MSG_CREATE is what
    // makes it.
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: Create(hdr, *(const uintptr_t*)data); return FrameDefProc(header, data, result);
    }
    CInvElementBag& bag = Get(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        bag.~CInvElementBag();
        MemFree(&bag);
        *hdr.param = nullptr;
        return FrameDefProc(header, data, result);
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & (1u << BORDER_LAYER))) break;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(BORDER_ART, path);
        FrameAddArtBorder(hdr.frameId, &build.frame, path, {32, 32}, 7, 0, BORDER_LAYER, nullptr);
        break;
    }
    case FRAME_MSG_CHILD_NOTIFY:
        if (((const FrameMsgNotify*)data)->notifyId == INV_ELEMENT_SLOT_NOTIFY_DRAG_ENDED)
            FrameNotify(hdr.frameId, INV_ELEMENT_BAG_NOTIFY_DRAG_ENDED, nullptr, nullptr);
        break;
    case FRAME_MSG_LAYOUT: Layout(bag, *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = WIDTH;
        // Rounds up to whole rows: 11 slots give 13 / 3 = 4 rows and a height of 84; no slots give
        // just the inset, 4.
        measure.size[1] = ROW_STEP * (float)((bag.slots + COLUMNS - 1) / COLUMNS) + BOTTOM_INSET;
        return 0;
    }
    case FRAME_MSG_DRAG_QUERY: {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        unsigned element = StoredElementOf(drag);
        if (drag.acceptPtr) *drag.acceptPtr = element == NO_ELEMENT ? DROP_EFFECT_NONE : DROP_EFFECT_PLACE;
        Highlight(&bag, element);
        return 0;
    }
    case FRAME_MSG_DRAG_OVER:
        if (!data) Highlight(&bag, NO_ELEMENT);
        break;
    case FRAME_MSG_DROP: {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        // Only items are answered, so only items arrive.
        if (drag.dragWord == DRAG_TYPE_ITEM)
            Put(&bag, {(uint32_t)(uintptr_t)drag.data, (drag.modifiers & KEY_MOD_SHIFT) != 0});
        // Put returns early for an unknown item or one without a place, leaving the mark; this
        // clears it. After a completed Put it changes nothing.
        Highlight(&bag, NO_ELEMENT);
        return 0;
    }
    case INV_ELEMENT_BAG_MSG_PUT:
        ASSERT(data);
        Put(&bag, *(const InvSlotPlace*)data);
        return 0;
    default:
        if (hdr.msgId >= 0x10000000) OnUiMsg(&bag, hdr.msgId, (const uint32_t*)data);
    }
    return FrameDefProc(header, data, result);
}
