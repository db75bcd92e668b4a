// The character action menu: a small button that opens a list of actions on one named character above itself and
// tells its parent which one was chosen. What an action does is the parent's business. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

constexpr unsigned CHAR_ACTIONS = 6;
enum : unsigned {
    CHAR_ACTION_WHISPER = 0,
    CHAR_ACTION_ADD_FRIEND = 1,
    CHAR_ACTION_REMOVE = 2,
    CHAR_ACTION_IGNORE = 3,
    CHAR_ACTION_STOP_IGNORING = 4,
    CHAR_ACTION_RENAME = 5,
    CHAR_ACTION_NONE = CHAR_ACTIONS,
};

// Create parameter: a pointer to this; bit n of the mask offers action n.
struct GmCharActionCreate {
    uint32_t actionMask;
    const char16_t* charName;
};
// Notification to the parent: data the chosen action.
constexpr unsigned GM_CHAR_ACTION_NOTIFY_CHOSEN = FRAME_NOTIFY_EX + 3;

unsigned GmCharActionProc(const FrameMsgHdr* hdr, void* data, void* result);

// A line of the menu: create parameter a pointer to this. Message 84 {flag} highlights it; notification 7 when it
// is chosen.
struct GmCharActionItemCreate {
    unsigned action; // below CHAR_ACTIONS
    const char16_t* charName;
};
constexpr unsigned GM_CHAR_ACTION_ITEM_MSG_HIGHLIGHT = FRAME_MSG_EX;
constexpr unsigned GM_CHAR_ACTION_ITEM_NOTIFY_CHOSEN = FRAME_NOTIFY_EX;
unsigned GmCharActionItemProc(const FrameMsgHdr* hdr, void* data, void* result);
