/*
 * Shows characters in the world. A view starts from its agent's display record, Update advances
 * it, and AppendModels hands its graphics models to the frame. Update applies queued effects and
 * actions, picks a movement or idle animation and moves the fade; delayed work comes back through
 * OnTrigger, which chooses a handler by the trigger's type number. The views share state through
 * s_av->chars, so CharViewInit has to run before a view is made, and CharViewShutdown removes the
 * views before it frees the pools. One extra view with agent 0 holds work that belongs to no agent
 * and is driven by CharViewUpdateGlobal.
 */
#include <cmath>
#include <new>

#include "AgentView/AvChar.h"
#include "AgentView/AvObject.h"
#include "AgentView/AvServices.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"

namespace IAgentView {

namespace {

// Each call of EnterStance restarts this countdown; trigger type 1 ends the stance when it runs
// out.
constexpr float STANCE_SECONDS = 4;
// Heights grow downward here, so a character is in deep water when its z exceeds the surface's z
// by more than this.
constexpr float DEEP_WATER = 24;
constexpr uint32_t STATUS_EFFECT_3 = 0x4;
constexpr uint32_t STATUS_LINK_6 = 0x200;
constexpr uint32_t STATUS_POSE = 0x1000;
constexpr uint32_t CLASS_FLAG_HERO = 0x10;
constexpr uint32_t CLASS_FLAG_HENCHMAN = 0x20;
constexpr uint32_t FILE_STATUS_LINK = 0x0102FE2A;
constexpr uint32_t PROJECTILE_IN_HAND_FILE = 0x01002235; // shown from an attack's key 19 until the shot
// Half a percent of the bar: smaller changes of health don't rebuild its model.
constexpr float HEALTH_BAR_STEP = 0.005f;

CharViews& Views() {
    return *s_av->chars;
}

void SetWaterGhostSequence(AgentId agent, uint32_t sequence) {
    if (AvGhost* ghost = AvGhostFindWaterEffect(agent)) AvGhostSetSequence(ghost, sequence);
}

} // namespace

// The manager files every view of the character type; only a CCharView carries the character state.
CCharView* CharViewFind(AgentId agent) {
    return dynamic_cast<CCharView*>(ManagerFindChar(agent));
}

CCharView::CCharView(AgentId agent, uint32_t charClass, uint32_t relation, uint32_t playerId)
    : CAgentView(agent, AV_TYPE_CHAR), m_charClass(charClass), m_playerId(playerId) {
    m_allegiance = (uint8_t)relation;
    // The global view stops here. It gets no composite, weapons or display record, which is why
    // the destructor tests m_charData.
    if (!agent) return;
    // The first test keeps a character without a player id from matching a client id that is also
    // zero.
    if (m_playerId && m_playerId == MissionCliGetPlayerId()) m_charFlags |= CHAR_VIEW_LOCAL;
    CreateComposite();
    const AvCharClassInfo info = ClassInfo();
    if (info.altBody) m_charFlags |= CHAR_VIEW_ALT_BODY;
    m_charData = CharDataGet(agent);
    // The class's level is written to the shared record before the copy below, so the record and
    // m_dataVisible agree on it.
    if (m_charData->level == AV_LEVEL_NONE) m_charData->level = (uint8_t)info.level;
    // The view works on a copy: UpdateHealthBar advances the stats here and leaves the record
    // alone.
    m_dataVisible = *m_charData;
    SetWeapons(0, 0);
    ArmIdleVariation();
    m_skillId = 0;
    m_projectileKind = 0;
    // The record may already carry status bits when the view is made, so the effect, the dead
    // state, the pose and the link object are set up directly from them.
    const uint32_t status = m_dataVisible.status;
    if ((status & STATUS_EFFECT_3) && m_model) ModelAddEffect(m_model, 3);
    if (status & CHAR_STATUS_DEAD) {
        m_charFlags |= CHAR_VIEW_DEAD;
        SetGroundAligned(true);
    }
    if (status & STATUS_POSE)
        ShowPose();
    else
        PlayAnimation(ChooseStanceIdle());
    if (status & STATUS_LINK_6) AttachLinkObjectId(6, 0, FILE_STATUS_LINK, 1, LINK_ONCE | LINK_NO_FILE_CHECK);
    UpdatePartyFlag();
    ManagerApplyFilters(this);
}

CCharView::~CCharView() {
    HandleCloseSafe(m_lipSyncSound);
    HandleCloseSafe(m_voiceSound);
    // A party member's record keeps its values for the party display.
    if (m_charData && !(m_charFlags & CHAR_VIEW_PARTY)) CharDataReset(m_agent);
    // These loops end only because the free functions take the head out of its queue.
    while (EffectChar* effect = m_effectQueue.Head())
        AvEffectCharFree(effect);
    while (ActionChar* action = m_actionQueue.Head())
        AvActionCharFree(action);
    while (ActionChar* action = m_actionSidelineQueue.Head())
        AvActionCharFree(action);
    RemovePendingGhosts();
    if (IsPlayer() && (m_animFlags & CHAR_ANIM_FLAG_EMOTE)) AvMusicCueRemove(m_agent);
    // This gives back the alert reference a party member holds during its stance. It may also
    // start an animation, so it comes before the animation data is released and the trigger list
    // is drained.
    if (m_charFlags & CHAR_VIEW_STANCE) LeaveStance(false);
    if (m_charFlags & CHAR_VIEW_DANCE_GHOST) RemoveDanceGhost(m_agent);
    ReleaseLinkedItems(m_charFlags & CHAR_VIEW_DEAD);
    if (m_animData) AnimDataRelease(m_animData);
    if (m_animDataOverride) AnimDataRelease(m_animDataOverride);
    HandleCloseSafe(m_composite);
    HandleCloseSafe(m_compositeOverride);
    HandleCloseSafe(m_shadow);
    DetachLinkObjectsExcept(true, 11);
    while (CTrigger* trigger = m_triggerList.Head())
        AvTriggerCancel(trigger);
    m_triggerList.UnlinkAll();
    HandleCloseSafe(m_healthBarModel);
    HandleCloseSafe(m_pointerModel);
    HandleCloseSafe(m_healthBarSet);
}

// The name colour keeps its RGB and gets a new alpha: 0xFF3366CC becomes 0xC03366CC for the target
// (192) and 0x603366CC otherwise (96).
void CCharView::GetRingStyle(bool target, RingStyle* style) {
    style->color = (GetNameColor(false) & 0x00FFFFFF) | (target ? 192u : 96u) << 24;
    style->art = (AvMapGetMissionFlags() & 0x40000) && m_allegiance == 3 ? 0 : 1;
}

// Drains both queues at once. The loop relies on ApplyEffect to take the head effect out of its
// queue.
void CCharView::Flush() {
    FlushActions();
    while (EffectChar* effect = m_effectQueue.Head())
        ApplyEffect(effect);
}

// Tests the ray against an upright cylinder; a fully transparent character can't be hit. With z
// growing downward, a character of height 100 standing at z 0 is hit between -80 and -20 when
// alive, and between -20 and 0 when dead, since the body then lies on the ground.
bool CCharView::IntersectRay(const Vec3& origin, const Vec3& direction, float* distance) {
    if (!m_opacity) return false;
    const float radius = m_size[1][0], height = m_size[1][1];
    const float z = m_position.z;
    if (m_charFlags & CHAR_VIEW_DEAD)
        return AvRayCylinder(m_position.x, m_position.y, radius, z - 0.2f * height, z, origin, direction, distance);
    return AvRayCylinder(m_position.x, m_position.y, radius, z - 0.8f * height, z - 0.2f * height, origin, direction,
                         distance);
}

void CCharView::UpdateWater() {
    const float w = AvMapGetWaterHeight({{m_position.x, m_position.y}, (unsigned)m_plane});
    const bool under = m_position.z > w;
    if (m_position.z > w + DEEP_WATER)
        m_charFlags |= CHAR_VIEW_DEEP_WATER;
    else
        m_charFlags &= ~CHAR_VIEW_DEEP_WATER;
    // The ghost is added or destroyed only when the character crosses the surface, not on each
    // update spent in the water.
    if (!under && (m_charFlags & CHAR_VIEW_IN_WATER)) {
        m_charFlags &= ~CHAR_VIEW_IN_WATER;
        if (AvGhost* ghost = AvGhostFindWaterEffect(m_agent)) AvGhostDestroyAfter(ghost, 0);
    } else if (under && !(m_charFlags & CHAR_VIEW_IN_WATER)) {
        m_charFlags |= CHAR_VIEW_IN_WATER;
        // Only the camera's character gets water ghosts, so the code that looks one up has to cope
        // with finding none.
        if (m_charFlags & CHAR_VIEW_CAMERA) AddWaterGhosts();
    }
}

void CCharView::UpdateHealthBar(float elapsed) {
    if (m_charFlags & CHAR_VIEW_DEAD) return;
    // The stats advance even while no bar is needed, so the value is current when the character is
    // next highlighted or targeted.
    CharStatAdvance(&m_dataVisible.stats[0], elapsed);
    CharStatAdvance(&m_dataVisible.stats[1], elapsed);
    const float health = GetHealthFraction();
    if (!(m_flags & (AV_FLAG_HIGHLIGHT | AV_FLAG_TARGET | AV_FLAG_AUTO_TARGET)) && health >= 1) return;
    const float f = std::fmin(std::fmax(health, 0.0f), 1.0f);
    // A change from 0.500 to 0.503 is too small to rebuild the bar, while 0.506 does it. The
    // second test makes sure that a last drop from 0.003 to 0 still empties the bar.
    if (std::fabs(f - m_healthBarFraction) >= HEALTH_BAR_STEP || (f == 0 && m_healthBarFraction != 0)) {
        m_healthBarFraction = f;
        RebuildHealthBar();
    }
}

void CCharView::Update(float elapsed) {
    if (IsPlayer() && m_composite) {
        CharViews& views = Views();
        const uint32_t now = TimeGetMs();
        // One view at most rebuilds its composite for a given clock reading: after a rebuild the
        // other views wait until TimeGetMs returns another value. detailChanged tells that
        // lastDetailMs holds a time at all.
        if (!views.detailChanged || now != views.lastDetailMs) {
            // The local player gets detail 0 on every map, and all players get it on a game map;
            // other players elsewhere get 1.
            const int32_t detail = (m_charFlags & CHAR_VIEW_LOCAL) || AvMapGetKind() == MISSION_MAP_GAME ? 0 : 1;
            if (detail != m_compositeDetail) {
                views.lastDetailMs = now;
                views.detailChanged = true;
                m_compositeDetail = detail;
                RebuildComposite();
            }
        }
    }
    CAgentView::Update(elapsed);
    if (m_charFlags & CHAR_VIEW_CAMERA) ManagerSetFocusPoint(m_position);
    UpdateWater();
    ApplyReadyEffects();
    ScheduleActions();
    UpdateSounds();
    const unsigned movement = ChooseMovementAnimation();
    if (movement == (unsigned)CHAR_ANIM_NONE) {
        // Without this test a standing character would restart its idle animation on every update,
        // and animations that aren't movement would be cut off.
        if (m_animFlags & CHAR_ANIM_FLAG_MOVING) {
            if (IsPlayer()) ArmIdleVariation();
            PlayAnimation(ChooseStanceIdle());
            if (m_charFlags & CHAR_VIEW_IN_WATER) SetWaterGhostSequence(m_agent, SEQ_WATER_STILL);
        }
    } else if ((int32_t)movement != m_animation &&
               (m_animation == CHAR_ANIM_NONE ||
                kCharAnimations[movement].priority >= kCharAnimations[m_animation].priority)) {
        // Reached when the movement differs from the current animation and its priority is at
        // least as high. A running movement is therefore not restarted, and an animation of higher
        // priority plays to its end.
        PlayAnimation(movement);
        if (m_charFlags & CHAR_VIEW_IN_WATER) SetWaterGhostSequence(m_agent, SEQ_WATER_MOVING);
        if ((m_charFlags & CHAR_VIEW_LOCAL) && !ManagerIsCameraDetached())
            AvFootprintMarkVisit(m_position.x, m_position.y);
    }
    if (m_alpha != m_alphaTarget) {
        m_alpha += m_alphaRate * elapsed;
        // The sign of the rate tells the direction, so an overshoot is caught both ways and the
        // fade ends exactly on its target.
        if ((m_alphaRate >= 0 && m_alpha > m_alphaTarget) || (m_alphaRate < 0 && m_alpha < m_alphaTarget))
            m_alpha = m_alphaTarget;
        const unsigned level = (unsigned)(m_alpha * 255);
        SetOpacityLevel(level);
        SetTranslucent(level != 255);
    }
    // The props and the dance ghost go with animations 12 and 13. Once another animation has taken
    // over they are removed here, and clearing the flags makes that happen once.
    if ((m_charFlags & (CHAR_VIEW_EMOTE_PROP | CHAR_VIEW_DANCE_GHOST)) && m_animation != 12 && m_animation != 13) {
        if (m_charFlags & CHAR_VIEW_EMOTE_PROP) {
            DetachLinkObject(5, 0);
            DetachLinkObject(1, 0);
        }
        if (m_charFlags & CHAR_VIEW_DANCE_GHOST) RemoveDanceGhost(m_agent);
        m_charFlags &= ~(CHAR_VIEW_EMOTE_PROP | CHAR_VIEW_DANCE_GHOST);
    }
    UpdateHealthBar(elapsed);
}

bool CCharView::AppendModels(bool outside, float elapsed, TArray<HGrModel>* models) {
    UpdateFade();
    // A speed of 0 means that none is set, and the model then runs at normal speed.
    const float speed = m_animSpeed == 0 ? 1 : m_animSpeed;
    float step = speed * elapsed;
    // The speed comes from the server's timings: a step out of range is logged and held in range.
    if (!(step >= 0 && step < CHAR_STEP_MAX)) {
        LogMsgA(LOG_TYPE_ERROR, "scale=%g elapsed=%g", (double)speed, (double)elapsed);
        // A step that is not a number also fails the test above and becomes 0; one that is too
        // large becomes the largest float below CHAR_STEP_MAX.
        step = step >= CHAR_STEP_MAX ? std::nextafter(CHAR_STEP_MAX, 0.0f) : 0;
    }
    if (m_charFlags & (CHAR_VIEW_SEQ_APPLY | CHAR_VIEW_SEQ_NEW)) ApplySequence();
    // Out of view the model still advances, so its animation is in the right place when it
    // returns, but it gives no models and holds no shadow.
    if (outside) {
        CloseShadow();
        if (m_model) ModelUpdate(m_model, step, nullptr, 0);
        return false;
    }
    // If the silhouette has already advanced the model, a second full step would play the
    // animation twice as fast. The update below still has to run with step 0, because it collects
    // the models.
    if (m_model && UpdateShadow(elapsed, speed)) step = 0;
    if (m_model) {
        // The model lends its graphics models; the frame holds references of its own.
        TArray<HGrModel>& drawn = Views().drawn;
        ModelUpdate(m_model, step, &drawn, 0);
        for (unsigned i = 0; i < drawn.Count(); ++i)
            models->Add((HGrModel)HandleDuplicate(drawn[i]));
        drawn.Trunc(0);
    }
    if (ShowsHealthBar()) DrawHealthBar({m_position.x, m_position.y, m_position.z - m_size[1][1]}, m_flags, models);
    if (!(m_flags & AV_FLAG_MODEL_READY)) {
        // The team colour is refreshed once, on the first pass that reaches this point with the
        // character in view.
        m_flags |= AV_FLAG_MODEL_READY;
        RefreshTeamColor();
    }
    return true;
}

void CCharView::CloseShadow() {
    HandleCloseSafe(m_shadow);
    // UpdateShadow creates a new shadow when this is null, so the closed handle must not stay
    // here.
    m_shadow = nullptr;
}

// True when the shadow's silhouette advanced the model.
bool CCharView::UpdateShadow(float elapsed, float speed) {
    const Vec3& eye = s_av->manager.eye;
    const float dx = m_position.x - eye.x, dy = m_position.y - eye.y, dz = m_position.z - eye.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The negated comparison also drops the shadow when the distance is not a number. Status
    // 0x1000 is the bit for which the constructor shows a pose.
    if ((ModelGetGeometryFlags(m_model) & 0x20) || !m_modelCount || !(distance < AvShadowDistanceMax()) ||
        (m_dataVisible.status & 0x1000)) {
        CloseShadow();
        return false;
    }
    if (!m_shadow) m_shadow = AvShadowCreate(m_model, m_position, m_agent == AvGetPlayerAgent());
    bool rendered = false;
    AvShadowUpdate(m_shadow, m_model, m_position, (unsigned)m_plane, elapsed, speed, distance, &rendered);
    return rendered;
}

void CCharView::OnTrigger(CTrigger* trigger) {
    const uint32_t type = trigger->m_type;
    bool another = false;
    // Triggers of one type share their animation flags. With two of type 10 waiting, the first to
    // fire leaves the flags set and the second clears them. This happens before the switch, so the
    // handlers see the flags without this trigger.
    for (CTrigger* other = m_triggerList.Head(); other; other = m_triggerList.Next(other))
        another |= other != trigger && other->m_type == type && !other->m_firing;
    if (!another) m_animFlags &= ~kTriggerTypes[type].flags;
    switch (type) {
    // True tells LeaveStance that its trigger is the one firing, so it must not cancel it.
    case 1: LeaveStance(true); break;
    case 2: AttachLinkObjectId(0, 0, PROJECTILE_IN_HAND_FILE, 1, 1); break;
    case 3: AnimationEnded((unsigned)trigger->m_param); break;
    case 4: DelayedStart(trigger, false); break;
    case 5: DelayedStart(trigger, true); break;
    case 6: OnHit(trigger); break;
    case 7: OnAttackEnd(trigger); break;
    case 8: PreHit(trigger); break;
    case 9: IdleVariation(); break;
    case 10: PlayFootstep((unsigned)trigger->m_param); break;
    case 13:
        m_charFlags &= ~CHAR_VIEW_HIT_FLASH;
        if (m_model) ModelRemoveEffect(m_model, 8);
        break;
    case 14: OnArrival(trigger); break;
    case 16: AvItemPickupDone(m_agent); break;
    case 18: PlaySwing(); break;
    case 19: KnockDownEnded(trigger); break;
    case 21: LinkObjectFaded(trigger); break;
    default: break; // the other types mean nothing to a character
    }
}

// Only sets the fade up; Update carries it out. Going from 1 to 0 in 500 ms gives a rate of -2 per
// second, so after 0.25 s alpha is 0.5 and the level 127. A duration of 0 jumps to the target,
// which also avoids dividing by zero.
void CCharView::SetFade(float target, unsigned durationMs) {
    m_alphaTarget = target;
    unsigned level;
    if (durationMs) {
        m_alphaRate = (target - m_alpha) / ((float)durationMs / 1000);
        level = (unsigned)(m_alpha * 255);
    } else {
        m_alpha = target;
        m_alphaRate = 0;
        level = (unsigned)(target * 255);
    }
    SetOpacityLevel(level);
    SetTranslucent(level < 255);
}

// Entering again during a stance only restarts the timer. The alert reference is taken on the
// first entry, so that the single release in LeaveStance balances it.
void CCharView::EnterStance() {
    if (m_charFlags & CHAR_VIEW_STANCE) {
        CancelTrigger(1);
    } else {
        if (m_charFlags & CHAR_VIEW_PARTY) ManagerRefAlertAdd();
        if (m_animation == 2 || m_animation == 6) PlayAnimation(3);
        m_charFlags |= CHAR_VIEW_STANCE;
    }
    CreateTrigger(STANCE_SECONDS, 1, 0, 0);
}

void CCharView::LeaveStance(bool fromTrigger) {
    if (!(m_charFlags & CHAR_VIEW_STANCE)) return;
    m_charFlags &= ~CHAR_VIEW_STANCE;
    // When the trigger itself ends the stance there is nothing left to cancel; otherwise the old
    // countdown would cut short the next stance.
    if (!fromTrigger) CancelTrigger(1);
    if (m_charFlags & CHAR_VIEW_PARTY) ManagerRefAlertRelease();
    if (m_animation == 3 || m_animation == 7) PlayAnimation(2);
}

void CCharView::SetCameraAgent(bool on) {
    if (on)
        m_charFlags |= CHAR_VIEW_CAMERA;
    else
        m_charFlags &= ~CHAR_VIEW_CAMERA;
}

void CCharView::SetTeamColorShown(bool shown) {
    const uint32_t old = m_charFlags;
    if (shown)
        m_charFlags &= ~CHAR_VIEW_NO_TEAM_COLOR;
    else
        m_charFlags |= CHAR_VIEW_NO_TEAM_COLOR;
    // Refreshes only on a real change, so callers may repeat the same value freely.
    if (old != m_charFlags) RefreshTeamColor();
}

// On a game map membership is looked up by player, hero or henchman, and other agents count when
// they have a display. Elsewhere players and heroes count without a lookup.
void CCharView::UpdatePartyFlag() {
    const uint32_t classFlags = ClassInfo().classFlags;
    bool party;
    if (AvMapGetKind() == MISSION_MAP_GAME) {
        if (IsPlayer())
            party = PartyCliFindPlayer(0, m_playerId, nullptr);
        else if (classFlags & CLASS_FLAG_HERO)
            party = PartyCliFindHero(0, m_agent, nullptr);
        else if (classFlags & CLASS_FLAG_HENCHMAN)
            party = PartyCliFindHenchman(0, m_agent, nullptr);
        else
            party = CharAgentHasDisplay(m_agent);
    } else {
        party = IsPlayer() || (classFlags & CLASS_FLAG_HERO);
    }
    if (party == !!(m_charFlags & CHAR_VIEW_PARTY)) return;
    m_charFlags ^= CHAR_VIEW_PARTY;
    // A character holds one alert reference while it is both in the party and in its stance.
    // Joining or leaving during a stance must therefore add or release it here, or LeaveStance
    // would release one that was never taken.
    if (!(m_charFlags & CHAR_VIEW_STANCE)) return;
    if (party)
        ManagerRefAlertAdd();
    else
        ManagerRefAlertRelease();
}

// Module.

void CharViewInit() {
    s_av->chars = new (ALLOCZERO(sizeof(CharViews))) CharViews; // the block pool starts as zero words
    AnimDataInit();
    AvSeqRegister();
    Views().global = new CCharView(0, 0, 1, 0);
}

void CharViewShutdown() {
    CharViews& views = Views();
    views.linkedItems.Free(); // the items' views go too: none appears on the way out
    // Views the client left behind go first: they hold display records and animation data.
    while (CAgentView* view = s_av->manager.charViews.Head()) {
        ManagerRemoveView(view);
    }
    DestroyDanceGhosts();
    HandleCloseSafe(views.barMaterial);
    HandleCloseSafe(views.pointerModel);
    // This runs the same destructor as for the other views, so the shared pools and lists must
    // still exist.
    delete views.global;
    views.global = nullptr;
    while (ActionChar* action = views.actions.Head())
        AvActionCharFree(action);
    while (PendingGhost* record = views.pending.Head()) {
        record->link.Unlink();
        views.ghostPool.Free(record);
    }
    // The pools go after the views and the pending records, which use their blocks.
    views.linkPool.FreeAll();
    views.ghostPool.FreeAll();
    views.alternateNext = false;
    views.drawn.Free();
    // Comes after the views, since their destructors still reset display records.
    CharDataShutdown();
}

// True when the action at the head of the shared list is more than 5 seconds old, but not in the
// first 30 seconds of the trigger clock. At clock 40 a head action from 34 counts; at clock 20
// nothing does.
bool CharViewCongested() {
    const ActionChar* first = Views().actions.Head();
    const float clock = (float)s_av->triggers.clock;
    return first && clock - first->time > 5 && clock > 30;
}

void CharViewFlushGlobal() {
    Views().global->Flush();
}

// The global view belongs to no agent, so the manager's pass over the views does not reach it.
void CharViewUpdateGlobal() {
    CCharView* global = Views().global;
    global->ApplyReadyEffects();
    global->ScheduleActions();
}

void CharViewSetCameraAgent(CAgentView* view, bool on) {
    // A null view or one that isn't a character fails the cast and is ignored.
    if (CCharView* character = dynamic_cast<CCharView*>(view)) character->SetCameraAgent(on);
}

CAgentView* CharViewCreate(AgentId agent, uint32_t charClass, uint32_t allegiance, uint32_t playerId) {
    if (!s_av) return nullptr; // the views are stopped: the client's characters go unseen
    return new CCharView(agent, charClass, allegiance, playerId);
}

} // namespace IAgentView
