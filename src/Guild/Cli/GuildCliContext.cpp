// The guild client's context: its start state and clears, the guild table with its key index, and the queries.
#include <new>

#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstMission.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Guild/Cli/GuildCliLocal.h"

namespace {

// The answer for a guild without a record, and what a new record holds until a full store supplies
// valueD.
constexpr uint32_t VALUE_D_NONE = 7;

constexpr unsigned GUILD_NOTICE_CHANNEL = 10;

GuildCliNoticeProc s_notice;

// ALLOCZERO supplies the zero fields; what is set here are the start values that differ from zero
// and the containers' setup.
void* ContextCreate() {
    ASSERT(s_notice);
    GuildCliContext* c = new (ALLOCZERO(sizeof(GuildCliContext))) GuildCliContext();
    GuildCliAllianceInit(c);
    c->mapData.entries.SetGrowthStep(2);
    // Counts as committed, so that the first map entry begins a batch.
    c->mapData.committed = 1;
    c->events.SetGrowthStep(64);
    c->guilds.alloc.Init();
    c->guilds.records.SetGrowthStep(64);
    c->guilds.keyIndex.SetSlotCount(8);
    c->hallMission = MISSIONS;
    GuildCliMembersInit(c);
    return c;
}

void Clear(GuildCliContext* c) {
    c->playerCharName[0] = 0;
    // The player's guild id goes before the alliance is cleared, because that step broadcasts and
    // a window re-reading the state then must find no player guild.
    c->loaded = c->playerGuildId = c->highValue = c->playerRank = 0;
    c->hallMission = MISSIONS;
    c->notice[0] = c->noticeAuthor[0] = 0;
    MemZero(c->playerGuildKey, sizeof c->playerGuildKey);
    GuildCliAllianceClearAll(c);
    GuildCliEventsClear(c);
    GuildCliTableClear(c);
    GuildCliInvitesClear(c);
    GuildCliMembersClear(c);
    MemFree(c->memberUpdate);
    // The context lives on after GuildCliReset, so a pointer left here would be freed a second
    // time by the next Clear.
    c->memberUpdate = nullptr;
}

// Clear releases what the context holds but leaves it usable; the destructor and MemFree then
// match the placement new in ContextCreate.
void ContextDestroy(void* context) {
    GuildCliContext* c = (GuildCliContext*)context;
    Clear(c);
    GuildCliMembersFree(c);
    c->~GuildCliContext();
    MemFree(c);
}

// Queries read guild id 0 as the player's guild, none without one.
GuildCliGuildNode* Guild(uint32_t guildId) {
    if (!guildId) guildId = GuildCliContextGet()->playerGuildId;
    return guildId ? GuildCliLookup(guildId) : nullptr;
}

} // namespace

GuildCliContext* GuildCliContextGet() {
    return (GuildCliContext*)PropGet(PROP_SLOT_GUILD);
}

void GuildCliSetNoticeProc(GuildCliNoticeProc notice) {
    s_notice = notice;
}

void GuildCliShowNotice(const char16_t* codedText) {
    s_notice(GUILD_NOTICE_CHANNEL, codedText);
}

void GuildCliRegisterContext() {
    PropRegisterCreate(PROP_SLOT_GUILD, ContextCreate);
    PropRegisterDestroy(PROP_SLOT_GUILD, ContextDestroy);
}

// The broadcast follows the clear, so windows that re-read on it see the empty state.
void GuildCliReset() {
    Clear(GuildCliContextGet());
    FrameBroadcastMsg(UI_MSG_GUILD_RESET, nullptr, nullptr);
}

// Only the id and the rank go; playerGuildKey and the guild table are left as they are.
void GuildCliForgetPlayerGuild() {
    GuildCliContext* c = GuildCliContextGet();
    c->playerGuildId = c->playerRank = 0;
}

// Guild ids are table positions: they die with the table.
void GuildCliLeaveGame() {
    GuildCliContext* c = GuildCliContextGet();
    c->playerGuildId = c->playerRank = 0;
    // Relations and the own entry survive with their keys, and only the ids become 0. When a guild
    // with the same key is stored later, GuildCliAllianceStored fills in its new id.
    if (c->alliance.ownEntry) c->alliance.ownEntry->r.guildId = 0;
    for (GuildCliRelationNode* n = c->alliance.relations.Head(); n; n = c->alliance.relations.Next(n))
        n->r.guildId = 0;
    GuildCliTableClear(c);
}

