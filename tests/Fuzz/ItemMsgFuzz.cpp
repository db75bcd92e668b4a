// The item and trade rows behind DispatchStream, as random well-framed records: nothing may crash or stop on a
// fatal check; a refused record is logged and handled.
#include "GameRecords.h"
#include "GameState/GameStateHandOvers.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Trade/Cli/TradeCliLocal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (ItemCliRegisterContext(), TradeCliRegisterContext(), GcGameCmdRegister(),
                                    ItemCliMsgRegister(), TradeCliMsgRegister(), true);
    (void)registered;
    if (!size || size > 65536) return 0;
    unsigned itemCount, tradeCount;
    const MsgHandlerEntry* itemRows = ItemCliMsgGetHandlers(&itemCount);
    const MsgHandlerEntry* tradeRows = TradeCliMsgGetHandlers(&tradeCount);
    CGameRecords records(data, size);
    while (records.More()) {
        unsigned pick = records.Next() % (itemCount + tradeCount);
        const MsgHandlerEntry& row = pick < itemCount ? itemRows[pick] : tradeRows[pick - itemCount];
        records.Put(row.msg, row.count);
    }
    if (!DispatchGameRecords(records.Wire())) abort(); // well-framed records never fail the connection
    return 0;
}
