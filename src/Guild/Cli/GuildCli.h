// The guild client: the player's guild membership and notice, the records of every guild the server named, the
// roster, invitations and history of the player's guild, its alliance and the guild entries of the world map.
// UI thread only; the state lives in PROP_SLOT_GUILD. Guild id 0 in a query means the player's guild.
#pragma once
#include <cstdint>

constexpr unsigned GUILD_RANKS = 6;        // rank 5 leads the guild
constexpr unsigned GUILD_INVITE_KINDS = 3; // kinds 0-2
constexpr uint32_t GUILD_FACTION_NONE = 4;
constexpr uint32_t GUILD_ALLIANCE_LEADER = 3;

// Also the cape of a team and of a character model; handed out unchecked.
struct GuildCape {
    uint32_t backgroundColor, patternColor, emblemColor;
    uint32_t shape, pattern, emblem;
    uint32_t style; // 0: none
};

enum : uint32_t {
    GUILD_FLAG_ALLIANCE = 0x1, // an alliance relation names the guild
    GUILD_FLAG_COMPLETE = 0x2, // stored by a full store
    GUILD_FLAG_STORE_0 = 0x4,
    GUILD_FLAG_PLAYER = 0x8,
};

struct GuildCliGuild {
    uint8_t key[16];
    uint32_t id;
    uint32_t valueA;
    uint32_t status; // a cape from 20 up, a guild hall from 40 up
    char16_t name[32];
    uint32_t valueB;
    uint32_t faction;
    uint32_t factionValue;
    uint32_t valueC;
    char16_t tag[5];
    uint32_t flags;
    GuildCape cape;
    uint32_t valueD;
};

struct GuildCliMember {
    char16_t name[20];
    char16_t secondName[20];
    char16_t thirdName[20];
    char16_t text[64];
    uint32_t awayMinutes; // when last reported; 0: none reported
    uint32_t time;        // when added or when its values last changed: the away minutes' report
    uint32_t value7;
    uint32_t rank;
    uint32_t value8;
    uint32_t slot;
};

struct GuildCliInvite {
    char16_t guildName[32];
    char16_t tag[5];
    char16_t name[32];
    uint32_t value2;
    uint32_t time;
    uint32_t value1;
    uint32_t slot;
    uint32_t kind;
    uint8_t guildKey[16];
};

// Also called GuildEvent.
struct GuildCliEvent {
    uint32_t value;
    char16_t text[64];
    uint32_t id;
};

// Also called GuildAllianceEntry.
struct GuildCliRelation {
    uint32_t guildId; // 0 once the guild table no longer holds it
    uint32_t value;
    uint32_t rank; // GUILD_ALLIANCE_LEADER leads the alliance
    uint8_t guildKey[16];
};

struct GuildCliMapEntry {
    uint32_t value;
    uint32_t kind;
    uint32_t value2;
    char16_t name[32];
    char16_t tag[6];
    GuildCape cape;
    uint32_t sortKey;
};

// The chat log, above the game state, shows the guild's notices (channel, coded text); the client's start-up
// installs it before the first guild context.
using GuildCliNoticeProc = void (*)(unsigned channel, const char16_t* codedText);
void GuildCliSetNoticeProc(GuildCliNoticeProc notice);
void GuildCliRegisterContext();
// Start-up, before the first game connection: the guild rows of the game channel.
struct MsgRows;
const MsgRows* GuildCliMsgRows();
void GuildCliReset();
void GuildCliForgetPlayerGuild();
void GuildCliLeaveGame();

