// The name entry: an edit box for a new name beside the naming rules it must meet, each line ticked or crossed as
// the text changes, a hint for the chosen name mode, a count of the characters left, and the refused characters
// marked in the box. Create parameter: the creator type (0 character names; 1 and 2 the guild's long and short
// names). It tells its parent 7 whenever the text or the mode changes. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

enum : unsigned {
    UI_NAME_CREATOR_CHILD_MODES = 0,
    UI_NAME_CREATOR_CHILD_EDIT = 1,
    UI_NAME_CREATOR_CHILD_HINT = 2,
    UI_NAME_CREATOR_CHILD_LABEL = 3,
    UI_NAME_CREATOR_CHILD_COUNT = 4,
    UI_NAME_CREATOR_CHILD_RULE = 5, // + the rule's check, 0 to 5
};

// Class messages.
enum : unsigned {
    UI_NAME_CREATOR_MSG_GET_NAME = FRAME_MSG_EX, // data: the buffer's size in characters; result: the buffer
    UI_NAME_CREATOR_MSG_GET_LENGTH,              // result: u32
    UI_NAME_CREATOR_MSG_IS_VALID,                // result: u32, nonzero for a valid name
    UI_NAME_CREATOR_MSG_BLUR,                    // the edit box gives up the keyboard focus
};
enum : unsigned { UI_NAME_CREATOR_NOTIFY_CHANGED = 7 };

unsigned UiNameCreatorProc(const FrameMsgHdr* hdr, void* data, void* result);
