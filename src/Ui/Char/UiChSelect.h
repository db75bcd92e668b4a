// Character selection: child 1 of the pregame. The account's characters as cards in the card strip, the chosen
// one's info panel, Play, Create, Delete, Rename, Log out, Edit account, the sort order and the online status to
// enter with. Play makes the chosen character the server's current one when it is not yet, then hands the play
// request to the pregame. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

// Its children.
enum : unsigned {
    UI_CH_SELECT_CHILD_NOTICE = 3,       // made by others: notifies 8 with its count and 7 when clicked
    UI_CH_SELECT_CHILD_NOTICE_PANEL = 4, // made by others: notifies 9 with its read flag
    UI_CH_SELECT_CHILD_LOGOUT = 6,
    UI_CH_SELECT_CHILD_PLAY = 7,
    UI_CH_SELECT_CHILD_PLAY_NO_CHAR = 8,
    UI_CH_SELECT_CHILD_PURCHASE = 9,
    UI_CH_SELECT_CHILD_CREATE = 10,
    UI_CH_SELECT_CHILD_CREATE_NO_CHAR = 11,
    UI_CH_SELECT_CHILD_DELETE = 12,
    UI_CH_SELECT_CHILD_EDIT_ACCOUNT = 13,
    UI_CH_SELECT_CHILD_INFO = 14,
    UI_CH_SELECT_CHILD_DELETE_DIALOG = 15,
    UI_CH_SELECT_CHILD_RENAME = 16,
    UI_CH_SELECT_CHILD_STATUS = 17,
    UI_CH_SELECT_CHILD_PAID_RENAME_DIALOG = 19,
    UI_CH_SELECT_CHILD_RENAME_DIALOG = 20,
    UI_CH_SELECT_CHILD_SELECTOR = 21,
    UI_CH_SELECT_CHILD_SLOT_COUNT = 22,
    UI_CH_SELECT_CHILD_SORT = 23,
    UI_CH_SELECT_CHILD_DELETE_WAIT = 24,
    UI_CH_SELECT_CHILD_SELECT_WAIT = 25,
    UI_CH_SELECT_CHILD_ERROR = 26,
};

// The notice pair's notifications.
enum : unsigned {
    UI_CH_SELECT_NOTICE_NOTIFY_OPEN = FRAME_NOTIFY_EX,
    UI_CH_SELECT_NOTICE_NOTIFY_COUNT = FRAME_NOTIFY_EX + 1,
    UI_CH_SELECT_NOTICE_NOTIFY_CLOSED = FRAME_NOTIFY_EX + 2,
};

// Class messages.
enum : unsigned {
    UI_CH_SELECT_MSG_GET_INDEX = FRAME_MSG_EX, // result: u32, the selected card's index
    UI_CH_SELECT_MSG_PLAY,                     // data: the name: select it, then Play
    UI_CH_SELECT_MSG_SELECT,                   // data: the name
};

// Sort orders (PREF_ENUM_CHAR_SORT_ORDER).
enum : unsigned {
    UI_CH_SORT_SLOTS = 0, // the custom order of "SlotOrder"
    UI_CH_SORT_NAME = 1,
    UI_CH_SORT_PVP = 2,
};

unsigned UiChSelectProc(const FrameMsgHdr* hdr, void* data, void* result);
