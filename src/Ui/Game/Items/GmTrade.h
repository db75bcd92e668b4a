// The trade window: the partner's offer (read-only cart and gold) above the player's own (cart and gold edit), and
// the buttons that walk both sides through submit, accept and exchange. The window never changes the trade itself:
// each change is a request to the trade client, answered later by a UI message; while one waits the window locks
// its controls. The in-game view opens it on UI_MSG_TRADE_REQUEST with that message's {prompt flag, partner} as
// create parameter. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

enum : unsigned {
    GM_TRADE_CHILD_MODIFY = 0,
    GM_TRADE_CHILD_CANCEL = 1,
    GM_TRADE_CHILD_ACCEPT = 2,
    GM_TRADE_CHILD_PARTNER_OFFER = 3,
    GM_TRADE_CHILD_PARTNER_MODIFYING = 4,
    GM_TRADE_CHILD_WARN_MODIFIED = 5,
    GM_TRADE_CHILD_PLAYER_OFFER = 6,
    GM_TRADE_CHILD_CART_PARTNER = 7,
    GM_TRADE_CHILD_CART_PLAYER = 8,
    GM_TRADE_CHILD_GOLD_PARTNER = 9,
    GM_TRADE_CHILD_GOLD_PLAYER = 10,
    GM_TRADE_CHILD_WARNING = 11,
    GM_TRADE_CHILD_PROMPT = 12,
    GM_TRADE_CHILD_DECLINE = 13,
    GM_TRADE_CHILD_VIEW = 14,
};
// 84 views the partner's request; 85 answers whether the offer is shown; 86 the partner's player id (u32 results).
enum : unsigned {
    GM_TRADE_MSG_VIEW = FRAME_MSG_EX,
    GM_TRADE_MSG_IS_OFFER_SHOWN = FRAME_MSG_EX + 1,
    GM_TRADE_MSG_GET_PARTNER = FRAME_MSG_EX + 2,
};
// To the parent: 7 the trade ended after the offer was shown, 8 the player chose to view the partner's request.
enum : unsigned {
    GM_TRADE_NOTIFY_ENDED = FRAME_NOTIFY_EX,
    GM_TRADE_NOTIFY_VIEWED = FRAME_NOTIFY_EX + 1,
};
unsigned DlgTradeProc(const FrameMsgHdr* hdr, void* data, void* result);
