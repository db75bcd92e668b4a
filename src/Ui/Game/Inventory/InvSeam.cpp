// FIXME: the dye window, the item operations, the gold display, the portrait doll and the heroes roster of the item
// and agent windows replace these. Until then the dye test takes the player's inventory for the controlled
// character's, the unequip request plays no sound, the selector always offers the controlled character, the doll
// draws nothing and the gold display is the amount's text.
#include "Ui/Game/Inventory/InvSeam.h"

#include "Base/Rtl/Error.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlText.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Game/Inventory/InvSlot.h"

namespace {

constexpr uint32_t ITEM_DATA_NO_DYE = 0x200;
constexpr unsigned ITEM_TYPE_DYE = 10;

const HeroEntry* HeroByInventory(uint32_t inventoryId) {
    unsigned iterator = 0;
    while (const HeroEntry* hero = CharCliEnumHeroes(&iterator))
        if (hero->inventory == inventoryId) return hero;
    return nullptr;
}

void ShowGold(FrameId frameId, unsigned style) {
    if (!ItemCliHasPlayerInventory()) return CtlTextSetText(frameId, u"");
    uint32_t gold = style & GM_GOLD_STYLE_STORED ? ItemCliGetStorageGold() : ItemCliGetGold();
    CtlTextSetCodedText(frameId, ItemCliGetGoldText(gold, false));
}

} // namespace

bool GmDyeCanDyeItem(uint32_t itemId) {
    if (!itemId || !ItemCliValidate(itemId)) return false;
    const ItemCliData& data = *ItemCliGetData(itemId);
    if ((data.flags & ITEM_DATA_NO_DYE) || data.type == ITEM_TYPE_DYE) return false;
    return InvIsPlayerInventory(ItemCliGetItemInventory(itemId));
}

bool GmItemEquipMaskHasArmor(uint32_t equipMask) {
    if (equipMask != (equipMask & EQUIP_MASK_ALL)) FATAL("equipMask == (equipMask & EQUIP_MASK_ALL)");
    return equipMask & 0x1FC;
}

uint32_t GmItemGetInventoryAgent(uint32_t inventoryId) {
    if (!inventoryId) FATAL("inventoryId");
    if (InvIsPlayerInventory(inventoryId)) return CharCliAgentGetControlled();
    const HeroEntry* hero = HeroByInventory(inventoryId);
    return hero ? hero->agent : 0;
}

uint32_t GmItemGetAgentEquipment(uint32_t agentId) {
    if (!agentId) FATAL("agentId");
    if (agentId == CharCliAgentGetControlled()) return ItemCliHasPlayerInventory() ? ItemCliGetPlayerInventory() : 0;
    const HeroEntry* hero = CharCliHeroGetByAgent(agentId);
    return hero ? hero->inventory : 0;
}

void GmItemUnequip(uint32_t agentId, unsigned equipSlot, unsigned bagSlot, unsigned position) {
    uint32_t bagId = ItemCliHasPlayerInventory() ? ItemCliGetBagId((int)bagSlot) : 0;
    if (agentId && agentId == CharCliAgentGetControlled())
        CharCliSendCommand79(equipSlot, bagId, position);
    else if (CharCliHeroGetByAgent(agentId))
        CharCliSendCommand80(agentId, equipSlot, bagId, position);
    else
        FATAL("No valid case for switch variable 'agentId'");
}

unsigned GmPosseRosterEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == GM_POSSE_ROSTER_MSG_GET_AGENT) {
        ASSERT(result);
        *(uint32_t*)result = CharCliAgentGetControlled();
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

unsigned GmAgentDollProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == GM_AGENT_DOLL_MSG_SET_AGENT) return 0;
    return FrameDefProc(hdr, data, result);
}

unsigned GmGoldProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = CtlTextProc;
        *create.baseCreateParam = 0;
        break;
    }
    case FRAME_MSG_CREATE: {
        unsigned answer = FrameDefProc(header, data, result);
        if (!(hdr.style & (GM_GOLD_STYLE_CARRIED | GM_GOLD_STYLE_STORED))) return answer;
        FrameRegisterMsg(hdr.frameId,
                         hdr.style & GM_GOLD_STYLE_STORED ? UI_MSG_STORAGE_GOLD_CHANGED : UI_MSG_GOLD_CHANGED);
        ShowGold(hdr.frameId, hdr.style);
        return answer;
    }
    case GM_GOLD_MSG_SET_AMOUNT:
        CtlTextSetCodedText(hdr.frameId, ItemCliGetGoldText((unsigned)(uintptr_t)data, false));
        return 0;
    case UI_MSG_GOLD_CHANGED:
    case UI_MSG_STORAGE_GOLD_CHANGED: ShowGold(hdr.frameId, hdr.style); break;
    }
    return FrameDefProc(header, data, result);
}
