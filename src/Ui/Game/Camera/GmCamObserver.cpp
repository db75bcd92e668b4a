// The cameras that frame more than one character: the observer's view from high above a match, the director
// that turns so the opposing group lies behind the observed one, and the pair view of a character and a partner.
#include <cmath>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Map.h"
#include "Ui/Game/Camera/GmCamLocal.h"

namespace IGmCam {

namespace {

constexpr float LOOK_LIFT = 100; // the look point lies this far above the agent or the marker's ground
constexpr float CAMERA_RATE = 2.5f;
constexpr uint32_t GROUP_VIEWS = 0x88;
constexpr float GROUP_RADIUS = 168;
constexpr float OPPONENTS_NEAR = 1000;
constexpr float OPPONENTS_FAR = 2000;
constexpr float SIDE_OFFSET = 600;
constexpr float FAR_DISTANCE = 2250;
constexpr float NEAR_DISTANCE = 500;
constexpr float ON_COURSE = 0.19634955f; // 11.25 degrees
constexpr float WEIGHT_MAX = 2;
constexpr float INPUT_FULL = 7; // seconds after camera input until the director steers at its full rate
constexpr float INPUT_WAIT = 2;
constexpr float FOLLOW_SPEED = 300;
constexpr float FOLLOW_RATE = 0.8f;
constexpr float STIFFNESS = 6;
constexpr uint32_t PARTNER_VIEWS = 0x80;
constexpr uint32_t PARTNER_TOKEN = 0x6e6f6e63;
constexpr uint32_t FALLBACK_VIEWS = 8;
constexpr float PAIR_ZOOM_MIN = 600;
constexpr float PAIR_ZOOM_MAX = 800;
constexpr float SIDE_ANGLE = -0.20071286f;
constexpr float HEIGHT_FACTOR = 0.92f;
constexpr float ZOOM_MIN = 25;
constexpr float ZOOM_MAX = 900;
constexpr float QUIET_SECONDS = 0.25f;

struct Framing {
    float zoomMin, zoomMax;
    float minPitch, maxPitch;
    float curveNear, curveFar;
    float distance;
};
constexpr Framing kObserver = {150, 1400, 0.261799395f, 0.628318548f, 150, 1400, 700};
constexpr Framing kDirector = {500, 2250, 0.3926991f, 0.7853982f, 500, 2250, 500};

const float kNorth[2] = {0, 1};

Vec3 Raised(const AvPoint& p) {
    return {p.x, p.y, p.z - LOOK_LIFT};
}

// The observed agent, else the marker's ground (known: the camera checked it), else where the rig looks.
Vec3 ObservedPoint(const Rig& rig, AgentId agent, uint32_t marker) {
    if (agent && AvValidate(agent)) {
        AvPoint p;
        AvGetPosition(&p, agent);
        return Raised(p);
    }
    CharMapMarkerInfo info;
    if (marker && CharCliGetMapMarker(marker, &info)) {
        const float ground = MapGetAltitude({info.point.x, info.point.y, 0, 0}, 0);
        return {info.point.x, info.point.y, ground - LOOK_LIFT};
    }
    return rig.lookAt.current.x == UNSET ? Vec3{0, 0, 0} : rig.lookAt.current;
}

// The observer and the director look down from high above, without collision, clear of the ground.
class Overview : public GmCamController {
public:
    Overview(Rig* rig, AgentId agent, uint32_t marker, const Framing& framing) : m_agent(agent) {
        rig->SetZoomRange(framing.zoomMin, framing.zoomMax);
        rig->flags |= RIG_NO_COLLISION | RIG_CLEARANCE;
        // A second overview in a row keeps what the first set.
        if (rig->flags & RIG_KEEP_CHOICES) {
            rig->flags &= ~RIG_KEEP_CHOICES;
            rig->minPitch = framing.minPitch;
            rig->maxPitch = framing.maxPitch;
            rig->pitchMode = PITCH_CURVE;
            rig->curveNear = framing.curveNear;
            rig->curveFar = framing.curveFar;
            rig->goalHeightOffset = 0;
            rig->goalYaw = HeadingBetween(rig->camera.current, rig->lookAt.current);
            rig->goalDistance = framing.distance;
            rig->Unwrap();
        }
        m_look.goal = ObservedPoint(*rig, agent, marker);
        m_look.current = rig->lookAt.current.x == UNSET ? m_look.goal : rig->lookAt.current;
    }
    void OnDetach(Rig* rig) override {
        rig->flags &= ~(RIG_NO_COLLISION | RIG_CLEARANCE);
        rig->SetZoomRange(ZOOM_MIN, ZOOM_MAX);
    }

protected:
    void CheckAgent(AgentId agent) const {
        if (agent != m_agent) FATAL("agent == m_agent");
    }
    // The agent's raised position while it has a view, else the point the camera last aimed at.
    Vec3 Aim(AgentId agent) const {
        if (!agent || !AvValidate(agent)) return m_look.goal;
        AvPoint p;
        AvGetPosition(&p, agent);
        return Raised(p);
    }

