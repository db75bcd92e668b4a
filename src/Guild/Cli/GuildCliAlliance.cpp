// The alliance of the player's guild (relations by key, the alliance's leaders first, and the own guild's entry
// beside them) and the guild entries of the world map, sent in batches and sorted when a batch is committed.
#include <algorithm>
#include <new>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Guild/Cli/GuildCliLocal.h"

namespace {

// Records as the handlers' definitions unpack them.
struct RelationMsg {
    // GuildCliAllianceMsg casts the raw record to these structs, so field order and sizes must
    // match the unpacked message, with msgId as the first word.
    uint32_t msgId, guildId;
    uint8_t key[16];
    uint32_t rank, value;
};
struct KeyMsg {
    uint32_t msgId;
    uint8_t key[16];
};
struct MapEntryMsg {
    uint32_t msgId, sortKey, value, kind, value2;
    char16_t name[32], tag[6];
    GuildCape cape;
};

GuildCliAlliance& Alliance() {
    return GuildCliContextGet()->alliance;
}

GuildCliRelationNode* NodeOf(const GuildCliRelation* relation) {
    return (GuildCliRelationNode*)relation; // the record is the node's first member
}

// Searches the key index only. The own entry is not in it, so callers that also want that one
// compare its key themselves.
GuildCliRelationNode* FindRelation(const uint8_t key[16]) {
    return Alliance().index.FindIf(
        GuildCliKeyHash(key), [key](const GuildCliRelationNode* n) { return MemCmp(n->r.guildKey, key, 16) == 0; });
}

// Undoes placement new on ALLOCZERO memory. It does not unlink: a listed node must leave the list
// and the index first, while the own entry is in neither and can go directly.
void Destroy(GuildCliRelationNode* node) {
    node->~GuildCliRelationNode();
    MemFree(node);
}

void BroadcastRelation(uint32_t guildId) {
    FrameBroadcastMsg(UI_MSG_GUILD_ALLIANCE_RELATION, &guildId, nullptr);
}

void BroadcastUpdate(const GuildCliRelationNode* node) {
    const GuildCliRelation* relation = &node->r;
    FrameBroadcastMsg(UI_MSG_GUILD_ALLIANCE_UPDATE, &relation, nullptr);
}

// Unlinked before the broadcast, so that a window re-reading the alliance no longer finds it.
void Remove(GuildCliRelationNode* node) {
    GuildCliAlliance& a = Alliance();
    a.relations.Unlink(node);
    a.index.Remove(node);
    BroadcastRelation(node->r.guildId);
    // With a leading relation gone, GuildCliGetAllianceLeaderId can fall back to the own entry, so
    // that entry is announced as changed too.
    if (node->r.rank == GUILD_ALLIANCE_LEADER && a.ownEntry) BroadcastUpdate(a.ownEntry);
    Destroy(node);
}

// Sends no message for the single relations; both callers follow with one
// UI_MSG_GUILD_ALLIANCE_CLEARED for the whole list.
void DestroyRelations(GuildCliAlliance& a) {
    while (GuildCliRelationNode* node = a.relations.Head()) {
        a.relations.Unlink(node);
        a.index.Remove(node);
        Destroy(node);
    }
}

void Store(const RelationMsg& m) {
    GuildCliAlliance& a = Alliance();
    GuildCliGuildNode* guild = GuildCliLookup(m.guildId);
    // A relation is kept only for a guild that already has a record, so the guild must be stored
    // before its relation arrives.
    if (!guild) {
        LogMsgA(LOG_TYPE_ERROR, "Guild: %d Rank: %d", (int)m.guildId, (int)m.rank);
        return;
    }
    if (m.rank == 2) GuildCliInvitesRemoveKind(0, true);
    // A key has at most one relation: a repeated one is taken out, with its broadcasts, and built
    // anew, because a changed rank may also change its place in the list.
    if (GuildCliRelationNode* old = FindRelation(m.key)) Remove(old);
    GuildCliRelationNode* node = new (ALLOCZERO(sizeof(GuildCliRelationNode))) GuildCliRelationNode();
    node->r.guildId = m.guildId;
    node->r.value = m.value;
    node->r.rank = m.rank;
    MemCopy(node->r.guildKey, m.key, 16);
    // Leaders go to the head and the others to the tail, which lets GuildCliGetAllianceLeaderId
    // look at the head alone. Ranks arriving as 1, 3, 2 end up as 3, 1, 2.
    if (m.rank == GUILD_ALLIANCE_LEADER) {
        if (a.ownEntry) BroadcastRelation(a.ownEntry->r.guildId);
        a.relations.Link(node, LIST_LINK_AFTER, nullptr);
    } else {
        a.relations.Link(node, LIST_LINK_BEFORE, nullptr);
    }
    a.index.Add(node, GuildCliKeyHash(m.key));
    BroadcastUpdate(node);
    guild->g.flags |= GUILD_FLAG_ALLIANCE;
}

// Ends the alliance but keeps the own entry, which from then on is what the leader query returns;
// hence its update after the cleared message.
void ClearRelations() {
    GuildCliAlliance& a = Alliance();
    DestroyRelations(a);
    FrameBroadcastMsg(UI_MSG_GUILD_ALLIANCE_CLEARED, nullptr, nullptr);
    if (a.ownEntry) BroadcastUpdate(a.ownEntry);
}

void Forget(const uint8_t key[16]) {
    GuildCliAlliance& a = Alliance();
    // The flag is cleared by key before any relation is looked up, so it also goes when no
    // relation is stored for that guild.
    if (GuildCliGuildNode* guild = GuildCliFindKey(key)) guild->g.flags &= ~GUILD_FLAG_ALLIANCE;
    GuildCliRelationNode* node = FindRelation(key);
    if (!node && a.ownEntry && MemCmp(a.ownEntry->r.guildKey, key, 16) == 0) node = a.ownEntry;
    if (!node) return;
    // Losing the relation of the player's own guild means the player's guild has left, so all
    // relations go, not just this one.
    if (node->r.guildId == GuildCliContextGet()->playerGuildId) return ClearRelations();
    // The own entry is never freed here; only GuildCliAllianceSetOwn and GuildCliAllianceClearAll
    // do that.
    if (node != a.ownEntry) Remove(node);
}

void MapEntry(const MapEntryMsg& m) {
    GuildCliMapData& d = GuildCliContextGet()->mapData;
    // The first entry after a commit opens a new batch and drops the previous one, so the old
    // entries stay readable until then. The context starts out committed, so the very first entry
    // takes this path as well.
    if (d.committed) {
        d.entries.Trunc(0);
        d.kindCounts[0] = d.kindCounts[1] = 0;
        d.committed = 0;
    }
    GuildCliMapEntry* e = d.entries.Push();
    *e = {m.value, m.kind, m.value2, {}, {}, m.cape, m.sortKey};
    StrCopy(e->name, m.name, 32);
    StrCopy(e->tag, m.tag, 5);
    // Only kinds 0 and 1 have a counter; an entry of another kind is stored but not counted.
    if (m.kind < 2) ++d.kindCounts[m.kind];
}

// Keys compare as signed numbers, so 0xFFFFFFFF counts as -1 and sorts before 0. The sort and the
// search must share this order.
bool SortsBefore(const GuildCliMapEntry& a, const GuildCliMapEntry& b) {
    return (int32_t)a.sortKey < (int32_t)b.sortKey;
}

// Sorting comes before the broadcast, so that a window answering it can already use
// GuildCliFindMapEntry. Setting committed makes the next entry start a fresh batch.
void MapCommit(uint32_t word, uint32_t value) {
    GuildCliMapData& d = GuildCliContextGet()->mapData;
    d.commitWord = word;
    d.commitValue = value;
    d.committed = 1;
    std::sort(d.entries.Ptr(), d.entries.Term(), SortsBefore);
    FrameBroadcastMsg(UI_MSG_GUILD_MAP_DATA, nullptr, nullptr);
}

// The relation of a guild id (0: the player's guild), list first; none for a guild id of 0.
const GuildCliRelationNode* RelationOf(uint32_t guildId) {
    GuildCliAlliance& a = Alliance();
    if (!guildId) guildId = GuildCliContextGet()->playerGuildId;
    // Without this return, an id of 0 would match relations whose guildId GuildCliLeaveGame has
    // set to 0.
    if (!guildId) return nullptr;
    for (const GuildCliRelationNode* n = a.relations.Head(); n; n = a.relations.Next(n)) {
        if (n->r.guildId == guildId) return n;
    }
    return a.ownEntry && a.ownEntry->r.guildId == guildId ? a.ownEntry : nullptr;
}

} // namespace

