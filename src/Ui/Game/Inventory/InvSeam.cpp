// FIXME: the dye window and the heroes roster of the item and agent windows replace these. Until then the dye test
// takes the player's inventory for the controlled character's and the selector always offers the controlled
// character.
#include "Ui/Game/Inventory/InvSeam.h"

#include "Base/Rtl/Error.h"
#include "Char/Cli/CharCli.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Game/Inventory/InvSlot.h"

namespace {

constexpr uint32_t ITEM_DATA_NO_DYE = 0x200;
constexpr unsigned ITEM_TYPE_DYE = 10;

} // namespace

bool GmDyeCanDyeItem(uint32_t itemId) {
    if (!itemId || !ItemCliValidate(itemId)) return false;
    const ItemCliData& data = *ItemCliGetData(itemId);
    if ((data.flags & ITEM_DATA_NO_DYE) || data.type == ITEM_TYPE_DYE) return false;
    return InvIsPlayerInventory(ItemCliGetItemInventory(itemId));
}

unsigned GmPosseRosterEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == GM_POSSE_ROSTER_MSG_GET_AGENT) {
        ASSERT(result);
        *(uint32_t*)result = CharCliAgentGetControlled();
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}