    AgentId m_agent;
    Smoothed m_look;
};

class Observer final : public Overview {
public:
    Observer(Rig* rig, AgentId agent, uint32_t marker) : Overview(rig, agent, marker, kObserver) {}
    bool Update(Rig* rig, float seconds, AgentId agent) override {
        CheckAgent(agent);
        PointSmooth(&m_look, seconds, UNSET, CAMERA_RATE, Aim(agent), false);
        rig->Solve(seconds, STIFFNESS, m_look.current, kNorth, s_cam.fov);
        return true;
    }
};

class Director final : public Overview {
public:
    Director(Rig* rig, AgentId agent, uint32_t marker) : Overview(rig, agent, marker, kDirector) {
        m_agents.SetGrowthStep(64);
    }
    bool Update(Rig* rig, float seconds, AgentId agent) override {
        CheckAgent(agent);
        // The observed agent may have no view yet, or no longer.
        const bool shown = agent && AvValidate(agent);
        Vec3 centre = m_look.goal;
        if (shown) AvGetPosition(&centre, agent);
        Vec3 group = GroupCentre(centre, 0, GROUP_RADIUS, 0);
        if (group.x != m_look.goal.x || group.y != m_look.goal.y || group.z != m_look.goal.z) group.z -= LOOK_LIFT;
        const Vec3 opponents = GroupCentre(group, OPPONENTS_NEAR, OPPONENTS_FAR, shown ? AgentGetTeamToken(agent) : 0);
        // The opposing group, in a whole eighth of a turn, lies behind the observed one.
        float offset[2] = {0, 0};
        const float dx = opponents.x - group.x, dy = opponents.y - group.y;
        if (dx * dx + dy * dy > OPPONENTS_NEAR * OPPONENTS_NEAR) {
            const float h = (float)MathRound(std::atan2(dy, dx) / (PI / 4)) * (PI / 4);
            offset[0] = SIDE_OFFSET * std::cos(h);
            offset[1] = SIDE_OFFSET * std::sin(h);
        }
        const float wantedYaw = HeadingBetween(rig->camera.current, {group.x + offset[0], group.y + offset[1], 0});
        const float toGroupSq = DistanceSq(m_look.current, group);
        const float wantedDistance = toGroupSq >= OPPONENTS_FAR * OPPONENTS_FAR ? FAR_DISTANCE : NEAR_DISTANCE;
        const float yawError = WrapAngle(wantedYaw - rig->goalYaw);
        const float pitchError = rig->PitchCurve(wantedDistance) - rig->goalPitch;
        const float distanceError = wantedDistance - rig->goalDistance;
        m_turnWeight = Weigh(m_turnWeight, std::fabs(yawError) > ON_COURSE, seconds);
        // Nothing for two seconds after the player's camera input, then the director takes over in five.
        const float input = rig->timers[TIMER_INPUT];
        const float fade = input >= INPUT_FULL ? 1 : std::fmax(input - INPUT_WAIT, 0.0f) * 0.2f;
        const float rate = std::fmin(fade * seconds, 1.0f);
        const float turnRate = std::fmin(m_turnWeight * fade * seconds, 1.0f);
        rig->goalYaw = WrapAngle(rig->goalYaw + turnRate * yawError);
        if (rig->flags & RIG_KEEP_CHOICES) rig->persistentYaw = rig->goalYaw;
        rig->Unwrap();
        rig->pitchMode = PITCH_INPUT;
        rig->goalPitch = std::fmin(std::fmax(rig->goalPitch + rate * pitchError, -PITCH_LIMIT), PITCH_LIMIT);
        rig->goalDistance = std::fmin(std::fmax(rig->goalDistance + rate * distanceError, rig->zoomMin), rig->zoomMax);
        if (rig->flags & RIG_KEEP_CHOICES) rig->persistentDistance = rig->goalDistance;
        // The look point rests while the group stays together and catches up when it moves off.
        m_followWeight = Weigh(m_followWeight, toGroupSq > GROUP_RADIUS * GROUP_RADIUS, seconds);
        const float zoom = rig->goalDistance / NEAR_DISTANCE;
        PointSmooth(&m_look, seconds, FOLLOW_SPEED * std::fmin(zoom * zoom, 6.0f), FOLLOW_RATE * m_followWeight, group,
                    false);
        rig->Solve(seconds, STIFFNESS, m_look.current, kNorth, s_cam.fov);
        return true;
    }

private:
    static float Weigh(float weight, bool grow, float seconds) {
        return grow ? std::fmin(weight + seconds, WEIGHT_MAX) : std::fmax(weight - seconds, 0.0f);
    }
    static float DistanceSq(const Vec3& a, const Vec3& b) {
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return dx * dx + dy * dy + dz * dz;
    }
    // The mean position of the agents of the group views between the radii, leaving out one team; the centre
    // itself when none is.
    Vec3 GroupCentre(const Vec3& centre, float inner, float outer, uint32_t team) {
        if (m_agents.Count()) FATAL("!m_reusableAgentArray.Count()");
        const float rect[4] = {centre.x - outer, centre.y - outer, centre.x + outer, centre.y + outer};
        AvEnumViewsInRect(rect, GROUP_VIEWS, &m_agents);
        Vec3 sum = {0, 0, 0};
        unsigned count = 0;
        for (unsigned i = 0; i < m_agents.Count(); ++i) {
            const AgentId agent = m_agents[i];
            if (team && AgentGetTeamToken(agent) == team) continue;
            AvPoint p;
            AvGetPosition(&p, agent);
            const float dx = p.x - centre.x, dy = p.y - centre.y, d2 = dx * dx + dy * dy;
            if (d2 < inner * inner || d2 > outer * outer) continue;
            sum = {sum.x + p.x, sum.y + p.y, sum.z + p.z};
            ++count;
        }
        m_agents.Trunc(0);
        if (!count) return centre;
        return {sum.x / (float)count, sum.y / (float)count, sum.z / (float)count};
    }

