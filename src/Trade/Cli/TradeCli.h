// The trade client: the one player-to-player trade the local player takes part in. The server decides; the client
// mirrors the two offers and lets one request wait for its answer at a time. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/UiMsg.h"

struct TradeCliEntry {
    uint32_t itemId;
    uint32_t quantity;

    bool operator==(const TradeCliEntry&) const = default;
};

// Start-up: the trade context's constructor and destructor for its property slot.
void TradeCliRegisterContext();
// Start-up, before the first game connection: the trade rows of the game channel.
struct MsgRows;
const MsgRows* TradeCliMsgRows();
// The game was left: no session, no offers.
void TradeCliReset();

// The entries stay valid until the offer changes.
// Also called TradeCliGetPlayerOffer.
void TradeCliGetOwnOffer(uint32_t* outGold, unsigned* outCount, const TradeCliEntry** outItems);
void TradeCliGetPartnerOffer(uint32_t* outGold, unsigned* outCount, const TradeCliEntry** outItems);
bool TradeCliIsRequestPending();
// Also called TradeCliIsPartnerName.
bool TradeCliIsPartner(const char16_t* name);
void TradeCliSetPartnerName(const char16_t* name); // null forgets it

// Requests: false (nothing sent) while another request waits for its answer or when the request does not apply.
bool TradeCliCancel(); // true at once without a session
// Also called TradeCliSubmit.
bool TradeCliSubmitOffer();
bool TradeCliAddItem(uint32_t itemId, unsigned quantity);
bool TradeCliAccept();
bool TradeCliRemoveItem(uint32_t itemId);
bool TradeCliReleaseGold();
bool TradeCliSetGold(uint32_t amount);
