#include "Engine/Agent/AgentLocal.h"

using namespace IAgent;

// FIXME: map obstacles and contact between agents; until they are built the checks find nothing ahead.
bool IAgent::ObstacleUpdate(AgAgent* agent, unsigned, const AgentPoint&) {
    agent->m_timeObstacleEvent = 0;
    return false;
}

bool IAgent::ContactUpdate(AgAgent* agent, unsigned, const AgentPoint&, bool, bool) {
    agent->m_timeRadiusEvent = 0;
    return false;
}

void IAgent::NeighbourUpdate(AgAgent*, unsigned, const AgentPoint&, bool, bool) {}

// FIXME: the map's walkable area.
bool IAgent::MapIsPointWalkable(const AgentPoint&) {
    return true;
}
