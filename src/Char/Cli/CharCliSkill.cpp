// Skill bars and the skill inventory: each agent's eight hotkeys with their recharge, adrenaline, disabled and
// pending state, changed by the player's requests and by the server, every change announced to the bar windows.
// Server messages name a slot by (skill, copy), never by its index.
#include <algorithm>
#include <cmath>
#include <new>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Const/ConstStore.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Model/Model.h"
#include "Mission/Cli/MissionCli.h"

namespace {

constexpr int ADRENALINE_SPENT = 25;
// A copy index lives in the low 16 bits of a pending key.
constexpr uint32_t SKILL_COPY_LIMIT = 1u << 16;

// The returned pointer leads into the sorted array itself, so adding or removing another agent's
// bar can leave it pointing at the wrong state. Look it up again after such a change. Null means
// the agent has no bar.
HotKeyState* HotKeyStateFind(AgentId agent) {
    return CharCliContextGet()->hotKeyStateArray.FindSorted(agent, nullptr);
}

// A missing agent makes FindSorted report the index where it belongs, and inserting there keeps
// the array sorted for later lookups. The active slot needs an explicit HOTKEY_NONE, because 0 is
// a real slot index.
HotKeyState* HotKeyStateInsert(AgentId agent) {
    CharCliContext* c = CharCliContextGet();
    unsigned index;
    if (HotKeyState* state = c->hotKeyStateArray.FindSorted(agent, &index)) return state;
    HotKeyState* state = new (c->hotKeyStateArray.InsertAt(index)) HotKeyState();
    state->agent = agent;
    state->activeSlot = HOTKEY_NONE;
    return state;
}

// An agent without a bar gives null before the index is checked, so the assert fires only for a
// bad index on an existing bar.
HotKey* HotKeyGet(AgentId agent, unsigned hotKey) {
    HotKeyState* state = HotKeyStateFind(agent);
    if (!state) return nullptr;
    ASSERT_TEXT(hotKey < arrsize(state->hotKey), "hotKey < arrsize(hotKeyState->hotKey)");
    return &state->hotKey[hotKey];
}

// The windows' queries: agent 0 only from a synthetic client.
const HotKey* QueryGet(AgentId agent, unsigned hotKey) {
    ASSERT_TEXT((agent || (CharCliContextGet()->clientFlags & CHAR_CLIENT_FLAG_SYNTH)),
                "agent || (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)");
    return HotKeyGet(agent, hotKey);
}

unsigned HotKeyFind(const HotKeyState* state, SkillId skill, uint32_t copy) {
    for (unsigned i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
        if (state->hotKey[i].skill == skill && state->hotKey[i].copy == copy) return i;
    return HOTKEY_NONE;
}

// The skill fills the high half and the copy the low half, so skill 5 copy 2 gives 0x50002. Keys
// sort by skill and then by copy. A copy of 65536 or more would spill into the skill.
uint32_t PendingKey(SkillId skill, uint32_t copy) {
    return (skill << 16) + copy;
}

// The buffer holds five words and the list length is not checked, so a longer list would write
// past it. Words not given are sent as 0. The buffer ends with this call.
void Broadcast(unsigned code, std::initializer_list<uint32_t> words) {
    uint32_t msg[5] = {};
    std::copy(words.begin(), words.end(), msg);
    FrameBroadcastMsg(code, msg, nullptr);
}

void BroadcastChanged(AgentId agent) {
    Broadcast(UI_MSG_SKILLBAR_CHANGED, {agent});
}

// Broadcast carries integer words only, so the two float times need a message struct of their own.
void BroadcastRecharge(AgentId agent, SkillId skill, uint32_t copy, float remaining, float total) {
    struct {
        uint32_t agent, skill, copy;
        float remaining, total;
    } msg = {agent, skill, copy, remaining, total};
    FrameBroadcastMsg(UI_MSG_SKILLBAR_RECHARGE, &msg, nullptr);
}

// The player may edit a bar in outposts only, unless the client is synthetic.
bool BarEditAllowed() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST || (CharCliContextGet()->clientFlags & CHAR_CLIENT_FLAG_SYNTH);
}

// 0 means ready and 0xFFFFFFFF held: an end tick never takes either.
uint32_t RechargeEnd(uint32_t ms) {
    uint32_t end = TimeGetMs() + ms;
    // Two steps may be needed: a sum of 0xFFFFFFFF first wraps to 0 and then becomes 1. The
    // recharge ends at most 2 ms late for it.
    while (!end || end == HOTKEY_RECHARGE_HELD)
        ++end;
    return end;
}

// Both values are cleared, but the windows are told only if they were showing something. An amount
// still waiting for AdrenalineRefresh goes without a message.
void ClearAdrenaline(HotKeyState* state, HotKey* slot) {
    bool shown = slot->adrenalineShown != 0;
    slot->adrenaline = slot->adrenalineShown = 0;
    if (shown) Broadcast(UI_MSG_SKILLBAR_ADRENALINE, {state->agent});
}

void PreloadEffects(SkillId skill) {
    for (uint32_t effect : ConstSkillGetData(skill)->effect) {
        // CONST_EFFECTS fills entries that name no effect, so it has to be skipped before the
        // record lookup. Effects whose file id is 0 have no model to load.
        if (effect == CONST_EFFECTS) continue;
        if (uint32_t fileId = ConstEffectGetData(effect)->fileId) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(fileId, path);
            ModelPreload(path);
        }
    }
}

