/*
 * Chooses the animation code a character view plays and turns it into a sequence, a speed and
 * triggers. Starting an animation only records these and sets pending flags; ApplySequence later
 * passes the sequence to the model and arms the end trigger. AnimationEnded picks the follow-up
 * from the ended code, the movement, the stance and the status bits. ShowAttack fits a sequence to
 * the moment of the hit, by scaling it or by packing a delayed start into a trigger. The trigger
 * helpers at the end work on m_triggerList and the type bits in m_animFlags together.
 */
#include <cmath>

#include "AgentView/AvChar.h"
#include "AgentView/AvServices.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Engine/Frame/Frame.h"
#include "Mission/Cli/MissionCli.h"

namespace IAgentView {

namespace {

// Compared with the squared velocity, so the limit is 150 * 150.
constexpr float RUN_SPEED_SQ = 22500;    // 150 units a second
constexpr float SPRINT_SPEED_SQ = 99225; // 315
constexpr float OCTANT_EDGE = 0.92388f;  // cos 22.5 degrees
// Cosine of 67.5 degrees, the edge between the diagonal octants and the sideways ones.
constexpr float OCTANT_MIDDLE = 0.382683f;
constexpr uint32_t STATUS_POSED_MOVE = 0x8;
constexpr uint32_t STATUS_IDLE_0 = 0x4000;
constexpr uint32_t STATUS_IDLE_1 = 0x2000;
constexpr uint32_t CLASS_FLAG_ALTERNATE = 0x200;
constexpr uint32_t CLASS_FLAG_STANCE_IDLE = 0x8000;
// Indexed by pose number; ShowPose takes only 1 to 3, so entry 0 just fills the place.
constexpr uint32_t kPoseSequences[4] = {0, 0xB0C99972, 0xD5AA4667, 0x592F606E};

// Rows are paces, columns are octants with 0 ahead and 4 straight back. Columns 3 to 5 are the
// same in each row, so backward movement does not depend on pace.
const uint8_t kMovement[5][8] = {
    {29, 29, 29, 20, 18, 19, 29, 29}, // posed
    {30, 30, 26, 20, 18, 19, 25, 30}, // sprint
    {24, 28, 26, 20, 18, 19, 25, 27}, // run, relaxed
    {21, 23, 26, 20, 18, 19, 25, 22}, // run, stance
    {17, 17, 17, 20, 18, 19, 17, 17}, // walk
};

bool IsFinite(float value) {
    return std::isfinite(value);
}

} // namespace

void CCharView::PlayAnimation(unsigned code) {
    PlayAnimationTimed(code, HUGE_VALF);
}

// An infinite time means no target, and the sequence plays at speed 1. With no sequence found the
// code still takes effect, with index -1 and a duration of one second.
void CCharView::PlayAnimationTimed(unsigned code, float seconds) {
    const AnimChoice choice = AnimDataChooseSequence(ActiveAnimData(), m_animSet, code);
    StartAnimation(code, choice.sequence, choice.found ? choice.index : -1, seconds);
}

// Swaps the state bits of the previous code for those of the new one. The attacking bit is dropped
// as well, unless the new code's keptBits hold it.
void CCharView::StartAnimation(unsigned code, uint32_t sequence, int32_t index, float seconds) {
    if (code >= CHAR_ANIMATIONS) FATAL("animation < CHAR_ANIMATIONS");
    const CharAnimation& animation = kCharAnimations[code];
    const uint32_t set = animation.stateBits | animation.extraBits;
    uint32_t clear = animation.keptBits & CHAR_ANIM_FLAG_ATTACKING ? 0u : (uint32_t)CHAR_ANIM_FLAG_ATTACKING;
    if (m_animation != CHAR_ANIM_NONE) clear |= kCharAnimations[m_animation].stateBits;
    const uint32_t old = m_animFlags;
    m_animFlags = (m_animFlags & ~clear) | set;
    // Only a change of the emote bit touches the cue, so an emote that follows another leaves the
    // first cue running.
    if (IsPlayer() && ((old ^ m_animFlags) & CHAR_ANIM_FLAG_EMOTE)) {
        if (m_animFlags & CHAR_ANIM_FLAG_EMOTE)
            AvMusicCueAdd(m_agent, m_position, sequence);
        else
            AvMusicCueRemove(m_agent);
    }
    m_animation = (int32_t)code;
    StartSequence(sequence, index, seconds);
}

// Records the sequence for ApplySequence and does not touch the model itself.
void CCharView::StartSequence(uint32_t sequence, int32_t index, float seconds) {
    m_charFlags |= CHAR_VIEW_SEQ_NEW;
    // A repeat of the same index with the carry-on bit set is not given to the model again, so a
    // loop runs on undisturbed.
    if (index != m_seqIndex || !(m_animFlags & CHAR_ANIM_FLAG_CARRY_ON)) m_charFlags |= CHAR_VIEW_SEQ_APPLY;
    float speed = 1;
    m_seqDuration = 1;
    if (index >= 0 && m_model) {
        m_seqDuration = AvSeqDuration(m_model, index);
        // A 2 second sequence asked to last 4 seconds gets speed 0.5. A target of zero gives no
        // usable speed and ends in the range check below.
        if (seconds != HUGE_VALF) speed = m_seqDuration / seconds;
    }
    // Target times come from the server: a speed that is not a number is as bad as one above the limit.
    if (!(speed >= 0 && speed <= CHAR_SPEED_MAX)) {
        AvLogf(LOG_TYPE_ERROR, "Animation scale limit exceeded (agent %u, speed %g)", m_agent, (double)speed);
        speed = 1;
    }
    m_animSpeed = speed;
    m_seqIndex = index;
    m_seqId = sequence;
}

// Handles two pending flags: APPLY hands the sequence to the model, NEW renews the triggers that
// depend on it. Both are cleared at the end, so a second call without a new start does nothing.
void CCharView::ApplySequence() {
    const CharAnimation& animation = kCharAnimations[m_animation == CHAR_ANIM_NONE ? 2 : m_animation];
    uint32_t flags = animation.modelFlags;
    if (!(m_flags & AV_FLAG_MODEL_READY)) flags |= 2;
    if ((m_charFlags & CHAR_VIEW_SEQ_APPLY) && m_seqIndex != -1 && m_model)
        ModelSetSequenceIndex(m_model, (unsigned)m_seqIndex, flags);
    if (m_charFlags & CHAR_VIEW_SEQ_NEW) {
        if (flags & 4)
            m_animFlags &= ~CHAR_ANIM_FLAG_CARRY_ON;
        else
            m_animFlags |= CHAR_ANIM_FLAG_CARRY_ON;
        // Triggers left from the sequence before must go first, or they would fire during the new
        // one.
        if (m_animFlags & 0x40) CancelTriggers(3);
        if (m_animFlags & 0x80) CancelTriggers(10);
        // On a game map the key triggers serve party members, elsewhere only the local character.
        const bool counts = AvMapGetKind() == MISSION_MAP_GAME ? (m_charFlags & CHAR_VIEW_PARTY) != 0
                                                               : (m_charFlags & CHAR_VIEW_LOCAL) != 0;
        if (counts && m_model) {
            const float left = AvSeqKeyTime(m_model, m_seqIndex, 2);
            const float right = AvSeqKeyTime(m_model, m_seqIndex, 6);
            if (IsFinite(left)) CreateTrigger(left, 10, 0, 0);
            if (IsFinite(right)) CreateTrigger(right, 10, 1, 0);
        }
        // The delay is the real playing time: 2 seconds at speed 0.5 make 4. The code travels as
        // the parameter, which ties the end to the animation that armed it.
        CreateTrigger(m_seqDuration / m_animSpeed, 3, (uintptr_t)m_animation, 0);
    }
    m_charFlags &= ~(CHAR_VIEW_SEQ_APPLY | CHAR_VIEW_SEQ_NEW);
}

// Takes the octant of the velocity relative to the facing and the row for the pace. With facing
// (1, 0) and velocity (0, 200), d is 0 and side is true, giving octant 6; 40000 is a run, so the
// result is 25. A standing character gets a turn code or CHAR_ANIM_NONE.
unsigned CCharView::ChooseMovementAnimation() const {
    const float vx = m_velocity.x, vy = m_velocity.y;
    const float e = vx * vx + vy * vy;
    if (e == 0) {
        if (m_flags & AV_FLAG_TURN_LEFT) return 31;
        if (m_flags & AV_FLAG_TURN_RIGHT) return 32;
        return CHAR_ANIM_NONE;
    }
    const float length = sqrtf(e);
    const float ux = vx / length, uy = vy / length;
    const float d = ux * m_facing[0] + uy * m_facing[1];
    // The sign of the cross product tells the two sides of the facing apart, which the dot product
    // d cannot.
    const bool side = uy * m_facing[0] - m_facing[1] * ux >= 0;
    unsigned octant;
    if (d > OCTANT_EDGE)
        octant = 0;
    else if (d < -OCTANT_EDGE)
        octant = 4;
    else if (d > OCTANT_MIDDLE)
        octant = side ? 7 : 1;
    else if (d > -OCTANT_MIDDLE)
        octant = side ? 6 : 2;
    else
        octant = side ? 5 : 3;
    unsigned table;
    if (m_dataVisible.status & STATUS_POSED_MOVE)
        table = 0;
    else if (IsPlayer() && e >= SPRINT_SPEED_SQ)
        table = 1;
    else if (e >= RUN_SPEED_SQ)
        table = m_charFlags & CHAR_VIEW_STANCE ? 3 : 2;
    else
        table = 4;
    return kMovement[table][octant];
}

// Death outranks the status bits, and these outrank the stance. Classes with the stance idle flag
// act as if in stance one time in four.
unsigned CCharView::ChooseStanceIdle() const {
    if (m_charFlags & CHAR_VIEW_DEAD) return 61;
    if (m_dataVisible.status & STATUS_IDLE_0) return 0;
    if (m_dataVisible.status & STATUS_IDLE_1) return 1;
    if ((m_charFlags & CHAR_VIEW_STANCE) ||
        ((ClassInfo().classFlags & CLASS_FLAG_STANCE_IDLE) && (RandUnsigned() & 3) == 3))
        return (RandUnsigned() & 7) < 5 ? 7 : 3;
    return 2;
}

unsigned CCharView::ChooseIdle() const {
    if (m_charFlags & CHAR_VIEW_DEAD) return 61;
    const unsigned movement = ChooseMovementAnimation();
    return movement != (unsigned)CHAR_ANIM_NONE ? movement : ChooseStanceIdle();
}

// Maps the code that ended to what comes next; a code without a case leaves the view as it is.
void CCharView::AnimationEnded(unsigned code) {
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 57: PlayAnimation(code); break;
    case 3:
        if (m_charFlags & CHAR_VIEW_STANCE)
            PlayAnimation((RandUnsigned() & 7) < 5 ? 7 : 3);
        else
            PlayAnimation(ChooseStanceIdle());
        break;
    case 4:
    case 5:
    case 6:
    // Variations 4 to 7 fall back to their base idles 0 to 3, so 6 returns to 2.
    case 7: PlayAnimation(code - 4); break;
    case 8:
    case 9:
    case 10:
    case 11:
    case 14:
    case 15:
    case 16:
    case 33:
    case 34:
    case 55: PlayAnimation(ChooseIdle()); break;
    case 12:
    case 58:
    case 59: PlayAnimation(ChooseStanceIdle()); break;
    case 13:
    // Repeats the recorded sequence instead of choosing by code, since a named sequence cannot be
    // found again from code 60.
    case 60: StartAnimation(code, m_seqId, m_seqIndex, HUGE_VALF); break;
    case 17:
    case 18:
    case 19:
    case 20:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    // Movement loops renew only the sequence; m_animation and the state bits stay as they are.
    case 30: StartSequence(m_seqId, m_seqIndex, HUGE_VALF); break;
    case 35:
    case 36:
    case 37:
    case 38:
    case 39:
    // Replays the current animation, which need not be the code that ended.
    case 40: PlayAnimation((unsigned)m_animation); break;
    case 56:
        if (kCharAnimations[m_animation].priority <= 0x200 &&
            AnimDataChooseSequence(ActiveAnimData(), m_animSet, 57).found)
            PlayAnimation(57);
        break;
    case 62:
        // The loop ends only because freeing an action also takes it off the queue.
        while (ActionChar* action = m_actionQueue.Head())
            AvActionCharFree(action);
        if (IsCameraAgent()) FrameBroadcastMsg(UI_MSG_PLAYER_DEATH, nullptr, nullptr);
        if (m_shadow) AvShadowFadeOut(m_shadow, 5);
        break;
    default:
        if (code >= 41 && code <= 52) {
            // EnterStance comes first because ChooseIdle reads the character flags when it picks.
            EnterStance();
            PlayAnimation(ChooseIdle());
        }
        break;
    }
}