    float m_turnWeight = 1;
    float m_followWeight = 1;
    TArray<AgentId> m_agents;
};

// The character and a partner side by side, on the maps made for it.
class Pair final : public GmCamController {
public:
    explicit Pair(Rig* rig) {
        TakePlayerChoices(rig);
        rig->SetZoomRange(ZOOM_MIN, ZOOM_MAX);
    }
    void Rotate(Rig* rig, uint32_t sources, const float delta[2]) override {
        rig->FreePitch();
        rig->RotateInput(sources, delta);
    }
    void Zoom(Rig* rig, float steps) override {
        rig->FreePitch();
        rig->ZoomSteps(steps);
    }
    bool Update(Rig* rig, float seconds, AgentId agent) override {
        if (!agent || !AvValidate(agent)) return false;
        AvPoint p;
        AvGetPosition(&p, agent);
        float facing[2];
        AvGetFacing(facing, agent);
        const float lift = -HEIGHT_FACTOR * AvGetHeight(agent);
        const Vec3 own = {p.x, p.y, p.z + lift};
        const AgentId partner = FindPartner();
        const bool keyTurn = KeyTurnLatest(*rig);
        m_turnLatch = keyTurn ? m_turnLatch || Aligned(*rig) : Aligned(*rig);
        Vec3 look = own;
        float direction[2] = {facing[0], facing[1]};
        if (!partner) {
            if (keyTurn && m_turnLatch) CharCliSetDirection(facing);
            rig->SetZoomRange(ZOOM_MIN, ZOOM_MAX);
        } else {
            rig->SetZoomRange(PAIR_ZOOM_MIN, PAIR_ZOOM_MAX);
            AvPoint q;
            AvGetPosition(&q, partner);
            const Vec3 other = {q.x, q.y, q.z + lift};
            look = {(own.x + other.x) / 2, (own.y + other.y) / 2, (own.z + other.z) / 2};
            // The camera looks across the pair, turned a little to one side.
            const float dx = other.x - own.x, dy = other.y - own.y;
            const float c = std::cos(SIDE_ANGLE), s = std::sin(SIDE_ANGLE);
            direction[0] = dx * c - dy * s;
            direction[1] = dy * c + dx * s;
            if (keyTurn && rig->timers[TIMER_INPUT] >= QUIET_SECONDS && rig->timers[TIMER_STICK_ZOOM] >= QUIET_SECONDS)
                rig->FaceDirection(direction);
        }
        rig->Solve(seconds, STIFFNESS, look, direction, s_cam.fov);
        return true;
    }

private:
    // The first view of the partner's kind with its team, else the first of the other kind.
    AgentId FindPartner() {
        m_views.Trunc(0);
        AvEnumViews(PARTNER_VIEWS, &m_views);
        for (unsigned i = 0; i < m_views.Count(); ++i)
            if (AgentGetTeamToken(m_views[i]) == PARTNER_TOKEN) return m_views[i];
        m_views.Trunc(0);
        AvEnumViews(FALLBACK_VIEWS, &m_views);
        return m_views.Count() ? m_views[0] : 0;
    }

    bool m_turnLatch = false;
    TArray<AgentId> m_views;
};

} // namespace

GmCamController* GmCamObserverCreate(Rig* rig, AgentId agent, uint32_t marker) {
    return new Observer(rig, agent, marker);
}

GmCamController* GmCamDirectorCreate(Rig* rig, AgentId agent, uint32_t marker) {
    return new Director(rig, agent, marker);
}

GmCamController* GmCamPairCreate(Rig* rig) {
    return new Pair(rig);
}

} // namespace IGmCam
