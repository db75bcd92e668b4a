// The mission selection window: the party chooses which of the offered missions to start, and a foe option from a
// drop list; both lists offer a random choice first. Accept reports {mission, foe value} to the window's parent
// (notification CTL_BTN_NOTIFY_CLICK) and closes the window, cancel only closes it. Accept stays disabled until a
// mission entry is selected. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Party/Cli/PartyCli.h"

// The create parameter: the party client's record of the choices (PartyCliMissionChoicesMsg), whose lists the
// party client keeps from being empty.

enum : unsigned {
    SELECT_MISSION_CHILD_ACCEPT = 0,
    SELECT_MISSION_CHILD_CANCEL = 1,
    SELECT_MISSION_CHILD_LIST = 2,
    SELECT_MISSION_CHILD_FOE = 3,
};
// Children of the foe option panel.
enum : unsigned {
    SELECT_MISSION_FOE_LIST = 0,
    SELECT_MISSION_FOE_DESCRIPTION = 1,
    SELECT_MISSION_FOE_LABEL = 2,
    SELECT_MISSION_FOE_MISSION = 3,
};

unsigned SelectMissionProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned SelectMissionEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned SelectMissionFoeProc(const FrameMsgHdr* hdr, void* data, void* result);
