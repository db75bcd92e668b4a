// The gadget types, the gadget agents' records and their views.
#include <new>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Composite/Composite.h"
#include "Const/ConstColor.h"
#include "Engine/Gr/GrTexture.h"
#include "Gadget/Cli/GadgetCliLocal.h"
#include "Mission/Cli/MissionCli.h"

namespace {

constexpr unsigned kAgentDefInert = 3;

// A gadget agent's view exists only for a visible gadget whose view the agent views made.
bool HasView(AgentId agent) {
    return AvGetType(agent) == AV_TYPE_GADGET;
}

// The record belongs to the agent: GadgetCliCreateAgent allocates it and the destroy notice frees
// it with its name. The view is removed first, while the name it can ask for still exists.
void AgentProc(const AgentNotify* notify) {
    GadgetCliAgent* record = (GadgetCliAgent*)notify->object;
    if (notify->type == AGENT_NOTIFY_CREATE) {
        if (!record->hidden) AvCreateGadgetView(record->agent, record->typeId);
    } else if (notify->type == AGENT_NOTIFY_DESTROY) {
        if (!record->hidden && HasView(record->agent)) AvRemoveGadgetView(record->agent);
        MemFree(record->name);
        MemFree(record);
    }
}

void InertProc(const AgentNotify*) {}

void GadgetCliCreateAgent(AgentId agent, unsigned typeId, unsigned, AgentNotifyProc* callback, void** object, float*,
                          unsigned*) {
    GadgetCliContext* c = GadgetCliContextGet();
    GadgetCliAgent* record = (GadgetCliAgent*)ALLOCZERO(sizeof(GadgetCliAgent));
    record->agent = agent;
    record->typeId = typeId;
    // A type no message named is outside the protocol: such a gadget is shown as a hidden one.
    if (typeId < c->types.Count()) {
        // Copied once, so a later change of the type does not reach gadgets that already exist.
        // Type flags 6 give 0 and a view; 7 gives 1 and none.
        record->hidden = c->types[typeId].hidden & GADGET_TYPE_HIDDEN; // the other bits are the views' flags
    } else {
        LogMsgA(LOG_TYPE_ERROR, "Gadget: agent %u of unknown type %u hidden", agent, typeId);
        record->hidden = 1;
    }
    *callback = AgentProc;
    *object = record;
}

void CreateInert(AgentId, unsigned, unsigned, AgentNotifyProc* callback, void** object, float*, unsigned*) {
    *callback = InertProc;
    *object = nullptr;
}

// The views' questions: a type's value is its model file, its hidden word the flags and its kind the scale.
bool ViewData(uint32_t typeId, AvGadgetData* data) {
    const GadgetCliContext* c = GadgetCliContextGet();
    // On false the caller's data is left as it was.
    if (typeId >= c->types.Count()) return false;
    const GadgetCliType& type = c->types[typeId];
    *data = {type.value, type.hidden, type.kind};
    return true;
}

const char16_t* ViewName(AgentId agent) {
    unsigned def;
    void* object;
    // GadgetCliGetName asserts that the agent is a gadget, so other agents are turned away here
    // with null.
    return AgentGetDef(agent, &def, &object) && def == VD_AGENTDEF_GADGET ? GadgetCliGetName(agent) : nullptr;
}

class CViewClient final : public IAvGadgetClient {
public:
    bool GetData(uint32_t typeId, AvGadgetData* data) override { return ViewData(typeId, data); }
    const char16_t* GetName(AgentId agent) override { return ViewName(agent); }
};
// Holds no state: each question looks up the current context, so one object serves them all.
CViewClient s_viewClient;

void* ContextCreate() {
    GadgetCliRegisterAgents();
    GadgetCliContext* c = new (ALLOCZERO(sizeof(GadgetCliContext))) GadgetCliContext();
    // The type messages extend the table one entry at a time, hence the larger growth step.
    c->types.SetGrowthStep(16);
    return c;
}

void ContextDestroy(void* value) {
    GadgetCliContext* c = (GadgetCliContext*)value;
    // The names are plain pointers made by StrDup, which the array's destructor does not free.
    for (unsigned i = c->types.Count(); i--;)
        MemFree(c->types[i].name);
    c->~GadgetCliContext();
    MemFree(c);
}

} // namespace

void GadgetCliRegisterAgents() {
    AgentDefSetFactory(VD_AGENTDEF_GADGET, GadgetCliCreateAgent);
    AgentDefSetFactory(kAgentDefInert, CreateInert);
}

GadgetCliContext* GadgetCliContextGet() {
    // The property slot must already hold a context; ContextCreate fills it.
    GadgetCliContext* c = (GadgetCliContext*)PropGet(PROP_SLOT_GADGET);
    ASSERT(c);
    return c;
}

void GadgetCliRegisterContext() {
    PropRegisterCreate(PROP_SLOT_GADGET, ContextCreate);
    PropRegisterDestroy(PROP_SLOT_GADGET, ContextDestroy);
}

IAvGadgetClient* GadgetCliGetViewClient() {
    return &s_viewClient;
}

// The pointer leads into the growing type array, so it must not be kept across a type message that
// can extend it.
const GadgetCliType* GadgetCliGetType(uint32_t typeId) {
    GadgetCliContext* c = GadgetCliContextGet();
    ASSERT(typeId < c->types.Count());
    return &c->types[typeId];
}

// The agent's own name wins over its type's; null means that neither has one.
const char16_t* GadgetCliGetName(AgentId agent) {
    unsigned def;
    void* object;
    ASSERT(AgentGetDef(agent, &def, &object));
    ASSERT(def == VD_AGENTDEF_GADGET);
    const GadgetCliAgent* record = (const GadgetCliAgent*)object;
    if (record->name) return record->name;
    GadgetCliContext* c = GadgetCliContextGet();
    // Agents of unknown type exist as hidden gadgets, so the id is checked again. If the table has
    // grown past it since, the type's name is found.
    return record->typeId < c->types.Count() ? c->types[record->typeId].name : nullptr;
}

// A cape is drawn only if asked for and present, and the team colour goes with it. Otherwise the
// texture is tinted, and colour 0 leaves it unchanged.
void GadgetCliDrawTeamTexture(HGrTexture texture, uint32_t teamToken, bool withCape) {
    // The token is checked before it is used to look up the party, whose colour and cape are what
    // gets drawn.
    if (!MissionCliValidateTeam(teamToken)) {
        LogMsgA(LOG_TYPE_ERROR, "Gadget: team texture of unknown team %u", teamToken);
        return;
    }
    uint32_t party = MissionCliGetTeamPartyId(teamToken, 0);
    uint32_t color = MissionCliGetPartyTeamColor(party);
    const GuildCape* cape = MissionCliGetPartyTeamCape(party);
    if (withCape && cape) return CompositeBlitCape(texture, 0, cape, color);
    if (!color) return;
    float tint[5];
    ConstColorGetTeamTint(color, tint);
    GrTextureAdjustColor(texture, tint[0], tint[1], tint[2], tint[3], tint[4]);
}
