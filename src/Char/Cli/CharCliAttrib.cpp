// Attribute states: the client changes its copy at once, tags each request with a sequence number and undoes its
// own change when the server confirms, since the server's value messages carry it by then. Also the agents'
// professions, which decide the attributes an agent may raise.
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Char/CharData.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"

namespace {

// Null when the agent has no state. The result points into the sorted array, so it must not be
// kept across a call that inserts or deletes a state, since entries shift.
AttribState* AttribStateFind(AgentId agent) {
    return CharCliContextGet()->attribStateArray.FindSorted(agent, nullptr);
}

// For callers that may only run once the state exists. Server handlers use AttribStateOfServer
// instead, which logs and returns null.
AttribState* AttribStateGet(AgentId agent) {
    AttribState* state = AttribStateFind(agent);
    ASSERT_TEXT(state, "attribState");
    return state;
}

// Both teardown paths, CharCliAttribStatesFree and CharCliOnAgentRemoved, run this while the state
// is still in the array.
void AttribStateFreeLists(AttribState* state) {
    state->pendingMods.Free();
    state->freeSequences.Free();
    state->attribList.Free();
}

void Broadcast2(unsigned code, uint32_t a, uint32_t b) {
    const uint32_t msg[2] = {a, b};
    FrameBroadcastMsg(code, msg, nullptr);
}

// The message carries a pointer to the live entry, not a copy, so the entry's levels and costs
// must be final before this is called.
void BroadcastChanged(const AttribState* state, unsigned attrib) {
    const CharAttribMsg msg = {state->agent, &state->attrib[attrib]};
    FrameBroadcastMsg(UI_MSG_ATTRIBUTE_CHANGED, &msg, nullptr);
}

void BroadcastPoints(const AttribState* state) {
    Broadcast2(UI_MSG_ATTRIBUTE_POINTS, state->agent, (uint32_t)state->attribPointsAvail);
}

const ProfessionEntry* ProfessionFind(AgentId agent) {
    return CharCliContextGet()->professionSortArray.FindSorted(agent, nullptr);
}

// Profession 0 means none, and the getters answer CHAR_PROFESSIONS for an agent without an entry.
// Both fail here.
bool IsProfession(unsigned profession) {
    return profession && profession < CHAR_PROFESSIONS;
}

// Whether the agent's professions let it buy levels of the attribute.
bool AttribIsOwn(AgentId agent, unsigned attrib) {
    unsigned profession = ConstAttribGetProfession(attrib);
    if (!IsProfession(profession)) return false;
    // An agent without an entry gives CHAR_PROFESSIONS, which cannot equal a profession that
    // passed IsProfession, so the result is false.
    uint32_t primary = CharCliAgentGetPrimaryProfession(agent);
    if (profession != primary && profession != CharCliAgentGetSecondaryProfession(agent)) return false;
    // An attribute marked primary can be bought through the primary profession only. The secondary
    // profession opens just its other attributes.
    return profession == primary || !ConstAttribIsPrimary(attrib);
}

// Both costs come from the base level, not from the shown value. A decrease refunds stepCost and
// an increase pays nextStepCost.
void AttribUpdateCosts(const AttribState* state, AttribEntry* entry) {
    entry->stepCost = CharDataGetAttribStepCost((unsigned)entry->baseValue);
    entry->nextStepCost = CharDataGetAttribNextStepCost((unsigned)entry->baseValue);
    // The -1 makes CharCliAttribIncrease refuse. stepCost stays, so levels already bought can
    // still be given back.
    if (!AttribIsOwn(state->agent, entry->attribId)) entry->nextStepCost = -1;
}

// Takes the number freed last and grows nextSequence only when none is free. After 5 and then 6
// are freed, 6 is handed out first, then 5.
uint32_t AttribTakeSequence(AttribState* state) {
    if (unsigned count = state->freeSequences.Count()) {
        uint32_t sequence = state->freeSequences[count - 1];
        state->freeSequences.Trunc(count - 1);
        return sequence;
    }
    return state->nextSequence++;
}

// Cuts the deltas so that neither the base level nor the points fall below zero, and writes the
// cut back into the mod so that the undo returns exactly what was taken. With 3 points and a delta
// of -5, the delta becomes -3 and the points 0; undoing gives 0 + 3 = 3.
void AttribModApply(AttribState* state, AttribMod* mod) {
    AttribEntry& entry = state->attrib[mod->attrib];
    if (mod->levelDelta < 0 && entry.baseValue + mod->levelDelta < 0) mod->levelDelta = -entry.baseValue;
    if (mod->pointsDelta < 0 && state->attribPointsAvail + mod->pointsDelta < 0)
        mod->pointsDelta = -state->attribPointsAvail;
    entry.baseValue += mod->levelDelta;
    entry.value += mod->levelDelta;
    state->attribPointsAvail += mod->pointsDelta;
    ASSERT((int)state->attrib[mod->attrib].baseValue >= 0);
    ASSERT((int)state->attribPointsAvail >= 0);
    BroadcastPoints(state);
}

// Takes a signed delta back out, with zero as the floor: 5 and 1 give 4, 8 and -2 give 10, 0 and 1
// give 0.
int ClampedSub(int value, int delta) {
    return value - delta < 0 ? 0 : value - delta;
}

// Reverses the deltas only. The caller still has to drop the mod from pendingMods and return its
// sequence number.
void AttribModUndo(AttribState* state, const AttribMod& mod) {
    AttribEntry& entry = state->attrib[mod.attrib];
    entry.baseValue = ClampedSub(entry.baseValue, mod.levelDelta);
    entry.value = ClampedSub(entry.value, mod.levelDelta);
    state->attribPointsAvail = ClampedSub(state->attribPointsAvail, mod.pointsDelta);
    // The costs follow the base back, or the next raise would pay for a level the entry no longer shows.
    AttribUpdateCosts(state, &entry);
    BroadcastPoints(state);
}

void AttribModAdd(AttribState* state, unsigned attrib, int levelDelta, int pointsDelta) {
    AttribMod mod = {AttribTakeSequence(state), attrib, levelDelta, pointsDelta};
    AttribModApply(state, &mod);
    // Stored after AttribModApply, so the pending copy holds the deltas as cut there.
    state->pendingMods.Add(mod);
    // The base level has just moved, so the costs are refreshed before the broadcast shows the
    // entry to windows.
    AttribUpdateCosts(state, &state->attrib[attrib]);
    BroadcastChanged(state, attrib);
    // The request names the attribute but no amount, so one call must stand for one level: callers
    // pass 1 or -1.
    if (levelDelta > 0)
        CharMsgSendAttribIncrease(state->agent, mod.sequence, attrib);
    else
        CharMsgSendAttribDecrease(state->agent, mod.sequence, attrib);
}

// Takes the server's levels and replays the attribute's pending changes on top, in the order they
// were made. A client raise from 4 to 5 followed by a server base of 5 gives 6 here; the
// confirmation then undoes the pending 1 and leaves 5. Points are not touched.
void AttribEntrySet(AttribState* state, unsigned attrib, int base, int value) {
    AttribEntry& entry = state->attrib[attrib];
    entry = {attrib, base, value, 0, 0};
    for (unsigned i = 0; i < state->pendingMods.Count(); ++i) {
        // A reference, because a delta cut below must stay cut for the later undo. A pending -1 on
        // a server base of 0 becomes 0, and undoing it then changes nothing.
        AttribMod& mod = state->pendingMods[i];
        if (mod.attrib != attrib) continue;
        if (mod.levelDelta < 0 && entry.baseValue + mod.levelDelta < 0) mod.levelDelta = -entry.baseValue;
        // A raise pending on a server level at the top stays at the top: the cost rules end there.
        if (mod.levelDelta > 0 && entry.baseValue + mod.levelDelta > (int)CHAR_ATTRIB_LEVEL_MAX)
            mod.levelDelta = (int)CHAR_ATTRIB_LEVEL_MAX - entry.baseValue;
        entry.baseValue += mod.levelDelta;
        entry.value += mod.levelDelta;
    }
    AttribUpdateCosts(state, &entry);
}

// True when the attribute was not listed.
bool AttribListInsert(AttribState* state, unsigned attrib) {
    // Keeps attribList ascending and free of duplicates, which gives CharCliAttribEnum its order.
    // Inserting 5 into 3, 7 stops at index 1 and yields 3, 5, 7.
    unsigned index = 0;
    while (index < state->attribList.Count() && state->attribList[index] < attrib)
        ++index;
    if (index < state->attribList.Count() && state->attribList[index] == attrib) return false;
    *state->attribList.InsertAt(index) = attrib;
    return true;
}

// Lists the profession's attributes at level zero. Those already listed keep their levels and
// cause no broadcast.
void AttribAddProfession(AttribState* state, unsigned profession, bool skipPrimary) {
    unsigned position = 0;
    for (unsigned attrib; (attrib = ConstAttribEnumByProfession(profession, &position)) != CHAR_ATTRIBS;) {
        // The same rule as in AttribIsOwn: a secondary profession does not bring its primary
        // attribute.
        if (skipPrimary && ConstAttribIsPrimary(attrib)) continue;
        if (!AttribListInsert(state, attrib)) continue;
        AttribEntrySet(state, attrib, 0, 0);
        BroadcastChanged(state, attrib);
    }
}

// Brings attribList in line with the current professions: first drops what no longer belongs, then
// adds what is not yet listed.
void AttribRefreshProfessions(AttribState* state) {
    // Runs backwards because DeleteOrdered shifts the later elements down. An empty list ends the
    // loop at once.
    for (unsigned i = state->attribList.Count(); i--;) {
        unsigned attrib = state->attribList[i];
        const AttribEntry& entry = state->attrib[attrib];
        // An attribute outside the professions stays listed while it still has a level, so it goes
        // only once base and value are both zero.
        if (AttribIsOwn(state->agent, attrib) || entry.baseValue || entry.value) continue;
        state->attribList.DeleteOrdered(i);
        Broadcast2(UI_MSG_ATTRIBUTE_REMOVED, state->agent, attrib);
    }
    uint32_t primary = CharCliAgentGetPrimaryProfession(state->agent);
    uint32_t secondary = CharCliAgentGetSecondaryProfession(state->agent);
    if (IsProfession(primary)) AttribAddProfession(state, primary, false);
    if (IsProfession(secondary)) AttribAddProfession(state, secondary, true);
}

// Server levels index the cost rules, which end at CHAR_ATTRIB_LEVEL_MAX.
bool AttribCheck(const char* operation, AgentId agent, uint32_t attrib, uint32_t base) {
    // The first bound protects the attrib array, the second the cost lookup. Since base is
    // unsigned, a negative number from the server arrives as a huge one and is refused too.
    if (attrib < CHAR_ATTRIBS && base <= CHAR_ATTRIB_LEVEL_MAX) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: agent %u attribute %u base %u", operation, agent, attrib, base);
    return false;
}

AttribState* AttribStateOfServer(const char* operation, AgentId agent) {
    AttribState* state = AttribStateFind(agent);
    if (!state) LogMsgA(LOG_TYPE_ERROR, "%s: agent %u has no attributes", operation, agent);
    return state;
}

} // namespace