// Cancels the pending variation before arming another, so calls do not pile up. For a random value
// from 0 to 1, players wait 5 to 20 seconds, alternate classes 60 to 400 and others 5 to 15.
void CCharView::ArmIdleVariation() {
    CancelTrigger(9);
    if (AvIsCinematic()) return;
    const float r = RandFloat();
    float delay;
    if (IsPlayer())
        delay = 5 + 15 * r;
    else if (ClassInfo().classFlags & CLASS_FLAG_ALTERNATE)
        delay = 60 + 340 * r;
    else
        delay = 5 + 10 * r;
    CreateTrigger(delay, 9, 0, 0);
}

// Varies only the base idles 0, 1 and 2, then arms the next wait whether or not anything was
// played.
void CCharView::IdleVariation() {
    if (!AvIsCinematic()) {
        if (m_animation == 1) {
            PlayAnimation(5);
        } else if (m_animation == 0) {
            PlayAnimation(4);
        } else if (m_animation == 2) {
            const uint32_t idle =
                ClassInfo().classFlags & CLASS_FLAG_ALTERNATE ? AnimDataPickIdle(ActiveAnimData()) : SEQ_NONE;
            const int32_t index = idle != SEQ_NONE && m_model ? AvSeqPickVariant(m_model, idle, 0) : -1;
            if (index >= 0) {
                // Set directly because the sequence was picked by hand; code 12 returns to a
                // stance idle when it ends.
                m_animation = 12;
                StartSequence(idle, index, HUGE_VALF);
            } else {
                PlayAnimation(6);
            }
        }
    }
    ArmIdleVariation();
}

