// The HUD's target frame: the agent the player has targeted by hand, its health bar and name over a background
// tinted for hostile characters, and a button that clears the target. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

enum : unsigned {
    GM_AGENT_SELECTION_CHILD_STATUS = 0,
    GM_AGENT_SELECTION_CHILD_BACKGROUND = 1,
    GM_AGENT_SELECTION_CHILD_CLEAR = 2,
};
constexpr unsigned GM_AGENT_SELECTION_STYLE_COMPACT = 0x1000;

unsigned GmAgentSelectionProc(const FrameMsgHdr* hdr, void* data, void* result);
