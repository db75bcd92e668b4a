// The cameras behind the character the player controls: the normal one, and those while the movement stick, the
// movement keys or the held mouse pointer move it. They share the look point, the zoom limits, first person and
// two buffs; they differ in when the camera swings behind the character and whether turning it turns the
// character.
#include <algorithm>
#include <cmath>

#include "AgentView/AgentView.h"
#include "Base/Rtl/RtlMath.h"
#include "Const/ConstStore.h"
#include "Ui/Game/Camera/GmCamLocal.h"

namespace IGmCam {

namespace {

constexpr float AHEAD = 150;      // the high view looks this far ahead of the character
constexpr float HIGH_LIFT = -180; // and this far above it (z up is negative)
constexpr float RAISED_LIFT = -80;
constexpr float HEIGHT_FACTOR = 0.92f;
constexpr float LOW_HEIGHT_FACTOR = 0.33f; // the follow camera's, for a character shown with LOW_LOOK_STATUS
constexpr uint32_t LOW_LOOK_STATUS = 0x2000;
constexpr float ZOOM_MIN = 25;
constexpr float ZOOM_MAX = 900;
constexpr float HIGH_ZOOM_MIN = 400;
constexpr float HIGH_ZOOM_MAX = 550;
constexpr float FIRST_PERSON_MIN = 1;
constexpr float FIRST_PERSON_MAX = 2;
constexpr float FIRST_PERSON_STEPS = 2; // wheel steps out, within their decay, that leave first person
constexpr float ALIGNED_RADIANS = 0.0174532924f;
constexpr float QUIET_SECONDS = 0.25f; // after camera input before the camera swings on its own
constexpr float IDLE_SECONDS = 60;     // without selection or move order before the camera drifts in
constexpr float DRIFT_DISTANCE = 275;
constexpr float DRIFT_RATE = 5;
constexpr float DEFAULT_STIFFNESS = 6;
constexpr float TARGET_STIFFNESS = 3;
constexpr float STICK_STIFFNESS = 0.7f;
constexpr float FREE_STIFFNESS = 8;
constexpr float WALK_STIFFNESS = 8;
constexpr float FACING_STIFFNESS = 0.8f;
constexpr float STICK_AHEAD = 0.9659258f; // the stick pushed within 15 degrees of straight ahead
constexpr float STICK_BACK = -0.8660254f; // or pulled within 30 degrees of straight back

bool Quiet(const Rig& rig) {
    return rig.timers[TIMER_INPUT] >= QUIET_SECONDS && rig.timers[TIMER_STICK_ZOOM] >= QUIET_SECONDS;
}

bool HasView(AgentId agent) {
    return agent && AvValidate(agent);
}

// The drift in toward the character of a player who has long done nothing and never zoomed.
void AutoZoomIn(Rig* rig, float seconds) {
    if (rig->timers[TIMER_SELECT] >= IDLE_SECONDS && rig->timers[TIMER_MOVE_ORDER] >= IDLE_SECONDS &&
        rig->timers[TIMER_STEP_ZOOM] == UNSET && rig->goalDistance > DRIFT_DISTANCE)
        rig->ZoomBy(std::fmax(-DRIFT_RATE * seconds, DRIFT_DISTANCE - rig->goalDistance), false);
}

// The heading the camera shows now becomes its goal.
void HoldHeading(Rig* rig) {
    rig->goalYaw = HeadingBetween(rig->camera.current, rig->lookAt.current);
    if (rig->flags & RIG_KEEP_CHOICES) rig->persistentYaw = rig->goalYaw;
    rig->yaw = rig->goalYaw;
}

// The heading toward the target, when both agents have views.
bool LookAtTarget(Rig* rig, AgentId agent, AgentId target) {
    if (!target || !AvValidate(target)) return false;
    AvPoint from, to;
    AvGetPosition(&from, agent);
    AvGetPosition(&to, target);
    rig->goalYaw = std::atan2(to.y - from.y, to.x - from.x);
    if (rig->flags & RIG_KEEP_CHOICES) rig->persistentYaw = rig->goalYaw;
    rig->Unwrap();
    return true;
}

class Following : public GmCamController {
public:
    void OnBuffAdded(uint32_t skill) override { SetBuff(skill, true); }
    void OnBuffRemoved(uint32_t skill) override { SetBuff(skill, false); }

protected:
    Vec3 LookPoint(AgentId agent, float heightFactor) const {
        AvPoint p;
        AvGetPosition(&p, agent);
        float facing[2];
        AvGetFacing(facing, agent);
        if (m_high) return {p.x + AHEAD * facing[0], p.y + AHEAD * facing[1], p.z + HIGH_LIFT};
        if (m_raised) return {p.x, p.y, p.z + RAISED_LIFT};
        return {p.x, p.y, p.z - heightFactor * AvGetHeight(agent)};
    }
    void SetZoomLimits(Rig* rig) const {
        if (s_cam.firstPerson)
            rig->SetZoomRange(FIRST_PERSON_MIN, FIRST_PERSON_MAX);
        else
            DetachZoom(rig);
    }
    void DetachZoom(Rig* rig) const {
        if (m_high)
            rig->SetZoomRange(HIGH_ZOOM_MIN, HIGH_ZOOM_MAX);
        else
            rig->SetZoomRange(ZOOM_MIN, ZOOM_MAX);
    }
    // In first person only steps out count, toward leaving it.
    static bool FirstPersonZoom(float steps) {
        if (!s_cam.firstPerson) return false;
        if (steps < 0) s_cam.firstPersonLeave -= steps;
        return true;
    }
    // More than two steps out before they decay leave first person with one step out.
    void FirstPersonExit(Rig* rig, float seconds) {
        if (!s_cam.firstPerson) return;
        if (s_cam.firstPersonLeave > FIRST_PERSON_STEPS) {
            s_cam.firstPerson = false;
            s_cam.firstPersonLeave = 0;
            Zoom(rig, -1);
        } else if (s_cam.firstPersonLeave > 0) {
            s_cam.firstPersonLeave = std::fmax(s_cam.firstPersonLeave - seconds / 2, 0.0f);
        }
    }

private:
    void SetBuff(uint32_t skill, bool on) {
        if (skill == SKILL_HIGH_VIEW) m_high = on;
        if (skill == SKILL_RAISED_VIEW) m_raised = on;
    }

