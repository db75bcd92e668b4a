// The equipment pane of the inventory window: what one character wears (the controlled character or one of the
// player's heroes) in nine equipment slots around a portrait doll, the guild cape, the four menus that choose when
// cape, helm and costume pieces show, the gold, the equipment template menu and the buttons of the equipment-set
// options and of the PvP items. Beside it the small window of the four equipment-set check boxes. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

unsigned InvEquipmentProc(const FrameMsgHdr* hdr, void* data, void* result);
// Message 84: the agent whose equipment the pane shows.
constexpr unsigned INV_EQUIPMENT_MSG_SHOW_AGENT = FRAME_MSG_EX;
// Notifications to the inventory window: the equipment-set options or the PvP item button was clicked.
enum : unsigned {
    INV_EQUIPMENT_NOTIFY_EQUIP_SETS = FRAME_NOTIFY_EX,
    INV_EQUIPMENT_NOTIFY_PVP_ITEM,
};
// Children.
enum : unsigned {
    INV_EQUIPMENT_CHILD_BACKGROUND = 0,
    INV_EQUIPMENT_CHILD_EQUIP_SETS = 1,
    INV_EQUIPMENT_CHILD_DOLL = 2,
    INV_EQUIPMENT_CHILD_SLOT_FIRST = 3, // equipment slot s: child code s + 3
    INV_EQUIPMENT_CHILD_GOLD = 13,
    INV_EQUIPMENT_CHILD_PVP_ITEM = 14,
    INV_EQUIPMENT_CHILD_CAPE = 15,
    INV_EQUIPMENT_CHILD_TEMPLATES = 16,
    INV_EQUIPMENT_CHILD_VISIBILITY_FIRST = 17, // menu m: child code m + 17
};

// The menu of when one piece shows: create parameter the menu (0 cape, 1 helm, 2 and 3 the costume pieces).
unsigned InvVisibilityStatusProc(const FrameMsgHdr* hdr, void* data, void* result);
// The icon button of the menu and of its entries: create parameter a pointer to the option value.
unsigned InvVisibilityIconProc(const FrameMsgHdr* hdr, void* data, void* result);
// Which option a menu shows for the equipment display flags: 0 to 6, 7 when none fits.
unsigned InvVisibilityGetOption(unsigned menu, uint32_t displayFlags);

// The equipment-set options window: the four check boxes of the equipment-set preferences.
unsigned InvEquipSetProc(const FrameMsgHdr* hdr, void* data, void* result);
