/*
 * Gives birth to particles for one emitter over one update. Emit adds the elapsed time to the
 * emitter's clock and, once a period is full, lays a cubic path from the last birth position to
 * the present one. Each birth takes a moment on that path, gets a position and offset from Place,
 * and is then stepped by the time since that moment, so births do not bunch up at the update. The
 * emitter's transform must be set before the call, and its clock and previous position and
 * velocity carry over to the next one.
 */
#include <cmath>
#include <numbers>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrCloudLocal.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"

using namespace IGrCloud;

namespace {

// GrDdiConvertFvf writes straight into an array of these, so the members must match the position
// and normal layout it is asked for.
struct SurfacePoint {
    Vec3 position;
    Vec3 normal;
};

Vec3 Add(const Vec3& a, const Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 Scale(const Vec3& a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}

// Tells a range that is exactly 0 from a fixed one such as {2, 0}. Callers use it to skip the work
// and the random draws.
bool IsZero(const CloudRange& range) {
    return range.min == 0 && range.delta == 0;
}

Vec3 RandVector(const CloudRange& range) {
    float v[3];
    RandVectorInRange(v, range.min, range.delta);
    return {v[0], v[1], v[2]};
}

// Where a surface emitter births this update: the vertices of one of its submodels, placed by that submodel's
// group matrices. Empty when the submodel's geometry is not a geoset.
void CollectSurface(const CloudEmitter& emitter, TArray<SurfacePoint>* surface) {
    // One submodel is drawn per call, so all births of an update share it.
    unsigned submodel = emitter.submodel[RandLcg15() % emitter.submodelCount];
    unsigned groupCount;
    const GrMatrix* groups;
    IGrModelGetSubmodelTransforms(emitter.model, submodel, &groupCount, &groups);
    GrIdObject* geometry = IGrModelGetSubmodelGeometry(emitter.model, submodel);
    // Leaving the array empty makes Place fall back to the path.
    if (geometry->GetType() != DDI_ID_GEOSET) return;
    unsigned count;
    const void* vertices;
    uint32_t fvf;
    GrDdiGeosetGetData(geometry->GetId(), &count, &vertices, &fvf);
    surface->SetCount(count);
    if (count) GrDdiConvertFvf(surface->Ptr(), GR_FVF_POSITION | GR_FVF_NORMAL, vertices, fvf, count, groups);
}

// The emitter's path over the update: a cubic from where it last gave birth to where it is now, with the
// velocities there as tangents.
struct Path {
    Vec3 a, b, t0, p0;
    Vec3 At(float u) const {
        float u2 = u * u;
        float u3 = u2 * u;
        return {a.x * u3 + b.x * u2 + t0.x * u + p0.x, a.y * u3 + b.y * u2 + t0.y * u + p0.y,
                a.z * u3 + b.z * u2 + t0.z * u + p0.z};
    }
    Vec3 Tangent(float u) const {
        float u2 = u * u;
        return {3 * a.x * u2 + 2 * b.x * u + t0.x, 3 * a.y * u2 + 2 * b.y * u + t0.y,
                3 * a.z * u2 + 2 * b.z * u + t0.z};
    }
};

// The coefficients make At(0) = p0, At(1) = p1, Tangent(0) = t0 and Tangent(1) = t1. With p0 = 0,
// p1 = 1 and both tangents 1, a and b vanish and the path is a straight line.
Path MakePath(const Vec3& p0, const Vec3& p1, const Vec3& t0, const Vec3& t1) {
    Path path;
    path.a = {2 * p0.x - 2 * p1.x + t0.x + t1.x, 2 * p0.y - 2 * p1.y + t0.y + t1.y, 2 * p0.z - 2 * p1.z + t0.z + t1.z};
    path.b = {3 * p1.x - 3 * p0.x - 2 * t0.x - t1.x, 3 * p1.y - 3 * p0.y - 2 * t0.y - t1.y,
              3 * p1.z - 3 * p0.z - 2 * t0.z - t1.z};
    path.t0 = t0;
    path.p0 = p0;
    return path;
}

// Position on the path plus the shape's offset, which the spread also scales into the velocity.
void Place(const CloudEmitter& emitter, const Path& path, float u, const TArray<SurfacePoint>& surface, Vec3* position,
           Vec3* offset) {
    const float(*m)[4] = emitter.transform.m;
    const Vec3 axisX = {m[0][0], m[0][1], m[0][2]};
    const Vec3 axisY = {m[1][0], m[1][1], m[1][2]};
    const CloudRange& placement = emitter.placement;
    bool zero = IsZero(placement);
    *offset = {0, 0, 0};
    // The vertices were already placed by the group matrices, so the path position is not added.
    if (emitter.shape == CLOUD_SHAPE_SURFACE && surface.Count()) {
        const SurfacePoint& point = surface[RandLcg15() % surface.Count()];
        *position = point.position;
        if (!zero) *offset = RandVectorInHemisphere(placement, point.normal);
        *position = Add(*position, *offset);
        return;
    }
    *position = path.At(u);
    // The offset stays 0 here, so the spread adds no velocity either.
    if (zero) return;
    switch (emitter.shape) {
    case CLOUD_SHAPE_RING: {
        float angle = 2 * std::numbers::pi_v<float> * (float)RandLcg15() / 32767;
        float r = Sample(placement);
        *offset = Add(Scale(axisX, r * std::cos(angle)), Scale(axisY, r * std::sin(angle)));
        break;
    }
    case CLOUD_SHAPE_LINE: *offset = Scale(axisX, Sample(placement)); break;
    case CLOUD_SHAPE_SURFACE: // without a surface: on the path
        break;
    case CLOUD_SHAPE_RECTANGLE: {
        float a = 2 * ((float)RandLcg15() / 32767 - 0.5f);
        float b = 2 * ((float)RandLcg15() / 32767 - 0.5f);
        // A rectangle reads the placement as two half-sizes, not as a range: {1, 3} reaches 3
        // either way along axisX and 1 either way along axisY.
        float max = placement.min + placement.delta;
        *offset = Add(Scale(axisX, max * a), Scale(axisY, placement.min * b));
        break;
    }
    case CLOUD_SHAPE_BALL: *offset = RandVector(placement); break;
    default: ASSERT_SWITCH(emitter.shape);
    }
    *position = Add(*position, *offset);
}

} // namespace

Vec3 IGrCloud::RandVectorInHemisphere(const CloudRange& range, const Vec3& normal) {
    Vec3 v = RandVector(range);
    // Turning the vector round keeps its length and puts it on the normal's side; one at right
    // angles to the normal stays as it is.
    if (v.x * normal.x + v.y * normal.y + v.z * normal.z < 0) v = {-v.x, -v.y, -v.z};
    return v;
}

void IGrCloud::Emit(CIGrCloud* cloud, CloudEmitter* emitter, float dt, CloudBounds* bounds) {
    emitter->time += dt;
    if (emitter->time < emitter->period) return;
    const Vec3 c = {emitter->transform.m[0][3], emitter->transform.m[1][3], emitter->transform.m[2][3]};
    // This refers to the field itself, so previousPosition may be overwritten only after the path
    // is built.
    const Vec3& last = emitter->previousPosition;
    const Vec3 v = {(c.x - last.x) / dt, (c.y - last.y) / dt, (c.z - last.z) / dt};

    TArray<SurfacePoint> surface;
    if (emitter->shape == CLOUD_SHAPE_SURFACE && emitter->model) CollectSurface(*emitter, &surface);
    // The path parameter runs from 0 to 1 over dt, so velocities per second are multiplied by dt
    // to become tangents.
    Path path = MakePath(last, c, Scale(emitter->previousVelocity, dt), Scale(v, dt));

    // Births that could no longer be alive are skipped.
    float maxLifetime = cloud->MaxLifetime();
    float period = emitter->period;
    if (emitter->time > maxLifetime)
        emitter->time -= (float)std::floor((double)((emitter->time - maxLifetime) / period) + 0.5) * period;

    TArray<CloudParticle>& particles = cloud->m_particleArray;
    // A new emitter with period 0.25 and dt 0.5 enters with time 0.75. It births at times 0.5,
    // 0.25 and 0, which are u = 0, 0.5 and 1.
    while (emitter->time >= period) {
        if (particles.Count() >= CLOUD_MAX_PARTICLES) {
            // At the limit the missed births are dropped but the phase is kept: time 1.25 with
            // period 0.5 becomes 0.25. Otherwise the backlog would burst out once there is room.
            emitter->time = std::fmod(emitter->time, period);
            break;
        }
        emitter->time -= period;
        float u = (dt - emitter->time) / dt;
        CloudParticle particle;
        Vec3 offset;
        Place(*emitter, path, u, surface, &particle.position, &offset);
        particle.velocity = emitter->velocity;
        if (!IsZero(emitter->inherit)) {
            Vec3 along = path.Tangent(u);
            // The tangent is per unit of u; dividing by dt gives velocity per second. An inherit
            // factor of 1 takes on the full velocity of the path.
            along = {along.x / dt, along.y / dt, along.z / dt};
            particle.velocity = Add(particle.velocity, Scale(along, Sample(emitter->inherit)));
        }
        // The offset gives the direction and strength: offset (2, 0, 0) with spread 3 adds (6, 0,
        // 0).
        if (!IsZero(emitter->spread))
            particle.velocity = Add(particle.velocity, Scale(offset, Sample(emitter->spread)));
        if (!IsZero(emitter->randomSpeed)) particle.velocity = Add(particle.velocity, RandVector(emitter->randomSpeed));
        particle.inverseMass = 1 / Sample(emitter->particleMass);
        particle.age = 0;
        particle.lifetime = Sample(cloud->particleLifetime);
        // Only the force depends on mass: force 10 on mass 2 gives 5, and the cloud's acceleration
        // is added unchanged.
        particle.acceleration = Add(Scale(cloud->force, particle.inverseMass), cloud->acceleration);
        particle.variation = RandLcg15() & 15;
        // The new particle is the last one, so stepping from its index moves it alone and leaves
        // the older particles untouched.
        unsigned index = particles.Add(particle);
        // Born emitter->time seconds ago.
        StepParticles(cloud, index, emitter->time, bounds);
    }
    emitter->previousPosition = c;
    emitter->previousVelocity = v;
}
