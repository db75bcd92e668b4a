// The roster of the player's guild (slots, a name index, counts per rank, updates assembled over several messages),
// the invitations and the guild's history events. Ranks and kinds beyond their rows are kept but not counted.
#include <initializer_list>
#include <new>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "Guild/Cli/GuildCliLocal.h"

namespace {

// Records as the handlers' definitions unpack them.
struct MemberAddMsg {
    // The message is read by casting the record, so the fields follow definition 294 in order:
    // three names of 20, a text of 64, four integers and the rank, whose single byte on the wire
    // fills a whole 32-bit word here.
    uint32_t msgId;
    char16_t name[20], secondName[20], thirdName[20], text[64];
    uint32_t value5, awayMinutes, value7, value8, rank;
};
struct NameMsg {
    uint32_t msgId;
    char16_t name[20];
};
struct TextMsg {
    uint32_t msgId, value;
    char16_t text[64];
};
struct InviteMsg {
    uint32_t msgId;
    uint8_t key[16];
    char16_t guildName[32], tag[6], name[20];
    uint32_t value1, value2, kind;
};
struct InviteRemoveMsg {
    uint32_t msgId;
    uint8_t key[16];
    uint32_t kind;
};

// Gives the most recently freed slot, or appends a null entry and returns its index. On a fresh
// array holding just the empty slot 0, the first call returns 1. The entry stays null until the
// caller stores its record there.
template <typename T> uint32_t TakeSlot(TArray<T*>* slots, TArray<uint32_t>* freeSlots) {
    if (freeSlots->Count()) {
        uint32_t slot = freeSlots->Top();
        freeSlots->Trunc(freeSlots->Count() - 1);
        return slot;
    }
    slots->Add(nullptr);
    return slots->Count() - 1;
}

// Frees the arrays only, so the records they point to must be released beforehand. The free list
// goes too, because its indexes refer to the dropped array, and the null entry is put back so that
// 0 keeps meaning none.
template <typename T> void ResetSlots(TArray<T*>* slots, TArray<uint32_t>* freeSlots) {
    slots->Free();
    slots->Add(nullptr);
    freeSlots->Free();
}

// Skips empty slots and leaves the cursor just past the record returned. With slots {null, A,
// null, B} and a cursor of 0, the calls return A (cursor 2), B (cursor 4), then null. Callers
// start at 0 and must not change the cursor between calls.
template <typename T> T* NextSlot(const TArray<T*>& slots, uint32_t* cursor) {
    while (*cursor < slots.Count()) {
        if (T* record = slots[(*cursor)++]) return record;
    }
    return nullptr;
}

// A rank past the table is ignored both when added and when removed, so the pairs of calls stay
// balanced and never write outside the array.
void CountRank(uint32_t rank, int delta) {
    if (rank < GUILD_RANKS) GuildCliContextGet()->members.rankCounts[rank] += delta;
}

// The hash only picks the candidates; the string comparison decides, since two different names can
// share a hash.
GuildCliMemberNode* FindMember(const char16_t* name) {
    return GuildCliContextGet()->members.nameIndex.FindIf(
        StrHash(name), [name](const GuildCliMemberNode* n) { return StrCmp(n->m.name, name) == 0; });
}

// The slot is copied out first because the broadcast needs it and the node is freed at the end.
// Listeners run after the slot is emptied, so looking it up gives them null.
void MemberRemove(GuildCliMemberNode* node) {
    GuildCliMembers& b = GuildCliContextGet()->members;
    uint32_t slot = node->m.slot;
    b.freeSlots.Add(slot);
    b.members[slot] = nullptr;
    --b.count;
    CountRank(node->m.rank, -1);
    b.nameIndex.Remove(node);
    FrameBroadcastMsg(UI_MSG_GUILD_MEMBER_REMOVED, &slot, nullptr);
    node->~GuildCliMemberNode();
    MemFree(node);
}

void MemberAdd(const MemberAddMsg& m) {
    // Names stay unique in the roster: a member already present is removed, with its own
    // broadcast, before the new one is built. The slot it frees goes on top of the free list,
    // ready for reuse.
    if (GuildCliMemberNode* old = FindMember(m.name)) MemberRemove(old);
    GuildCliMembers& b = GuildCliContextGet()->members;
    GuildCliMemberNode* node = new (ALLOCZERO(sizeof(GuildCliMemberNode))) GuildCliMemberNode();
    GuildCliMember& r = node->m;
    StrCopy(r.name, m.name, 20);
    // An empty second name is replaced by the first, so readers of the record needn't handle the
    // gap.
    StrCopy(r.secondName, m.secondName[0] ? m.secondName : m.name, 20);
    StrCopy(r.thirdName, m.thirdName, 20);
    StrCopy(r.text, m.text, 64);
    r.awayMinutes = m.awayMinutes;
    // The arrival time is stored beside the minutes away, which were counted by the sender up to
    // this message.
    r.time = TimeGetMs();
    r.value7 = m.value7;
    r.rank = m.rank;
    r.value8 = m.value8;
    r.slot = TakeSlot(&b.members, &b.freeSlots);
    b.members[r.slot] = node;
    // The hash is taken from the stored copy of the name, the same string FindMember compares, and
    // also goes out in the broadcast.
    unsigned hash = StrHash(r.name);
    b.nameIndex.Add(node, hash);
    ++b.count;
    CountRank(r.rank, 1);
    struct {
        const GuildCliMember* member;
        uint32_t hash;
    } payload = {&r, hash};
    FrameBroadcastMsg(UI_MSG_GUILD_MEMBER_ADDED, &payload, nullptr);
}

GuildCliMemberUpdate* Update() {
    GuildCliContext* c = GuildCliContextGet();
    // Created by whichever of 296, 298, 299 or 300 arrives first. The zeroed block starts with no
    // flags set, and later pieces add to it until MemberApply frees it.
    if (!c->memberUpdate) c->memberUpdate = (GuildCliMemberUpdate*)ALLOCZERO(sizeof(GuildCliMemberUpdate));
    return c->memberUpdate;
}

// A name without a member keeps the update for the next 297.
void MemberApply(const char16_t* name) {
    GuildCliContext* c = GuildCliContextGet();
    GuildCliMemberNode* node = FindMember(name);
    if (!node) return;
    GuildCliMemberUpdate* u = c->memberUpdate;
    // The member exists but no piece came before this 297. The shared refusal bit, 297 - 277 = 20,
    // keeps this to one log line.
    if (!u) {
        if (!(c->refusedMsgs & (1u << (297 - 277))))
            LogMsgA(LOG_TYPE_ERROR, "Guild: message 297: no member update to apply");
        c->refusedMsgs |= 1u << (297 - 277);
        return;
    }
    GuildCliMember& r = node->m;
    // Both values are saved before anything is overwritten, so listeners can compare the old ones
    // with the updated record.
    uint32_t previousTime = r.time, previousValue8 = r.value8;
    if (u->flags & GUILD_UPDATE_SECOND_NAME) StrCopy(r.secondName, u->secondName, 20);
    if (u->flags & GUILD_UPDATE_TEXT) StrCopy(r.text, u->text, 64);
    if (u->flags & GUILD_UPDATE_VALUES) {
        r.awayMinutes = u->firstValue;
        r.time = TimeGetMs();
        r.value8 = u->secondValue;
    }
    // The member moves from one count to the other: going from rank 2 to 4 lowers rankCounts[2]
    // and raises rankCounts[4]. The old rank must be uncounted before it is overwritten.
    if (u->flags & GUILD_UPDATE_RANK) {
        CountRank(r.rank, -1);
        r.rank = u->rank;
        CountRank(r.rank, 1);
    }
    struct {
        const GuildCliMember* member;
        uint32_t previousTime, previousValue8;
    } payload = {&r, previousTime, previousValue8};
    FrameBroadcastMsg(UI_MSG_GUILD_MEMBER_UPDATE, &payload, nullptr);
    // Clearing the pointer along with the block makes the next piece start a new update, so no
    // flags carry over to another member.
    MemFree(u);
    c->memberUpdate = nullptr;
}

void InviteAdd(const InviteMsg& m) {
    // The guide and the invitation box make text parameters of these.
    for (const char16_t* text : {m.guildName, m.tag, m.name})
        if (!TextIsLiteral(text))
            return GuildCliRefuse(290, StrLen(text), "invitation text with a control character, of length");
    // Nothing is allocated until all three texts have passed, so a refused invitation leaves slots
    // and counts as they were.
    GuildCliInvites& b = GuildCliContextGet()->invitations;
    GuildCliInvite* r = (GuildCliInvite*)ALLOCZERO(sizeof(GuildCliInvite));
    r->slot = TakeSlot(&b.invitations, &b.freeSlots);
    r->time = TimeGetMs();
    StrCopy(r->guildName, m.guildName, 32);
    StrCopy(r->tag, m.tag, 5);
    StrCopy(r->name, m.name, 32);
    r->value1 = m.value1;
    r->value2 = m.value2;
    r->kind = m.kind;
    MemCopy(r->guildKey, m.key, 16);
    b.invitations[r->slot] = r;
    if (r->kind < GUILD_INVITE_KINDS) ++b.kindCounts[r->kind];
    // The payload is the address of the pointer, so a listener reads a GuildCliInvite* from it,
    // not the record itself.
    FrameBroadcastMsg(UI_MSG_GUILD_INVITE_ADDED, &r, nullptr);
}

// Empties the slot without shrinking the array, so the loops that call this keep valid indexes.
// The kind is read for the count before the record is freed.
void InviteDelete(GuildCliInvite* r, bool announce) {
    GuildCliInvites& b = GuildCliContextGet()->invitations;
    uint32_t slot = r->slot;
    b.invitations[slot] = nullptr;
    if (r->kind < GUILD_INVITE_KINDS) --b.kindCounts[r->kind];
    b.freeSlots.Add(slot);
    if (announce) FrameBroadcastMsg(UI_MSG_GUILD_INVITE_REMOVED, &slot, nullptr);
    MemFree(r);
}

void InviteRemove(const InviteRemoveMsg& m) {
    TArray<GuildCliInvite*>& slots = GuildCliContextGet()->invitations.invitations;
    // Guild key and kind must both match, as one guild may have invitations of different kinds.
    // Only the first match in slot order goes; no match is ignored without a log line.
    for (unsigned i = 0; i < slots.Count(); ++i) {
        GuildCliInvite* r = slots[i];
        if (r && r->kind == m.kind && MemCmp(r->guildKey, m.key, 16) == 0) return InviteDelete(r, true);
    }
}

// The history page shows every event the server sends: without the cap 20,000 cost 30 MB and as many rows.
void EventAdd(const TextMsg& m) {
    TArray<GuildCliEvent*>& events = GuildCliContextGet()->events;
    if (events.Count() >= GUILD_EVENTS_MAX)
        return GuildCliRefuse(286, events.Count(), "event past the history's cap of");
    // An empty text is accepted as it is; any other must be a valid coded string.
    if (m.text[0] && !TextValidateCoded(m.text)) return GuildCliRefuse(286, m.value, "event not a coded string, date");
    GuildCliEvent* e = (GuildCliEvent*)ALLOCZERO(sizeof(GuildCliEvent));
    e->value = m.value;
    StrCopy(e->text, m.text, 64);
    // The id is taken before the append, so it equals the event's index: the first event is 0 and
    // the last one the cap admits is 1023.
    e->id = events.Count();
    events.Add(e);
    FrameBroadcastMsg(UI_MSG_GUILD_EVENT_ADDED, &e, nullptr);
}

} // namespace

