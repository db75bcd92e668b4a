/*
 * Mirrors a trade that the server runs. A request function records what it asks for in the context
 * and sends one message; the server's answer reaches Handle, and Reply applies or undoes the
 * recorded request. The offers therefore change on server messages, not on the local call. The UI
 * learns of each step through broadcasts and reads the offers back through the getters. The
 * context has to be registered and created before anything else here runs, because the functions
 * use it without a null check.
 */
#include <initializer_list>
#include <new>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"
#include "Char/CharData.h"
#include "Engine/Frame/Frame.h"
#include "Item/Cli/ItemCli.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Msg/Msg.h"
#include "Trade/Cli/TradeCliLocal.h"

namespace {

// Message fields are integers of one byte (B) or four bytes (U).
constexpr uint32_t B = MsgFieldCmd(MSG_FIELD_INT, 0, 1);
constexpr uint32_t U = MsgFieldCmd(MSG_FIELD_INT, 0, 4);

// clang-format off
const uint32_t s_cmsg0[] = {0, U};
const uint32_t s_cmsg1[] = {1};
const uint32_t s_cmsg2[] = {2, U, B};
const uint32_t s_cmsg3[] = {3, U};
const uint32_t s_cmsg4[] = {4};
const uint32_t s_cmsg5[] = {5, U, B};
const uint32_t s_cmsg6[] = {6};
const uint32_t s_cmsg7[] = {7};

const uint32_t s_smsg0[] = {0, U};
const uint32_t s_smsg1[] = {1, B};
const uint32_t s_smsg2[] = {2, B, U};
const uint32_t s_smsg3[] = {3, U};
const uint32_t s_smsg4[] = {4, U, B};
const uint32_t s_smsg5[] = {5, U};
const uint32_t s_smsg6[] = {6};
const uint32_t s_smsg7[] = {7};
const uint32_t s_smsg8[] = {8};
const uint32_t s_smsg9[] = {9};
// clang-format on

#define ROW(msg)                                                                                                       \
    { msg, arrsize(msg) }
const MsgSendEntry s_sendMsgs[] = {
    ROW(s_cmsg1), ROW(s_cmsg0), ROW(s_cmsg7), ROW(s_cmsg2), ROW(s_cmsg4), ROW(s_cmsg5), ROW(s_cmsg6), ROW(s_cmsg3),
};
#undef ROW

bool Handle(const void* record, void* context);

#define ROW(msg)                                                                                                       \
    { msg, arrsize(msg), Handle }
// One function serves all ten server messages and tells them apart by the id in the record's first
// word.
const MsgHandlerEntry s_handlers[] = {
    ROW(s_smsg1), ROW(s_smsg9), ROW(s_smsg3), ROW(s_smsg4), ROW(s_smsg0),
    ROW(s_smsg5), ROW(s_smsg6), ROW(s_smsg7), ROW(s_smsg8), ROW(s_smsg2),
};
#undef ROW

// The words lie in a temporary array that ends with the calling statement, so a receiver that
// needs them later must copy them. A message without words passes null.
void Broadcast(unsigned code, std::initializer_list<uint32_t> words) {
    FrameBroadcastMsg(code, words.size() ? words.begin() : nullptr, nullptr);
}

// The size is in bytes and counts whole words, even for a one-byte field: {2, item, quantity} is
// passed as 12 bytes. Without a game connection nothing is sent.
void SendWords(std::initializer_list<uint32_t> words) {
    if (MsgConn* conn = GcGameConnGet()) MsgConnSend(conn, (unsigned)(words.size() * sizeof(uint32_t)), words.begin());
}

void OfferClear(TradeCliOffer* offer) {
    offer->gold = 0;
    offer->items.Free();
}

void GetOffer(const TradeCliOffer& offer, uint32_t* outGold, unsigned* outCount, const TradeCliEntry** outItems) {
    *outGold = offer.gold;
    *outCount = offer.items.Count();
    *outItems = offer.items.Ptr();
}

// Records the request unless another waits for its answer.
bool Begin(TradeCliContext* c, uint32_t request) {
    if (c->request) return false;
    c->request = request;
    return true;
}

// Bags drop their marks first; the window reads both offers while it handles the code.
void EndSession(TradeCliContext* c, unsigned code) {
    // This has to run before OfferClear, which would leave no item ids to announce.
    for (unsigned i = 0; i < c->ownOffer.items.Count(); ++i)
        Broadcast(UI_MSG_TRADE_ITEM_WITHDRAWN, {c->ownOffer.items[i].itemId});
    Broadcast(code, {});
    c->flags = 0;
    c->request = 0;
    OfferClear(&c->ownOffer);
    OfferClear(&c->partnerOffer);
}

void ClearItemRequest(TradeCliContext* c) {
    c->requestValue = 0;
    c->requestQuantity = 0;
}

// The answer does not say which request it belongs to; the recorded one decides. This works
// because Begin admits a single request at a time. Cancel and submit need no change of their own
// here and take the default branch.
void Accepted(TradeCliContext* c) {
    switch (c->request) {
    case TRADE_REQUEST_ADD_ITEM:
        c->ownOffer.items.Add({c->requestValue, c->requestQuantity});
        Broadcast(UI_MSG_TRADE_ITEM_OFFERED, {c->requestValue});
        ClearItemRequest(c);
        break;
    case TRADE_REQUEST_ACCEPT:
        // A further accept now needs a new submit, and the gold may be set again.
        c->flags &= ~(TRADE_FLAG_GOLD_SET | TRADE_FLAG_SUBMITTED);
        c->requestValue = 0;
        break;
    case TRADE_REQUEST_REMOVE_ITEM: {
        TArray<TradeCliEntry>& items = c->ownOffer.items;
        for (unsigned i = 0; i < items.Count(); ++i) {
            // Both id and quantity must match, so that the entry TradeCliRemoveItem chose is the
            // one deleted. With {7, 1} and {7, 5} offered, a recorded 7 and 5 skips the first
            // entry. The loop ends after one deletion, so an equal second entry stays.
            if (items[i].itemId != c->requestValue || items[i].quantity != c->requestQuantity) continue;
            items.DeleteOrdered(i);
            Broadcast(UI_MSG_TRADE_ITEM_WITHDRAWN, {c->requestValue});
            break;
        }
        ClearItemRequest(c);
        break;
    }
    case TRADE_REQUEST_RELEASE_GOLD:
        c->flags &= ~TRADE_FLAG_GOLD_SET;
        c->requestValue = 0;
        break;
    case TRADE_REQUEST_SET_GOLD:
        c->ownOffer.gold = c->requestValue;
        c->requestValue = 0;
        break;
    default: break;
    }
    // Cleared before the broadcast, so that a window handling it finds no request pending and can
    // start the next one.
    c->request = 0;
    Broadcast(UI_MSG_TRADE_COMPLETED, {});
}

// Takes back the flags that submit and set gold raised when they were sent. The own offer needs no
// repair, since items and gold enter or leave it only on acceptance.
void Refused(TradeCliContext* c) {
    switch (c->request) {
    case TRADE_REQUEST_SUBMIT: c->flags &= ~TRADE_FLAG_SUBMITTED; break;
    case TRADE_REQUEST_ADD_ITEM:
    case TRADE_REQUEST_REMOVE_ITEM: ClearItemRequest(c); break;
    case TRADE_REQUEST_SET_GOLD:
        c->requestValue = 0;
        c->flags &= ~TRADE_FLAG_GOLD_SET;
        break;
    default: break;
    }
    c->request = 0;
    Broadcast(UI_MSG_TRADE_CANCELLED, {});
}

void Reply(TradeCliContext* c, uint32_t result) {
    // An answer that arrives after the session ended is dropped; otherwise it would broadcast a
    // result for a trade that is gone.
    if (!(c->flags & TRADE_FLAG_OPEN)) return;
    switch (result) {
    case 0: Accepted(c); break;
    case 1: Refused(c); break;
    case 2: EndSession(c, UI_MSG_TRADE_OFFER_CHANGED); break;
    // This result reports on the partner, so the own request stays pending.
    case 3: Broadcast(UI_MSG_TRADE_PARTNER_ACCEPTED, {}); break;
    default: break;
    }
}

// The partner of a request is a player: an id no player table holds is refused, once per message id.
bool PartnerOk(TradeCliContext* c, uint32_t msgId, uint32_t playerId) {
    // Id 0 is refused as well as ids from the limit upwards.
    if (playerId && playerId < CHAR_PLAYER_ID_LIMIT) return true;
    // One bit per message id: message 5 uses bit 0x20. The ids must stay below 32 for the shift to
    // be defined.
    if (!(c->refusedMsgs & 1u << msgId))
        LogMsgA(LOG_TYPE_ERROR, "Trade: message %u: partner %u refused", msgId, playerId);
    c->refusedMsgs |= 1u << msgId;
    return false;
}

bool Handle(const void* record, void*) {
    const uint32_t* w = (const uint32_t*)record;
    TradeCliContext* c = TradeCliContextGet();
    // Messages 0 and 5 carry the partner's id. A refused one stops here, before the session opens,
    // and neither a reply nor a broadcast follows.
    if ((w[0] == 0 || w[0] == 5) && !PartnerOk(c, w[0], w[1])) return true;
    switch (w[0]) {
    case 0:
        c->flags |= TRADE_FLAG_OPEN;
        // Message 0 is answered by sending the same player id back; message 5 opens the session
        // without a reply. The first broadcast word, 1 or 0, tells the UI which of the two it was.
        SendWords({0, w[1]});
        Broadcast(UI_MSG_TRADE_REQUEST, {1, w[1]});
        break;
    case 1: Reply(c, w[1]); break;
    case 2:
        if (w[1] == 0) {
            Broadcast(UI_MSG_TRADE_STATUS, {w[2]});
        } else if (!(c->refusedMsgs & 1u << 2)) {
            c->refusedMsgs |= 1u << 2;
            LogMsgA(LOG_TYPE_ERROR, "Trade: message 2: status %u refused", w[1]);
        }
        break;
    case 3:
        c->partnerOffer.gold = w[1];
        Broadcast(UI_MSG_TRADE_STATE, {});
        break;
    case 4:
        // The partner's cart shows each item: one the item client does not hold, or a stack of none, names nothing.
        if (ItemCliValidate(w[1]) && w[2]) {
            c->partnerOffer.items.Add({w[1], w[2]});
        } else if (!(c->refusedMsgs & 1u << 4)) {
            c->refusedMsgs |= 1u << 4;
            LogMsgA(LOG_TYPE_ERROR, "Trade: message 4: item %u of quantity %u refused", w[1], w[2]);
        }
        break;
    case 5:
        c->flags |= TRADE_FLAG_OPEN;
        Broadcast(UI_MSG_TRADE_REQUEST, {0, w[1]});
        break;
    case 6: Broadcast(UI_MSG_TRADE_PARTNER_NOTICE, {}); break;
    case 7:
        // Messages 7 and 8 both empty the partner's offer and leave the own one alone. Only 7 also
        // withdraws the submitted state, after which TradeCliAccept fails until a new submit.
        OfferClear(&c->partnerOffer);
        c->flags &= ~TRADE_FLAG_SUBMITTED;
        Broadcast(UI_MSG_TRADE_OFFER_CLEARED, {});
        break;
    case 8:
        OfferClear(&c->partnerOffer);
        Broadcast(UI_MSG_TRADE_OFFER_CLEARED, {});
        break;
    case 9: EndSession(c, UI_MSG_TRADE_RESET); break;
    default: ASSERT_SWITCH(w[0]);
    }
    return true;
}

} // namespace

