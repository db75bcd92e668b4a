// The item slot: the square every inventory window is made of (a bag cell, a bag-bar button, an equipment slot, an
// auxiliary cell). It shows one item over a background picture, lets the player lift the item and drag it, answers
// drags of items, bags, book pages, dyes, upgrades and kits, and tells its owner what happened through
// notifications. Only the use-on-this-item drops (a dye into an item that no equipment slot takes, a kit, a salvage
// kit) reach the item client from here; the item image control lies on top of it as a second class. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// Made with FrameCreate by its owner: style 0, any child code, no create parameter.
unsigned InvSlotProc(const FrameMsgHdr* hdr, void* data, void* result);

// What the inventory windows check of what a drag, a dialog or a UI message names: an item the item client can
// answer for in full (it may have left meanwhile), and the player's own inventory.
bool InvItemKnown(uint32_t itemId);
bool InvIsPlayerInventory(uint32_t inventoryId);

// What the material storage's element slots share with the item slot: lifting an item into a drag of an item or a
// bag under the same picture, the cursor of such a drag over a target that answered the effect, and the cursor
// over a slot that shows the item (0: none).
void InvSlotStartItemDrag(FrameId slot, uint32_t itemId);
void InvSlotShowItemDragCursor(FrameId slot, unsigned effect);
void InvSlotRestoreCursor(FrameId slot, uint32_t itemId);
// The slots' background pictures (by the character's sex), shared by every holder; each acquire is released once.
HFrameImageList InvSlotBackgroundsAcquire();
void InvSlotBackgroundsRelease();

// The owner's messages.
enum : unsigned {
    INV_SLOT_MSG_BEGIN_USE = FRAME_MSG_EX + 7, // an InvSlotUse: a use-on-target drag of the slot's item
    INV_SLOT_MSG_SET_BACKGROUND,               // word: a background index
    INV_SLOT_MSG_SET_EQUIP_MASK,               // word: the equipment slots (bit n slot n) whose items it takes
    INV_SLOT_MSG_SET_FLAGS,                    // word: INV_SLOT_FLAG_ bits; the slot keeps LIFTED itself
    INV_SLOT_MSG_SET_KEY,                      // word: the key label's character, 0 for none
    INV_SLOT_MSG_SET_ITEM,                     // word: the item shown, 0 for none
    INV_SLOT_MSG_SET_TRADED,                   // word: 1 while the item is offered in a trade
};
struct InvSlotUse {
    unsigned dragType; // DRAG_TYPE_UPGRADE to DRAG_TYPE_USE_ITEM
    HGrTexture cursor; // the picture the cursor shows during the drag, or null; the slot keeps a reference
};

enum : uint32_t {
    INV_SLOT_FLAG_EMPTY_BAGS = 0x1, // takes a dragged bag that holds no items
    INV_SLOT_FLAG_FULL_BAGS = 0x2,  // takes a dragged bag that holds items
    INV_SLOT_FLAG_PLACE = 0x4,      // takes dragged items and bags for placing
    INV_SLOT_FLAG_DIMMED = 0x8,     // no background
    INV_SLOT_FLAG_BADGE_A = 0x20,
    INV_SLOT_FLAG_BADGE_B = 0x40,
    INV_SLOT_FLAG_WEAPON_HAND = 0x80,
    INV_SLOT_FLAG_LOCKED = 0x100,  // the item stays; no equip drops
    INV_SLOT_FLAG_NO_WORN = 0x200, // an occupied slot refuses an item that is equipped
    INV_SLOT_FLAG_HIGHLIGHT = 0x400,
    INV_SLOT_FLAG_STACK = 0x800,   // the stack count shows
    INV_SLOT_FLAG_LIFTED = 0x1000, // the item is being dragged
};

// Background pictures of the shared list: 0-9 and 14 equipment pieces, 10-12 bag-bar buttons.
enum : unsigned {
    INV_SLOT_BACKGROUND_BAG_SELECTED = 13,
    INV_SLOT_BACKGROUND_NONE = 15,
    INV_SLOT_BACKGROUND_SHOWN = 16, // drawn under an item as well
    INV_SLOT_BACKGROUND_CAPE = 17,
    INV_SLOT_BACKGROUND_GUILD_CAPE = 18,
};

// Notifications to the owner.
enum : unsigned {
    INV_SLOT_NOTIFY_BOOK_PAGE = FRAME_NOTIFY_EX, // the drag's InvSlotBookPage
    INV_SLOT_NOTIFY_CLICK,                       // Vec2: the release point in the owner's coordinates
    INV_SLOT_NOTIFY_DOUBLE_CLICK,                // Vec2: the point in the owner's coordinates
    INV_SLOT_NOTIFY_HOVER,                       // word: the slot's item; a drag rested over it
    INV_SLOT_NOTIFY_PLACE,                       // InvSlotPlace
    INV_SLOT_NOTIFY_EQUIP,                       // word: the item dropped for the slot's equipment
    INV_SLOT_NOTIFY_DRAG_ENDED,                  // none: a drag from the slot ended, dropped or not
};
struct InvSlotPlace {
    uint32_t itemId;
    uint32_t split; // Shift was held at the drop
};

// Drag types the slot knows (the type word of FrameDragSourceBegin); the others belong to other windows.
enum : unsigned {
    DRAG_TYPE_BOOK_PAGE = 1, // data: InvSlotBookPage
    DRAG_TYPE_ITEM = 5,      // data: the item id, as every type below
    DRAG_TYPE_BAG = 6,
    DRAG_TYPE_UPGRADE = 11,
    DRAG_TYPE_DYE = 12,
    DRAG_TYPE_ITEM_KIT = 13,
    DRAG_TYPE_SALVAGE_KIT = 14,
    DRAG_TYPE_USE_ITEM = 15,
};
struct InvSlotBookPage {
    uint32_t bookItemId;
    uint32_t page;
};

// Drop effects: a target's answer to a drag over it.
enum : unsigned {
    DROP_EFFECT_NONE = 0,
    DROP_EFFECT_UPGRADE = 2,
    DROP_EFFECT_PLACE = 3,
    DROP_EFFECT_EQUIP = 6,
    DROP_EFFECT_DYE = 7,
    DROP_EFFECT_SWALLOW = 8, // the drop arrives and does nothing
    DROP_EFFECT_SALVAGE_CHOICE = 11,
    DROP_EFFECT_SALVAGE = 12,
    DROP_EFFECT_APPLY_KIT = 13,
};

// Salvage, from the kit's tool kind (2, 3 and 6 are salvage kits) and the item's crafting formula and data flags.
// Plain: the item gives only its materials. The slot's answer to a salvage kit over an item that may be salvaged:
// DROP_EFFECT_NONE, _SALVAGE or _SALVAGE_CHOICE.
bool InvSalvageIsPlain(unsigned toolKind, unsigned formula, uint32_t dataFlags);
unsigned InvSalvageDropEffect(unsigned toolKind, unsigned formula, uint32_t dataFlags);
// What the in-game view does with the server's salvage offer for the item.
enum : unsigned {
    INV_SALVAGE_OFFER_CANCEL,        // the refusal text in the chat log; the salvage cancelled
    INV_SALVAGE_OFFER_MATERIALS,     // the materials at once
    INV_SALVAGE_OFFER_ASK_MATERIALS, // a confirmation before the materials
    INV_SALVAGE_OFFER_WINDOW,        // the salvage window
    INV_SALVAGE_OFFER_ASK_RARE,      // a confirmation for a rare item
};
unsigned InvSalvageGetOffer(unsigned toolKind, unsigned formula, uint32_t dataFlags);
