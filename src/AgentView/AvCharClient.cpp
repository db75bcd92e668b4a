#include "AgentView/AvChar.h"

namespace IAgentView {

// Lent before AvInit and kept across it, so a plain pointer rather than the views' context.
static const AvCharClient* s_client;

AvCharClassInfo CharClassInfo(uint32_t charClass) {
    const AvCharClassInfo none = {0, AV_LEVEL_NONE, 0, 0, false};
    AvCharClassInfo info = none;
    if (s_client && s_client->classGetInfo && !s_client->classGetInfo(charClass, &info)) info = none;
    return info;
}

uint32_t CharAgentModelValue(AgentId agent) {
    return s_client && s_client->agentGetModelValue ? s_client->agentGetModelValue(agent) : 0;
}

uint32_t CharAgentModelPart(AgentId agent, unsigned slot) {
    return s_client && s_client->agentGetModelPart ? s_client->agentGetModelPart(agent, slot) : 0;
}

uint32_t CharAgentModelPartExtra(AgentId agent, unsigned slot) {
    return s_client && s_client->agentGetModelPartExtra ? s_client->agentGetModelPartExtra(agent, slot) : 0;
}

bool CharAgentHasDisplay(AgentId agent) {
    return s_client && s_client->agentHasDisplay && s_client->agentHasDisplay(agent);
}

uint32_t CharAgentRelation(AgentId agent) {
    return s_client && s_client->agentGetRelation ? s_client->agentGetRelation(agent) : 0;
}

AgentId CharPlayerAgent(uint32_t player) {
    return s_client && s_client->playerGetAgent ? s_client->playerGetAgent(player) : 0;
}

} // namespace IAgentView

void AvSetCharClient(const AvCharClient* client) {
    IAgentView::s_client = client;
}
