/*
 * Keeps short-lived bolts between source and target points, and ages, reshapes and fires them on
 * each update. Creation fixes the parameters; sources and targets follow, and an update lets the
 * enabled sources fire at enabled targets as their timers pass their periods. A bolt holds two end
 * points and an array of sideways offsets in units of its length, which OutputVertices turns into
 * a ribbon. These arrays pass between live bolts and a spare list, which works because the segment
 * count stays the same for the life of a system.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrLightningLocal.h"

using namespace IGrLightning;

namespace {

// The firing loop would never end for a period near 0.
constexpr float MIN_PERIOD = 0.01f;
// Colour tables hold one entry per frame of 60 Hz over the longest bolt life, at most this many.
constexpr unsigned RAMP_ENTRIES = 16;

// Gives no result, so callers write "return Refuse(...), value" to log and answer in one
// statement.
void Refuse(const char* rule, double value) {
    LogMsgA(LOG_TYPE_ERROR, "Lightning refused: %s (%g)\n", rule, value);
}

// Run before an endpoint is stored, so the switch in EndpointPoint meets known shapes only. Equal
// limits pass and give a fixed distance.
bool EndpointUsable(unsigned shape, const float range[2]) {
    if (shape >= LIGHTNING_EP_SHAPES) return Refuse("endpoint shape", shape), false;
    if (!std::isfinite(range[0]) || !std::isfinite(range[1]) || range[0] > range[1])
        return Refuse("endpoint range", range[0]), false;
    return true;
}

// Turns {min, max} into the {min, delta} form that sampling takes: {2, 5} is stored as {2, 3}.
LightningEndpoint MakeEndpoint(unsigned shape, const float range[2], const float position[3]) {
    return {{position[0], position[1], position[2]}, shape, {range[0], range[1] - range[0]}};
}

Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// Picks a random point around the endpoint's centre. The normal matters to the hemisphere alone; a
// ring lies in the xy plane whatever the direction of the bolt.
Vec3 EndpointPoint(const LightningEndpoint& ep, const Vec3& normal) {
    Vec3 offset;
    switch (ep.shape) {
    case LIGHTNING_EP_RING: {
        float angle = 2 * std::numbers::pi_v<float> * (float)RandLcg15() / 32767;
        float r = IGrCloud::Sample(ep.range);
        offset = {r * std::cos(angle), r * std::sin(angle), 0};
        break;
    }
    case LIGHTNING_EP_HEMISPHERE: offset = IGrCloud::RandVectorInHemisphere(ep.range, normal); break;
    case LIGHTNING_EP_BALL: RandVectorInRange(&offset.x, ep.range.min, ep.range.delta); break;
    default: ASSERT_SWITCH(ep.shape);
    }
    return {ep.position.x + offset.x, ep.position.y + offset.y, ep.position.z + offset.z};
}

// Midpoint displacement of the points strictly between a and b.
void Displace(Vec2* points, unsigned a, unsigned b, const LightningParams& params) {
    // Recursion does the left half and the loop goes on with the right, so the depth grows with
    // the logarithm of the point count. With 3 segments the points are 0 to 4: 2 is set first,
    // then 1, then 3, each from neighbours that are already final.
    while (b - a > 1) {
        unsigned m = a + (b - a) / 2;
        // The offset shrinks with the span. For 3 segments the middle point may move by 4/3 of the
        // jaggedness, the next two by 2/3.
        float s = (float)(b - a) / (float)params.numSegments * params.jaggedness;
        float r1 = (float)RandLcg15();
        float r2 = (float)RandLcg15();
        points[m].x = (points[a].x + points[b].x) / 2 + (r2 * 2 / 32767 - 1) * s;
        points[m].y = (points[a].y + points[b].y) / 2 + (r1 * 2 / 32767 - 1) * s;
        Displace(points, a, m, params);
        a = m;
    }
}

// Both ends stay at zero offset, so the bolt still meets its start and end points. The random
// number is drawn anew too, which shifts the texture of bolts that use it.
void Reshape(LightningBolt* bolt, const LightningParams& params) {
    unsigned last = params.numSegments + 1;
    bolt->points[0] = {0, 0};
    bolt->points[last] = {0, 0};
    Displace(bolt->points, 0, last, params);
    bolt->random = (float)RandLcg15() / 32767;
}

// Fires one bolt from source s at a random target that is both enabled and in the source's own
// mask. The caller has cut the mask down to existing targets, so the bit found is a valid index.
void Fire(CIGrLightning* ptr, unsigned s, uint32_t enabledTargets) {
    const LightningSource& source = ptr->m_sources[s];
    uint32_t bits = enabledTargets & source.targetMask;
    if (!bits) return;
    unsigned k = RandLcg15() % (unsigned)std::popcount(bits);
    // Drops the k lowest set bits, then takes the lowest one left. For bits 10110 and k = 1, bit 1
    // goes and target 2 is chosen.
    for (; k; --k)
        bits &= bits - 1;
    unsigned t = (unsigned)std::countr_zero(bits);

    const LightningEndpoint& target = ptr->m_targets[t];
    Vec3 d = Sub(target.position, source.ep.position);
    LightningBolt* bolt = ptr->m_bolts.Push();
    bolt->age = 0;
    bolt->source = s;
    bolt->target = t;
    // The target's hemisphere faces the source and the source's faces the target, so both use the
    // line between the centres, with opposite signs.
    bolt->end = EndpointPoint(target, {-d.x, -d.y, -d.z});
    bolt->lifetime = IGrCloud::Sample(ptr->m_params.lifetime);
    bolt->start = EndpointPoint(source.ep, d);
    // Any spare array fits, as all are made for the same segment count. Its old contents don't
    // matter, because Reshape writes every point.
    if (ptr->sparePoints.Count()) {
        bolt->points = ptr->sparePoints[ptr->sparePoints.Count() - 1];
        ptr->sparePoints.SetCount(ptr->sparePoints.Count() - 1);
    } else {
        bolt->points = (Vec2*)ALLOC((ptr->m_params.numSegments + 2) * (unsigned)sizeof(Vec2));
    }
    Reshape(bolt, ptr->m_params);
}

} // namespace

// An array of points is either in a live bolt or in the spare list, not in both, so each is freed
// once.
CIGrLightning::~CIGrLightning() {
    for (unsigned i = 0; i < m_bolts.Count(); ++i)
        MemFree(m_bolts[i].points);
    for (unsigned i = 0; i < sparePoints.Count(); ++i)
        MemFree(sparePoints[i]);
}

// The kind check covers dynasets in general; the cast relies on the handle having come from
// GrLightningCreate.
CIGrLightning* IGrLightning::Resolve(HGrLightning lightning) {
    GrIdObject* ptr = static_cast<GrIdObject*>(HandleGetObject(lightning, GR_GEOMETRY_KEY));
    return static_cast<CIGrLightning*>(IGrIdCheck(ptr, DDI_ID_DYNASET));
}

HGrLightning GrLightningCreate(unsigned group, const float lifetime[2], float restrikeRate, unsigned numSegments,
                               float scrollRate, float textureLength, float halfWidth, float jaggedness,
                               uint32_t flags) {
    ASSERT(PropIsInteractive());
    // The negated comparison also turns away NaN. Expiry and the colour table both count on a
    // finite, ordered lifetime.
    if (!std::isfinite(lifetime[0]) || !std::isfinite(lifetime[1]) || !(lifetime[0] >= 0) || lifetime[0] > lifetime[1])
        return Refuse("bolt lifetime", lifetime[0]), nullptr;
    if (!numSegments) {
        // Zero would wrap the index arithmetic below zero.
        LogMsgA(LOG_TYPE_ERROR, "Lightning: 0 segments per bolt taken as 1\n");
        numSegments = 1;
    }
    CIGrLightning* ptr = new (__FILE__, __LINE__) CIGrLightning(group);
    ptr->m_bolts.SetGrowthStep(5);
    // One white entry with a ramp rate of 0 makes the colour lookup valid before any ramp is set.
    ptr->colorTable.Add(0xFFFFFFFF);
    ptr->restrikeTimer = restrikeRate > 0 ? 1 / restrikeRate : 0;
    ptr->sparePoints.SetGrowthStep(64);
    ptr->m_params = {{lifetime[0], lifetime[1] - lifetime[0]},
                     flags,
                     restrikeRate,
                     numSegments,
                     scrollRate,
                     textureLength,
                     halfWidth,
                     jaggedness};
    ptr->m_sources.SetGrowthStep(7);
    ptr->m_targets.SetGrowthStep(10);
    return (HGrLightning)HandleCreate(ptr, "HGrLightning", GR_GEOMETRY_KEY, nullptr, nullptr);
}

unsigned GrLightningAddSource(HGrLightning lightning, unsigned shape, float period, const float range[2],
                              const float position[3], uint32_t targetMask) {
    CIGrLightning* ptr = Resolve(lightning);
    if (!EndpointUsable(shape, range)) return GR_LIGHTNING_NONE;
    period = std::max(period, MIN_PERIOD);
    // The timer starts at a random part of the period, so sources added together with equal
    // periods don't all fire at once.
    ptr->m_sources.Add({MakeEndpoint(shape, range, position), period * (float)RandLcg15() / 32767, period, targetMask});
    return ptr->m_sources.Count() - 1;
}

unsigned GrLightningAddTarget(HGrLightning lightning, unsigned shape, const float range[2], const float position[3]) {
    CIGrLightning* ptr = Resolve(lightning);
    // A target needs a bit in the 32-bit masks, hence the limit.
    if (ptr->m_targets.Count() >= GR_LIGHTNING_MAX_TARGETS)
        return Refuse("target", ptr->m_targets.Count()), GR_LIGHTNING_NONE;
    if (!EndpointUsable(shape, range)) return GR_LIGHTNING_NONE;
    ptr->m_targets.Add(MakeEndpoint(shape, range, position));
    return ptr->m_targets.Count() - 1;
}

void GrLightningSetSource(HGrLightning lightning, unsigned index, unsigned shape, float period, const float range[2],
                          const float position[3], uint32_t targetMask) {
    CIGrLightning* ptr = Resolve(lightning);
    ASSERT(index < ptr->m_sources.Count());
    if (!EndpointUsable(shape, range)) return;
    LightningSource& source = ptr->m_sources[index];
    LightningEndpoint moved = MakeEndpoint(shape, range, position);
    // Taken before the old endpoint is overwritten. Live bolts shift by the change of centre only;
    // a new shape or range shows in later bolts.
    Vec3 delta = Sub(moved.position, source.ep.position);
    source.ep = moved;
    // The timer is kept. If it stood at 1.5 and the period drops to 0.5, an update of 0.1 s fires
    // three times and leaves 0.1.
    source.period = std::max(period, MIN_PERIOD);
    source.targetMask = targetMask;
    for (unsigned i = 0; i < ptr->m_bolts.Count(); ++i) {
        LightningBolt& bolt = ptr->m_bolts[i];
        if (bolt.source != index) continue;
        bolt.start = {bolt.start.x + delta.x, bolt.start.y + delta.y, bolt.start.z + delta.z};
    }
}

void GrLightningSetTarget(HGrLightning lightning, unsigned index, unsigned shape, const float range[2],
                          const float position[3]) {
    CIGrLightning* ptr = Resolve(lightning);
    ASSERT(index < ptr->m_targets.Count());
    if (!EndpointUsable(shape, range)) return;
    LightningEndpoint& target = ptr->m_targets[index];
    LightningEndpoint moved = MakeEndpoint(shape, range, position);
    Vec3 delta = Sub(moved.position, target.position);
    target = moved;
    for (unsigned i = 0; i < ptr->m_bolts.Count(); ++i) {
        LightningBolt& bolt = ptr->m_bolts[i];
        if (bolt.target != index) continue;
        bolt.end = {bolt.end.x + delta.x, bolt.end.y + delta.y, bolt.end.z + delta.z};
    }
}

// The order matters: old bolts age and expire first, then the survivors are reshaped, and firing
// comes last, so a new bolt begins at age 0 and is not aged until the next update.
bool GrLightningUpdate(HGrLightning lightning, float elapsed, uint32_t sourceMask, uint32_t targetMask) {
    CIGrLightning* ptr = Resolve(lightning);
    // With the shortest period of 0.01 s, this cap holds a source to about a hundred bolts per
    // update after a long pause.
    float dt = std::min(elapsed, 1.0f);

    Vec3 lo = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    Vec3 hi = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    for (unsigned i = 0; i < ptr->m_bolts.Count();) {
        LightningBolt& bolt = ptr->m_bolts[i];
        bolt.age += dt;
        // A bolt whose age equals its lifetime is still alive. Removing those beyond it keeps the
        // colour lookup inside the table.
        if (bolt.age > bolt.lifetime) {
            ptr->sparePoints.Add(bolt.points);
            // The last bolt fills the gap, and i stays put so that the moved bolt is aged as well.
            // The points were saved just above, before this overwrites the pointer.
            bolt = ptr->m_bolts[ptr->m_bolts.Count() - 1];
            ptr->m_bolts.SetCount(ptr->m_bolts.Count() - 1);
            continue;
        }
        for (const Vec3& p : {bolt.start, bolt.end}) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        ++i;
    }
    // Without bolts, lo and hi are still infinite, so the former bound is kept.
    if (ptr->m_bolts.Count()) IGrDynasetSetBound(ptr, lo, hi);

    ptr->restrikeTimer -= dt;
    // The timer restarts at a full interval instead of carrying the rest over, so a long step
    // reshapes once. The rate test keeps a rate of 0 from reshaping or dividing.
    if (ptr->restrikeTimer <= 0 && ptr->m_params.restrikeRate > 0) {
        ptr->textureJitter = (float)RandLcg15() * 2 / 32767 - 1;
        ptr->restrikeTimer = 1 / ptr->m_params.restrikeRate;
        for (unsigned i = 0; i < ptr->m_bolts.Count(); ++i)
            Reshape(&ptr->m_bolts[i], ptr->m_params);
    }

    // A shift by 32 is undefined, so a full list is handled apart. A count of 3 gives 111 in
    // binary.
    auto existing = [](unsigned count) { return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1; };
    uint32_t sources = sourceMask & existing(ptr->m_sources.Count());
    uint32_t targets = targetMask & existing(ptr->m_targets.Count());
    for (unsigned s = std::min(ptr->m_sources.Count(), 32u); s-- > 0;) {
        if (!(sources & (1u << s))) continue;
        LightningSource& source = ptr->m_sources[s];
        source.timer += dt;
        while (source.timer > source.period) {
            // The period is used up even when Fire finds no target, so missed shots don't pile up.
            // A disabled source's timer stands still.
            source.timer -= source.period;
            Fire(ptr, s, targets);
        }
    }
    return ptr->m_bolts.Count() != 0;
}

void GrLightningSetColorRamp(HGrLightning lightning, unsigned keyCount, const float* times, const uint32_t* colors) {
    CIGrLightning* ptr = Resolve(lightning);
    if (!keyCount) return Refuse("ramp without keys", 0);
    for (unsigned k = 0; k < keyCount; ++k)
        if (!std::isfinite(times[k]) || times[k] < 0) return Refuse("ramp key time", times[k]);
    float maxLifetime = ptr->m_params.lifetime.min + ptr->m_params.lifetime.delta;
    // A longest life of 0.125 s gives 7 + 1 = 8 entries; 1 s would give 61 and is cut to 16.
    unsigned n = std::min(MathFloorUnsigned(maxLifetime * 60) + 1, RAMP_ENTRIES);
    // One key or one entry means a constant colour. It also keeps a lifetime of 0 away from the
    // division below.
    if (keyCount <= 1 || n <= 1) {
        ptr->colorTable.SetCount(1);
        ptr->colorTable[0] = colors[0];
        ptr->rampRate = 0;
        return;
    }
    // Maps the longest life to the last entry: 8 entries over 0.125 s give a rate of 56, and 56 *
    // 0.125 = 7.
    ptr->rampRate = (float)(n - 1) / maxLifetime;
    IGrCloud::BakeColors(&ptr->colorTable, n, ptr->rampRate, keyCount, times, colors);
}
