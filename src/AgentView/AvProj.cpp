/*
 * Flies projectile models along arcs that clear the ground between their ends. AvProjCreate checks
 * the values, plans the arc once and puts the record in the active list; AvProjUpdateAll then ages
 * each record, places its model from the planned speeds and retires it when its time is up.
 * Retired records wait in a free list for the next projectile, and AvProjShutdown alone deletes
 * them. A pointer from AvProjCreate therefore goes stale when the flight ends, as its record may
 * be reused.
 */
#include <cmath>

#include "AgentView/AgentViewLocal.h"
#include "AgentView/AvObject.h"
#include "AgentView/AvServices.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Map.h"

namespace IAgentView {

// PositionAt uses gravity * t * t without a half, so this is half the acceleration: the fall speed
// grows by 1440 units a second each second.
constexpr float PROJ_GRAVITY = 720;
constexpr float PROJ_GRAVITY_MAX = 7200;
constexpr float PROJ_VERTICAL_MAX = 5000;
constexpr float PROJ_DIST_SQ_MIN = 144;
constexpr float PROJ_DIST_SQ_MAX = 25000000;
constexpr float PROJ_TERRAIN_TIME = 0.25f; // shorter flights do not look at the ground between
constexpr float PROJ_LATE_SOUND = 1;       // a landing later than this is silent
constexpr uint32_t SEQ_FLIGHT = 0xF60D3909;

static Projs& P() {
    return s_av->projs;
}

static bool Finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Finds the speeds that reach the end exactly at flightTime. A level flight of 1000 units in 1
// second gets h = 1000, gravity 720 and vertical -720, and is 180 units up halfway. False means
// that there is no usable arc.
static bool PlanArc(AvProj* proj) {
    const Vec3 start = proj->start, end = proj->end;
    ASSERT(end.x != start.x || end.y != start.y || end.z != start.z);
    TArray<Vec3>& profile = P().profile;
    if (!MapTraceTerrainLine({start.x, start.y}, {end.x, end.y}, &profile)) return false;
    const unsigned count = profile.Count();
    if (!count) return false;
    for (unsigned i = 0; i < count; ++i) {
        Vec3& point = profile[i];
        const float dx = point.x - start.x, dy = point.y - start.y;
        // From here on a profile point holds its distance along the ground in x and its height
        // relative to the start in z.
        point = {std::sqrt(dx * dx + dy * dy), 0, point.z - start.z};
    }
    Vec3& last = profile[count - 1];
    // With z growing downward the smaller value is the higher one, so the arc never aims below the
    // ground at its end.
    const float lastZ = std::fmin(last.z, end.z - start.z);
    last.z = lastZ;
    const float t = proj->flightTime;
    const float h = last.x / t;
    if (h == 0) return false;
    float gravity = PROJ_GRAVITY;
    float vertical = lastZ / t - gravity * t;
    if (t > PROJ_TERRAIN_TIME) {
        for (unsigned i = 1; i + 1 < count; ++i) {
            const float distance = profile[i].x, at = distance / h;
            // Below the ground there (z grows downward): raise the arc to touch the point.
            if (at * (gravity * at + vertical) <= profile[i].z) continue;
            // Solves for the gravity whose arc passes through this point and still lands on time.
            // In the level flight above, ground at z = -300 halfway gives 1000 * -300000 / -250000
            // = 1200, and a vertical speed of -1200. Later points are tested against the raised
            // arc.
            const float a = (distance - t * h) * distance * t;
            if (a == 0) continue;
            gravity = std::fmin(PROJ_GRAVITY_MAX, h * (profile[i].z * h * t - lastZ * distance) / a);
            vertical = lastZ / t - gravity * t;
        }
    }
    const float heading = std::atan2(end.y - start.y, end.x - start.x);
    proj->velocity[0] = std::cos(heading) * h;
    proj->velocity[1] = std::sin(heading) * h;
    proj->gravity = gravity;
    proj->verticalSpeed = vertical;
    // A level flight of 7 seconds needs a vertical speed of -5040 and is refused here.
    return (proj->velocity[0] != 0 || proj->velocity[1] != 0) && std::fabs(gravity) <= PROJ_GRAVITY_MAX &&
           std::fabs(vertical) <= PROJ_VERTICAL_MAX;
}

AvProj* AvProjCreate(const char16_t* fileName, const Vec3& start, const Vec3& end, float flightTime, uint32_t flags) {
    // Server values: refused with a line, never fatal further on.
    if (!(flightTime > 0) || !std::isfinite(flightTime) || !Finite(start) || !Finite(end)) {
        AvLogf(LOG_TYPE_ERROR, "Projectile refused: time %g, (%g,%g,%g) to (%g,%g,%g)", (double)flightTime,
               (double)start.x, (double)start.y, (double)start.z, (double)end.x, (double)end.y, (double)end.z);
        return nullptr;
    }
    if (!ModelPreload(fileName)) return nullptr;
    const float dx = end.x - start.x, dy = end.y - start.y, distSq = dx * dx + dy * dy;
    // Between 12 and 5000 units along the ground, height not counted. The lower bound also
    // guarantees the assertion in PlanArc that the ends differ.
    if (distSq < PROJ_DIST_SQ_MIN || distSq > PROJ_DIST_SQ_MAX) return nullptr;
    Projs& p = P();
    AvProj* proj = p.free.Head();
    if (proj)
        proj->link.Unlink();
    else
        proj = new AvProj{};
    proj->model = ModelCreate(fileName, start, 2, nullptr);
    proj->start = start;
    proj->end = end;
    proj->flightTime = flightTime;
    proj->flags = flags;
    proj->age = 0;
    proj->streakClass = 0;
    if (!PlanArc(proj)) {
        p.free.Link(proj, LIST_LINK_BEFORE, nullptr);
        HandleClose(proj->model);
        proj->model = nullptr;
        return nullptr;
    }
    ModelSetSequence(proj->model, SEQ_FLIGHT, 6);
    p.active.Link(proj, LIST_LINK_BEFORE, nullptr);
    return proj;
}

// Takes effect only if called before the projectile's first update, which is where the streak is
// created.
void AvProjSetStreak(AvProj* proj, uint32_t streakClass) {
    ASSERT(streakClass < STREAK_CLASSES);
    proj->streakClass = streakClass;
}

static Vec3 PositionAt(const AvProj* proj, float t) {
    return {proj->start.x + t * proj->velocity[0], proj->start.y + t * proj->velocity[1],
            proj->start.z + t * (proj->verticalSpeed + proj->gravity * t)};
}

static bool Normalise(Vec3* v) {
    const float length = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    if (!(length > 0) || !std::isfinite(length)) return false;
    *v = {v->x / length, v->y / length, v->z / length};
    return true;
}

static void Place(AvProj* proj) {
    const float t = proj->age;
    // The vertical part is the derivative of the height in PositionAt, hence the factor 2.
    Vec3 forward = {proj->velocity[0], proj->velocity[1], proj->verticalSpeed + 2 * proj->gravity * t};
    if (!Normalise(&forward)) {
        // Normalise leaves the vector as it was on failure, so the line shows the values that
        // caused it.
        LogMsgA(LOG_TYPE_ERROR, "Projectile forward: (%g,%g,%g)", (double)forward.x, (double)forward.y,
                (double)forward.z);
        forward = {0.57735f, 0.57735f, 0.57735f};
    }
    if (proj->flags & PROJ_FLAG_BACKWARD) forward = {-forward.x, -forward.y, -forward.z};
    // Perpendicular to the flight in its vertical plane, on the upper side (world down is +z).
    Vec3 up;
    // A level flight along (1,0,0) gives (0,-1,0) from the inner product and (0,0,-1), straight
    // up, from the outer one.
    Vec3Cross(&up, forward, *Vec3Cross(&up, forward, {0, 0, 1}));
    if (!Normalise(&up)) up = {0, 0, -1};
    ModelSetPosition(proj->model, PositionAt(proj, t), forward, up);
}

static void Free(AvProj* proj) {
    proj->link.Unlink();
    HandleClose(proj->model);
    proj->model = nullptr;
    P().free.Link(proj, LIST_LINK_BEFORE, nullptr);
}

bool AvProjUpdateAll(float elapsed, TArray<HGrModel>* models) {
    Projs& p = P();
    for (AvProj *proj = p.active.Head(), *next; proj; proj = next) {
        // Read before Free, which moves the record's link to the free list.
        next = p.active.Next(proj);
        const float previous = proj->age;
        proj->age += elapsed;
        if (proj->flightTime < proj->age) {
            if (proj->age - proj->flightTime < PROJ_LATE_SOUND)
                AvSoundPlayModelSound(proj->model, 0, PositionAt(proj, proj->flightTime), false);
            Free(proj);
            continue;
        }
        Place(proj);
        AvModelUpdateInto(proj->model, elapsed, 0, models);
        if (previous == 0 && proj->streakClass) {
            // A streak lives less than a minute, however long the server makes the flight.
            const float duration = std::fmin(std::fmax(proj->flightTime - proj->age, 0.0f), STREAK_DURATION_MAX);
            AvStreakCreate(proj->streakClass, proj->model, duration, 1, true);
        }
    }
    return true;
}

void AvProjShutdown() {
    Projs& p = P();
    // Active records pass through the free list, so the loop below deletes both kinds.
    while (AvProj* proj = p.active.Head())
        Free(proj);
    while (AvProj* proj = p.free.Head()) {
        proj->link.Unlink();
        delete proj;
    }
    p.profile.Free();
}

} // namespace IAgentView
