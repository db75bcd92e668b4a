// The damage monitor of the HUD: one entry per skill that recently hurt an agent, with the summed damage, the hit
// count and an icon that pops on every hit; entries fade some seconds after their last hit and are reused.
// UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// The monitor's only child is the list of entries; an entry's children: the popping icon, the skill's name, the hit
// count and the skill image the icon is copied from.
constexpr unsigned GM_DMG_MONITOR_CHILD_LIST = 0;
enum : unsigned {
    GM_DMG_MONITOR_ENTRY_ICON = 0,
    GM_DMG_MONITOR_ENTRY_NAME = 1,
    GM_DMG_MONITOR_ENTRY_COUNT = 2,
    GM_DMG_MONITOR_ENTRY_IMAGE = 3,
};
// An entry answers the seconds since its last hit (float) and what it shows (a GmDmgMonitorHit; skill 0: free).
enum : unsigned {
    GM_DMG_MONITOR_ENTRY_MSG_GET_AGE = FRAME_MSG_EX + 1,
    GM_DMG_MONITOR_ENTRY_MSG_GET_HIT = FRAME_MSG_EX + 2,
};
struct GmDmgMonitorHit {
    uint32_t amount;
    uint32_t skill;
};

unsigned GmDmgMonitorProc(const FrameMsgHdr* hdr, void* data, void* result);
