// The game server's trade messages, for scripts that play the partner of a player-to-player trade: the server
// opens the trade or passes on the partner's invitation, answers each of the client's trade requests, and reports
// the partner's offer, acceptance and withdrawal and the trade's end.
#pragma once
#include <cstdint>

#include "Net/Peer/PeerScript.h"

// The client's trade requests, by id.
enum : uint32_t {
    PEER_TRADE_CMSG_INVITED = 0, // the answer to an invitation: {partner}
    PEER_TRADE_CMSG_CANCEL = 1,
    PEER_TRADE_CMSG_ADD_ITEM = 2, // {item, quantity}
    PEER_TRADE_CMSG_SET_GOLD = 3, // {gold}
    PEER_TRADE_CMSG_UNACCEPT = 4,
    PEER_TRADE_CMSG_REMOVE_ITEM = 5, // {item, quantity}
    PEER_TRADE_CMSG_RELEASE_GOLD = 6,
    PEER_TRADE_CMSG_SUBMIT_OFFER = 7,
};
// The server's answers to the waiting request, and what it says of the session.
enum : uint32_t {
    PEER_TRADE_ACCEPTED = 0,
    PEER_TRADE_REFUSED = 1,
    PEER_TRADE_ENDED = 2,
    PEER_TRADE_PARTNER_ACCEPTED = 3,
};

inline PeerStep PeerTradeInvite(uint32_t partner) {
    return PeerSend(0, {PeerWord(partner)});
}
inline PeerStep PeerTradeOpen(uint32_t partner) {
    return PeerSend(5, {PeerWord(partner)});
}
inline PeerStep PeerTradeReply(uint32_t answer) {
    return PeerSend(1, {PeerWord(answer)});
}
inline PeerStep PeerTradeStatus(uint32_t count) {
    return PeerSend(2, {PeerWord(0), PeerWord(count)});
}
// The partner's items come first; its gold submits the offer.
inline PeerStep PeerTradePartnerItem(uint32_t item, uint32_t quantity) {
    return PeerSend(4, {PeerWord(item), PeerWord(quantity)});
}
inline PeerStep PeerTradePartnerGold(uint32_t gold) {
    return PeerSend(3, {PeerWord(gold)});
}
inline PeerStep PeerTradeNotice() {
    return PeerSend(6);
}
// The partner withdrew its submitted offer.
inline PeerStep PeerTradeWithdrawn() {
    return PeerSend(7);
}
// The exchange is done.
inline PeerStep PeerTradeDone() {
    return PeerSend(9);
}