// Runs as a queued callback without arguments, so it takes its agent from the front of the update
// array. CharCliOnAdrenalineAdd adds one entry for each callback it queues, which is what the
// assert relies on. Two gains close together are both shown by the first run, and the second run
// repeats the same values.
void AdrenalineRefresh() {
    CharCliContext* c = CharCliContextGet();
    ASSERT_TEXT(c->skillAdrenalineUpdateArray.Count(), "context->skillAdrenalineUpdateArray.Count()");
    AgentId agent = c->skillAdrenalineUpdateArray[0];
    // The entry goes before the bar is looked up. If it stayed when the bar is gone, the next
    // callback would take this agent instead of its own.
    c->skillAdrenalineUpdateArray.DeleteOrdered(0);
    HotKeyState* state = HotKeyStateFind(agent);
    if (!state) return;
    for (HotKey& slot : state->hotKey)
        slot.adrenalineShown = slot.adrenaline;
    Broadcast(UI_MSG_SKILLBAR_ADRENALINE, {agent});
}

// The list holds counts, not ownership: an owned skill without an entry has one copy. When nothing
// is found, index receives the place where an entry would be inserted.
SkillCopies* CopiesFind(SkillId skill, unsigned* index) {
    return CharCliContextGet()->skillInventory.inventoryCountSortArray.FindSorted(skill, index);
}

// Updates the entry in place or inserts it at its sorted position. The owned bit is separate and
// is left to the caller.
void CopiesSet(SkillId skill, uint32_t copies) {
    TArray<SkillCopies>& list = CharCliContextGet()->skillInventory.inventoryCountSortArray;
    unsigned index;
    SkillCopies* entry = list.FindSorted(skill, &index);
    if (!entry) entry = list.InsertAt(index);
    *entry = {skill, copies};
}

void CopiesDrop(SkillId skill) {
    unsigned index;
    if (CopiesFind(skill, &index)) CharCliContextGet()->skillInventory.inventoryCountSortArray.DeleteOrdered(index);
}

TBitArray* Owned() {
    return &CharCliContextGet()->skillInventory.ownedSkills;
}

// Slot numbers from the server are logged and refused here, while the local callers' indexes are
// asserted in HotKeyGet.
bool CheckSlot(const char* operation, AgentId agent, uint32_t slot) {
    if (slot < CHAR_SKILL_HOTKEYS) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: agent %u slot %u", operation, agent, slot);
    return false;
}

// Skills a bar shows have constant records, read for adrenaline and effects; 0 is an empty slot, which messages
// that name a slot by its skill may not name.
bool CheckSkill(const char* operation, AgentId agent, SkillId skill, bool empty = true) {
    if ((skill || empty) && skill < SKILLS) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s: agent %u skill %u", operation, agent, skill);
    return false;
}

} // namespace

// Each state's pending list is freed on its own first, because the states that lead to those lists
// go with the outer array.
void CharCliHotKeyStatesFree(CharCliContext* c) {
    for (unsigned i = 0; i < c->hotKeyStateArray.Count(); ++i)
        c->hotKeyStateArray[i].pendingSkills.Free();
    c->hotKeyStateArray.Free();
}

// The pending list must be freed before DeleteOrdered takes away the state that holds it.
// Adrenaline updates still queued for this agent may stay, since AdrenalineRefresh ignores an
// agent without a bar.
void CharCliHotKeyStateRemove(AgentId agent) {
    CharCliContext* c = CharCliContextGet();
    unsigned index;
    if (HotKeyState* state = c->hotKeyStateArray.FindSorted(agent, &index)) {
        state->pendingSkills.Free();
        c->hotKeyStateArray.DeleteOrdered(index);
    }
}

// Queries.

int CharCliHotKeyGetAdrenaline(AgentId agent, unsigned hotKey) {
    // Returns the shown value, which stays behind the gained amount until AdrenalineRefresh copies
    // it over.
    const HotKey* slot = QueryGet(agent, hotKey);
    return slot ? slot->adrenalineShown : 0;
}

