// The in-game view's camera, captured as the angle around its look-at target that a cinematic starts from.
#include <cmath>
#include <numbers>

#include "Base/Rtl/Log.h"
#include "Cinematic/Cli/CinematicCliLocal.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"

void CinematicCliGetViewCamera(CinematicCameraAngle* angle, float* fov, Vec3* target) {
    constexpr float kUnset = HUGE_VALF;
    Vec3 position = {kUnset, kUnset, kUnset};
    *target = position;
    *fov = kUnset;
    CinematicCameraQuery query = {&position, target, fov};
    FrameBroadcastMsg(UI_MSG_CINEMATIC_CAMERA, &query, nullptr);
    Vec3 v = {position.x - target->x, position.y - target->y, position.z - target->z};
    // Until an in-game view answers, and for a view looking straight down, a cinematic starts from a level
    // camera one unit away.
    if (position.x == kUnset || !std::isfinite(target->x) || (!v.x && !v.y)) {
        LogMsgA(LOG_TYPE_ERROR, "Cinematic: no view camera to start from");
        *target = {0, 0, 0};
        *angle = {1, 0, 0, 0};
        return;
    }
    float distance = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    *angle = {distance, ICinematic::ReduceAngle(std::atan2(v.y, v.x)),
              ICinematic::ReduceAngle(std::asin(-v.z / distance)), 0};
}
