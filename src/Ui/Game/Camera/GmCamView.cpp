// The camera's frame step and the view it hands out: the shake, the stick's continuous rotation, the controller's
// update, look-behind, the guard against a view straight down, and the fading of the character the camera comes
// close to; the field of view and rotation speed settings and the default view of a ground point.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Map.h"
#include "Engine/Math/Math.h"
#include "Ui/Game/Camera/GmCamLocal.h"

using namespace IGmCam;

namespace {

constexpr float STICK_RATE = 1600;   // rotation units per second at full deflection
constexpr float OPAQUE_SQ = 4225;    // the character is opaque from 65 units
constexpr float GONE_SQ = 3025;      // and gone within 55
constexpr float VIEW_DISTANCE = 400; // the rig's start distance and pitch
constexpr float VIEW_PITCH = 0.224f;
constexpr float VIEW_LOOK_HEIGHT = 80;
constexpr float VIEW_LIMIT = 1e7f; // past every map by far, within every cell count
constexpr float MIN_ROTATE_SPEED = 0.001f;
constexpr unsigned SHAKE_KEYS = 3;

float Centred() {
    return RandFloat() - 0.5f;
}

void AdvanceKeys(Shake* shake) {
    shake->keys[0] = shake->keys[1];
    shake->keys[1] = shake->keys[2];
    const float a = shake->amplitude;
    shake->keys[2] = {Centred() * a, Centred() * a, Centred() * a};
}

// A smooth shake's fields are cleared on the first frame after its time is spent. More than three keys due in
// one frame leave none of the old ones, so a period of almost nothing costs no more than that.
void ShakeClock(float seconds) {
    Shake& shake = s_cam.shake;
    if (shake.time == 0) {
        if (shake.period != 0) shake = {};
        return;
    }
    shake.time = std::fmax(shake.time - seconds, 0.0f);
    if (shake.period == 0) return;
    shake.phase += seconds / shake.period;
    if (!(shake.phase >= 1)) return;
    const float whole = std::floor(shake.phase);
    for (unsigned i = 0; i < SHAKE_KEYS && (float)i < whole; ++i)
        AdvanceKeys(&shake);
    shake.phase -= whole;
}

void FinalView(bool lookBehind, Vec3* position, Vec3* lookAt, float* fov) {
    const Rig& rig = s_cam.rig;
    *position = lookBehind && s_cam.lookBehind ? rig.opposite.current : rig.camera.current;
    *lookAt = rig.lookAt.current;
    *fov = rig.fov;
    if (*fov == 0) FATAL("*fov != 0.0f");
    const Shake& shake = s_cam.shake;
    if (shake.time != 0) {
        Vec3 offset;
        if (shake.period == 0)
            offset = {Centred() * shake.jitter, Centred() * shake.jitter, Centred() * shake.jitter};
        else
            GmCamSplinePoint(shake.phase, &shake.keys[0].x, &shake.keys[1].x, &shake.keys[2].x, &offset.x);
        *position = {position->x + offset.x, position->y + offset.y, position->z + offset.z};
        *lookAt = {lookAt->x + offset.x, lookAt->y + offset.y, lookAt->z + offset.z};
    }
    // Cinematic keys and shakes are the server's: a view far past any map is held where the terrain and the cull can
    // still count their cells.
    for (Vec3* point : {position, lookAt})
        for (float* axis : {&point->x, &point->y, &point->z})
            *axis = std::clamp(*axis, -VIEW_LIMIT, VIEW_LIMIT);
    // A view straight down or up has no heading: the last one that had stays.
    if (lookAt->x == position->x && lookAt->y == position->y) {
        *position = s_cam.lastPosition;
        *lookAt = s_cam.lastLookAt;
    } else {
        s_cam.lastPosition = *position;
        s_cam.lastLookAt = *lookAt;
    }
}

// The camera's own agent fades out as the camera comes within 65 units of the look-at point.
void Fade(const Vec3& position, const Vec3& lookAt) {
    const float dx = lookAt.x - position.x, dy = lookAt.y - position.y, dz = lookAt.z - position.z;
    float distanceSq = dx * dx + dy * dy + dz * dz;
    if (std::isnan(distanceSq)) distanceSq = HUGE_VALF;
    const AgentId agent = distanceSq < OPAQUE_SQ ? AvGetPlayerAgent() : 0;
    uint8_t alpha = 255;
    if (distanceSq <= GONE_SQ) {
        alpha = 0;
    } else if (distanceSq < OPAQUE_SQ) {
        // The table root may fall a little short of 55 just above it.
        float distance = distanceSq;
        MathSqrt(&distance);
        alpha = (uint8_t)std::min(MathRoundUnsigned(std::fmax((distance - 55) / 10 * 255, 0.0f)), 255u);
    }
    if (agent == s_cam.fadedAgent && alpha == s_cam.fadedAlpha) return;
    const AgentId faded = s_cam.fadedAgent;
    if (faded && faded != agent && AvValidate(faded)) {
        AvSetOpacityLevel(faded, 255);
        CharCliSetHiddenByCamera(false);
    }
    if (agent && AvValidate(agent)) {
        AvSetOpacityLevel(agent, alpha);
        CharCliSetHiddenByCamera(alpha == 0);
    }
    s_cam.fadedAgent = agent;
    s_cam.fadedAlpha = alpha;
}

// Shake values come from the server and from scripts.
bool ShakeValid(uint32_t kind, const char* operation, float amplitude, float seconds) {
    if (amplitude >= 0 && seconds >= 0 && std::isfinite(amplitude) && std::isfinite(seconds)) return true;
    if (FirstBad(kind))
        LogMsgA(LOG_TYPE_ERROR, "%s: amplitude %g, seconds %g refused", operation, (double)amplitude, (double)seconds);
    return false;
}

} // namespace

