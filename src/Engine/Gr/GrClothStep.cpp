/*
 * Advances a cloth by at most one fixed step per call, in world space. Update first brings the
 * anchor, the rest lengths and any reset or jump up to date, then extrapolates each vertex from
 * its last two positions. Repeated passes satisfy the constraints, push free vertices out of the
 * colliders and put the locked vertices back on their targets. Bounds and normals come last,
 * because they are taken from the finished positions. The positions, previous positions and both
 * anchors left behind are what drawing blends between.
 */
#include <cmath>
#include <cstring>
#include <utility>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrClothLocal.h"
#include "Engine/Gr/GrModel.h"

using namespace IGrCloth;

namespace {

// Beyond this an anchor has jumped, not moved: the cloth follows rigidly.
constexpr float TELEPORT_DISTANCE_SQ = 1600;

Vec3 Add(const Vec3& a, const Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 Scale(const Vec3& a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}
float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Translation(const GrMatrix& m) {
    return {m.m[0][3], m.m[1][3], m.m[2][3]};
}

void ScaleRestLengths(CIGrCloth* cloth, float factor) {
    // Both levels are scaled, not just the active one, so a later level switch finds lengths that
    // agree with m_scale.
    for (ClothControlPoints& cps : cloth->m_cps)
        for (unsigned i = 0; i < cps.m_constraints.Count(); ++i)
            cps.m_constraints[i].rest *= factor;
}

// Moves both ends of each constraint toward its rest length without a square root: for lengths near the rest
// length each end moves half the error.
void SatisfyConstraints(ClothControlPoints& cps) {
    Vec3* p = cps.m_positions;
    const ClothConstraint* constraint = cps.m_constraints.Ptr();
    for (unsigned i = 0; i < cps.m_constraints.Count(); ++i, ++constraint) {
        Vec3& a = p[constraint->index[0]];
        Vec3& b = p[constraint->index[1]];
        float rest = constraint->rest;
        Vec3 d = Sub(b, a);
        float f = rest * rest + Dot(d, d);
        float r1 = f;
        MathRecip(&r1);
        float r2 = 2 * rest;
        MathRecip(&r2);
        // f * r2 estimates the present length and k its reciprocal. With rest 1 and length 1.1, f
        // is 2.21, k about 0.905 and c about 0.0475, so each end moves about 0.052 and the length
        // becomes about 0.995. The cap of 1 on k makes the move smaller for short constraints,
        // which then need more passes.
        float k = std::fmin(2 * rest * r1, 1.0f);
        float c = k * (f * r2 - rest) * 0.5f;
        Vec3 move = Scale(d, c);
        a = Add(a, move);
        b = Sub(b, move);
    }
}

// Free vertices only: locked ones are pinned after every pass anyway.
void Collide(CIGrCloth* cloth, GrModel* model, ClothControlPoints& cps) {
    unsigned bones = model->m_combiner.m_worldToCombined.Count();
    for (unsigned k = 0; k < cloth->m_colliders.Count(); ++k) {
        const ClothCollider& collider = cloth->m_colliders[k];
        // The bone number was stored without a model to compare it with, so it is tested before
        // the lookup. One log line per cloth keeps a bad collider from filling the log at each
        // step.
        if (collider.bone >= bones) {
            if (!cloth->m_badBoneLogged)
                LogMsgA(LOG_TYPE_ERROR, "Cloth collider on bone %u of a model of %u ignored\n", collider.bone, bones);
            cloth->m_badBoneLogged = 1;
            continue;
        }
        const GrMatrix& m = *IGrModelGetWorldTransform(model, collider.bone);
        Vec3 c, v;
        GrMatrixTransformPoint(m, &c, collider.point);
        GrMatrixTransformVector(m, &v, collider.vector);
        float r = GrMatrixGetScale(m) * collider.radius;
        float rr = r * r;
        float recip = Dot(v, v);
        MathRecipSqrt(&recip);
        Vec3 n = Scale(v, recip);
        float nc = Dot(n, c);
        for (unsigned i = cloth->m_numLockedVerts; i < cps.m_count; ++i) {
            Vec3& p = cps.m_positions[i];
            switch (collider.type) {
            case CLOTH_COLLIDER_CYLINDER: {
                Vec3 e = Sub(p, c);
                float t = Dot(e, n);
                // Behind the collider's point the cylinder does not exist, so such vertices are
                // left alone.
                if (t < 0) break;
                Vec3 q = Sub(e, Scale(n, t));
                float u = Dot(q, q);
                if (rr > u) {
                    // Estimates the distance from the axis without a square root. The estimate is
                    // never below the true distance, so the vertex lands on the surface or just
                    // inside: with r = 1, a distance of 0.5 gives 0.625 and moves to 0.8, and the
                    // next pass brings 0.8 to about 0.976.
                    float denominator = (rr + u) / (2 * r) + 1e-8f;
                    p = Add(Add(c, Scale(n, t)), {q.x * r / denominator, q.y * r / denominator, q.z * r / denominator});
                }
                break;
            }
            case CLOTH_COLLIDER_PLANE: {
                float np = Dot(n, p);
                // n has unit length, so nc - np is the depth behind the plane: 1.5 against 2 moves
                // the vertex 0.5 along n.
                if (np < nc) p = Add(p, Scale(n, nc - np));
                break;
            }
            case CLOTH_COLLIDER_SPHERE: {
                Vec3 e = Sub(p, c);
                float u = Dot(e, e);
                if (rr > u) {
                    float denominator = (rr + u) / (2 * r) + 1e-8f;
                    p = Add(c, {e.x * r / denominator, e.y * r / denominator, e.z * r / denominator});
                }
                break;
            }
            default: ASSERT_SWITCH(collider.type);
            }
        }
    }
}

// Area-weighted face normals summed per vertex; the last ones become the previous.
void ComputeNormals(CIGrCloth* cloth) {
    TArray<Vec3>& normals = cloth->m_normals;
    ASSERT(normals.Count() == cloth->m_normalsPrev.Count());
    unsigned count = normals.Count();
    memcpy(cloth->m_normalsPrev.Ptr(), normals.Ptr(), (size_t)count * sizeof(Vec3));
    memset(normals.Ptr(), 0, (size_t)count * sizeof(Vec3));
    const TArray<uint16_t>& ib = cloth->m_ib[cloth->m_lodLevel];
    // Walks the front triangles only; the back side reuses these normals, negated when written.
    // The cross product is twice as long as the triangle's area, which gives the weighting.
    unsigned indexCount = cloth->m_twoSided ? ib.Count() / 2 : ib.Count();
    const Vec3* p = cloth->m_cps[cloth->m_lodLevel].m_positions;
    for (unsigned i = 0; i < indexCount; i += 3) {
        unsigned i0 = ib[i], i1 = ib[i + 1], i2 = ib[i + 2];
        Vec3 face;
        Vec3Cross(&face, Sub(p[i1], p[i0]), Sub(p[i2], p[i0]));
        normals[i0] = Add(normals[i0], face);
        normals[i1] = Add(normals[i1], face);
        normals[i2] = Add(normals[i2], face);
    }
    if (!(cloth->m_flags & GR_CLOTH_NORMALIZE)) return;
    // One Newton step from a bit-level first guess of 1/sqrt(m).
    for (unsigned i = 0; i < count; ++i) {
        // A squared length of 1 gives a guess of 1 and stays 1; 2 gives 0.75, refined to about
        // 0.706 where 0.7071 is exact. A zero normal, as for a vertex in no triangle, gets a large
        // but finite factor and stays zero.
        float m = Dot(normals[i], normals[i]);
        uint32_t bits;
        memcpy(&bits, &m, sizeof bits);
        bits = (0xBE800000u - bits) >> 1;
        float y0;
        memcpy(&y0, &bits, sizeof y0);
        float y = y0 * (1.47f - 0.47f * m * (y0 * y0));
        normals[i] = Scale(normals[i], y);
    }
}

// The box of the positions in the anchor's space. All eight corners go through the inverse, so a turned anchor
// still gets a box that holds the cloth.
void SetBounds(CIGrCloth* cloth, const ClothControlPoints& cps) {
    Vec3 low = {INFINITY, INFINITY, INFINITY};
    Vec3 high = {-INFINITY, -INFINITY, -INFINITY};
    for (unsigned i = 0; i < cps.m_count; ++i) {
        const Vec3& p = cps.m_positions[i];
        low = {std::fmin(low.x, p.x), std::fmin(low.y, p.y), std::fmin(low.z, p.z)};
        high = {std::fmax(high.x, p.x), std::fmax(high.y, p.y), std::fmax(high.z, p.z)};
    }
    GrMatrix inverse = cloth->m_currentTransform;
    GrMatrixInvert(&inverse);
    Vec3 min = {INFINITY, INFINITY, INFINITY};
    Vec3 max = {-INFINITY, -INFINITY, -INFINITY};
    for (unsigned corner = 0; corner < 8; ++corner) {
        // The three bits of corner pick the high or low side of x, y and z: corner 5 is high x,
        // low y, high z.
        Vec3 p = {corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y, corner & 4 ? high.z : low.z};
        GrMatrixTransformPoint(inverse, &p, p);
        min = {std::fmin(min.x, p.x), std::fmin(min.y, p.y), std::fmin(min.z, p.z)};
        max = {std::fmax(max.x, p.x), std::fmax(max.y, p.y), std::fmax(max.z, p.z)};
    }
    IGrDynasetSetBound(cloth, min, max);
}

} // namespace

void IGrCloth::Update(CIGrCloth* cloth, float elapsed, unsigned iterations, GrModel* model, unsigned submodel,
                      const Vec3& acceleration, float mass) {
    if (!s_cloth.enabled) return;
    // A pending reset goes on even without elapsed time, so a new cloth is placed in the world on
    // its first update.
    if (elapsed < 1e-8f && !cloth->m_reset) return;
    // One step at most: time that falls behind is dropped.
    cloth->m_timeLeft -= elapsed;
    if (cloth->m_timeLeft > 0) return;
    cloth->m_timeLeft += CLOTH_STEP;
    // After 0.1 s with nothing left on the clock, one step is taken and -0.0667 becomes 0, so the
    // next call with elapsed time steps again.
    if (cloth->m_timeLeft < 0) cloth->m_timeLeft = 0;
    if (mass == 0) mass = 1e-8f;

    cloth->m_modelValue = IGrModelGetTag(model);
    unsigned groupCount;
    const GrMatrix* groups;
    IGrModelGetSubmodelTransforms(model, submodel, &groupCount, &groups);
    ASSERT(groupCount >= cloth->m_groupCount);
    const GrMatrix& anchor = groups[cloth->m_vertGroups[0]];
    ClothControlPoints& cps = cloth->m_cps[cloth->m_lodLevel];
    unsigned n = cps.m_count;

    bool reset = cloth->m_reset != 0;
    if (reset) {
        // From the cloth's own space into the world, at rest.
        cloth->m_currentTransform = anchor;
        cloth->m_previousTransform = anchor;
        cloth->m_scale = 1;
        for (unsigned i = 0; i < n; ++i) {
            GrMatrixTransformPoint(anchor, &cps.m_previous[i], cps.m_previous[i]);
            cps.m_positions[i] = cps.m_previous[i];
        }
        cloth->m_reset = 0;
    }
    Vec3 jump = Sub(Translation(anchor), Translation(cloth->m_currentTransform));
    // The limit is a squared distance, so the jump must exceed 40 units. The whole cloth is then
    // shifted by it and loses its velocity.
    if (Dot(jump, jump) > TELEPORT_DISTANCE_SQ) {
        for (unsigned i = 0; i < n; ++i) {
            cps.m_previous[i] = Add(cps.m_previous[i], jump);
            cps.m_positions[i] = cps.m_previous[i];
        }
        reset = true;
    }
    cloth->m_previousTransform = reset ? anchor : cloth->m_currentTransform;
    cloth->m_currentTransform = anchor;
    float scale = GrMatrixGetScale(anchor);
    if (scale > 0 && std::fabs(scale - cloth->m_scale) > 1e-8f) {
        // Lengths already carry the old scale, so only the ratio is applied: going from 2 to 3
        // multiplies them by 1.5.
        ScaleRestLengths(cloth, scale / cloth->m_scale);
        cloth->m_scale = scale;
    }

    // The cloth trails behind a moving anchor.
    Vec3 a = acceleration;
    Vec3 d = Sub(Translation(cloth->m_currentTransform), Translation(cloth->m_previousTransform));
    float l = Dot(d, d);
    MathSqrt(&l);
    if (l > 1e-8f && !reset) {
        // The length cancels, leaving -d / CLOTH_STEP / mass: an anchor that moved 0.1 in x adds
        // -3 to a.x at mass 1 and -1.5 at mass 2.
        a.x += ((d.x / l) * -(l / CLOTH_STEP)) / mass;
        a.y += ((d.y / l) * -(l / CLOTH_STEP)) / mass;
        a.z += ((d.z / l) * -(l / CLOTH_STEP)) / mass;
    }

    ASSERT(cloth->m_vertGroups.Count() >= cloth->m_numLockedVerts);
    Vec3 step = Scale(a, CLOTH_STEP_SQ);
    for (unsigned i = 0; i < n; ++i) {
        const Vec3& p = cps.m_positions[i];
        // The new position overwrites the oldest one, and the swap below then makes it current. A
        // coordinate that went from 1.0 to 1.2 goes on to 1.4, plus the acceleration over 900.
        cps.m_previous[i] = Add(Sub(Add(p, p), cps.m_previous[i]), step);
    }
    std::swap(cps.m_positions, cps.m_previous);

    unsigned locked = cloth->m_numLockedVerts;
    for (unsigned i = 0; i < locked; ++i)
        GrMatrixTransformPoint(groups[cloth->m_vertGroups[i]], &cps.m_lockedTargets[i], cps.m_lockedRest[i]);
    // Constraints also move locked vertices, so each pass ends by pinning them. With zero
    // iterations they would stay where extrapolation put them.
    for (unsigned iteration = 0; iteration < iterations; ++iteration) {
        SatisfyConstraints(cps);
        Collide(cloth, model, cps);
        memcpy(cps.m_positions, cps.m_lockedTargets.Ptr(), (size_t)locked * sizeof(Vec3));
    }
    // After a reset or jump, equal arrays let the next step start without velocity and keep
    // drawing from blending in the old place.
    if (reset) memcpy(cps.m_previous, cps.m_positions, (size_t)n * sizeof(Vec3));
    SetBounds(cloth, cps);
    ComputeNormals(cloth);
}
