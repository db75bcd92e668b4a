// The bag panel: one bag slot of the player's inventory as a grid of item slots, and what the player does on
// them turned into item requests: placing and splitting, the double-click use or equip, a book page taken out of a
// book, and the start of a dye, upgrade or kit used on a target. It serves the carried bags, the auxiliary bag, the
// aggregate window and the account storage panes; it reads its items from the item client alone and destroys
// itself when its bag is removed or swapped away. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

// Made by its owner with FrameCreate; create parameter the bag slot.
unsigned InvBagProc(const FrameMsgHdr* hdr, void* data, void* result);

enum : unsigned {
    INV_BAG_STYLE_NO_TITLE = 0x1000,   // else the title strip shows the bag's name above the grid
    INV_BAG_STYLE_WIDE = 0x2000,       // as many columns as the width offered takes, at least 5
    INV_BAG_STYLE_CONTINUOUS = 0x4000, // continues the last row of the bags before it; no border
};
// Message 84, data an InvSlotPlace: the item goes to the first free position of this bag (split: a stack is split).
constexpr unsigned INV_BAG_MSG_PUT = FRAME_MSG_EX;
// Notifications to the owner: a drag that started in the panel ended; the panel's size changed.
enum : unsigned {
    INV_BAG_NOTIFY_DRAG_ENDED = FRAME_NOTIFY_EX,
    INV_BAG_NOTIFY_RESIZED,
};
// The item slot of position p has child code p + INV_BAG_FIRST_SLOT.
constexpr unsigned INV_BAG_FIRST_SLOT = 2;
