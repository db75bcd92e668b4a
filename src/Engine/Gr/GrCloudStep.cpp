/*
 * Ages and moves a cloud's particles by the elapsed time, removes the dead ones and refits the
 * cloud's bound. GrCloudUpdate steps the particles already there and then lets the enabled
 * emitters run, so particles they add miss that step. StepParticles integrates each particle and
 * passes it to HitObstacles when the cloud has obstacles. One CloudBounds goes through the step
 * and the emitters, gathers particle centres and is padded at the end.
 */
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Engine/Gr/GrCloudLocal.h"
#include "Engine/Gr/GrLocal.h"

using namespace IGrCloud;

namespace {

// Bounds beyond this are taken as unknown (an empty cloud's stay infinite).
constexpr float BOUND_LIMIT = 1e6f;
// The bounds hold whole particles: corners reach out this many scales from the centre.
constexpr float BOUND_PAD = 1.5f;

float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float PlaneSide(const float plane[4], const Vec3& p) {
    return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
}
void RemoveAlong(Vec3* v, const Vec3& n) {
    float along = Dot(*v, n);
    *v = {v->x - along * n.x, v->y - along * n.y, v->z - along * n.z};
}
// Needs a unit normal, as RemoveAlong does: (3, 0, -4) against (0, 0, 1) becomes (3, 0, 4).
void Reflect(Vec3* v, const Vec3& n) {
    float along = 2 * Dot(*v, n);
    *v = {v->x - along * n.x, v->y - along * n.y, v->z - along * n.z};
}
void Damp(Vec3* v, float friction) {
    *v = {v->x - v->x * friction, v->y - v->y * friction, v->z - v->z * friction};
}

// fmin and fmax pass over a NaN, so a single NaN coordinate does not spread into the bounds.
void Extend(CloudBounds* bounds, const Vec3& p) {
    bounds->min = {std::fmin(bounds->min.x, p.x), std::fmin(bounds->min.y, p.y), std::fmin(bounds->min.z, p.z)};
    bounds->max = {std::fmax(bounds->max.x, p.x), std::fmax(bounds->max.y, p.y), std::fmax(bounds->max.z, p.z)};
}

// Only crossings from the front count. False when the particle dies. Each obstacle sees what the earlier ones
// made of the position and both velocities; the old position stays.
bool HitObstacles(const CIGrCloud* cloud, CloudParticle* particle, const Vec3& p0, Vec3 v0, float dt) {
    Vec3& p = particle->position;
    Vec3& v = particle->velocity;
    for (unsigned i = 0; i < cloud->obstacles.Count(); ++i) {
        const CloudObstacle& obstacle = cloud->obstacles[i];
        const Vec3 n = {obstacle.plane[0], obstacle.plane[1], obstacle.plane[2]};
        float s1 = PlaneSide(obstacle.plane, p);
        if (!(s1 <= 0)) continue;
        float s0 = PlaneSide(obstacle.plane, p0);
        if (!(s0 > 0)) continue;
        if (obstacle.type == CLOUD_OBSTACLE_KILL) return false;
        // s0 is above zero and s1 is not, so the divisor is positive. From s0 = 3 to s1 = -1 the
        // crossing is at t = 0.75, leaving w = 0.25 of the step.
        float t = s0 / (s0 - s1);
        float w = 1 - t;
        p = {w * p0.x + t * p.x, w * p0.y + t * p.y, w * p0.z + t * p.z};
        v = {w * v0.x + t * v.x, w * v0.y + t * v.y, w * v0.z + t * v.z};
        Vec3 ahead = {p.x + v.x, p.y + v.y, p.z + v.z};
        if (PlaneSide(obstacle.plane, ahead) > 0) {
            RemoveAlong(&v, n);
            RemoveAlong(&v0, n);
            RemoveAlong(&particle->acceleration, n);
        }
        switch (obstacle.type) {
        case CLOUD_OBSTACLE_BOUNCE:
            Reflect(&v, n);
            Reflect(&v0, n);
            break;
        case CLOUD_OBSTACLE_SLIDE: break;
        // With velocity and acceleration both zero, later steps compute no motion either, so the
        // particle stays put.
        case CLOUD_OBSTACLE_STOP: v = v0 = particle->acceleration = {0, 0, 0}; break;
        default: ASSERT_SWITCH(obstacle.type);
        }
        Damp(&v, obstacle.friction);
        Damp(&v0, obstacle.friction);
        float rest = dt * w; // of the step, after the crossing
        p = {p.x + v.x * rest, p.y + v.y * rest, p.z + v.z * rest};
    }
    return true;
}

} // namespace

