// The bag bar: one item slot per carried bag slot, showing the bag placed there, and the trash can. Items dropped
// on a button go into that bag; bags dropped there are placed, moved or swapped.
#include <iterator>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Game/Inventory/Inv.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Game/Items/GmItemHelpers.h"

namespace {

constexpr unsigned BUTTONS = 5;
constexpr unsigned KEY_BAG_FIRST = 178, KEY_BAGS = 4;
// No button maps to this value, so passing it to ShowOpenBag leaves all buttons unselected.
constexpr unsigned NO_BAG = ITEM_BAG_SLOTS;
constexpr unsigned POSITION_FIRST_FREE = 255;
constexpr uint32_t BUTTON_FLAGS = INV_SLOT_FLAG_EMPTY_BAGS | INV_SLOT_FLAG_FULL_BAGS | INV_SLOT_FLAG_PLACE;
// Button i shows carried bag slot s_bagMap[i].
constexpr unsigned s_bagMap[BUTTONS] = {0, 1, 2, 3, 4};
// The background of each button while its bag is not the open one.
constexpr unsigned kBackgrounds[BUTTONS] = {10, 12, 11, 11, 12};
const char16_t* const kNames[BUTTONS] = {u"Slot1", u"Slot2", u"Slot3", u"Slot4", u"Slot5"};

// The bar's own layout, for content without the form "Inventory-Bags": the buttons in a row, the trash at the end.
constexpr unsigned BAR_WIDTH = 256, BAR_HEIGHT = 56;
constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
// Each entry begins with child code, left, top, width and height. The buttons use the bag grid's
// step of 41; the trash, 32 high at 12, is centred on the 48 high buttons at 4.
constexpr FrameFormControl kForm[] = {
    {0, 4, 4, 39, 48, PLACED, 0, 0},   {1, 45, 4, 39, 48, PLACED, 0, 0},
    {2, 86, 4, 39, 48, PLACED, 0, 0},  {3, 127, 4, 39, 48, PLACED, 0, 0},
    {4, 168, 4, 39, 48, PLACED, 0, 0}, {INV_BAGS_CHILD_TRASH, 217, 12, 32, 32, PLACED, 0, 0},
};

// Allocated zeroed and released with MemFree, without constructor or destructor, so it must stay
// plain data.
struct InvBags {
    uint32_t items[BUTTONS]; // the bag item of each button, 0 for none
    FrameId frameId;
};

InvBags& Get(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(InvBags*)*hdr.param;
}

void Refuse(const char* what, uint32_t value) {
    LogMsgA(LOG_TYPE_ERROR, "InvBags: %s %u", what, value);
}

// Without a player inventory the buttons show as empty.
uint32_t BagItemOf(unsigned bagSlot) {
    return ItemCliHasPlayerInventory() ? ItemCliGetBagItemId((int)bagSlot) : 0;
}

void Refresh(const InvBags& bar, unsigned button) {
    FrameId slot = FrameGetChild(bar.frameId, button);
    FrameSendMsg(slot, INV_SLOT_MSG_SET_ITEM, (void*)(uintptr_t)bar.items[button], nullptr);
    FrameSendMsg(slot, INV_SLOT_MSG_SET_FLAGS, (void*)(uintptr_t)BUTTON_FLAGS, nullptr);
}

// Buttons 0-3 show the last key the remap table maps to their bag key; the equipment pack has none.
void SetKeyLabels(const InvBags& bar) {
    unsigned table[FRAME_KEY_REMAP_KEYS];
    FrameGetKeyRemapTable(FRAME_KEY_REMAP_KEYS, table);
    // A label of 0 stands for no key. If the table maps OS key 50 to 180, labels[2] becomes 50 and
    // button 2 shows it.
    unsigned labels[KEY_BAGS] = {};
    for (unsigned osKey = 0; osKey < FRAME_KEY_REMAP_KEYS; ++osKey)
        if (table[osKey] >= KEY_BAG_FIRST && table[osKey] < KEY_BAG_FIRST + KEY_BAGS)
            labels[table[osKey] - KEY_BAG_FIRST] = osKey;
    for (unsigned button = 0; button < KEY_BAGS; ++button)
        FrameSendMsg(FrameGetChild(bar.frameId, button), INV_SLOT_MSG_SET_KEY, (void*)(uintptr_t)labels[button],
                     nullptr);
}

// Sets all buttons each time, so the one selected before gets its own background back.
void ShowOpenBag(const InvBags& bar, unsigned openBag) {
    for (unsigned button = 0; button < BUTTONS; ++button) {
        unsigned background =
            s_bagMap[button] == openBag ? (unsigned)INV_SLOT_BACKGROUND_BAG_SELECTED : kBackgrounds[button];
        FrameSendMsg(FrameGetChild(bar.frameId, button), INV_SLOT_MSG_SET_BACKGROUND, (void*)(uintptr_t)background,
                     nullptr);
    }
}

void Create(const FrameMsgHdr& hdr) {
    ASSERT(!*hdr.param);
    InvBags* bar = (InvBags*)ALLOCZERO(sizeof(InvBags));
    bar->frameId = hdr.frameId;
    *hdr.param = bar;
    FrameSetMouseFlags(hdr.frameId, 0, ~0u);
    for (unsigned button = 0; button < BUTTONS; ++button)
        FrameCreate(hdr.frameId, 0, button, InvSlotProc, 0, kNames[button]);
    FrameCreate(hdr.frameId, 0, INV_BAGS_CHILD_TRASH, InvTrashProc, 0, u"Trash");
    FrameRegisterForm(hdr.frameId, u"Inventory-Bags", BAR_WIDTH, BAR_HEIGHT, std::size(kForm), kForm);
    // Comes after the children are made, because Refresh sends to them.
    for (unsigned button = 0; button < BUTTONS; ++button) {
        bar->items[button] = BagItemOf(s_bagMap[button]);
        Refresh(*bar, button);
    }
    ShowOpenBag(*bar, NO_BAG);
    SetKeyLabels(*bar);
    for (unsigned code : {UI_MSG_BAG_ADDED, UI_MSG_BAGS_SWAPPED, UI_MSG_BAG_REMOVED})
        FrameRegisterMsg(hdr.frameId, code);
    FrameRegisterMsg(hdr.frameId, FRAME_MSG_KEY_REMAP);
}

// An item or bag dropped on button b.
void Drop(const InvBags& bar, unsigned button, const InvSlotPlace& place) {
    uint32_t item = place.itemId;
    if (!InvItemKnown(item)) return Refuse("dropped item unknown", item);
    unsigned bagSlot = s_bagMap[button];
    if (ItemCliGetData(item)->type == ITEM_TYPE_BAG) {
        uint32_t from, count;
        ItemCliGetBagInfo(item, &from, &count);
        uint32_t there = bar.items[button];
        if (from != ITEM_BAG_SLOTS) {
            // A bag with contents, or one dropped on an empty button, is moved or swapped as a
            // whole. An empty bag dropped on an occupied button is taken off its slot and put into
            // the bag there as an item.
            if (count || !there)
                ItemCliBagCommand((int)from, (int)bagSlot);
            else
                ItemCliUnequipBag(item, (int)bagSlot, POSITION_FIRST_FREE);
            return;
        }
        // A bag that no bag slot holds cannot hold items; one that claims to is the server's fault.
        if (count) return Refuse("unplaced bag holds items", item);
        // A loose bag is placed if the button is free; otherwise it falls through to the broadcast
        // below and goes into the bag there like any other item.
        if (!there) return ItemCliEquipBag(item, bagSlot);
    } else if (unsigned equipSlot = ItemCliGetEquipSlot(item); equipSlot != ITEM_EQUIP_SLOTS) {
        // Equipped items have to be taken off the character who wears them, so the owner is looked
        // up through the item's inventory.
        uint32_t inventory = ItemCliGetItemInventory(item);
        uint32_t owner = inventory ? GmItemGetInventoryAgent(inventory) : 0;
        if (!owner) return Refuse("equipped item of no character", item);
        return GmItemUnequip(owner, equipSlot, bagSlot, POSITION_FIRST_FREE);
    }
    // The same four words the bag panel sends, with no particular position; one item alone is
    // never split.
    const uint32_t command[4] = {item, bagSlot, POSITION_FIRST_FREE, place.split && ItemCliGetQuantity(item) >= 2};
    FrameBroadcastMsg(UI_MSG_BAG_SLOT_COMMAND, command, nullptr);
}

void ChildNotify(const InvBags& bar, const FrameMsgNotify& notify) {
    switch (notify.notifyId) {
    case INV_SLOT_NOTIFY_CLICK:
    case INV_SLOT_NOTIFY_HOVER: {
        // The trash can is also a child but has no bag slot, so a click or hover from it would end
        // here; a place from it is simply ignored below.
        if (notify.childCode >= std::size(s_bagMap)) FATAL("bagIndex < arrsize(s_bagMap)");
        unsigned id = notify.notifyId == INV_SLOT_NOTIFY_CLICK ? INV_BAGS_NOTIFY_CLICK : INV_BAGS_NOTIFY_HOVER;
        // The owner is told the bag slot, not the button index.
        FrameNotify(bar.frameId, id, (void*)(uintptr_t)s_bagMap[notify.childCode], nullptr);
        break;
    }
    case INV_SLOT_NOTIFY_PLACE:
        if (notify.childCode < BUTTONS) Drop(bar, notify.childCode, *(const InvSlotPlace*)notify.data);
        break;
    }
}

// Uses the bag slot directly as button index, which holds because s_bagMap maps each button to its
// own number. Another mapping would need translating here. Bag slots off the bar are ignored.
void SetBag(InvBags* bar, unsigned bagSlot, uint32_t item) {
    if (bagSlot >= BUTTONS) return;
    bar->items[bagSlot] = item;
    Refresh(*bar, bagSlot);
}

void BagsSwapped(InvBags* bar, const uint32_t* swap) {
    unsigned a = swap[1], b = swap[2];
    if (a < BUTTONS && b < BUTTONS) {
        // Saved first, since the next SetBag overwrites it. An empty slot's 0 is exchanged like
        // any item, so a move onto a free slot works the same way.
        uint32_t item = bar->items[a];
        SetBag(bar, a, bar->items[b]);
        SetBag(bar, b, item);
        return;
    }
    // With a bag slot off the bar the client knows what the button's slot holds now.
    unsigned carried = a < BUTTONS ? a : b;
    // Neither bag slot is on the bar, so there is nothing to show.
    if (carried >= BUTTONS) return;
    Refuse("bag swapped off the bar, read again for button", carried);
    SetBag(bar, carried, BagItemOf(carried));
}

} // namespace

