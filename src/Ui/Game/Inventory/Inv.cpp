/*
 * Runs the inventory window: a hero selector, an equipment pane, a bar of bag buttons and at most
 * one open bag panel below them. Keys, clicks, drags and messages from outside lead to OpenBag,
 * which replaces the panel, tells the bag bar and stores the choice as a preference. A bag's slot
 * number is also its panel's child code, so the window finds panels through the frame tree and
 * keeps no handles. While the aggregate view is open, which the window asks its parent about,
 * several of these paths are held back or go to the equipment pack. Measuring and layout share one
 * routine.
 */
#include "Ui/Game/Inventory/Inv.h"

#include <algorithm>
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Agents/GmPosseRoster.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/Game/Inventory/InvBag.h"
#include "Ui/Game/Inventory/InvEquipment.h"
#include "Ui/Game/Inventory/InvSlot.h"

namespace {

// Doubles as the "no bag open" value, so it must differ from the slots 0 to 4 that can be opened.
constexpr unsigned NO_BAG = ITEM_BAG_SLOTS;
constexpr unsigned EQUIPMENT_PACK = 4; // the carried bag that holds only equippable items
constexpr unsigned CHILD_STYLE = FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_FIRST;
// The stored open bag: its slot + 1, 0 for none.
constexpr uint32_t REMEMBERED_LAST = 5;
// Keys 178 to 181 stand for bag slots 0 to 3; the equipment pack in slot 4 has no key here.
constexpr unsigned KEY_BAG_FIRST = 178, KEY_BAGS = 4;
constexpr TextStringId TEXT_INVENTORY = 849, TEXT_OF_CHARACTER = 51772;

// The openBag field is NO_BAG or the slot of the bag on show. Other panels can exist for a while,
// hidden, when a drag moves from bag to bag.
struct InventoryWindow {
    unsigned mode; // 1: the combined window's copy
    unsigned openBag;
    FrameId frameId;
};

InventoryWindow& Get(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(InventoryWindow*)*hdr.param;
}

FrameId Child(const InventoryWindow& window, unsigned code) {
    return FrameGetChild(window.frameId, code);
}

// Also false before the player's inventory exists, so no panel is made without a bag behind it.
bool HoldsBag(unsigned bagSlot) {
    return ItemCliHasPlayerInventory() && ItemCliGetBagItemId((int)bagSlot);
}

bool AggregateOpen(const InventoryWindow& window) {
    // Stays 0 if nobody answers the notification, which then counts as closed.
    uint32_t open = 0;
    FrameNotify(window.frameId, INVENTORY_NOTIFY_AGGREGATE_QUERY, nullptr, &open);
    return open != 0;
}

void ShowOpenBag(const InventoryWindow& window) {
    // Sent on closing too: the bag bar then receives NO_BAG.
    FrameSendMsg(Child(window, INVENTORY_CHILD_BAGS), INV_BAGS_MSG_OPEN_BAG, (void*)(uintptr_t)window.openBag, nullptr);
    FrameInvalidateRect(window.frameId);
    FrameUpdateRect(window.frameId);
}

// Opening the open bag closes it.
void OpenBag(InventoryWindow* window, unsigned bagSlot) {
    ASSERT(bagSlot <= EQUIPMENT_PACK);
    // The old panel goes first, while openBag still names it.
    if (FrameId open = window->openBag != NO_BAG ? Child(*window, window->openBag) : 0) FrameDestroy(open);
    // Must be worked out before openBag is overwritten. An empty bag slot has the same effect as a
    // toggle: the old panel closes and nothing opens.
    bool none = bagSlot == window->openBag || !HoldsBag(bagSlot);
    window->openBag = none ? NO_BAG : bagSlot;
    ShowOpenBag(*window);
    if (none) return;
    // A panel can already be there if a drag hid it earlier; it is shown again, not made twice.
    if (FrameId panel = Child(*window, bagSlot))
        FrameShow(panel, 1);
    else
        FrameCreate(window->frameId, CHILD_STYLE, bagSlot, InvBagProc, bagSlot, nullptr);
    FrameNotify(window->frameId, INVENTORY_NOTIFY_BAG_OPENED, (void*)(uintptr_t)bagSlot, nullptr);
    // Stored one higher so that 0 can mean none: slot 4 is stored as 5. Closing returns earlier,
    // so the last opened bag stays remembered.
    PrefSetValue(PREF_VALUE_INVENTORY_BAG, bagSlot + 1);
}

// For callers that want the bag open whatever came before; OpenBag alone would close it on a
// second call.
void OpenUnlessOpen(InventoryWindow* window, unsigned bagSlot) {
    if (bagSlot != window->openBag) OpenBag(window, bagSlot);
}

void CloseBag(InventoryWindow* window) {
    // Uses the toggle: passing the open bag to OpenBag closes it.
    if (window->openBag != NO_BAG) OpenBag(window, window->openBag);
}

// The remembered bag slot, or NO_BAG; a stored value past the carried bags counts as the last of them.
unsigned RememberedBag() {
    uint32_t value = GmCtlShellPrefGetValue(PREF_VALUE_INVENTORY_BAG);
    // Stored 0 gives NO_BAG, 3 gives slot 2, and 9 is logged and gives slot 4.
    if (value == 0) return NO_BAG;
    if (value > REMEMBERED_LAST) {
        LogMsgA(LOG_TYPE_ERROR, "Inventory: remembered bag %u taken as %u", value, REMEMBERED_LAST);
        value = REMEMBERED_LAST;
    }
    return value - 1;
}

void ShowEquipment(const InventoryWindow& window, uint32_t agent) {
    FrameSendMsg(Child(window, INVENTORY_CHILD_EQUIPMENT), INV_EQUIPMENT_MSG_SHOW_AGENT, (void*)(uintptr_t)agent,
                 nullptr);
    const CodedString* name = agent ? CharCliAgentGetName(agent) : nullptr;
    // The name is checked before it goes into the encoded title; without an agent or a valid name
    // the plain title is used.
    if (name && TextValidateCoded(name))
        FrameSetTitle(window.frameId, TextEncode(TEXT_OF_CHARACTER, 10, TextEncodeId(TEXT_INVENTORY), 11, name, 0));
    else
        FrameSetTitle(window.frameId, TextEncodeId(TEXT_INVENTORY));
}

void Create(const FrameMsgHdr& hdr, const uint32_t* param) {
    ASSERT(!*hdr.param);
    InventoryWindow* window = (InventoryWindow*)ALLOC(sizeof(InventoryWindow));
    *window = {param && *param ? 1u : 0u, NO_BAG, hdr.frameId};
    *hdr.param = window;
    FrameGamepadSetFlags(hdr.frameId, FRAME_GAMEPAD_OVERLAY, 0);
    FrameSetMouseFlags(hdr.frameId, FRAME_MOUSE_DROP, 0);
    // The bag bar must exist before a bag is opened below, because ShowOpenBag sends it a message.
    FrameCreate(hdr.frameId, CHILD_STYLE, INVENTORY_CHILD_BAGS, InvBagsProc, 0, nullptr);
    FrameCreate(hdr.frameId, CHILD_STYLE, INVENTORY_CHILD_EQUIPMENT, InvEquipmentProc, 0, nullptr);
    FrameCreate(hdr.frameId, CHILD_STYLE, INVENTORY_CHILD_SEPARATOR, UiCtlSeparatorProc, 0, nullptr);
    FrameId heroes = FrameCreate(hdr.frameId, CHILD_STYLE, INVENTORY_CHILD_HEROES, GmHeroesRosterProc, 0, nullptr);
    unsigned remembered = RememberedBag();
    // An open aggregate view wins over the remembered bag and brings up the equipment pack. With
    // nothing remembered and no aggregate view, no bag opens.
    if (remembered == NO_BAG || AggregateOpen(*window)) {
        if (AggregateOpen(*window)) OpenUnlessOpen(window, EQUIPMENT_PACK);
    } else {
        OpenUnlessOpen(window, remembered);
    }
    // Remains 0 if the roster reports no selection, which gives the plain title.
    uint32_t agent = 0;
    FrameSendMsg(heroes, GM_HEROES_ROSTER_MSG_GET_SELECTED, nullptr, &agent);
    ShowEquipment(*window, agent);
    for (unsigned key = KEY_BAG_FIRST; key < KEY_BAG_FIRST + KEY_BAGS; ++key)
        FrameRegisterKey(hdr.frameId, key, FRAME_KEY_ANY_MODIFIERS);
    FrameRegisterMsg(hdr.frameId, UI_MSG_BAGS_SWAPPED);
    FrameRegisterMsg(hdr.frameId, UI_MSG_BAG_REMOVED);
}

void OnKey(InventoryWindow* window, unsigned key) {
    // The combined window's copy ignores the bag keys, as it does clicks on the bag bar.
    if (key < KEY_BAG_FIRST || key >= KEY_BAG_FIRST + KEY_BAGS || window->mode) return;
    unsigned bagSlot = key - KEY_BAG_FIRST;
    if (!HoldsBag(bagSlot)) return;
    FrameNotify(window->frameId, INVENTORY_NOTIFY_BAG_KEY, nullptr, nullptr);
    // Key 179 opens slot 1; pressing it again leaves the bag open.
    OpenUnlessOpen(window, bagSlot);
}

// A drag resting on a bag button opens that bag; the panel it started from is only hidden, since its slot is the
// drag's source, and goes once the drag ends.
void HoverBag(InventoryWindow* window, unsigned bagSlot) {
    if (bagSlot == window->openBag || !HoldsBag(bagSlot) || AggregateOpen(*window)) return;
    if (FrameId open = window->openBag != NO_BAG ? Child(*window, window->openBag) : 0) FrameShow(open, 0);
    // Set so that OpenBag finds no open bag and doesn't destroy the panel that was just hidden.
    window->openBag = NO_BAG;
    FrameInvalidateRect(window->frameId);
    FrameUpdateRect(window->frameId);
    OpenBag(window, bagSlot);
}

void ChildNotify(InventoryWindow* window, const FrameMsgNotify& notify) {
    // A bag slot only for messages from the bag bar; the hero roster sends an agent in the same
    // field.
    unsigned bagSlot = (unsigned)(uintptr_t)notify.data;
    switch (notify.childCode) {
    case INVENTORY_CHILD_BAGS:
        if (notify.notifyId == INV_BAGS_NOTIFY_CLICK && !window->mode) {
            // Each bag but the equipment pack is announced to the parent before it opens.
            if (bagSlot != EQUIPMENT_PACK) FrameNotify(window->frameId, INVENTORY_NOTIFY_BAG_KEY, nullptr, nullptr);
            OpenUnlessOpen(window, bagSlot);
        }
        if (notify.notifyId == INV_BAGS_NOTIFY_HOVER) HoverBag(window, bagSlot);
        return;
    case INVENTORY_CHILD_EQUIPMENT:
        if (notify.notifyId == INV_EQUIPMENT_NOTIFY_EQUIP_SETS)
            FrameNotify(window->frameId, INVENTORY_NOTIFY_EQUIP_SETS, nullptr, nullptr);
        if (notify.notifyId == INV_EQUIPMENT_NOTIFY_PVP_ITEM)
            FrameNotify(window->frameId, INVENTORY_NOTIFY_PVP_ITEM, nullptr, nullptr);
        return;
    case INVENTORY_CHILD_HEROES:
        if (notify.notifyId == GM_HEROES_ROSTER_NOTIFY_SELECTED)
            ShowEquipment(*window, (uint32_t)(uintptr_t)notify.data);
        return;
    }
    // Codes up to 4 are bag panels; what remains of other children is ignored.
    if (notify.childCode > EQUIPMENT_PACK) return;
    if (notify.notifyId == INV_BAG_NOTIFY_DRAG_ENDED) {
        // Removes the panels that HoverBag kept hidden for the drag. The open one is skipped, and
        // slots without a panel yield 0.
        for (unsigned bag = 0; bag <= EQUIPMENT_PACK; ++bag)
            if (FrameId panel = bag != window->openBag ? Child(*window, bag) : 0) FrameDestroy(panel);
    }
    if (notify.notifyId == INV_BAG_NOTIFY_RESIZED) FrameUpdateRect(window->frameId);
}

// The frames top to bottom: the hero selector, the separator, the equipment pane and the bag bar across the width,
// and the open bag below them; with a size the frames are only measured.
void Arrange(const InventoryWindow& window, MathRect rect, Vec2* size) {
    auto place = [&](FrameId frame, unsigned flags) {
        if (size)
            FrameMarginsOccupy(frame, flags, &rect, size, nullptr);
        else
            FrameSetMargins(frame, flags, &rect, nullptr);
    };
    auto inset = [&](float distance) {
        if (size)
            FrameMarginsInsetOccupy(distance, TOP, &rect, size);
        else
            FrameMarginsInset(distance, TOP, &rect);
    };
    float x0 = rect.x0, x1 = rect.x1;
    // Measured across the full width but laid out centred at its own size.
    place(Child(window, INVENTORY_CHILD_HEROES), size ? TOP | FILL_H | STACK_V : TOP | CENTER | STACK_V);
    inset(2);
    place(Child(window, INVENTORY_CHILD_SEPARATOR), TOP | FILL_H | STACK_V);
    place(Child(window, INVENTORY_CHILD_EQUIPMENT), TOP | FILL_H | STACK_V);
    inset(5);
    place(Child(window, INVENTORY_CHILD_BAGS), TOP | FILL_H | STACK_V);
    FrameId panel = window.openBag != NO_BAG ? Child(window, window.openBag) : 0;
    if (!panel) return;
    // Gives the bag panel the full width again, whatever the frames above did to the sides of the
    // rect.
    rect.x0 = x0;
    rect.x1 = x1;
    inset(8);
    place(panel, size ? TOP | LEFT | STACK_V : TOP | CENTER | STACK_V);
}

void Measure(const InventoryWindow& window, const FrameMsgMeasure& measure) {
    float widest = 0;
    for (unsigned code : {INVENTORY_CHILD_BAGS, INVENTORY_CHILD_EQUIPMENT, INVENTORY_CHILD_SEPARATOR})
        widest = std::max(widest, FrameGetPreferredSize(Child(window, code)).x);
    // A width of 0 or less means no limit. With a widest child of 220, an offer of 300 gives 220
    // and an offer of 180 gives 180.
    float width = measure.width > 0 ? std::min(measure.width, widest) : widest;
    // Unbounded, the frames stack down from a top far above.
    float height = measure.height > 0 ? measure.height : 100000;
    Vec2 size = {0, 0};
    Arrange(window, {0, 0, width, height}, &size);
    measure.size[0] = size.x;
    measure.size[1] = size.y;
}

// The first word names the inventory and the next ones the bag slots concerned: two for a swap,
// one for a removal. The open panel closes if its slot is among them, and other inventories are
// ignored.
void OnUiMsg(InventoryWindow* window, const uint32_t* words, unsigned bagSlots) {
    if (!InvIsPlayerInventory(words[0]) || window->openBag == NO_BAG) return;
    for (unsigned i = 1; i <= bagSlots; ++i)
        if (words[i] == window->openBag) return CloseBag(window);
}

} // namespace

