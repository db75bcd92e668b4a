// The lists windows browse: the party search with its marks, the battle list and the mission choices.
#include <initializer_list>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"
#include "Const/ConstMission.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCliLocal.h"

namespace {

constexpr unsigned BATTLE_SLOTS = 20;
constexpr unsigned CHOICES = 16;

// Records as the message definitions unpack them.
struct SearchEntryMsg {
    // The order follows the message, with category after value5, while PartyCliSearchEntry has it
    // second; a plain memory copy between the two would mix up the fields.
    uint32_t msgId, searchId, value2, value3, value4, value5, category, value7;
    char16_t text[32];
    char16_t name[20];
    uint32_t value10, value11, value12, value13;
};
struct BattleMsg {
    uint32_t msgId, battleIndex, battleType;
    char16_t name[32];
    uint32_t value1, value2, tournamentKey;
};
struct ChoicesMsg {
    uint32_t msgId, idCount;
    uint16_t ids[CHOICES];
    uint32_t rowCount;
    uint32_t rows[CHOICES][3];
};

PartyCliSearch& Search() {
    return PartyCliContextGet()->search;
}

void Broadcast(unsigned code, std::initializer_list<uint32_t> words) {
    // An empty list sends a null payload. The words live just as long as the call, so listeners
    // must not keep the pointer.
    FrameBroadcastMsg(code, words.size() ? words.begin() : nullptr, nullptr);
}

// Sends one of two payloads: the entry pointer alone, or the entry pointer followed by a mask. The
// pointer comes first in both, so a listener can read it the same way.
void BroadcastEntry(unsigned code, const PartyCliSearchEntry* entry, uint32_t mask, bool withMask) {
    struct {
        const PartyCliSearchEntry* entry;
        uint32_t mask;
    } payload = {entry, mask};
    FrameBroadcastMsg(code, withMask ? (const void*)&payload : (const void*)&entry, nullptr);
}

// The entry of an id the server named; one past the table is outside the protocol.
PartyCliSearchEntry* Existing(uint32_t msgId, uint32_t searchId, bool mustExist) {
    PartyCliSearch& s = Search();
    // An id past the table is logged in either case, an empty slot only with mustExist; both give
    // null, so callers test just the result.
    PartyCliSearchEntry* entry = searchId < s.entries.Count() ? s.entries[searchId] : nullptr;
    if (searchId >= s.entries.Count() || (mustExist && !entry))
        LogMsgA(LOG_TYPE_ERROR, "Party: message %u: search entry %u refused", msgId, searchId);
    return entry;
}

void OnSearchEntry(const SearchEntryMsg& m) {
    PartyCliSearch& s = Search();
    while (s.entries.Count() <= m.searchId)
        s.entries.Add(nullptr);
    // Taken after the loop, because growing the table can move its slots and would leave an
    // earlier reference dangling.
    PartyCliSearchEntry*& slot = s.entries[m.searchId];
    bool added = !slot;
    // A known id reuses its record, so pointers handed out earlier stay valid and show the new
    // values.
    if (added) slot = (PartyCliSearchEntry*)ALLOCZERO(sizeof(PartyCliSearchEntry));
    PartyCliSearchEntry& e = *slot;
    // Filled by position, so this list must follow the field order of PartyCliSearchEntry. It also
    // zeroes both strings before they are copied in.
    e = {m.searchId, m.category, m.value7,  m.value2,  m.value3,  m.value4, m.value5,
         {},         {},         m.value10, m.value11, m.value12, m.value13};
    StrCopy(e.text, m.text, arrsize(e.text));
    StrCopy(e.name, m.name, arrsize(e.name));
    if (added)
        BroadcastEntry(UI_MSG_PARTY_SEARCH_ADDED, slot, 0, false);
    else
        BroadcastEntry(UI_MSG_PARTY_SEARCH_CHANGED, slot, 0, true);
}

void OnSearchValues(const uint32_t* w) {
    PartyCliSearchEntry* e = Existing(w[0], w[1], false);
    if (!e) return;
    uint32_t mask = 1;
    // Message 479 reports mask 1 even if the values are the same; 480 works out its mask from what
    // really changed.
    if (w[0] == 479) {
        e->value4 = w[2];
        e->value5 = w[3];
    } else {
        // Must compare before the two assignments below. A new category alone gives 4, a new
        // value7 alone 2, both 6; with neither the mask is 0 and nothing is broadcast.
        mask = (e->category != w[2] ? 4 : 0) | (e->value7 != w[3] ? 2 : 0);
        e->category = w[2];
        e->value7 = w[3];
    }
    if (mask) BroadcastEntry(UI_MSG_PARTY_SEARCH_CHANGED, e, mask, true);
}

void OnSearchRemove(uint32_t searchId) {
    PartyCliSearch& s = Search();
    if (!Existing(478, searchId, true)) return;
    // Marks go before the entry, so listeners to the cleared mark can still look the entry up. A
    // mark in both directions is announced once.
    if (BitArrayTestBit(&s.marksIn, searchId) || BitArrayTestBit(&s.marksOut, searchId)) {
        BitArrayClearBit(&s.marksIn, searchId);
        BitArrayClearBit(&s.marksOut, searchId);
        Broadcast(UI_MSG_PARTY_SEARCH_MARK_CLEARED, {searchId});
    }
    MemFree(s.entries[searchId]);
    // Emptied before the broadcast, so a listener that asks for this id gets null and not freed
    // memory.
    s.entries[searchId] = nullptr;
    Broadcast(UI_MSG_PARTY_SEARCH_REMOVED, {searchId});
}

// Entry a marks entry b, or takes the mark back. Marks between two foreign entries are ignored, as
// are those naming an entry that is not in the table.
void OnMark(bool set, uint32_t a, uint32_t b) {
    PartyCliSearch& s = Search();
    if (!PartyCliGetSearchParty(a) || !PartyCliGetSearchParty(b)) return;
    if (a != s.ownSearchId && b != s.ownSearchId) return;
    bool own = a == s.ownSearchId;
    TBitArray* marks = own ? &s.marksOut : &s.marksIn;
    // With own entry 7, the pair (7, 12) sets bit 12 in marksOut and sends {12, 12}; the pair (12,
    // 7) sets bit 12 in marksIn and sends {12, 7}. Clearing either one sends {12}.
    uint32_t other = own ? b : a;
    if (set) {
        BitArraySetBit(marks, other);
        if (own) return Broadcast(UI_MSG_PARTY_SEARCH_OWN_MARK_SET, {b, b});
        return Broadcast(UI_MSG_PARTY_SEARCH_MARK_SET, {a, b});
    }
    BitArrayClearBit(marks, other);
    marks->DropTrailingZeroWords();
    Broadcast(UI_MSG_PARTY_SEARCH_MARK_CLEARED, {other});
}

void FreeSearchEntries(PartyCliSearch& s) {
    for (unsigned i = 0; i < s.entries.Count(); ++i)
        MemFree(s.entries[i]);
    s.entries.Free();
}

void OnBattle(const BattleMsg& m) {
    TArray<PartyCliBattle*>& battles = PartyCliContextGet()->battles;
    if (battles.Count() >= BATTLE_SLOTS) return;
    PartyCliBattle* b = (PartyCliBattle*)ALLOCZERO(sizeof(PartyCliBattle));
    *b = {m.battleIndex, m.battleType, {}, m.value1, m.value2, m.tournamentKey};
    StrCopy(b->name, m.name, arrsize(b->name));
    while (battles.Count() <= m.battleIndex)
        battles.Add(nullptr);
    // The old record is replaced, not updated as a search entry is, so a pointer from
    // PartyCliGetBattle is invalid once its battle is sent again.
    MemFree(battles[m.battleIndex]);
    battles[m.battleIndex] = b;
    // Message 436 stores its battle without telling the windows, as does type 6 in 434; the update
    // then has to come from another message, such as 437, which does nothing else.
    if (m.msgId == 434 && m.battleType != 6) Broadcast(UI_MSG_TOURNAMENT_LIST_UPDATE, {});
}

void OnBattleRemove(uint32_t index) {
    TArray<PartyCliBattle*>& battles = PartyCliContextGet()->battles;
    // Only an index past the table is refused; an already empty slot passes and still causes the
    // update.
    if (index >= battles.Count()) {
        LogMsgA(LOG_TYPE_ERROR, "Party: message 438: battle %u refused", index);
        return;
    }
    MemFree(battles[index]);
    battles[index] = nullptr;
    Broadcast(UI_MSG_TOURNAMENT_LIST_UPDATE, {});
}

// The selection window offers at least one mission and one foe option, each mission one of the table's.
void OnChoices(const ChoicesMsg& m) {
    if (!m.idCount || !m.rowCount) {
        LogMsgA(LOG_TYPE_ERROR, "Party: message 470: %u missions and %u foe options refused", m.idCount, m.rowCount);
        return;
    }
    // Every id is checked before anything is stored, so a refused message leaves the previous
    // choices complete.
    for (unsigned i = 0; i < m.idCount; ++i) {
        if (m.ids[i] >= MISSIONS) {
            LogMsgA(LOG_TYPE_ERROR, "Party: message 470: mission %u refused", m.ids[i]);
            return;
        }
    }
    PartyCliContext* c = PartyCliContextGet();
    c->dataFlags |= PARTY_DATA_MISSION_CHOICES;
    PartyCliMissionChoices& choices = c->missionChoices;
    choices.missionIds.SetCount(m.idCount);
    for (unsigned i = 0; i < m.idCount; ++i)
        choices.missionIds[i] = m.ids[i];
    choices.foeOptions.SetCount(m.rowCount);
    for (unsigned i = 0; i < m.rowCount; ++i)
        choices.foeOptions[i] = {m.rows[i][0], m.rows[i][1], m.rows[i][2]};
    // Points at the lists in the context, not at a copy: the next message 470 overwrites them and
    // PartyCliListsFree empties them.
    const PartyCliMissionChoicesMsg msg = {&choices};
    FrameBroadcastMsg(UI_MSG_PARTY_MISSION_CHOICES, &msg, nullptr);
}

} // namespace