TradeCliContext* TradeCliContextGet() {
    return (TradeCliContext*)PropGet(PROP_SLOT_TRADE);
}

void* TradeCliContextCreate() {
    // The object is built inside a zeroed block, so it starts with no session, no request and no
    // partner name. Because of the placement new, TradeCliContextDestroy must call the destructor
    // itself before it frees the block.
    TradeCliContext* c = new (ALLOCZERO(sizeof(TradeCliContext))) TradeCliContext();
    c->ownOffer.items.SetGrowthStep(32);
    c->partnerOffer.items.SetGrowthStep(32);
    return c;
}

void TradeCliContextDestroy(void* context) {
    TradeCliContext* c = (TradeCliContext*)context;
    if (!c) return;
    // The name is a raw pointer that the context owns; the destructor would not free it.
    MemFree(c->partnerName);
    c->~TradeCliContext();
    MemFree(c);
}

void TradeCliRegisterContext() {
    PropRegisterCreate(PROP_SLOT_TRADE, TradeCliContextCreate);
    PropRegisterDestroy(PROP_SLOT_TRADE, TradeCliContextDestroy);
}

const MsgRows* TradeCliMsgRows() {
    static const MsgRows s_rows = {s_sendMsgs, arrsize(s_sendMsgs), s_handlers, arrsize(s_handlers)};
    return &s_rows;
}