// The state may be null, but then QueryGet returns null too and the condition stops before reading
// the mask. Bit n stands for slot n, so slot 3 is tested with 0x8. The pending and active queries
// below rely on the same guard.
bool CharCliHotKeyIsDisabled(AgentId agent, unsigned hotKey) {
    const HotKeyState* state = HotKeyStateFind(agent);
    return QueryGet(agent, hotKey) && (state->disabledMask & (1u << hotKey));
}

// Pending marks are kept by (skill, copy) and not by slot, so a mark follows its skill when the
// bar is rearranged.
bool CharCliHotKeyIsPending(AgentId agent, unsigned hotKey) {
    HotKeyState* state = HotKeyStateFind(agent);
    const HotKey* slot = QueryGet(agent, hotKey);
    return slot && state->pendingSkills.FindSorted(PendingKey(slot->skill, slot->copy), nullptr);
}

bool CharCliHotKeyIsActive(AgentId agent, unsigned hotKey) {
    const HotKeyState* state = HotKeyStateFind(agent);
    return QueryGet(agent, hotKey) && state->activeSlot == hotKey;
}

// Returns 0 only for a slot that is ready. With an end tick of 10000 the result is 600 at tick
// 9400 and 1 at tick 10500: a recharge that has run out locally still counts as running until
// CharCliOnRecharged clears it. A held slot returns 0x7FFFFFFF.
uint32_t CharCliHotKeyGetRechargeRemaining(AgentId agent, unsigned hotKey) {
    const HotKey* slot = QueryGet(agent, hotKey);
    if (!slot || !slot->rechargeEnd) return 0;
    if (slot->rechargeEnd == HOTKEY_RECHARGE_HELD) return 0x7FFFFFFF;
    int remaining = TimeMsDiff(slot->rechargeEnd, TimeGetMs());
    return remaining > 0 ? (uint32_t)remaining : 1;
}

// Both outputs are written in every case. Skill 0 stands for an empty slot as well as for an agent
// without a bar.
void CharCliHotKeyGetSkill(AgentId agent, unsigned hotKey, SkillId* skill, uint32_t* copy) {
    const HotKey* slot = QueryGet(agent, hotKey);
    *skill = slot ? slot->skill : 0;
    *copy = slot ? slot->copy : 0;
}

// Each call continues after *iterator, so starting from 0 makes skill 1 the first candidate. At
// the end it returns false and leaves the iterator and outputs untouched.
bool CharCliSkillInventoryEnum(SkillId* iterator, SkillId* skill, uint32_t* copies) {
    ASSERT_TEXT(skill, "*skill");
    ASSERT_TEXT(copies, "*copies");
    const TBitArray* owned = Owned();
    unsigned first = *iterator + 1;
    if (first / 32 >= owned->Count()) return false;
    // The mask hides the bits already visited in the first word. With an iterator of 33, first is
    // 34, so the search starts in word 1 with its lowest two bits masked off.
    int found = owned->FindSet(first / 32, ~0u << (first % 32));
    if (found < 0) return false;
    *iterator = *skill = (SkillId)found;
    *copies = CharCliSkillInventoryGetCopies(*skill);
    return true;
}

// The owned bit decides first. A count entry is needed only for more than one copy, so an owned
// skill without one counts as 1.
uint32_t CharCliSkillInventoryGetCopies(SkillId skill) {
    if (!BitArrayTestBit(Owned(), skill)) return 0;
    const SkillCopies* entry = CopiesFind(skill, nullptr);
    return entry ? entry->copies : 1;
}

// The player's requests.

void CharCliHotKeySetSkill(AgentId agent, unsigned hotKey, SkillId skill, uint32_t copy) {
    HotKey* slot = HotKeyGet(agent, hotKey);
    if (!slot || !BarEditAllowed()) return;
    // The local bar changes right after the request is sent, without waiting for an answer. The
    // new skill starts with no adrenaline, no recharge and its disabled bit cleared.
    CharMsgSendBarSet(agent, hotKey, skill, copy);
    *slot = {0, 0, 0, skill, copy};
    HotKeyStateFind(agent)->disabledMask &= ~(1u << hotKey);
    BroadcastChanged(agent);
}

void CharCliHotKeySetBar(AgentId agent, unsigned count, const SkillId* skills) {
    HotKeyState* state = HotKeyStateFind(agent);
    if (!state || !BarEditAllowed()) return;
    // The count is limited before sending, so the message and the local bar describe the same
    // slots. The skills array must hold at least that many entries.
    count = std::min(count, CHAR_SKILL_HOTKEYS);
    CharMsgSendBarSetAll(agent, count, skills);
    for (unsigned i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        state->hotKey[i] = {};
        if (i >= count) continue;
        state->hotKey[i].skill = skills[i];
        // The copy index is the number of earlier slots with the same skill. Skills 7, 9, 7 get
        // copies 0, 0, 1.
        for (unsigned j = 0; j < i; ++j)
            state->hotKey[i].copy += skills[j] == skills[i];
    }
    state->disabledMask = 0;
    BroadcastChanged(agent);
}

