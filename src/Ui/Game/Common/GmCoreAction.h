// Core actions on a target agent: which actions an agent of the world offers and in which order, what a click on it
// means, and carrying one out as the character client's request or a UI broadcast. The core action control is a
// drop menu of the actions of its target agent. UI thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"

enum : unsigned {
    CORE_ACTION_INTERACT = 3,
    CORE_ACTION_WORLD_FIRST = 24,
    CORE_ACTION_WORLD_TERM = 30,
    CORE_ACTIONS = 31,
};

// The world actions by world index (the core action less CORE_ACTION_WORLD_FIRST); WORLD_ACTIONS is none.
enum : unsigned {
    GM_CORE_WORLD_WEAPON = 0,   // with a flagged weapon, game maps only
    GM_CORE_WORLD_APPROACH = 1, // a living character; anything else is walked to
    GM_CORE_WORLD_TALK = 2,
    GM_CORE_WORLD_PICK_UP = 3,
    GM_CORE_WORLD_TRADE = 4,
    GM_CORE_WORLD_USE = 5, // a gadget
    WORLD_ACTIONS = 6,
};

// The world index a click on the agent means, WORLD_ACTIONS for none; the agent must have a view.
unsigned GmCoreActionKind(AgentId agent);
// Performs a world action on an agent with a view; the chat modifier goes with it unless suppressed.
void GmCoreActionPerformWorld(unsigned action, AgentId agent, bool suppressModifier);

// The core action control: messages 84 the target agent (0 clears), 85 a target name (null or empty clears), 86 and
// 87 a target word (0 clears); one target at a time. Only an agent offers actions. Child 0 is its drop menu.
enum : unsigned {
    GM_CORE_ACTION_MSG_SET_AGENT = FRAME_MSG_EX,
    GM_CORE_ACTION_MSG_SET_NAME = FRAME_MSG_EX + 1,
    GM_CORE_ACTION_MSG_SET_WORD_A = FRAME_MSG_EX + 2,
    GM_CORE_ACTION_MSG_SET_WORD_B = FRAME_MSG_EX + 3,
};
constexpr unsigned GM_CORE_ACTION_CHILD_MENU = 0;
unsigned GmCoreActionProc(const FrameMsgHdr* hdr, void* data, void* result);
// The control's offered core actions, in menu order (interact last); empty for an observer or without a valid agent.
void GmCoreActionGetList(FrameId control, TArray<unsigned>* actionsList);
// Performs a core action chosen from the control's menu on its target agent.
void GmCoreActionPerform(FrameId control, unsigned action);
