// The mission, party and guild rows behind DispatchStream, as random well-framed records (parties, teams and
// tournaments meet),
// the manifest cache in an archive of the fuzz folder: nothing may crash or stop on a fatal check. Rows that start a
// connection or a timer (397, 400, 420) are the loopback tests' to run.
#include "Download/Download.h"
#include "FuzzFile.h"
#include "GameRecords.h"
#include "GameState/GameStateHandOvers.h"
#include "Guild/Cli/GuildCliLocal.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Party/Cli/PartyCliLocal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered =
        (FuzzOpenDefaultArchive("mission.dat"), DownloadSetEnabled(false), GuildCliRegisterContext(),
         ItemCliRegisterContext(), MissionCliRegisterContext(), PartyCliRegisterContext(), GcGameCmdRegister(),
         MsgChannelRegisterRows(MSG_PROTOCOL_GAME, GuildCliMsgRows()),
         MsgChannelRegisterRows(MSG_PROTOCOL_GAME, MissionCliMsgRows()),
         MsgChannelRegisterRows(MSG_PROTOCOL_GAME, PartyCliMsgRows()), true);
    (void)registered;
    if (!size || size > 65536) return 0;
    unsigned missionCount = MissionCliMsgRows()->handlerCount, partyCount = PartyCliMsgRows()->handlerCount,
             guildCount = GuildCliMsgRows()->handlerCount;
    const MsgHandlerEntry* missionRows = MissionCliMsgRows()->handlers;
    const MsgHandlerEntry* partyRows = PartyCliMsgRows()->handlers;
    const MsgHandlerEntry* guildRows = GuildCliMsgRows()->handlers;
    CGameRecords records(data, size);
    while (records.More()) {
        unsigned pick = records.Next() % (missionCount + partyCount + guildCount);
        const MsgHandlerEntry& row = pick < missionCount                ? missionRows[pick]
                                     : pick < missionCount + partyCount ? partyRows[pick - missionCount]
                                                                        : guildRows[pick - missionCount - partyCount];
        uint32_t id = row.msg[0];
        if (id != 397 && id != 400 && id != 420) records.Put(row.msg, row.count);
    }
    if (!DispatchGameRecords(records.Wire())) abort(); // well-framed records never fail the connection
    return 0;
}