void CharCliHotKeySwap(AgentId agent, unsigned hotKey1, unsigned hotKey2) {
    ASSERT_TEXT(hotKey1 < CHAR_SKILL_HOTKEYS, "hotKey1 < arrsize(hotKeyState->hotKey)");
    ASSERT_TEXT(hotKey2 < CHAR_SKILL_HOTKEYS, "hotKey2 < arrsize(hotKeyState->hotKey)");
    HotKeyState* state = HotKeyStateFind(agent);
    if (!state) return;
    HotKey& a = state->hotKey[hotKey1];
    HotKey& b = state->hotKey[hotKey2];
    // Skills are named by (skill, copy), so an empty slot cannot be named in a swap. With one side
    // empty, a move to the other index is sent instead, and with both empty no request is sent.
    if (a.skill && b.skill)
        CharMsgSendBarSwap(agent, a.skill, a.copy, b.skill, b.copy);
    else if (a.skill)
        CharMsgSendBarMove(agent, a.skill, a.copy, hotKey2);
    else if (b.skill)
        CharMsgSendBarMove(agent, b.skill, b.copy, hotKey1);
    std::swap(a, b);
    // Disabled bits belong to slot positions, so they must be exchanged along with the slots. For
    // slots 1 and 3 with mask 0x2, bit1 is 1 and bit2 is 0, both bits are cleared, and the mask
    // becomes 0x8. The pending list needs no change, as it is keyed by skill.
    uint32_t bit1 = (state->disabledMask >> hotKey1) & 1, bit2 = (state->disabledMask >> hotKey2) & 1;
    state->disabledMask &= ~((1u << hotKey1) | (1u << hotKey2));
    state->disabledMask |= (bit1 << hotKey2) | (bit2 << hotKey1);
    BroadcastChanged(agent);
}

void CharCliHotKeyUseOnTarget(AgentId agent, unsigned hotKey, AgentId target) {
    const HotKey* slot = HotKeyGet(agent, hotKey);
    // Only the request is sent, and only on a game map. The bar itself is not changed here.
    if (slot && MissionCliGetMap() == MISSION_MAP_GAME)
        CharMsgSendSkillUseOnTarget(agent, slot->skill, slot->copy, target);
}

void CharCliHotKeyUseNoTarget(AgentId agent, unsigned hotKey) {
    const HotKey* slot = HotKeyGet(agent, hotKey);
    if (slot && MissionCliGetMap() == MISSION_MAP_GAME) CharMsgSendSkillUseOnAgent(agent, slot->skill, slot->copy);
}

// Server updates. A message for an agent without a bar, or naming a (skill, copy) no slot holds, changes nothing.

void CharCliOnHotKeyDisabled(AgentId agent, uint32_t hotKey, uint32_t flag) {
    HotKeyState* state = HotKeyStateFind(agent);
    if (!state || !CheckSlot("CharCliOnHotKeyDisabled", agent, hotKey)) return;
    // Any nonzero flag disables the slot. The message goes out even if the bit already had that
    // value, unlike the mask update below, which announces differences only.
    if (flag)
        state->disabledMask |= 1u << hotKey;
    else
        state->disabledMask &= ~(1u << hotKey);
    Broadcast(UI_MSG_SKILLBAR_SLOT_DISABLED, {agent, hotKey, flag});
}

