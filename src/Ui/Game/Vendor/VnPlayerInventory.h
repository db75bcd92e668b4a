// The vendor pages' pane of the player's own items: the equipped items and the five carried bags, each under a
// label, the row of bag buttons that chooses which are listed (remembered per bag in a flag preference), and the
// gold carried. One item is selected; the pane follows every change of the inventory. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// Nonzero hides the item.
using VnItemFilterProc = unsigned (*)(uint32_t itemId, uintptr_t filterData);
// The create parameter (required).
struct VnPlayerInventoryCreate {
    unsigned bagSelectStyle; // VN_BAG_SELECT_STYLE_EQUIPPED: the equipped items start listed
    VnItemFilterProc filter; // may be null
    uintptr_t filterData;
    FrameProc entryProc; // a page entry over VnItemProc
};
// Messages (data: an item id): its entry's frame, 0 when it lies in no carried bag; whether its entry is shown.
enum : unsigned {
    VN_PLAYER_INVENTORY_MSG_GET_ENTRY = FRAME_MSG_EX,
    VN_PLAYER_INVENTORY_MSG_IS_SHOWN = FRAME_MSG_EX + 1,
};
// Notifications: an entry double-clicked (data: its item); an entry added (data: its item); the selection changed
// (data: the selected entry's VnItemInfo, or null).
enum : unsigned {
    VN_PLAYER_INVENTORY_NOTIFY_ACTIVATE = 7,
    VN_PLAYER_INVENTORY_NOTIFY_ADDED = 8,
    VN_PLAYER_INVENTORY_NOTIFY_SELECTED = 9,
};
enum : unsigned {
    VN_PLAYER_INVENTORY_CHILD_BAGS = 0,
    VN_PLAYER_INVENTORY_CHILD_GOLD = 1,
    VN_PLAYER_INVENTORY_CHILD_LIST = 2,
    VN_PLAYER_INVENTORY_CHILD_GOLD_TEXT = 3,
    // In the list's content: labels 0-5 and sub-lists 7-12, the equipped items first, then bags 0-4.
    VN_PLAYER_INVENTORY_CHILD_SUBLIST = 7,
};
unsigned VnPlayerInventoryProc(const FrameMsgHdr* hdr, void* data, void* result);

// The bag buttons: children 21 (the equipped items) and 0-4, check boxes. Notifications: a bag switched on (7) or
// off (8), data: its bag slot.
constexpr unsigned VN_BAG_EQUIPPED = 21;
constexpr unsigned VN_BAG_SELECT_STYLE_EQUIPPED = 0x1000;
enum : unsigned {
    VN_BAG_SELECT_NOTIFY_ON = 7,
    VN_BAG_SELECT_NOTIFY_OFF = 8,
};
unsigned VnBagSelectProc(const FrameMsgHdr* hdr, void* data, void* result);
bool VnBagSelectIsSelected(FrameId frameId, unsigned bag);
