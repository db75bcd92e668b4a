// The PvP item creation window of a PvP-only character: a page per equipment category, each with a list of the
// base PvP items the agent may wear there, three lists of upgrades (greyed while the account has not unlocked
// them) and a dye colour; the server makes the item, equipped or into the inventory. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// The floating window.
unsigned PvpItemCreateProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    PVP_ITEM_CREATE_CHILD_AGENT = 0,
    PVP_ITEM_CREATE_CHILD_CREATE = 1,
    PVP_ITEM_CREATE_CHILD_TO_INVENTORY = 2, // the check box: checked, the item is equipped
    PVP_ITEM_CREATE_CHILD_PAGES = 3,
    PVP_ITEM_CREATE_CHILD_NO_EQUIP = 4, // the note shown in place of the check box
    PVP_ITEM_CREATE_CHILD_REFUSED = 6,  // the box of a PvP-made item that a base item cannot replace
    PVP_ITEM_CREATE_CHILD_CONFIRM = 7,  // the box that confirms replacing an equipped item
};
// Children of a category page.
enum : unsigned {
    PVP_ITEM_PAGE_CHILD_COLOR = 0,
    PVP_ITEM_PAGE_CHILD_HELP = 2,
    PVP_ITEM_PAGE_CHILD_UPGRADES_3 = 3,
    PVP_ITEM_PAGE_CHILD_BASE = 4,
    PVP_ITEM_PAGE_CHILD_UPGRADES_1 = 5,
    PVP_ITEM_PAGE_CHILD_UPGRADES_2 = 6,
};
constexpr unsigned PVP_ITEM_PAGES = 8;
// The equipment slot of a category page; ITEM_EQUIP_SLOTS past the last page is fatal.
unsigned PvpItemPageSlot(unsigned page);
bool PvpItemTypeInCategory(unsigned page, unsigned itemType);

// A list of base items (list mask 0xFFFFFFFF) or of upgrades of one kind (its mask bit). Create parameter:
// PvpItemListCreate. Entries have their table index as child code; the base list's entry 0 is the item equipped in
// the slot, an upgrade list's entry 0 stands for no upgrade.
unsigned PvpItemListProc(const FrameMsgHdr* hdr, void* data, void* result);
struct PvpItemListCreate {
    uint32_t agent;
    uint32_t listMask;
    bool upgrades;
};
struct PvpItemListFilter {
    uint32_t agent;
    unsigned page;
    unsigned itemType; // ITEM_TYPES (46): no type
    unsigned profession;
    unsigned slot;
};
enum : unsigned {
    PVP_ITEM_LIST_CHILD_HEADING = 0,
    PVP_ITEM_LIST_CHILD_VIEW = 1,
};
// Messages: the selected index (result: int, -1 none); whether it has entries (result: bool); select an index
// without notifying (data: int); the filter (data: PvpItemListFilter); refresh every entry.
enum : unsigned {
    PVP_ITEM_LIST_MSG_GET_SELECTION = FRAME_MSG_EX,
    PVP_ITEM_LIST_MSG_HAS_ENTRIES = FRAME_MSG_EX + 1,
    PVP_ITEM_LIST_MSG_SELECT = FRAME_MSG_EX + 2,
    PVP_ITEM_LIST_MSG_SET_FILTER = FRAME_MSG_EX + 3,
    PVP_ITEM_LIST_MSG_REFRESH = FRAME_MSG_EX + 4,
};
// To the parent: the player chose an entry (data: its index).
constexpr unsigned PVP_ITEM_LIST_NOTIFY_SELECTED = FRAME_NOTIFY_EX;
// Children of an entry.
enum : unsigned {
    PVP_ITEM_ENTRY_CHILD_ICON = 0,
    PVP_ITEM_ENTRY_CHILD_NAME = 1,
    PVP_ITEM_ENTRY_CHILD_DESCRIPTION = 2,
};
