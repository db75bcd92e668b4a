// The material storage pane: bag slot 5 of the player's inventory, whose position e holds the stack of crafting
// element e, shown as one small element slot per shown element, three to a row, each with its count and icon.
// Items are dropped on the pane as a whole and go to their element's position. The last page of the account
// storage window. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// Create parameter: the bag slot. Message 84 (an InvSlotPlace) puts the item at its element's position. The element
// slot of element e has child code (its place in the storage) + 1. Notification 7 when a drag from a slot ended.
unsigned InvElementBagProc(const FrameMsgHdr* hdr, void* data, void* result);
constexpr unsigned INV_ELEMENT_BAG_MSG_PUT = FRAME_MSG_EX;
constexpr unsigned INV_ELEMENT_BAG_NOTIFY_DRAG_ENDED = FRAME_NOTIFY_EX;

// One element slot; create parameter the element. Message 85 (0 or 1) sets the highlight, 86 the item shown (0:
// none). Notifications: 7 a click (a Vec2 in the pane's coordinates), 10 a drag from the slot ended. Child 1 is
// the count label.
unsigned InvElementSlotProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    INV_ELEMENT_SLOT_MSG_HIGHLIGHT = FRAME_MSG_EX + 1,
    INV_ELEMENT_SLOT_MSG_SET_ITEM = FRAME_MSG_EX + 2,
};
enum : unsigned {
    INV_ELEMENT_SLOT_NOTIFY_CLICK = FRAME_NOTIFY_EX,
    INV_ELEMENT_SLOT_NOTIFY_DRAG_ENDED = FRAME_NOTIFY_EX + 3,
};
constexpr unsigned INV_ELEMENT_SLOT_CHILD_COUNT = 1;
// The element images of the three lists: highlighted, held, empty (dimmed).
enum : unsigned {
    INV_ELEMENT_IMAGES_BRIGHT = 0,
    INV_ELEMENT_IMAGES_PLAIN = 1,
    INV_ELEMENT_IMAGES_DIMMED = 2,
};
