// The item and trade rows behind DispatchStream, as random well-framed records: nothing may crash or stop on a
// fatal check; a refused record is logged and handled.
#include "GameRecords.h"
#include "GameState/GameStateHandOvers.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Trade/Cli/TradeCliLocal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (ItemCliRegisterContext(), TradeCliRegisterContext(), GcGameCmdRegister(),
                                    MsgChannelRegisterRows(MSG_PROTOCOL_GAME, ItemCliMsgRows()),
                                    MsgChannelRegisterRows(MSG_PROTOCOL_GAME, TradeCliMsgRows()), true);
    (void)registered;
    if (!size || size > 65536) return 0;
    unsigned itemCount = ItemCliMsgRows()->handlerCount, tradeCount = TradeCliMsgRows()->handlerCount;
    const MsgHandlerEntry* itemRows = ItemCliMsgRows()->handlers;
    const MsgHandlerEntry* tradeRows = TradeCliMsgRows()->handlers;
    CGameRecords records(data, size);
    while (records.More()) {
        unsigned pick = records.Next() % (itemCount + tradeCount);
        const MsgHandlerEntry& row = pick < itemCount ? itemRows[pick] : tradeRows[pick - itemCount];
        records.Put(row.msg, row.count);
    }
    if (!DispatchGameRecords(records.Wire())) abort(); // well-framed records never fail the connection
    return 0;
}