void CharCliOnHotKeyDisabledMask(AgentId agent, uint32_t mask) {
    HotKeyState* state = HotKeyStateFind(agent);
    if (!state) return;
    // The XOR leaves a 1 for each slot that differs. Going from 0101 to 0110 gives 0011, so slot 0
    // is announced as enabled and slot 1 as disabled. The new mask is stored before the
    // broadcasts, so a window that queries during one reads the new state.
    uint32_t changed = state->disabledMask ^ mask;
    state->disabledMask = mask;
    for (unsigned i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
        if (changed & (1u << i)) Broadcast(UI_MSG_SKILLBAR_SLOT_DISABLED, {agent, i, (mask >> i) & 1});
}

// At most one slot is active. The old slot is announced with 0 before the new one is announced
// with 1, and naming the slot that is already active does nothing.
void CharCliOnHotKeyActive(AgentId agent, SkillId skill, uint32_t copy) {
    HotKeyState* state = HotKeyStateFind(agent);
    if (!state) return;
    unsigned hotKey = HotKeyFind(state, skill, copy);
    if (hotKey == HOTKEY_NONE || hotKey == state->activeSlot) return;
    if (state->activeSlot != HOTKEY_NONE) {
        const HotKey& old = state->hotKey[state->activeSlot];
        Broadcast(UI_MSG_SKILLBAR_ACTIVE_SLOT, {agent, old.skill, old.copy, 0});
    }
    state->activeSlot = hotKey;
    Broadcast(UI_MSG_SKILLBAR_ACTIVE_SLOT, {agent, skill, copy, 1});
}

void CharCliOnHotKeyActiveClear(AgentId agent) {
    HotKeyState* state = HotKeyStateFind(agent);
    if (!state || state->activeSlot == HOTKEY_NONE) return;
    // The slot is bound before activeSlot is cleared, because its skill and copy are still needed
    // for the message.
    const HotKey& slot = state->hotKey[state->activeSlot];
    state->activeSlot = HOTKEY_NONE;
    Broadcast(UI_MSG_SKILLBAR_ACTIVE_SLOT, {agent, slot.skill, slot.copy, 0});
}

// Gains go only to slots whose skill costs adrenaline and that are not recharging or held. Just
// the stored amount rises here; the shown amount follows in AdrenalineRefresh.
void CharCliOnAdrenalineAdd(AgentId agent, uint32_t amount) {
    HotKeyState* state = HotKeyStateFind(agent);
    if (!state) return;
    bool took = false;
    for (HotKey& slot : state->hotKey) {
        if (!slot.skill || slot.rechargeEnd) continue;
        int cost = ConstSkillGetData(slot.skill)->adrenaline;
        if (!cost) continue;
        // The sum is made in 64 bits so that a large unsigned amount cannot overflow before the
        // limit applies. With a cost of 100, 80 plus 25 is stored as 100.
        slot.adrenaline = (int)std::min<int64_t>(cost, (int64_t)slot.adrenaline + amount);
        took = true;
    }
    // If no slot took anything, neither an entry nor a callback is queued.
    if (!took) return;
    struct {
        uint32_t agent;
        float seconds;
    } msg = {agent, 25.0f};
    FrameBroadcastMsg(UI_MSG_SKILLBAR_UPDATE, &msg, nullptr);
    // The entry goes in before the callback is queued, because AdrenalineRefresh asserts that one
    // is waiting.
    CharCliContextGet()->skillAdrenalineUpdateArray.Add(agent);
    AvQueueCallback(AdrenalineRefresh);
}

void CharCliOnAdrenalineClear(AgentId agent) {
    HotKeyState* state = HotKeyStateFind(agent);
    if (!state) return;
    // Clearing the stored amount along with the shown one keeps a refresh that is still queued
    // from bringing the old value back.
    for (HotKey& slot : state->hotKey)
        slot.adrenaline = slot.adrenalineShown = 0;
    Broadcast(UI_MSG_SKILLBAR_ADRENALINE, {agent});
}

void CharCliOnAdrenalineSet(AgentId agent, SkillId skill, uint32_t copy, int value) {
    HotKeyState* state = HotKeyStateFind(agent);
    if (!state || !CheckSkill("CharCliOnAdrenalineSet", agent, skill, false)) return;
    unsigned hotKey = HotKeyFind(state, skill, copy);
    if (hotKey == HOTKEY_NONE) return;
    // Writes both amounts at once, so this value is visible without a queued refresh.
    state->hotKey[hotKey].adrenaline = state->hotKey[hotKey].adrenalineShown = value;
    Broadcast(UI_MSG_SKILLBAR_ADRENALINE, {agent});
}

// Using an adrenaline skill empties its own slot and takes ADRENALINE_SPENT from each other filled
// slot, stopping at 0: 60 becomes 35 and 10 becomes 0. Stored and shown amounts are lowered
// separately, so a gain not yet shown is still pending. With 60 stored and 40 shown, the result is
// 35 and 15.
void CharCliOnAdrenalineSpend(AgentId agent, SkillId skill, uint32_t copy) {
    HotKeyState* state = HotKeyStateFind(agent);
    if (!state || !CheckSkill("CharCliOnAdrenalineSpend", agent, skill, false)) return;
    unsigned hotKey = HotKeyFind(state, skill, copy);
    if (hotKey == HOTKEY_NONE) return;
    for (unsigned i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        HotKey& slot = state->hotKey[i];
        if (i == hotKey) {
            slot.adrenaline = slot.adrenalineShown = 0;
        } else if (slot.skill) {
            slot.adrenaline = std::max(0, slot.adrenaline - ADRENALINE_SPENT);
            slot.adrenalineShown = std::max(0, slot.adrenalineShown - ADRENALINE_SPENT);
        }
    }
    Broadcast(UI_MSG_SKILLBAR_ADRENALINE, {agent});
}

// Starting a recharge also uses up the slot's adrenaline. Zero seconds makes the slot ready at
// once, though the windows still get a recharge message with zero times.
void CharCliOnRechargeStart(AgentId agent, SkillId skill, uint32_t copy, uint32_t seconds) {
    HotKeyState* state = HotKeyStateFind(agent);
    unsigned hotKey = state ? HotKeyFind(state, skill, copy) : HOTKEY_NONE;
    if (hotKey == HOTKEY_NONE) return;
    HotKey* slot = &state->hotKey[hotKey];
    ClearAdrenaline(state, slot);
    slot->rechargeEnd = seconds ? RechargeEnd(seconds * 1000) : 0;
    BroadcastRecharge(agent, skill, copy, (float)seconds, (float)seconds);
}

// Sets the end tick from the time left and, unlike CharCliOnRechargeStart, keeps the slot's
// adrenaline.
void CharCliOnRechargeSet(AgentId agent, SkillId skill, uint32_t copy, uint32_t total, float remaining) {
    HotKeyState* state = HotKeyStateFind(agent);
    unsigned hotKey = state ? HotKeyFind(state, skill, copy) : HOTKEY_NONE;
    if (hotKey == HOTKEY_NONE) return;
    // The limit is 2147483 seconds, so the time in milliseconds still fits a signed 32-bit
    // difference when the remaining time is read back. NaN and infinity are refused by isfinite. A
    // refused message leaves the slot as it was.
    if (!std::isfinite(remaining) || remaining < 0 || remaining > 0x7FFFFFFF / 1000) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnRechargeSet: agent %u skill %u remainder %g", agent, skill, remaining);
        return;
    }
    state->hotKey[hotKey].rechargeEnd = remaining ? RechargeEnd(MathRoundUnsigned(remaining * 1000)) : 0;
    BroadcastRecharge(agent, skill, copy, (float)total, remaining);
}