// The first word is the message number and picks the record the words are read as, so the structs
// above must match the unpacked layout exactly. Other numbers are ignored.
void PartyCliListMsg(const uint32_t* w) {
    switch (w[0]) {
    case 434:
    case 436: return OnBattle(*(const BattleMsg*)w);
    case 435: PartyCliBattlesClear(PartyCliContextGet()); return Broadcast(UI_MSG_TOURNAMENT_LIST_UPDATE, {});
    case 437: return Broadcast(UI_MSG_TOURNAMENT_LIST_UPDATE, {});
    case 438: return OnBattleRemove(w[1]);
    case 470: return OnChoices(*(const ChoicesMsg*)w);
    case 474:
    case 475: return OnMark(w[0] == 474, w[1], w[2]);
    case 476: return OnSearchEntry(*(const SearchEntryMsg*)w);
    case 477:
        // The marks are relative to the own entry, so they lose their meaning when its id changes
        // and are dropped with it.
        Search().ownSearchId = w[1];
        Search().marksIn.Free();
        Search().marksOut.Free();
        return Broadcast(UI_MSG_PARTY_SEARCH_RESET, {w[1]});
    case 478: return OnSearchRemove(w[1]);
    case 479:
    case 480: return OnSearchValues(w);
    }
}

// Sends no update itself; for message 435 the caller does so after the table is empty.
void PartyCliBattlesClear(PartyCliContext* c) {
    TArray<PartyCliBattle*>& battles = c->battles;
    for (unsigned i = 0; i < battles.Count(); ++i)
        MemFree(battles[i]);
    battles.Free();
}

