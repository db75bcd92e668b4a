// The animation monitor: an inspection window with one row per reported agent (number, name, sequence, animation).
// The first report of an agent adds its row and shows the window, later ones refresh the row's texts; the window
// hides when its last row goes, and closing it only hides it. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

// The payload of UI_MSG_AGENT_ANIM_MONITOR; the agent is also its row's child code.
struct UiMsgAgentAnimMonitor {
    uint32_t agent;
    const CodedString* name;
    const CodedString* sequence;
    const CodedString* animation;
};

enum : unsigned {
    GM_ANIM_MONITOR_CHILD_SEPARATOR = 4,
    GM_ANIM_MONITOR_CHILD_VIEW = 5,
};
// Children of a row.
enum : unsigned {
    GM_ANIM_MONITOR_ROW_AGENT = 0,
    GM_ANIM_MONITOR_ROW_NAME = 1,
    GM_ANIM_MONITOR_ROW_SEQUENCE = 2,
    GM_ANIM_MONITOR_ROW_ANIMATION = 3,
};

unsigned GmAnimMonitorProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmAnimMonitorEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
