// FIXME: the dye window is not built; its GmDyeCanDyeItem (through GmItemGetInventoryAgent) replaces this one,
// which takes the player's inventory for the controlled character's.
#include "Ui/Game/Inventory/InvSeam.h"

#include "Item/Cli/ItemCli.h"

namespace {

constexpr uint32_t ITEM_DATA_NO_DYE = 0x200;
constexpr unsigned ITEM_TYPE_DYE = 10;

} // namespace

bool GmDyeCanDyeItem(uint32_t itemId) {
    if (!itemId || !ItemCliValidate(itemId)) return false;
    const ItemCliData& data = *ItemCliGetData(itemId);
    if ((data.flags & ITEM_DATA_NO_DYE) || data.type == ITEM_TYPE_DYE) return false;
    uint32_t inventory = ItemCliGetItemInventory(itemId);
    return inventory && ItemCliHasPlayerInventory() && inventory == ItemCliGetPlayerInventory();
}
