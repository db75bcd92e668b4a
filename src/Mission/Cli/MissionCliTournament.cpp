// Competitive play the server keeps the client informed of: the running games a player may watch, and the
// tournaments with their groups of games and the player's registrations, from which the countdown notice of the
// next tournament event comes.
#include <new>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/Types.h"
#include "Const/ConstStore.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Party/Cli/PartyCli.h"

namespace {

// Indexes run from 0 to 65535. OnTournament refuses the rest before it grows the slot array to the
// index, so this also caps what one message can make the client allocate.
constexpr unsigned TOURNAMENT_INDEXES = 0x10000;
// Limit for a registration's name: the message has room for 64 characters, and StrCopy is given
// 32.
constexpr unsigned NAME_CHARS = 32;
constexpr uint32_t NOTICE_VALUES = 0x1fd2; // registration values 1, 4 and 6-12

// Records as the message definitions unpack them.
struct ObserveMsg {
    // The message handler casts its array of words straight to these structs, so the fields must
    // keep the order and size of the words. Two characters fill one word: a name of 48 takes 24
    // words and the tag of 6 takes 3, which leaves no padding between the fields.
    uint32_t msgId, gameKey, map, minutes, valueC, valueD, valueE, teamCount;
    struct {
        uint32_t flags, colour, cape[7];
        char16_t name[48];
    } teams[2];
};
struct RegistrationMsg {
    uint32_t msgId, key, kind, value;
    char16_t name[64];
};
struct GameMsg {
    uint32_t msgId, value1;
    char16_t name[64];
    char16_t tag[6];
    uint32_t values[17]; // values 4 to 20
};

MissionCliContext* Ctx() {
    return MissionCliContextGet();
}

// The words belong to the caller's initializer list and live no longer than this call. An empty
// list is sent as a null pointer.
void Broadcast(unsigned code, std::initializer_list<uint32_t> words) {
    FrameBroadcastMsg(code, words.size() ? words.begin() : nullptr, nullptr);
}

// Observable games ------------------------------------------------------------------------------------------------

void FreeObserved(TArray<MissionCliObservedNode*>& list) {
    // The nodes were built by placement new in ALLOCZERO memory, so the destructor has to be
    // called by hand before MemFree; it releases what the node's members own.
    for (unsigned i = 0; i < list.Count(); ++i) {
        list[i]->~MissionCliObservedNode();
        MemFree(list[i]);
    }
    list.Free();
}

// The observing window names the game's map from the mission table.
void OnObservedGame(const ObserveMsg& m) {
    // The map is used as an index into the mission table later, so a number from outside it is
    // refused before a node exists.
    if (m.map >= MISSIONS) return (void)LogMsgA(LOG_TYPE_ERROR, "Mission: message 412: game on map %u", m.map);
    // The window shows a team's name as the server coded it, or its plain text wrapped.
    for (unsigned i = 0; i < m.teamCount && i < 2; ++i)
        if (!TextIsLiteral(m.teams[i].name) && !TextValidateCoded(m.teams[i].name))
            return (void)LogMsgA(LOG_TYPE_ERROR, "Mission: message 412: team %u name neither plain nor coded", i);
    // The node goes to the pending list and stays out of the getters' sight until message 413
    // commits the whole list.
    MissionCliObservedNode* node = new (ALLOCZERO(sizeof(MissionCliObservedNode))) MissionCliObservedNode();
    node->names.SetGrowthStep(128);
    MissionCliObservedGame& g = node->game;
    node->hashKey = m.gameKey;
    // The team count is capped at the two teams the record holds, so a count of 5 is stored as 2.
    g = {m.gameKey, m.map, m.minutes, m.valueC, m.valueD, m.valueE, m.teamCount < 2 ? m.teamCount : 2, {}};
    unsigned nameAt[2] = {};
    for (unsigned i = 0; i < g.teamCount; ++i) {
        MissionCliObservedTeam& team = g.teams[i];
        team.colour = m.teams[i].colour;
        team.flag0 = m.teams[i].flags & 1;
        team.capeFlag = (m.teams[i].flags >> 1) & 1;
        MemCopy(team.cape, m.teams[i].cape, sizeof team.cape);
        // Offsets are kept instead of pointers because Add may move the array while it grows. If
        // the first name has 3 characters, it takes 4 entries with its terminator and the second
        // name starts at offset 4.
        nameAt[i] = node->names.Count();
        // The bound includes the terminating zero, so both names can lie one after the other in
        // the same array.
        for (unsigned c = 0; c <= StrLen(m.teams[i].name); ++c)
            node->names.Add(m.teams[i].name[c]);
    }
    for (unsigned i = 0; i < g.teamCount; ++i) // the names array is complete: it moves no more
        g.teams[i].name = node->names.Ptr() + nameAt[i];
    Ctx()->observedPending.Add(node);
}

void OnObserveCommit() {
    MissionCliContext* c = Ctx();
    // The table refers to the nodes of the old list, so it is emptied before those nodes are
    // freed.
    c->observeTable.Destroy();
    c->observeTable.SetSlotCount(8);
    FreeObserved(c->observed);
    for (unsigned i = 0; i < c->observedPending.Count(); ++i) {
        MissionCliObservedNode* node = c->observedPending[i];
        // Ownership of the node passes from the pending list to the observed one.
        c->observed.Add(node);
        c->observeTable.Add(node, HashDword(&node->hashKey));
    }
    // This gives back the array of pointers alone; the nodes now belong to the observed list. If
    // nothing was pending, the commit leaves an empty list.
    c->observedPending.Free();
    Broadcast(UI_MSG_OBSERVE_LIST_REFRESH, {});
}

// Tournaments -----------------------------------------------------------------------------------------------------

bool IsBatching() {
    // A batch is open exactly while the two table indexes differ: message 366 parts them and 367
    // makes them equal again.
    return Ctx()->currentTable != Ctx()->batchTable;
}

MissionCliTournamentTable& Table(bool batch) {
    MissionCliContext* c = Ctx();
    // With no batch open both indexes name the same table, so handlers can write to Table(true) in
    // either case: they fill the hidden table during a batch and change the visible one otherwise.
    return c->tournamentTables[batch ? c->batchTable : c->currentTable];
}

MissionCliTournamentRecord* Slot(MissionCliTournamentTable& table, uint32_t index) {
    // Null stands both for an index past the end and for an empty slot within the array.
    return index < table.slots.Count() ? table.slots[index] : nullptr;
}

void FreeGroups(MissionCliTournamentRecord* r) {
    for (unsigned i = 0; i < r->groups.Count(); ++i) {
        // OnGroup pads the array with nulls up to the group it was sent, so there can be holes
        // between the groups.
        if (MissionCliTournamentGroup* g = r->groups[i]) {
            g->~MissionCliTournamentGroup();
            MemFree(g);
        }
    }
    r->groups.Free();
}

void FreeRecord(MissionCliTournamentTable& table, uint32_t index) {
    // The slot must be occupied, since the record is used without a test. Callers check it with
    // Slot, Occupied or a look at the slot itself.
    MissionCliTournamentRecord* r = table.slots[index];
    FreeGroups(r);
    r->~MissionCliTournamentRecord();
    MemFree(r);
    table.slots[index] = nullptr;
    // The count is the number of occupied slots, not the length of the array, so it drops with the
    // record while the slot stays.
    --table.count;
}

void FreeTable(MissionCliTournamentTable& table) {
    for (unsigned i = 0; i < table.slots.Count(); ++i) {
        if (table.slots[i]) FreeRecord(table, i);
    }
    table.slots.Free();
    table.count = 0;
}

// 369-371 for an empty slot are the server's fault.
MissionCliTournamentRecord* Occupied(uint32_t msgId, uint32_t index) {
    MissionCliTournamentRecord* r = Slot(Table(true), index);
    if (!r) LogMsgA(LOG_TYPE_ERROR, "Mission: message %u: tournament %u refused", msgId, index);
    return r;
}

void ListComplete() {
    // Inside a batch nothing is announced; message 367 sends the notice once for the whole batch.
    if (!IsBatching()) Broadcast(UI_MSG_TOURNAMENT_LIST_COMPLETE, {});
}

void OnTournament(const uint32_t* w) {
    uint32_t index = w[1];
    if (index >= TOURNAMENT_INDEXES) {
        LogMsgA(LOG_TYPE_ERROR, "Mission: message %u: tournament %u refused", w[0], index);
        return;
    }
    MissionCliTournamentTable& table = Table(true);
    // Message 371 may only replace a tournament that is there, while 368 may also fill an empty
    // slot.
    if (w[0] == 371 && !Occupied(371, index)) return;
    // A replaced record takes its groups and games with it; the new one starts without any.
    if (Slot(table, index)) FreeRecord(table, index);
    MissionCliTournamentRecord* r = new (ALLOCZERO(sizeof(MissionCliTournamentRecord))) MissionCliTournamentRecord();
    r->groups.SetGrowthStep(64);
    MissionCliTournament& t = r->t;
    // The words are set down in the order of the record's fields, which is not quite that of the
    // message: 21 comes before 20. The last value is the local clock less the server's time in
    // word 5. With a local 1000 and a server time of 940 it is 60, so a start at 1240 on the
    // server's clock is 1300 on the local one.
    t = {w[1],
         w[2],
         w[3],
         w[4],
         w[6],
         w[7],
         w[8],
         {w[9], w[10], w[11], w[12], w[13]},
         {w[14], w[15], w[16], w[17], w[18]},
         w[19],
         w[21],
         w[20],
         w[22],
         w[23],
         (int32_t)(TimeGetSeconds() - w[5])};
    // Slots up to the index are filled with null first: with 3 slots and index 5, three are added
    // and the array ends at 6.
    while (table.slots.Count() <= index)
        table.slots.Add(nullptr);
    table.slots[index] = r;
    // A replacement leaves the count as it was, because FreeRecord has already taken one off.
    ++table.count;
    ListComplete();
    MissionCliUpdateTournamentNotice();
}

// Kind 0 removes the key's first registration whatever its kind; the last one takes its place.
void RemoveRegistration(uint32_t key, uint32_t kind) {
    TArray<MissionCliRegistration>& regs = Ctx()->registrations;
    for (unsigned i = 0; i < regs.Count(); ++i) {
        // A kind other than 0 must match as well as the key. If nothing matches, neither the list
        // message nor the notice update follows.
        if (regs[i].key != key || (kind && regs[i].kind != kind)) continue;
        regs.DeleteUnordered(i);
        Broadcast(UI_MSG_TOURNAMENT_LIST_UPDATE, {});
        return MissionCliUpdateTournamentNotice();
    }
}

void OnRegistration(const RegistrationMsg& m) {
    TArray<MissionCliRegistration>& regs = Ctx()->registrations;
    MissionCliRegistration* r = nullptr;
    // Message 372 appends an entry without looking for an earlier one with the same key. The other
    // message, 374, changes the first entry with the key and is ignored when there is none.
    if (m.msgId == 372) {
        r = regs.Push();
        r->key = m.key;
    } else {
        for (unsigned i = 0; i < regs.Count() && !r; ++i)
            if (regs[i].key == m.key) r = &regs[i];
        if (!r) return;
    }
    r->kind = m.kind;
    r->value = m.value;
    StrCopy(r->name, m.name, NAME_CHARS);
    Broadcast(UI_MSG_TOURNAMENT_LIST_UPDATE, {});
    MissionCliUpdateTournamentNotice();
}

void OnGame(const GameMsg& m) {
    // Games carry no tournament or group of their own. They wait here until message 376 names the
    // group that takes them.
    MissionCliTournamentGame* g = Ctx()->pendingGames.Push();
    // An index into v is the message's value number less 4, so v[6] is value 10. Some neighbouring
    // values are swapped to suit the record's fields, such as v[6] before v[5].
    const uint32_t* v = m.values; // v[0] is value 4
    *g = {m.value1,
          {},
          {},
          v[0] == 0xffff ? -1 : (int32_t)v[0],
          {v[1], v[2], v[3], v[4]},
          v[6],
          v[5],
          {v[7], v[8], v[9], v[10]},
          v[12],
          v[11],
          {v[13], v[14], v[15]},
          0,
          v[16]};
    StrCopy(g->name, m.name, arrsize(g->name));
    StrCopy(g->tag, m.tag, arrsize(g->tag));
}

void OnGroup(uint32_t index, uint32_t group, uint32_t value) {
    MissionCliContext* c = Ctx();
    MissionCliTournamentRecord* r = Slot(Table(true), index);
    // The group number is limited because the array is grown to reach it, as with the tournament
    // index.
    if (!r || group > 0xFFFF) return;
    while (r->groups.Count() <= group)
        r->groups.Add(nullptr);
    MissionCliTournamentGroup*& g = r->groups[group];
    if (!g) g = new (ALLOCZERO(sizeof(MissionCliTournamentGroup))) MissionCliTournamentGroup();
    g->requestTime = TimeGetMs();
    g->value = value;
    // A group sent again replaces its games instead of adding to them.
    g->games.Free();
    for (unsigned i = 0; i < c->pendingGames.Count(); ++i) {
        g->games.Add(c->pendingGames[i]);
        // Games are numbered from 1 in the order they arrived.
        g->games.Top().sequence = i + 1;
    }
    c->pendingGames.Free();
    Broadcast(UI_MSG_TOURNAMENT_DETAILS, {index, group});
}

const MissionCliRegistration* RegistrationOf(uint32_t key) {
    const TArray<MissionCliRegistration>& regs = Ctx()->registrations;
    for (unsigned i = 0; i < regs.Count(); ++i)
        if (regs[i].key == key) return &regs[i];
    return nullptr;
}

} // namespace

