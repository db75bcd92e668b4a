// Character creation: child 3 of the "Game" frame over the hidden pregame, whose scene shows the character being
// made. Six steps (chapter, profession, sex, appearance, body and colours, name), each with its own children, one
// creation context (CrContext.h) for every choice, the create request and, once the server created the character,
// its selection. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

struct CharCreateParam {
    uint32_t pvp;    // nonzero: a PvP character
    FrameId pregame; // shows the character (PREGAME_MSG_GET_CREATED_SLOT, PREGAME_MSG_SET_CAMERA_MODE)
};
unsigned CharCreateProc(const FrameMsgHdr* hdr, void* data, void* result);

// Notifications to the parent.
enum : unsigned {
    CHAR_CREATE_NOTIFY_ENDED = 7,  // no playable character: its select was cancelled or failed
    CHAR_CREATE_NOTIFY_CANCEL = 8, // the player cancelled creation
    CHAR_CREATE_NOTIFY_PLAY = 9,   // data: CharCreatePlayRequest of the created and selected character
};

// What the name page (child 6) answers.
enum : unsigned {
    CR_NAME_MSG_GET = FRAME_MSG_EX,            // data: the buffer's units; result: the buffer, zero-terminated
    CR_NAME_MSG_DROP_FOCUS = FRAME_MSG_EX + 1, // the character is created: the page gives up the keyboard focus
};

// The step indicator's buttons and the camera help, which the frame creates.
unsigned CrStateProc(const FrameMsgHdr* hdr, void* data, void* result);
// The sound of a step change, which the step buttons and the state frame play.
void CrPlayStepSound();
unsigned CrCameraHelpProc(const FrameMsgHdr* hdr, void* data, void* result);

#ifdef VANDREL_TEST_HOOKS
// The proc of a child of the step table (by its code) in place of the page's, for the creation frames made
// afterwards; null restores the page.
void CharCreateSetChildProcForTest(unsigned childCode, FrameProc proc);
#endif