// This is what ends a normal recharge. Passing the end tick alone leaves
// CharCliHotKeyGetRechargeRemaining at 1, and only a stored 0 reads as ready.
void CharCliOnRecharged(AgentId agent, SkillId skill, uint32_t copy) {
    HotKeyState* state = HotKeyStateFind(agent);
    unsigned hotKey = state ? HotKeyFind(state, skill, copy) : HOTKEY_NONE;
    if (hotKey != HOTKEY_NONE) state->hotKey[hotKey].rechargeEnd = 0;
}

// A held slot has no end tick, so time alone cannot release it; a later recharge message or a
// change of the slot does. While it is held, CharCliOnAdrenalineAdd passes it over because
// rechargeEnd is not 0.
void CharCliOnRechargeHold(AgentId agent, SkillId skill, uint32_t copy) {
    HotKeyState* state = HotKeyStateFind(agent);
    unsigned hotKey = state ? HotKeyFind(state, skill, copy) : HOTKEY_NONE;
    if (hotKey == HOTKEY_NONE) return;
    ClearAdrenaline(state, &state->hotKey[hotKey]);
    state->hotKey[hotKey].rechargeEnd = HOTKEY_RECHARGE_HELD;
    BroadcastRecharge(agent, skill, copy, INFINITY, INFINITY);
}

// Uses of the same (skill, copy) are counted, and only the first one is announced. After two uses
// the count is 2, the first removal leaves the slot pending, and the second clears it and tells
// the windows.
void CharCliHotKeyPendingAdd(AgentId agent, SkillId skill, uint32_t copy) {
    HotKeyState* state = HotKeyStateFind(agent);
    if (!state) return;
    unsigned index;
    uint32_t key = PendingKey(skill, copy);
    if (PendingSkill* pending = state->pendingSkills.FindSorted(key, &index)) {
        ++pending->refCount;
        return;
    }
    *state->pendingSkills.InsertAt(index) = {key, 1};
    Broadcast(UI_MSG_SKILLBAR_SLOT_SKILL, {agent, skill, copy, 1});
}

// CharCliSkillUse has already counted the controlled character's use. Counting the server's notice
// as well would leave the slot pending after its one removal.
void CharCliOnPendingAdd(AgentId agent, SkillId skill, uint32_t copy) {
    // The controlled character's uses are recorded as they are sent.
    if (agent != CharCliAgentGetControlled()) CharCliHotKeyPendingAdd(agent, skill, copy);
}

void CharCliOnPendingRemove(AgentId agent, SkillId skill, uint32_t copy) {
    HotKeyState* state = HotKeyStateFind(agent);
    if (!state) return;
    unsigned index;
    PendingSkill* pending = state->pendingSkills.FindSorted(PendingKey(skill, copy), &index);
    if (!pending) {
        LogMsgA(LOG_TYPE_ERROR, "Pending skill %u copy %d not found", skill, (int)copy);
        return;
    }
    // A stored entry has a count of at least 1, since it is deleted on reaching 0. Lowering a 0
    // would wrap around and keep the slot pending.
    ASSERT(pending->refCount);
    if (--pending->refCount) return;
    state->pendingSkills.DeleteOrdered(index);
    Broadcast(UI_MSG_SKILLBAR_SLOT_SKILL, {agent, skill, copy, 0});
}