void PartyCliListsFree(PartyCliContext* c) {
    PartyCliBattlesClear(c);
    FreeSearchEntries(c->search);
    c->missionChoices.missionIds.Free();
    c->missionChoices.foeOptions.Free();
    // Drops the flag for received mission choices together with the lists it stands for.
    c->dataFlags = 0;
}

uint32_t PartyCliGetOwnSearchId() {
    return Search().ownSearchId;
}

const PartyCliSearchEntry* PartyCliGetSearchParty(uint32_t searchId) {
    const PartyCliSearch& s = Search();
    return searchId < s.entries.Count() ? s.entries[searchId] : nullptr;
}

// Start with a cursor of 0 and call until null. With slots {null, A, null, B} the calls return A
// with the cursor at 2, B with the cursor at 4, then null.
const PartyCliSearchEntry* PartyCliNextSearchEntry(uint32_t* cursor) {
    const PartyCliSearch& s = Search();
    while (*cursor < s.entries.Count()) {
        if (const PartyCliSearchEntry* e = s.entries[(*cursor)++]) return e;
    }
    return nullptr;
}

bool PartyCliSearchHasMarkedOwn(uint32_t searchId) {
    return BitArrayTestBit(&Search().marksIn, searchId);
}

bool PartyCliSearchIsMarkedByOwn(uint32_t searchId) {
    return BitArrayTestBit(&Search().marksOut, searchId);
}

const PartyCliBattle* PartyCliGetBattle(uint32_t battleIndex) {
    const TArray<PartyCliBattle*>& battles = PartyCliContextGet()->battles;
    return battleIndex < battles.Count() ? battles[battleIndex] : nullptr;
}

const PartyCliBattle* PartyCliNextBattle(uint32_t* cursor) {
    const TArray<PartyCliBattle*>& battles = PartyCliContextGet()->battles;
    while (*cursor < battles.Count()) {
        // The cursor moves on before the tests, so a skipped battle is not looked at again by the
        // next call.
        const PartyCliBattle* b = battles[(*cursor)++];
        if (!b) continue;
        bool tournament = b->tournamentKey && MissionCliGetTournament(b->tournamentKey) != nullptr;
        // A battle that names a tournament the mission client does not know is skipped whatever
        // its type.
        if (b->tournamentKey && !tournament) continue;
        uint32_t registration = tournament ? MissionCliGetTournamentRegistration(b->tournamentKey) : 0;
        // Type 6 is listed while the tournament's registration is 0, types 7 and 8 once it is
        // nonzero, and without a tournament key none of the three appears. Other types pass
        // regardless of registration.
        if (b->battleType == 6 && (!tournament || registration)) continue;
        if ((b->battleType == 7 || b->battleType == 8) && (!tournament || !registration)) continue;
        return b;
    }
    return nullptr;
}
