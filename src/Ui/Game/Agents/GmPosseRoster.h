// The heroes roster (a row of eight portraits of the local player and the player's heroes, one of which is
// selected; the selection is shared by every roster) and the agent name label (an agent's or player's name beside
// its profession pair and level) (GmPosseRoster.cpp).
#pragma once
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

// The profession pair's text, with the level when it is not -1.
const CodedString* GmProfessionPairText(unsigned primary, unsigned secondary, int level);
const CodedString* GmProfessionPairTextOfAgent(uint32_t agent, bool withLevel);

enum : unsigned {
    GM_HEROES_ROSTER_MSG_GET_SELECTED = FRAME_MSG_EX, // result: the selected agent
    GM_HEROES_ROSTER_MSG_SELECT = FRAME_MSG_EX + 1,   // the agent
};
constexpr unsigned GM_HEROES_ROSTER_NOTIFY_SELECTED = FRAME_NOTIFY_EX; // data: the newly selected agent
constexpr unsigned GM_HEROES_ROSTER_PORTRAITS = 8;
constexpr unsigned GM_HEROES_ROSTER_CHILD_AGENT_FIRST = 0x1000000; // + the agent id
unsigned GmHeroesRosterProc(const FrameMsgHdr* hdr, void* data, void* result);

enum : unsigned {
    GM_NAME_LABEL_STYLE_NO_LEVEL = 0x1000,
    GM_NAME_LABEL_STYLE_NO_NAME = 0x2000,
    GM_NAME_LABEL_STYLE_FAINT = 0x4000,
    GM_NAME_LABEL_STYLE_CHARACTER = 0x8000, // a character even without a character view
};
enum : unsigned {
    GM_NAME_LABEL_MSG_SHOW_AGENT = FRAME_MSG_EX, // the agent id
    GM_NAME_LABEL_MSG_COLOR = 85,                // pointer to the ARGB colour
    GM_NAME_LABEL_MSG_ACTIVE = 86,               // flag
    GM_NAME_LABEL_MSG_TEXT_FLAGS = 87,           // the texts' flags
    GM_NAME_LABEL_MSG_SHOW_PLAYER = 88,          // the player id
    GM_NAME_LABEL_MSG_NAME = 89,                 // the name's coded text
    GM_NAME_LABEL_MSG_PROFESSIONS = 90,          // pointer to {primary, secondary, level or -1}
    GM_NAME_LABEL_MSG_TEXT_STYLE = 91,           // the texts' style
};
enum : unsigned {
    GM_NAME_LABEL_CHILD_NAME = 0,
    GM_NAME_LABEL_CHILD_PROFESSION = 1,
};
unsigned GmAgentNameLabelProc(const FrameMsgHdr* hdr, void* data, void* result);