// Must run before the first member or invitation is added: the null entries placed here occupy
// slot 0 in both arrays, so TakeSlot starts handing out at 1.
void GuildCliMembersInit(GuildCliContext* c) {
    c->members.members.SetGrowthStep(64);
    c->members.freeSlots.SetGrowthStep(64);
    c->members.nameIndex.SetSlotCount(8);
    c->members.members.Add(nullptr);
    c->invitations.invitations.SetGrowthStep(64);
    c->invitations.freeSlots.SetGrowthStep(64);
    c->invitations.invitations.Add(nullptr);
}

// Each node leaves the name index before it is destroyed, otherwise the index would keep links
// into freed memory. No removal is broadcast per member; LeaveGuild sends one reset afterwards.
void GuildCliMembersClear(GuildCliContext* c) {
    GuildCliMembers& b = c->members;
    for (unsigned i = 0; i < b.members.Count(); ++i) {
        if (GuildCliMemberNode* node = b.members[i]) {
            b.nameIndex.Remove(node);
            node->~GuildCliMemberNode();
            MemFree(node);
        }
    }
    ResetSlots(&b.members, &b.freeSlots);
    b.count = 0;
    MemZero(b.rankCounts, sizeof b.rankCounts);
}

// Releases just the two slot arrays. Members and invitations have to be cleared first, or the last
// pointers to them are lost.
void GuildCliMembersFree(GuildCliContext* c) {
    c->members.members.Free();
    c->invitations.invitations.Free();
}

