// FIXME: the agent view's item views have not landed; their calls are recorded in the call log.
#include "Base/Rtl/CallLog.h"
#include "Item/Cli/ItemCliLocal.h"

void ItemCliSeamItemViewRefresh(uint32_t agentId) {
    CallLogAdd("AvItemViewRefresh %u", agentId);
}

void ItemCliSeamItemViewCreate(uint32_t agentId, ItemId itemId, uint32_t assignee) {
    CallLogAdd("AvCreateItemView %u %u %u", agentId, itemId, assignee);
}

void ItemCliSeamItemViewRelease(uint32_t agentId) {
    CallLogAdd("AvReleaseItemView %u", agentId);
}

void ItemCliSeamItemViewClearAssignee(uint32_t agentId) {
    CallLogAdd("AvItemViewClearAssignee %u", agentId);
}

void ItemCliSeamItemViewSetState(uint32_t agentId, uint32_t state) {
    CallLogAdd("AvItemViewSetState %u %u", agentId, state);
}

void ItemCliSeamAgentEvent(uint32_t value, uint32_t agentId) {
    CallLogAdd("AvItemAgentEvent %u %u", value, agentId);
}
