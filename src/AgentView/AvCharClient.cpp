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

const char16_t* CharAgentName(AgentId agent) {
    return s_client && s_client->agentGetName ? s_client->agentGetName(agent) : nullptr;
}

bool CharMapMarker(uint32_t marker, uint32_t point[4]) {
    return s_client && s_client->getMapMarker && s_client->getMapMarker(marker, point);
}

const char16_t* CharPlayerNameOverride() {
    return s_client && s_client->playerNameOverride ? s_client->playerNameOverride() : nullptr;
}

uint32_t CharPlayerTitleValue(uint32_t player) {
    return s_client && s_client->playerGetTitleValue ? s_client->playerGetTitleValue(player) : 0;
}

const char16_t* CharTitleText(uint32_t value, bool altBody) {
    return s_client && s_client->titleGetText ? s_client->titleGetText(value, altBody) : nullptr;
}

bool CharPlayerTeamGroupHasOthers(uint32_t player) {
    return s_client && s_client->playerTeamGroupHasOthers && s_client->playerTeamGroupHasOthers(player);
}

uint32_t CharAgentEquippedItem(AgentId agent, unsigned slot) {
    return s_client && s_client->agentGetEquippedItem ? s_client->agentGetEquippedItem(agent, slot) : 0;
}

} // namespace IAgentView

void AvSetCharClient(const AvCharClient* client) {
    IAgentView::s_client = client;
}
