// The item operations the windows share.
#include "Ui/Game/Items/GmItemHelpers.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Ui.h"

namespace {

// Turns the windows' item requests into client commands. The lookups map an inventory to its
// character and back, covering the controlled character and the heroes. GmItemMove sorts a request
// by the item's present place and either moves, splits, takes off a bag, or finds the wearer and
// hands over to GmItemUnequip. Equipping and unequipping each pick one command for the controlled
// character and another for a hero.
constexpr uint32_t SOUND_EQUIP = 160718, SOUND_UNEQUIP = 160720;

// Walks the heroes until one matches, and returns null if none owns the inventory.
const HeroEntry* HeroByInventory(uint32_t inventoryId) {
    unsigned iterator = 0;
    while (const HeroEntry* hero = CharCliEnumHeroes(&iterator))
        if (hero->inventory == inventoryId) return hero;
    return nullptr;
}

// Asks first whether there is a player inventory at all; without one, no id matches.
bool IsPlayerInventory(uint32_t inventoryId) {
    return ItemCliHasPlayerInventory() && ItemCliGetPlayerInventory() == inventoryId;
}

} // namespace

bool GmItemEquipMaskHasArmor(uint32_t equipMask) {
    // A bit outside the nine slots is fatal: 0x200 masked with 0x1FF gives 0, which differs from
    // 0x200.
    if (equipMask != (equipMask & EQUIP_MASK_ALL)) FATAL("equipMask == (equipMask & EQUIP_MASK_ALL)");
    // 0x1FC is 0x1FF without the two weapon bits, so a mask of 4 counts as armour while a mask of
    // 3 does not.
    return equipMask & 0x1FC;
}

bool GmItemEquipMaskHasWeapon(uint32_t equipMask) {
    if (equipMask != (equipMask & EQUIP_MASK_ALL)) FATAL("equipMask == (equipMask & EQUIP_MASK_ALL)");
    return equipMask & 3;
}

uint32_t GmItemGetInventoryAgent(uint32_t inventoryId) {
    if (!inventoryId) FATAL("inventoryId");
    if (IsPlayerInventory(inventoryId)) return CharCliAgentGetControlled();
    const HeroEntry* hero = HeroByInventory(inventoryId);
    return hero ? hero->agent : 0;
}

// The reverse of GmItemGetInventoryAgent. An agent that is neither the controlled character nor a
// hero gives 0, as does a controlled character without an inventory.
uint32_t GmItemGetAgentEquipment(uint32_t agentId) {
    if (!agentId) FATAL("agentId");
    if (agentId == CharCliAgentGetControlled()) return ItemCliHasPlayerInventory() ? ItemCliGetPlayerInventory() : 0;
    const HeroEntry* hero = CharCliHeroGetByAgent(agentId);
    return hero ? hero->inventory : 0;
}

void GmItemEquip(uint32_t sourceItemId, uint32_t targetAgentId) {
    ASSERT(sourceItemId);
    ASSERT(targetAgentId);
    // The sound plays as the request is made, without waiting for an answer from the server.
    UiPlaySoundFile(SOUND_EQUIP);
    if (targetAgentId == CharCliAgentGetControlled())
        CharCliSendCommand48(sourceItemId);
    else if (CharCliHeroGetByAgent(targetAgentId))
        CharCliSendCommand49(targetAgentId, sourceItemId);
    else
        FATAL("No valid case for switch variable 'targetAgentId'");
}

void GmItemMove(uint32_t sourceItemId, unsigned quantity, unsigned targetBag, unsigned targetSlot) {
    ASSERT(sourceItemId);
    ASSERT(quantity);
    ASSERT(targetBag < ITEM_BAG_SLOTS);
    // The server may have taken the item while it was being dragged.
    if (!ItemCliValidate(sourceItemId) || !ItemCliGetItemInventory(sourceItemId)) return;
    uint32_t bagSlot, bagItems;
    ItemCliGetBagInfo(sourceItemId, &bagSlot, &bagItems);
    // A bag slot other than ITEM_BAG_SLOTS means that the item is itself a bag in use; while it
    // holds items it stays where it is.
    if (bagSlot != ITEM_BAG_SLOTS && bagItems) return;
    unsigned equipSlot = ItemCliGetEquipSlot(sourceItemId);
    // ITEM_EQUIP_SLOTS is the answer for an item that is not worn, so from here on it is either a
    // bag or an ordinary item.
    if (equipSlot == ITEM_EQUIP_SLOTS) {
        if (bagSlot != ITEM_BAG_SLOTS) return ItemCliUnequipBag(sourceItemId, (int)targetBag, targetSlot);
        // From a stack of 20, a quantity of 20 moves the item as it is, while 5 splits it.
        if (quantity == ItemCliGetQuantity(sourceItemId)) {
            ItemCliMove(sourceItemId, (int)targetBag, targetSlot);
            return;
        }
        ItemCliSplit(sourceItemId, quantity, (int)targetBag, targetSlot);
        return;
    }
    // A worn item can only be taken off whole.
    ASSERT_TEXT(quantity == ItemCliGetQuantity(sourceItemId), "quantity == sourceQuantityTotal");
    uint32_t inventory = ItemCliGetItemInventory(sourceItemId);
    // An inventory id of 0 is fatal in GmItemGetInventoryAgent, so it is caught here and ends in
    // the log message below.
    uint32_t sourceAgentId = inventory ? GmItemGetInventoryAgent(inventory) : 0;
    if (!sourceAgentId) return LogMsgA(LOG_TYPE_ERROR, "GmItemMove: equipped item %u of no character", sourceItemId);
    GmItemUnequip(sourceAgentId, equipSlot, targetBag, targetSlot);
}

void GmItemUnequip(uint32_t agentId, unsigned equipSlot, unsigned bagSlot, unsigned position) {
    UiPlaySoundFile(SOUND_UNEQUIP);
    // The bag is looked up in the player's inventory even when a hero wears the item, so a hero's
    // equipment goes to the player's bags.
    uint32_t bagId = ItemCliHasPlayerInventory() ? ItemCliGetBagId((int)bagSlot) : 0;
    // The test for 0 keeps an empty agent id from matching when no character is controlled.
    if (agentId && agentId == CharCliAgentGetControlled())
        CharCliSendCommand79(equipSlot, bagId, position);
    else if (CharCliHeroGetByAgent(agentId))
        CharCliSendCommand80(agentId, equipSlot, bagId, position);
    else
        FATAL("No valid case for switch variable 'agentId'");
}
