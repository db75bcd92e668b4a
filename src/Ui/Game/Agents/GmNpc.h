// The NPC interaction window: what an NPC or an interactive gadget says, the answers the player can give (rows with
// icons, the links of the text, an optional button at the bottom), and the one answer the player picks, sent to the
// server. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

enum : unsigned {
    NPC_CHILD_NAME = 0,
    NPC_CHILD_BUTTON = 1,
    NPC_CHILD_VIEW = 2,
};
enum : unsigned {
    NPC_PANEL_CHILD_TEXT = 0,
    NPC_PANEL_CHILD_ANSWER = 1, // rows of the server's answers
    NPC_PANEL_CHILD_LINK = 2,   // rows of the text's links
};
enum : unsigned {
    NPC_ROW_CHILD_TEXT = 0,
    NPC_ROW_CHILD_ICON = 1,
    NPC_ROW_CHILD_SKILL = 2,
};
enum : unsigned {
    NPC_PANEL_MSG_ANSWER = FRAME_MSG_EX,   // answer id: sent as a chosen row's
    NPC_PANEL_MSG_ROWS = FRAME_MSG_EX + 1, // result: u32, the number of rows
};
// A row's icon: which list (0 large, 1 small; -1 none) and the image when not highlighted.
struct NpcIcon {
    int list;
    unsigned image;
};
NpcIcon GmNpcIconOfType(uint32_t iconType);

// Create parameter: a CharNpcInteract {kind (0 gadget, 1 character), agent, coded text}.
unsigned NPCInteractProc(const FrameMsgHdr* hdr, void* data, void* result);
