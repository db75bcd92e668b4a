// The guild client's context and what its files share. Each node keeps the record windows see first, so a record
// pointer handed out is the node's.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Guild/Cli/GuildCli.h"

struct GuildCliGuildNode {
    GuildCliGuild g;
    THashLink<GuildCliGuildNode> link; // in the key index
};

struct GuildCliRelationNode {
    GuildCliRelation r;
    TLink<GuildCliRelationNode> listLink;
    THashLink<GuildCliRelationNode> indexLink;
};

struct GuildCliMemberNode {
    GuildCliMember m;
    THashLink<GuildCliMemberNode> link; // in the name index
};

// The guild history keeps at most this many events; later ones are refused.
constexpr unsigned GUILD_EVENTS_MAX = 1024;

enum : uint32_t {
    GUILD_UPDATE_SECOND_NAME = 0x1,
    GUILD_UPDATE_TEXT = 0x2,
    GUILD_UPDATE_VALUES = 0x4,
    GUILD_UPDATE_RANK = 0x8,
};
struct GuildCliMemberUpdate {
    uint32_t flags;
    char16_t secondName[20];
    char16_t text[64];
    uint32_t firstValue, rank, secondValue;
};

struct GuildCliAlliance {
    GuildCliRelationNode* ownEntry;                                                // in neither the list nor the index
    TListDeclare<GuildCliRelationNode, &GuildCliRelationNode::listLink> relations; // leaders first, newest first
    THashTableDeclare<GuildCliRelationNode, &GuildCliRelationNode::indexLink> index;
};

struct GuildCliMapData {
    TArray<GuildCliMapEntry> entries;
    uint32_t kindCounts[2];
    uint32_t commitValue;
    uint32_t committed; // the next entry starts a new list
    uint32_t commitWord;
};

struct GuildCliTable {
    uint32_t tableGuildId;
    CBlockAlloc alloc;
    TArray<GuildCliGuildNode*> records; // by guild id; null: none
    THashTableDeclare<GuildCliGuildNode, &GuildCliGuildNode::link> keyIndex;
};

// Slot 0 stays empty so that it means none; freed slots are reused last-freed first.
struct GuildCliInvites {
    TArray<GuildCliInvite*> invitations;
    uint32_t kindCounts[GUILD_INVITE_KINDS];
    TArray<uint32_t> freeSlots;
};
struct GuildCliMembers {
    TArray<GuildCliMemberNode*> members;
    uint32_t count;
    uint32_t rankCounts[GUILD_RANKS];
    TArray<uint32_t> freeSlots;
    THashTableDeclare<GuildCliMemberNode, &GuildCliMemberNode::link> nameIndex;
};

struct GuildCliContext {
    GuildCliAlliance alliance;
    char16_t playerCharName[20];
    uint32_t loaded;
    uint32_t playerGuildId;
    uint8_t playerGuildKey[16];
    uint32_t hallMission;
    char16_t notice[256];
    char16_t noticeAuthor[20];
    uint32_t playerRank;
    uint32_t highValue;
    GuildCliMapData mapData;
    TArray<GuildCliEvent*> events; // by event id, at most GUILD_EVENTS_MAX
    GuildCliTable guilds;
    GuildCliInvites invitations;
    GuildCliMembers members;
    GuildCliMemberUpdate* memberUpdate;
    uint32_t refusedMsgs; // bit (id - 277): that message was refused and logged once
};

struct MsgSendEntry;
struct MsgHandlerEntry;

GuildCliContext* GuildCliContextGet();
// One Error line per message id for the session: the message's value and what was wrong with it.
void GuildCliRefuse(uint32_t msgId, uint32_t value, const char* what);
GuildCliGuildNode* GuildCliLookup(uint32_t guildId); // the record at that id, null when none
GuildCliGuildNode* GuildCliFindKey(const uint8_t key[16]);
unsigned GuildCliKeyHash(const uint8_t key[16]);
void GuildCliStore(const GuildCliGuild& fields, uint32_t storeFlags, bool full);
void GuildCliTableClear(GuildCliContext* c);
void GuildCliRequestResult(uint32_t transactionId, uint32_t result);

void GuildCliMembersInit(GuildCliContext* c);
void GuildCliMembersClear(GuildCliContext* c);
void GuildCliMembersFree(GuildCliContext* c);
void GuildCliMemberMsg(const uint32_t* record);
void GuildCliInvitesClear(GuildCliContext* c);
void GuildCliInvitesRemoveKind(uint32_t kind, bool announce);
void GuildCliEventsClear(GuildCliContext* c);

void GuildCliAllianceInit(GuildCliContext* c);
void GuildCliAllianceClearAll(GuildCliContext* c);
void GuildCliAllianceSetOwn(uint32_t guildId);
void GuildCliAllianceStored(GuildCliGuildNode* guild);
void GuildCliAllianceMsg(const uint32_t* record);

void GuildCliShowNotice(const char16_t* codedText); // on the chat log's guild channel
