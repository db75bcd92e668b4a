// The party client's context: the party table and its records, the derived member lists, the queries, the
// player value order and the minions the character module attaches.
#include <algorithm>
#include <new>

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Const/ConstMission.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCliLocal.h"

namespace {

// Bounds the party table: PartyCliStore asserts it and PartyCliAddMinion turns larger ids away, so
// the table stops at 65536 slots.
constexpr unsigned PARTY_IDS = 0x10000; // ids are u16 on the wire

constexpr unsigned PARTY_NOTICE_CHANNEL = 10;

// Both pointers are borrowed and belong to no context: Clear and ContextDestroy leave them alone,
// so they stay installed across a reset.
IPartyCliViews* s_views;
PartyCliNoticeProc s_notice;

void* ContextCreate() {
    // PartyCliShowNotice and the minion calls use these pointers without a null test, so a context
    // created before PartyCliSetViews stops here instead of failing later.
    ASSERT(s_views && s_notice);
    // Built in place in zeroed memory from the allocator, which is why ContextDestroy runs the
    // destructor by hand and then calls MemFree instead of using delete.
    PartyCliContext* c = new (ALLOCZERO(sizeof(PartyCliContext))) PartyCliContext();
    c->parties.SetGrowthStep(64);
    c->valueOrder.SetGrowthStep(64);
    c->battles.SetGrowthStep(64);
    c->missionChoices.missionIds.SetGrowthStep(64);
    c->missionChoices.foeOptions.SetGrowthStep(21);
    c->search.entries.SetGrowthStep(64);
    return c;
}

// Empties the context but keeps its memory, so PartyCliReset can go on using it while
// ContextDestroy frees it afterwards.
void Clear(PartyCliContext* c) {
    // A party under construction is destroyed separately from the table, so it must not sit in
    // both places when this runs, or it would be destroyed twice.
    if (c->building) PartyCliPartyDestroy(c->building);
    for (unsigned i = 0; i < c->parties.Count(); ++i) {
        if (c->parties[i]) PartyCliPartyDestroy(c->parties[i]);
    }
    c->parties.Free();
    // PartyCliPartyDestroy takes a party out of its invite list but does not adjust these counts,
    // so they are zeroed by hand.
    c->invitesInCount = c->invitesOutCount = 0;
    c->flags = 0;
    c->transferState = 0;
    c->membershipLocks = 0;
    // These pointers would dangle after the loop above; with own at null, queries for party id 0
    // report a missing party.
    c->own = c->building = nullptr;
    c->valueOrder.Free();
    PartyCliListsFree(c);
}

void ContextDestroy(void* context) {
    PartyCliContext* c = (PartyCliContext*)context;
    Clear(c);
    c->~PartyCliContext();
    MemFree(c);
}

// Players with their heroes, then henchmen, then minions; the indexes sorted by key.
void Rebuild(PartyCliParty* p) {
    // The derived lists are built on demand: a change to the party just sets dirty, and the next
    // member query pays for one rebuild however many changes came before. Code that alters
    // players, heroes, henchmen or minions must set dirty, or member queries keep answering from
    // the old lists.
    if (!p->dirty) return;
    p->members.Trunc(0);
    p->agentIndex.Trunc(0);
    p->playerIndex.Trunc(0);
    auto add = [p](uint32_t kind, uint32_t key) {
        // The position is read before the add, so it equals the index the new member gets in
        // members; FindMember relies on that to go from an index pair back to the member.
        uint32_t position = p->members.Count();
        p->members.Add({position, kind, key});
        (kind ? p->agentIndex : p->playerIndex).Add({key, position});
    };
    // With players 5 and 9, hero 70 owned by 9, henchman 80 and minion 90, the positions are 0:
    // player 5, 1: player 9, 2: agent 70, 3: agent 80, 4: agent 90. A hero whose owner is not
    // among the players gets no position.
    for (unsigned i = 0; i < p->players.Count(); ++i) {
        add(0, p->players[i].playerId);
        for (unsigned h = 0; h < p->heroes.Count(); ++h) {
            if (p->heroes[h].ownerPlayerId == p->players[i].playerId) add(1, p->heroes[h].agentId);
        }
    }
    for (unsigned i = 0; i < p->henchmen.Count(); ++i)
        add(1, p->henchmen[i].agentId);
    for (unsigned i = 0; i < p->minions.Count(); ++i)
        add(1, p->minions[i]);
    auto byKey = [](const PartyCliIndexPair& a, const PartyCliIndexPair& b) { return a.key < b.key; };
    // Players and agents are indexed apart because their ids may be equal; the order by key is
    // what the binary search in FindMember needs.
    std::sort(p->agentIndex.Ptr(), p->agentIndex.Term(), byKey);
    std::sort(p->playerIndex.Ptr(), p->playerIndex.Term(), byKey);
    p->dirty = 0;
}

// Binary search in one of the two indexes. The result points into the members list, so it holds
// only until the party changes and the list is rebuilt.
const PartyCliMember* FindMember(uint32_t partyId, uint32_t key, bool agent) {
    PartyCliParty* p = PartyCliLookup(partyId);
    if (!p) return nullptr;
    Rebuild(p);
    const TArray<PartyCliIndexPair>& index = agent ? p->agentIndex : p->playerIndex;
    const PartyCliIndexPair* at = std::lower_bound(
        index.Ptr(), index.Term(), key, [](const PartyCliIndexPair& pair, uint32_t k) { return pair.key < k; });
    // lower_bound gives the first key not below the wanted one, so the key must still be compared:
    // with keys 70, 80 and 90, looking for 75 lands on 80 and yields null.
    return at != index.Term() && at->key == key ? &p->members[at->position] : nullptr;
}

// One of a party's lists, null when the party is missing.
template <typename T> const TArray<T>* List(uint32_t partyId, TArray<T> PartyCliParty::*member) {
    // Passing the list as a pointer lets Count and Entry below treat a missing party like an empty
    // list, so the queries need no null test of their own.
    const PartyCliParty* p = PartyCliLookup(partyId);
    return p ? &(p->*member) : nullptr;
}
template <typename T> unsigned Count(const TArray<T>* list) {
    return list ? list->Count() : 0;
}
template <typename T> const T* Entry(const TArray<T>* list, unsigned n) {
    return list && n < list->Count() ? &(*list)[n] : nullptr;
}

bool Flag(uint32_t flag) {
    return PartyCliContextGet()->flags & flag;
}

// Appends to the caller's array without emptying it first.
void Collect(const PartyCliInviteList& list, TArray<uint32_t>* partyIds) {
    for (const PartyCliParty* p = list.Head(); p; p = list.Next(p))
        partyIds->Add(p->partyId);
}

// TEXTSTRS, the code without a text of its own, is 0 here.
const uint32_t s_errorTexts[PARTY_ERRORS] = {
    59896, 63117, 0,     2582,  2583,  2584,  0,     62668, 55090, 55091, 2585,  2587,  2588,  2589,
    62670, 2590,  2591,  59836, 59837, 61676, 59897, 64065, 64066, 64067, 61677, 59898, 59838, 59899,
    61678, 59900, 64903, 68607, 80958, 2592,  0,     2593,  2594,  2595,  2596,  2597,  2598,  0,
    0,     2599,  2600,  75274, 77637, 2601,  2602,  2603,  2604,  2605,  2606,  2607,  2608,  2609,
    2610,  2611,  2612,  2613,  2614,  2615,  57807, 57808, 2616,  51802, 2617,  51803, 2618,  57809,
    2619,  82876, 83575, 83576, 85987, 88098, 88099, 89153, 89154, 89155, 89156,
};

} // namespace

