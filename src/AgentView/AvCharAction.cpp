/*
 * Turns queued character actions into animations, ghosts, projectiles and interface messages.
 * QueueAction puts an action on its view's queue and on a list shared by the views;
 * ScheduleActions, driven by the trigger clock, has ProcessActions dispatch from the head. Hits,
 * attack ends and impacts are not shown at once: they move to a sideline and hang on a trigger,
 * and OnHit, OnAttackEnd or OnArrival later shows their effects and frees them. While a hit or end
 * is held, the blocked flag stops the rest of the queue. Callbacks placed on the shared list run
 * once every action ahead of them has left it.
 */
#include <bit>
#include <cmath>
#include <cstring>

#include "AgentView/AvChar.h"
#include "AgentView/AvObject.h"
#include "AgentView/AvServices.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Composite/Composite.h"
#include "Const/ConstSkill.h"
#include "Const/ConstStore.h"
#include "Engine/Frame/Frame.h"
#include "Mission/Cli/MissionCli.h"

namespace IAgentView {

namespace {

// These bits let ProcessActions recognise, without dispatching, the actions that may join a hold
// already in place. They must agree with the trigger types that Dispatch picks for the same codes.
enum : uint32_t {
    ACTION_HOLD_HIT = 0x1,
    ACTION_HOLD_END = 0x2,
    ACTION_PRE_HIT = 0x4, // held on the pre-hit rather than the hit
};
// Indexed by action code. Codes 0 and 17 (0x5) wait on trigger 8, codes 11 and 22 (0x1) on trigger
// 6, codes 1 and 18 (0x2) on trigger 7.
constexpr uint32_t kActionProps[ACTION_CODES] = {0x5, 0x2, 0, 0x8, 0,   0, 0, 0,   0,   0, 0, 0x1, 0, 0,
                                                 0,   0,   0, 0x5, 0x2, 0, 0, 0x8, 0x1, 0, 0, 0x8, 0, 0};
// Codes that carry the effects queued next, and those that leave the last-action registers alone.
constexpr uint32_t MARKING_CODES = 1u << 0 | 1u << 1 | 1u << 11 | 1u << 12 | 1u << 17 | 1u << 18 | 1u << 22;
constexpr uint32_t KEEPING_CODES = 1u << 2 | 1u << 19 | 1u << 24;

// ProcessActions dispatches at most this many heads in one call, which also ends the loop if the
// queue keeps refilling.
constexpr unsigned PROCESS_PASSES = 500;
constexpr unsigned FLUSH_PASSES = 100;
// Ages are in seconds of the trigger clock. Catching up starts when the head is 2 s old and goes
// on until it is younger than 0.05 s, so a view does not slip in and out of it around one
// threshold.
constexpr float CATCH_UP_AGE = 2;
constexpr float CAUGHT_UP_AGE = 0.05f;
constexpr float BLOCK_SECONDS = 6;
constexpr uint32_t FILE_INTERRUPTED = 0x010057CE;
constexpr uint32_t SKILL_NO_EFFECT = 2077;
constexpr uint32_t POINT_LAUNCH = 0xAFF10225;
constexpr uint32_t POINT_HAND = 0x5F19EA9B;
constexpr uint32_t SEQ_DANCE = 0x43394F1D;
constexpr uint32_t SEQ_DANCE_PLAIN = 0x31939CBB;
// Bits of an emote's second parameter. ShowEmote also tests 0x1, 0x2 and 0x4 there, by number, for
// the props and the dance ghost.
enum : uint32_t {
    EMOTE_NO_RESTART = 0x8,
    EMOTE_LOOP = 0x10,
};

CharViews& Views() {
    return *s_av->chars;
}

float Clock() {
    return (float)s_av->triggers.clock;
}

// Codes 41 to 44 are the ones ShowAttackAction chooses from. Code 45, which ShowSkillUse plays, is
// left out because StopAttack tests it separately for skills.
bool IsAttackAnimation(int32_t animation) {
    return (animation >= 41 && animation <= 44) || animation == 35;
}

// The file of an effect record, the alternate one while the alternate content is shown.
uint32_t EffectFile(uint32_t effect) {
    // An unknown effect gives 0, which LaunchProjectile takes as "no projectile to draw".
    const ConstEffect* record = ConstEffectGetData(effect);
    if (!record) return 0;
    return record->altFileId && MissionCliUseAltContent() ? record->altFileId : record->fileId;
}

} // namespace

// The receiver gets four words whatever the caller passes; missing ones are zero. More than four
// would overrun the payload, hence the assertion before the copy.
void CharBroadcast(unsigned msgId, std::initializer_list<uint32_t> words) {
    uint32_t payload[4] = {};
    ASSERT(words.size() <= 4);
    std::copy(words.begin(), words.end(), payload);
    FrameBroadcastMsg(msgId, payload, nullptr);
}

// The action goes to the tail of two lists: the view's queue, which decides when it is dispatched,
// and the shared list, which decides when callbacks queued behind it may run. The caller fills in
// the parameters afterwards, so nothing may dispatch the action before then.
ActionChar* CCharView::QueueAction(uint32_t code) {
    CharViews& views = Views();
    ActionChar* action = AvActionCharAlloc();
    action->code = code;
    action->agent = m_agent;
    action->time = Clock();
    m_actionQueue.Link(action, LIST_LINK_BEFORE, nullptr);
    views.actions.Link(action, LIST_LINK_BEFORE, nullptr);
    // The shift needs codes below 32; there are 28. Code 12 records itself and its agent, code 24
    // leaves the registers as they were, and code 9 clears them. Clearing only zeroes lastAgent,
    // so lastCode means nothing while lastAgent is 0.
    if (MARKING_CODES >> code & 1) {
        views.lastCode = code;
        views.lastAgent = m_agent;
    } else if (!(KEEPING_CODES >> code & 1)) {
        views.lastAgent = 0;
    }
    return action;
}

void CCharView::QueueAttack(AgentId target, bool secondKind) {
    ActionChar* action = QueueAction(3);
    action->params[0] = target;
    action->params[2] = secondKind;
    // alternateNext is shared by the views and good for one use: the next attack or skill use
    // queued takes it, whichever view that is on, and clears it.
    action->params[3] = Views().alternateNext;
    Views().alternateNext = false;
}

void CCharView::QueueSkillUse(uint32_t code, AgentId target, uint32_t skill) {
    ActionChar* action = QueueAction(code);
    action->params[0] = target;
    // Code 25 keeps the skill id in the second parameter, where ShowSkillCast reads it, and leaves
    // alternateNext for a later attack. For other codes the id goes in the third, where
    // ShowSkillUse looks.
    if (code == 25) {
        action->params[1] = skill;
        return;
    }
    action->params[2] = skill;
    action->params[3] = Views().alternateNext;
    Views().alternateNext = false;
}

// Runs the callback after everything queued so far, on any view, has left the shared list; with an
// empty list it runs before this function returns. The code 16 action is linked to the shared list
// alone, so no view ever dispatches it.
void CharViewQueueCallback(AvCallbackProc callback) {
    CharViews& views = Views();
    if (!views.actions.Head()) {
        callback();
        return;
    }
    ActionChar* action = AvActionCharAlloc();
    action->code = 16;
    action->time = Clock();
    // The pointer is stored as raw bytes across the first two parameter words, which is room for
    // 64 bits.
    static_assert(sizeof callback <= 2 * sizeof(uint32_t));
    memcpy(action->params, &callback, sizeof callback);
    views.actions.Link(action, LIST_LINK_BEFORE, nullptr);
}

// Runs the callbacks that have reached the front and stops at the first real action. It has to
// follow each removal from the shared list, or a callback whose turn has come would stay there
// until some other action leaves.
void CharViewDropGlobalActions() {
    CharViews& views = Views();
    while (ActionChar* head = views.actions.Head()) {
        if (head->code != 16) break;
        AvCallbackProc callback;
        memcpy(&callback, head->params, sizeof callback);
        // Freed first: the callback may queue or remove actions itself.
        AvActionCharFree(head);
        callback();
    }
}

// The usual end of an action. Callbacks may run in here, so neither the action nor pointers into
// its parameters may be used afterwards.
void CCharView::RemoveAction(ActionChar* action) {
    AvActionCharFree(action);
    CharViewDropGlobalActions();
}

// Both queues use the same link, so linking to the sideline takes the action off the main queue.
// With leaveGlobal false it keeps its place on the shared list and callbacks behind it wait until
// it is shown; with true they no longer wait for it.
void CCharView::MoveToSideline(ActionChar* action, bool leaveGlobal) {
    if (!action->link.IsLinked()) FATAL("action->queueLink.IsLinked()");
    m_actionSidelineQueue.Link(action, LIST_LINK_BEFORE, nullptr);
    if (!leaveGlobal) return;
    if (!action->sequenceLink.IsLinked()) FATAL("action->sequenceLink.IsLinked()");
    action->sequenceLink.Unlink();
    CharViewDropGlobalActions();
}

// Parks the action until a trigger of this type fires. Without a live one, a trigger with no delay
// is made, so that a hit whose attack was never shown still gets its moment. The blocked flag then
// keeps later actions from overtaking it.
void CCharView::HoldOnTrigger(ActionChar* action, uint32_t type) {
    CTrigger* trigger = FindTrigger(type, true);
    if (!trigger) trigger = CreateTrigger(0, type, 0, 0);
    trigger->m_actions.Link(action, LIST_LINK_BEFORE, nullptr);
    EnterStance();
    MoveToSideline(action, false);
    m_animFlags |= CHAR_ANIM_FLAG_BLOCKED;
}

// Does not test the blocked flag before the first dispatch; callers do that or fire the triggers
// first. Dispatch must free or sideline the head each time, otherwise the same action would come
// round again.
void CCharView::ProcessActions() {
    unsigned passes = 0;
    while (ActionChar* head = m_actionQueue.Head()) {
        // A burst from the server is worked off over several frames.
        if (++passes > PROCESS_PASSES) {
            AvLogf(LOG_TYPE_ERROR, "ProcessActions: agent %u has more than %u actions; the rest wait a frame", m_agent,
                   PROCESS_PASSES);
            return;
        }
        Dispatch(head);
        if (!(m_animFlags & CHAR_ANIM_FLAG_BLOCKED)) continue;
        // Actions right behind the held one that also wait for a moment join it now, up to the
        // first that does not. With codes 0, 1, 3 queued, 0 waits on trigger 8, 1 on trigger 7,
        // and the new attack 3 stays until the block is lifted.
        while (ActionChar* next = m_actionQueue.Head()) {
            const uint32_t props = kActionProps[next->code];
            if (props & ACTION_HOLD_HIT)
                HoldOnTrigger(next, props & ACTION_PRE_HIT ? 8 : 6);
            else if (props & ACTION_HOLD_END)
                HoldOnTrigger(next, 7);
            else
                break;
        }
        return;
    }
}

void CCharView::ScheduleActions() {
    // A pending death takes over: no queued action is started while it lasts.
    if (m_charFlags & CHAR_VIEW_DEATH_PENDING) {
        DeathPass();
        return;
    }
    ActionChar* head = m_actionQueue.Head();
    if (!head) return;
    const float clock = Clock();
    if (m_animFlags & CHAR_ANIM_FLAG_BLOCKED) {
        // A hold normally ends when its trigger fires. If the head has still waited more than 6 s,
        // the flag is dropped so that a lost trigger cannot stall the character for good.
        if (!(clock - head->time > BLOCK_SECONDS)) return;
        AvLogf(LOG_TYPE_ERROR, "ActionChar queue congestion");
        m_animFlags &= ~CHAR_ANIM_FLAG_BLOCKED;
    }
    if (clock - head->time < CATCH_UP_AGE) {
        ProcessActions();
        return;
    }
    // Far behind: the moments still to come are shown now.
    while ((head = m_actionQueue.Head()) && clock - head->time >= CAUGHT_UP_AGE) {
        FireOrCancelTriggers(false);
        ProcessActions();
    }
}

// The triggers present now, in list order; those made meanwhile wait. Flushing cancels the types that do not fire
// on a flush.
void CCharView::FireOrCancelTriggers(bool flush) {
    unsigned count = 0;
    for (CTrigger* trigger = m_triggerList.Head(); trigger; trigger = m_triggerList.Next(trigger))
        ++count;
    // Each round searches from the head again because a handler may remove other triggers, which
    // would leave a saved next pointer dangling. Triggers whose handler is still running are
    // skipped, so a call from within a handler does not fire them twice.
    while (count--) {
        CTrigger* trigger = m_triggerList.Head();
        while (trigger && trigger->m_firing)
            trigger = m_triggerList.Next(trigger);
        if (!trigger) return;
        if (!flush || (kTriggerTypes[trigger->m_type].flushFires & 1))
            AvTriggerFire(trigger);
        else
            AvTriggerCancel(trigger);
    }
}

// Brings the view to rest at once: triggers and actions are worked off in turns, since each can
// produce more of the other. Whatever is left after the passes is freed or cancelled, and the view
// ends unblocked with its queues empty.
void CCharView::FlushActions() {
    if (!(m_animFlags & CHAR_ANIM_FLAG_BLOCKED)) ProcessActions();
    auto live = [this] {
        for (CTrigger* trigger = m_triggerList.Head(); trigger; trigger = m_triggerList.Next(trigger))
            if (!trigger->m_firing) return true;
        return false;
    };
    unsigned passes = 0;
    while (live() || m_actionQueue.Head()) {
        // Moments that keep making moments: what is left is cancelled below.
        if (++passes > FLUSH_PASSES) {
            AvLogf(LOG_TYPE_ERROR, "FlushActions: agent %u still busy after %u passes", m_agent, FLUSH_PASSES);
            break;
        }
        FireOrCancelTriggers(true);
        ProcessActions();
    }
    FireOrCancelTriggers(true);
    while (ActionChar* action = m_actionSidelineQueue.Head())
        RemoveAction(action);
    while (ActionChar* action = m_actionQueue.Head())
        RemoveAction(action);
    while (CTrigger* trigger = m_triggerList.Head())
        AvTriggerCancel(trigger);
    m_animFlags &= ~CHAR_ANIM_FLAG_BLOCKED;
}

// Each case must end with the action freed or moved to the sideline, since ProcessActions takes
// whatever is at the head next. Codes without a case, such as 16, must not reach a view's queue.
void CCharView::Dispatch(ActionChar* action) {
    const uint32_t* p = action->params;
    switch (action->code) {
    case 0:
    case 17: HoldOnTrigger(action, 8); break;
    case 11:
    case 22: HoldOnTrigger(action, 6); break;
    case 1:
    case 18: HoldOnTrigger(action, 7); break;
    case 2: StopAttack(action, false); break;
    case 3: ShowAttackAction(action); break;
    case 5: ShowEmote(action); break;
    case 6: ShowProfessionEmote(action); break;
    case 7: {
        static const uint32_t files[] = {0x010234BF, 0x010234C2, 0x01025410, 0x01026C2A, 0x01054B12};
        // One file for each step of three, clamped at both ends: values up to 5 give index 0, 6
        // gives 1, 12 to 14 give 3, and 15 or more give 4.
        const int32_t index = ((int32_t)p[1] - 3) / 3;
        ShowEmoteGhost(action, files, index < 1 ? 0 : index > 3 ? 4 : (unsigned)index);
        break;
    }
    case 8: {
        static const uint32_t files[] = {0x010548C7, 0x010548D2, 0x010548DD, 0x010548E0, 0x010548E3, 0x010548E6,
                                         0x010548E9, 0x010548EC, 0x010548EF, 0x010548F2, 0x010548F5, 0x010548F8};
        // Counts from 1: a value of 1 picks the first file and 12 or more the last. Zero shows
        // nothing, not even the animation.
        if (p[1])
            ShowEmoteGhost(action, files, (p[1] > 12 ? 12 : p[1]) - 1);
        else
            RemoveAction(action);
        break;
    }
    case 9:
        EquipItem(p[0], p[1]);
        RemoveAction(action);
        break;
    case 12: {
        // An impact leaves the shared list and does not block, so a long flight holds up neither
        // callbacks nor the view's next actions.
        MoveToSideline(action, true);
        CTrigger* arrival = nullptr;
        for (CTrigger* trigger = m_triggerList.Head(); trigger && !arrival; trigger = m_triggerList.Next(trigger))
            if (trigger->m_type == 14 && !trigger->m_firing && trigger->m_param == p[0]) arrival = trigger;
        // LaunchProjectile makes a trigger of type 14 with the same key, and the impact joins it
        // if it is live here. Otherwise a trigger without delay lets the effects show anyway.
        if (!arrival) arrival = CreateTrigger(0, 14, p[0], 0);
        arrival->m_actions.Link(action, LIST_LINK_BEFORE, nullptr);
        break;
    }
    case 13:
        if (m_animation == CHAR_ANIM_NONE || kCharAnimations[m_animation].priority < kCharAnimations[33].priority) {
            PlayAnimation(33);
            // Read after PlayAnimation, which starts the sequence being measured. Key times are
            // for normal speed: a key at 0.8 s played at speed 2 is reached after 0.4 s. Without a
            // model or key, the trigger has no delay.
            const float key = m_model ? AvSeqKeyTime(m_model, m_seqIndex, 1) : HUGE_VALF;
            CreateTrigger(std::isfinite(key) ? key / m_animSpeed : 0, 16, 0, 0);
        }
        RemoveAction(action);
        break;
    case 15:
        // The changed shape takes the agent's composite geometry.
        if (m_composite) CompositeApplyAgentGeometry(m_composite, m_agent);
        RemoveAction(action);
        break;
    case 19: StopAttack(action, true); break;
    case 21: ShowSkillUse(action); break;
    case 23: ShowSkillInterrupt(action); break;
    case 24:
        // Overrides the activation time of the next cast shown, on whichever view. Infinity stands
        // for "none"; a cast uses it up, and a stop or interrupt discards it.
        Views().pendingSkillTime = std::bit_cast<float>(p[0]);
        RemoveAction(action);
        break;
    case 25: ShowSkillCast(action); break;
    case 27:
        HideWeapon(p[0]);
        RemoveAction(action);
        break;
    default: FATAL("No valid case for switch variable 'action->code'");
    }
}

// Calls off an attack, or a skill shown like one: its triggers are cancelled first so that no hit
// follows.
void CCharView::StopAttack(ActionChar* action, bool skill) {
    DetachLinkObject(0, 0);
    Views().pendingSkillTime = HUGE_VALF;
    if (m_animFlags & 0x100) CancelTrigger(4);
    for (uint32_t type : {2u, 18u, 8u, 6u, 7u})
        CancelTrigger(type);
    // Only the attack's own animation is replaced by the idle. If something else, such as a cast,
    // plays by now, it carries on.
    if (skill ? m_animation == 45 : IsAttackAnimation(m_animation)) PlayAnimation(ChooseIdle());
    if (skill) {
        AddGhost(FILE_INTERRUPTED, 0);
        // Sent while m_skillId still holds the skill; it is cleared below.
        CharBroadcast(UI_MSG_SKILL_INTERRUPTED, {m_agent, m_skillId});
    }
    RemoveAction(action);
    m_skillId = 0;
    m_projectileKind = 0;
}

// The server's attack timing reaches the view with message 53; an attack before it takes one second.
static void CheckedTiming(AgentId agent, float* interval, float* modifier) {
    // Written so that NaN fails too. One bad value replaces both, since interval and modifier are
    // only meaningful as a pair.
    if (*interval > 0 && *modifier > 0 && std::isfinite(*interval) && std::isfinite(*modifier)) return;
    AvLogf(LOG_TYPE_ERROR, "Attack of agent %u without an attack timing: 1 s at factor 1", agent);
    *interval = 1;
    *modifier = 1;
}

void CCharView::ShowAttackAction(ActionChar* action) {
    float interval = m_attackInterval, modifier = m_attackModifier;
    CheckedTiming(m_agent, &interval, &modifier);
    const bool alternate = action->params[3] != 0;
    // First match wins: alternate, second kind, then the follow-up to an attack still in progress,
    // else the plain attack.
    const unsigned code = alternate ? 42 : action->params[2] ? 43 : m_animFlags & CHAR_ANIM_FLAG_ATTACKING ? 44 : 41;
    const AnimChoice choice = AnimDataChooseSequence(ActiveAnimData(), m_animSet, code);
    // With an interval of 2 s and a modifier of 0.75 the attack takes 1.5 s; the alternate one
    // takes 1.875 s.
    const float duration = modifier * interval * (alternate ? 1.25f : 1);
    const uint32_t status = m_dataVisible.status;
    const uint32_t k = status >> 16 & 0xFF;
    uint32_t streak = 1, style = 2;
    // Status bits 16 to 23 choose the streak before the weapon is considered: 6 to 14 become 13 to
    // 21, and 15 becomes 12. Only when they give nothing, and bits 24 to 30 hold 2, does the
    // weapon type decide.
    if (k >= 6 && k <= 14) {
        streak = style = action->params[1] = k + 7;
    } else if (k == 15) {
        streak = style = action->params[1] = 12;
    } else if ((status >> 24 & 0x7F) == 2) {
        if (m_weaponType == 27) {
            streak = 10;
        } else if (m_weaponType == 36) {
            streak = style = action->params[1] = 10;
        } else if (m_weaponType == 35) {
            streak = 9;
        }
        if (m_weaponType == 15) streak = 11;
    }
    // ShowAttack may change the kind through the pointer. The result is kept in m_projectileKind
    // because this action is freed long before LaunchProjectile needs it.
    uint8_t kind = (uint8_t)action->params[1];
    ShowAttack(code, choice.sequence, choice.found ? choice.index : -1, alternate, duration, streak, style, &kind);
    action->params[1] = kind;
    m_projectileKind = kind;
    if (CCharView* target = CharViewFind(action->params[0])) target->EnterStance();
    RemoveAction(action);
}

// The ghost appears even when the model lacks the sequence; only the animation is skipped. The
// index must lie within the caller's table, which both callers ensure by clamping.
void CCharView::ShowEmoteGhost(const ActionChar* action, const uint32_t* files, unsigned index) {
    const int32_t model = m_model ? AvSeqPickVariant(m_model, action->params[0], 0) : -1;
    if (model >= 0) StartAnimation(12, action->params[0], model, HUGE_VALF);
    AddGhost(files[index], 0);
    RemoveAction(const_cast<ActionChar*>(action));
}

void CCharView::ShowEmote(ActionChar* action) {
    uint32_t sequence = action->params[0];
    const uint32_t flags = action->params[1], variant = action->params[2];
    // Emotes give way: while an animation of priority above 0x20 plays, the emote is dropped
    // rather than postponed.
    if (m_animation != CHAR_ANIM_NONE && kCharAnimations[m_animation].priority > 0x20) {
        RemoveAction(action);
        return;
    }
    const unsigned code = flags & EMOTE_LOOP ? 13 : 12;
    // A repeated request for the loop already playing is ignored, so the loop does not jump back
    // to its start.
    if ((flags & EMOTE_LOOP) && (flags & EMOTE_NO_RESTART) && sequence == m_seqId) {
        RemoveAction(action);
        return;
    }
    if (!(flags & EMOTE_NO_RESTART)) {
        RemoveDanceGhost(m_agent);
        if (flags & EMOTE_LOOP) m_charFlags |= CHAR_VIEW_SEQ_APPLY;
    }
    const bool overridden = m_compositeOverride != nullptr;
    if (sequence == SEQ_DANCE) {
        const uint32_t profession = GetProfession(0);
        const bool alt = m_charFlags & CHAR_VIEW_ALT_BODY;
        bool shown = false;
        // The special dance needs a partner ghost or a prop that fits the profession.
        // FindDanceGhost keeps a repeated emote from adding a second ghost.
        if ((flags & 0x2) && (profession == 7 || profession == 8) && !overridden) {
            if (!FindDanceGhost(m_agent)) {
                const uint32_t file =
                    profession == 7 ? (alt ? 0x0102F5A7 : 0x0102F5A2) : (alt ? 0x0102F5A9 : 0x0102F5A8);
                char16_t name[FILE_ID_PATH_CHARS];
                FileIdToPath(file, name);
                AvGhost* ghost = AvGhostCreateFromFile(name, SEQ_DANCE, HUGE_VALF, m_position, GHOST_FLAG_NO_PRELOAD);
                if (ghost) {
                    AvGhostSetFacing(ghost, m_facing);
                    AddDanceGhost(m_agent, ghost);
                    m_charFlags |= CHAR_VIEW_DANCE_GHOST;
                }
            }
            shown = true;
        } else if ((flags & 0x4) && (profession == 9 || profession == 10)) {
            if (!overridden && !(m_charFlags & CHAR_VIEW_EMOTE_PROP)) {
                AttachLinkObjectId(1, 0, profession == 9 ? 0x01042D73 : 0x01042D6E, 1, 3);
                m_charFlags |= CHAR_VIEW_EMOTE_PROP;
                shown = true;
            }
        }
        // If neither the ghost branch was taken nor a prop attached, the plain dance replaces the
        // special one. The test below sees the replaced sequence, so flag 0x1 can still give a
        // plain dance its prop.
        if (!shown) sequence = SEQ_DANCE_PLAIN;
    }
    // CHAR_VIEW_EMOTE_PROP covers both kinds of prop, so a character holds one at a time.
    // Professions outside the table use entry 0.
    if ((flags & 0x1) && sequence != SEQ_DANCE && !overridden && !(m_charFlags & CHAR_VIEW_EMOTE_PROP)) {
        static const uint32_t props[11] = {0x0102388B, 0x0102388C, 0x0102388D, 0x0102388B, 0x0102388A, 0x01023887,
                                           0x0102AFE9, 0x0102AFE8, 0x0102AFEE, 0x0104374D, 0x0104374C};
        const uint32_t profession = ClassInfo().profession;
        AttachLinkObjectId(5, 0, props[profession < 11 ? profession : 0], 1, 3);
        m_charFlags |= CHAR_VIEW_EMOTE_PROP;
    }
    const int32_t index = m_model ? AvSeqPickVariant(m_model, sequence, variant) : -1;
    if (index < 0)
        PlayAnimation(ChooseIdle());
    else
        StartAnimation(code, sequence, index, HUGE_VALF);
    RemoveAction(action);
}

// Rows are professions, with row 0 for those beyond the table; column 0 is for the alternate body,
// column 1 for the other. The ghost in the second parameter does not depend on the sequence being
// found.
void CCharView::ShowProfessionEmote(ActionChar* action) {
    static const uint32_t sequences[11][2] = {
        {0x3730E023, 0x3730E023}, {0x3730E013, 0x3730E023}, {0x3730E013, 0x3730E013}, {0x4EF90442, 0x51A96BA6},
        {0x352AB742, 0x3730E013}, {0x4FA342D5, 0x352AB742}, {0x51A96BB6, 0x3730E013}, {0x3730E015, 0x352AB742},
        {0x3730E015, 0x3730E015}, {0xD18C4B39, 0xD18C4B3A}, {0xD559E6F2, 0xD559E6F2}};
    const uint32_t profession = ClassInfo().profession;
    const uint32_t sequence = sequences[profession < 11 ? profession : 0][m_charFlags & CHAR_VIEW_ALT_BODY ? 0 : 1];
    const int32_t index = m_model ? AvSeqPickVariant(m_model, sequence, 0) : -1;
    if (index >= 0) StartAnimation(12, sequence, index, HUGE_VALF);
    if (action->params[1]) AddGhost(action->params[1] == 1 ? 0x010565AA : 0x010565AD, 0);
    RemoveAction(action);
}

// The effect ghosts that using or casting a skill shows on the caster.
void CCharView::ShowSkillGhosts(const SkillData* skill) {
    // The activation time chooses between the two files: 1 s takes effect 1587, 1.5 s or more
    // takes 1588. Characters that are not players show it only with one of the class bits 0x30.
    if (skill->type == 27 && (IsPlayer() || (ClassInfo().classFlags & 0x30)))
        AddGhost(EffectFile(skill->activation < 1.5f ? 1587 : 1588), 0);
    // An effect id of 0 or from SKILL_NO_EFFECT up means the skill has no ghost of its own.
    if (skill->effect[0] && skill->effect[0] < SKILL_NO_EFFECT) AddGhost(EffectFile(skill->effect[0]), 0);
    if (skill->type == 14) AddGhost(EffectFile(620), 0);
}

// The sequence a skill names for itself when the model has it, else the animation code's own.
AnimChoice CCharView::SkillSequence(const SkillData* skill, unsigned code) {
    // anim1 is preferred to anim2. An id of 0 or a missing model counts as not found, and the
    // fallback then depends on the animation set.
    for (uint32_t sequence : {skill->anim1, skill->anim2}) {
        const int32_t index = sequence && m_model ? AvSeqPickVariant(m_model, sequence, 0) : -1;
        if (index >= 0) return {true, sequence, index};
    }
    return AnimDataChooseSequence(ActiveAnimData(), m_animSet, code);
}

// Guards the table lookup against ids out of range. On null the callers drop the action and leave
// m_skillId alone.
static const SkillData* CheckedSkill(AgentId agent, uint32_t skill) {
    if (skill < SKILLS) return ConstSkillGetData(skill);
    AvLogf(LOG_TYPE_ERROR, "Skill %u of agent %u is unknown", skill, agent);
    return nullptr;
}

// Shows a skill performed as an attack: the sequence is looked up as for attack 41 or 42 but
// played under code 45, by which StopAttack recognises it.
void CCharView::ShowSkillUse(ActionChar* action) {
    const uint32_t id = action->params[2];
    const SkillData* skill = CheckedSkill(m_agent, id);
    if (!skill) {
        RemoveAction(action);
        return;
    }
    m_skillId = (uint16_t)id;
    ShowSkillGhosts(skill);
    const bool alternate = action->params[3] != 0;
    const AnimChoice choice = SkillSequence(skill, alternate ? 42 : 41);
    // A skill without an activation time takes as long as a normal attack.
    float interval = skill->activation ? skill->activation : m_attackInterval, modifier = m_attackModifier;
    CheckedTiming(m_agent, &interval, &modifier);
    const float duration = interval * modifier * (alternate ? 1.25f : 1);
    uint8_t kind = (uint8_t)action->params[1];
    const CCharView::AttackTiming timing =
        ShowAttack(45, choice.sequence, choice.found ? choice.index : -1, alternate, duration, skill->animGroup,
                   skill->animGroup ? skill->animGroup : 2, &kind);
    action->params[1] = kind;
    m_projectileKind = kind;
    if (CCharView* target = CharViewFind(action->params[0])) target->EnterStance();
    // Skills of type 14 report the timing of the swing just started, so the interface matches the
    // animation; others report their activation time for both values.
    const float hit = skill->type == 14 ? timing.hitTime : skill->activation;
    const float length = skill->type == 14 ? timing.seconds : skill->activation;
    CharBroadcast(UI_MSG_SKILL_WARMUP, {m_agent, id, std::bit_cast<uint32_t>(hit), std::bit_cast<uint32_t>(length)});
    RemoveAction(action);
}

// Shows a cast so that key 1 of the cast sequence falls at the activation time a, when the hit
// trigger fires. A long cast begins with a warm-up animation, a short one is fitted to the time,
// and one below 0.1 s has no animation.
void CCharView::ShowSkillCast(ActionChar* action) {
    const uint32_t id = action->params[1];
    const SkillData* skill = CheckedSkill(m_agent, id);
    if (!skill) {
        RemoveAction(action);
        return;
    }
    m_skillId = (uint16_t)id;
    float a = skill->activation;
    CharViews& views = Views();
    if (std::isfinite(views.pendingSkillTime)) {
        a = views.pendingSkillTime;
        // Used once: without the reset the next cast of any character would take this time as
        // well.
        views.pendingSkillTime = HUGE_VALF;
    }
    if (!std::isfinite(a)) a = 0;
    ShowSkillGhosts(skill);
    float k = 0;
    if (a < 0.1f) {
        CreateTrigger(a, 6, 0, 0);
    } else {
        const bool self = !action->params[0] || action->params[0] == m_agent;
        unsigned cast, warmUp;
        // With flag 0x100 the skill type picks the animations. Otherwise the time does: up to
        // 0.667 s one code for all targets, up to 1.5 s a single cast code, beyond that a separate
        // warm-up. No target counts as casting on oneself.
        if (skill->flags & 0x100) {
            cast = skill->type == 22 ? 46 : 47;
            warmUp = skill->type == 22 ? 38 : 39;
        } else if (a <= 0.667f) {
            cast = warmUp = 52;
        } else if (a <= 1.5f) {
            cast = self ? 50 : 51;
            warmUp = cast;
        } else {
            cast = self ? 48 : 49;
            warmUp = self ? 36 : 37;
        }
        const AnimChoice choice = SkillSequence(skill, cast);
        const int32_t index = choice.found ? choice.index : -1;
        k = m_model ? AvSeqKeyTime(m_model, index, 1) : HUGE_VALF;
        if (!std::isfinite(k)) k = 0;
        // With a = 2 and the key at 0.5 s, the warm-up runs for 1.5 s and trigger 5 then starts
        // the cast, whose key falls at 2 s.
        if (a - k > 0.1f) {
            PlayAnimation(warmUp);
            // Packs what the delayed start needs: the sequence index in the low 16 bits (0xFFFF
            // for none), the cast code from bit 16, and bit 24 if a composite override was in
            // place. Code 48 with index 5 gives 0x00300005, or 0x01300005 with the override.
            const uint32_t word = ((m_compositeOverride ? 0x100u : 0u) | cast) << 16 | ((uint32_t)index & 0xFFFF);
            CreateTrigger(a - k, 5, choice.sequence, word);
        } else {
            const float length = index >= 0 && m_model ? AvSeqDuration(m_model, index) : 1;
            // Too little time for a warm-up, so the length is scaled to put the key at a. With a =
            // 1, the key at 1.2 s and a length of 1.8 s, the cast is asked to last 1.5 s, which
            // moves the key to 1 s.
            StartAnimation(cast, choice.sequence, index, k > 0 ? length * a / k : HUGE_VALF);
        }
        CreateTrigger(a, 6, 0, 0);
    }
    CharBroadcast(UI_MSG_SKILL_WARMUP, {m_agent, id, std::bit_cast<uint32_t>(a - k + k), std::bit_cast<uint32_t>(a)});
    RemoveAction(action);
}

// Counterpart of StopAttack for casts: it cancels the delayed start (5) and the hit (6), so
// neither the cast animation nor the execution follows.
void CCharView::ShowSkillInterrupt(ActionChar* action) {
    Views().pendingSkillTime = HUGE_VALF;
    if (m_animFlags & 0x200) CancelTrigger(5);
    CancelTrigger(6);
    if (m_animFlags & CHAR_ANIM_FLAG_SKILL) PlayAnimation(ChooseIdle());
    AddGhost(FILE_INTERRUPTED, 0);
    AvSoundPlayEffect(0, m_position, IsCameraAgent());
    CharBroadcast(UI_MSG_SKILL_INTERRUPTED, {m_agent, m_skillId});
    RemoveAction(action);
    m_skillId = 0;
    m_projectileKind = 0;
}

// Parameters are the key, the flight time, the effect, and the x and y of the target point, the
// times and coordinates being float bits.
void CCharView::LaunchProjectile(ActionChar* action) {
    const uint32_t* p = action->params;
    const AnimData* data = ActiveAnimData();
    Vec3 start;
    GetActionPoint(data && AnimDataHasLinkPoint(data, POINT_LAUNCH) ? POINT_LAUNCH : POINT_HAND, &start);
    float ground;
    Vec3 normal;
    if (AvMapQueryAltitude({{start.x, start.y}, (unsigned)m_plane}, 0, 5, &ground, &normal) && ground < start.z)
        start.z = ground - 1; // altitudes grow downwards: the point stays one unit above the ground
    DetachLinkObject(0, 0);
    const uint32_t file = EffectFile(p[2]);
    Vec3 end = {std::bit_cast<float>(p[3]), std::bit_cast<float>(p[4]), 0};
    // The target point is put 24 units above the ground; where no ground is found, it stays at
    // altitude 0.
    if (AvMapQueryAltitude({{end.x, end.y}, (unsigned)m_plane}, 0, 5, &ground, &normal)) end.z = ground - 24;
    const float flight = std::bit_cast<float>(p[1]);
    if (file) {
        char16_t name[FILE_ID_PATH_CHARS];
        FileIdToPath(file, name);
        if (AvProj* proj = AvProjCreate(name, start, end, flight, 0)) {
            if (m_projectileKind) AvProjSetStreak(proj, m_projectileKind);
            if (m_animSet == 4 && flight > 0.25f) AvSoundPlaySwing(flight, start, end, IsCameraAgent());
        }
    }
    // Made even when no projectile could be drawn, because impacts with the same key wait for this
    // arrival. It has to precede RemoveAction, as p points into the action.
    CreateTrigger(flight, 14, p[0], m_projectileKind);
    ShowActionEffects(action);
    RemoveAction(action);
}

// The moment of the hit: the queue may move again, and each held action shows its effects and is
// freed.
void CCharView::OnHit(CTrigger* trigger) {
    m_animFlags &= ~CHAR_ANIM_FLAG_BLOCKED;
    bool held = false;
    while (ActionChar* action = trigger->m_actions.Head()) {
        held = true;
        switch (action->code) {
        case 0: DetachLinkObject(0, 0); break;
        // Attack ends belong on trigger 7; finding one here means it was linked to the wrong
        // trigger.
        case 1:
        case 18: FATAL("0");
        // LaunchProjectile shows the effects and frees the action itself, so falling through to
        // the code below would free it twice.
        case 11: LaunchProjectile(action); continue;
        case 17:
        case 22: CharBroadcast(UI_MSG_SKILL_EXECUTED, {m_agent, m_skillId}); break;
        default: break;
        }
        ShowActionEffects(action);
        RemoveAction(action);
    }
    // Cleared only after the loop, whose messages and projectiles read both fields. If an end
    // trigger is still live, they are kept for OnAttackEnd to clear.
    if (held && !FindTrigger(7, true)) {
        m_skillId = 0;
        m_projectileKind = 0;
    }
}

void CCharView::OnAttackEnd(CTrigger* trigger) {
    // PreHit stores the victim here, for a further impact at the end of the attack; 0 means there
    // is none.
    if (trigger->m_param) ShowHitImpact((AgentId)trigger->m_param, 0x10000, 0);
    m_animFlags &= ~CHAR_ANIM_FLAG_BLOCKED;
    bool held = false;
    while (ActionChar* action = trigger->m_actions.Head()) {
        held = true;
        ShowActionEffects(action);
        RemoveAction(action);
    }
    if (held) {
        m_skillId = 0;
        m_projectileKind = 0;
    }
}

void CCharView::OnArrival(CTrigger* trigger) {
    while (ActionChar* action = trigger->m_actions.Head()) {
        ShowActionEffects(action);
        RemoveAction(action);
    }
}

// 0.05 s before the hit the victim starts to react, so that the blow seems to land.
void CCharView::PreHit(CTrigger* trigger) {
    // The early reaction is only shown once the attacker's model is ready. The handover to the hit
    // trigger further down happens either way.
    if (trigger->m_actions.Head() && (m_flags & AV_FLAG_MODEL_READY)) {
        EffectChar* health = nullptr;
        bool death = false;
        for (ActionChar* action = trigger->m_actions.Head(); action; action = trigger->m_actions.Next(action)) {
            for (EffectChar* effect = action->effects.Head(); effect; effect = action->effects.Next(effect)) {
                if (effect->code == 2) health = effect;
                // A death may be carried by another action of the same hit, so all effects are
                // searched before the impact is shown. Code 18 counts only if its status has the
                // dead bit.
                death |= effect->code == 19 || (effect->code == 18 && (effect->params[0] & CHAR_STATUS_DEAD));
            }
        }
        if (health) {
            // Set before the call so that the impact itself knows the blow is fatal.
            if (death) health->params[4] |= 0x10000;
            ShowHitImpact(health->agent, health->params[4], 0);
            if (CTrigger* end = FindTrigger(7, true)) {
                end->m_param = health->agent;
                end->m_param2 = 0;
            }
            // Set after the call: the effect stays queued for the hit itself, and the mark records
            // that its impact has been shown.
            health->params[4] |= 0x20000;
        }
    }
    if (!trigger->m_actions.Head()) return;
    CTrigger* hit = FindTrigger(6, true);
    // The held actions move on to the hit, which gets a trigger without delay if none is live. The
    // blocked flag stays set, so later actions wait until OnHit clears it.
    if (!hit) hit = CreateTrigger(0, 6, 0, 0);
    while (ActionChar* action = trigger->m_actions.Head())
        hit->m_actions.Link(action, LIST_LINK_BEFORE, nullptr);
}

void CharViewQueueGlobal(uint32_t code, uint32_t key) {
    Views().global->QueueAction(code)->params[0] = key;
}

// Releases an impact that has not been dispatched yet: only the global view's main queue is
// searched, so one already waiting for its arrival is not affected. Its effects are shown rather
// than lost, and only the first match is removed.
void CharViewRemoveImpact(uint32_t key) {
    CCharView* global = Views().global;
    for (ActionChar* action = global->m_actionQueue.Head(); action; action = global->m_actionQueue.Next(action)) {
        if (action->code != 12 || action->params[0] != key) continue;
        ShowActionEffects(action);
        global->RemoveAction(action);
        return;
    }
}

} // namespace IAgentView
