// Score history series of a match, the players' team groups and the agents' secondary profession bits.
#include <bit>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Char/Cli/CharMsgRecord.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"

namespace {

// The integers a mask of series takes for slices slices: three per slice and series.
uint64_t ScoreWords(uint32_t mask, uint64_t slices) {
    // Two series (mask 0x5) over 10 slices take 60 integers. The 64-bit product matters: the slice
    // count comes from a message, and a wrapped result could match the held count by chance.
    return (uint64_t)std::popcount(mask) * slices * 3;
}

// Checks that the accumulated integers are exactly what the message needs, before the caller
// touches the history. On failure they are discarded, so that they cannot be mistaken for part of
// the next message's data.
bool ScoreConsumes(const char* operation, uint32_t slices, uint32_t mask, uint64_t needed) {
    unsigned count = CharCliContextGet()->accumScoreData.Count();
    if (slices < SCORE_SLICE_LIMIT && needed == count) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: slices %u mask 0x%x with %u integers", operation, slices, mask, count);
    CharCliContextGet()->accumScoreData.Trunc(0);
    return false;
}

// Groups are indexed by the player id of their owner. The array may move when it grows, so a
// pointer from one call should not be used after another.
CharPlayerGroup* Group(uint32_t playerId) {
    return CharCliGrowTo(&CharCliContextGet()->playerGroupArray, playerId);
}

CharPlayer* Player(uint32_t playerId) {
    return CharCliGrowTo(&CharCliContextGet()->playerArray, playerId);
}

} // namespace

// Score values arrive in several records and are gathered here until CharCliOnScoreHistoryReset or
// CharCliOnScoreHistoryPoint consumes them. A record that is dropped leaves those before it in
// place.
void CharCliOnScoreData(unsigned count, const uint32_t* values) {
    TArray<uint32_t>& data = CharCliContextGet()->accumScoreData;
    // No reset takes more than every series over every slice: a record past that is dropped.
    if (data.Count() + (uint64_t)count > ScoreWords(~0u, SCORE_SLICE_LIMIT - 1)) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnScoreData: %u integers more than a reset takes (%u held)", count,
                data.Count());
        return;
    }
    for (unsigned i = 0; i < count; ++i)
        data.Add(values[i]);
}

// Replaces the whole history. The integers lie series after series in ascending bit order: with
// mask 0x5 and 2 slices, the first six go to series 0 and the next six to series 2.
void CharCliOnScoreHistoryReset(uint32_t slices, uint32_t mask) {
    CharCliContext* c = CharCliContextGet();
    if (!ScoreConsumes("CharCliOnScoreHistoryReset", slices, mask, ScoreWords(mask, slices))) return;
    CScoreHistory& history = c->scoreHistory;
    const uint32_t* next = c->accumScoreData.Ptr();
    for (unsigned b = 0; b < SCORE_SERIES; ++b) {
        // Freed before the mask is tested, so a series the message leaves out ends up empty
        // instead of keeping old values.
        history.series[b].Free();
        if (!(mask >> b & 1)) continue;
        history.series[b].SetGrowthStep(21);
        history.series[b].SetCount(slices);
        MemCopy(history.series[b].Ptr(), next, (size_t)slices * sizeof(ScoreTriple));
        next += 3 * slices;
    }
    ASSERT(next == c->accumScoreData.Term());
    history.timeSliceCount = slices;
    FrameBroadcastMsg(UI_MSG_SCORE_HISTORY_RESET, nullptr, nullptr);
    // Released only now, because next points into this array throughout the loop.
    c->accumScoreData.Free();
}

void CharCliOnScoreHistoryPoint(uint32_t slice, uint32_t mask) {
    CharCliContext* c = CharCliContextGet();
    CScoreHistory& history = c->scoreHistory;
    // Points can only be appended: with 5 slices held, only slice 5 is taken. The integers
    // gathered for a refused point are thrown away with it.
    if (slice != history.timeSliceCount) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnScoreHistoryPoint: slice %u of %u", slice, history.timeSliceCount);
        c->accumScoreData.Trunc(0);
        return;
    }
    // A point brings a single slice, so it needs three integers for each series in the mask.
    if (!ScoreConsumes("CharCliOnScoreHistoryPoint", slice, mask, ScoreWords(mask, 1))) return;
    const uint32_t* next = c->accumScoreData.Ptr();
    for (unsigned b = 0; b < SCORE_SERIES; ++b) {
        if (!(mask >> b & 1)) continue;
        TArray<ScoreTriple>& series = history.series[b];
        series.SetGrowthStep(21);
        // The old length has to be read before SetCount changes it, as it marks where the gap
        // begins.
        unsigned count = series.Count();
        series.SetCount(slice + 1);
        // A series missing from earlier points is shorter than the history. With 3 entries held
        // and slice 5 arriving, entries 3 and 4 are zeroed and 5 is written, so that an index
        // always means the same slice.
        MemZero(series.Ptr() + count, (size_t)(slice - count) * sizeof(ScoreTriple));
        MemCopy(&series[slice], next, sizeof(ScoreTriple));
        next += 3;
    }
    ++history.timeSliceCount;
    // Sent after the increment, so receivers read the new number of slices.
    FrameBroadcastMsg(UI_MSG_SCORE_HISTORY_POINT, &history.timeSliceCount, nullptr);
    c->accumScoreData.Trunc(0);
}