void CharCliOnHotKeySlot(AgentId agent, uint32_t hotKey, SkillId skill, uint32_t copy) {
    HotKeyState* state = HotKeyStateFind(agent);
    if (!state || !CheckSlot("CharCliOnHotKeySlot", agent, hotKey) || !CheckSkill("CharCliOnHotKeySlot", agent, skill))
        return;
    // The whole slot is replaced, which also drops the adrenaline and recharge of the skill that
    // was there. Skill 0 passes the check and empties the slot.
    state->hotKey[hotKey] = {0, 0, 0, skill, copy};
    if (MissionCliGetMap() == MISSION_MAP_GAME) PreloadEffects(skill);
    BroadcastChanged(agent);
}

void CharCliOnHotKeyBar(AgentId agent, unsigned count, const SkillId* skills, const uint32_t* copies, bool replace) {
    count = std::min(count, CHAR_SKILL_HOTKEYS);
    // The skills are all checked before any state is touched, so one bad entry refuses the message
    // and the old bar stays whole.
    for (unsigned i = 0; i < count; ++i)
        if (!CheckSkill("CharCliOnHotKeyBar", agent, skills[i])) return;
    HotKeyState* state = HotKeyStateFind(agent);
    if (!state) {
        // Only a replacing message may create a bar, and only for an agent that passes
        // CharCliCheckAgent.
        if (!replace || !CharCliCheckAgent("CharCliOnHotKeyBar", agent)) return;
        state = HotKeyStateInsert(agent);
    }
    // Without the replace flag a (skill, copy) that stays on the bar keeps its adrenaline and recharge.
    HotKey old[CHAR_SKILL_HOTKEYS];
    // The old slots must be copied before they are zeroed below. Sorting the copy by (skill, copy)
    // is what allows the binary search for each new slot.
    MemCopy(old, state->hotKey, sizeof old);
    std::sort(old, old + CHAR_SKILL_HOTKEYS, [](const HotKey& a, const HotKey& b) {
        return a.skill != b.skill ? a.skill < b.skill : a.copy < b.copy;
    });
    // The active slot and the disabled bits are positions on the old bar, so they are reset in
    // both modes.
    state->activeSlot = HOTKEY_NONE;
    state->disabledMask = 0;
    MemZero(state->hotKey, sizeof state->hotKey);
    bool game = MissionCliGetMap() == MISSION_MAP_GAME;
    for (unsigned i = 0; i < count; ++i) {
        HotKey& slot = state->hotKey[i];
        slot.skill = skills[i];
        slot.copy = copies[i];
        // The search must use the same order as the sort above. It returns the first old slot not
        // below the new one, which can be the end or a different skill, hence the equality tests
        // that follow. If (5, 0) moves from slot 2 to slot 0, its recharge and adrenaline move
        // with it.
        const HotKey* kept =
            std::lower_bound(old, old + CHAR_SKILL_HOTKEYS, slot, [](const HotKey& a, const HotKey& b) {
                return a.skill != b.skill ? a.skill < b.skill : a.copy < b.copy;
            });
        if (!replace && kept != old + CHAR_SKILL_HOTKEYS && kept->skill == slot.skill && kept->copy == slot.copy)
            slot = *kept;
        if (game) PreloadEffects(slot.skill);
    }
    BroadcastChanged(agent);
}

// The skill inventory.

void CharCliOnSkillsOwned(unsigned count, const uint32_t* words) {
    TBitArray* owned = Owned();
    // The message carries the full set, so the old bits are emptied and rebuilt word by word.
    owned->Trunc(0);
    // The windows look up each skill the player owns: one past the table names nothing.
    bool past = false;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned first = i * 32;
        // Keeps just the bits below SKILLS. If SKILLS were 70, words 0 and 1 would be kept whole,
        // word 2 would keep its low 6 bits (0x3F), and later words nothing. Full words have their
        // own case because shifting a 32-bit value by 32 is undefined.
        const uint32_t keep = first >= SKILLS ? 0 : SKILLS - first >= 32 ? ~0u : (1u << (SKILLS - first)) - 1;
        past |= (words[i] & ~keep) != 0;
        owned->Add(words[i] & keep);
    }
    if (past) LogMsgA(LOG_TYPE_ERROR, "CharCliOnSkillsOwned: skills past the table of %u dropped", SKILLS);
    owned->DropTrailingZeroWords();
    FrameBroadcastMsg(UI_MSG_SKILLS_UNLOCKED, nullptr, nullptr);
}

