// The agent engine.
// FIXME: the agent engine is not built yet; its calls are recorded in the call log.
#pragma once

void AgentClearAll(bool update); // removes every agent; true runs an agent update first
void AgentAdvanceTime(unsigned elapsedMs);
struct MsgConn;
// The game connection for the agents' messages; null once it ended.
void AgentSetConnection(MsgConn* connection);