void MissionCliTournamentsInit(MissionCliContext* c) {
    c->observeTable.SetSlotCount(8);
    c->registrations.SetGrowthStep(64);
    // Equal indexes mean that no batch is open, so messages act on table 0 from the start.
    c->batchTable = c->currentTable = 0;
}

void MissionCliTournamentsReset(MissionCliContext* c, bool tables) {
    c->observeTable.Destroy();
    c->observeTable.SetSlotCount(8);
    FreeObserved(c->observed);
    FreeObserved(c->observedPending);
    c->registrations.Free();
    // Without the flag the tournament tables and the games waiting for a group survive, although
    // the registrations are gone.
    if (!tables) return;
    FreeTable(c->tournamentTables[0]);
    FreeTable(c->tournamentTables[1]);
    c->pendingGames.Free();
}

void MissionCliTournamentMsg(const uint32_t* w) {
    MissionCliContext* c = Ctx();
    switch (w[0]) {
    case 366:
        if (IsBatching()) return (void)LogMsgA(LOG_TYPE_ERROR, "Mission: message 366 while a batch is open");
        // The exclusive or picks the other of the two tables, 0 for 1 and 1 for 0, and opens the
        // batch. The getters go on reading the old table until 367.
        c->batchTable = c->currentTable ^ 1;
        FreeTable(Table(true));
        // Registrations have no second copy, so they are dropped at the start of the batch and not
        // at its end.
        c->registrations.Free();
        return;
    case 367:
        if (!IsBatching()) return (void)LogMsgA(LOG_TYPE_ERROR, "Mission: message 367 without a batch");
        // The old table must go before the switch, while Table(false) still means it.
        FreeTable(Table(false));
        // Making the indexes equal shows the new table and closes the batch. It has to come before
        // the broadcasts, so that receivers read the new list, and before the notice update, which
        // does nothing while a batch is open.
        c->currentTable = c->batchTable;
        Broadcast(UI_MSG_TOURNAMENT_LIST_UPDATE, {});
        Broadcast(UI_MSG_TOURNAMENT_LIST_COMPLETE, {});
        return MissionCliUpdateTournamentNotice();
    case 368:
    case 371: return OnTournament(w);
    case 369:
        // The registration goes even if the slot turns out to be empty.
        RemoveRegistration(w[1], 0);
        if (!Occupied(369, w[1])) return;
        FreeRecord(Table(true), w[1]);
        return ListComplete();
    case 370: {
        MissionCliTournamentRecord* r = Occupied(370, w[1]);
        if (!r) return;
        // Message 370 keeps the tournament itself and drops its groups and the registration.
        FreeGroups(r);
        RemoveRegistration(w[1], 0);
        ListComplete();
        return MissionCliUpdateTournamentNotice();
    }
    case 372:
    case 374: return OnRegistration(*(const RegistrationMsg*)w);
    case 373: return RemoveRegistration(w[1], w[2]);
    case 375: return OnGame(*(const GameMsg*)w);
    case 376: return OnGroup(w[1], w[2], w[3]);
    case 412: return OnObservedGame(*(const ObserveMsg*)w);
    case 413: return OnObserveCommit();
    }
}

