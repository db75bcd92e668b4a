// The character module's 202 server rows behind DispatchStream, as random well-framed records: nothing may crash or
// stop on a fatal check, nothing may read past a record; a refused record is logged and handled.
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Download/Download.h"
#include "GameRecords.h"
#include "GameState/GameStateHandOvers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered =
        (DownloadSetEnabled(false), CharCliRegister(), GcGameCmdRegister(), CharMsgRegister(), true);
    (void)registered;
    if (!size || size > 65536) return 0;
    const CharMsgModule& chars = g_charMsgModules[2];
    CGameRecords records(data, size);
    while (records.More()) {
        const MsgHandlerEntry& row = chars.handlers[records.Next() % chars.handlerCount];
        records.Put(row.msg, row.count);
    }
    if (!DispatchGameRecords(records.Wire())) abort(); // well-framed records never fail the connection
    return 0;
}