// The callers here use the result without a null test, so the context must be in its slot before a
// query or request runs.
PartyCliContext* PartyCliContextGet() {
    return (PartyCliContext*)PropGet(PROP_SLOT_PARTY);
}

void PartyCliSetViews(IPartyCliViews* views, PartyCliNoticeProc notice) {
    s_views = views;
    s_notice = notice;
}

IPartyCliViews* PartyCliViews() {
    return s_views;
}

void PartyCliShowNotice(const char16_t* codedText) {
    s_notice(PARTY_NOTICE_CHANNEL, codedText);
}

void PartyCliRegisterContext() {
    PropRegisterCreate(PROP_SLOT_PARTY, ContextCreate);
    PropRegisterDestroy(PROP_SLOT_PARTY, ContextDestroy);
}

void PartyCliReset() {
    Clear(PartyCliContextGet());
}

PartyCliParty* PartyCliLookup(uint32_t partyId) {
    PartyCliContext* c = PartyCliContextGet();
    // Id 0 goes to the own party's pointer and not to slot 0 of the table. For other ids both a
    // slot past the end and an empty slot give null.
    if (!partyId) return c->own;
    return partyId < c->parties.Count() ? c->parties[partyId] : nullptr;
}

PartyCliParty* PartyCliPartyCreate(uint32_t partyId) {
    PartyCliParty* p = new (ALLOCZERO(sizeof(PartyCliParty))) PartyCliParty();
    p->partyId = partyId;
    p->players.SetGrowthStep(21);
    p->henchmen.SetGrowthStep(4);
    p->heroes.SetGrowthStep(10);
    p->minions.SetGrowthStep(64);
    p->members.SetGrowthStep(21);
    p->agentIndex.SetGrowthStep(32);
    p->playerIndex.SetGrowthStep(32);
    return p;
}