// Takes the context as an argument because it runs inside ContextCreate, before that has returned
// the new context.
void GuildCliAllianceInit(GuildCliContext* c) {
    c->alliance.index.SetSlotCount(8);
}

// Unlike ClearRelations this drops the own entry too, and sets it to null before the broadcast so
// that no reader gets the freed node.
void GuildCliAllianceClearAll(GuildCliContext* c) {
    GuildCliAlliance& a = c->alliance;
    DestroyRelations(a);
    if (a.ownEntry) Destroy(a.ownEntry);
    a.ownEntry = nullptr;
    FrameBroadcastMsg(UI_MSG_GUILD_ALLIANCE_CLEARED, nullptr, nullptr);
}

// The caller checked that the guild has a record.
void GuildCliAllianceSetOwn(uint32_t guildId) {
    // Replaces the own entry; a guildId of 0 only removes it.
    GuildCliAlliance& a = Alliance();
    if (a.ownEntry) Destroy(a.ownEntry);
    a.ownEntry = nullptr;
    if (!guildId) return;
    a.ownEntry = new (ALLOCZERO(sizeof(GuildCliRelationNode))) GuildCliRelationNode();
    a.ownEntry->r.guildId = guildId;
    // The own guild counts as the leader of its alliance for as long as no leading relation is
    // stored.
    a.ownEntry->r.rank = GUILD_ALLIANCE_LEADER;
    MemCopy(a.ownEntry->r.guildKey, GuildCliLookup(guildId)->g.key, 16);
}

