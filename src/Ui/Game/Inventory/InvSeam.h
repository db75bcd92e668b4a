// What the inventory windows ask of the item and agent windows that have not been built yet.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Ui/Game/GmGold.h"
#include "Ui/Game/GmItemHelpers.h"

// The hero selector: message 84 answers the agent chosen (an AgentId); notification 7 (data: the agent) when the
// player picks one.
constexpr unsigned GM_POSSE_ROSTER_MSG_GET_AGENT = FRAME_MSG_EX;
constexpr unsigned GM_POSSE_ROSTER_NOTIFY_PICKED = FRAME_NOTIFY_EX;
unsigned GmPosseRosterEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
