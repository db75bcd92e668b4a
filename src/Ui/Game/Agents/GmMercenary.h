// The mercenary roster: eight slots of the account's heroes that copy the player's characters. A row of portraits
// shows the slots, a preview the selected one (an empty slot the current character); the player stores the current
// character with a chatter set, or removes a mercenary after typing its name. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

constexpr unsigned MERCENARY_SLOTS = 8;
constexpr unsigned MERCENARY_CHATTERS = 14;
enum : unsigned {
    MERCENARY_CHILD_REMOVE = 0, // "Apply"
    MERCENARY_CHILD_CANCEL = 1,
    MERCENARY_CHILD_STORE = 2, // "Random"
    MERCENARY_CHILD_PREVIEW = 3,
    MERCENARY_CHILD_CHATTER_SPINNER = 4,
    MERCENARY_CHILD_CHATTER_TEXT = 5,
    MERCENARY_CHILD_INFO = 6,
    MERCENARY_CHILD_PICKER = 7,
    MERCENARY_CHILD_CONFIRM = 8,
};
// The picker tells the window this with the slot of a pressed portrait.
constexpr unsigned MERCENARY_PICKER_NOTIFY_CHOSEN = 9;

// The variant word the preview puts a mercenary's composite item on with: its high 16 bits, 43 when they are 0.
uint32_t GmMercenaryPreviewVariant(uint32_t itemWord);

unsigned MercenaryRosterProc(const FrameMsgHdr* hdr, void* data, void* result);