void CharCliAttribStatesFree(CharCliContext* c) {
    for (unsigned i = 0; i < c->attribStateArray.Count(); ++i)
        AttribStateFreeLists(&c->attribStateArray[i]);
    c->attribStateArray.Free();
}

// Returns 0 when the player controls no character.
AgentId CharCliAgentGetControlled() {
    const CCharacter* character = CharCliContextGet()->playerControlledChar;
    return character ? character->m_agent : 0;
}

void CharCliAttribIncrease(AgentId agent, unsigned attrib) {
    AttribState* state = AttribStateGet(agent);
    ASSERT_TEXT(attrib < arrsize(state->attrib), "attrib < arrsize(attribState->attrib)");
    int cost = state->attrib[attrib].nextStepCost;
    // A cost of zero or less means no level can be bought, including the -1 for attributes outside
    // the professions. With 3 points and a cost of 4 nothing changes and nothing is sent.
    if (cost <= 0 || state->attribPointsAvail < cost) return;
    AttribModAdd(state, attrib, 1, -cost);
}

// Refunds the cost of the current level. The professions are not consulted, so levels left over
// from a former profession can be lowered as well.
void CharCliAttribDecrease(AgentId agent, unsigned attrib) {
    AttribState* state = AttribStateGet(agent);
    ASSERT_TEXT(attrib < arrsize(state->attrib), "attrib < arrsize(attribState->attrib)");
    if (!state->attrib[attrib].baseValue) return;
    AttribModAdd(state, attrib, -1, state->attrib[attrib].stepCost);
}

