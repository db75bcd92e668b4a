// The trade cart: seven item slots of one side of a trade in the order the items were added, with a line naming
// them. The partner's cart is read-only and filled by the trade window; into the player's the player drops items
// from the carried bags (a stack asks how many) and drags them out again. The cart keeps no trade state: it tells
// its parent what the player put in or took out and obeys the parent's answers. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

constexpr unsigned TRADE_CART_SLOTS = 7;
// Style: read-only.
constexpr unsigned GM_TRADE_CART_STYLE_READ_ONLY = 0x1000;
enum : unsigned {
    GM_TRADE_CART_CHILD_LINE = 0,
    GM_TRADE_CART_CHILD_SLOTS = 1, // the slots are its children 0 to 6
    GM_TRADE_CART_CHILD_SPLIT = 2,
};
// 84 {item, quantity} adds an item (the partner's); 85 confirms the player's add, 87 refuses it (the last slot
// empties without a word); 86 empties every slot, telling each; 88 {flag} read-only; 89 {flag} locks against the
// player's removals.
enum : unsigned {
    GM_TRADE_CART_MSG_ADD = FRAME_MSG_EX,
    GM_TRADE_CART_MSG_CONFIRM = FRAME_MSG_EX + 1,
    GM_TRADE_CART_MSG_CLEAR = FRAME_MSG_EX + 2,
    GM_TRADE_CART_MSG_REFUSE = FRAME_MSG_EX + 3,
    GM_TRADE_CART_MSG_SET_READ_ONLY = FRAME_MSG_EX + 4,
    GM_TRADE_CART_MSG_LOCK = FRAME_MSG_EX + 5,
};
struct GmTradeCartItem {
    uint32_t itemId, quantity;
};
// Notifications with a GmTradeCartItem: 7 the player put the item in, 8 a slot was emptied.
enum : unsigned {
    GM_TRADE_CART_NOTIFY_ADDED = FRAME_NOTIFY_EX,
    GM_TRADE_CART_NOTIFY_REMOVED = FRAME_NOTIFY_EX + 1,
};
unsigned GmTradeCartProc(const FrameMsgHdr* hdr, void* data, void* result);
// The most the wire carries of one item.
constexpr uint32_t TRADE_QUANTITY_MAX = 255;
