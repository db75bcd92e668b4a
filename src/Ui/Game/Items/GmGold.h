// The money controls: the gold display (platinum and gold digits with their coins), the gold edit control (two
// fields and two spinners within a minimum and a maximum) and the gold split dialog that asks how much gold to move
// between the character and the account storage. Amounts are gold; 1000 gold make one platinum. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

// What a character carries and the account storage holds at most.
constexpr uint32_t GM_GOLD_CARRIED_MAX = 100000;
constexpr uint32_t GM_GOLD_STORED_MAX = 1000000;

// Styles of the display.
enum : unsigned {
    GM_GOLD_STYLE_LEFT = 0x1000,            // laid out from the left edge, else from the right
    GM_GOLD_STYLE_ALWAYS_PLATINUM = 0x2000, // else only for 1000 and more
    GM_GOLD_STYLE_NO_DRAG = 0x4000,
    GM_GOLD_STYLE_CARRIED = 0x8000,         // shows and follows the character's gold
    GM_GOLD_STYLE_STORED = 0x10000,         // shows and follows the storage gold
    GM_GOLD_STYLE_AFFORD = 0x20000,         // red digits beyond the character's gold
    GM_GOLD_STYLE_AFFORD_ACCOUNT = 0x40000, // red digits beyond the character's and the storage gold
    GM_GOLD_STYLE_WHOLE = 0x80000,          // the whole amount as gold digits, with a label
};
// The display's children.
enum : unsigned {
    GM_GOLD_CHILD_GOLD_COIN = 0,
    GM_GOLD_CHILD_PLATINUM_COIN = 1,
    GM_GOLD_CHILD_GOLD = 2,
    GM_GOLD_CHILD_PLATINUM = 3,
    GM_GOLD_CHILD_LABEL = 4,
};
// Message 84 {amount} sets the amount shown. The coins of a display that follows the character's or the storage's
// gold (and is not GM_GOLD_STYLE_NO_DRAG) drag that gold, drag kind 3 or 4; notification 7 {drop result} when the
// drag ends.
constexpr unsigned GM_GOLD_MSG_SET_AMOUNT = FRAME_MSG_EX;
constexpr unsigned GM_GOLD_NOTIFY_DRAGGED = 7;
constexpr uint32_t GM_GOLD_COLOR_DIGITS = 0xFFFFEAB8, GM_GOLD_COLOR_UNAFFORDABLE = 0xFFFC423B;
unsigned GmGoldProc(const FrameMsgHdr* hdr, void* data, void* result);

// Limit styles of the edit control (none: the maximum that message 89 sets).
enum : unsigned {
    GM_GOLD_EDIT_STYLE_DEPOSIT = 0x1000,
    GM_GOLD_EDIT_STYLE_WITHDRAW = 0x2000,
    GM_GOLD_EDIT_STYLE_CARRIED = 0x4000,
};
enum : unsigned {
    GM_GOLD_EDIT_CHILD_GOLD = 0,
    GM_GOLD_EDIT_CHILD_PLATINUM = 1,
    GM_GOLD_EDIT_CHILD_GOLD_ICON = 2,
    GM_GOLD_EDIT_CHILD_PLATINUM_ICON = 3,
    GM_GOLD_EDIT_CHILD_GOLD_SPIN = 4,
    GM_GOLD_EDIT_CHILD_PLATINUM_SPIN = 5,
};
// 84 {flag} follows the gold messages of its limit style or stops; 85 and 86 answer the value and the maximum (u32
// result); 87 {amount} sets the value, clamped; 88 the value becomes the maximum; 89 and 90 {amount} set the
// maximum and the minimum, clamping the value.
enum : unsigned {
    GM_GOLD_EDIT_MSG_TRACK = FRAME_MSG_EX,
    GM_GOLD_EDIT_MSG_GET_VALUE = FRAME_MSG_EX + 1,
    GM_GOLD_EDIT_MSG_GET_MAX = FRAME_MSG_EX + 2,
    GM_GOLD_EDIT_MSG_SET_VALUE = FRAME_MSG_EX + 3,
    GM_GOLD_EDIT_MSG_SET_VALUE_MAX = FRAME_MSG_EX + 4,
    GM_GOLD_EDIT_MSG_SET_MAX = FRAME_MSG_EX + 5,
    GM_GOLD_EDIT_MSG_SET_MIN = FRAME_MSG_EX + 6,
};
// Notifications: 7 {value} the value changed, 8 {maximum} the tracked maximum changed, 9 the maximum fell below the
// minimum.
enum : unsigned {
    GM_GOLD_EDIT_NOTIFY_VALUE = FRAME_NOTIFY_EX,
    GM_GOLD_EDIT_NOTIFY_MAX = FRAME_NOTIFY_EX + 1,
    GM_GOLD_EDIT_NOTIFY_BELOW_MIN = FRAME_NOTIFY_EX + 2,
};
unsigned GmGoldEditProc(const FrameMsgHdr* hdr, void* data, void* result);
// The most the player may deposit into or withdraw from the storage now.
uint32_t GmGoldEditGetDepositMax();
uint32_t GmGoldEditGetWithdrawMax();

// The split dialog: create parameter a GmGoldSplitCreate; style 0x1000 deposits, 0x2000 withdraws, else the
// character's gold is the limit. Notification 7 {amount} to the owner when confirmed; it then destroys itself.
struct GmGoldSplitCreate {
    const CodedString* prompt;
    const CodedString* okLabel;
};
enum : unsigned {
    GM_GOLD_SPLIT_CHILD_PROMPT = 0,
    GM_GOLD_SPLIT_CHILD_EDIT = 1,
    GM_GOLD_SPLIT_CHILD_MAX = 2,
    GM_GOLD_SPLIT_CHILD_OK = 3,
    GM_GOLD_SPLIT_CHILD_CANCEL = 4,
};
constexpr unsigned GM_GOLD_SPLIT_NOTIFY_AMOUNT = FRAME_NOTIFY_EX;
unsigned GmGoldSplitProc(const FrameMsgHdr* hdr, void* data, void* result);
