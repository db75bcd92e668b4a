// The whole game channel as the client registers it (the agents', the character module's and those beside it, the
// items', guilds', missions', parties' and trade's rows, the connection's own commands) behind the unpacker, as
// random well-framed records, with the character module and the agent views started, the world's dimensions set and
// downloads on: records meet characters that move and turn, views that show them and files that are asked for.
// Nothing may be fatal, and no well-framed record fails the connection.
#include <vector>

#include "AgentView/AgentView.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Char/Cli/CharHandOvers.h"
#include "Cinematic/Cli/CinematicCli.h"
#include "Download/Download.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"
#include "Fuzz/FuzzFile.h"
#include "GameRecords.h"
#include "GameState/GameStateHandOvers.h"
#include "Net/Cli/GcTrans.h"

namespace {

void Start() {
    CharCliContextGet();              // its start registers the characters' class factory
    MapCreate(u"(null)", nullptr, 0); // the views start on a map
    AvInit();
    AgentSetWorldDims(-1024, -1024, 7168, 7168);
}

void Stop() {
    CinematicCliReset();
    AgentClearAll(true);
    AvShutdown();
    MapDestroy();
    GcTransDestroyAll(); // the connections and requests records asked for: no network client runs them here
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (FuzzOpenDefaultArchive("content.dat"), DownloadSetEnabled(true), CharCliRegister(),
                                    GcGameCmdRegister(), CharMsgRegister(), true);
    (void)registered;
    if (!size || size > 65536) return 0;
    // The channel's rows by id, its gaps left out.
    static const std::vector<MsgHandlerEntry> s_rows = [] {
        unsigned bytes;
        MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, &bytes);
        std::vector<MsgHandlerEntry> rows;
        for (unsigned i = 0; i < channel->m_handlers.Count(); ++i)
            if (channel->m_handlers[i].count) rows.push_back(channel->m_handlers[i]);
        MsgChannelRelease(channel);
        return rows;
    }();
    CGameRecords records(data, size);
    while (records.More()) {
        const MsgHandlerEntry& row = s_rows[records.Next() % s_rows.size()];
        records.Put(row.msg, row.count);
    }
    if (!DispatchGameRecords(records.Wire(), Start, Stop)) abort();
    return 0;
}
