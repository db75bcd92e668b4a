// The mission selection window: the party chooses which of the offered missions to start, and a foe option from a
// drop list; both lists offer a random choice first. Accept reports {mission, foe value} to the window's parent
// (notification CTL_BTN_NOTIFY_CLICK) and closes the window, cancel only closes it. Accept stays disabled until a
// mission entry is selected. UI thread only.
#pragma once
#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

struct SelectMissionFoeOption {
    uint32_t value; // handed back on accept
    TextStringId name, description;
};
// The create parameter: a record whose first word points to the offered missions and the foe options, neither
// empty.
struct SelectMissionLists {
    TArray<uint32_t> missions;
    TArray<SelectMissionFoeOption> foes;
};
struct SelectMissionParam {
    const SelectMissionLists* list;
};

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
