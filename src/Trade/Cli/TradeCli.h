// The trade client: the one player-to-player trade the local player takes part in. The server decides; the client
// mirrors the two offers and lets one request wait for its answer at a time. UI thread only.
#pragma once
#include <cstdint>

struct TradeCliEntry {
    uint32_t itemId;
    uint32_t quantity;

    bool operator==(const TradeCliEntry&) const = default;
};

// UI messages; payload fields are 32-bit, in the order given.
enum : unsigned {
    UI_MSG_TRADE_ITEM_OFFERED = 0x10000102,   // item
    UI_MSG_TRADE_ITEM_WITHDRAWN = 0x10000103, // item
    UI_MSG_TRADE_OFFER_CHANGED = 0x10000160,  // the session ended on a reply
    UI_MSG_TRADE_STATE = 0x10000161,
    UI_MSG_TRADE_RESET = 0x10000162,
    UI_MSG_TRADE_REQUEST = 0x10000163, // 1: invited, 0: opened; value
    UI_MSG_TRADE_PARTNER_NOTICE = 0x10000164,
    UI_MSG_TRADE_OFFER_CLEARED = 0x10000165,
    UI_MSG_TRADE_PARTNER_ACCEPTED = 0x10000166,
    UI_MSG_TRADE_STATUS = 0x10000167, // value
    UI_MSG_TRADE_CANCELLED = 0x10000168,
    UI_MSG_TRADE_COMPLETED = 0x10000169,
};

// Start-up: the trade context's constructor and destructor for its property slot.
void TradeCliRegisterContext();
// Start-up, before the first game connection: the trade rows of the game channel.
void TradeCliMsgRegister();
// The game was left: no session, no offers.
void TradeCliReset();

// The entries stay valid until the offer changes.
void TradeCliGetOwnOffer(uint32_t* outGold, unsigned* outCount, const TradeCliEntry** outItems);
void TradeCliGetPartnerOffer(uint32_t* outGold, unsigned* outCount, const TradeCliEntry** outItems);
bool TradeCliIsRequestPending();
bool TradeCliIsPartner(const char16_t* name);
void TradeCliSetPartnerName(const char16_t* name); // null forgets it

// Requests: false (nothing sent) while another request waits for its answer or when the request does not apply.
bool TradeCliCancel(); // true at once without a session
bool TradeCliSubmitOffer();
bool TradeCliAddItem(uint32_t itemId, unsigned quantity);
bool TradeCliAccept();
bool TradeCliRemoveItem(uint32_t itemId);
bool TradeCliReleaseGold();
bool TradeCliSetGold(uint32_t amount);
