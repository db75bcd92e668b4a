// What the inventory windows ask of the item and agent windows that have not been built yet.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// Whether the player may dye the item: not itself a dye, its data allow it, and it lies in the controlled
// character's inventory.
bool GmDyeCanDyeItem(uint32_t itemId);

// Equipment-slot masks: bit n is equipment slot n; bits 0 and 1 the weapon hands, 2 to 8 the armour.
constexpr uint32_t EQUIP_MASK_ALL = 0x1FF;
bool GmItemEquipMaskHasArmor(uint32_t equipMask); // a mask within EQUIP_MASK_ALL
// The character whose inventory it is: the controlled one for the player's, a hero for a hero's, else 0.
uint32_t GmItemGetInventoryAgent(uint32_t inventoryId); // not 0
// The inventory holding a character's equipment: the player's for the controlled character, a hero's own, else 0.
uint32_t GmItemGetAgentEquipment(uint32_t agentId); // not 0
// Asks the server to move the equipped item of the slot of the controlled character or one of its heroes into a
// position of one of the player's bags (255: the first free one).
void GmItemUnequip(uint32_t agentId, unsigned equipSlot, unsigned bagSlot, unsigned position);

// The hero selector: message 84 answers the agent chosen (an AgentId); notification 7 (data: the agent) when the
// player picks one.
constexpr unsigned GM_POSSE_ROSTER_MSG_GET_AGENT = FRAME_MSG_EX;
constexpr unsigned GM_POSSE_ROSTER_NOTIFY_PICKED = FRAME_NOTIFY_EX;
unsigned GmPosseRosterEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
// The portrait doll: message 98 shows an agent.
constexpr unsigned GM_AGENT_DOLL_MSG_SET_AGENT = FRAME_MSG_EX + 14;
unsigned GmAgentDollProc(const FrameMsgHdr* hdr, void* data, void* result);
// The gold display: style 0x8000 the carried gold, 0x10000 the stored gold; without either, the amount message 84
// sets (a price).
enum : unsigned {
    GM_GOLD_STYLE_CARRIED = 0x8000,
    GM_GOLD_STYLE_STORED = 0x10000,
};
constexpr unsigned GM_GOLD_MSG_SET_AMOUNT = FRAME_MSG_EX;
unsigned GmGoldProc(const FrameMsgHdr* hdr, void* data, void* result);