// Counts are zeroed in one go rather than through InviteDelete, and nothing is broadcast.
void GuildCliInvitesClear(GuildCliContext* c) {
    GuildCliInvites& b = c->invitations;
    for (unsigned i = 0; i < b.invitations.Count(); ++i)
        MemFree(b.invitations[i]);
    ResetSlots(&b.invitations, &b.freeSlots);
    MemZero(b.kindCounts, sizeof b.kindCounts);
}

// In slot order; without announcement the kind's count ends at 0.
void GuildCliInvitesRemoveKind(uint32_t kind, bool announce) {
    TArray<GuildCliInvite*>& slots = GuildCliContextGet()->invitations.invitations;
    for (unsigned i = 0; i < slots.Count(); ++i) {
        if (slots[i] && slots[i]->kind == kind) InviteDelete(slots[i], announce);
    }
}

// With the array emptied, ids begin again at 0 and the full cap is available to the next history.
void GuildCliEventsClear(GuildCliContext* c) {
    for (unsigned i = 0; i < c->events.Count(); ++i)
        MemFree(c->events[i]);
    c->events.Free();
}

// Member changes arrive in pieces: 296, 298, 299 and 300 only collect, and 297 names the member
// and applies them. A 296 and a 300 followed by a 297 give one broadcast with flags 0x9. A piece
// sent twice keeps its last value.
void GuildCliMemberMsg(const uint32_t* record) {
    switch (record[0]) {
    case 286: return EventAdd(*(const TextMsg*)record);
    case 290: return InviteAdd(*(const InviteMsg*)record);
    case 291: return InviteRemove(*(const InviteRemoveMsg*)record);
    case 294: return MemberAdd(*(const MemberAddMsg*)record);
    case 295:
        if (GuildCliMemberNode* node = FindMember(((const NameMsg*)record)->name)) MemberRemove(node);
        return;
    case 296:
        // The flag, not the content, marks a piece as received, so an empty name or a zero value
        // can still be applied.
        Update()->flags |= GUILD_UPDATE_SECOND_NAME;
        return StrCopy(Update()->secondName, ((const NameMsg*)record)->name, 20);
    case 297: return MemberApply(((const NameMsg*)record)->name);
    case 298: Update()->flags |= GUILD_UPDATE_TEXT; return StrCopy(Update()->text, ((const TextMsg*)record)->text, 64);
    case 299:
        Update()->flags |= GUILD_UPDATE_VALUES;
        Update()->firstValue = record[1];
        Update()->secondValue = record[2];
        return;
    case 300:
        Update()->flags |= GUILD_UPDATE_RANK;
        Update()->rank = record[1];
        return;
    }
}

