// The agent portrait: any agent as a 3-D figure in a character doll (child 1), with its equipment, cape and
// equipment visibility kept current, items dropped on it used on that agent, and presses reported to the parent as
// GM_AGENT_DOLL_NOTIFY_PRESS (the mouse record) and GM_AGENT_DOLL_NOTIFY_MOUSE_OVER (GmAgentDoll.cpp).
#pragma once
#include "Ui/Game/Character/GmDoll.h"

enum : unsigned {
    GM_AGENT_DOLL_STYLE_BACKGROUND = 0x1000,
    GM_AGENT_DOLL_STYLE_BORDER = 0x2000,
    GM_AGENT_DOLL_STYLE_NAME_TIP = 0x4000,
};

// The doll's own messages (84 to 97) may not be sent to the portrait.
enum : unsigned {
    GM_AGENT_DOLL_MSG_SET_AGENT = GM_DOLL_MSG_EX, // the agent id, 0 for none
    GM_AGENT_DOLL_MSG_BACKGROUND_COLOR = 99,      // pointer to {ARGB word, immediate}; the background style only
    GM_AGENT_DOLL_MSG_HOVER = 100,                // flag: the overlay's hover border
    GM_AGENT_DOLL_MSG_SELECTED = 101,             // flag: the overlay's selection border
    GM_AGENT_DOLL_MSG_INPUT = 102,                // pointer to {interaction, custom cursor, view mode}
    GM_AGENT_DOLL_MSG_CAPE = 103,                 // pointer to a GuildCape that overrides the guild's, or null
    GM_AGENT_DOLL_MSG_VIEW_MODE = 104,            // pointer to {view mode, immediate}
};

enum : unsigned {
    GM_AGENT_DOLL_NOTIFY_PRESS = 9,
    GM_AGENT_DOLL_NOTIFY_MOUSE_OVER = 10,
};

enum : unsigned {
    GM_AGENT_DOLL_CHILD_BORDER = 0,
    GM_AGENT_DOLL_CHILD_VIEW = 1,
    GM_AGENT_DOLL_CHILD_OVERLAY = 2,
};

unsigned GmAgentDollProc(const FrameMsgHdr* hdr, void* data, void* result);