// Only sends. No pending change is recorded and the local levels stay as they are until value
// messages arrive. Entries past CHAR_ATTRIB_SEND_MAX are dropped.
void CharCliAttribSendSet(AgentId agent, unsigned count, const uint32_t* attribs, const uint32_t* levels) {
    if (count > CHAR_ATTRIB_SEND_MAX) count = CHAR_ATTRIB_SEND_MAX;
    CharMsgSendAttribLevels(agent, count, attribs, count, levels);
}

// The caller starts the iterator at 0 and calls until null. Entries come in ascending attribute
// order.
const AttribEntry* CharCliAttribEnum(AgentId agent, unsigned* iterator) {
    // Before the server sends an agent's attributes it has none to list.
    const AttribState* state = AttribStateFind(agent);
    if (!state || *iterator >= state->attribList.Count()) return nullptr;
    return &state->attrib[state->attribList[(*iterator)++]];
}

// Looks the entry up by id, so it also answers for attributes that attribList does not hold. The
// agent must have a state, which CharCliAgentHasAttribs can tell beforehand.
const AttribEntry* CharCliAgentGetAttrib(AgentId agent, unsigned attrib) {
    ASSERT(attrib < CHAR_ATTRIBS);
    return &AttribStateGet(agent)->attrib[attrib];
}

