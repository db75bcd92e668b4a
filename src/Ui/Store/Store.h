// The in-game store: the "Game" frame's child 4 over the pregame. It tells its parent 7 once it closed.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// The create parameter points at it; the store copies what it keeps.
struct StoreCreateParam {
    uint32_t startWord;
    uint32_t promotionBits;
    uint32_t showPromotion; // 1: the promotion page once the catalog is in
};

unsigned StoreFrameProc(const FrameMsgHdr* hdr, void* data, void* result);

// The purchase offer of character selection; message 84 gives it the store's promotion bits. It tells its parent 7
// when pressed or closed.
constexpr unsigned PURCHASE_OFFER_MSG_BITS = 84;
unsigned PurchaseOfferProc(const FrameMsgHdr* hdr, void* data, void* result);