uint32_t GuildCliGetPlayerGuildId();
const uint8_t* GuildCliGetPlayerGuildKey();
uint32_t GuildCliGetPlayerRank();
const char16_t* GuildCliGetPlayerCharName(); // null when empty
bool GuildCliIsPlayerLeader();
const char16_t* GuildCliGetName(uint32_t guildId);
const char16_t* GuildCliGetTag(uint32_t guildId);
uint32_t GuildCliGetStatus(uint32_t guildId);
const GuildCape* GuildCliGetCape(uint32_t guildId); // null below status 20
void GuildCliGetFaction(uint32_t guildId, uint32_t* outFaction, uint32_t* outValue);
// Also called GuildCliGetInfo1.
uint32_t GuildCliGetValueA(uint32_t guildId);
// Also called GuildCliGetInfo2.
uint32_t GuildCliGetValueB(uint32_t guildId);
// Also called GuildCliGetInfo3.
uint32_t GuildCliGetValueC(uint32_t guildId);
// Also called GuildCliGetRegion.
uint32_t GuildCliGetValueD(uint32_t guildId); // 7 when missing
bool GuildCliHasAlliance(uint32_t guildId);
// Also called GuildCliTestFlagBit2.
bool GuildCliIsFlag2Set(uint32_t guildId);
// Also called GuildCliGetGuildHallMission.
uint32_t GuildCliGetHallMission(); // MISSIONS: none
const char16_t* GuildCliGetNotice();
const char16_t* GuildCliGetNoticeAuthor();
bool GuildCliIsLoaded();
uint32_t GuildCliGetHighValue();
uint32_t GuildCliGetTableGuildId();
// The next guild id above the previous one that has a record; 0 at the end (start with 0).
uint32_t GuildCliEnumGuilds(uint32_t previous);

const GuildCliMember* GuildCliGetMember(uint32_t slot);
const GuildCliMember* GuildCliNextMember(uint32_t* cursor);
uint32_t GuildCliGetOfficerCount();
const GuildCliInvite* GuildCliGetInvite(uint32_t slot);
const GuildCliInvite* GuildCliNextInvite(uint32_t* cursor);
// Also called GuildCliGetInvitationCount.
uint32_t GuildCliGetInviteCount(uint32_t kind);
// Also called GuildCliGetInvitationGuildKey.
const uint8_t* GuildCliGetInviteKey(uint32_t slot);
const GuildCliEvent* GuildCliGetEvent(uint32_t eventId);

uint32_t GuildCliGetAllianceLeaderId();
// Also called GuildCliGetAllianceRelation.
uint32_t GuildCliGetAllianceRank(uint32_t guildId);
const uint8_t* GuildCliGetAllianceGuildKey(uint32_t guildId);
// Also called GuildCliNextAllianceEntry.
const GuildCliRelation* GuildCliNextAllianceGuild(const GuildCliRelation* relation);
void GuildCliGetAllianceFaction(uint32_t* outFaction, uint32_t* outTotal);
const GuildCliMapEntry* GuildCliFindMapEntry(uint32_t sortKey);
uint32_t GuildCliGetMapValue();

// Requests: the text is cut to its field; a refused gate answers with UI_MSG_GUILD_REQUEST_RESULT.
// Also called GuildCliDemoteOfficer.
void GuildCliRequest179(const char16_t* text, uint32_t transactionId);
// Also called GuildCliTransferLeader.
void GuildCliRequest180(const char16_t* text, uint32_t transactionId);
// Also called GuildCliInviteGuild.
void GuildCliRequest181Kind0(const char16_t* text, uint32_t transactionId);
// Also called GuildCliInviteGuest.
void GuildCliRequest181Kind1(const char16_t* text, uint32_t transactionId);
// Also called GuildCliInviteMember.
void GuildCliRequest181Kind2(const char16_t* text, uint32_t transactionId);
// Also called GuildCliAcceptInvite.
void GuildCliRequest182(uint32_t inviteSlot, uint32_t transactionId);
// Also called GuildCliDeclineInvite.
void GuildCliRequest183(uint32_t inviteSlot, uint32_t transactionId);
// Also called GuildCliRemoveGuest.
void GuildCliRequest184(const char16_t* text, uint32_t transactionId);
// Also called GuildCliRemoveAllianceGuild.
void GuildCliRequest185(uint32_t value, uint32_t transactionId);
// Also called GuildCliKickMember.
void GuildCliRequest186(const char16_t* text, uint32_t transactionId);
// Also called GuildCliLeaveGuild.
void GuildCliRequest187(uint32_t transactionId);
// Also called GuildCliLeaveAlliance.
void GuildCliRequest188(uint32_t transactionId);
// Also called GuildCliPromoteMember.
void GuildCliRequest189(const char16_t* text, uint32_t transactionId);
// Also called GuildCliSetMotd.
void GuildCliRequest190(const char16_t* text, uint32_t transactionId);
// Also called GuildCliCancelGuildInvite.
void GuildCliRequest191Kind0(const char16_t* text, uint32_t transactionId);
// Also called GuildCliCancelMemberInvite.
void GuildCliRequest191Kind2(const char16_t* text, uint32_t transactionId);