bool CharCliAgentHasAttribs(AgentId agent) {
    return AttribStateFind(agent) != nullptr;
}

// Includes the cost of raises the server has not confirmed yet.
int CharCliAgentGetAttribPointsAvail(AgentId agent) {
    return AttribStateGet(agent)->attribPointsAvail;
}

int CharCliAgentGetAttribLimit(AgentId agent) {
    return AttribStateGet(agent)->attribLimit;
}

void CharCliOnAttribModConfirm(AgentId agent, uint32_t sequence) {
    AttribState* state = AttribStateFind(agent);
    if (!state) return;
    // The server confirms in order; anything else leaves the state to its next value messages.
    if (!state->pendingMods.Count() || state->pendingMods[0].sequence != sequence) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnAttribModConfirm: agent %u sequence %u out of order", agent, sequence);
        return;
    }
    // Copied out, because DeleteOrdered removes the element while its sequence and attribute are
    // still needed below.
    AttribMod mod = state->pendingMods[0];
    AttribModUndo(state, mod);
    state->pendingMods.DeleteOrdered(0);
    // The number becomes free only when its change is no longer pending, so AttribTakeSequence
    // cannot give it to a second one meanwhile.
    state->freeSequences.Add(mod.sequence);
    // The server's values hold the change by now: windows showing the level follow it back.
    BroadcastChanged(state, mod.attrib);
}

void CharCliOnAttribStateCreate(AgentId agent, int points, int limit) {
    if (!CharCliCheckAgent("CharCliOnAttribStateCreate", agent)) return;
    CharCliContext* c = CharCliContextGet();
    unsigned index;
    if (c->attribStateArray.FindSorted(agent, &index)) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnAttribStateCreate: agent %u has attributes", agent);
        return;
    }
    // The failed search left in index the place that keeps the array sorted. Placement new
    // constructs the state there, so its lists are valid before first use.
    AttribState* state = new (c->attribStateArray.InsertAt(index)) AttribState();
    state->agent = agent;
    state->attribPointsAvail = points;
    state->attribLimit = limit;
}

void CharCliOnAttribPointsAvail(AgentId agent, int points) {
    AttribState* state = AttribStateOfServer("CharCliOnAttribPointsAvail", agent);
    if (!state) return;
    state->attribPointsAvail = points;
    // Replays the pending costs on the server's figure. From 10 points a raise costing 2 leaves 8;
    // the server then reports 8, the replay gives 6, and the confirmation adds the 2 back to reach
    // 8.
    for (unsigned i = 0; i < state->pendingMods.Count(); ++i) {
        AttribMod& mod = state->pendingMods[i];
        if (mod.pointsDelta < 0 && state->attribPointsAvail + mod.pointsDelta < 0)
            mod.pointsDelta = -state->attribPointsAvail;
        state->attribPointsAvail += mod.pointsDelta;
    }
    ASSERT(state->attribPointsAvail >= 0);
    Broadcast2(UI_MSG_ATTRIBUTE_POINTS, agent, (uint32_t)points);
}

void CharCliOnAttribLimit(AgentId agent, int limit) {
    AttribState* state = AttribStateOfServer("CharCliOnAttribLimit", agent);
    if (!state) return;
    state->attribLimit = limit;
    Broadcast2(UI_MSG_ATTRIBUTE_LIMIT, agent, (uint32_t)limit);
}

void CharCliOnAttrib(AgentId agent, uint32_t attrib, uint32_t base, uint32_t value) {
    AttribState* state = AttribStateOfServer("CharCliOnAttrib", agent);
    if (!state || !AttribCheck("CharCliOnAttrib", agent, attrib, base)) return;
    AttribListInsert(state, attrib);
    AttribEntrySet(state, attrib, (int)base, (int)value);
    BroadcastChanged(state, attrib);
    // Runs after the entry is set, since a level that has just dropped to zero may take the
    // attribute off the list.
    AttribRefreshProfessions(state);
}

