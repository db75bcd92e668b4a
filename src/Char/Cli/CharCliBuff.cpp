// Buffs: what each agent maintains and what lies on it, as the server reports the two sides; and agents' morale.
#include <cmath>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Char/Cli/CharMsgRecord.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"

namespace {

// Looks the agent up in the table sorted by agent id. It passes no index pointer because a miss is
// final here. The pointer returned leads into the table's own storage, so don't hold it across an
// insertion into or a deletion from the table.
BuffState* StateFind(AgentId agent) {
    return CharCliContextGet()->buffTable.FindSorted(agent, nullptr);
}

// For the add paths only. Removal, extension and enumeration use StateFind, so asking about an
// agent without buffs leaves no empty state behind.
BuffState* StateFindOrCreate(AgentId agent) {
    TArray<BuffState>& table = CharCliContextGet()->buffTable;
    unsigned index;
    // A miss leaves in index the place where the agent belongs. Inserting there keeps the table
    // sorted, which later searches depend on.
    if (BuffState* state = table.FindSorted(agent, &index)) return state;
    // Constructed, not zeroed: the lists keep their growth steps.
    BuffState* state = new (table.InsertAt(index)) BuffState{};
    // The agent is the sort key, so it has to be set before anything searches the table again.
    state->agent = agent;
    return state;
}

// The two lists hold storage of their own, so callers run this before the state itself leaves the
// table.
void StateFreeLists(BuffState* state) {
    state->sourceBuffs.Free();
    state->targetBuffs.Free();
}

// The effect windows show the buff's skill.
bool KnownSkill(const char* operation, AgentId agent, SkillId skill) {
    // Ids run from 0 to SKILLS - 1; SKILLS itself is refused.
    if (skill < SKILLS) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s (agent %d, skill %u): not a skill", operation, agent, skill);
    return false;
}

// Shared by both target adds. It returns a slot in the agent's list that is not yet filled in: the
// caller must write the whole entry at once, buffId included, since that is the key the list is
// sorted by. On nullptr the reason is already logged and the caller just leaves.
BuffTarget* TargetInsert(const char* operation, AgentId agent, SkillId skill, uint32_t buffId) {
    // Checked before the state is found or created, so a bad skill adds no empty state to the
    // table.
    if (!KnownSkill(operation, agent, skill)) return nullptr;
    BuffState* state = StateFindOrCreate(agent);
    unsigned index;
    // A repeated id leaves the existing buff as it was; on a miss, index is the sorted place for
    // the new one.
    if (state->targetBuffs.FindSorted(buffId, &index)) {
        LogMsgA(LOG_TYPE_ERROR, "%s (agent %d, skill %d, buffId %d): BuffId exists on agent already", operation, agent,
                skill, buffId);
        return nullptr;
    }
    return state->targetBuffs.InsertAt(index);
}

// The payload lives on this stack frame and entry points into the agent's list, so a receiver must
// copy whatever it wants to keep.
void BroadcastEntry(unsigned code, AgentId agent, const void* entry) {
    struct {
        AgentId agent;
        const void* entry;
    } payload = {agent, entry};
    FrameBroadcastMsg(code, &payload, nullptr);
}

} // namespace

// The buff is filed under agent, the one who maintains it, and target is merely recorded in the
// entry. Mind the parameter order: target comes first.
void CharCliOnBuffSourceAdd(AgentId target, AgentId agent, SkillId skill, uint32_t value, uint32_t buffId) {
    if (!CharCliCheckAgent("BuffSourceAdd", agent) || !KnownSkill("BuffSourceAdd", agent, skill)) return;
    BuffState* state = StateFindOrCreate(agent);
    unsigned index;
    if (state->sourceBuffs.FindSorted(buffId, &index)) {
        LogMsgA(LOG_TYPE_ERROR, "BuffSourceAdd (agent %d, skill %d): BuffId exists on agent already", agent, skill);
        return;
    }
    BuffSource* entry = state->sourceBuffs.InsertAt(index);
    *entry = {buffId, skill, value, target};
    BroadcastEntry(UI_MSG_BUFF_SOURCE_ADDED, agent, entry);
}

