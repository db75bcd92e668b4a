// The guild block of the game channel: the server's guild messages and the definitions of the guild requests.
// A message naming a guild the client holds no record of, or a hall outside the mission table, is outside the
// protocol: it is refused with one Error line per message id and changes nothing.
#include <initializer_list>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"
#include "Const/ConstMission.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "Guild/Cli/GuildCliLocal.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/Msg/Msg.h"

namespace {

// These describe the width on the wire. In the unpacked records every integer takes a full 32-bit
// word, so a 2-byte guild id lands in a uint32_t.
constexpr uint32_t B = MsgFieldCmd(MSG_FIELD_INT, 0, 1);
constexpr uint32_t H = MsgFieldCmd(MSG_FIELD_INT, 0, 2);
constexpr uint32_t U = MsgFieldCmd(MSG_FIELD_INT, 0, 4);
// The count is in characters and equals the length of the char16_t array in the matching record.
constexpr uint32_t S(unsigned chars) {
    return MsgFieldCmd(MSG_FIELD_STRING, 1, chars);
}
constexpr uint32_t D(unsigned bytes) {
    return MsgFieldCmd(MSG_FIELD_DATA, 0, bytes);
}
constexpr uint32_t NOTICE_TEXT = 532;

// clang-format off
const uint32_t s_cmsg179[] = {179, U, S(20)};
// In each definition the message id comes first and the fields follow in record order. The structs
// filled for the requests have to keep the same order and sizes.
const uint32_t s_cmsg180[] = {180, U, S(20)};
const uint32_t s_cmsg181[] = {181, U, S(32), B};
const uint32_t s_cmsg182[] = {182, U, D(16), B};
const uint32_t s_cmsg183[] = {183, U, D(16), B};
const uint32_t s_cmsg184[] = {184, U, S(20)};
const uint32_t s_cmsg185[] = {185, U, H};
const uint32_t s_cmsg186[] = {186, U, S(20)};
const uint32_t s_cmsg187[] = {187, U};
const uint32_t s_cmsg188[] = {188, U};
const uint32_t s_cmsg189[] = {189, U, S(20)};
const uint32_t s_cmsg190[] = {190, U, S(256)};
// The kind comes before the text here, while in 181 it follows the text, so the two requests need
// separate structs.
const uint32_t s_cmsg191[] = {191, U, B, S(32)};

// Seven fields that together fill one GuildCape in the store records.
#define CAPE B, B, B, B, B, H, B
const uint32_t s_smsg277[] = {277, H, D(16), B, U};
const uint32_t s_smsg278[] = {278, D(16)};
const uint32_t s_smsg279[] = {279, H, D(16), B};
const uint32_t s_smsg280[] = {280};
const uint32_t s_smsg281[] = {281, H, B, B, U, S(32), S(6), CAPE};
const uint32_t s_smsg282[] = {282, U, B};
const uint32_t s_smsg283[] = {283};
const uint32_t s_smsg284[] = {284, B};
const uint32_t s_smsg285[] = {285, H, U};
const uint32_t s_smsg286[] = {286, U, S(64)};
const uint32_t s_smsg287[] = {287, H, D(16), S(32), S(6), B, CAPE, B, U, B};
// Beyond what 287 carries, this has one more byte after the status and three more integers after
// the faction value. The two messages therefore unpack into different structs.
const uint32_t s_smsg288[] = {288, H, D(16), S(32), S(6), B, B, CAPE, B, U, U, U, U, B};
const uint32_t s_smsg289[] = {289, H, B, U};
const uint32_t s_smsg290[] = {290, D(16), S(32), S(6), S(20), U, U, B};
const uint32_t s_smsg291[] = {291, D(16), B};
const uint32_t s_smsg292[] = {292, H, U};
const uint32_t s_smsg293[] = {293, H, B};
const uint32_t s_smsg294[] = {294, S(20), S(20), S(20), S(64), U, U, U, U, B};
const uint32_t s_smsg295[] = {295, S(20)};
const uint32_t s_smsg296[] = {296, S(20)};
const uint32_t s_smsg297[] = {297, S(20)};
const uint32_t s_smsg298[] = {298, U, S(64)};
const uint32_t s_smsg299[] = {299, U, U};
const uint32_t s_smsg300[] = {300, B};
const uint32_t s_smsg301[] = {301, H};
const uint32_t s_smsg302[] = {302, S(256), S(20)};
const uint32_t s_smsg303[] = {303, H, U};
const uint32_t s_smsg304[] = {304};
const uint32_t s_smsg305[] = {305, U, B};
const uint32_t s_smsg306[] = {306, U};
const uint32_t s_smsg307[] = {307};
#undef CAPE
// clang-format on

#define ROW(msg)                                                                                                       \
    { msg, arrsize(msg) }
// Each row pairs a definition with its length, taken from the array itself, so adding a field
// needs no change here.
const MsgSendEntry s_sendMsgs[] = {
    ROW(s_cmsg179), ROW(s_cmsg180), ROW(s_cmsg181), ROW(s_cmsg182), ROW(s_cmsg183), ROW(s_cmsg184), ROW(s_cmsg185),
    ROW(s_cmsg186), ROW(s_cmsg188), ROW(s_cmsg187), ROW(s_cmsg189), ROW(s_cmsg190), ROW(s_cmsg191),
};
#undef ROW
// 191 - 179 + 1 = 13 rows, so a new request left out of the table stops the build.
static_assert(arrsize(s_sendMsgs) == 191 - 179 + 1);

// Declared ahead because the handler table refers to it, while its body needs the functions
// further down.
bool Handle(const void* record, void* context);

#define ROW(msg)                                                                                                       \
    { msg, arrsize(msg), Handle }
// All rows share one handler; the id in the record's first word selects the action later.
const MsgHandlerEntry s_handlers[] = {
    ROW(s_smsg277), ROW(s_smsg278), ROW(s_smsg281), ROW(s_smsg282), ROW(s_smsg284), ROW(s_smsg283), ROW(s_smsg286),
    ROW(s_smsg285), ROW(s_smsg279), ROW(s_smsg280), ROW(s_smsg287), ROW(s_smsg288), ROW(s_smsg289), ROW(s_smsg292),
    ROW(s_smsg293), ROW(s_smsg301), ROW(s_smsg303), ROW(s_smsg304), ROW(s_smsg307), ROW(s_smsg290), ROW(s_smsg291),
    ROW(s_smsg294), ROW(s_smsg295), ROW(s_smsg296), ROW(s_smsg297), ROW(s_smsg298), ROW(s_smsg299), ROW(s_smsg300),
    ROW(s_smsg302), ROW(s_smsg305), ROW(s_smsg306),
};
#undef ROW
// 31 ids, 277 to 307. They also fit the refusal mask, which has one bit per id in a 32-bit word.
static_assert(arrsize(s_handlers) == 307 - 277 + 1);

// Records as the definitions above unpack them.
struct PlayerGuildMsg {
    uint32_t msgId, guildId;
    uint8_t key[16];
    uint32_t rank;
};
// Mirrors definition 287 field by field; the cape sits between the status and the faction, as on
// the wire.
struct StoreShortMsg {
    uint32_t msgId, guildId;
    uint8_t key[16];
    char16_t name[32], tag[6];
    uint32_t status;
    GuildCape cape;
    uint32_t faction, factionValue, storeFlags;
};
struct StoreFullMsg {
    uint32_t msgId, guildId;
    uint8_t key[16];
    char16_t name[32], tag[6];
    uint32_t status, valueD;
    GuildCape cape;
    uint32_t faction, factionValue, valueC, valueB, valueA, storeFlags;
};
struct NoticeMsg {
    uint32_t msgId;
    char16_t notice[256], author[20];
};

// Sends the words as a plain uint32_t array, or null when there are none. The array lives only for
// the duration of the call, so a listener has to copy what it wants to keep.
void Broadcast(unsigned code, std::initializer_list<uint32_t> words) {
    FrameBroadcastMsg(code, words.size() ? words.begin() : nullptr, nullptr);
}

void CopyCharName(GuildCliContext* c) {
    // The name may be missing, in which case the context gets an empty string.
    const char16_t* name = MissionCliGetCharacterName();
    StrCopy(c->playerCharName, name ? name : u"", 20);
}

void PlayerGuild(const PlayerGuildMsg& m) {
    GuildCliContext* c = GuildCliContextGet();
    // The guild's record must already be in the table, put there by 287 or 288. This is checked
    // before any field is set, so a refusal keeps the previous guild intact.
    const GuildCliGuildNode* guild = GuildCliLookup(m.guildId);
    if (!guild) return GuildCliRefuse(279, m.guildId, "guild");
    c->playerGuildId = m.guildId;
    MemCopy(c->playerGuildKey, m.key, 16);
    c->playerRank = m.rank;
    // Invitations of this kind go without removal broadcasts; the guild update below is the only
    // one sent from here.
    GuildCliInvitesRemoveKind(2, false);
    CopyCharName(c);
    // The guild id, key and rank are already in place when the alliance code learns of the guild.
    GuildCliAllianceSetOwn(m.guildId);
    struct {
        const char16_t* name;
        const char16_t* tag;
        GuildCape cape;
    } payload = {guild->g.name, guild->g.tag, guild->g.cape};
    FrameBroadcastMsg(UI_MSG_GUILD_UPDATE, &payload, nullptr);
}

// 280 leaves the guild and 304 resets everything but the guild table.
void LeaveGuild(bool full) {
    GuildCliContext* c = GuildCliContextGet();
    MemZero(c->playerGuildKey, sizeof c->playerGuildKey);
    c->playerGuildId = c->playerRank = 0;
    // MISSIONS is one past the last mission and stands for no hall.
    c->hallMission = MISSIONS;
    c->notice[0] = c->noticeAuthor[0] = 0;
    GuildCliAllianceClearAll(c);
    GuildCliEventsClear(c);
    GuildCliMembersClear(c);
    // Leaving a guild keeps the invitations and highValue; only the full reset drops them.
    if (full) {
        c->highValue = 0;
        GuildCliInvitesClear(c);
    } else {
        CopyCharName(c);
    }
    // Comes last, so listeners that read the context find it already emptied.
    FrameBroadcastMsg(UI_MSG_GUILD_RESET, nullptr, nullptr);
}

// valueA to valueD are not in this message and stay zero in the temporary record; passing false
// for full goes with that.
void StoreShort(const StoreShortMsg& m) {
    GuildCliGuild g = {};
    MemCopy(g.key, m.key, 16);
    g.id = m.guildId;
    g.status = m.status;
    StrCopy(g.name, m.name, 32);
    StrCopy(g.tag, m.tag, 5);
    g.faction = m.faction;
    g.factionValue = m.factionValue;
    g.cape = m.cape;
    GuildCliStore(g, m.storeFlags, false);
}

// Fills the four extra values too and passes true for full.
void StoreFull(const StoreFullMsg& m) {
    GuildCliGuild g = {};
    MemCopy(g.key, m.key, 16);
    g.id = m.guildId;
    g.valueA = m.valueA;
    g.status = m.status;
    StrCopy(g.name, m.name, 32);
    g.valueB = m.valueB;
    g.faction = m.faction;
    g.factionValue = m.factionValue;
    g.valueC = m.valueC;
    StrCopy(g.tag, m.tag, 5);
    g.cape = m.cape;
    g.valueD = m.valueD;
    GuildCliStore(g, m.storeFlags, true);
}

// Must follow the store, since it fetches the record just written at that id. The alliance is
// brought up to date before the broadcast, which reports 287 as a changed entry and 288 as an
// added one.
void Stored(uint32_t msgId, uint32_t guildId) {
    GuildCliGuildNode* guild = GuildCliLookup(guildId);
    GuildCliAllianceStored(guild);
    struct {
        uint32_t guildId;
        const GuildCliGuild* record;
    } payload = {guildId, &guild->g};
    FrameBroadcastMsg(msgId == 287 ? UI_MSG_GUILD_ENTRY_CHANGED : UI_MSG_GUILD_ENTRY_ADDED, &payload, nullptr);
}

// 285, 289, 292, 293 and 303: a value of a guild the client holds.
void GuildValue(const uint32_t* w) {
    GuildCliGuildNode* guild = GuildCliLookup(w[1]);
    if (!guild) return GuildCliRefuse(w[0], w[1], "guild");
    GuildCliGuild& g = guild->g;
    // For most of these messages the value is stored for any guild, but windows are told only when
    // it is the player's own.
    bool own = w[1] == GuildCliContextGet()->playerGuildId;
    switch (w[0]) {
    case 285:
        g.valueC = w[2];
        if (own) Broadcast(UI_MSG_GUILD_INFO_CHANGED_1, {w[2]});
        return;
    case 289: // the guild windows name the faction, or none
        // The faction is checked before either field is written. GUILD_FACTION_NONE itself is
        // accepted as the highest value.
        if (w[2] > GUILD_FACTION_NONE) return GuildCliRefuse(289, w[2], "faction");
        g.faction = w[2];
        g.factionValue = w[3];
        if (own) Broadcast(UI_MSG_GUILD_FACTION, {w[2], w[3]});
        return;
    case 292:
        g.valueA = w[2];
        if (own) Broadcast(UI_MSG_GUILD_INFO_CHANGED_2, {w[2]});
        return;
    // Sent for every guild held, not just the player's, so the payload has to include the guild
    // id.
    case 293: g.status = w[2]; return Broadcast(UI_MSG_GUILD_STATUS, {w[1], w[2]});
    case 303:
        g.valueB = w[2];
        if (own) Broadcast(UI_MSG_GUILD_INFO_CHANGED_3, {w[2]});
        return;
    }
}

// The name and tag of a guild, and the notice and its author, become text parameters of the client's own texts.
bool TextsOk(uint32_t msgId, const char16_t* a, const char16_t* b) {
    if (TextIsLiteral(a) && TextIsLiteral(b)) return true;
    // Reports the length of the text that failed; when both fail it is the first one's.
    GuildCliRefuse(msgId, StrLen(TextIsLiteral(a) ? b : a), "text with a control character, of length");
    return false;
}

void Notice(const NoticeMsg& m) {
    if (!TextsOk(302, m.notice, m.author)) return;
    GuildCliContext* c = GuildCliContextGet();
    StrCopy(c->notice, m.notice, 256);
    StrCopy(c->noticeAuthor, m.author, 20);
    // An empty notice still replaces the old one and is broadcast, but puts no line in the chat
    // log.
    if (c->notice[0]) GuildCliShowNotice(TextEncode(NOTICE_TEXT, 7u, c->noticeAuthor, 8u, c->notice, 0u));
    struct {
        const char16_t* notice;
        const char16_t* author;
    } payload = {c->notice, GuildCliGetNoticeAuthor()};
    FrameBroadcastMsg(UI_MSG_GUILD_NOTICE, &payload, nullptr);
}

// The first word is the message id and, for messages made only of integers, w[1] onward are the
// fields in order. Messages with text or keys are cast to their structs instead.
void HandleMsg(const void* record) {
    const uint32_t* w = (const uint32_t*)record;
    GuildCliContext* c = GuildCliContextGet();
    switch (w[0]) {
    case 277:
    case 278:
    case 281:
    case 282: return GuildCliAllianceMsg(w);
    case 279: return PlayerGuild(*(const PlayerGuildMsg*)record);
    case 280: return LeaveGuild(false);
    case 283:
        // The check runs only if loaded was still 0, while the broadcast goes out for each 283.
        if (!c->loaded) GcAuthCheckError();
        c->loaded = 1;
        return Broadcast(UI_MSG_GUILD_LOADED, {});
    case 284: c->playerRank = w[1]; return Broadcast(UI_MSG_GUILD_PLAYER_RANK, {w[1]});
    case 285:
    case 289:
    case 292:
    case 293:
    case 303: return GuildValue(w);
    case 287: {
        const StoreShortMsg& m = *(const StoreShortMsg*)record;
        // Texts and faction are both checked before the store, so a refused message leaves the
        // guild table alone.
        if (!TextsOk(287, m.name, m.tag)) return;
        if (m.faction > GUILD_FACTION_NONE) return GuildCliRefuse(287, m.faction, "faction");
        StoreShort(m);
        return Stored(287, w[1]);
    }
    case 288: {
        const StoreFullMsg& m = *(const StoreFullMsg*)record;
        if (!TextsOk(288, m.name, m.tag)) return;
        if (m.faction > GUILD_FACTION_NONE) return GuildCliRefuse(288, m.faction, "faction");
        StoreFull(m);
        return Stored(288, w[1]);
    }
    case 301:
        // MISSIONS itself passes, which lets the server say there is no hall; anything above it is
        // refused.
        if (w[1] > MISSIONS) return GuildCliRefuse(301, w[1], "hall mission");
        c->hallMission = w[1];
        return Broadcast(UI_MSG_GUILD_HALL, {w[1]});
    case 302: return Notice(*(const NoticeMsg*)record);
    case 304: return LeaveGuild(true);
    case 305: return GuildCliRequestResult(w[1], w[2]);
    // Keeps the highest value seen until a 0 resets it: 40, 25, 60, 0 leave 40, 40, 60, 0.
    case 306: c->highValue = w[1] ? (w[1] > c->highValue ? w[1] : c->highValue) : 0; return;
    case 307: return Broadcast(UI_MSG_GUILD_CAPE_CHANGED, {});
    // The roster, invitation and history messages end up here.
    default: return GuildCliMemberMsg(w);
    }
}

// Returns true for a refused message as well, so a refusal isn't passed on as a handler failure.
bool Handle(const void* record, void*) {
    HandleMsg(record);
    return true;
}

} // namespace

void GuildCliRefuse(uint32_t msgId, uint32_t value, const char* what) {
    GuildCliContext* c = GuildCliContextGet();
    // The id must be one of the handled ones, from 277 up: 290 gives bit 13, or 0x2000. Since the
    // bit belongs to the message and not the reason, a second kind of fault in the same message is
    // no longer logged.
    uint32_t bit = 1u << (msgId - 277);
    if (!(c->refusedMsgs & bit)) LogMsgA(LOG_TYPE_ERROR, "Guild: message %u: %s %u refused", msgId, what, value);
    c->refusedMsgs |= bit;
}

const MsgRows* GuildCliMsgRows() {
    static const MsgRows s_rows = {s_sendMsgs, arrsize(s_sendMsgs), s_handlers, arrsize(s_handlers)};
    return &s_rows;
}

// Serves both the server's 305 and the requests turned down locally, so the window gets its answer
// the same way in either case.
void GuildCliRequestResult(uint32_t transactionId, uint32_t result) {
    Broadcast(UI_MSG_GUILD_REQUEST_RESULT, {transactionId, result});
}