// Replaces all levels at once. The values are three blocks in a row: ids, bases, levels. With a
// count of 9, ids are at 0 to 2, bases at 3 to 5 and levels at 6 to 8; a remainder after dividing
// by 3 is ignored.
void CharCliOnAttribAll(AgentId agent, unsigned count, const uint32_t* values) {
    AttribState* state = AttribStateOfServer("CharCliOnAttribAll", agent);
    if (!state) return;
    unsigned triples = count / 3;
    const uint32_t* ids = values;
    const uint32_t* bases = values + triples;
    const uint32_t* levels = values + 2 * triples;
    // All triples are checked before anything changes, so a bad one leaves the whole state as it
    // was.
    for (unsigned i = 0; i < triples; ++i)
        if (!AttribCheck("CharCliOnAttribAll", agent, ids[i], bases[i])) return;
    // The levels are overwritten below, but this message carries no points, so the undo is what
    // returns the points held by pending changes.
    for (unsigned i = 0; i < state->pendingMods.Count(); ++i) {
        AttribModUndo(state, state->pendingMods[i]);
        state->freeSequences.Add(state->pendingMods[i].sequence);
    }
    // Must be empty before AttribEntrySet runs, which would otherwise replay the undone changes on
    // the new levels.
    state->pendingMods.Trunc(0);
    // Clears attributes the message does not mention. AttribRefreshProfessions lists those of the
    // agent's professions again at zero.
    MemZero(state->attrib, sizeof state->attrib);
    state->attribList.Trunc(0);
    for (unsigned i = 0; i < triples; ++i) {
        AttribListInsert(state, ids[i]);
        AttribEntrySet(state, ids[i], (int)bases[i], (int)levels[i]);
        BroadcastChanged(state, ids[i]);
    }
    AttribRefreshProfessions(state);
}

void CharCliOnProfessions(AgentId agent, uint32_t primary, uint32_t secondary, uint32_t flag) {
    if (!CharCliCheckAgent("CharCliOnProfessions", agent)) return;
    // Zero is accepted as no profession. CHAR_PROFESSIONS is refused, as the getters use it for an
    // agent without an entry.
    if (primary >= CHAR_PROFESSIONS || secondary >= CHAR_PROFESSIONS || flag > 1) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnProfessions: agent %u professions %u %u flag %u", agent, primary, secondary,
                flag);
        return;
    }
    CharCliContext* c = CharCliContextGet();
    unsigned index;
    ProfessionEntry* entry = c->professionSortArray.FindSorted(agent, &index);
    if (!entry) {
        entry = c->professionSortArray.InsertAt(index);
        *entry = {agent, 0, 0, 0, 0};
    }
    // Stored before the broadcast and the refresh, because AttribRefreshProfessions reads the
    // professions back through the getters.
    entry->primary = primary;
    entry->secondary = secondary;
    entry->flag = flag;
    const uint32_t msg[3] = {agent, primary, secondary};
    FrameBroadcastMsg(UI_MSG_PROFESSIONS_CHANGED, msg, nullptr);
    // Professions may come before the attribute state. Then there is nothing to refresh yet, and
    // the value messages do it later.
    if (AttribState* state = AttribStateFind(agent)) AttribRefreshProfessions(state);
}

// CHAR_PROFESSIONS means nothing is known about the agent, which differs from a stored 0.
uint32_t CharCliAgentGetPrimaryProfession(AgentId agent) {
    const ProfessionEntry* entry = ProfessionFind(agent);
    return entry ? entry->primary : CHAR_PROFESSIONS;
}

uint32_t CharCliAgentGetSecondaryProfession(AgentId agent) {
    const ProfessionEntry* entry = ProfessionFind(agent);
    return entry ? entry->secondary : CHAR_PROFESSIONS;
}

// Drops what is kept for the agent here and in the other parts of the client. Each step copes with
// an agent that has no entry.
void CharCliOnAgentRemoved(AgentId agent) {
    CharCliContext* c = CharCliContextGet();
    unsigned index;
    if (AttribState* state = c->attribStateArray.FindSorted(agent, &index)) {
        // The lists go first, while the state is still reachable; DeleteOrdered then closes the
        // gap.
        AttribStateFreeLists(state);
        c->attribStateArray.DeleteOrdered(index);
    }
    if (c->professionSortArray.FindSorted(agent, &index)) c->professionSortArray.DeleteOrdered(index);
    CharCliHotKeyStateRemove(agent);
    CharCliBuffRemoveAgent(agent);
    CharCliHeroRemoveAgent(agent);
    CharCliPetRemoveAgent(agent);
    TArray<CharEffectEntry>& effects = c->effectList;
    for (unsigned i = 0; i < effects.Count(); ++i) {
        if (effects[i].agent != agent) continue;
        // The last element fills the gap, so effectList keeps no order. If the match is itself the
        // last, it is copied onto itself and then cut off.
        effects[i] = effects[effects.Count() - 1];
        effects.Trunc(effects.Count() - 1);
        break;
    }
}