// Nothing is stored: the payload and both texts are valid only for the duration of the broadcast.
void CharCliOnScoreSummary(uint32_t kind, const char16_t* data, uint32_t value, const char16_t* text, uint32_t value2) {
    struct {
        uint32_t kind;
        const char16_t* data;
        uint32_t value;
        const char16_t* text;
        uint32_t value2;
    } payload = {kind, data, value, text, value2};
    FrameBroadcastMsg(UI_MSG_SCORE_SUMMARY, &payload, nullptr);
}

unsigned CharCliScoreSeriesEnum(unsigned* iterator) {
    const CScoreHistory& history = CharCliContextGet()->scoreHistory;
    while (*iterator < SCORE_SERIES) {
        // The iterator moves on before the test, so empty series are skipped and the next call
        // resumes behind the one returned.
        unsigned series = (*iterator)++;
        if (history.series[series].Count()) return series;
    }
    return 0;
}

void CharCliScoreSeriesGetColumn(unsigned series, unsigned column, TArray<uint32_t>* out) {
    ASSERT(series < SCORE_SERIES && column < 3);
    const TArray<ScoreTriple>& triples = CharCliContextGet()->scoreHistory.series[series];
    // The column is appended to what the caller already has: with 2 values in out and 4 slices in
    // the series, the new ones land at 2 to 5.
    unsigned first = out->Count();
    out->SetCount(first + triples.Count());
    for (unsigned i = 0; i < triples.Count(); ++i)
        (*out)[first + i] = triples[i].words[column];
}

void CharCliScoresFree(CharCliContext* c) {
    for (TArray<ScoreTriple>& series : c->scoreHistory.series)
        series.Free();
    // With the count back at 0, the next point accepted is slice 0, unless a reset comes first.
    c->scoreHistory.timeSliceCount = 0;
    c->accumScoreData.Free();
    // The member lists go before the array that holds them, since they cannot be reached
    // afterwards.
    for (unsigned i = 0; i < c->playerGroupArray.Count(); ++i)
        c->playerGroupArray[i].members.Free();
    c->playerGroupArray.Free();
}

void CharCliOnPlayerGroup(uint32_t playerId, uint32_t value) {
    if (!CharCliCheckPlayer("CharCliOnPlayerGroup", playerId)) return;
    // Called for its effect alone: it makes playerArray cover this id, which CharCliPlayerGetGroup
    // indexes without a check.
    Player(playerId);
    CharPlayerGroup* group = Group(playerId);
    group->ownerId = playerId;
    group->groupValue = value;
    // The value belongs to the whole group, so each member gets a notice, with its id passed as
    // the pointer value.
    for (unsigned i = 0; i < group->members.Count(); ++i)
        FrameBroadcastMsg(UI_MSG_AGENT_TEAM_CHANGED, (const void*)(uintptr_t)group->members[i], nullptr);
}

// Moves a player between groups. When 7 goes from the group of 3 to that of 5, it leaves the first
// list, gets 5 as its owner, joins the second list, and notices go out for 7 and then 3.
void CharCliOnPlayerJoinGroup(uint32_t playerId, uint32_t ownerId) {
    if (!CharCliCheckPlayer("CharCliOnPlayerJoinGroup", playerId) ||
        !CharCliCheckPlayer("CharCliOnPlayerJoinGroup", ownerId))
        return;
    CharPlayer* player = Player(playerId);
    // Without this return, a repeated message would send the same notice again for a player that
    // has not moved.
    if (player->groupOwner == ownerId) return;
    TArray<uint32_t>& previous = Group(player->groupOwner)->members;
    for (unsigned i = 0; i < previous.Count(); ++i) {
        if (previous[i] != playerId) continue;
        // The order of members carries no meaning, so the cheaper deletion will do. The loop ends
        // here because a player is listed once.
        previous.DeleteUnordered(i);
        break;
    }
    // Kept aside because the next step overwrites it, and the last notice still needs it.
    const uint32_t previousOwner = player->groupOwner;
    Player(playerId)->groupOwner = ownerId;
    TArray<uint32_t>& members = Group(ownerId)->members;
    members.SetGrowthStep(64);
    members.Add(playerId);
    FrameBroadcastMsg(UI_MSG_AGENT_TEAM_CHANGED, (const void*)(uintptr_t)playerId, nullptr);
    // The group left behind lost a member: its owner's marker counts one fewer.
    if (previousOwner && previousOwner != playerId)
        FrameBroadcastMsg(UI_MSG_AGENT_TEAM_CHANGED, (const void*)(uintptr_t)previousOwner, nullptr);
}