// Leaves an empty table that can be filled again at once. Names, tags and capes handed out by the
// queries point into these nodes and end here.
void GuildCliTableClear(GuildCliContext* c) {
    GuildCliTable& t = c->guilds;
    for (unsigned i = 0; i < t.records.Count(); ++i) {
        GuildCliGuildNode* node = t.records[i];
        if (!node) continue;
        // The node must leave the index before its destructor runs and its memory goes back to the
        // allocator.
        t.keyIndex.Remove(node);
        node->~GuildCliGuildNode();
        t.alloc.Free(node);
    }
    t.records.Free();
    t.keyIndex.Destroy();
    t.keyIndex.SetSlotCount(8);
    t.alloc.FreeAll();
    t.alloc.Init();
}

// The guild table and the alliance relations share this hash; it covers the same 16 bytes that
// their lookups compare.
unsigned GuildCliKeyHash(const uint8_t key[16]) {
    unsigned hash;
    return HashBytes(&hash, key, 16);
}

GuildCliGuildNode* GuildCliFindKey(const uint8_t key[16]) {
    return GuildCliContextGet()->guilds.keyIndex.FindIf(
        GuildCliKeyHash(key), [key](const GuildCliGuildNode* node) { return MemCmp(node->g.key, key, 16) == 0; });
}

// The id is the position in the table, so an id past the end and a gap both give null.
GuildCliGuildNode* GuildCliLookup(uint32_t guildId) {
    const TArray<GuildCliGuildNode*>& records = GuildCliContextGet()->guilds.records;
    return guildId < records.Count() ? records[guildId] : nullptr;
}

// A re-stored record leaves the key index first: its key may have changed.
void GuildCliStore(const GuildCliGuild& fields, uint32_t storeFlags, bool full) {
    GuildCliTable& t = GuildCliContextGet()->guilds;
    // Gaps are filled with null so that the id can serve as index: storing id 5 in an empty table
    // makes six slots, 0 to 4 of them null.
    while (t.records.Count() <= fields.id)
        t.records.Add(nullptr);
    GuildCliGuildNode* node = t.records[fields.id];
    if (!node) {
        node = new (t.alloc.Alloc(sizeof(GuildCliGuildNode), "GuildClient::Guild")) GuildCliGuildNode();
        node->g.valueD = VALUE_D_NONE;
        t.records[fields.id] = node;
    } else {
        t.keyIndex.Remove(node);
        // A partial store with another key means the slot now belongs to a different guild, so
        // what the former one left is reset. With the same key, flags, valueA, valueB and valueD
        // are kept.
        if (!full && MemCmp(node->g.key, fields.key, 16) != 0) {
            node->g.flags = node->g.valueA = node->g.valueB = 0;
            node->g.valueD = VALUE_D_NONE;
        }
    }
    GuildCliGuild& g = node->g;
    MemCopy(g.key, fields.key, 16);
    g.status = fields.status;
    g.faction = fields.faction;
    g.factionValue = fields.factionValue;
    g.id = fields.id;
    g.cape = fields.cape;
    StrCopy(g.name, fields.name, 32);
    StrCopy(g.tag, fields.tag, 5);
    if (full) {
        // Assigned rather than combined: a full store also drops GUILD_FLAG_ALLIANCE, which
        // GuildCliAllianceStored sets again for a related guild.
        g.flags = GUILD_FLAG_COMPLETE;
        g.valueA = fields.valueA;
        g.valueB = fields.valueB;
        g.valueC = fields.valueC;
        g.valueD = fields.valueD;
    } else {
        g.valueC = 0;
    }
    // Bits 1 and 2 of storeFlags become 0x4 and 0x8 in the record. They are only added here, so a
    // partial store with the same key cannot clear them.
    if (storeFlags & 1) g.flags |= GUILD_FLAG_STORE_0;
    if (storeFlags & 2) g.flags |= GUILD_FLAG_PLAYER;
    // Indexed only after the new key is copied, since the hash must belong to the key the node now
    // holds.
    t.keyIndex.Add(node, GuildCliKeyHash(g.key));
    // Tests the record's flags, not storeFlags, so a partial store that kept the flag counts as
    // well.
    if (g.flags & GUILD_FLAG_PLAYER) t.tableGuildId = g.id;
}

// With records at 2 and 5, the calls return 2, 5 and then 0. Position 0 is never returned, as 0
// marks the end.
uint32_t GuildCliEnumGuilds(uint32_t previous) {
    const TArray<GuildCliGuildNode*>& records = GuildCliContextGet()->guilds.records;
    for (uint32_t id = previous + 1; id < records.Count(); ++id)
        if (records[id]) return id;
    return 0;
}

