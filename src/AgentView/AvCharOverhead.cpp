#include <cmath>

#include "AgentView/AvChar.h"
#include "AgentView/AvSeam.h"
#include "Const/ConstColor.h"
#include "Mission/Cli/MissionCli.h"

namespace IAgentView {

namespace {

constexpr float BAR_HALF_WIDTH = 13.5f;
constexpr float BAR_HALF_HEIGHT = 1.5f;
constexpr float BAR_CAP = 1.0f / 63;
constexpr float BAR_TEXELS = 252.0f / 256;
constexpr float BAR_ROW = 0.21875f; // of a texture row

constexpr uint32_t COLOR_DEAD = 0xFFA0A0A0;
constexpr uint32_t CLASS_FLAG_UNSELECTABLE = 0x10000;
constexpr uint32_t CLASS_FLAG_HERO = 0x10;
constexpr uint32_t CLASS_FLAG_DEAD_SELECTABLE = 0x8;
constexpr uint32_t STATUS_NO_DEAD_SELECT = 0x4;

// The allegiance bit of relations 1 to 6 in a filter mask.
uint32_t AllegianceBit(unsigned relation) {
    static const uint32_t bits[7] = {0, 0x1, 0x2, 0x8, 0x10, 0x40, 0x80};
    return relation < 7 ? bits[relation] : 0;
}

// One quad of the bar: position a, texture position b, width w along the bar, fill row d, frame row e.
void BarQuad(float a, float b, float w, unsigned d, unsigned e, float (*v)[HEALTH_BAR_FLOATS]) {
    const float left = 27 * a - BAR_HALF_WIDTH, right = 27 * w + left;
    const float u1 = (252 * b + 2) / 256, v1 = (32.0f * (float)e + 2) / 128;
    const float u2 = (252 * a + 2) / 256, v2 = (32.0f * (float)d + 2) / 128;
    const float du = BAR_TEXELS * w;
    const float corners[4][2] = {
        {left, BAR_HALF_HEIGHT}, {left, -BAR_HALF_HEIGHT}, {right, BAR_HALF_HEIGHT}, {right, -BAR_HALF_HEIGHT}};
    for (unsigned i = 0; i < 4; ++i) {
        const bool isRight = i >= 2, isBottom = i & 1;
        const float vertex[HEALTH_BAR_FLOATS] = {0,
                                                 corners[i][0],
                                                 corners[i][1],
                                                 u1 + (isRight ? du : 0),
                                                 v1 + (isBottom ? BAR_ROW : 0),
                                                 u2 + (isRight ? du : 0),
                                                 v2 + (isBottom ? BAR_ROW : 0)};
        for (unsigned k = 0; k < HEALTH_BAR_FLOATS; ++k)
            v[i][k] = vertex[k];
    }
}

} // namespace

void CharHealthBarVertices(float fraction, uint32_t style, float (*vertices)[HEALTH_BAR_FLOATS]) {
    const float f = fraction, c = f >= 2 * BAR_CAP ? BAR_CAP : f / 2;
    BarQuad(0, 0, c, style, 2, vertices);
    BarQuad(c, c, f - 2 * c, style, 2, vertices + 4);
    BarQuad(f - c, 1 - c, c, style, 2, vertices + 8);
    BarQuad(f, f, 1 - f, style, 3, vertices + 12);
}

// Drawn when hurt or singled out, not for the player's own or the dead, and only at a fair distance.
bool CCharView::ShowsHealthBar() const {
    if ((m_charFlags & (CHAR_VIEW_LOCAL | CHAR_VIEW_DEAD)) || !AvMapGetKind() || !ManagerIsActive()) return false;
    const Vec3& eye = s_av->manager.eye;
    const float dx = eye.x - m_position.x, dy = eye.y - m_position.y, dz = eye.z - m_position.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(distance >= HEALTH_BAR_NEAREST && distance <= HEALTH_BAR_FARTHEST)) return false;
    return (m_flags & (AV_FLAG_HIGHLIGHT | AV_FLAG_TARGET | AV_FLAG_AUTO_TARGET)) || GetHealthFraction() < 1;
}

uint32_t CCharView::GetNameColor(bool light) const {
    const bool dead = m_charFlags & CHAR_VIEW_DEAD;
    uint32_t color = dead ? COLOR_DEAD : m_allegiance == 3 ? 0xFFFF0000 : m_allegiance == 6 ? 0xFFA0FF00 : 0xFF00FF00;
    const unsigned kind = AvMapGetKind();
    if (IsPlayer() && kind == MISSION_MAP_OUTPOST) {
        if (m_charFlags & CHAR_VIEW_LOCAL) return 0xFF40FF40;
        return AvTeamGroupHasOthers(m_playerId) ? 0xFF6060FF : 0xFF9BBEFF;
    }
    if (kind != MISSION_MAP_GAME || !(AvMapGetMissionFlags() & 0x40000)) return color;
    const uint32_t team = m_charData ? m_charData->teamColor : 0;
    if (team) {
        color = light ? ConstColorGetTeamLightColor(team) : ConstColorGetTeamColor(team);
        if (dead) {
            uint32_t scaled = color & 0xFF000000;
            for (unsigned shift = 0; shift < 24; shift += 8)
                scaled |= ((color >> shift & 0xFF) * 192 / 256) << shift;
            color = scaled;
        }
    } else if (MissionCliGetGameValue() > 1 && m_allegiance == 3) {
        color = COLOR_DEAD;
    }
    return color;
}

uint32_t CCharView::MatchFilter(uint32_t mask, float* penalty) {
    const uint32_t classFlags = ClassInfo().classFlags;
    if (classFlags & CLASS_FLAG_UNSELECTABLE) return 0;
    const bool anyType = ((mask & 0x100) && IsPlayer()) || ((mask & 0x20) && (classFlags & CLASS_FLAG_HERO)) ||
                         ((mask & 0x4) && (m_charFlags & CHAR_VIEW_NPC_BANG));
    if (!anyType && (!(mask & m_type) || !(mask & AllegianceBit(m_allegiance)))) return 0;
    *penalty = 0;
    const unsigned relation = m_allegiance;
    const bool known = relation >= 1 && relation <= 6;
    if (m_charFlags & CHAR_VIEW_DEAD) {
        if (!(classFlags & CLASS_FLAG_DEAD_SELECTABLE)) return 0;
        if ((mask & 0x1F800) && known && (mask & 0x800u << (relation - 1))) return 0;
        if ((m_dataVisible.status & STATUS_NO_DEAD_SELECT) && (mask & 0x20000)) return 0;
        if (mask & 0x4000000) *penalty = 1;
    } else if ((mask & 0xFC0000) && known && (mask & 0x40000u << (relation - 1))) {
        return 0;
    }
    if ((mask & 0x2000000) && IsCameraAgent()) return 0;
    if ((mask & 0x8000000) && relation == 6) *penalty = 1;
    return 1;
}

} // namespace IAgentView