// Unlike EndSession this tells the UI nothing. The partner's name and the record of refused
// messages survive, so a message id already logged stays quiet in the next game.
void TradeCliReset() {
    TradeCliContext* c = TradeCliContextGet();
    OfferClear(&c->ownOffer);
    OfferClear(&c->partnerOffer);
    c->flags = 0;
    c->request = 0;
    c->requestValue = 0;
}

void TradeCliGetOwnOffer(uint32_t* outGold, unsigned* outCount, const TradeCliEntry** outItems) {
    GetOffer(TradeCliContextGet()->ownOffer, outGold, outCount, outItems);
}

void TradeCliGetPartnerOffer(uint32_t* outGold, unsigned* outCount, const TradeCliEntry** outItems) {
    GetOffer(TradeCliContextGet()->partnerOffer, outGold, outCount, outItems);
}

bool TradeCliIsRequestPending() {
    return TradeCliContextGet()->request != TRADE_REQUEST_NONE;
}

// A missing name on either side is no match, even when both are null.
bool TradeCliIsPartner(const char16_t* name) {
    const char16_t* partner = TradeCliContextGet()->partnerName;
    return partner && name && !StrCmp(partner, name);
}

void TradeCliSetPartnerName(const char16_t* name) {
    TradeCliContext* c = TradeCliContextGet();
    MemFree(c->partnerName);
    c->partnerName = name ? StrDup(name) : nullptr;
}

