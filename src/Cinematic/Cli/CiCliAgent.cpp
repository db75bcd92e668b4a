// The agent the server creates for a cinematic (agent definition 5): the client only keeps its id.
#include "Base/Rtl/Log.h"
#include "Cinematic/Cli/CinematicCliLocal.h"

namespace {

void AgentEvent(const AgentNotify* notify) {
    CinematicCliContext* c = CinematicCliContextGet();
    if (notify->type == AGENT_NOTIFY_CREATE)
        c->cinematicAgent = notify->agent;
    else if (notify->type == AGENT_NOTIFY_DESTROY)
        c->cinematicAgent = 0;
}

void AgentFactory(AgentId agent, unsigned defData, unsigned, AgentNotifyProc* callback, void** object, float*,
                  unsigned*) {
    // The server sends no data with a cinematic agent; what it sends anyway is of no use here.
    if (defData) LogMsgA(LOG_TYPE_ERROR, "Cinematic: agent %u with data %u", agent, defData);
    CinematicCliContextGet()->cinematicAgent = agent;
    *callback = AgentEvent;
    *object = nullptr;
}

} // namespace

void CinematicCliRegisterAgent() {
    AgentDefSetFactory(CINE_AGENTDEF, AgentFactory);
}
