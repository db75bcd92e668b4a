// The item operations the windows share: equipment-slot masks, which character an inventory belongs to, the equip,
// move-or-split and unequip requests, and the stack split dialog that asks how many items of a stack to move.
// UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

// Equipment-slot masks: bit n is equipment slot n; bits 0 and 1 the weapon hands, 2 to 8 the armour.
constexpr uint32_t EQUIP_MASK_ALL = 0x1FF;
bool GmItemEquipMaskHasArmor(uint32_t equipMask); // a mask within EQUIP_MASK_ALL
bool GmItemEquipMaskHasWeapon(uint32_t equipMask);
// The character whose inventory it is: the controlled one for the player's, a hero for a hero's, else 0.
// Also called GmItemGetInventoryCharacter.
uint32_t GmItemGetInventoryAgent(uint32_t inventoryId); // not 0
// The inventory holding a character's equipment: the player's for the controlled character, a hero's own, else 0.
uint32_t GmItemGetAgentEquipment(uint32_t agentId); // not 0
// Asks the server to equip the item on the controlled character or one of its heroes.
void GmItemEquip(uint32_t sourceItemId, uint32_t targetAgentId);
// Asks the server to move a quantity of an item into a position of one of the player's bags (255: the first free
// one): a part of a stack splits, a whole one moves, an equipped item is taken off. A bag in use and an item the
// client no longer holds are left alone.
// Also called GmItemMoveToBag.
void GmItemMove(uint32_t sourceItemId, unsigned quantity, unsigned targetBag, unsigned targetSlot);
// Asks the server to move the equipped item of the slot of the controlled character or one of its heroes into a
// position of one of the player's bags (255: the first free one).
// Also called GmItemUnequipToBag.
void GmItemUnequip(uint32_t agentId, unsigned equipSlot, unsigned bagSlot, unsigned position);

// The stack split dialog; create parameter a GmItemSplitCreate (a stack of two or more). Message 84 answers the
// target {bag, slot} the owner stored with 85. Notification 7 {item, count} to the owner on OK, after which it
// destroys itself; it goes when its item leaves the bag.
struct GmItemSplitCreate {
    uint32_t itemId;
    const CodedString* okLabel;
    const CodedString* prompt;
};
struct GmItemSplitTarget {
    uint32_t bag, slot;
};
struct GmItemSplitNotify {
    uint32_t itemId, count;
};
enum : unsigned {
    GM_ITEM_SPLIT_CHILD_PROMPT = 0,
    GM_ITEM_SPLIT_CHILD_EDIT = 1,
    GM_ITEM_SPLIT_CHILD_SPINNER = 2,
    GM_ITEM_SPLIT_CHILD_OK = 3,
    GM_ITEM_SPLIT_CHILD_MAX = 4,
    GM_ITEM_SPLIT_CHILD_CANCEL = 5,
};
enum : unsigned {
    GM_ITEM_SPLIT_MSG_GET_TARGET = FRAME_MSG_EX,
    GM_ITEM_SPLIT_MSG_SET_TARGET = FRAME_MSG_EX + 1,
};
constexpr unsigned GM_ITEM_SPLIT_NOTIFY_OK = FRAME_NOTIFY_EX;
unsigned GmItemSplitProc(const FrameMsgHdr* hdr, void* data, void* result);