// A pose outside 1 to 3, or one the model has no variant for, falls back to the table's choice for
// code 16.
void CCharView::ShowPose() {
    m_charFlags |= CHAR_VIEW_POSE;
    const uint32_t pose = m_dataVisible.pose;
    const int32_t index = pose >= 1 && pose <= 3 && m_model ? AvSeqPickVariant(m_model, kPoseSequences[pose], 1) : -1;
    if (index >= 0) {
        m_animation = 16;
        StartSequence(kPoseSequences[pose], index, HUGE_VALF);
    } else {
        PlayAnimation(16);
    }
}

// Returns the sequence index once started, -1 if the model has no such variant, or the priority of
// the current animation if that is above 0x300 and blocks it. Code 60 repeats until
// EndNamedSequence, while 59 plays once and returns to idle.
int32_t CCharView::PlayNamedSequence(uint32_t sequence, bool loop, unsigned variant) {
    if (m_animation != CHAR_ANIM_NONE && kCharAnimations[m_animation].priority > 0x300)
        return (int32_t)kCharAnimations[m_animation].priority;
    const int32_t index = m_model ? AvSeqPickVariant(m_model, sequence, variant) : -1;
    if (index < 0) return -1;
    StartAnimation(loop ? 60 : 59, sequence, index, HUGE_VALF);
    return index;
}