// As in the bag panel, class messages and creation are handled before Get, which needs the state.
// Bag messages are taken for the player's own inventory and change the bar's copy of the bag items
// through SetBag, which also refreshes the button.
unsigned InvBagsProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: Create(hdr); return FrameDefProc(header, data, result);
    }
    InvBags& bar = Get(hdr);
    const uint32_t* words = (const uint32_t*)data;
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        // The break still leads to FrameDefProc, which gets the header and not the freed bar.
        MemFree(&bar);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: ChildNotify(bar, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_GAMEPAD_LANDING:
        if (result) ((FrameGamepadLanding*)result)->redirect = FrameGetChild(hdr.frameId, 0);
        break;
    case FRAME_MSG_KEY_REMAP: SetKeyLabels(bar); break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = BAR_WIDTH;
        measure.size[1] = BAR_HEIGHT;
        return 0;
    }
    // The data pointer carries the bag slot itself; a value no button maps to clears the
    // selection.
    case INV_BAGS_MSG_OPEN_BAG: ShowOpenBag(bar, (unsigned)(uintptr_t)data); return 0;
    case UI_MSG_BAG_ADDED:
        // The words are inventory, bag slot and bag item.
        if (InvIsPlayerInventory(words[0])) SetBag(&bar, words[1], words[2]);
        break;
    case UI_MSG_BAG_REMOVED:
        if (InvIsPlayerInventory(words[0])) SetBag(&bar, words[1], 0);
        break;
    case UI_MSG_BAGS_SWAPPED:
        if (InvIsPlayerInventory(words[0])) BagsSwapped(&bar, words);
        break;
    }
    return FrameDefProc(header, data, result);
}
