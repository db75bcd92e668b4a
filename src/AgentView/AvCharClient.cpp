/*
 * Passes the character views' questions about agents, players, classes and titles on to a client
 * object that is lent from outside. The wrappers hold no state of their own and return the
 * client's answer unchanged, except that CharClassInfo replaces a failed lookup with defaults.
 * AvSetCharClient has to run before the first of them is used.
 */
#include "AgentView/AvChar.h"
#include "Base/Rtl/Lend.h"

namespace IAgentView {

// Lent at start-up and kept across AvInit, so not in the views' context.
static TLend<IAvCharClient> s_client("IAvCharClient");

AvCharClassInfo CharClassInfo(uint32_t charClass) {
    const AvCharClassInfo none = {0, AV_LEVEL_NONE, 0, 0, false};
    AvCharClassInfo info = none;
    // The client may have written part of info before failing, so the whole record is reset and
    // the caller gets the defaults.
    if (!s_client->ClassGetInfo(charClass, &info)) info = none;
    return info;
}

uint32_t CharAgentModelValue(AgentId agent) {
    return s_client->AgentGetModelValue(agent);
}

uint32_t CharAgentModelPart(AgentId agent, unsigned slot) {
    return s_client->AgentGetModelPart(agent, slot);
}

uint32_t CharAgentModelPartExtra(AgentId agent, unsigned slot) {
    return s_client->AgentGetModelPartExtra(agent, slot);
}

bool CharAgentHasDisplay(AgentId agent) {
    return s_client->AgentHasDisplay(agent);
}

uint32_t CharAgentRelation(AgentId agent) {
    return s_client->AgentGetRelation(agent);
}

AgentId CharPlayerAgent(uint32_t player) {
    return s_client->PlayerGetAgent(player);
}

const char16_t* CharAgentName(AgentId agent) {
    return s_client->AgentGetName(agent);
}

bool CharMapMarker(uint32_t marker, uint32_t point[4]) {
    return s_client->GetMapMarker(marker, point);
}

const char16_t* CharPlayerNameOverride() {
    return s_client->PlayerNameOverride();
}

uint32_t CharPlayerTitleValue(uint32_t player) {
    return s_client->PlayerGetTitleValue(player);
}

const char16_t* CharTitleText(uint32_t value, bool altBody) {
    return s_client->TitleGetText(value, altBody);
}

bool CharPlayerTeamGroupHasOthers(uint32_t player) {
    return s_client->PlayerTeamGroupHasOthers(player);
}

uint32_t CharAgentEquippedItem(AgentId agent, unsigned slot) {
    return s_client->AgentGetEquippedItem(agent, slot);
}

// Unlike the queries above, this one reports a choice to the client and expects no answer.
void CharSendTarget(AgentId displayed, AgentId secondary) {
    s_client->SendTarget(displayed, secondary);
}

} // namespace IAgentView

void AvSetCharClient(IAvCharClient* client) {
    IAgentView::s_client.Set(client);
}