void CCharView::EndNamedSequence() {
    if (m_animation != 60) return;
    if (m_charFlags & CHAR_VIEW_DEAD) {
        PlayAnimation(61);
        return;
    }
    const unsigned movement = ChooseMovementAnimation();
    PlayAnimation(movement != (unsigned)CHAR_ANIM_NONE ? movement : ChooseStanceIdle());
}

// Layer sequences go straight to the model and leave m_animation, its flags and its triggers
// alone.
void CCharView::PlayLayerSequence(uint32_t sequence, bool once) {
    if (m_model) ModelPlaySequence(m_model, sequence, 1, once ? 0x4 : 0xC);
}

void CCharView::StopLayerSequence(uint32_t sequence) {
    if (m_model) ModelStopSequence(m_model, sequence);
}

void CCharView::SetLayerSequencePosition(uint32_t sequence, float fraction) {
    if (m_model) ModelSetSequencePosition(m_model, sequence, fraction);
}

void CCharView::SetAttackTiming(float interval, float modifier) {
    if (interval == 0) FATAL("base");
    if (modifier == 0) FATAL("modifier");
    m_attackInterval = interval;
    m_attackModifier = modifier;
}

// Puts the hit at h, half of the duration or 0.4 of it for an alternate attack, and returns the
// playing time with h. Key time 1 of the sequence has to fall on that moment.
CCharView::AttackTiming CCharView::ShowAttack(unsigned code, uint32_t sequence, int32_t index, bool alternate,
                                              float duration, uint32_t streak, uint32_t style,
                                              uint8_t* projectileKind) {
    float k = m_model ? AvSeqKeyTime(m_model, index, 1) : HUGE_VALF;
    if (!IsFinite(k)) k = 0.001f;
    float r = HUGE_VALF;
    if (m_weaponType == 5 || m_weaponType == 28) *projectileKind = (uint8_t)style;
    if (m_weaponType == 5 && m_model) r = AvSeqKeyTime(m_model, index, 19);
    const float h = duration * (alternate ? 0.4f : 0.5f);
    const float b = h - 0.1f;
    float t = m_model ? AvSeqKeyTime(m_model, index, 21) : HUGE_VALF;
    if (!IsFinite(t) && alternate) t = duration * 0.3f + h;
    float seconds;
    // Too little time to wait, so the sequence starts now and is scaled. With h = 1 and k = 1.25
    // the scale is 0.8, and a 2.5 second sequence plays in 2. Infinite r and t stay infinite and
    // get no trigger.
    if (h <= k + 0.05f) {
        const float scale = h / k;
        seconds = AvSeqDuration(m_model, index) * scale;
        StartAnimation(code, sequence, index, seconds);
        r *= scale;
        t *= scale;
        if (streak && m_model) AddWeaponStreak(streak, h);
    } else {
        // Time is left over, so code 35 fills the wait. With h = 1 and k = 0.4 the attack starts
        // after 0.6 seconds at normal speed.
        const float w = h - k;
        r += w;
        t += w;
        PlayAnimation(35);
        // Code in bits 24 to 31, override mark in 23, streak in 16 to 22, index below. Code 41,
        // streak 3 and index 12 without an override give 0x2903000C. DelayedStart must unpack the
        // same layout.
        const uint32_t word =
            ((m_compositeOverride ? 0x80u : 0u) | code << 8 | (streak & 0x7F)) << 16 | ((uint32_t)index & 0xFFFF);
        CreateTrigger(w, 4, sequence, word);
        seconds = duration;
    }
    // For h = 1 these fire at 0.9, 0.95 and 1. A short attack can make the first ones negative,
    // and CreateTrigger then holds them at 0.
    CreateTrigger(b, 18, 0, 0);
    CreateTrigger(b + 0.05f, 8, 0, 0);
    CreateTrigger(h, 6, 0, 0);
    if (IsFinite(r)) CreateTrigger(r, 2, 0, 0);
    if (IsFinite(t)) {
        CreateTrigger(std::fmax(t - 0.05f, 0.0f), 18, 0, 0);
        CreateTrigger(t, 7, 0, 0);
    }
    return {seconds, h};
}

