// The character module's client-to-server messages: the registration of the game modules' rows and the senders.
#include "Base/Rtl/Types.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Char/Cli/CharMsgForTest.h"
#include "Guild/Cli/GuildCli.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Msg/Msg.h"
#include "Party/Cli/PartyCli.h"
#include "Trade/Cli/TradeCli.h"

void CharMsgRegister() {
    // Each of the character module's parts brings its send rows and its handlers as one pair of
    // tables.
    for (const CharMsgModule& module : g_charMsgModules)
        MsgChannelRegister(MSG_PROTOCOL_GAME, nullptr, module.send, module.sendCount, module.handlers,
                           module.handlerCount);
    // The other game modules hand over finished row tables, which join the same protocol.
    for (const MsgRows* rows :
         {GuildCliMsgRows(), ItemCliMsgRows(), MissionCliMsgRows(), PartyCliMsgRows(), TradeCliMsgRows()})
        MsgChannelRegisterRows(MSG_PROTOCOL_GAME, rows);
}

#ifdef VANDREL_TEST_HOOKS
static CharMsgSendHook s_sendHook;
void CharMsgSetSendHookForTest(CharMsgSendHook hook) {
    s_sendHook = hook;
}
#endif

void CharMsgSendRecord(const void* record, unsigned bytes) {
#ifdef VANDREL_TEST_HOOKS
    // A set hook takes the record in place of the connection, so nothing reaches the network.
    if (s_sendHook) return s_sendHook(record, bytes);
#endif
    // Without a game connection the record is dropped and the sender is not told.
    if (MsgConn* conn = GcGameConnGet()) MsgConnSend(conn, bytes, record);
}
