// The agent dialogue popup (a speaker's line with a portrait, shown for a while in a frame queue and copied to the
// chat log; GmAgentDialogue.cpp), and for gamepad users the nearby interaction list (the agents around the player
// to talk to, pick up or use) with its selector window (GmAgentDialogueNearby.cpp). UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// The popup: create parameter a CharAgentDialogue {agent, speaker name, spoken text, display milliseconds (0: from
// the text)}; it is a window of a UiFrameQueueProc host and answers the host's messages. Style 0x1000 puts the
// portrait at the right.
constexpr unsigned GM_AGENT_DIALOGUE_STYLE_PORTRAIT_RIGHT = 0x1000;
enum : unsigned {
    GM_AGENT_DIALOGUE_CHILD_NAME = 0,
    GM_AGENT_DIALOGUE_CHILD_TEXT = 1,
    GM_AGENT_DIALOGUE_CHILD_PORTRAIT = 2,
};
unsigned GmAgentDialogueProc(const FrameMsgHdr* hdr, void* data, void* result);

// The nearby interaction list: made before the game starts and ended at exit, when it must be empty.
void GmProximityInteractionInit();
void GmProximityInteractionDestroy();
// Each update while the selector exists: drops agents gone or beyond reach, and scans every 0.2 s.
void GmAgentDialogueNearbyUpdate(float seconds);
// Empties the list, each agent with UI_MSG_NEARBY_AGENT_REMOVED; closing the selector also restarts the scan time.
void GmAgentDialogueNearbyClear(bool selectorClosed);
// The interaction kinds (GmCoreActionKind) the list keeps: talk, pick up and use.
bool GmAgentDialogueIsInteractKind(unsigned kind);

// The selector: the list's agents, one selected; key action 312 selects the next, 311 uses the selection (the
// parent hears notification 7 with {agent, kind}). Child 0 is the next-entry glyph, child 2 the list of rows.
enum : unsigned {
    GM_PROXIMITY_KEY_USE = 311,
    GM_PROXIMITY_KEY_NEXT = 312,
};
enum : unsigned {
    GM_PROXIMITY_CHILD_GLYPH = 0,
    GM_PROXIMITY_CHILD_LIST = 2,
};
constexpr unsigned GM_PROXIMITY_NOTIFY_USE = FRAME_NOTIFY_EX;
unsigned GmProximityInteractionProc(const FrameMsgHdr* hdr, void* data, void* result);