// The sequence was chosen for the model shown when it was queued: another model chooses again.
void CCharView::DelayedStart(const CTrigger* trigger, bool skill) {
    // A skill packs its word differently: the code is in bits 16 to 23 and the override mark in
    // bit 24, with no streak.
    const uint32_t word = trigger->m_param2;
    const uint32_t sequence = (uint32_t)trigger->m_param;
    const unsigned code = skill ? word >> 16 & 0xFF : word >> 24;
    const bool overridden = skill ? (word >> 24 & 1) != 0 : (word >> 23 & 1) != 0;
    int32_t index = sequence ? (int32_t)(word & 0xFFFF) : -1;
    if (code >= CHAR_ANIMATIONS) return;
    if (overridden != (m_compositeOverride != nullptr)) {
        PlayAnimation(code);
    } else {
        StartAnimation(code, sequence, index, HUGE_VALF);
    }
    const uint32_t streak = skill ? 0 : word >> 16 & 0x7F;
    // The streak lasts for what remains until the pending hit trigger, so it is left out once that
    // has passed.
    const CTrigger* hit = FindTrigger(6, true);
    if (streak && hit && hit->Time() > (float)s_av->triggers.clock && m_opacity)
        AddWeaponStreak(streak, (float)(hit->Time() - s_av->triggers.clock));
}