    bool m_high = false;
    bool m_raised = false;
};

// The normal camera, and the one without an agent (which shows nothing).
class Follow final : public Following {
public:
    Follow(Rig* rig, AgentId target) : m_target(target) {
        TakePlayerChoices(rig);
        if (!Quiet(*rig)) return;
        float wanted[2];
        CharCliControlledGetDirection(wanted);
        rig->goalYaw = std::atan2(wanted[1], wanted[0]);
        if (rig->flags & RIG_KEEP_CHOICES) rig->persistentYaw = rig->goalYaw;
        rig->Unwrap();
    }
    void Rotate(Rig* rig, uint32_t sources, const float delta[2]) override {
        rig->RotateInput(sources, delta);
        if (!(rig->flags & RIG_FREE_LOOK)) TurnCharacter(*rig);
    }
    // Zooming in to the nearest distance enters first person.
    void Zoom(Rig* rig, float steps) override {
        if (FirstPersonZoom(steps)) return;
        rig->ZoomSteps(steps);
        TurnCharacter(*rig);
        if (rig->goalDistance == ZOOM_MIN) s_cam.firstPerson = true;
    }
    void OnDetach(Rig* rig) override { DetachZoom(rig); }
    bool Update(Rig* rig, float seconds, AgentId agent) override {
        if (!HasView(agent)) return false;
        FirstPersonExit(rig, seconds);
        const float factor = AvGetCharStatus(agent) & LOW_LOOK_STATUS ? LOW_HEIGHT_FACTOR : HEIGHT_FACTOR;
        const Vec3 look = LookPoint(agent, factor);
        float facing[2];
        AvGetFacing(facing, agent);
        float stiffness = DEFAULT_STIFFNESS;
        if (LookAtTarget(rig, agent, m_target)) {
            stiffness = TARGET_STIFFNESS;
        } else if (!KeyTurnLatest(*rig)) {
            m_turnLatch = Aligned(*rig);
        } else {
            // The turn keys turn the character: the camera follows it round once aligned.
            m_turnLatch = m_turnLatch || Aligned(*rig);
            if (m_turnLatch) {
                CharCliSetDirection(facing);
                if (CharCliControlledRecentlyMoved()) rig->FaceDirection(facing);
            }
        }
        if (ClientFeatureIsEnabled(CLIENT_FEATURE_CAMERA_FOLLOWS_PLAYER)) rig->FaceDirection(facing);
        SetZoomLimits(rig);
        rig->Solve(seconds, stiffness, look, facing, s_cam.fov);
        return true;
    }

private:
    AgentId m_target;
    bool m_turnLatch = true;
};

// Cameras that steer themselves, wheel aside, and leave the heading they show as the goal.
class Steered : public Following {
public:
    void Zoom(Rig*, float) override {}
    void OnDetach(Rig* rig) override {
        HoldHeading(rig);
        DetachZoom(rig);
    }
};

// While the movement stick is deflected: the camera swings behind the character unless the player turns it,
// or pushes or pulls the stick straight.
class Stick final : public Steered {
public:
    explicit Stick(Rig* rig) : m_target(s_cam.target) {
        TakePlayerChoices(rig);
        m_free = FreeTest(*rig);
    }
    void Pan(const float vector[2]) override {
        float scale = vector[0] * vector[0] + vector[1] * vector[1];
        MathRecipSqrt(&scale);
        m_pan[0] = vector[0] * scale;
        m_pan[1] = vector[1] * scale;
    }
    void Rotate(Rig* rig, uint32_t, const float delta[2]) override {
        if (m_target) return;
        const float radians = INPUT_RADIANS * s_cam.rotateSpeed;
        if (delta[0] != 0) rig->RotateYaw(-delta[0] * radians, false);
        if (delta[1] != 0) rig->RotatePitch(-delta[1] * radians, false);
    }
    bool Update(Rig* rig, float seconds, AgentId agent) override {
        if (!HasView(agent)) return false;
        const Vec3 look = LookPoint(agent, HEIGHT_FACTOR);
        float facing[2];
        AvGetFacing(facing, agent);
        float stiffness = STICK_STIFFNESS;
        if (LookAtTarget(rig, agent, m_target)) {
            stiffness = TARGET_STIFFNESS;
        } else {
            const bool free = FreeTest(*rig);
            if (free) {
                if (!m_free) HoldHeading(rig);
                stiffness = FREE_STIFFNESS;
            } else {
                rig->FaceDirection(facing);
            }
            m_free = free;
        }
        SetZoomLimits(rig);
        rig->Solve(seconds, stiffness, look, facing, s_cam.fov);
        return true;
    }

private:
    bool FreeTest(const Rig& rig) const {
        return rig.timers[TIMER_INPUT] < 1 || rig.timers[TIMER_STICK_ZOOM] < 1 || m_pan[1] < STICK_BACK ||
               m_pan[1] > STICK_AHEAD;
    }

