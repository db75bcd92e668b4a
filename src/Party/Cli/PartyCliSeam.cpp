// The agent view, the chat log and the character module are reached through these seams until their modules can be
// linked here; each call adds a call-log line.
#include "Base/Rtl/CallLog.h"
#include "Party/Cli/PartyCliLocal.h"

namespace PartySeam {

void AvRefreshPartyState(uint32_t agentId) {
    CallLogAdd("AvRefreshPartyState %u", agentId);
}
void AvRefreshPartyStateAll() {
    CallLogAdd("AvRefreshPartyStateAll");
}
void CommCliShowCodedText(const char16_t*, unsigned channel) {
    CallLogAdd("CommCliShowCodedText %u", channel);
}
uint32_t CharCliPlayerGetAgent(uint32_t) {
    return 0;
}

} // namespace PartySeam
