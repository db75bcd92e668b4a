// The guild window's requests: each carries the window's transaction id; one the player's rank or an empty
// invitation slot rules out is answered here with the result the server would give, and nothing is sent.
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Guild/Cli/GuildCliLocal.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Msg/Msg.h"

namespace {

constexpr uint32_t RESULT_NO_INVITE = 17;
constexpr uint32_t RESULT_RANK = 25;
// Ranks ascend, with the leader at the top and officers just below.
constexpr uint32_t RANK_LEADER = GUILD_RANKS - 1;
constexpr uint32_t RANK_OFFICER = GUILD_RANKS - 2;

// Without a connection the request is dropped and no result is reported. The whole struct is sent
// by size, so it must match the message's definition, with each integer in a 32-bit word.
template <typename T> void SendRecord(const T& record) {
    if (MsgConn* conn = GcGameConnGet()) MsgConnSend(conn, sizeof record, &record);
}

// A false return means the window has already been answered, so callers just return. The leader
// also passes the officer test, since that accepts the officer rank and above.
bool RankAllows(bool leaderOnly, uint32_t transactionId) {
    uint32_t rank = GuildCliGetPlayerRank();
    if (leaderOnly ? rank == RANK_LEADER : rank >= RANK_OFFICER) return true;
    GuildCliRequestResult(transactionId, RESULT_RANK);
    return false;
}

// N has to equal the string length in the message's definition. The array starts zeroed, so the
// part after a short text goes out as zeros.
template <unsigned N> void SendText(uint32_t msgId, const char16_t* text, uint32_t transactionId) {
    struct {
        uint32_t msgId, transactionId;
        char16_t text[N];
    } msg = {msgId, transactionId, {}};
    StrCopy(msg.text, text, N);
    SendRecord(msg);
}

void SendName(uint32_t msgId, bool leaderOnly, const char16_t* text, uint32_t transactionId) {
    if (RankAllows(leaderOnly, transactionId)) SendText<20>(msgId, text, transactionId);
}

// Kind 0 needs the leader; the other kinds need only an officer.
void Send181(uint32_t kind, const char16_t* text, uint32_t transactionId) {
    if (!RankAllows(kind == 0, transactionId)) return;
    struct {
        uint32_t msgId, transactionId;
        char16_t text[32];
        uint32_t kind;
    } msg = {181, transactionId, {}, kind};
    StrCopy(msg.text, text, 32);
    SendRecord(msg);
}

// Slots are the client's own numbering, so the guild key and kind are looked up and sent instead.
// Slot 0, a freed slot and one out of range all get RESULT_NO_INVITE. The player's rank isn't
// tested here.
void SendInvite(uint32_t msgId, uint32_t slot, uint32_t transactionId) {
    const GuildCliInvite* invite = GuildCliGetInvite(slot);
    if (!invite) return GuildCliRequestResult(transactionId, RESULT_NO_INVITE);
    struct {
        uint32_t msgId, transactionId;
        uint8_t key[16];
        uint32_t kind;
    } msg = {msgId, transactionId, {}, invite->kind};
    MemCopy(msg.key, invite->guildKey, 16);
    SendRecord(msg);
}

// Needs an officer whatever the kind, and puts the kind ahead of the text as definition 191 does.
void Send191(uint32_t kind, const char16_t* text, uint32_t transactionId) {
    if (!RankAllows(false, transactionId)) return;
    struct {
        uint32_t msgId, transactionId, kind;
        char16_t text[32];
    } msg = {191, transactionId, kind, {}};
    StrCopy(msg.text, text, 32);
    SendRecord(msg);
}

} // namespace

// Leader only, as is 180; the other name requests, 184, 186 and 189, are open to officers.
void GuildCliRequest179(const char16_t* text, uint32_t transactionId) {
    SendName(179, true, text, transactionId);
}
void GuildCliRequest180(const char16_t* text, uint32_t transactionId) {
    SendName(180, true, text, transactionId);
}
void GuildCliRequest181Kind0(const char16_t* text, uint32_t transactionId) {
    Send181(0, text, transactionId);
}
void GuildCliRequest181Kind1(const char16_t* text, uint32_t transactionId) {
    Send181(1, text, transactionId);
}
void GuildCliRequest181Kind2(const char16_t* text, uint32_t transactionId) {
    Send181(2, text, transactionId);
}
void GuildCliRequest182(uint32_t inviteSlot, uint32_t transactionId) {
    SendInvite(182, inviteSlot, transactionId);
}
// Same record as 182 with a different id.
void GuildCliRequest183(uint32_t inviteSlot, uint32_t transactionId) {
    SendInvite(183, inviteSlot, transactionId);
}
void GuildCliRequest184(const char16_t* text, uint32_t transactionId) {
    SendName(184, false, text, transactionId);
}
void GuildCliRequest185(uint32_t value, uint32_t transactionId) {
    if (!RankAllows(true, transactionId)) return;
    // The field is 2 bytes on the wire, so the value is cut to 16 bits first: 70000 is sent as
    // 4464.
    const uint32_t msg[3] = {185, transactionId, value & 0xffff};
    SendRecord(msg);
}
void GuildCliRequest186(const char16_t* text, uint32_t transactionId) {
    SendName(186, false, text, transactionId);
}
// Has no fields beyond the transaction id and is sent whatever the player's rank.
void GuildCliRequest187(uint32_t transactionId) {
    const uint32_t msg[2] = {187, transactionId};
    SendRecord(msg);
}
// Nothing goes out, and nothing is reported, while the player's guild leads its alliance.
void GuildCliRequest188(uint32_t transactionId) {
    if (GuildCliGetAllianceLeaderId() == GuildCliGetPlayerGuildId()) return;
    const uint32_t msg[2] = {188, transactionId};
    SendRecord(msg);
}
void GuildCliRequest189(const char16_t* text, uint32_t transactionId) {
    SendName(189, false, text, transactionId);
}
void GuildCliRequest190(const char16_t* text, uint32_t transactionId) {
    // Calls SendText directly because SendName is fixed at 20 characters and this text may fill
    // 256.
    if (RankAllows(false, transactionId)) SendText<256>(190, text, transactionId);
}
void GuildCliRequest191Kind0(const char16_t* text, uint32_t transactionId) {
    Send191(0, text, transactionId);
}
void GuildCliRequest191Kind2(const char16_t* text, uint32_t transactionId) {
    Send191(2, text, transactionId);
}
