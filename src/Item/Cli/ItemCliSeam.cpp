// FIXME: the item agents, item timers, item file table and market, and the agent view's item views have not
// landed; their calls are recorded in the call log.
#include "Base/Rtl/CallLog.h"
#include "Item/Cli/ItemCliLocal.h"

void ItemCliSeamRegisterAgentFactory() {
    CallLogAdd("ItemCliRegisterAgentFactory");
}

void ItemCliSeamUnassign(ItemClient::CItem* item) {
    CallLogAdd("ItemCliUnassign %u", item->itemId);
    item->internalFlags &= (uint8_t)~ITEM_FLAG_INTERNAL_ASSIGNED;
}

void ItemCliSeamItemViewRefresh(uint32_t agentId) {
    CallLogAdd("AvItemViewRefresh %u", agentId);
}

void ItemCliSeamFileAdd(ItemId itemId, uint32_t fileId) {
    CallLogAdd("ItemCliFileAdd %u %u", itemId, fileId);
}

void ItemCliSeamFileTableClear() {
    CallLogAdd("ItemCliFileTableClear");
}

void ItemCliSeamFileTableTrack() {
    CallLogAdd("ItemCliFileTableTrack");
}

void ItemCliSeamMarketClear() {
    CallLogAdd("ItemCliMarketClear");
}
