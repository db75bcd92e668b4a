// The trade client's state, in slot PROP_SLOT_TRADE.
#pragma once
#include "Base/Rtl/Array.h"
#include "Trade/Cli/TradeCli.h"

enum : uint32_t {
    TRADE_FLAG_OPEN = 1 << 0,
    TRADE_FLAG_GOLD_SET = 1 << 1,
    TRADE_FLAG_SUBMITTED = 1 << 2,
};

enum : uint32_t {
    TRADE_REQUEST_NONE = 0,
    TRADE_REQUEST_CANCEL = 1,
    TRADE_REQUEST_SUBMIT = 2,
    TRADE_REQUEST_ADD_ITEM = 3,
    TRADE_REQUEST_ACCEPT = 4,
    TRADE_REQUEST_REMOVE_ITEM = 5,
    TRADE_REQUEST_RELEASE_GOLD = 6,
    TRADE_REQUEST_SET_GOLD = 7,
};

struct TradeCliOffer {
    uint32_t gold;
    TArray<TradeCliEntry> items;
};

struct TradeCliContext {
    uint32_t flags;
    uint32_t request;
    uint32_t requestValue;    // item of requests 3 and 5, gold of 7
    uint32_t requestQuantity; // of requests 3 and 5
    TradeCliOffer ownOffer;
    TradeCliOffer partnerOffer;
    char16_t* partnerName;
    uint32_t refusedMsgs; // server messages already refused, by id: each is logged once
};

TradeCliContext* TradeCliContextGet();
void* TradeCliContextCreate();
void TradeCliContextDestroy(void* context);

struct MsgSendEntry;
struct MsgHandlerEntry;