MissionCliTournamentGroup* MissionCliGetTournamentGroup(uint32_t index, uint32_t group) {
    // The getters read the current table, so during a batch they return the tournaments from
    // before it.
    MissionCliTournamentRecord* r = Slot(Table(false), index);
    return r && group < r->groups.Count() ? r->groups[group] : nullptr;
}

unsigned MissionCliGetObservedGameCount() {
    return Ctx()->observed.Count();
}

const MissionCliObservedGame* MissionCliGetObservedGame(unsigned index) {
    const TArray<MissionCliObservedNode*>& list = Ctx()->observed;
    // The pointer holds until the next commit or reset, which frees the node.
    return index < list.Count() ? &list[index]->game : nullptr;
}

const MissionCliObservedGame* MissionCliFindObservedGame(uint32_t gameKey) {
    const MissionCliObservedNode* node = Ctx()->observeTable.Find(gameKey);
    return node ? &node->game : nullptr;
}

const MissionCliTournament* MissionCliGetTournament(uint32_t index) {
    const MissionCliTournamentRecord* r = Slot(Table(false), index);
    return r ? &r->t : nullptr;
}

const MissionCliTournament* MissionCliNextTournament(uint32_t* iter) {
    const MissionCliTournamentTable& table = Table(false);
    // Start with *iter at 0. It is left one past the slot returned and empty slots are skipped:
    // for A, empty, B the calls return A with 1, B with 3 and then null.
    while (*iter < table.slots.Count()) {
        if (const MissionCliTournamentRecord* r = table.slots[(*iter)++]) return &r->t;
    }
    return nullptr;
}

