// The inventory window: a hero selector, the equipment pane of the character it names, a bag bar of the five carried
// bags with a trash can, and at most one open bag panel below. The open bag survives the window through a
// preference. Its host is the in-game view's floating window or the combined tabbed window. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

// Create parameter: null, or a pointer whose first word is nonzero for the combined window's copy, whose keys and
// bag-bar clicks do nothing.
unsigned InventoryProc(const FrameMsgHdr* hdr, void* data, void* result);

// The host's messages: the aggregate window opened (only the equipment pack stays open) and closed (the remembered
// bag opens again); open a bag, and toggle it (word: the bag slot), unless the aggregate window is open.
enum : unsigned {
    INVENTORY_MSG_AGGREGATE_OPENED = FRAME_MSG_EX,
    INVENTORY_MSG_AGGREGATE_CLOSED,
    INVENTORY_MSG_OPEN_BAG,
    INVENTORY_MSG_TOGGLE_BAG,
};
// Notifications to the host: a bag opened (word: its bag slot); a bag key or bag button was used; whether the
// aggregate window is open (result: a u32 preset to 0); the equipment-set options or the PvP item button clicked.
enum : unsigned {
    INVENTORY_NOTIFY_BAG_OPENED = FRAME_NOTIFY_EX,
    INVENTORY_NOTIFY_BAG_KEY,
    INVENTORY_NOTIFY_AGGREGATE_QUERY,
    INVENTORY_NOTIFY_EQUIP_SETS,
    INVENTORY_NOTIFY_PVP_ITEM,
};
// Children: the open bag panel has its bag slot (0-4) as child code.
enum : unsigned {
    INVENTORY_CHILD_BAGS = 6,
    INVENTORY_CHILD_EQUIPMENT = 7,
    INVENTORY_CHILD_SEPARATOR = 8,
    INVENTORY_CHILD_HEROES = 9,
};

// Drags the inventory windows answer beside the item slot's: the stored gold of the account storage window, taken
// out (DROP_EFFECT_WITHDRAW) when dropped on the inventory; an item or an empty extra bag destroyed in the trash.
constexpr unsigned DRAG_TYPE_STORAGE_GOLD = 4;
enum : unsigned {
    DROP_EFFECT_DESTROY = 4,
    DROP_EFFECT_WITHDRAW = 5,
};

// The bag bar: buttons 0-4 for carried bag slots 0-4, and the trash can. Message 84: the open bag slot (21: none).
// Notifications: a button clicked, and a drag resting on one (word: its bag slot).
unsigned InvBagsProc(const FrameMsgHdr* hdr, void* data, void* result);
constexpr unsigned INV_BAGS_MSG_OPEN_BAG = FRAME_MSG_EX;
enum : unsigned {
    INV_BAGS_NOTIFY_CLICK = FRAME_NOTIFY_EX,
    INV_BAGS_NOTIFY_HOVER,
};
constexpr unsigned INV_BAGS_CHILD_TRASH = 5;
// The trash can: an item dropped on it is destroyed once the player confirms.
unsigned InvTrashProc(const FrameMsgHdr* hdr, void* data, void* result);
