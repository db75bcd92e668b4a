/*
 * Shows changes of a character's status flags and takes it through death and back. ApplyStatus
 * compares the new flags with those shown and plays, links or removes what each changed bit stands
 * for. Death takes two steps: SetDeadShown clears the character's extras and marks the death as
 * pending, and DeathPass later sets CHAR_VIEW_DEAD and lets it fall. Resurrection is a single step
 * that clears both marks.
 */
#include <cmath>

#include "AgentView/AvChar.h"
#include "AgentView/AvServices.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Mission/Cli/MissionCli.h"

namespace IAgentView {

namespace {

constexpr uint32_t STATUS_EFFECT_3 = 0x4;
constexpr uint32_t STATUS_LINK_6 = 0x200;
constexpr uint32_t STATUS_POSE = 0x1000;
constexpr uint32_t STATUS_IDLE_1 = 0x2000;
constexpr uint32_t STATUS_IDLE_0 = 0x4000;
constexpr uint32_t STATUS_WEAPON = 0x8000;
constexpr uint32_t STATUS_HELD = 0x7FFF0000;
constexpr uint32_t FILE_STATUS_LINK = 0x0102FE2A;
constexpr uint32_t FILE_MISSION_OBJECT = 0x01003B51;

} // namespace

void CCharView::ApplyStatus(uint32_t status) {
    uint32_t& shown = m_dataVisible.status;
    const uint32_t old = shown;
    if (status == old) return;
    // Only watched bits are reported at the end, while the steps below react to any difference.
    const uint32_t changed = (old ^ status) & CHAR_STATUS_WATCHED;
    const uint32_t diff = old ^ status;
    if ((diff & STATUS_EFFECT_3) && m_model) {
        if (status & STATUS_EFFECT_3)
            ModelAddEffect(m_model, 3);
        else
            ModelRemoveEffect(m_model, 3);
    }
    // Flips the shown dead bit itself and stops the program if there is no change, hence the test
    // here.
    if (diff & CHAR_STATUS_DEAD) SetDeadShown(status);
    // Copies just these bits, so the calls that follow see them as new while later bits are still
    // old: shown 0x3000 with status 0x2000 becomes 0x2000 after taking 0x1000.
    auto take = [&](uint32_t bits) { shown = (shown & ~bits) | (status & bits); };
    if (diff & STATUS_POSE) {
        take(STATUS_POSE);
        if (status & STATUS_POSE)
            PlayAnimation(14);
        else if (!(m_charFlags & CHAR_VIEW_POSE))
            PlayAnimation(16);
    }
    if (diff & STATUS_IDLE_1) {
        take(STATUS_IDLE_1);
        PlayAnimation(status & STATUS_IDLE_1 ? 10 : 11);
    }
    if (diff & STATUS_IDLE_0) {
        take(STATUS_IDLE_0);
        PlayAnimation(status & STATUS_IDLE_0 ? 8 : 9);
    }
    if (diff & STATUS_HELD) {
        take(STATUS_HELD);
        ApplyHeldOverride();
        ApplyWeaponOverride();
    }
    if (diff & STATUS_WEAPON) {
        take(STATUS_WEAPON);
        ApplyWeaponOverride();
    }
    if (diff & STATUS_LINK_6) {
        if (status & STATUS_LINK_6)
            AttachLinkObjectId(6, 0, FILE_STATUS_LINK, 1, 3);
        else
            DetachLinkObject(6, 0);
    }
    // Picks up the bits that have no step of their own; the broadcast follows once the shown
    // status is complete.
    shown = status;
    if (changed) CharBroadcast(UI_MSG_AGENT_STATE_FLAGS, {m_agent, status & CHAR_STATUS_WATCHED, changed});
}

void CCharView::SetDeadShown(uint32_t status) {
    const bool dead = status & CHAR_STATUS_DEAD;
    if (dead == !!(m_dataVisible.status & CHAR_STATUS_DEAD))
        FATAL("(status & CHAR_STATUS_DEAD) != m_dataVisible.TestStatus(CHAR_STATUS_DEAD)");
    m_dataVisible.status ^= CHAR_STATUS_DEAD;
    if (dead) {
        for (CharStat& stat : m_dataVisible.stats) {
            stat.fractionB = 0;
            stat.rateB = 0;
        }
        if (m_allegiance != 1) AvSelectOnViewRemoved(m_agent, false);
        DetachLinkObjectsExcept(false, 1);
        if (m_charFlags & CHAR_VIEW_HIT_FLASH) {
            m_charFlags &= ~CHAR_VIEW_HIT_FLASH;
            if (m_model) ModelRemoveEffect(m_model, 8);
        }
        // Undone on resurrection, where both slots are equipped again from what the agent holds.
        if (!IsPlayer()) {
            HideWeapon(0);
            HideWeapon(1);
        }
        ReleaseLinkedItems(true);
        m_animFlags &= ~CHAR_ANIM_FLAG_BLOCKED;
        // Not yet CHAR_VIEW_DEAD: the character keeps standing until DeathPass.
        m_charFlags |= CHAR_VIEW_DEATH_PENDING;
        if (AvGhost* ghost = AvGhostFindWaterEffect(m_agent)) AvGhostDestroyAfter(ghost, 0);
        ApplyHeldOverride();
        return;
    }
    if (GetHealthFraction() != 0) AvLogf(LOG_TYPE_ERROR, "Health non-zero on resurrect (agent %u)", m_agent);
    if (!IsPlayer()) {
        // The hands were emptied by the death.
        for (unsigned slot = 0; slot <= 1; ++slot)
            if (const uint32_t item = CharAgentEquippedItem(m_agent, slot)) EquipItem(slot, item);
    }
    if (IsPlayer() && AvMapGetKind() && (AvMapGetMissionRegion() == 3 || AvMapGetMissionRegion() == 19))
        AttachLinkObjectId(2, 0, FILE_MISSION_OBJECT, 1, 3);
    // Cleared before the filters and the bar color are refreshed, since both read the dead flag.
    m_charFlags &= ~(CHAR_VIEW_DEAD | CHAR_VIEW_DEATH_PENDING);
    SetGroundAligned(false);
    ManagerApplyFilters(this);
    ColorHealthBar();
    if (m_shadow) AvShadowFadeOut(m_shadow, 0);
    PlayAnimation(34);
    if (m_charFlags & CHAR_VIEW_CAMERA) FrameBroadcastMsg(UI_MSG_PLAYER_RESURRECT, nullptr, nullptr);
    OnFlagsChanged(m_flags, m_flags, true);
    AvSelectRefresh(m_agent);
    ApplyHeldOverride();
}

// Everything that led to the death is shown before the character falls.
void CCharView::DeathPass() {
    m_animFlags &= ~CHAR_ANIM_FLAG_BLOCKED;
    m_charFlags &= ~CHAR_VIEW_DEATH_PENDING;
    LeaveStance(false);
    // Set before the filters run, so that they treat the character as dead.
    m_charFlags |= CHAR_VIEW_DEAD;
    ManagerApplyFilters(this);
    // Actions still waiting are played out before the fall animation starts.
    FlushActions();
    SetGroundAligned(true);
    PlayAnimation(62);
    OnFlagsChanged(m_flags, m_flags, true);
    AvSelectRefresh(m_agent);
}

} // namespace IAgentView