unsigned MissionCliGetTournamentCount() {
    return Table(false).count;
}

const MissionCliTournamentGame* MissionCliGetTournamentGame(uint32_t index, uint32_t group, unsigned n) {
    const MissionCliTournamentGroup* g = MissionCliGetTournamentGroup(index, group);
    return g && n < g->games.Count() ? &g->games[n] : nullptr;
}

unsigned MissionCliGetTournamentGameCount(uint32_t index, uint32_t group) {
    const MissionCliTournamentGroup* g = MissionCliGetTournamentGroup(index, group);
    return g ? g->games.Count() : 0;
}

uint32_t MissionCliGetTournamentRegistration(uint32_t key) {
    const MissionCliRegistration* r = RegistrationOf(key);
    // A tournament without a registration gives 0, the value that RemoveRegistration takes for a
    // kind of no matter which.
    return r ? r->kind : 0;
}

void MissionCliUpdateTournamentNotice() {
    MissionCliContext* c = Ctx();
    uint32_t missionType = MissionCliGetMissionType();
    // While a batch is open the last notice is left as it stands; message 367 calls here again
    // after the switch.
    if (IsBatching() || !Table(false).count || (missionType != 4 && missionType != 15)) return;
    const MissionCliTournament* best = nullptr;
    const CodedString* text = nullptr;
    uint32_t icon = 4, remaining = 0xFFFFFFFF;
    uint32_t iter = 0;
    while (const MissionCliTournament* t = MissionCliNextTournament(&iter)) {
        const MissionCliRegistration* reg = RegistrationOf(t->tournamentId);
        // Type 1 counts only in mission type 4 and type 0 only in mission type 15. Other types
        // pass in both.
        if (!reg || (t->type == 1 && missionType != 4) || (t->type == 0 && missionType != 15)) continue;
        // The start is moved to the local clock and the difference taken as signed: a start of
        // 1240 with offset 60 leaves 300 seconds at local time 1000. A start that has passed
        // becomes 0 below instead of a huge unsigned number.
        int32_t left = (int32_t)(t->startTime + (uint32_t)t->localOffset - TimeGetSeconds());
        uint32_t seconds = left > 0 ? (uint32_t)left : 0;
        // The soonest event wins, and on a tie the one in the lower slot. The value is tested
        // against 32 first, because a shift by 32 or more is undefined for a 32-bit mask.
        if (seconds >= remaining || reg->value >= 32 || !((NOTICE_VALUES >> reg->value) & 1)) continue;
        const CodedString* name = TextEncodeId(t->nameText);
        const CodedString* desc = ConstTournamentGetText(t->bytes[0], t->bytes[2], t->bytes[4]);
        uint32_t textId = 0, thisIcon = 4;
        switch (t->state) {
        case 2:
            if (reg->value == 1) {
                textId = 63053;
            } else if (PartyCliIsTransferReady()) {
                textId = 59885;
                thisIcon = PartyCliIsTransferring() && PartyCliIsPartyFormed() ? 6 : 4;
            } else {
                textId = 61782;
                thisIcon = 5;
            }
            // After the text's id come pairs of a number and its value, closed by a single 0.
            text = TextEncode(textId, 1u, t->bytes[2], 2u, t->bytes[4], 10u, name, 7u, reg->name, 11u, desc, 0u);
            break;
        case 3: text = TextEncode(59901, 10u, name, 11u, desc, 1u, t->bytes[2], 2u, t->bytes[4], 0u); break;
        case 1: text = TextEncode(59884, 10u, name, 0u); break;
        // This continues the outer loop, so a tournament in another state leaves the best choice
        // so far untouched.
        default: continue;
        }
        // The choice is recorded only now that a text exists, so the tournament, icon, seconds and
        // text belong together.
        best = t;
        icon = thisIcon;
        remaining = seconds;
    }
    if (best) {
        struct {
            const CodedString* text;
            uint32_t icon, index, seconds;
        } notice = {text, icon, best->tournamentId, remaining};
        FrameBroadcastMsg(UI_MSG_TOURNAMENT_STATUS, &notice, nullptr);
        // This bit remembers that a notice is up, so the empty one that takes it down is sent once
        // and not on every update.
        c->noticeShown |= 2;
    } else if (c->noticeShown & 2) {
        struct {
            const CodedString* text;
            uint32_t icon, index, seconds;
        } none = {nullptr, 0, 0, 0};
        FrameBroadcastMsg(UI_MSG_TOURNAMENT_STATUS, &none, nullptr);
        c->noticeShown &= ~2u;
    }
}
