// The camera rig: heading, pitch and distance around a look-at point, each moved toward its goal with a
// stiffness; the player's own heading and distance kept across controllers; three smoothed points handed out.
#include <cmath>
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Engine/Map/Map.h"
#include "Ui/Game/Camera/GmCamLocal.h"

namespace IGmCam {

namespace {

constexpr float SNAP_DISTANCE_SQ = 250000; // a jump of 500 units or more is not smoothed
constexpr float ZERO_PLANE = -20;          // the highest z of every point: up is negative z
// Solve shortens the distance so that a camera with negative pitch hangs at most this far under
// the look-at point, unless zoomMin demands more.
constexpr float MOST_BELOW_LOOK_AT = 60;
constexpr float ZOOM_STEP = 93.75f;
constexpr float STICK_ZOOM = 750;
constexpr float STICK_ZOOM_NEAR = 25;
constexpr float STICK_ZOOM_SPAN = 375;
constexpr float GROUND_CLEARANCE = 100;
constexpr float COLLISION_DISTANCE = 55; // nearer cameras are not tested
constexpr unsigned COLLISION_FLAGS = 4;
constexpr float CAMERA_RADIUS = 50;
constexpr float POINT_RATE = 10;
constexpr float FOV_RATE = 10;
constexpr float DEFAULT_STIFFNESS = 6;

// Used on rate times seconds, so a long frame lands on the goal and does not overshoot it.
float Clamp01(float value) {
    return std::fmin(std::fmax(value, 0.0f), 1.0f);
}

float DistanceSq(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

float Linear(float current, float goal, float stiffness, float seconds) {
    return current + (goal - current) * Clamp01(stiffness * seconds);
}

// Beyond three half turns the floating remainder first, keeping the sign; then once into [-pi, pi].
float Normalise(float angle) {
    // WrapAngle corrects by a single turn, which is enough only up to three half turns either way.
    if (angle > 3 * PI || angle < -3 * PI) angle = std::fmod(angle, TWO_PI);
    return WrapAngle(angle);
}

} // namespace

// Takes off or adds one turn at most, so the input must lie within three half turns of zero: 4
// becomes about -2.28.
float WrapAngle(float angle) {
    if (angle > PI) return angle - TWO_PI;
    if (angle < -PI) return angle + TWO_PI;
    return angle;
}

// The result is not normalised again: it may lie up to a turn outside [-pi, pi].
float AngleApproach(float current, float goal, float stiffness, float seconds) {
    const float t = Clamp01(stiffness * seconds);
    current = Normalise(current);
    goal = Normalise(goal);
    // One side is shifted by a turn so that the blend goes the short way. From 3 to -3 the goal
    // becomes 3.283, and half way is about 3.142, not 0.
    if (goal - current > PI)
        current += TWO_PI;
    else if (current - goal > PI)
        goal += TWO_PI;
    return current + (goal - current) * t;
}

float HeadingBetween(const Vec3& from, const Vec3& to) {
    float dx = to.x - from.x, dy = to.y - from.y;
    // The difference of two equal infinities is NaN; a negative infinity in its place still gives
    // atan2 a definite angle.
    if (std::isnan(dx)) dx = -HUGE_VALF;
    if (std::isnan(dy)) dy = -HUGE_VALF;
    return std::atan2(dy, dx);
}

void PointSmooth(Smoothed* point, float seconds, float maxSpeed, float rate, const Vec3& goal, bool snap) {
    // The jump is measured from the previous goal, not from the current point, so a point that
    // merely lags behind is not cut. After Reset the goal is UNSET, and the first snapping call
    // puts the point straight on its new goal.
    if (snap && DistanceSq(goal, point->goal) >= SNAP_DISTANCE_SQ) {
        point->goal = point->current = goal;
        return;
    }
    point->goal = goal;
    const float f = Clamp01(rate * seconds);
    Vec3 step = {(goal.x - point->current.x) * f, (goal.y - point->current.y) * f, (goal.z - point->current.z) * f};
    const float lengthSq = step.x * step.x + step.y * step.y + step.z * step.z;
    // maxSpeed is in units a second and caps the length of the step without bending it: at 300 and
    // 0.1 seconds a step of 60 is halved to 30.
    const float limit = maxSpeed * seconds;
    if (lengthSq > limit * limit) {
        const float scale = limit / std::sqrt(lengthSq);
        step = {step.x * scale, step.y * scale, step.z * scale};
    }
    point->current = {point->current.x + step.x, point->current.y + step.y, point->current.z + step.z};
}

// Radius, heading and elevation around the centre each move a part of the way, so the point swings round.
void OrbitSmooth(Smoothed* point, const Vec3& centre, float seconds, const Vec3& goal) {
    // Kept before it is overwritten, because the jump is judged between the old and the new goal.
    const Vec3 old = point->goal;
    point->goal = goal;
    if (DistanceSq(goal, old) >= SNAP_DISTANCE_SQ) {
        point->current = goal;
        return;
    }
    struct Spherical {
        float radius, heading, elevation;
    };
    auto spherical = [&](const Vec3& p) {
        const Vec3 v = {p.x - centre.x, p.y - centre.y, p.z - centre.z};
        const float radius = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return Spherical{radius, std::atan2(v.y, v.x), std::asin(v.z / radius)};
    };
    const Spherical c = spherical(point->current);
    Spherical g = spherical(goal);
    // The goal heading is shifted by a turn where needed, so the point swings round the nearer
    // side of the centre.
    if (g.heading - c.heading > PI)
        g.heading -= TWO_PI;
    else if (c.heading - g.heading > PI)
        g.heading += TWO_PI;
    const float t = Clamp01(10 * seconds);
    const float radius = c.radius + (g.radius - c.radius) * t;
    const float heading = c.heading + (g.heading - c.heading) * t;
    const float elevation = c.elevation + (g.elevation - c.elevation) * t;
    point->current = {centre.x + radius * std::cos(elevation) * std::cos(heading),
                      centre.y + radius * std::cos(elevation) * std::sin(heading),
                      centre.z + radius * std::sin(elevation)};
}

void FovSmooth(Rig* rig, float seconds, float goal) {
    rig->goalFov = goal;
    rig->fov += Clamp01(FOV_RATE * seconds) * (goal - rig->fov);
}

// The pitch mode, the pitch curve and the limits stay as the last controller left them.
void Rig::Reset() {
    flags &= ~RIG_FREE_LOOK;
    // goalYaw is not touched. With yaw UNSET the next Solve takes the goal at once and does not
    // turn toward it.
    yaw = persistentYaw = UNSET;
    stiffness = DEFAULT_STIFFNESS;
    timers[TIMER_STICK_ZOOM] = 0;
    goalHeightOffset = 0;
    fov = goalFov = s_cam.fov;
    for (Smoothed* point : {&camera, &opposite, &lookAt})
        point->current = point->goal = {UNSET, UNSET, UNSET};
}

void Rig::RotateYaw(float angle, bool immediate) {
    // Wrapping can move the goal by a whole turn, hence Unwrap below. From 3.1 a turn of 0.1 gives
    // -3.083; a yaw of 3.1 then becomes -3.183, and the gap is still 0.1.
    goalYaw = WrapAngle(goalYaw + angle);
    if (flags & RIG_KEEP_CHOICES) persistentYaw = goalYaw;
    if (immediate)
        yaw = goalYaw;
    else
        Unwrap();
}

void Rig::RotatePitch(float angle, bool immediate) {
    // In curve mode Solve would overwrite goalPitch from the distance, so the mode has to change
    // for the angle to last.
    pitchMode = PITCH_INPUT;
    goalPitch = std::fmin(std::fmax(goalPitch + angle, -PITCH_LIMIT), PITCH_LIMIT);
    if (immediate) pitch = goalPitch;
}

void Rig::FaceDirection(const float direction[2]) {
    goalYaw = std::atan2(direction[1], direction[0]);
    if (flags & RIG_KEEP_CHOICES) persistentYaw = goalYaw;
    Unwrap();
}

void Rig::ZoomBy(float delta, bool immediate) {
    goalDistance += delta;
    if (goalDistance > zoomMax)
        goalDistance = zoomMax;
    else if (goalDistance < zoomMin)
        goalDistance = zoomMin;
    // Stored after the clamp, so the kept distance lies within the zoom range of this moment.
    if (flags & RIG_KEEP_CHOICES) persistentDistance = goalDistance;
    if (immediate) distance = goalDistance;
}

// The heading turns the short way to its goal.
void Rig::Unwrap() {
    // An UNSET yaw is filled from goalYaw in Solve. Otherwise yaw moves by a whole turn, which
    // leaves the view as it is but may put yaw outside [-pi, pi].
    if (yaw == UNSET) return;
    if (yaw - goalYaw > PI)
        yaw -= TWO_PI;
    else if (goalYaw - yaw > PI)
        yaw += TWO_PI;
}

// The distances are not clamped here; Solve clamps goalDistance in the curve and input modes, and
// the camera then glides into the new range.
void Rig::SetZoomRange(float low, float high) {
    zoomMin = low;
    zoomMax = high;
}

void Rig::FreePitch() {
    // goalPitch keeps the last value of the curve, so the view does not jump when the input takes
    // over.
    if (pitchMode == PITCH_CURVE) pitchMode = PITCH_INPUT;
}

void Rig::RotateInput(uint32_t sources, const float delta[2]) {
    const float radians = INPUT_RADIANS * s_cam.rotateSpeed;
    // A drag wins when both sources are set.
    if (sources & GM_CAM_INPUT_DRAG) {
        if (delta[0] != 0) RotateYaw(-delta[0] * radians, true);
        if (delta[1] != 0) RotatePitch(-delta[1] * radians, true);
    } else if ((sources & GM_CAM_INPUT_STICK_ZOOM) && delta[1] != 0) {
        // Zooming in slows down near the character.
        float k = 1;
        // Full speed from a distance of 400, half at 212.5, and never under a fifth, which is
        // reached at 100.
        if (delta[1] > 0) k = std::fmax(std::fmin((goalDistance - STICK_ZOOM_NEAR) / STICK_ZOOM_SPAN, 1.0f), 0.2f);
        ZoomBy(-delta[1] * STICK_ZOOM * k, true);
        // Pair waits for this timer before it turns the camera to its own direction again.
        timers[TIMER_STICK_ZOOM] = 0;
    }
}

void Rig::ZoomSteps(float steps) {
    // Without a step the kept distance and the timer must stay as they are.
    if (steps == 0) return;
    goalDistance -= steps * ZOOM_STEP;
    if (goalDistance > zoomMax) goalDistance = zoomMax;
    if (goalDistance < zoomMin) goalDistance = zoomMin;
    if (flags & RIG_KEEP_CHOICES) persistentDistance = goalDistance;
    distance = goalDistance;
    timers[TIMER_STEP_ZOOM] = 0;
}

float Rig::PitchCurve(float d) const {
    // The added 1 makes the power exactly 1 at curveNear, where t is 0. Nearer distances give less
    // than 1 or NaN, fail the test below and stay at minPitch. With a curve from 150 to 1400, a
    // distance of 700 gives t of about 0.73.
    const float a = std::pow(d + 1 - curveNear, 0.35f);
    float t = 0;
    if (a > 1) {
        const float b = std::pow(curveFar + 1 - curveNear, 0.35f);
        t = a >= b ? 1 : (a - 1) / (b - 1);
    }
    return minPitch + (maxPitch - minPitch) * t;
}

void Rig::Solve(float seconds, float stiffnessIn, const Vec3& look, const float facing[2], float fovGoal) {
    // The order matters: the facing fills a missing goal, then the goal fills the yaw and the kept
    // yaw.
    if (goalYaw == UNSET) goalYaw = std::atan2(facing[1], facing[0]);
    if (yaw == UNSET) yaw = goalYaw;
    if (persistentYaw == UNSET) persistentYaw = goalYaw;
    if (persistentYaw == UNSET) FATAL("m_persistentAngle != (float)HUGE_VAL");

    // After a controller's own stiffness the default comes back at a rate of one per second.
    stiffness =
        stiffnessIn == DEFAULT_STIFFNESS ? stiffness + (DEFAULT_STIFFNESS - stiffness) * Clamp01(seconds) : stiffnessIn;
    if (pitchMode == PITCH_CURVE || pitchMode == PITCH_INPUT) {
        goalDistance = std::fmin(std::fmax(goalDistance, zoomMin), zoomMax);
        if (pitchMode == PITCH_CURVE) goalPitch = PitchCurve(goalDistance);
        yaw = AngleApproach(yaw, goalYaw, stiffness, seconds);
        pitch = AngleApproach(pitch, goalPitch, stiffness, seconds);
        distance = Linear(distance, goalDistance, stiffness, seconds);
        heightOffset = Linear(heightOffset, goalHeightOffset, stiffness, seconds);
        if (pitchMode == PITCH_INPUT && pitch < 0) {
            // This cosine equals -sin(pitch), the drop per unit of distance. At a pitch of -0.5 it
            // is 0.479, so the distance is at most about 125. The floor of 0.001 avoids a division
            // by zero. goalDistance is untouched, so the camera moves out again once the pitch
            // rises.
            const float c = std::fmax(std::cos(pitch + PI / 2), 0.001f);
            distance = std::fmax(std::fmin(MOST_BELOW_LOOK_AT / c, distance), zoomMin);
        }
    }

    Vec3 l = {look.x, look.y, look.z + heightOffset};
    if (l.z > ZERO_PLANE) l.z = ZERO_PLANE;
    const float cosYaw = std::cos(yaw), sinYaw = std::sin(yaw);
    // The ground differs on the two sides, so each end gets its own pitch.
    float pitchNear = pitch, pitchFar = pitch;
    if (!(flags & (RIG_CLEARANCE | RIG_NO_TERRAIN))) {
        const float toCamera[2] = {cosYaw, sinYaw}, away[2] = {-cosYaw, -sinYaw};
        pitchNear = TerrainPitch(toCamera, pitch, distance, l);
        pitchFar = TerrainPitch(away, pitch, distance, l);
    }
    const float d = distance;
    Vec3 c = {l.x - d * std::cos(pitchNear) * cosYaw, l.y - d * std::cos(pitchNear) * sinYaw,
              l.z - d * std::sin(pitchNear)};
    Vec3 o = {l.x + d * std::cos(pitchFar) * cosYaw, l.y + d * std::cos(pitchFar) * sinYaw,
              l.z - d * std::sin(pitchFar)};
    if ((flags & RIG_CLEARANCE) && !(flags & RIG_NO_TERRAIN)) {
        // Up is negative z, so the smaller value is the higher one.
        c.z = std::fmin(c.z, MapGetAltitude({c.x, c.y, 0, 0}, 0) - GROUND_CLEARANCE);
        o.z = std::fmin(o.z, MapGetAltitude({o.x, o.y, 0, 0}, 0) - GROUND_CLEARANCE);
    }
    // The whole rig rises together until both ends clear the zero plane.
    float rise = 0;
    if (c.z > ZERO_PLANE) rise = ZERO_PLANE - c.z;
    // The larger lift wins: with c.z at -5 and o.z at 10 the rise is -30, and they end at -35 and
    // -20.
    if (o.z > ZERO_PLANE) rise = std::fmin(rise, ZERO_PLANE - o.z);
    if (rise != 0) {
        c.z += rise;
        o.z += rise;
        l.z += rise;
    }
    // Only the camera is tested, not the opposite point. The hit shortens c but not distance, so
    // the camera returns when the way is free.
    if (!(flags & RIG_NO_COLLISION) && distance > COLLISION_DISTANCE) {
        float fraction;
        if (MapTraceSegment(l, c, COLLISION_FLAGS, &fraction))
            c = {l.x + (c.x - l.x) * fraction, l.y + (c.y - l.y) * fraction, l.z + (c.z - l.z) * fraction};
        c = TerrainLift(c, CAMERA_RADIUS);
    }
    PointSmooth(&camera, seconds, UNSET, POINT_RATE, c, true);
    PointSmooth(&opposite, seconds, UNSET, POINT_RATE, o, true);
    PointSmooth(&lookAt, seconds, UNSET, POINT_RATE, l, true);
    FovSmooth(this, seconds, fovGoal);
    // Input sets its timer to zero, so each holds the seconds solved since then.
    for (float& timer : timers)
        timer += seconds;
}

} // namespace IGmCam