    AgentId m_target;
    bool m_free;
    float m_pan[2] = {0, 0};
};

// While the movement keys walk or turn the character: the camera stands behind its wanted direction.
class Walk final : public Following {
public:
    explicit Walk(Rig* rig) { TakePlayerChoices(rig); }
    void Rotate(Rig* rig, uint32_t sources, const float delta[2]) override {
        rig->RotateInput(sources, delta);
        if (!(rig->flags & RIG_FREE_LOOK)) TurnCharacter(*rig);
    }
    void Zoom(Rig* rig, float steps) override {
        if (!FirstPersonZoom(steps)) rig->ZoomSteps(steps);
    }
    void OnDetach(Rig* rig) override { DetachZoom(rig); }
    bool Update(Rig* rig, float seconds, AgentId agent) override {
        if (!HasView(agent)) return false;
        FirstPersonExit(rig, seconds);
        const Vec3 look = LookPoint(agent, HEIGHT_FACTOR);
        float wanted[2];
        CharCliControlledGetDirection(wanted);
        if (Quiet(*rig) && !(rig->flags & RIG_FREE_LOOK)) rig->FaceDirection(wanted);
        AutoZoomIn(rig, seconds);
        SetZoomLimits(rig);
        rig->Solve(seconds, WALK_STIFFNESS, look, wanted, s_cam.fov);
        return true;
    }
};

// While the character walks toward the held pointer: the camera swings behind its facing, input aside.
class Facing final : public Steered {
public:
    explicit Facing(Rig* rig) { TakePlayerChoices(rig); }
    void Rotate(Rig*, uint32_t, const float[2]) override {}
    bool Update(Rig* rig, float seconds, AgentId agent) override {
        if (!HasView(agent)) return false;
        const Vec3 look = LookPoint(agent, HEIGHT_FACTOR);
        float facing[2];
        AvGetFacing(facing, agent);
        if (Quiet(*rig)) rig->FaceDirection(facing);
        AutoZoomIn(rig, seconds);
        SetZoomLimits(rig);
        rig->Solve(seconds, FACING_STIFFNESS, look, facing, s_cam.fov);
        return true;
    }
};

} // namespace

void TakePlayerChoices(Rig* rig) {
    rig->flags |= RIG_KEEP_CHOICES;
    rig->goalYaw = rig->persistentYaw;
    rig->goalDistance = rig->persistentDistance;
    rig->Unwrap();
}

bool Aligned(const Rig& rig) {
    float wanted[2];
    CharCliControlledGetDirection(wanted);
    return std::fabs(WrapAngle(rig.goalYaw - std::atan2(wanted[1], wanted[0]))) <= ALIGNED_RADIANS;
}

bool KeyTurnLatest(const Rig& rig) {
    const float keyTurn = rig.timers[TIMER_KEY_TURN];
    return !(rig.timers[TIMER_INPUT] <= keyTurn || rig.timers[TIMER_MOVE_ORDER] <= keyTurn);
}

void TurnCharacter(const Rig& rig) {
    const float direction[2] = {std::cos(rig.goalYaw), std::sin(rig.goalYaw)};
    CharCliSetDirection(direction);
}

GmCamController* GmCamFollowCreate(Rig* rig, AgentId target) {
    return new Follow(rig, target);
}

GmCamController* GmCamStickCreate(Rig* rig) {
    return new Stick(rig);
}

GmCamController* GmCamWalkCreate(Rig* rig) {
    return new Walk(rig);
}

GmCamController* GmCamFacingCreate(Rig* rig) {
    return new Facing(rig);
}

} // namespace IGmCam
