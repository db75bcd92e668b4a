#include "Base/Rtl/CallLog.h"
#include "Engine/Agent/Agent.h"

void AgentClearAll(bool update) {
    CallLogAdd("AgentClearAll %d", update);
}

void AgentAdvanceTime(unsigned elapsedMs) {
    CallLogAdd("AgentAdvanceTime %u", elapsedMs);
}

void AgentSetConnection(MsgConn* connection) {
    CallLogAdd("AgentSetConnection %s", connection ? "set" : "none");
}
