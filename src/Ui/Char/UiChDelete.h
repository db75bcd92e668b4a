// The delete dialog of character selection: the player types the character's name to confirm. Create parameter:
// the name. It tells its parent 7 with the name (delete) or 8 (cancel) and then closes. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

enum : unsigned {
    UI_CH_DELETE_CHILD_QUESTION = 0,
    UI_CH_DELETE_CHILD_NAME = 1,
    UI_CH_DELETE_CHILD_DELETE = 2,
    UI_CH_DELETE_CHILD_CANCEL = 3,
};

unsigned UiChDeleteProc(const FrameMsgHdr* hdr, void* data, void* result);
// The same dialog asking to type a mercenary's name before it is removed.
unsigned GmNameConfirmProc(const FrameMsgHdr* hdr, void* data, void* result);