static uint32_t AnimBitsOf(uint32_t type) {
    return kTriggerTypes[type].flags;
}

// Triggers of agent 0 would find no view by their agent: they reach the global view through a callback.
static void FireGlobalTrigger(CTrigger* trigger) {
    s_av->chars->global->OnTrigger(trigger);
}

// Sets the type's bits in m_animFlags and links the trigger into the view's list, where the find
// and cancel methods look for it.
CTrigger* CCharView::CreateTrigger(float delay, uint32_t type, uintptr_t param, uint32_t param2) {
    // Delays follow the server's timings: one that is not a number or out of range is held in range.
    if (!(delay >= 0))
        delay = 0;
    else if (delay > CHAR_STEP_MAX)
        delay = CHAR_STEP_MAX;
    m_animFlags |= AnimBitsOf(type);
    CTrigger* trigger = m_agent ? AvTriggerCreateForAgent(type, delay, param, param2, m_agent)
                                : AvTriggerCreate(type, delay, param, param2, FireGlobalTrigger);
    m_triggerList.Link(trigger, LIST_LINK_BEFORE, nullptr);
    return trigger;
}

CTrigger* CCharView::FindTrigger(uint32_t type, bool live) const {
    for (CTrigger* trigger = m_triggerList.Head(); trigger; trigger = m_triggerList.Next(trigger)) {
        if (trigger->m_type == type && !(live && trigger->m_firing)) return trigger;
    }
    return nullptr;
}

// Cancels at most one trigger, the first that is neither firing nor holding actions. The type bits
// stay while another trigger of the type still waits.
void CCharView::CancelTrigger(uint32_t type) {
    for (CTrigger* trigger = m_triggerList.Head(); trigger; trigger = m_triggerList.Next(trigger)) {
        if (trigger->m_type != type || trigger->m_firing || trigger->m_actions.Head()) continue;
        AvTriggerCancel(trigger);
        break;
    }
    if (!FindTrigger(type, true)) m_animFlags &= ~AnimBitsOf(type);
}

void CCharView::CancelTriggers(uint32_t type) {
    bool kept = false;
    for (CTrigger *trigger = m_triggerList.Head(), *next; trigger; trigger = next) {
        // Read before the cancel, which may take the trigger out of the list.
        next = m_triggerList.Next(trigger);
        if (trigger->m_type != type || trigger->m_firing) continue;
        // A trigger that still has actions must fire for them, so it stays and keeps the type bits
        // set.
        if (trigger->m_actions.Head())
            kept = true;
        else
            AvTriggerCancel(trigger);
    }
    if (!kept) m_animFlags &= ~AnimBitsOf(type);
}

// An idle restarts in a new animation set; any other code carries on and the set applies from the next one.
void CCharView::PlayIdleInSet() {
    if (m_animation != 2 && m_animation != 3) return;
    unsigned code = 61;
    if (!(m_charFlags & CHAR_VIEW_DEAD)) {
        code = ChooseMovementAnimation();
        if (code == (unsigned)CHAR_ANIM_NONE) code = ChooseStanceIdle();
    }
    PlayAnimation(code);
}

} // namespace IAgentView