// Null for slot 0, a freed slot or one past the end. The pointer is into the roster's own node and
// holds until that member is removed or the roster cleared.
const GuildCliMember* GuildCliGetMember(uint32_t slot) {
    const TArray<GuildCliMemberNode*>& slots = GuildCliContextGet()->members.members;
    return slot < slots.Count() && slots[slot] ? &slots[slot]->m : nullptr;
}
const GuildCliMember* GuildCliNextMember(uint32_t* cursor) {
    const GuildCliMemberNode* node = NextSlot(GuildCliContextGet()->members.members, cursor);
    return node ? &node->m : nullptr;
}
// Uses the running counts instead of walking the roster: 2, 1 and 1 members at ranks 3, 4 and 5
// give 4.
uint32_t GuildCliGetOfficerCount() {
    const uint32_t* counts = GuildCliContextGet()->members.rankCounts;
    return counts[3] + counts[4] + counts[5];
}
const GuildCliInvite* GuildCliGetInvite(uint32_t slot) {
    const TArray<GuildCliInvite*>& slots = GuildCliContextGet()->invitations.invitations;
    return slot < slots.Count() ? slots[slot] : nullptr;
}
const GuildCliInvite* GuildCliNextInvite(uint32_t* cursor) {
    return NextSlot(GuildCliContextGet()->invitations.invitations, cursor);
}
// Kinds beyond the table are never counted, so they report 0 even if such invitations are held.
uint32_t GuildCliGetInviteCount(uint32_t kind) {
    return kind < GUILD_INVITE_KINDS ? GuildCliContextGet()->invitations.kindCounts[kind] : 0;
}
const uint8_t* GuildCliGetInviteKey(uint32_t slot) {
    const GuildCliInvite* r = GuildCliGetInvite(slot);
    return r ? r->guildKey : nullptr;
}
// Unlike the slot arrays, events have no empty first entry: id 0 is a real event.
const GuildCliEvent* GuildCliGetEvent(uint32_t eventId) {
    const TArray<GuildCliEvent*>& events = GuildCliContextGet()->events;
    return eventId < events.Count() ? events[eventId] : nullptr;
}