void GmCamSetFov(float degrees) {
    if (!(degrees > 0) || !std::isfinite(degrees)) {
        if (FirstBad(LOGGED_FOV)) LogMsgA(LOG_TYPE_ERROR, "GmCamSetFov: %g degrees refused", (double)degrees);
        return;
    }
    s_cam.fov = degrees * PI / 180;
}

void GmCamSetRotateSpeed(float speed) {
    s_cam.rotateSpeed = speed >= MIN_ROTATE_SPEED ? speed : MIN_ROTATE_SPEED;
}

void GmCamShake(float amplitude, float seconds) {
    if (!ShakeValid(LOGGED_SHAKE, "GmCamShake", amplitude, seconds)) return;
    s_cam.shake.jitter = amplitude;
    s_cam.shake.time = seconds;
}

void GmCamShakeSmooth(float amplitude, float period, float seconds) {
    if (!ShakeValid(LOGGED_SHAKE_SMOOTH, "GmCamShakeSmooth", amplitude, seconds)) return;
    if (!(period > 0) || !std::isfinite(period)) {
        if (FirstBad(LOGGED_SHAKE_SMOOTH))
            LogMsgA(LOG_TYPE_ERROR, "GmCamShakeSmooth: period %g refused", (double)period);
        return;
    }
    Shake& shake = s_cam.shake;
    shake.phase = 0;
    shake.amplitude = amplitude;
    shake.period = period;
    for (Vec3& key : shake.keys)
        key = {0, 0, 0};
    for (unsigned i = 0; i < SHAKE_KEYS; ++i)
        AdvanceKeys(&shake);
    shake.jitter = 0;
    shake.time = seconds;
}

void GmCamUpdate(float seconds, Vec3* position, Vec3* lookAt, float* fov) {
    ShakeClock(seconds);
    if (!s_cam.controller) return;
    if (s_cam.stick[0] != 0 || s_cam.stick[1] != 0) {
        const float delta[2] = {s_cam.stick[0] * seconds * STICK_RATE, s_cam.stick[1] * seconds * STICK_RATE};
        s_cam.controller->Rotate(&s_cam.rig, GM_CAM_INPUT_DRAG, delta);
        s_cam.rig.timers[TIMER_INPUT] = 0;
    }
    // The cinematic controller may end itself inside its update.
    if (!s_cam.controller->Update(&s_cam.rig, seconds, s_cam.followed)) return;
    FinalView(true, position, lookAt, fov);
    if (!HasBuff(SKILL_HIGH_VIEW)) Fade(*position, *lookAt);
}

void GmCamGetView(Vec3* position, Vec3* lookAt, float* fov) {
    if (!position) FATAL("position");
    if (!lookAt) FATAL("target");
    if (!fov) FATAL("fov");
    *position = *lookAt = {0, 0, 0};
    *fov = 0;
    FinalView(true, position, lookAt, fov);
}

void GmCamGetViewVector(Vec3* vector, bool lookBehind) {
    Vec3 position, lookAt;
    float fov;
    FinalView(lookBehind, &position, &lookAt, &fov);
    *vector = {lookAt.x - position.x, lookAt.y - position.y, lookAt.z - position.z};
}

void GmCamViewFromPoint(const float point[2], float heading, Vec3* position, Vec3* lookAt) {
    *lookAt = {point[0], point[1], MapGetTerrainAltitude(point[0], point[1], 0) - VIEW_LOOK_HEIGHT};
    const float level = VIEW_DISTANCE * std::cos(VIEW_PITCH);
    *position = {lookAt->x - level * std::cos(heading), lookAt->y - level * std::sin(heading),
                 lookAt->z - VIEW_DISTANCE * std::sin(VIEW_PITCH)};
}