void IGrCloud::StepParticles(CIGrCloud* cloud, unsigned first, float dt, CloudBounds* bounds) {
    TArray<CloudParticle>& particles = cloud->m_particleArray;
    float drag = cloud->drag;
    bool obstacles = cloud->obstacles.Count() != 0;
    // Downward, so the particle moved into a dead one's slot has had its step already.
    for (unsigned i = particles.Count(); i-- > first;) {
        CloudParticle& particle = particles[i];
        particle.age += dt;
        if (particle.age > particle.lifetime) {
            // After the delete, the reference may name another particle or a slot past the end, so
            // nothing may use it.
            particles.DeleteUnordered(i);
            continue;
        }
        Vec3 p0 = particle.position;
        Vec3 v0 = particle.velocity;
        Vec3& v = particle.velocity;
        const Vec3& a = particle.acceleration;
        Vec3 dv = {(a.x - drag * v.x) * dt, (a.y - drag * v.y) * dt, (a.z - drag * v.z) * dt};
        // The position moves by the mean of the old and new velocity, so it has to be computed
        // before v changes. From rest with acceleration 10, no drag and dt 0.1, dv is 1 and the
        // move is 0.05.
        particle.position = {p0.x + (v.x + 0.5f * dv.x) * dt, p0.y + (v.y + 0.5f * dv.y) * dt,
                             p0.z + (v.z + 0.5f * dv.z) * dt};
        v = {v.x + dv.x, v.y + dv.y, v.z + dv.z};
        if (obstacles && !HitObstacles(cloud, &particle, p0, v0, dt)) {
            particles.DeleteUnordered(i);
            continue;
        }
        Extend(bounds, particle.position);
    }
}

bool GrCloudUpdate(HGrCloud cloud, float elapsed, const float*, unsigned emitterCount, const uint32_t* enabled) {
    CIGrCloud* ptr = Resolve(cloud);
    ptr->updated = 1;
    IGrPerfAddCounter(GR_COUNTER_PARTICLES, ptr->m_particleArray.Count());
    // A NaN time stops here too. Nothing is stepped or emitted, and the old bound stays.
    if (!(elapsed > 0)) return ptr->m_particleArray.Count() != 0;

    CloudBounds bounds = {{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
    StepParticles(ptr, 0, elapsed, &bounds);
    ASSERT(enabled || !emitterCount);
    // Flags beyond the cloud's emitters are ignored, and emitters beyond the flags do not emit.
    for (unsigned i = std::min(emitterCount, ptr->emitters.Count()); i-- > 0;)
        if (enabled[i]) Emit(ptr, &ptr->emitters[i], elapsed, &bounds);

    const Vec3& min = bounds.min;
    const Vec3& max = bounds.max;
    float largest = std::fmax(std::fmax(std::fmax(std::fabs(min.x), std::fabs(min.y)), std::fabs(min.z)),
                              std::fmax(std::fmax(std::fabs(max.x), std::fabs(max.y)), std::fabs(max.z)));
    if (!(largest < BOUND_LIMIT)) {
        GrBoundClear(&ptr->m_bound);
    } else {
        float pad = BOUND_PAD * ptr->scale;
        IGrDynasetSetBound(ptr, {min.x - pad, min.y - pad, min.z - pad}, {max.x + pad, max.y + pad, max.z + pad});
    }
    // Counted after the emitters, so a cloud whose last old particle just died still reports true
    // if one was added.
    return ptr->m_particleArray.Count() != 0;
}
