// The pregame: child 5 of the "Game" frame, a 3-D scene where the account's characters stand, with the login,
// character selection, PvP/PvE choice and download status screens in front of it. At most one exists. UI thread.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Net/Cli/NetGameClient.h"

class UiChModel;

// Create param: the login screen's, or 0 to go straight to character selection.
unsigned UiPregameProc(const FrameMsgHdr* hdr, void* data, void* result);

// Its children.
enum : unsigned {
    PREGAME_CHILD_LOGIN = 0,
    PREGAME_CHILD_SELECT = 1,
    PREGAME_CHILD_CHOICE = 2,
    PREGAME_CHILD_STATUS = 3,
};

// Class messages.
enum : unsigned {
    PREGAME_MSG_CANCEL_CREATION = FRAME_MSG_EX,
    PREGAME_MSG_BEGIN_CREATION = FRAME_MSG_EX + 1,
    PREGAME_MSG_GET_CREATED_HEIGHT = FRAME_MSG_EX + 2, // result: f32
    PREGAME_MSG_GET_CREATED_EXTENT = FRAME_MSG_EX + 3, // result: f32 lowest, highest screen y
    PREGAME_MSG_SET_APPEARANCE = FRAME_MSG_EX + 4,     // data: the appearance word
    PREGAME_MSG_SET_EQUIPMENT = FRAME_MSG_EX + 5,      // data: PregameEquipment
    PREGAME_MSG_HIGHLIGHT_CREATED = FRAME_MSG_EX + 6,  // data: nonzero highlights the created character
    PREGAME_MSG_GET_CREATED_SLOT = FRAME_MSG_EX + 7,   // result: u32, -1 for none
    PREGAME_MSG_GET_STATE = FRAME_MSG_EX + 8,          // result: u32, its part of the UI state
    PREGAME_MSG_PREFILL_LOGIN = FRAME_MSG_EX + 9,      // data: PregameLoginPrefill
    PREGAME_MSG_LOGGED_IN = FRAME_MSG_EX + 10,
    PREGAME_MSG_SET_CAMERA_MODE = FRAME_MSG_EX + 11, // data: 0 to 3
    PREGAME_MSG_REFRESH_SELECTION = FRAME_MSG_EX + 12,
    PREGAME_MSG_SHOW_SCREEN = FRAME_MSG_EX + 13, // data: 0 hides, 1 shows the current screen
};

struct PregameEquipment {
    uint32_t item;
    unsigned index;
};
struct PregameLoginPrefill {
    const char16_t* account;
    const char16_t* password;
    const char16_t* character;
};

// Notifications of character selection to the pregame.
enum : unsigned {
    PREGAME_SELECT_NOTIFY_EDIT_ACCOUNT = 7,
    PREGAME_SELECT_NOTIFY_ADD = 8,    // data: PregameCharacter
    PREGAME_SELECT_NOTIFY_CREATE = 9, // data: the slot index
    PREGAME_SELECT_NOTIFY_CLEAR = 10,
    PREGAME_SELECT_NOTIFY_REMOVE = 11, // data: the character's name
    PREGAME_SELECT_NOTIFY_LOGOUT = 12,
    PREGAME_SELECT_NOTIFY_STORE = 13,
    PREGAME_SELECT_NOTIFY_RENAME = 14, // data: PregameRename
    PREGAME_SELECT_NOTIFY_ENTER = 15,
    PREGAME_SELECT_NOTIFY_HIGHLIGHT = 16, // data: the character's name
    PREGAME_SELECT_NOTIFY_ACCOUNT = 17,
};
struct PregameCharacter {
    const NetCharacter* character;
    UiChModel* model;
};
// What character selection hands on to play a character (the pregame passes it to the "Game" frame).
struct UiChPlayRequest {
    uint8_t characterId[16];
    char16_t characterName[NET_CHARACTER_NAME_CHARS];
    uint32_t summaryBytes; // at most NET_CHARACTER_SUMMARY_BYTES
    uint8_t summary[NET_CHARACTER_SUMMARY_BYTES];
    uint32_t statusOverride; // below FRIEND_STATUSES
};
// What character creation hands the "Game" frame to play the character it created.
struct CharCreatePlayRequest {
    uint8_t characterId[16];
    char16_t name[NET_CHARACTER_NAME_CHARS];
    uint32_t map; // the start map
    uint32_t summaryBytes;
    uint8_t summary[NET_CHARACTER_SUMMARY_BYTES];
};
struct PregameRename {
    const char16_t* oldName;
    const char16_t* newName;
};