uint32_t GuildCliGetPlayerGuildId() {
    return GuildCliContextGet()->playerGuildId;
}
const uint8_t* GuildCliGetPlayerGuildKey() {
    return GuildCliContextGet()->playerGuildKey;
}
uint32_t GuildCliGetPlayerRank() {
    return GuildCliContextGet()->playerRank;
}
const char16_t* GuildCliGetPlayerCharName() {
    const GuildCliContext* c = GuildCliContextGet();
    return c->playerCharName[0] ? c->playerCharName : nullptr;
}
// Takes the top rank, 5, in a guild that also leads its alliance; under another leading guild the
// answer is false. The test of playerGuildId keeps two ids of 0 from comparing as equal.
bool GuildCliIsPlayerLeader() {
    const GuildCliContext* c = GuildCliContextGet();
    return c->playerGuildId && c->playerRank == GUILD_RANKS - 1 && GuildCliGetAllianceLeaderId() == c->playerGuildId;
}
const char16_t* GuildCliGetName(uint32_t guildId) {
    const GuildCliGuildNode* n = Guild(guildId);
    return n ? n->g.name : nullptr;
}
const char16_t* GuildCliGetTag(uint32_t guildId) {
    const GuildCliGuildNode* n = Guild(guildId);
    return n ? n->g.tag : nullptr;
}
uint32_t GuildCliGetStatus(uint32_t guildId) {
    const GuildCliGuildNode* n = Guild(guildId);
    return n ? n->g.status : 0;
}
const GuildCape* GuildCliGetCape(uint32_t guildId) {
    const GuildCliGuildNode* n = Guild(guildId);
    return n && n->g.status >= 20 ? &n->g.cape : nullptr;
}
// Both outputs are written in either case, so neither pointer may be null.
void GuildCliGetFaction(uint32_t guildId, uint32_t* outFaction, uint32_t* outValue) {
    const GuildCliGuildNode* n = Guild(guildId);
    *outFaction = n ? n->g.faction : GUILD_FACTION_NONE;
    *outValue = n ? n->g.factionValue : 0;
}
uint32_t GuildCliGetValueA(uint32_t guildId) {
    const GuildCliGuildNode* n = Guild(guildId);
    return n ? n->g.valueA : 0;
}
uint32_t GuildCliGetValueB(uint32_t guildId) {
    const GuildCliGuildNode* n = Guild(guildId);
    return n ? n->g.valueB : 0;
}
uint32_t GuildCliGetValueC(uint32_t guildId) {
    const GuildCliGuildNode* n = Guild(guildId);
    return n ? n->g.valueC : 0;
}
uint32_t GuildCliGetValueD(uint32_t guildId) {
    const GuildCliGuildNode* n = Guild(guildId);
    return n ? n->g.valueD : VALUE_D_NONE;
}
bool GuildCliHasAlliance(uint32_t guildId) {
    const GuildCliGuildNode* n = Guild(guildId);
    return n && (n->g.flags & GUILD_FLAG_ALLIANCE);
}
bool GuildCliIsFlag2Set(uint32_t guildId) {
    const GuildCliGuildNode* n = Guild(guildId);
    return n && (n->g.flags & GUILD_FLAG_STORE_0);
}
// The stored mission is checked against the status on each read: at 39 the answer is MISSIONS, at
// 40 the stored mission.
uint32_t GuildCliGetHallMission() {
    const GuildCliContext* c = GuildCliContextGet();
    const GuildCliGuildNode* own = Guild(0);
    return own && own->g.status >= 40 ? c->hallMission : MISSIONS;
}
const char16_t* GuildCliGetNotice() {
    return GuildCliContextGet()->notice;
}
// Without a notice this returns the empty notice text rather than null, so an author still stored
// is not shown for it.
const char16_t* GuildCliGetNoticeAuthor() {
    const GuildCliContext* c = GuildCliContextGet();
    return c->notice[0] ? c->noticeAuthor : c->notice;
}
bool GuildCliIsLoaded() {
    return GuildCliContextGet()->loaded != 0;
}
uint32_t GuildCliGetHighValue() {
    return GuildCliContextGet()->highValue;
}
uint32_t GuildCliGetTableGuildId() {
    return GuildCliContextGet()->guilds.tableGuildId;
}