// Replaces the stored list completely, so a count of 0 leaves it empty.
void CharCliOnSkillInventoryBytes(unsigned count, const uint32_t* words) {
    TArray<uint32_t>& list = CharCliContextGet()->skillInventory.skillList;
    list.Trunc(0);
    for (unsigned i = 0; i < count; ++i)
        list.Add(words[i]);
}

// Here copies is the new total and not an increment. The message names the highest copy index, so
// a total of 3 sends 2. The limit keeps every copy index within the 16 bits that PendingKey
// allows.
void CharCliOnSkillCopiesAdd(SkillId skill, uint32_t copies) {
    if (!skill || skill >= SKILLS || !copies || copies >= SKILL_COPY_LIMIT) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnSkillCopiesAdd: skill %u copies %u", skill, copies);
        return;
    }
    BitArraySetBit(Owned(), skill);
    CopiesSet(skill, copies);
    Broadcast(UI_MSG_SKILL_COPIES, {skill, copies - 1, 0xFFFFFFFF});
}

// Zero removes the skill, one keeps only the owned bit, and a larger total also gets a count
// entry. CharCliSkillInventoryGetCopies reads a missing entry as one copy, so the first two cases
// drop any old entry.
void CharCliOnSkillCopiesSet(SkillId skill, uint32_t copies) {
    if (!skill || skill >= SKILLS || copies >= SKILL_COPY_LIMIT) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnSkillCopiesSet: skill %u copies %u", skill, copies);
        return;
    }
    if (!copies) {
        BitArrayClearBit(Owned(), skill);
        CopiesDrop(skill);
        return;
    }
    BitArraySetBit(Owned(), skill);
    if (copies == 1)
        CopiesDrop(skill);
    else
        CopiesSet(skill, copies);
}

void CharCliOnSkillRemove(SkillId skill) {
    // Ownership is read before the bit is cleared, as it decides below whether a skill without a
    // count entry had one copy or none.
    bool owned = BitArrayTestBit(Owned(), skill);
    BitArrayClearBit(Owned(), skill);
    unsigned index;
    uint32_t copies = 1;
    if (const SkillCopies* entry = CopiesFind(skill, &index)) {
        copies = entry->copies;
        CharCliContextGet()->skillInventory.inventoryCountSortArray.DeleteOrdered(index);
    } else if (!owned) {
        return;
    }
    // Sends one message per removed copy, from the highest index down: three copies give 2, 1, 0.
    for (uint32_t c = copies; c--;)
        Broadcast(UI_MSG_SKILL_COPY_CHANGED, {skill, c});
}

// Turns one copy of source into the first copy of target, in the inventory and then on the
// controlled character's bar. With three copies of source and sourceCopy 1, two copies remain, the
// slot with copy 1 becomes target copy 0, and the slot with copy 2 becomes copy 1.
void CharCliSkillCopyReplace(SkillId target, SkillId source, uint32_t sourceCopy) {
    uint32_t copies = CharCliSkillInventoryGetCopies(source);
    // A copy the inventory does not hold, or a target already held in copies, leaves the inventory to the
    // server's next inventory messages.
    if (target == source || (int)sourceCopy < 0 || sourceCopy >= copies || CopiesFind(target, nullptr) || !target ||
        target >= SKILLS) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliSkillCopyReplace: skill %u from %u copy %u", target, source, sourceCopy);
        return;
    }
    BitArraySetBit(Owned(), target);
    Broadcast(UI_MSG_SKILL_COPIES, {target, 0, 0xFFFFFFFF});
    // The count entry is kept only while more than one copy remains. From 3 it is set to 2, from 2
    // it is dropped and the owned bit stays, and from 1 the owned bit is cleared.
    if (copies > 2)
        CopiesSet(source, copies - 1);
    else if (copies == 2)
        CopiesDrop(source);
    else
        BitArrayClearBit(Owned(), source);
    Broadcast(UI_MSG_SKILL_COPY_CHANGED, {source, sourceCopy});
    if (HotKeyState* state = HotKeyStateFind(CharCliAgentGetControlled())) {
        for (HotKey& slot : state->hotKey) {
            // Later copies move down by one to close the gap; otherwise a slot would name a copy
            // index the inventory no longer has.
            if (slot.skill != source) continue;
            if (slot.copy == sourceCopy)
                slot = {0, 0, 0, target, 0};
            else if (slot.copy > sourceCopy)
                --slot.copy;
        }
        PreloadEffects(target);
        BroadcastChanged(state->agent);
    }
    // The skill number itself travels in the pointer argument, so a receiver must convert it back
    // and not dereference it.
    FrameBroadcastMsg(UI_MSG_SKILL_COPY_REPLACED, (const void*)(uintptr_t)target, nullptr);
}