// Frees the party but leaves the table slot, own and building as they are; a caller that goes on
// using the context must clear whichever of them still points here.
void PartyCliPartyDestroy(PartyCliParty* party) {
    // The party is a node of the invite list itself, so it has to leave the list before its memory
    // goes, or the next walk would step into freed memory.
    if (party->link.IsLinked()) party->link.Unlink();
    party->~PartyCliParty();
    MemFree(party);
}

void PartyCliStore(PartyCliParty* party) {
    TArray<PartyCliParty*>& table = PartyCliContextGet()->parties;
    ASSERT(party->partyId < PARTY_IDS);
    // The table is indexed by id and grows with null slots up to it: with 3 slots and id 5, slots
    // 3, 4 and 5 are added, then slot 5 is set.
    while (table.Count() <= party->partyId)
        table.Add(nullptr);
    table[party->partyId] = party;
}

uint32_t PartyCliPayloadId(const PartyCliParty* party) {
    // Broadcasts name the own party by 0, as the queries do. If the own party has id 12, listeners
    // get 0 for it, and they can hand that value straight back to a query.
    return party == PartyCliContextGet()->own ? 0 : party->partyId;
}

uint32_t PartyCliGetPlayerPartyId() {
    const PartyCliParty* own = PartyCliContextGet()->own;
    return own ? own->partyId : 0;
}

unsigned PartyCliGetPlayerCount(uint32_t partyId) {
    return Count(List(partyId, &PartyCliParty::players));
}
const PartyCliPlayer* PartyCliGetPlayer(uint32_t partyId, unsigned n) {
    return Entry(List(partyId, &PartyCliParty::players), n);
}
unsigned PartyCliGetHenchmanCount(uint32_t partyId) {
    return Count(List(partyId, &PartyCliParty::henchmen));
}
const PartyCliHenchman* PartyCliGetHenchman(uint32_t partyId, unsigned n) {
    return Entry(List(partyId, &PartyCliParty::henchmen), n);
}
unsigned PartyCliGetHeroCount(uint32_t partyId) {
    return Count(List(partyId, &PartyCliParty::heroes));
}
const PartyCliHero* PartyCliGetHero(uint32_t partyId, unsigned n) {
    return Entry(List(partyId, &PartyCliParty::heroes), n);
}
unsigned PartyCliGetMinionCount(uint32_t partyId) {
    return Count(List(partyId, &PartyCliParty::minions));
}
const uint32_t* PartyCliGetMinion(uint32_t partyId, unsigned n) {
    return Entry(List(partyId, &PartyCliParty::minions), n);
}
unsigned PartyCliGetExtraCount(uint32_t partyId) {
    const PartyCliParty* p = PartyCliLookup(partyId);
    return p ? p->extraCount : 0;
}

bool PartyCliFindPlayer(uint32_t partyId, uint32_t playerId, unsigned* outIndex) {
    // The index is set to 0 even when the search fails, so the return value is what tells a miss
    // from a hit at index 0. A caller that needs no index passes null.
    if (outIndex) *outIndex = 0;
    const PartyCliParty* p = PartyCliLookup(partyId);
    for (unsigned i = 0; p && i < p->players.Count(); ++i) {
        if (p->players[i].playerId != playerId) continue;
        if (outIndex) *outIndex = i;
        return true;
    }
    return false;
}

bool PartyCliFindHenchman(uint32_t partyId, uint32_t agentId, unsigned* outIndex) {
    if (outIndex) *outIndex = 0;
    const PartyCliParty* p = PartyCliLookup(partyId);
    for (unsigned i = 0; p && i < p->henchmen.Count(); ++i) {
        if (p->henchmen[i].agentId != agentId) continue;
        if (outIndex) *outIndex = i;
        return true;
    }
    return false;
}

