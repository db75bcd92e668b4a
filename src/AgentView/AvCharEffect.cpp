/*
 * Shows queued effects as numbers, sounds, ghosts and animations, and brings a view's visible data
 * up to its record. ShowActionEffects releases what waits on an action, applying a view's queue
 * strictly from the head; ApplyReadyEffects then continues up to the next effect tied to an
 * action. Both go through ApplyEffect, which calls the Show methods here. A blow runs on the
 * victim's view first and then on the attacker's, which sends its impact back to the victim.
 * Ghosts are created, filled in and then submitted.
 */
#include <bit>
#include <cmath>

#include "AgentView/AvChar.h"
#include "AgentView/AvObject.h"
#include "AgentView/AvServices.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Const/ConstStore.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCli.h"

namespace IAgentView {

namespace {

// The same bit that makes HealthChange leave the record alone; ShowHealthChange uses it to choose
// the healing colour.
constexpr uint32_t FLAG_HEAL = 0x2;
constexpr uint32_t FLAG_FATAL = 0x10000;      // the hit impact shows no reaction
constexpr uint32_t FLAG_PRE_HIT = 0x20000;    // the impact was shown at the pre-hit
constexpr uint32_t FLAG_NO_IMPACT = 0x40000;  // no impact sound
constexpr uint32_t FLAG_ITEM_SOUND = 0x80000; // the impact sounds as the item type of the word
constexpr float HIT_FLASH_SECONDS = 0.15f;
constexpr float AURA_SCALE = 0.071428575f; // 1/14 of the radius
constexpr uint32_t FILE_LEVEL_UP = 0x010024E5;
constexpr uint32_t FILE_HURT = 0x010024DD;
constexpr uint32_t FILE_HEAL = 0x010024E0;
// Indexed by the kind given to ShowHitGhost: 0 for an ordinary blow, 1 for attack result 0, 2 for
// a heavy blow.
constexpr uint32_t kHitGhosts[3] = {0x010024D3, 0x01045A74, 0x01013DCA};
// Picked with three random bits, so repeats act as weights: slot 2 has three chances in eight,
// slot 3 has two, and slots 4, 5 and 6 have one each.
constexpr unsigned kBodySlots[8] = {2, 2, 2, 3, 3, 4, 5, 6};

float Shown(const CharStat& stat) {
    return std::fmin(stat.fractionA, stat.fractionB);
}

float WordFloat(uint32_t word) {
    return std::bit_cast<float>(word);
}

} // namespace

// Each pass takes the action's first effect and shows everything in front of it in its view's
// queue as well, even effects tied to other actions, so that a view's changes appear in the order
// they were queued.
void ShowActionEffects(ActionChar* action) {
    while (EffectChar* effect = action->effects.Head()) {
        // An effect with agent 0 belongs to the global view. If no view is found there is nothing
        // to show it on, and freeing it lets the loop move on.
        CCharView* view = effect->agent ? CharViewFind(effect->agent) : s_av->chars->global;
        if (!view) {
            AvEffectCharFree(effect);
            continue;
        }
        // A death among the effects before it: the blow that caused it shows no reaction.
        EffectChar* health = nullptr;
        bool death = false;
        for (EffectChar* e = view->m_effectQueue.Head(); e && e != effect; e = view->m_effectQueue.Next(e)) {
            // Keeps the last health change found; the death may stand before or after it in the
            // queue.
            if (e->code == 2) health = e;
            death |= e->code == 19 || (e->code == 18 && (e->params[0] & CHAR_STATUS_DEAD));
        }
        if (death && health) health->params[4] |= FLAG_FATAL;
        for (;;) {
            EffectChar* head = view->m_effectQueue.Head();
            // Compared before ApplyEffect, which frees the head.
            const bool last = head == effect;
            view->ApplyEffect(head);
            if (last) break;
        }
        view->ApplyReadyEffects();
    }
}

void CCharView::ApplyReadyEffects() {
    while (EffectChar* effect = m_effectQueue.Head()) {
        // An effect tied to an action blocks everything behind it, including effects that wait for
        // nothing, and the record must not be copied while changes are still pending.
        if (effect->action) return;
        ApplyEffect(effect);
    }
    // Everything shown: what is shown meets the record (changes without effects, such as regeneration).
    if (!m_charData) return;
    for (unsigned stat : {AV_CHAR_STAT_ENERGY, AV_CHAR_STAT_HEALTH})
        m_dataVisible.stats[stat].fractionB = Shown(m_charData->stats[stat]);
}

void CCharView::StartHitFlash() {
    // While the flag is set a further blow starts no second flash, so the model effect and the
    // trigger are not doubled.
    if (!ManagerIsActive() || (m_charFlags & CHAR_VIEW_HIT_FLASH)) return;
    m_charFlags |= CHAR_VIEW_HIT_FLASH;
    if (m_model) ModelAddEffect(m_model, 8);
    CreateTrigger(HIT_FLASH_SECONDS, 13, 0, 0);
}

// Draws a number only if this character or the source is the local one, or if an observer's camera
// is on this character. The bar at the end moves in every case except death.
void CCharView::ShowHealthChange(AgentId source, float amount, float delta, uint32_t skill, uint32_t flags) {
    const bool observer = IsCameraAgent() && MissionCliIsObserver();
    const CCharView* from = source ? CharViewFind(source) : nullptr;
    if ((m_charFlags & CHAR_VIEW_LOCAL) || observer || (from && (from->m_charFlags & CHAR_VIEW_LOCAL))) {
        // The amount is a fraction of the visible maximum: 480 with -0.1 gives -48 points.
        const int32_t points = (int32_t)lroundf((float)m_dataVisible.stats[AV_CHAR_STAT_HEALTH].maximum * amount);
        const uint32_t color = flags & FLAG_HEAL ? 0xFF00FFFF : observer || m_allegiance != 3 ? 0xFFFF8080 : 0xFFFFFF00;
        // Zero points count as positive only with the heal flag; otherwise a blow that rounds to
        // nothing is still reported as damage of 0.
        const bool positive = points > 0 || (points == 0 && (flags & FLAG_HEAL));
        if (!positive && (observer || color == 0xFFFF8080))
            CharBroadcast(UI_MSG_AGENT_DAMAGE, {(uint32_t)-points, skill});
        // A character with no opacity gets no floating number; its own side's losses are sent as a
        // message instead.
        if (!m_opacity) {
            if (!observer && color == 0xFFFF8080) CharBroadcast(UI_MSG_HEALTH_CHANGE_TEXT, {color, 1});
        } else if (skill) {
            ShowSkillNumber(skill, (uint32_t)points, source, 0);
        } else {
            ShowFloatNumber((uint32_t)points, source, 0);
        }
    }
    CharStat& health = m_dataVisible.stats[AV_CHAR_STAT_HEALTH];
    // Uses the clamped delta, not the amount, to follow what happened to the record. A dead
    // character's bar is left alone.
    if (!(m_dataVisible.status & CHAR_STATUS_DEAD)) health.fractionB = CharClampAdd(Shown(health), delta, nullptr);
}

// Shows the number and the bar, then the victim's flash and voice, and last the attacker's part,
// which needs an action whose agent still has a view.
void CCharView::ShowHealthChangeEffect(const EffectChar* effect) {
    const uint32_t* p = effect->params;
    const float amount = WordFloat(p[1]);
    uint32_t flags = p[4];
    // With the heal flag set, the record did not change and the delta is 0, so neither number nor
    // bar is touched here.
    if (!(flags & FLAG_HEAL)) {
        // The server calls it damage; the client shows what it does.
        if (amount > 0) {
            AvLogf(LOG_TYPE_ERROR, "Damage of %g to agent %u is positive: shown as healing", (double)amount, m_agent);
            ShowHealthChange(p[0], amount, WordFloat(p[2]), p[3], (flags & 1) | FLAG_HEAL);
        } else {
            ShowHealthChange(p[0], amount, WordFloat(p[2]), p[3], flags & 1);
        }
    }
    StartHitFlash();
    EnterStance();
    // The threshold grows with the loss: -0.1 gives 0.2 and -0.5 gives 1. A gain gives a negative
    // threshold.
    if (amount != 0 && RandFloat() < -2 * amount) {
        // A loss below a quarter gives kind 2, from a quarter up to just under a half kind 3, and
        // from a half kind 4.
        const unsigned kind = amount > -0.25f ? 2 : amount > -0.5f ? 3 : 4;
        AvSoundPlayModelSound(m_model, kind, m_position, IsCameraAgent());
    }
    const ActionChar* action = effect->action;
    CCharView* attacker = action ? CharViewFind(action->agent) : nullptr;
    if (!attacker) return;
    attacker->EnterStance();
    // The negations turn the masked bits into plain truth values; the timer restarts only if
    // exactly one of the two is in the party.
    if (!(attacker->m_charFlags & CHAR_VIEW_PARTY) != !(m_charFlags & CHAR_VIEW_PARTY)) AvMusicResetTimer();
    uint32_t impact = flags, word = 0;
    if (action->code == 22) impact |= FLAG_NO_IMPACT;
    if (action->code == 12) {
        impact |= FLAG_ITEM_SOUND;
        word = action->params[1];
    }
    // A blow whose impact was shown at the pre-hit must not sound and flinch twice.
    if (!(flags & FLAG_PRE_HIT)) attacker->ShowHitImpact(m_agent, impact, word);
}

// Runs on the attacker, with view as the victim. The word matters only together with the item
// sound flag; otherwise the attacker's own attack sound is used.
void CCharView::ShowHitImpact(AgentId victim, uint32_t flags, uint32_t word) {
    CCharView* view = CharViewFind(victim);
    if (!view) return;
    const uint32_t delay = IsCameraAgent() && (m_animSet == 4 || m_animSet == 7 || m_animSet == 8) ? 2000 : 0;
    // Reads the record, not the visible copy, so the sound can already know of a death that has
    // not been shown yet.
    const bool fatal = view->m_charData && Shown(view->m_charData->stats[AV_CHAR_STAT_HEALTH]) <= 0;
    const uint32_t kind = flags & FLAG_ITEM_SOUND ? AvSoundWeaponKind(word) : m_attackSound;
    const bool heavy = flags & 1;
    if (!(flags & FLAG_NO_IMPACT)) {
        const uint32_t material = view->GetSlotSoundFlags(kBodySlots[RandUnsigned() & 7]);
        const bool loud = IsCameraAgent() || view->IsCameraAgent();
        AvSoundPlayImpact(m_model, kind, material, view->m_position, (float)delay, heavy, fatal, loud);
    }
    view->ShowHitGhost(m_agent, heavy ? 2 : 0);
    // Stops only the flinch; the sound and the ghost have been made by now.
    if ((flags & FLAG_FATAL) || (view->m_animFlags & CHAR_ANIM_FLAG_KNOCKED) || (view->m_charFlags & CHAR_VIEW_DEAD))
        return;
    const AnimChoice reaction =
        AnimDataChooseSequence(view->ActiveAnimData(), view->m_animSet, view->m_dataVisible.status & 0x4000 ? 54 : 53);
    if (!reaction.found || !view->m_model) return;
    if (heavy)
        ModelSetSequenceBlend(view->m_model, (unsigned)reaction.index, 0, 0.4f, 0.1f, 0.3f, 0.7f);
    else
        ModelSetSequenceBlend(view->m_model, (unsigned)reaction.index, 0, 0.25f, 0.05f, 0.2f, 0.5f);
}

// Places the ghost on the side facing the other agent, half of m_size[1][0] from the centre. With
// that size 2 and the other agent 3 and 4 units away, the shift is 0.6 and 0.8. Without the other
// agent it stays at the centre.
void CCharView::ShowHitGhost(AgentId other, unsigned kind) {
    Vec3 at = m_position;
    const CAgentView* view = ManagerFindAgent(other);
    if (view) {
        const float dx = view->m_position.x - at.x, dy = view->m_position.y - at.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        // Two agents on the same spot have no direction, and the division would fail.
        if (length > 0) {
            at.x += dx / length * m_size[1][0] * 0.5f;
            at.y += dy / length * m_size[1][0] * 0.5f;
        }
    }
    at.z -= 0.45f * m_size[1][1]; // altitudes grow downwards
    PendingGhost* ghost = CreatePendingGhost(kHitGhosts[kind], 0, 0, 0x8);
    ghost->position = at;
    if (IsCameraAgent() || (view && view->m_agent == s_av->manager.cameraAgent)) ghost->ghostFlags = 4;
    SubmitPendingGhost(ghost);
}

// Spreads a fall (56) and a rise (58) over the given seconds. An animation of higher priority is
// not interrupted.
void CCharView::ShowKnockDown(float seconds) {
    if (m_animation != CHAR_ANIM_NONE && kCharAnimations[m_animation].priority > 0x201) return;
    const AnimChoice fall = AnimDataChooseSequence(ActiveAnimData(), m_animSet, 56);
    const AnimChoice up = AnimDataChooseSequence(ActiveAnimData(), m_animSet, 58);
    // Without both sequences and a model no durations can be combined, so the rise alone is
    // stretched over the whole time.
    if (!fall.found || !up.found || !m_model) {
        PlayAnimationTimed(58, seconds);
        return;
    }
    float f = AvSeqDuration(m_model, fall.index), g = AvSeqDuration(m_model, up.index);
    // Shrinks both parts alike if they do not fit: 1.5 and 2.5 in 2 seconds become 0.75 and 1.25.
    // If they fit, the spare time is spent between fall and rise.
    if (f + g > seconds) {
        const float scale = seconds / (f + g);
        f *= scale;
        g *= scale;
    }
    // A character already down does not fall again; its pending trigger is dropped so that the
    // earlier rise does not come too soon.
    if (m_animation == 56 || m_animation == 57)
        CancelTrigger(19);
    else
        StartAnimation(56, fall.sequence, fall.index, f);
    // The rise starts so that it ends with the given time. Its length travels as float bits in the
    // trigger's parameter, and KnockDownEnded turns them back.
    CreateTrigger(seconds - g, 19, std::bit_cast<uint32_t>(g), 0);
}

// Does nothing if the character is no longer knocked down or something of higher priority has
// taken over since the trigger was set.
void CCharView::KnockDownEnded(const CTrigger* trigger) {
    if (!(m_animFlags & CHAR_ANIM_FLAG_KNOCKED) ||
        (m_animation != CHAR_ANIM_NONE && kCharAnimations[m_animation].priority >= 0x202))
        return;
    if (AnimDataChooseSequence(ActiveAnimData(), m_animSet, 58).found)
        PlayAnimationTimed(58, std::bit_cast<float>((uint32_t)trigger->m_param));
    else
        PlayAnimation(ChooseStanceIdle());
}

void CCharView::ShowAttackResult(const EffectChar* effect) {
    static const uint32_t texts[6] = {471, 473, 475, 476, 478, 480};
    const uint32_t result = effect->params[1];
    EnterStance();
    const ActionChar* action = effect->action;
    if (CCharView* attacker = action ? CharViewFind(action->agent) : nullptr) {
        attacker->EnterStance();
        const bool loud = IsCameraAgent() || attacker->IsCameraAgent();
        const uint32_t material = GetSlotSoundFlags(kBodySlots[RandUnsigned() & 7]);
        AvSoundPlayEvent(attacker->m_attackSound, material, result, m_position, loud);
        if (result == 0) ShowHitGhost(attacker->m_agent, 1);
    }
    // The zero test keeps an effect without a source from matching when there is no player agent.
    // Results of 5 and above share the last text.
    if (effect->params[0] && effect->params[0] == ManagerGetPlayerAgent())
        ShowFloatText(TextEncodeId(texts[result < 5 ? result : 5]), 0xFFFFFF00, 9, 2);
}

void CCharView::ShowStatChangeEffect(const EffectChar* effect) {
    const uint32_t* p = effect->params;
    const float amount = WordFloat(p[2]), delta = WordFloat(p[3]);
    const CAgentView* source = p[0] ? ManagerFindAgent(p[0]) : nullptr;
    // Energy gets its bar and a ghost but no number. The low bit of p[5] holds back the bar alone.
    if (p[1] == AV_CHAR_STAT_ENERGY) {
        CharStat& energy = m_dataVisible.stats[AV_CHAR_STAT_ENERGY];
        if (!(p[5] & 1)) energy.fractionB = CharClampAdd(Shown(energy), delta, nullptr);
        PendingGhost* ghost = CreatePendingGhost(FILE_HEAL, 0, 0, 0x6);
        ghost->ghostFlags = IsCameraAgent() ? 4 : 0;
        SubmitPendingGhost(ghost);
        return;
    }
    uint32_t file = 0, kind = 0;
    if (amount < 0) {
        file = FILE_HURT;
        EnterStance();
        StartHitFlash();
    } else if (amount > 0) {
        file = FILE_HEAL;
        kind = FLAG_HEAL;
    }
    // Called for a zero amount too, which then returns below without a ghost.
    if (!(p[5] & 1)) ShowHealthChange(p[0], amount, delta, p[4], kind);
    if (!file) return;
    PendingGhost* ghost = CreatePendingGhost(file, 0, 0, 0x6);
    if (IsCameraAgent() || (source && source->m_agent == s_av->manager.cameraAgent)) ghost->ghostFlags = 4;
    SubmitPendingGhost(ghost);
}

void CCharView::ShowLevel(uint32_t level) {
    m_dataVisible.level = (uint8_t)level;
    PendingGhost* ghost = CreatePendingGhost(FILE_LEVEL_UP, 0, 0, 0);
    ghost->ghostFlags = IsCameraAgent() ? 5 : 1;
    SubmitPendingGhost(ghost);
    // The message that QueueLevel held back goes out now, together with the visible change.
    CharBroadcast(UI_MSG_AGENT_LEVEL, {m_agent, level});
}

void CCharView::ShowAura(uint32_t key, uint32_t aura) {
    // Aura 0 means removal: the key names the attachment that an earlier call made.
    if (!aura) {
        DetachLinkObject(1, key);
        return;
    }
    const ConstAura* record = ConstAuraGetData(aura);
    if (!record) {
        AvLogf(LOG_TYPE_ERROR, "Aura %u of agent %u is unknown", aura, m_agent);
        return;
    }
    // The model is scaled to the character: a size of 28 gives a scale of about 2.
    AttachLinkObjectId(1, key, record->fileId, m_size[1][0] * AURA_SCALE, 0);
}

void CCharView::ShowEffectGhost(AgentId target, uint32_t effect) {
    const ConstEffect* record = ConstEffectGetData(effect);
    if (!record) return;
    PendingGhost* ghost = CreatePendingGhost(
        record->altFileId && MissionCliUseAltContent() ? record->altFileId : record->fileId, 0, 0, 0x1);
    ghost->modelFlags = m_charFlags & CHAR_VIEW_CAMERA ? 8 : 0;
    ghost->target = target;
    SubmitPendingGhost(ghost);
}

// Code 4 has its number in params[0] and keeps the default colour. Code 5 has a colour index there
// and its number in params[1]; an index past the table gives white.
void CCharView::ShowStatFloater(uint32_t code, const uint32_t* params) {
    uint32_t color = 0xFF00FF00;
    if (code == 5) {
        static constexpr uint32_t kColors[] = {0xFF0000FF, 0xFFFF0000, 0xFFFADC46, 0xFF7D6E96};
        color = params[0] < 4 ? kColors[params[0]] : 0xFFFFFFFF;
    }
    ShowFloater(2, TextEncode(code == 4 ? 1149 : 1150, 1, params[code == 4 ? 0 : 1], 0), &color, 8, 0);
}

// Unpacks params[4]: the low 16 bits are the plane, the next 8 a number passed on as a float, the
// top 8 the team colour. 0x03100002 gives plane 2, 16.0 and colour 3.
void CCharView::ShowMapGhost(const uint32_t* params) {
    const ConstEffect* record = ConstEffectGetData(params[1]);
    if (!record) return;
    const float x = std::bit_cast<float>(params[2]);
    const float y = std::bit_cast<float>(params[3]);
    const unsigned plane = params[4] & 0xFFFF;
    PendingGhost* ghost =
        CreatePendingGhost(record->altFileId && MissionCliUseAltContent() ? record->altFileId : record->fileId, 0,
                           (float)((params[4] >> 16) & 0xFF), 0x8);
    // The effect brings only x, y and the plane, so the altitude is looked up on the map.
    ghost->position = {x, y, AvMapGetAltitude({{x, y}, plane}, 5)};
    ghost->teamColor = params[4] >> 24;
    SubmitPendingGhost(ghost);
}

} // namespace IAgentView
