// The pet commander: one pet's portrait, health bar and effects, and three AI mode buttons; mode 0 also locks the
// pet onto the player's target and, pressed again on that target, releases it. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// Create parameter: a pointer to the pet's agent id. Message 84 answers the pet (result word).
struct GmPetCommanderParam {
    uint32_t petAgentId;
};
constexpr unsigned GM_PET_COMMANDER_MSG_GET_PET = FRAME_MSG_EX;

enum : unsigned {
    GM_PET_COMMANDER_CHILD_MODE_0 = 0, // modes 0 to 2
    GM_PET_COMMANDER_CHILD_DOLL = 4,
    GM_PET_COMMANDER_CHILD_EFFECTS = 5,
    GM_PET_COMMANDER_CHILD_STATUS = 6,
    GM_PET_COMMANDER_CHILD_UPKEEP = 7,
};

unsigned PetCommanderProc(const FrameMsgHdr* hdr, void* data, void* result);