// An agent whose last buff goes keeps its empty state until CharCliBuffRemoveAgent or
// CharCliBuffsFree drops it.
void CharCliOnBuffSourceRemove(AgentId agent, uint32_t buffId) {
    BuffState* state = StateFind(agent);
    unsigned index;
    if (!state)
        LogMsgA(LOG_TYPE_ERROR, "BuffSourceRemove (agent %d, buffId %d): No BuffState exists for agent", agent, buffId);
    else if (!state->sourceBuffs.FindSorted(buffId, &index))
        LogMsgA(LOG_TYPE_ERROR, "BuffSourceRemove (agent %d, buffId %d): BuffId is not on agent", agent, buffId);
    else {
        // Deleted before the broadcast, so a receiver that enumerates the list no longer meets the
        // buff. The message therefore carries ids and no entry pointer.
        state->sourceBuffs.DeleteOrdered(index);
        const uint32_t msg[2] = {agent, buffId};
        FrameBroadcastMsg(UI_MSG_BUFF_SOURCE_REMOVED, msg, nullptr);
    }
}

// Duration and start time stay 0 here. The source agent kept in the entry is what makes
// CharCliOnBuffTargetExtend refuse the buff later.
void CharCliOnBuffTargetAdd(AgentId agent, AgentId source, SkillId skill, uint32_t value, uint32_t buffId) {
    if (!CharCliCheckAgent("BuffTargetAdd", agent)) return;
    BuffTarget* entry = TargetInsert("BuffTargetAdd", agent, skill, buffId);
    if (!entry) return;
    *entry = {buffId, skill, value, source, 0, 0};
    BroadcastEntry(UI_MSG_BUFF_ADDED, agent, entry);
}

// A timed buff is stored with source agent 0, which is how CharCliOnBuffTargetExtend recognises
// it, and with the local time of its arrival as the start.
void CharCliOnBuffTargetAddTimed(AgentId agent, SkillId skill, uint32_t value, uint32_t buffId, float duration) {
    if (!CharCliCheckAgent("BuffTargetAdd", agent)) return;
    // Written as a negated range so that NaN fails too, since each comparison with NaN is false.
    // Zero passes. The test comes before TargetInsert, as a return after it would leave an
    // unfilled slot in the list.
    if (!(duration >= 0 && duration < INFINITY)) {
        LogMsgA(LOG_TYPE_ERROR, "BuffTargetAdd (agent %d, skill %d, buffId %d): duration", agent, skill, buffId);
        return;
    }
    BuffTarget* entry = TargetInsert("BuffTargetAdd", agent, skill, buffId);
    if (!entry) return;
    *entry = {buffId, skill, value, 0, duration, TimeGetMs()};
    BroadcastEntry(UI_MSG_BUFF_ADDED, agent, entry);
}

void CharCliOnBuffTargetExtend(AgentId agent, uint32_t value, uint32_t buffId, float duration) {
    BuffState* state = StateFind(agent);
    BuffTarget* entry = state ? state->targetBuffs.FindSorted(buffId, nullptr) : nullptr;
    if (!state)
        LogMsgA(LOG_TYPE_ERROR, "BuffTargetExtendTimed (agent %d, buffId %d): No BuffState exists for agent", agent,
                buffId);
    else if (!entry)
        LogMsgA(LOG_TYPE_ERROR, "BuffTargetExtendTimed (agent %d, buffId %d): BuffId not found for agent", agent,
                buffId);
    else if (entry->sourceAgent || !(duration >= 0 && duration < INFINITY))
        LogMsgA(LOG_TYPE_ERROR, "BuffTargetExtendTimed (agent %d, buffId %d): not a timed buff", agent, buffId);
    else {
        // The duration is replaced and the clock restarted, not added to: a buff of duration 10
        // extended with 12 runs for 12 from now, whatever was left of the 10.
        entry->duration = duration;
        entry->startTime = TimeGetMs();
        struct {
            uint32_t buffId;
            uint32_t value;
            float duration;
        } payload = {buffId, value, duration};
        FrameBroadcastMsg(UI_MSG_BUFF_EXTENDED, &payload, nullptr);
    }
}

void CharCliOnBuffTargetRemove(AgentId agent, uint32_t buffId) {
    BuffState* state = StateFind(agent);
    unsigned index;
    if (!state)
        LogMsgA(LOG_TYPE_ERROR, "BuffTargetRemove (agent %d, buffId %d): No BuffState exists for agent", agent, buffId);
    else if (!state->targetBuffs.FindSorted(buffId, &index))
        LogMsgA(LOG_TYPE_ERROR, "BuffTargetRemove (agent %d, buffId %d): BuffId is not on agent", agent, buffId);
    else {
        state->targetBuffs.DeleteOrdered(index);
        // Only the buff id goes out, carried in the pointer value itself; a receiver must not
        // dereference it.
        FrameBroadcastMsg(UI_MSG_BUFF_REMOVED, (const void*)(uintptr_t)buffId, nullptr);
    }
}

