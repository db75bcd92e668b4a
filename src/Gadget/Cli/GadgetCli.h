// The gadget client: the server's gadget types and the client records of gadget agents (levers, doors, shrines,
// chests), whose views, props and windows follow the server's gadget messages. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Agent/Agent.h"
#include "Engine/Gr/Gr.h"

constexpr unsigned VD_AGENTDEF_GADGET = 2;
constexpr uint32_t GADGET_TYPES_MAX = 65536; // type ids from the server lie below
constexpr uint32_t GADGET_TYPE_HIDDEN = 0x1;

struct GadgetCliType {
    uint32_t value;  // the model file of the type's views
    uint32_t hidden; // bit 0: agents of the type get no view; bits 0x2 and 0x4: the views are selectable
    uint32_t kind;   // the views' scale in percent
    char16_t* name;  // null: none
};

// UI_MSG_GADGET_NOTICE's payload.
struct GadgetCliNotice {
    uint32_t kind;
    const char16_t* text;
};
// UI_MSG_NPC_INTERACT_OPEN's payload when a gadget opens it: laid out as the character client's CharNpcInteract,
// kind 0 naming a gadget.
struct GadgetCliInteract {
    uint32_t kind;        // 0
    uint32_t value;       // the gadget's agent
    const char16_t* text; // null: no text came
};

// Start-up: the gadget context's constructor and destructor for its property slot.
void GadgetCliRegisterContext();
// The gadget records as the agent views read them (AvSetGadgetClient).
class IAvGadgetClient;
IAvGadgetClient* GadgetCliGetViewClient();
const GadgetCliType* GadgetCliGetType(uint32_t typeId); // the id must be in the table
const char16_t* GadgetCliGetName(AgentId agent);        // the agent must be a gadget
// The texture callback of team-coloured props: the team's cape, else its colour.
void GadgetCliDrawTeamTexture(HGrTexture texture, uint32_t teamToken, bool withCape);
