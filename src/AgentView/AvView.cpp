/*
 * Keeps the visible side of one agent in step with the agent: position, facing, ground height,
 * model, selection ring, marker and fade. Update reads the agent's state, places the model and the
 * ring, and refreshes the near flag. The setters for highlight, target and other view flags hand
 * the old and new flags to OnFlagsChanged, which turns the difference into marker messages.
 * Heights grow downward throughout, so up is negative z and a view's top is its position minus its
 * height. The intersection methods at the end use the same position and sizes for picking.
 */
#include <cmath>

#include "AgentView/AvServices.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/RtlMath.h"
#include "Const/ConstSkill.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrIntersect.h"
#include "Engine/Text/Text.h"

namespace IAgentView {

// Suspension overrides everything, then the marker flags, and last nearness, which needs both bits
// set at once. The second result says that the marker is shown for nearness alone.
MarkerShown HasMarker(uint32_t flags) {
    if (flags & AV_FLAG_SUSPENDED) return {false, false};
    if (flags & AV_FLAGS_MARKER) return {true, false};
    bool near = (flags & (AV_FLAG_NEAR | AV_FLAG_FILTER_B)) == (AV_FLAG_NEAR | AV_FLAG_FILTER_B) &&
                !(flags & AV_FLAG_NO_NEAR_MARKER);
    return {near, near};
}

// Highlight is tested first, so a view that is both highlighted and targeted gets -4.
static int MarkerLevel(uint32_t flags) {
    if (flags & AV_FLAG_HIGHLIGHT) return -4;
    if (flags & AV_FLAG_TARGET) return -5;
    return -6;
}

// The id itself travels in the pointer argument; receivers must not dereference it.
static void BroadcastAgent(unsigned msgId, AgentId agent) {
    FrameBroadcastMsg(msgId, (const void*)(uintptr_t)agent, nullptr);
}

// Agent 0 gives a view with no agent state read. For others the height stays 0 until the first
// ground query in Update or SetModel.
CAgentView::CAgentView(AgentId agent, uint32_t type) : m_agent(agent), m_type(type) {
    if (s_av && !ManagerIsActive()) m_flags |= AV_FLAG_SUSPENDED;
    if (!agent) return;
    AgentPoint point;
    AgentGetPosition(&point, agent);
    m_position = {point.position.x, point.position.y, 0};
    m_plane = (int32_t)point.plane;
    AgentVec2 move;
    AgentGetMoveVector(&move, agent);
    m_velocity = {move.x, move.y, 0};
    AgentVec2 facing;
    AgentGetFacing(&facing, agent);
    // A zero facing has no direction, and OrientToGround divides by its squared length, so it is
    // replaced by +x.
    if (facing.x == 0 && facing.y == 0) facing = {1, 0};
    m_facing[0] = facing.x;
    m_facing[1] = facing.y;
    m_facingAngle = atan2f(facing.y, facing.x);
    m_forward = {facing.x, facing.y, 0};
}

// The view must have left the target cycle's history first. The marker removal is sent from here
// directly, since no flag change reports the end of a view.
CAgentView::~CAgentView() {
    ASSERT(!m_selectLink.IsLinked());
    HandleCloseSafe(m_model);
    CloseRing();
    if (HasMarker(m_flags).shown) BroadcastAgent(UI_MSG_AGENT_MARKER_REMOVE, m_agent);
    m_managerLink.Unlink();
    if (entry.tags.Head() && s_av) s_av->manager.partition.Remove((AvPartitionRecord*)this);
}

void CAgentView::GetRingStyle(bool, RingStyle* style) {
    style->color = 0;
    style->art = 2;
}

// The default has no text, so OnFlagsChanged sends no add or update for it. The highlight pointer
// is null unless the view is highlighted.
void CAgentView::GetMarkerInfo(MarkerRecord* marker, MarkerRecord* highlight) {
    *marker = {};
    if (highlight) *highlight = {};
}

// The default accepts a view whose type shares a bit with the mask and adds no penalty, so target
// cycling ranks it by distance and turn alone.
uint32_t CAgentView::MatchFilter(uint32_t mask, float* penalty) {
    *penalty = 0;
    return mask & m_type;
}

bool CAgentView::IsCameraAgent() const {
    return s_av && m_agent == s_av->manager.cameraAgent;
}

// Turns the shown facing toward the agent's and returns whether it changed. The speed is
// proportional to the angle left, so the turn slows toward its end, and the minimum rate keeps it
// from creeping.
bool CAgentView::UpdateFacing(float elapsed) {
    AgentVec2 target;
    AgentGetFacing(&target, m_agent);
    if (target.x == 0 && target.y == 0) target = {1, 0};
    // Exact comparison works because the snap below copies the target's components. The turn flags
    // therefore stay set on the snapping update and clear on the next one if the target is
    // unchanged.
    if (target.x == m_facing[0] && target.y == m_facing[1]) {
        m_flags &= ~(AV_FLAG_TURN_LEFT | AV_FLAG_TURN_RIGHT);
        return false;
    }
    float targetAngle = atan2f(target.y, target.x);
    float diff = targetAngle - m_facingAngle;
    AvAngleWrap(&diff);
    if (fabsf(diff) < AV_TURN_SNAP) {
        m_facing[0] = target.x;
        m_facing[1] = target.y;
        m_facingAngle = targetAngle;
    } else {
        float rate = diff * AV_TURN_RATE;
        if (fabsf(rate) < AV_TURN_RATE_MIN) rate = diff > 0 ? AV_TURN_RATE_MIN : -AV_TURN_RATE_MIN;
        float step = rate * elapsed;
        // Keeps a long frame from turning past the target.
        if (fabsf(step) > fabsf(diff)) step = diff;
        m_facingAngle += step;
        AvAngleWrap(&m_facingAngle);
        m_facing[0] = cosf(m_facingAngle);
        m_facing[1] = sinf(m_facingAngle);
    }
    m_flags &= ~(AV_FLAG_TURN_LEFT | AV_FLAG_TURN_RIGHT);
    m_flags |= diff > 0 ? AV_FLAG_TURN_LEFT : AV_FLAG_TURN_RIGHT;
    return true;
}

// The order matters: facing and position are settled before the model is placed, and the ring is
// set last from both.
void CAgentView::Update(float elapsed) {
    bool turned = UpdateFacing(elapsed);
    AgentPoint point;
    AgentGetPosition(&point, m_agent);
    // Cleared just for a view at rest on plane 0, which saves the ground query and placement. On
    // another plane the height is looked up on each update.
    bool moved = true;
    if (point.position.x != m_position.x || point.position.y != m_position.y) {
        AgentVec2 move;
        AgentGetMoveVector(&move, m_agent);
        // Averages the old velocity with the agent's move vector to smooth changes: from 0 toward
        // a steady 100 it goes 50, 75, 87.5.
        m_velocity.x = (m_velocity.x + move.x) * 0.5f;
        m_velocity.y = (m_velocity.y + move.y) * 0.5f;
    } else if (m_velocity.x == 0 && m_velocity.y == 0 && m_velocity.z == 0 && point.plane == 0) {
        moved = false;
    } else {
        // The first update after a stop zeroes the velocity and still places the view; on plane 0
        // the next one finds it at rest.
        m_velocity = {0, 0, 0};
    }
    if (moved) {
        m_plane = (int32_t)point.plane;
        m_position.x = point.position.x;
        m_position.y = point.position.y;
        m_position.z = QueryGround(point, nullptr);
    }
    if ((moved || turned) && m_model) PlaceModel();

    // Taken after UpdateFacing, so changed turn flags alone do not trigger a marker check.
    uint32_t old = m_flags;
    if (DistanceSq(s_av->manager.focus, m_position) < AV_NEAR_RANGE_SQ)
        m_flags |= AV_FLAG_NEAR;
    else
        m_flags &= ~AV_FLAG_NEAR;
    if (old != m_flags) OnFlagsChanged(old, m_flags, false);

    if (m_ring) MapOverlaySetRect(m_ring, {m_position.x, m_position.y, (unsigned)m_plane, 0}, m_facing);
}

// Returns the height for a point, asking the map again when the point differs from the cached key.
// A failed query leaves the key, height and normal alone, so the last good ground is returned and
// a point that differs from the key is tried again next time.
float CAgentView::QueryGround(const AgentPoint& point, Vec3* normal) {
    // Off plane 0 a recorded failure forces a new query even if the point matches the key, as when
    // a view returns to its last good spot.
    bool stale = point.position.x != m_groundKey[0] || point.position.y != m_groundKey[1] ||
                 (int32_t)point.plane != m_groundKeyPlane || (point.plane && (m_flags & AV_FLAG_NO_GROUND));
    if (stale) {
        float altitude;
        Vec3 found;
        if (AvMapQueryAltitude(point, 0, m_size[1][0] * 0.25f, &altitude, &found)) {
            m_groundKey[0] = point.position.x;
            m_groundKey[1] = point.position.y;
            m_groundKeyPlane = (int32_t)point.plane;
            m_groundKeyWord = 0;
            m_flags &= ~AV_FLAG_NO_GROUND;
            m_groundNormal = found;
            // One unit less is one unit higher, so the view stands just above the ground.
            m_groundAltitude = altitude - 1.0f;
        } else {
            m_flags |= AV_FLAG_NO_GROUND;
        }
    }
    if (normal) *normal = m_groundNormal;
    return m_groundAltitude;
}

// Sets m_forward and m_up. Without ground alignment or the model's 0x8 flag they stay upright.
void CAgentView::OrientToGround(const Vec3& normal) {
    const float fx = m_facing[0], fy = m_facing[1];
    m_forward = {fx, fy, 0};
    m_up = {0, 0, -1};
    bool tilt = m_model && (ModelGetFileFlags(m_model) & 0x8);
    if (m_flags & AV_FLAG_GROUND_ALIGN) {
        m_up = normal;
    } else if (tilt) {
        // Tilted along the facing only, so the model leans on slopes without rolling sideways.
        float d = fx * normal.x + fy * normal.y;
        // Keeps the part of the normal that lies along the facing. Facing (1, 0), a normal of
        // (0.6, 0, -0.8) gives that same up vector, while (0, 0.6, -0.8), a slope to the side,
        // gives (0, 0, -1).
        float e = fx * fx + fy * fy;
        m_up.x = d * fx / e;
        m_up.y = d * fy / e;
        // Restores unit length; the guard keeps rounding from taking the root of a negative
        // number.
        float rest = 1 - m_up.x * m_up.x - m_up.y * m_up.y;
        m_up.z = -sqrtf(rest > 0 ? rest : 0);
    } else {
        return;
    }
    // Perpendicular to m_up while keeping the horizontal heading. For facing (1, 0) and up (0.6,
    // 0, -0.8) it is (0.8, 0, 0.6), which points down the slope.
    Vec3 forward = {-fx * m_up.z, -fy * m_up.z, fx * m_up.x + fy * m_up.y};
    float scale = forward.x * forward.x + forward.y * forward.y + forward.z * forward.z;
    MathRecipSqrt(&scale);
    m_forward = {forward.x * scale, forward.y * scale, forward.z * scale};
}

// Needs a model, and uses the normal cached by QueryGround, so the ground has to be queried for
// the current position first.
void CAgentView::PlaceModel() {
    OrientToGround(m_groundNormal);
    ModelSetPosition(m_model, m_position, m_forward, m_up);
}

// Holds its own duplicate of the handle; the caller keeps the one passed in.
void CAgentView::SetModel(HModel model) {
    HandleCloseSafe(m_model);
    m_model = (HModel)HandleDuplicate(model);
    for (unsigned slot = 0; slot < 3; ++slot) {
        float radius, upper, lower;
        ModelGetBounds(m_model, slot, &radius, &upper, &lower);
        // Sizes are stored already scaled, which SetScale relies on. They must be set before the
        // ground query below, which uses the radius in slot 1.
        m_size[slot][0] = radius * m_scale;
        m_size[slot][1] = (upper - lower) * m_scale;
    }
    m_position.z = QueryGround({{m_position.x, m_position.y}, (unsigned)m_plane}, nullptr);
    PlaceModel();
    // UpdateFade acts on changes alone, so a new model must be given the current opacity here.
    if (m_opacity != 255) ModelSetOpacity(m_model, m_opacity);
}

// Passes the handle to the manager for a later release. Clearing the member keeps the destructor
// from closing it as well.
void CAgentView::ReleaseModel() {
    ASSERT(m_model);
    ManagerReleaseModelLater(m_model);
    m_model = nullptr;
}

// Zero counts as 1, which also keeps m_scale usable as a divisor. Sizes change by the ratio
// because they include the old scale: a radius of 40 at scale 2 becomes 60 at scale 3.
void CAgentView::SetScale(float scale, bool applyToModel) {
    if (scale == 0) scale = 1;
    float ratio = scale / m_scale;
    for (auto& pair : m_size) {
        pair[0] *= ratio;
        pair[1] *= ratio;
    }
    m_scale = scale;
    if (applyToModel && m_model) ModelSetScale(m_model, scale);
}

// Takes effect on the model at the next UpdateFade; CanShowFloat reads the level directly.
void CAgentView::SetOpacityLevel(unsigned level) {
    m_opacityLevel = (uint8_t)level;
}

void CAgentView::SetTranslucent(bool on) {
    if (on)
        m_flags |= AV_FLAG_TRANSLUCENT;
    else
        m_flags &= ~AV_FLAG_TRANSLUCENT;
}

void CAgentView::SetViewFlags(uint32_t mask, bool on) {
    uint32_t old = m_flags;
    m_flags = on ? m_flags | mask : m_flags & ~mask;
    if (m_flags != old) OnFlagsChanged(old, m_flags, false);
}

void CAgentView::CloseRing() {
    HandleCloseSafe(m_ring);
    m_ring = nullptr;
}

// While the manager is inactive this returns before closing, so an existing ring stays.
void CAgentView::CreateRing(bool target) {
    if (!ManagerIsActive()) return;
    CloseRing();
    RingStyle style;
    GetRingStyle(target, &style);
    m_ring = AvSelectCreateRing(m_size[1][0], style.art);
    if (!m_ring) return;
    MapOverlaySetRect(m_ring, {m_position.x, m_position.y, (unsigned)m_plane, 0}, m_facing);
    MapOverlaySetColor(m_ring, style.color);
}

void CAgentView::SetHighlighted(bool on) {
    // Compares both sides as truth values. A repeated call does nothing, which keeps adding and
    // removing the model effect paired.
    if (!(m_flags & AV_FLAG_HIGHLIGHT) == !on) return;
    uint32_t old = m_flags;
    if (on) {
        if (m_model && !IsCameraAgent()) ModelAddEffect(m_model, 5);
        // The target's ring takes precedence, so a highlight neither replaces nor closes it.
        if (!(m_flags & AV_FLAG_TARGET)) CreateRing(false);
        m_flags |= AV_FLAG_HIGHLIGHT;
    } else {
        if (m_model && !IsCameraAgent()) ModelRemoveEffect(m_model, 5);
        if (!(m_flags & AV_FLAG_TARGET)) CloseRing();
        m_flags &= ~AV_FLAG_HIGHLIGHT;
    }
    OnFlagsChanged(old, m_flags, false);
}

void CAgentView::SetTargeted(bool on) {
    if (!(m_flags & AV_FLAG_TARGET) == !on) return;
    uint32_t old = m_flags;
    if (on) {
        // Closed here explicitly because CreateRing leaves the old ring in place when the manager
        // is inactive.
        if (m_flags & AV_FLAG_HIGHLIGHT) CloseRing();
        CreateRing(true);
        m_flags |= AV_FLAG_TARGET;
        OnFlagsChanged(old, m_flags, false);
    } else {
        m_flags &= ~AV_FLAG_TARGET;
        OnFlagsChanged(old, m_flags, false);
        CloseRing();
        // A view that is still highlighted gets its highlight ring back.
        if (m_flags & AV_FLAG_HIGHLIGHT) CreateRing(false);
    }
}

void CAgentView::SetAutoTargeted(bool on) {
    SetViewFlags(AV_FLAG_AUTO_TARGET, on);
}

void CAgentView::SetGroundAligned(bool on) {
    if (!(m_flags & AV_FLAG_GROUND_ALIGN) == !on) return;
    // The check above established that the flag differs from the wanted state, so flipping it sets
    // it.
    m_flags ^= AV_FLAG_GROUND_ALIGN;
    m_position.z = QueryGround({{m_position.x, m_position.y}, (unsigned)m_plane}, nullptr);
    if (m_model) PlaceModel();
}

// Full level up to AV_FADE_START, then a linear fall to zero at AV_FADE_END: a level of 200 is 100
// halfway between them. In cinematic mode a view not marked translucent starts from 255 instead of
// its own level.
void CAgentView::UpdateFade() {
    float d = sqrtf(DistanceSq(s_av->manager.eye, m_position));
    unsigned opacity = 0;
    if (d <= AV_FADE_END) {
        int level = (ManagerTestFlags(AV_MANAGER_CINEMATIC) && !(m_flags & AV_FLAG_TRANSLUCENT)) ? 255 : m_opacityLevel;
        if (d > AV_FADE_START) {
            level -= (int)lroundf((d - AV_FADE_START) * (float)level / (AV_FADE_END - AV_FADE_START));
            if (level < 0) level = 0;
        }
        opacity = (unsigned)level;
    }
    if (opacity == m_opacity) return;
    // Stored even without a model, so that SetModel can apply it later.
    m_opacity = (uint8_t)opacity;
    if (m_model) ModelSetOpacity(m_model, opacity);
}

void CAgentView::GetActionPoint(uint32_t id, Vec3* point) {
    // A failed lookup has zeroed the point, but the fallback overwrites it with the middle of the
    // view's height: at z 0 and height 80 that is -40.
    if ((m_flags & AV_FLAG_MODEL_READY) && AvGetActionPoint(m_model, id, point)) return;
    *point = {m_position.x, m_position.y, m_position.z - m_size[1][1] * 0.5f};
}

void CAgentView::GetVelocity(float velocity[3]) {
    float ground = QueryGround({{m_position.x, m_position.y}, (unsigned)m_plane}, nullptr);
    // The vertical part is the offset from the ground divided by 0.1, so 5 units above ground
    // gives -50. It is stored, and Update treats a nonzero value as not yet at rest.
    m_velocity.z = (m_position.z - ground) / 0.1f;
    velocity[0] = m_velocity.x;
    velocity[1] = m_velocity.y;
    velocity[2] = m_velocity.z;
}

// Compares what the two flag sets would show and sends at most one message: remove, add or update.
// With force set, an unchanged marker is sent as well.
void CAgentView::OnFlagsChanged(uint32_t oldFlags, uint32_t newFlags, bool force) {
    MarkerShown was = HasMarker(oldFlags);
    MarkerShown now = HasMarker(newFlags);
    if (was.shown && !now.shown) {
        BroadcastAgent(UI_MSG_AGENT_MARKER_REMOVE, m_agent);
        return;
    }
    int level = MarkerLevel(newFlags);
    if (!force && level == MarkerLevel(oldFlags) && was.shown == now.shown && was.proximityOnly == now.proximityOnly)
        return;
    MarkerRecord marker;
    MarkerRecord highlight = {};
    GetMarkerInfo(&marker, (newFlags & AV_FLAG_HIGHLIGHT) ? &highlight : nullptr);
    if (!marker.text) return;
    bool targeted = (newFlags & AV_FLAG_TARGET) != 0;
    // A marker shown for nearness alone is visible if its record says so or the view is targeted;
    // other markers are visible regardless.
    uint32_t visible = (marker.visible || !now.proximityOnly || targeted) ? 1 : 0;
    const AvMarkerMsg record = {m_agent,        visible,
                                visible,        marker.text,
                                level,          now.proximityOnly && !targeted ? marker.nearColor : marker.color,
                                marker.style,   (newFlags & AV_FLAG_HIGHLIGHT) ? 0x100u : 0u,
                                highlight.text, highlight.color,
                                highlight.style};
    // A change from shown to hidden has returned above, so a difference here means that the marker
    // is new.
    FrameBroadcastMsg(was.shown == now.shown ? UI_MSG_AGENT_MARKER_UPDATE : UI_MSG_AGENT_MARKER_ADD, &record, nullptr);
}

// Gates all the floating text and number messages below. Past the fade distance the view itself is
// invisible, so its text is held back too.
bool CAgentView::CanShowFloat() const {
    return ManagerIsActive() && DistanceSq(s_av->manager.eye, m_position) <= AV_FADE_END * AV_FADE_END &&
           m_opacityLevel >= 2;
}

void CAgentView::ShowFloater(uint32_t word, const char16_t* text, const uint32_t* color, uint32_t d, uint32_t e) {
    if (!CanShowFloat()) return;
    ASSERT(text);
    const AvFloaterMsg msg = {m_agent, word, text, *color, d, e};
    FrameBroadcastMsg(UI_MSG_AGENT_FLOATER, &msg, nullptr);
}

void CAgentView::ShowFloatNumber(uint32_t a, uint32_t b, uint32_t c) {
    if (!CanShowFloat()) return;
    // The values go in reverse: a takes the last slot and b the one before it. ShowSkillNumber
    // keeps this order, while ShowFloatText puts a and b in the first two slots.
    const AvFloatNumberMsg msg = {m_agent, c, nullptr, {0, 0, 0, 0, 0, b, a}};
    FrameBroadcastMsg(UI_MSG_AGENT_FLOAT_NUMBER, &msg, nullptr);
}

void CAgentView::ShowSkillNumber(uint32_t skill, uint32_t a, uint32_t b, uint32_t c) {
    if (!CanShowFloat()) return;
    const CodedString* name = TextEncodeId(ConstSkillGetData(skill)->name);
    const AvFloatNumberMsg msg = {m_agent, c, name, {0, 7, 0, skill, s_av->manager.numberMode ? 2u : 1u, b, a}};
    FrameBroadcastMsg(UI_MSG_AGENT_FLOAT_NUMBER, &msg, nullptr);
}

void CAgentView::ShowFloatText(const char16_t* text, uint32_t a, uint32_t b, uint32_t c) {
    if (!CanShowFloat()) return;
    const AvFloatNumberMsg msg = {m_agent, c, text, {a, b, 0, 0, 0, 0, 0}};
    FrameBroadcastMsg(UI_MSG_AGENT_FLOAT_TEXT, &msg, nullptr);
}

bool CAgentView::IntersectRay(const Vec3& origin, const Vec3& direction, float* distance) {
    // A fully faded view cannot be picked; the cone and model tests apply the same rule.
    if (!m_opacity) return false;
    return AvRayCylinder(m_position.x, m_position.y, m_size[1][0], m_position.z - m_size[1][1], m_position.z, origin,
                         direction, distance);
}

// Tests the view's upright cylinder against a ray that widens with distance, which makes picking
// more forgiving farther away.
bool CAgentView::IntersectCone(const Vec3& origin, const Vec3& direction, float maxDistance, float widening) {
    if (!m_opacity) return false;
    const Vec3& p = m_position;
    float denom = direction.x * direction.x + direction.y * direction.y;
    // A ray going straight up or down has no horizontal part and would divide by zero below.
    ASSERT(denom);
    // Where the ray passes closest to the view's axis seen from above, in multiples of direction.
    float t = (direction.x * (p.x - origin.x) + direction.y * (p.y - origin.y)) / denom;
    if (t > maxDistance) return false;
    // Divided by the squared length, not the length: this overstates the offset for rays that look down, and
    // picking is tuned to it, so it stays.
    float offset = fabsf(direction.x * (origin.y - p.y) - direction.y * (origin.x - p.x)) / denom;
    // The allowed offset grows along the ray: radius 20 with widening 0.1 at t 100 accepts up to
    // 30. The height test below gets the same margin above and below.
    if (offset > m_size[1][0] + t * widening) return false;
    float z = origin.z + t * direction.z;
    return z >= p.z - m_size[1][1] - t * widening && z <= p.z + t * widening;
}

// Tests the model's geometry rather than the cylinder, so the model has to be ready.
bool CAgentView::IntersectModel(HGrModel model, const Vec3& origin, const Vec3& direction, float* distance) {
    if (!m_opacity || !(m_flags & AV_FLAG_MODEL_READY)) return false;
    return GrModelIntersect(model, origin, direction, 0.01f, distance, 0) != 0;
}

} // namespace IAgentView