// The id must lie within playerArray. Null is returned if no group has been made yet for the
// player's owner.
const CharPlayerGroup* CharCliPlayerGetGroup(uint32_t playerId) {
    CharCliContext* c = CharCliContextGet();
    uint32_t owner = c->playerArray[playerId].groupOwner;
    return owner < c->playerGroupArray.Count() ? &c->playerGroupArray[owner] : nullptr;
}

// Unlike CharCliPlayerGetGroup, this accepts an id past the end of the array and answers 0,
// meaning no owner, with a member count of 0.
uint32_t CharCliPlayerGetGroupOwner(uint32_t playerId, unsigned* memberCount) {
    CharCliContext* c = CharCliContextGet();
    const uint32_t owner = playerId < c->playerArray.Count() ? c->playerArray[playerId].groupOwner : 0;
    *memberCount = owner && owner < c->playerGroupArray.Count() ? c->playerGroupArray[owner].members.Count() : 0;
    return owner;
}

// Only updates an agent already in the sorted array. For an unknown one the bits are logged and
// lost, not kept for later.
void CharCliOnProfessionSecondaryBits(AgentId agent, uint32_t bits) {
    ProfessionEntry* entry = CharCliContextGet()->professionSortArray.FindSorted(agent, nullptr);
    if (!entry) {
        LogMsgA(LOG_TYPE_ERROR, "OnProfessionSecondaryBits (agent %d, secondaryBits %d): Agent not found in sort array",
                agent, bits);
        return;
    }
    entry->secondaryBits = bits;
    const uint32_t msg[2] = {agent, bits};
    FrameBroadcastMsg(UI_MSG_PROFESSION_SECONDARY_BITS, msg, nullptr);
}

// An unknown agent gives 0, the same answer as an agent without any secondary bits.
uint32_t CharCliAgentGetProfessionMask(AgentId agent) {
    const ProfessionEntry* entry = CharCliContextGet()->professionSortArray.FindSorted(agent, nullptr);
    return entry ? entry->secondaryBits : 0;
}

uint32_t ProfessionGetFlag(AgentId agent) {
    const ProfessionEntry* entry = CharCliContextGet()->professionSortArray.FindSorted(agent, nullptr);
    return entry ? entry->flag : 0;
}

// True if the profession is either of the agent's two, and false for an agent that is not listed.
bool ProfessionHas(AgentId agent, uint32_t profession) {
    const ProfessionEntry* entry = CharCliContextGet()->professionSortArray.FindSorted(agent, nullptr);
    return entry && (entry->primary == profession || entry->secondary == profession);
}

// Handlers.

bool CharMsgOnPlayerGroup(const void* record, void*) {
    CRecord msg(record);
    CharCliOnPlayerGroup(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnPlayerJoinGroup(const void* record, void*) {
    CRecord msg(record);
    CharCliOnPlayerJoinGroup(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnProfessionSecondaryBits(const void* record, void*) {
    CRecord msg(record);
    CharCliOnProfessionSecondaryBits(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnScoreData(const void* record, void*) {
    CRecord msg(record);
    uint32_t values[64];
    unsigned count = msg.Word(1) < 64 ? msg.Word(1) : 64; // the message layer refuses more
    for (unsigned i = 0; i < count; ++i)
        values[i] = msg.Word(2 + i);
    CharCliOnScoreData(count, values);
    return true;
}

// 191: kind, value, value2, text, second text.
// The summary decodes the first text, and with a team's colour (kind or value) the second too: a shown text that is
// empty or no coded string drops the message.
bool CharMsgOnScoreSummary(const void* record, void*) {
    CRecord msg(record);
    // The first text occupies words 4 to 67, up to 128 UTF-16 units, and the second follows at
    // word 68.
    const char16_t* texts[2] = {msg.Text(4), msg.Text(68)};
    unsigned shown = msg.Word(1) || msg.Word(2) ? 2 : 1;
    for (unsigned i = 0; i < shown; ++i) {
        if (!texts[i][0]) {
            LogMsgA(LOG_TYPE_ERROR, "CharCliOnScoreSummary: text %u is empty", i);
            // The message counts as handled although no summary is broadcast.
            return true;
        }
        if (!CharCliCheckCoded("CharCliOnScoreSummary", texts[i])) return true;
    }
    // The record's order differs from the parameters: the texts go in between the three numbers.
    CharCliOnScoreSummary(msg.Word(1), texts[0], msg.Word(2), texts[1], msg.Word(3));
    return true;
}

// Carries only the slice count and the mask. The values themselves must have come earlier through
// CharMsgOnScoreData.
bool CharMsgOnScoreHistoryReset(const void* record, void*) {
    CRecord msg(record);
    CharCliOnScoreHistoryReset(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnScoreHistoryPoint(const void* record, void*) {
    CRecord msg(record);
    CharCliOnScoreHistoryPoint(msg.Word(1), msg.Word(2));
    return true;
}