// Ties relations back to the table by key once a guild has a record again: a relation left with
// guildId 0 takes the new id, say 5. The flag is set again here because a full store overwrites
// the record's flags.
void GuildCliAllianceStored(GuildCliGuildNode* guild) {
    GuildCliAlliance& a = Alliance();
    bool related = false;
    if (GuildCliRelationNode* node = FindRelation(guild->g.key)) {
        node->r.guildId = guild->g.id;
        related = true;
    }
    if (a.ownEntry && MemCmp(a.ownEntry->r.guildKey, guild->g.key, 16) == 0) {
        a.ownEntry->r.guildId = guild->g.id;
        related = true;
    }
    if (related) guild->g.flags |= GUILD_FLAG_ALLIANCE;
}

void GuildCliAllianceMsg(const uint32_t* record) {
    switch (record[0]) {
    case 277: return Store(*(const RelationMsg*)record);
    case 278: return Forget(((const KeyMsg*)record)->key);
    case 281: return MapEntry(*(const MapEntryMsg*)record);
    case 282: return MapCommit(record[1], record[2]);
    }
}

uint32_t GuildCliGetAllianceLeaderId() {
    const GuildCliAlliance& a = Alliance();
    const GuildCliRelationNode* first = a.relations.Head();
    if (first && first->r.rank == GUILD_ALLIANCE_LEADER) return first->r.guildId;
    return a.ownEntry ? a.ownEntry->r.guildId : 0;
}

uint32_t GuildCliGetAllianceRank(uint32_t guildId) {
    const GuildCliRelationNode* n = RelationOf(guildId);
    return n ? n->r.rank : 0;
}

const uint8_t* GuildCliGetAllianceGuildKey(uint32_t guildId) {
    const GuildCliRelationNode* n = RelationOf(guildId);
    return n ? n->r.guildKey : nullptr;
}

// Null starts the walk. The own entry is returned only when the list is empty, and then as the
// sole result. The relation passed in must still be linked, since its node supplies the next one.
const GuildCliRelation* GuildCliNextAllianceGuild(const GuildCliRelation* relation) {
    GuildCliAlliance& a = Alliance();
    const GuildCliRelationNode* next;
    if (!relation)
        next = a.relations.Head() ? a.relations.Head() : a.ownEntry;
    else
        next = NodeOf(relation) == a.ownEntry ? nullptr : a.relations.Next(NodeOf(relation));
    return next ? &next->r : nullptr;
}

// The leading relation's faction and the standing of every relation above rank 1 that shares it.
void GuildCliGetAllianceFaction(uint32_t* outFaction, uint32_t* outTotal) {
    GuildCliAlliance& a = Alliance();
    *outFaction = GUILD_FACTION_NONE;
    *outTotal = 0;
    const GuildCliRelationNode* first = a.relations.Head();
    // Without relations the own guild's faction and value stand for the alliance; with neither,
    // the outputs keep GUILD_FACTION_NONE and 0.
    if (!first) {
        if (a.ownEntry) GuildCliGetFaction(0, outFaction, outTotal);
        return;
    }
    const GuildCliGuildNode* lead = GuildCliLookup(first->r.guildId);
    if (!lead) return;
    *outFaction = lead->g.faction;
    for (const GuildCliRelationNode* n = first; n; n = a.relations.Next(n)) {
        const GuildCliGuildNode* g = GuildCliLookup(n->r.guildId);
        // Rank 1 never adds to the total. With a leader of value 500, a rank 2 guild of 300 and a
        // rank 1 guild of 200, all of one faction, the total is 800.
        if (n->r.rank > 1 && g && g->g.faction == lead->g.faction) *outTotal += g->g.factionValue;
    }
}

// A binary search, so it relies on the sort done by MapCommit. The result points into the array
// and does not outlive the batch.
const GuildCliMapEntry* GuildCliFindMapEntry(uint32_t sortKey) {
    const TArray<GuildCliMapEntry>& entries = GuildCliContextGet()->mapData.entries;
    GuildCliMapEntry probe = {};
    probe.sortKey = sortKey;
    const GuildCliMapEntry* at = std::lower_bound(entries.Ptr(), entries.Term(), probe, SortsBefore);
    return at != entries.Term() && at->sortKey == sortKey ? at : nullptr;
}

uint32_t GuildCliGetMapValue() {
    return GuildCliContextGet()->mapData.commitValue;
}
