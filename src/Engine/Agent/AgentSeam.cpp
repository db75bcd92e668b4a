/*
 * Turns calls to three of the agent engine's entry points into call log lines that carry the
 * argument, touching no world or clock.
 */
#include "Base/Rtl/CallLog.h"
#include "Engine/Agent/AgentLocal.h"

void AgentClearAll(bool update) {
    CallLogAdd("AgentClearAll %d", update);
}

void AgentAdvanceTime(unsigned elapsedMs) {
    CallLogAdd("AgentAdvanceTime %u", elapsedMs);
}

// Only presence is logged, so the line never varies with a pointer value.
void AgentSetConnection(MsgConn* connection) {
    CallLogAdd("AgentSetConnection %s", connection ? "set" : "none");
}

// FIXME: the position history that steers the displayed world.
void IAgent::TrackAdd(IAgent::AgContext*, AgentId) {}
void IAgent::TrackRemove(IAgent::AgContext*, AgentId) {}
void IAgent::TrackNote(IAgent::AgContext*, IAgent::AgAgent*) {}
