// The rows of the character module and of those registered beside it (comm, account, cinematic, gadget) behind
// DispatchStream, as random well-framed records: nothing may crash or stop on a fatal check, nothing may read past
// a record; a refused record is logged and handled.
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Char/Cli/CharHandOvers.h"
#include "Download/Download.h"
#include "GameRecords.h"
#include "GameState/GameStateHandOvers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered =
        (DownloadSetEnabled(false), CharCliRegister(), GcGameCmdRegister(), CharMsgRegister(), true);
    (void)registered;
    if (!size || size > 65536) return 0;
    unsigned rows = 0;
    for (const CharMsgModule& module : g_charMsgModules)
        rows += module.handlerCount;
    CGameRecords records(data, size);
    while (records.More()) {
        unsigned row = records.Next() % rows;
        const CharMsgModule* module = g_charMsgModules;
        for (; row >= module->handlerCount; ++module)
            row -= module->handlerCount;
        records.Put(module->handlers[row].msg, module->handlers[row].count);
    }
    if (!DispatchGameRecords(records.Wire())) abort(); // well-framed records never fail the connection
    return 0;
}
