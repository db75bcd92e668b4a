// The agent status frame: one agent's (or one player's agent's) health and energy bars, its name plate, a status
// dot with condition dots and a combo image, and for party members in an outpost a ready flag. A click selects the
// agent. The HUD, the target frame, the commanders and the party window show their agents with it. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

enum : unsigned {
    GM_AGENT_STATUS_STYLE_NO_DOT = 0x1000,
    GM_AGENT_STATUS_STYLE_THIN = 0x2000,
    GM_AGENT_STATUS_STYLE_CORE_ACTION = 0x4000, // child 0: the agent's core action menu
    GM_AGENT_STATUS_STYLE_HIGHLIGHT = 0x8000,
    AGENT_STATUS_STYLE_SHOW_ENERGY = 0x10000,
    AGENT_STATUS_STYLE_SHOW_HEALTH = 0x20000,
    GM_AGENT_STATUS_STYLE_TRACK_VIEW = 0x40000,
    GM_AGENT_STATUS_STYLE_BARS_ONLY = 0x80000,
    GM_AGENT_STATUS_STYLE_TEAM_COLOR = 0x100000,
    GM_AGENT_STATUS_STYLE_FAINT = 0x200000,
    GM_AGENT_STATUS_STYLE_INSET = 0x400000,
    GM_AGENT_STATUS_STYLE_OPEN_RIGHT = 0x800000,
    GM_AGENT_STATUS_STYLE_OPEN_LEFT = 0x1000000,
};

// Messages: the agent (word), active (word, 0 inactive), the player (word), targeted (word), the name and the
// profession texts (coded texts, passed to the name plate). A create parameter other than 0 is the agent.
enum : unsigned {
    GM_AGENT_STATUS_MSG_AGENT = FRAME_MSG_EX,
    GM_AGENT_STATUS_MSG_ACTIVE = FRAME_MSG_EX + 1,
    GM_AGENT_STATUS_MSG_PLAYER = FRAME_MSG_EX + 2,
    GM_AGENT_STATUS_MSG_TARGETED = FRAME_MSG_EX + 3,
    GM_AGENT_STATUS_MSG_NAME = FRAME_MSG_EX + 4,
    GM_AGENT_STATUS_MSG_PROFESSION = FRAME_MSG_EX + 5,
};
// Sent to the parent in an outpost when the frame is clicked or becomes the target (data 1).
constexpr unsigned GM_AGENT_STATUS_NOTIFY_TARGETED = FRAME_NOTIFY_EX;

// Children.
enum : unsigned {
    GM_AGENT_STATUS_CHILD_CORE_ACTION = 0,
    GM_AGENT_STATUS_CHILD_READY = 1,
    GM_AGENT_STATUS_CHILD_NAME = 2,
    GM_AGENT_STATUS_CHILD_HEALTH = 3,
    GM_AGENT_STATUS_CHILD_ENERGY = 4,
    GM_AGENT_STATUS_CHILD_DOT = 5,
};

unsigned GmAgentStatusProc(const FrameMsgHdr* hdr, void* data, void* result);
// The status dot: message 84 shows an agent. Children 1 to 4 the condition dots, 0 the combo image.
unsigned GmAgentStatusDotProc(const FrameMsgHdr* hdr, void* data, void* result);
