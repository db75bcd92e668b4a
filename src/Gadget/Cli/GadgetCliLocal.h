// The gadget client's context and records.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Gadget/Cli/GadgetCli.h"
#include "Guild/Cli/GuildCli.h"

enum : unsigned {
    GAME_SRV_MSG_GADGET_FIRST = 262,
};
// The characters (terminator included) that messages 266 may collect before a 267; past it a piece is refused.
constexpr unsigned GADGET_TEXT_LIMIT = 1u << 16;

enum : uint32_t {
    GADGET_STATE_OPEN = 0x1,
    GADGET_STATE_BIT5 = 0x20,
};

struct GadgetCliAgent {
    AgentId agent;
    uint32_t hidden;
    uint32_t typeId;
    uint32_t state;
    char16_t* name;
};

struct GadgetCliContext {
    TArray<GadgetCliType> types;
    TArray<char16_t> text; // messages 266 collect here for the next 267; terminated when not empty
    uint32_t refusedMsgs;  // bit n: a refusal of message GAME_SRV_MSG_GADGET_FIRST + n was logged
};

GadgetCliContext* GadgetCliContextGet();
// The factories of agent definitions 2 and 3.
void GadgetCliRegisterAgents();
