// What the start-up and the root frame call of the shell's later parts, which are not built yet (UiSeam.cpp).
#pragma once
#include "Engine/Frame/Frame.h"

// The "Game" frame's account edit screen (child 2) and concise skill text offer (child 7).
unsigned ActEditProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, void* data, void* result);
// The re-authentication dialog ("ActDlgAuth"): notifies 7 once logged in again, 8 when cancelled.
unsigned ActDlgAuthProc(const FrameMsgHdr* hdr, void* data, void* result);

// The 3-D character doll control ("GmDollProc", the character doll issue), under creation's picker cells. Class
// messages: START_TIME (pointer to f32: the animation time to start at), SET_APPEARANCE (the appearance word: the
// doll's figure), PART_MASK (composite parts to leave out), FRAMING ({flag, word, framing word}), OPACITY (pointer
// to f32), FRAMING_WORD ({framing word, 1}). The mouse wheel zooms unless the framing word is 14.
enum : unsigned {
    GM_DOLL_MSG_START_TIME = FRAME_MSG_EX,
    GM_DOLL_MSG_SET_APPEARANCE = FRAME_MSG_EX + 1,
    GM_DOLL_MSG_PART_MASK = FRAME_MSG_EX + 3,
    GM_DOLL_MSG_FRAMING = FRAME_MSG_EX + 7,
    GM_DOLL_MSG_OPACITY = FRAME_MSG_EX + 8,
    GM_DOLL_MSG_FRAMING_WORD = FRAME_MSG_EX + 12,
};
unsigned GmDollProc(const FrameMsgHdr* hdr, void* data, void* result);
