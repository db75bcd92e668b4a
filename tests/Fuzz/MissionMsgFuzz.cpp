// The mission rows behind DispatchStream, as random well-framed records, the manifest cache in an archive of the
// fuzz folder: nothing may crash or stop on a fatal check. Rows that start a connection or a timer (397, 400,
// 420) are the loopback tests' to run.
#include "Download/Download.h"
#include "FuzzFile.h"
#include "GameRecords.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered =
        (FuzzOpenDefaultArchive("mission.dat"), DownloadSetEnabled(false), ItemCliRegisterContext(),
         MissionCliRegisterContext(), GcGameCmdRegister(), MissionCliMsgRegister(), true);
    (void)registered;
    if (!size || size > 65536) return 0;
    unsigned count;
    const MsgHandlerEntry* rows = MissionCliMsgGetHandlers(&count);
    CGameRecords records(data, size);
    while (records.More()) {
        const MsgHandlerEntry& row = rows[records.Next() % count];
        uint32_t id = row.msg[0];
        if (id != 397 && id != 400 && id != 420) records.Put(row.msg, row.count);
    }
    if (!DispatchGameRecords(records.Wire())) abort(); // well-framed records never fail the connection
    return 0;
}
