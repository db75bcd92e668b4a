// The mission progress frame of the heads-up display: one entry per progress record of the mission client, a bar
// with a caption and a tooltip, faded in on the record's add and out on its remove. The entries stack away from the
// screen edge the frame sits at: in rows of horizontal bars in a wide frame, side by side as vertical bars in a tall
// one. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

// An entry's child code is its progress id; its children, and the bar's progress control (child 0 of the bar).
enum : unsigned {
    MISSION_PROGRESS_ENTRY_BAR = 0,
    MISSION_PROGRESS_ENTRY_CAPTION = 1,
    MISSION_PROGRESS_BAR_CONTROL = 0,
};
// Message FRAME_MSG_EX of an entry and of its bar: the orientation, 0 horizontal, 1 vertical.
constexpr unsigned MISSION_PROGRESS_ORIENTATIONS = 2;

unsigned MissionProgressProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned MissionProgressEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned MissionProgressBarProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned MissionProgressTextProc(const FrameMsgHdr* hdr, void* data, void* result);
