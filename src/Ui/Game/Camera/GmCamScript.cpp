// The cameras that take the view from the player: the running cinematic's script, and the slow orbit round the
// dead character.
#include <cmath>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Log.h"
#include "Cinematic/Cli/CinematicCli.h"
#include "Ui/Game/Camera/GmCamLocal.h"

namespace IGmCam {

namespace {

constexpr float POINT_RATE = 10;
constexpr float ORBIT_RATE = 0.04f; // radians a second
constexpr float HEIGHT_RATE = 100;  // units a second
constexpr float DEATH_STIFFNESS = 0.2f;
constexpr float DEATH_DISTANCE = 700;
constexpr float DEATH_NEAR = 150;
constexpr float DEATH_MIN_PITCH = 0.261799395f; // 15 degrees
constexpr float DEATH_MAX_PITCH = 0.785398185f; // 45 degrees
constexpr float HEIGHT_FACTOR = 0.92f;
constexpr float ZOOM_MIN = 25;
constexpr uint32_t CHAR_STATUS_DEAD = 0x10;

bool Finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The script's camera: cut to, or swung round its look-at point.
class Cinematic final : public GmCamController {
public:
    void Rotate(Rig*, uint32_t, const float[2]) override {}
    bool Update(Rig* rig, float seconds, AgentId) override {
        // The server may end the script before the view hears of it: as at the script's own end.
        if (!CinematicCliIsRunning()) {
            GmCamSetModeFlag(GM_CAM_MODE_CINEMATIC, 0);
            return false;
        }
        Vec3 position, lookAt;
        float fov;
        uint32_t flags;
        CinematicCliUpdate(seconds, &position, &lookAt, &fov, &flags);
        const bool valid = fov != 0 && std::isfinite(fov) && Finite(position) && Finite(lookAt);
        if (!valid && FirstBad(LOGGED_CINEMATIC))
            LogMsgA(LOG_TYPE_ERROR, "GmCam: cinematic view (%g, %g, %g) to (%g, %g, %g), fov %g refused",
                    (double)position.x, (double)position.y, (double)position.z, (double)lookAt.x, (double)lookAt.y,
                    (double)lookAt.z, (double)fov);
        if (valid) Show(rig, seconds, position, lookAt, fov, flags & CINEMATIC_UPDATE_LOOK_AT_MOVES);
        // Replaces this controller: nothing of it is touched after.
        if (flags & CINEMATIC_UPDATE_ENDED) GmCamSetModeFlag(GM_CAM_MODE_CINEMATIC, 0);
        return valid;
    }

private:
    // The opposite point mirrors the camera through the look-at point on the ground, at the camera's height.
    static void Show(Rig* rig, float seconds, const Vec3& position, const Vec3& lookAt, float fov, bool smooth) {
        const Vec3 opposite = {2 * lookAt.x - position.x, 2 * lookAt.y - position.y, position.z};
        if (smooth) {
            OrbitSmooth(&rig->camera, lookAt, seconds, position);
            OrbitSmooth(&rig->opposite, lookAt, seconds, opposite);
            PointSmooth(&rig->lookAt, seconds, UNSET, POINT_RATE, lookAt, true);
            FovSmooth(rig, seconds, fov);
            return;
        }
        rig->camera.current = rig->camera.goal = position;
        rig->opposite.current = rig->opposite.goal = opposite;
        rig->lookAt.current = rig->lookAt.goal = lookAt;
        rig->fov = rig->goalFov = fov;
    }
};

// Circles the dead character from afar until the player turns or zooms.
class Death final : public GmCamController {
public:
    Death(Rig* rig, AgentId agent) {
        const float ya = HeadingBetween(rig->camera.current, rig->lookAt.current);
        float facing[2];
        AvGetFacing(facing, agent);
        const float fa = std::atan2(facing[1], facing[0]);
        m_sign = (ya < fa) == (std::fabs(fa - ya) < PI) ? 1.0f : -1.0f;
        rig->goalHeightOffset = 0;
        rig->flags &= ~RIG_KEEP_CHOICES;
        rig->minPitch = DEATH_MIN_PITCH;
        rig->maxPitch = DEATH_MAX_PITCH;
        rig->pitchMode = PITCH_CURVE;
        rig->curveNear = DEATH_NEAR;
        rig->curveFar = DEATH_DISTANCE;
        rig->goalYaw = ya;
        rig->goalDistance = DEATH_DISTANCE;
        rig->zoomMin = DEATH_NEAR;
        rig->Unwrap();
    }
    void Rotate(Rig* rig, uint32_t sources, const float delta[2]) override {
        TakeOver(rig);
        rig->RotateInput(sources, delta);
    }
    void Zoom(Rig* rig, float steps) override {
        TakeOver(rig);
        rig->ZoomSteps(steps);
    }
    // The pitch mode and curve stay until another controller or input changes them.
    void OnDetach(Rig* rig) override { rig->zoomMin = ZOOM_MIN; }
    bool Update(Rig* rig, float seconds, AgentId agent) override {
        if (!agent || !AvValidate(agent)) return false;
        AvPoint position;
        AvGetPosition(&position, agent);
        float facing[2];
        AvGetFacing(facing, agent);
        if (m_orbit) rig->RotateYaw(m_sign * ORBIT_RATE * seconds, false);
        // The look-at point sinks to the body once it is shown dead.
        AvStatInfo health;
        AvGetHealth(agent, &health);
        const float goal = health.status & CHAR_STATUS_DEAD ? 0 : -HEIGHT_FACTOR * AvGetHeight(agent);
        const float step = HEIGHT_RATE * seconds;
        m_height += std::fmin(std::fmax(goal - m_height, -step), step);
        rig->goalHeightOffset = m_height;
        rig->Solve(seconds, DEATH_STIFFNESS, position, facing, s_cam.fov);
        return true;
    }

private:
    void TakeOver(Rig* rig) {
        m_orbit = false;
        rig->FreePitch();
    }

    float m_sign;
    bool m_orbit = true;
    float m_height = 0;
};

} // namespace

GmCamController* GmCamCinematicCreate() {
    return new Cinematic;
}

GmCamController* GmCamDeathCreate(Rig* rig, AgentId agent) {
    return new Death(rig, agent);
}

} // namespace IGmCam
