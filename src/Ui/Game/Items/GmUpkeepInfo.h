// The tooltip of a maintained effect in an upkeep list. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

struct GmUpkeepInfoParam {
    uint32_t buffId;
    uint32_t skillId;
    uint32_t targetAgentId;
};

// Create parameter: a pointer to a GmUpkeepInfoParam.
unsigned GmUpkeepInfoProc(const FrameMsgHdr* hdr, void* data, void* result);