// Unlike the two searches above, a miss leaves outOwner untouched.
bool PartyCliFindHero(uint32_t partyId, uint32_t agentId, uint32_t* outOwner) {
    const PartyCliParty* p = PartyCliLookup(partyId);
    for (unsigned i = 0; p && i < p->heroes.Count(); ++i) {
        if (p->heroes[i].agentId != agentId) continue;
        if (outOwner) *outOwner = p->heroes[i].ownerPlayerId;
        return true;
    }
    return false;
}

const PartyCliMember* PartyCliGetMember(uint32_t partyId, unsigned position) {
    PartyCliParty* p = PartyCliLookup(partyId);
    if (!p) return nullptr;
    Rebuild(p);
    return Entry(&p->members, position);
}
const PartyCliMember* PartyCliFindMemberByAgent(uint32_t partyId, uint32_t agentId) {
    return FindMember(partyId, agentId, true);
}
const PartyCliMember* PartyCliFindMemberByPlayer(uint32_t partyId, uint32_t playerId) {
    return FindMember(partyId, playerId, false);
}

const PartyCliPlayer* PartyCliGetValuePlayer(unsigned n) {
    PartyCliContext* c = PartyCliContextGet();
    if (!c->own || n >= c->valueOrder.Count()) return nullptr;
    // The order holds positions in the own party's player list, newest at the end. With valueOrder
    // {2, 0}, n = 0 gives player 0, n = 1 gives player 2 and n = 2 gives null.
    return Entry(&c->own->players, c->valueOrder[c->valueOrder.Count() - 1 - n]);
}

bool PartyCliIsPlayerReady(uint32_t partyId, uint32_t playerId) {
    unsigned index;
    // A missing party counts as ready, so this test comes before the player search, whose miss
    // would read as not ready.
    if (!PartyCliLookup(partyId)) return true;
    // A player outside the party is the caller's fault; it reads as not ready.
    return PartyCliFindPlayer(partyId, playerId, &index) &&
           (PartyCliGetPlayer(partyId, index)->flags & PARTY_PLAYER_FLAG_READY);
}

bool PartyCliIsHardMode() {
    return Flag(PARTY_FLAG_HARD_MODE);
}
bool PartyCliIsEnlisted() {
    return Flag(PARTY_FLAG_ENLISTED);
}
bool PartyCliIsPartyFormed() {
    return Flag(PARTY_FLAG_FORMED);
}
bool PartyCliIsShowMapRequested() {
    return Flag(PARTY_FLAG_SHOW_MAP);
}
bool PartyCliIsMembershipLocked() {
    return PartyCliContextGet()->membershipLocks != 0;
}
bool PartyCliIsTransferring() {
    return PartyCliContextGet()->transferState != 0;
}
bool PartyCliIsTransferReady() {
    const PartyCliContext* c = PartyCliContextGet();
    return c->transferState == 3 || (c->serverWord & 1);
}

void PartyCliCollectInvitesIn(TArray<uint32_t>* partyIds) {
    Collect(PartyCliContextGet()->invitesIn, partyIds);
}
void PartyCliCollectInvitesOut(TArray<uint32_t>* partyIds) {
    Collect(PartyCliContextGet()->invitesOut, partyIds);
}

bool PartyCliIsPlayerInvited(uint32_t playerId) {
    const PartyCliInviteList& list = PartyCliContextGet()->invitesOut;
    for (const PartyCliParty* p = list.Head(); p; p = list.Next(p)) {
        // Searches by id through the party table, so an invited party has to be stored there to be
        // found.
        if (PartyCliFindPlayer(p->partyId, playerId, nullptr)) return true;
    }
    return false;
}

void PartyCliSetPlayerValue(uint32_t playerId, uint32_t value) {
    PartyCliContext* c = PartyCliContextGet();
    unsigned position;
    // Values are kept for the own party alone; a player outside it is ignored without a broadcast.
    if (!c->own || !PartyCliFindPlayer(0, playerId, &position)) return;
    PartyCliPlayer& player = c->own->players[position];
    uint32_t old = player.value;
    player.value = value;
    TArray<uint32_t>& order = c->valueOrder;
    bool wasLatest = false;
    // A nonzero old value means the player may already be in the order. Removing that entry first
    // keeps a position from appearing twice and moves a player who sets a new value to the newest
    // end.
    if (old) {
        uint32_t* at = std::find(order.Ptr(), order.Term(), position);
        if (at != order.Term()) {
            wasLatest = at + 1 == order.Term();
            order.DeleteOrdered((unsigned)(at - order.Ptr()));
        }
    }
    // Setting a value sends the player, the value and 0. Clearing sends 0 or the player in the
    // third word, as set below.
    uint32_t words[3] = {playerId, value, 0};
    if (!value) {
        // The entry is already gone from the order, so this finds the next newest. With order {2,
        // 0}, clearing player 0 announces player 2 and its value, with player 0 as the third word;
        // clearing player 2 instead announces 0, 0 and player 2.
        const PartyCliPlayer* current = wasLatest ? PartyCliGetValuePlayer(0) : nullptr;
        words[0] = current ? current->playerId : 0;
        words[1] = current ? current->value : 0;
        words[2] = playerId;
    } else {
        order.Add(position);
    }
    FrameBroadcastMsg(UI_MSG_PARTY_MEMBER_UPDATE, words, nullptr);
}

