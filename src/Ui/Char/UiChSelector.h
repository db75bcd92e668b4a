// The card strip of character selection: one card per character slot of the account in the card carousel, each
// titled with its character's name, an empty slot a card of its own. Create it with style 0x80. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Net/Cli/NetGameClient.h"

// Class messages.
enum : unsigned {
    UI_CH_SELECTOR_MSG_ADD = FRAME_MSG_EX, // PregameCharacter: a character and its figure, or nulls for an empty slot
    UI_CH_SELECTOR_MSG_CLEAR,
    UI_CH_SELECTOR_MSG_SELECT,       // data: the name, null for none
    UI_CH_SELECTOR_MSG_GET_SELECTED, // result: u32 index, -1 for none
    UI_CH_SELECTOR_MSG_REMOVE,       // data: the name; its card stays as an empty slot
    UI_CH_SELECTOR_MSG_RENAME,       // PregameRename
};

// Notification to the parent: a card was picked (activate: accepted with a double click or Enter).
enum : unsigned { UI_CH_SELECTOR_NOTIFY_SELECTED = 8 };
struct UiChSelectorNotify {
    const char16_t* name; // null for an empty slot
    uint32_t activate;
    uint32_t index;
};

// The archive file of the picture behind a character's portrait: the art of its map's region.
uint32_t UiChSelectorPicture(const NetCharacter& character);

unsigned UiChSelectorProc(const FrameMsgHdr* hdr, void* data, void* result);