// Sending the cancel does not close the session. The flags and offers stay until the server ends
// it with message 9 or with result 2.
bool TradeCliCancel() {
    TradeCliContext* c = TradeCliContextGet();
    if (!(c->flags & TRADE_FLAG_OPEN)) return true;
    if (!Begin(c, TRADE_REQUEST_CANCEL)) return false;
    SendWords({1});
    return true;
}

bool TradeCliSubmitOffer() {
    TradeCliContext* c = TradeCliContextGet();
    if (!Begin(c, TRADE_REQUEST_SUBMIT)) return false;
    // Raised before the answer and lowered again by Refused. An accept cannot slip in between,
    // because the pending submit blocks it in Begin.
    c->flags |= TRADE_FLAG_SUBMITTED;
    SendWords({7});
    return true;
}

bool TradeCliAddItem(uint32_t itemId, unsigned quantity) {
    TradeCliContext* c = TradeCliContextGet();
    if (!Begin(c, TRADE_REQUEST_ADD_ITEM)) return false;
    c->requestValue = itemId;
    // Narrowed before it is recorded, so the entry that Accepted adds equals what was sent: a
    // quantity of 300 is sent and mirrored as 44.
    c->requestQuantity = (uint8_t)quantity; // what the wire carries
    SendWords({2, itemId, c->requestQuantity});
    return true;
}

bool TradeCliAccept() {
    TradeCliContext* c = TradeCliContextGet();
    // The flag is tested before Begin, which records the request. The other way round, a failed
    // test would leave a request pending that was not sent and that no answer would clear.
    if (!(c->flags & TRADE_FLAG_SUBMITTED) || !Begin(c, TRADE_REQUEST_ACCEPT)) return false;
    SendWords({4});
    return true;
}

// Picks the first entry with this item id and removes it whole; the quantity is sent along and
// recorded so that Accepted can find the same entry. An item that is not offered returns false.
bool TradeCliRemoveItem(uint32_t itemId) {
    TradeCliContext* c = TradeCliContextGet();
    const TArray<TradeCliEntry>& items = c->ownOffer.items;
    unsigned i = 0;
    while (i < items.Count() && items[i].itemId != itemId)
        ++i;
    if (i == items.Count() || !Begin(c, TRADE_REQUEST_REMOVE_ITEM)) return false;
    c->requestValue = itemId;
    c->requestQuantity = items[i].quantity;
    SendWords({5, itemId, items[i].quantity});
    return true;
}

// On acceptance only the flag falls, which lets TradeCliSetGold run again. The mirrored amount
// stays until a new one is confirmed or the offer is cleared.
bool TradeCliReleaseGold() {
    TradeCliContext* c = TradeCliContextGet();
    if (!(c->flags & TRADE_FLAG_GOLD_SET) || !Begin(c, TRADE_REQUEST_RELEASE_GOLD)) return false;
    SendWords({6});
    return true;
}

bool TradeCliSetGold(uint32_t amount) {
    TradeCliContext* c = TradeCliContextGet();
    // A set amount locks the gold: a second call fails until the flag falls, for instance through
    // a confirmed release or a refusal of this request.
    if ((c->flags & TRADE_FLAG_GOLD_SET) || !Begin(c, TRADE_REQUEST_SET_GOLD)) return false;
    // Accepted copies this into the own offer; until then the getter reports the old amount.
    c->requestValue = amount;
    c->flags |= TRADE_FLAG_GOLD_SET;
    SendWords({3, amount});
    return true;
}