// To be used when a player leaves the own party's list: the order stores positions, and those
// behind the gap move down by one. Removing position 1 from {3, 1, 2} gives {2, 1}.
void PartyCliValueOrderRemove(uint32_t position) {
    TArray<uint32_t>& order = PartyCliContextGet()->valueOrder;
    // Runs from the back so that a deletion does not shift entries still to be visited.
    for (unsigned i = order.Count(); i--;) {
        if (order[i] == position)
            order.DeleteOrdered(i);
        else if (order[i] > position)
            --order[i];
    }
}

void PartyCliAddMinion(uint32_t partyId, uint32_t agentId) {
    PartyCliParty* p = PartyCliLookup(partyId);
    if (!p) {
        // A minion may be reported before its party is known, so the party is created on the spot;
        // an id too large for the table is dropped.
        if (partyId >= PARTY_IDS) return;
        p = PartyCliPartyCreate(partyId);
        PartyCliStore(p);
    }
    if (std::find(p->minions.Ptr(), p->minions.Term(), agentId) != p->minions.Term()) return;
    p->minions.Add(agentId);
    // Set before the broadcast, so a listener that asks for the members gets the new minion too.
    p->dirty = 1;
    struct {
        uint32_t partyId;
        const uint32_t* entry;
    } payload = {PartyCliPayloadId(p), &p->minions.Top()};
    FrameBroadcastMsg(UI_MSG_PARTY_MINION_ADDED, &payload, nullptr);
    PartyCliViews()->RefreshPartyState(agentId);
}

void PartyCliRemoveMinion(uint32_t partyId, uint32_t agentId) {
    PartyCliParty* p = PartyCliLookup(partyId);
    if (!p) return;
    uint32_t* at = std::find(p->minions.Ptr(), p->minions.Term(), agentId);
    if (at != p->minions.Term()) {
        p->minions.DeleteOrdered((unsigned)(at - p->minions.Ptr()));
        p->dirty = 1;
        const uint32_t words[2] = {PartyCliPayloadId(p), agentId};
        FrameBroadcastMsg(UI_MSG_PARTY_MINION_REMOVED, words, nullptr);
    }
    // Runs even if the agent was not in the list, but not when the party is missing.
    PartyCliViews()->RefreshPartyState(agentId);
}

uint32_t PartyCliGetErrorTextId(unsigned code) {
    // PARTY_ERRORS itself, the requests' "no error", is past the end and gives 0.
    return code < PARTY_ERRORS ? s_errorTexts[code] : 0;
}

// Codes without a text, and codes past the table that the server's byte allows, read as 2599.
const char16_t* PartyCliGetErrorText(unsigned code) {
    uint32_t id = PartyCliGetErrorTextId(code);
    // This is the text the table holds for PARTY_ERROR_NOT_ALLOWED, code 43. PARTY_ERROR_BUSY has
    // a 0 in the table and so ends up here.
    if (!id) return TextEncodeId(2599);
    uint32_t map = MissionCliGetMissionId();
    // Without a valid current mission there is no client data, and the numbers in the texts below
    // fall back to 0.
    const uint32_t* words = map < MISSIONS ? (const uint32_t*)ConstMissionGetClientData(map) : nullptr;
    switch (code) {
    case 47:
    case 48: return TextEncode(id, 1u, words ? words[12] : 0u, 2u, words ? words[13] : 0u, 0u);
    case 69: return TextEncode(id, 1u, words ? words[7] - words[8] : 0u, 0u);
    // The argument is itself an encoded text, nested in the outer one.
    case 71: return TextEncode(id, 10u, TextEncodeId(82779), 0u);
    default: return TextEncodeId(id);
    }
}