// The caller starts the iterator at 0 and calls until nullptr, which also answers for an agent
// without a state. The iterator is a plain index: if entry 1 is deleted just after it was
// returned, the old entry 2 moves to 1 and the next call, reading index 2, skips it.
const BuffSource* CharCliEnumBuffSources(AgentId agent, unsigned* iterator) {
    BuffState* state = StateFind(agent);
    if (!state || *iterator >= state->sourceBuffs.Count()) return nullptr;
    return &state->sourceBuffs[(*iterator)++];
}

// Works as CharCliEnumBuffSources does, over the buffs lying on the agent, in order of buff id.
const BuffTarget* CharCliEnumBuffTargets(AgentId agent, unsigned* iterator) {
    BuffState* state = StateFind(agent);
    if (!state || *iterator >= state->targetBuffs.Count()) return nullptr;
    return &state->targetBuffs[(*iterator)++];
}

// No removal messages go out for the buffs dropped here. An agent without a state is ignored.
void CharCliBuffRemoveAgent(AgentId agent) {
    TArray<BuffState>& table = CharCliContextGet()->buffTable;
    unsigned index;
    if (BuffState* state = table.FindSorted(agent, &index)) {
        StateFreeLists(state);
        table.DeleteOrdered(index);
    }
}

// Takes the context as an argument because CharCliContextDestroy has it in hand, while the reset
// path shares the same code.
void CharCliBuffsFree(CharCliContext* c) {
    for (unsigned i = 0; i < c->buffTable.Count(); ++i)
        StateFreeLists(&c->buffTable[i]);
    c->buffTable.Free();
}

uint32_t CharCliGetMorale(AgentId agent) {
    const MoraleEntry* entry = CharCliContextGet()->moraleTable.FindSorted(agent, nullptr);
    // An agent the server has not reported on has no entry and counts as neutral.
    return entry ? entry->value : CHAR_MORALE_NEUTRAL;
}

void CharCliOnMorale(AgentId agent, uint32_t value) {
    if (!CharCliCheckAgent("CharCliOnMorale", agent)) return;
    TArray<MoraleEntry>& table = CharCliContextGet()->moraleTable;
    unsigned index;
    // On a miss the index is the sorted place for the new entry, whose key is set at once; on a
    // hit just the value changes. Either way the update is broadcast, even when the value is the
    // same as before.
    MoraleEntry* entry = table.FindSorted(agent, &index);
    if (!entry) {
        entry = table.InsertAt(index);
        entry->agent = agent;
    }
    entry->value = value;
    const uint32_t msg[2] = {agent, value};
    FrameBroadcastMsg(UI_MSG_MORALE_UPDATE, msg, nullptr);
}

// Handlers.

bool CharMsgOnBuffSourceAdd(const void* record, void*) {
    CRecord msg(record);
    // Words 1 and 2 change places: the record names the maintaining agent first, the function
    // takes the target first.
    CharCliOnBuffSourceAdd(msg.Word(2), msg.Word(1), msg.Word(3), msg.Word(4), msg.Word(5));
    return true;
}

bool CharMsgOnBuffSourceRemove(const void* record, void*) {
    CRecord msg(record);
    CharCliOnBuffSourceRemove(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnBuffTargetAdd(const void* record, void*) {
    CRecord msg(record);
    CharCliOnBuffTargetAdd(msg.Word(1), msg.Word(2), msg.Word(3), msg.Word(4), msg.Word(5));
    return true;
}

bool CharMsgOnBuffTargetAddTimed(const void* record, void*) {
    CRecord msg(record);
    // The last field is read as a float, unlike the words before it.
    CharCliOnBuffTargetAddTimed(msg.Word(1), msg.Word(2), msg.Word(3), msg.Word(4), msg.Float(5));
    return true;
}

bool CharMsgOnBuffTargetExtend(const void* record, void*) {
    CRecord msg(record);
    CharCliOnBuffTargetExtend(msg.Word(1), msg.Word(2), msg.Word(3), msg.Float(4));
    return true;
}

bool CharMsgOnBuffTargetRemove(const void* record, void*) {
    CRecord msg(record);
    CharCliOnBuffTargetRemove(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnMorale(const void* record, void*) {
    CRecord msg(record);
    CharCliOnMorale(msg.Word(1), msg.Word(2));
    return true;
}
