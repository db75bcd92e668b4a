/*
 * Keeps a record of each character's stats, level, professions, guild, team colour, pose and
 * status, in a table indexed by agent id. The CharData functions touch that record alone. The
 * CCharView methods change the record at once and, in most cases, queue an effect, so that the
 * view's visible copy follows only when ApplyEffect runs; a few setters write both copies
 * directly. The two copies go through the same clamping and rescaling helpers, which keeps their
 * arithmetic alike. Functions that create a record need the character services to exist, so their
 * callers test Running first.
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "AgentView/AvChar.h"
#include "AgentView/AvServices.h"
#include "Base/Rtl/Error.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"

namespace IAgentView {

// Both the first creation of a record and Reset copy this. Its stats start with full fractions, no
// movement and no maximum, so a stat reads as full until a value arrives.
static const CCharData kNewRecord = {0, {0, 0}, AV_LEVEL_NONE, 0, 0, 0, {{0, 0, 1, 1, 0}, {0, 0, 1, 1, 0}}, 0};

// Dereferences both pointers untested, so a caller must already know that s_av and its chars
// exist.
static CharDataTable& Table() {
    return s_av->chars->data;
}

// The character client may hear of players while the agent views are stopped: no record takes the change.
static bool Running() {
    return s_av && s_av->chars;
}

static void Broadcast(unsigned msgId, std::initializer_list<uint32_t> words) {
    CharBroadcast(msgId, words);
}

// The floor is the lower of the start value and 0, so a value already below zero is not lifted by
// a further loss: -0.2 with -0.1 stays -0.2 and gives a delta of 0. The delta is the change that
// really took place: 0.9 with 0.3 gives 1.0 and about 0.1.
float CharClampAdd(float a, float b, float* delta) {
    const float floor = std::min(a, 0.0f);
    const float result = std::clamp(a + b, floor, 1.0f);
    if (delta) *delta = result - a;
    return result;
}

// The two fractions move independently, each by its own rate in fractions per unit of elapsed
// time. A rate of zero skips the clamp as well, so an idle fraction keeps its exact value.
void CharStatAdvance(CharStat* stat, float elapsed) {
    if (stat->rateB != 0) stat->fractionB = CharClampAdd(stat->fractionB, stat->rateB * elapsed, nullptr);
    if (stat->rateA != 0) stat->fractionA = CharClampAdd(stat->fractionA, stat->rateA * elapsed, nullptr);
}

// The missing points stay the same: a raised maximum adds its gain to the points held.
void CharStatSetMaximum(CharStat* stat, uint32_t maximum) {
    // No maximum means there are no points to scale, and dividing by it below would fail; the stat
    // goes back to its starting state instead.
    if (!maximum) {
        *stat = {0, 0, 1, 1, 0};
        return;
    }
    // Without an old maximum there are no points to carry over, so the first maximum leaves
    // fractions and rates as they are.
    if (stat->maximum) {
        const float n = (float)maximum, o = (float)stat->maximum;
        // With 50 of 100 points and a new maximum of 120, the gain is 20 and the fraction becomes
        // 70/120. A drop to 80 gives 30/80. A drop larger than the points held makes the fraction
        // negative. Rates are scaled by old over new, so the points gained per unit of time stay
        // the same.
        auto rescale = [n, o](float* fraction, float* rate) {
            float gain = n - o;
            const float points = o * *fraction;
            // Keeps the result at or below 1 when the old fraction was above it: 110 points of 100
            // raised to 120 gain 10, not 20.
            if (gain > 0) gain = std::min(gain, n - points);
            *fraction = (points + gain) / n;
            *rate = *rate * o / n;
        };
        rescale(&stat->fractionB, &stat->rateB);
        rescale(&stat->fractionA, &stat->rateA);
    }
    // Stored last, because the rescaling still reads the old maximum.
    stat->maximum = maximum;
}

// The lower fraction wins, so raising one of them has no visible result while the other is below
// it.
static float Shown(const CharStat& stat) {
    return std::min(stat.fractionA, stat.fractionB);
}

// Looks up without creating. Null covers stopped services, an id past the end of the table and a
// slot that was never filled, so every caller has to test the result.
CCharData* CharDataFind(AgentId agent) {
    if (!Running()) return nullptr;
    CharDataTable& table = Table();
    return agent < table.records.Count() ? table.records[agent] : nullptr;
}

// Creates the record on first use, so the result is not null. The table stores pointers into a
// pool: growing it moves the pointers but not the records, and a record pointer held elsewhere
// stays good until CharDataShutdown.
CCharData* CharDataGet(AgentId agent) {
    CharDataTable& table = Table();
    if (agent >= table.records.Count()) {
        const unsigned old = table.records.Count();
        table.records.SetCount(agent + 1);
        // The slots between the old end and the new id belong to agents without a record; they
        // must be null, since the other functions take null to mean that.
        std::fill(table.records.Ptr() + old, table.records.Term(), nullptr);
    }
    if (agent >= table.records.Count()) FATAL("index < m_count");
    CCharData*& record = table.records[agent];
    if (!record) record = new (table.pool.Alloc(sizeof(CCharData), "IAgentView::CCharData")) CCharData(kNewRecord);
    return record;
}

// Carries reserved and pose over the copy; everything else, status and level included, returns to
// the start values. The record stays in place, so pointers to it remain usable.
static void Reset(CCharData* record) {
    const uint8_t reserved = record->reserved, pose = record->pose;
    *record = kNewRecord;
    record->reserved = reserved;
    record->pose = pose;
}

// The records go with the pool, so no pointer obtained from CharDataFind or CharDataGet may be
// used afterwards.
void CharDataShutdown() {
    CharDataTable& table = Table();
    table.records.Free();
    table.pool.FreeAll();
}

void CharDataAdvanceAll(float elapsed) {
    if (!s_av->chars) return;
    CharDataTable& table = Table();
    // Slot 0 is passed over, as are ids without a record. Only the records move here; the visible
    // copies catch up in ApplyReadyEffects.
    for (unsigned agent = 1; agent < table.records.Count(); ++agent) {
        if (CCharData* record = table.records[agent]) {
            CharStatAdvance(&record->stats[0], elapsed);
            CharStatAdvance(&record->stats[1], elapsed);
        }
    }
}

// Both stats stop where they are shown dead.
static void ClearForDeath(CCharData* record) {
    // Zeroing one of the two fractions is enough, as the shown value is the lower one; fractionA
    // and its rate keep running.
    for (CharStat& stat : record->stats) {
        stat.fractionB = 0;
        stat.rateB = 0;
    }
}

// Clears the stats each time a dead status is given, even if the record was dead already.
// ChangeStatus does so only on the step from alive to dead.
static void SetStatus(CCharData* record, uint32_t status) {
    record->status = status;
    if (status & CHAR_STATUS_DEAD) ClearForDeath(record);
}

static void ChangeStatus(CCharData* record, uint32_t status) {
    // Compares with the old status, so it must run before the new one is stored.
    if ((status & CHAR_STATUS_DEAD) && !(record->status & CHAR_STATUS_DEAD)) ClearForDeath(record);
    record->status = status;
}

static void CheckEnergy(unsigned stat) {
    if (stat != AV_CHAR_STAT_ENERGY) FATAL("stat == AV_CHAR_STAT_ENERGY");
}

// Starts from the shown value, not from fractionB. With fractionA 0.4 and fractionB 0.9, a change
// of 0.1 sets fractionB to 0.5 and returns 0.1, while the shown value stays at 0.4. Flag 0x2
// leaves the record alone and returns 0.
static float HealthChange(CCharData* record, float amount, uint32_t flags) {
    float delta = 0;
    CharStat& health = record->stats[AV_CHAR_STAT_HEALTH];
    if (!(flags & 0x2)) health.fractionB = CharClampAdd(Shown(health), amount, &delta);
    return delta;
}

static float StatChange(CCharData* record, unsigned stat, float amount) {
    float delta;
    CharStat& entry = record->stats[stat];
    entry.fractionB = CharClampAdd(Shown(entry), amount, &delta);
    return delta;
}

// Carries the bits, not the number, through the integer words of effects and messages: 1.0 becomes
// 0x3F800000. WordFloat is the way back.
static uint32_t FloatWord(float value) {
    return std::bit_cast<uint32_t>(value);
}

static float WordFloat(uint32_t word) {
    return std::bit_cast<float>(word);
}

// The module's forms for a bare agent id: the record only.

uint32_t CharDataGetStat(AgentId agent, unsigned stat, AvStatInfo* info) {
    const CCharData* record = CharDataFind(agent);
    if (!record) {
        *info = {1, 0, 0, 0, 0};
        return 0;
    }
    // The index is not checked; it must be one of the record's stats.
    const CharStat& entry = record->stats[stat];
    const bool dead = record->status & CHAR_STATUS_DEAD;
    *info = {dead ? 0 : std::clamp(Shown(entry), 0.0f, 1.0f), entry.maximum, dead ? 0 : entry.rateB,
             std::max(entry.fractionA, 0.0f), record->status};
    return record->status;
}

uint32_t CharDataGetLevel(AgentId agent) {
    const CCharData* record = CharDataFind(agent);
    return record ? record->level : (uint32_t)AV_LEVEL_NONE;
}

bool CharDataHasLevel(AgentId agent) {
    return CharDataGetLevel(agent) != AV_LEVEL_NONE;
}

uint32_t CharDataGetProfession(AgentId agent, unsigned slot) {
    const CCharData* record = CharDataFind(agent);
    return record ? record->professions[slot] : 0;
}

// An agent without a record gives 0, the same as one with no status bits set.
uint32_t CharDataGetStatus(AgentId agent) {
    const CCharData* record = CharDataFind(agent);
    return record ? record->status : 0;
}

void CharDataReset(AgentId agent) {
    if (!Running()) return;
    Reset(CharDataGet(agent));
}

void CharDataSetGuild(AgentId agent, uint32_t guild) {
    if (!Running()) return;
    CharDataGet(agent)->guild = (uint16_t)guild;
}

void CharDataSetLevel(AgentId agent, uint32_t level) {
    if (!Running()) return;
    // The record keeps the low eight bits, while the message below carries the whole value.
    CharDataGet(agent)->level = (uint8_t)level;
    Broadcast(UI_MSG_AGENT_LEVEL, {agent, level});
}

void CharDataSetProfessions(AgentId agent, uint32_t primary, uint32_t secondary) {
    if (!Running()) return;
    CCharData* record = CharDataGet(agent);
    record->professions[0] = (uint8_t)primary;
    record->professions[1] = (uint8_t)secondary;
    Broadcast(UI_MSG_AGENT_PROFESSIONS, {agent, primary, secondary});
}

void CharDataSetTeamColor(AgentId agent, uint32_t color) {
    if (!Running()) return;
    CharDataGet(agent)->teamColor = (uint8_t)color;
    AvSelectRefresh(agent);
}

void CharDataSetPose(AgentId agent, uint32_t pose) {
    if (!Running()) return;
    CharDataGet(agent)->pose = (uint8_t)pose;
}

void CharDataStatChange(AgentId agent, unsigned stat, float amount, uint32_t flags) {
    if (!Running()) return;
    // Flag 0x1 suppresses the change, and then no record is created either.
    if (!(flags & 0x1)) StatChange(CharDataGet(agent), stat, amount);
}

void CharDataHealthChange(AgentId agent, float amount, uint32_t flags) {
    if (!Running()) return;
    HealthChange(CharDataGet(agent), amount, flags);
}

void CharDataEnergyChange(AgentId agent, unsigned stat, float amount) {
    if (!Running()) return;
    CheckEnergy(stat);
    StatChange(CharDataGet(agent), stat, amount);
}

void CharDataStatSet(AgentId agent, unsigned stat, float fraction, float rate) {
    if (!Running()) return;
    CharStat& entry = CharDataGet(agent)->stats[stat];
    entry.fractionA = fraction;
    entry.rateA = rate;
}

void CharDataSetStatFraction(AgentId agent, unsigned stat, float value) {
    if (!Running()) return;
    CharDataGet(agent)->stats[stat].fractionB = value;
}

// Replaces the number alone: fractions and rates are not rescaled, unlike in QueueStatMax for a
// living character.
void CharDataSetStatMax(AgentId agent, unsigned stat, uint32_t maximum) {
    if (!Running()) return;
    CharDataGet(agent)->stats[stat].maximum = maximum;
}

void CharDataSetStatRate(AgentId agent, unsigned stat, float rate) {
    if (!Running()) return;
    CharDataGet(agent)->stats[stat].rateB = rate;
}

void CharDataSetStatus(AgentId agent, uint32_t status, bool notify) {
    if (!Running()) return;
    SetStatus(CharDataGet(agent), status);
    // The last word is the mask of bits reported as changed; here it names all the watched bits,
    // whatever the old status was.
    if (notify) Broadcast(UI_MSG_AGENT_STATE_FLAGS, {agent, status & CHAR_STATUS_WATCHED, CHAR_STATUS_WATCHED});
}

void CharDataChangeStatus(AgentId agent, uint32_t status, bool notify) {
    if (!Running()) return;
    CCharData* record = CharDataGet(agent);
    // Taken before ChangeStatus overwrites the old value. Changes outside the watched bits are
    // stored but not announced.
    const uint32_t changed = (status ^ record->status) & CHAR_STATUS_WATCHED;
    ChangeStatus(record, status);
    if (notify && changed) Broadcast(UI_MSG_AGENT_STATE_FLAGS, {agent, status & CHAR_STATUS_WATCHED, changed});
}

// The view's forms: the record at once, the shown copy when the effect is shown.

float CCharView::GetHealthFraction() const {
    return Shown(m_dataVisible.stats[AV_CHAR_STAT_HEALTH]);
}

uint32_t CCharView::GetProfession(unsigned slot) const {
    uint32_t profession = m_dataVisible.professions[slot];
    // Only the first slot falls back to the class's own profession, and only for classes with one
    // of these flags.
    if (!slot && !profession && (ClassInfo().classFlags & 0x2030)) profession = ClassInfo().profession;
    return profession;
}

// Stores the parameters in the order ApplyEffect reads them back, six at most. The effect joins
// the view's queue and, when a marked action is found, that action's list too; ApplyEffect frees
// it.
EffectChar* CCharView::QueueEffect(uint32_t code, std::initializer_list<uint32_t> params) {
    EffectChar* effect = AvEffectCharAlloc();
    effect->code = code;
    effect->agent = m_agent;
    ASSERT(params.size() <= 6);
    std::copy(params.begin(), params.end(), effect->params);
    m_effectQueue.Link(effect, LIST_LINK_BEFORE, nullptr);
    // It waits for the newest action of the marked kind on the marked character.
    const CharViews& views = *s_av->chars;
    const CCharView* marked = views.lastAgent ? CharViewFind(views.lastAgent) : nullptr;
    if (!marked) return effect;
    // Walks from the tail so that the newest matching action is taken. Without a match the effect
    // is tied to no action here.
    for (ActionChar* action = marked->m_actionQueue.Tail(); action; action = marked->m_actionQueue.Prev(action)) {
        if (action->code != views.lastCode) continue;
        effect->action = action;
        action->effects.Link(effect, LIST_LINK_BEFORE, nullptr);
        break;
    }
    return effect;
}

void CCharView::SetGuild(uint32_t guild, bool always) {
    const bool changed = m_charData->guild != guild;
    m_charData->guild = (uint16_t)guild;
    // The caller can force the refresh even when the guild is the same.
    if (changed || always) RefreshTeamColor();
}

void CCharView::SetLevel(uint32_t level) {
    m_charData->level = m_dataVisible.level = (uint8_t)level;
    Broadcast(UI_MSG_AGENT_LEVEL, {m_agent, level});
}

void CCharView::QueueLevel(uint32_t level) {
    // Only the record changes now; the visible level and the message wait for ShowLevel.
    m_charData->level = (uint8_t)level;
    QueueEffect(6, {level});
}

void CCharView::SetProfessions(uint32_t primary, uint32_t secondary) {
    m_charData->professions[0] = m_dataVisible.professions[0] = (uint8_t)primary;
    m_charData->professions[1] = m_dataVisible.professions[1] = (uint8_t)secondary;
    Broadcast(UI_MSG_AGENT_PROFESSIONS, {m_agent, primary, secondary});
}

void CCharView::SetTeamColor(uint32_t color) {
    const bool changed = m_charData->teamColor != color;
    m_charData->teamColor = (uint8_t)color;
    if (changed) RefreshTeamColor();
}

void CCharView::SetPose(uint32_t pose) {
    m_charData->pose = m_dataVisible.pose = (uint8_t)pose;
}

void CCharView::QueueHealthChange(AgentId source, float amount, uint32_t skill, uint32_t flags) {
    const float delta = HealthChange(m_charData, amount, flags);
    // Amount and delta both travel: with 0.1 left, an amount of -0.3 yields a delta of -0.1. The
    // number on screen uses the amount, the bar moves by the delta.
    QueueEffect(2, {source, FloatWord(amount), FloatWord(delta), skill, flags});
}

void CCharView::QueueEnergyChange(unsigned stat, float amount) {
    CheckEnergy(stat);
    StatChange(m_charData, stat, amount);
    QueueEffect(16, {stat, FloatWord(amount)});
}

void CCharView::QueueStatChange(AgentId source, unsigned stat, float amount, uint32_t a, uint32_t b) {
    const float delta = StatChange(m_charData, stat, amount);
    QueueEffect(11, {source, stat, FloatWord(amount), FloatWord(delta), a, b});
}

void CCharView::QueueStatSet(unsigned stat, float fraction, float rate) {
    m_charData->stats[stat].fractionA = fraction;
    m_charData->stats[stat].rateA = rate;
    QueueEffect(12, {stat, FloatWord(fraction), FloatWord(rate)});
}

void CCharView::SetStatFraction(unsigned stat, float value) {
    m_charData->stats[stat].fractionB = m_dataVisible.stats[stat].fractionB = value;
}

void CCharView::QueueStatMax(unsigned stat, uint32_t maximum) {
    CharStat& entry = m_charData->stats[stat];
    // Rescaling would give a dead character points: 0 of 100 raised to 120 would become 20 of 120.
    // So only the maximum is replaced.
    if (m_charFlags & CHAR_VIEW_DEAD)
        entry.maximum = maximum;
    else
        CharStatSetMaximum(&entry, maximum);
    // A first maximum is shown at once; when the effect later brings the same value, the rescaling
    // changes nothing.
    if (!m_dataVisible.stats[stat].maximum) m_dataVisible.stats[stat].maximum = maximum;
    if (!AvMapGetKind()) entry.fractionB = 1;
    QueueEffect(14, {stat, maximum});
}

void CCharView::QueueStatRate(unsigned stat, float rate) {
    m_charData->stats[stat].rateB = rate;
    QueueEffect(15, {stat, FloatWord(rate)});
}

void CCharView::QueueStatus(uint32_t status) {
    SetStatus(m_charData, status);
    QueueEffect(17, {status});
    const bool dead = status & CHAR_STATUS_DEAD;
    // The flag is flipped only when it disagrees with the new status, so a repeated status does
    // not realign the character.
    if (dead != !!(m_charFlags & CHAR_VIEW_DEAD)) {
        m_charFlags ^= CHAR_VIEW_DEAD;
        SetGroundAligned(dead);
    }
}

void CCharView::QueueStatusChange(uint32_t status) {
    ChangeStatus(m_charData, status);
    QueueEffect(18, {status});
}

void CCharView::SetCondition(uint32_t value) {
    // Drops the first waiting condition so that it cannot be shown after the newer one. The loop
    // ends right there, as a freed effect cannot be stepped from.
    for (EffectChar* effect = m_effectQueue.Head(); effect; effect = m_effectQueue.Next(effect)) {
        if (effect->code == 3) {
            AvEffectCharFree(effect);
            break;
        }
    }
    if (value) {
        QueueEffect(3, {value});
        return;
    }
    // Clearing is immediate, while a new condition waits its turn in the queue.
    m_condition = 0;
    Broadcast(UI_MSG_AGENT_CONDITION, {m_agent, 0});
}

// Brings one queued effect to the visible copy or the screen and then frees it, so the caller must
// not touch it afterwards. It must still be linked in the view's queue, and in its action's list
// if it has one, when its handler returns.
void CCharView::ApplyEffect(EffectChar* effect) {
    const uint32_t* p = effect->params;
    switch (effect->code) {
    case 0: ShowAura(p[0], p[1]); break;
    case 1: CharBroadcast(UI_MSG_CAMERA_LOOK_AT_AGENT, {FloatWord(16.0f), FloatWord(0.25f), m_agent}); break;
    case 2: ShowHealthChangeEffect(effect); break;
    case 3:
        m_condition = (uint8_t)p[0];
        Broadcast(UI_MSG_AGENT_CONDITION, {m_agent, p[0]});
        break;
    case 4:
    case 5: ShowStatFloater(effect->code, p); break;
    case 6: ShowLevel(p[0]); break;
    case 7: ShowAttackResult(effect); break;
    case 8:
        m_allegiance = (uint8_t)p[0];
        AvSelectRefresh(m_agent);
        ColorHealthBar();
        break;
    case 9: ShowEffectGhost(p[0], p[1]); break;
    case 10: ShowMapGhost(p); break;
    case 11: ShowStatChangeEffect(effect); break;
    case 12:
        m_dataVisible.stats[p[0]].fractionA = WordFloat(p[1]);
        m_dataVisible.stats[p[0]].rateA = WordFloat(p[2]);
        break;
    case 13: ShowFloatNumber(p[1], m_agent, 1); break;
    case 14:
        // Makes the same choice as QueueStatMax did for the record, so both copies end up with the
        // same kind of scaling.
        if (m_charFlags & CHAR_VIEW_DEAD)
            m_dataVisible.stats[p[0]].maximum = p[1];
        else
            CharStatSetMaximum(&m_dataVisible.stats[p[0]], p[1]);
        if (!AvMapGetKind()) m_dataVisible.stats[p[0]].fractionB = 1;
        break;
    case 15: m_dataVisible.stats[p[0]].rateB = WordFloat(p[1]); break;
    case 16: {
        CharStat& stat = m_dataVisible.stats[p[0]];
        // This effect carries no delta, so the amount is clamped afresh against the visible value.
        stat.fractionB = CharClampAdd(Shown(stat), WordFloat(p[1]), nullptr);
        break;
    }
    case 17:
    case 18: ApplyStatus(p[0]); break;
    case 19: ShowKnockDown(WordFloat(p[0])); break;
    default: ASSERT_SWITCH(effect->code);
    }
    if (effect->action && !effect->actionLink.IsLinked()) FATAL("effect->effectLink.IsLinked()");
    if (!effect->link.IsLinked()) FATAL("effect->queueLink.IsLinked()");
    AvEffectCharFree(effect);
}

} // namespace IAgentView
