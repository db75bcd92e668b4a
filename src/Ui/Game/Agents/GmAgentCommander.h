// The agent commander: a window that steers one of the player's heroes (or shows another agent): three AI mode
// buttons, an action button that locks the hero onto the player's target, releases it or drops the carried item,
// the portrait, skill bar, energy and health bars, and above the window the effects and maintained effects.
// UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

// Message 84 shows an agent. The window tells its parent 8 when made and 7 when asked to close.
constexpr unsigned GM_AGENT_COMMANDER_MSG_SHOW_AGENT = FRAME_MSG_EX;
enum : unsigned {
    GM_AGENT_COMMANDER_CHILD_MODE_0 = 0, // modes 0 to 2
    GM_AGENT_COMMANDER_CHILD_DOLL = 3,
    GM_AGENT_COMMANDER_CHILD_EFFECTS = 4,
    GM_AGENT_COMMANDER_CHILD_SKILLS = 5,
    GM_AGENT_COMMANDER_CHILD_ENERGY = 6,
    GM_AGENT_COMMANDER_CHILD_HEALTH = 7,
    GM_AGENT_COMMANDER_CHILD_ACTION = 8,
    GM_AGENT_COMMANDER_CHILD_UPKEEP = 9,
};

unsigned AgentCommanderProc(const FrameMsgHdr* hdr, void* data, void* result);
