// The character module's client-to-server messages: the registration of the game modules' rows and the senders.
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Types.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Char/Cli/CharMsgForTest.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Msg/Msg.h"
#include "Party/Cli/PartyCli.h"
#include "Trade/Cli/TradeCli.h"

namespace {

// Records as the definitions of CharMsgTable.cpp lay them out.
struct CharPrefDataMsg {
    uint32_t msgId;
    uint32_t bytes;
    uint8_t data[CHAR_CLI_PREF_DATA_BYTES];
};
struct CharPositionMsg {
    uint32_t msgId;
    float x;
    float y;
    uint32_t plane;
};

} // namespace

void CharMsgRegister() {
    for (const CharMsgModule& module : g_charMsgModules)
        MsgChannelRegister(MSG_PROTOCOL_GAME, nullptr, module.send, module.sendCount, module.handlers,
                           module.handlerCount);
    ItemCliMsgRegister();
    MissionCliMsgRegister();
    PartyCliMsgRegister();
    TradeCliMsgRegister();
}

bool CharMsgStub(const void* record, void*) {
    LogMsgA(LOG_TYPE_DEBUG, "CharMsg: server message %u has no handler yet", ReadLe32((const uint8_t*)record));
    return true;
}

#ifdef VANDREL_TEST_HOOKS
static CharMsgSendHook s_sendHook;
void CharMsgSetSendHookForTest(CharMsgSendHook hook) {
    s_sendHook = hook;
}
#endif

void CharMsgSendRecord(const void* record, unsigned bytes) {
#ifdef VANDREL_TEST_HOOKS
    if (s_sendHook) return s_sendHook(record, bytes);
#endif
    if (MsgConn* conn = GcGameConnGet()) MsgConnSend(conn, bytes, record);
}

void CharCliSetPrefData(const void* data, unsigned bytes) {
    CharPrefDataMsg message = {69, bytes, {}};
    ASSERT(bytes <= sizeof(message.data));
    ASSERT(data || !bytes);
    MemCopy(message.data, data, bytes);
    CharMsgSendRecord(&message, sizeof message);
    CallLogAdd("CharCliSetPrefData %u", bytes); // the preference tests count the writes
}

void CharCliReportPosition(float x, float y, uint32_t plane) {
    CharCliContext* context = CharCliContextGet();
    context->lastSentPosition = {x, y, plane, 0};
    CharPositionMsg message = {71, x, y, plane};
    CharMsgSendRecord(&message, sizeof message);
}