unsigned InventoryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: Create(hdr, *(const uint32_t* const*)data); return FrameDefProc(header, data, result);
    }
    // The window's state exists from creation on, so the class and creation messages are answered
    // before this.
    InventoryWindow& window = Get(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        MemFree(&window);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_KEY_DOWN: OnKey(&window, ((const FrameMsgKey*)data)->key); break;
    case FRAME_MSG_CHILD_NOTIFY: ChildNotify(&window, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_DRAG_QUERY: {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        if (drag.acceptPtr)
            *drag.acceptPtr = drag.dragWord == DRAG_TYPE_STORAGE_GOLD ? (unsigned)DROP_EFFECT_WITHDRAW : 0u;
        break;
    }
    case FRAME_MSG_GAMEPAD_LANDING: {
        FrameId panel = window.openBag != NO_BAG ? Child(window, window.openBag) : 0;
        // Sends the gamepad to the open bag's panel, or to the bag bar if there is none.
        if (result) ((FrameGamepadLanding*)result)->redirect = panel ? panel : Child(window, INVENTORY_CHILD_BAGS);
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        Arrange(window, {0, 0, layout.width, layout.height}, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: Measure(window, *(const FrameMsgMeasure*)data); return 0;
    case INVENTORY_MSG_AGGREGATE_OPENED:
        // Only replaces another open bag. With none open nothing appears, and the pack itself is
        // left out because OpenBag would close it.
        if (window.openBag != NO_BAG && window.openBag != EQUIPMENT_PACK) OpenBag(&window, EQUIPMENT_PACK);
        return 0;
    case INVENTORY_MSG_AGGREGATE_CLOSED:
        // Reads the stored preference, as the window keeps no earlier bag of its own.
        if (unsigned remembered = RememberedBag(); remembered != NO_BAG) OpenUnlessOpen(&window, remembered);
        return 0;
    case INVENTORY_MSG_OPEN_BAG:
        // Opening leaves an open bag alone, while the toggle message below closes it; both do
        // nothing while the aggregate view is open.
        if (!AggregateOpen(window)) OpenUnlessOpen(&window, (unsigned)(uintptr_t)data);
        return 0;
    case INVENTORY_MSG_TOGGLE_BAG:
        if (!AggregateOpen(window)) OpenBag(&window, (unsigned)(uintptr_t)data);
        return 0;
    case UI_MSG_BAGS_SWAPPED: OnUiMsg(&window, (const uint32_t*)data, 2); break;
    case UI_MSG_BAG_REMOVED: OnUiMsg(&window, (const uint32_t*)data, 1); break;
    }
    return FrameDefProc(header, data, result);
}
