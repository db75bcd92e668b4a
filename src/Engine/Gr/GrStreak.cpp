/*
 * Draws ribbons that trail behind moving edges. Each emitter keeps a ring of drops, oldest first,
 * and a drop is a pair of points with a velocity, a remaining life and a texture stamp. An update
 * ages and moves the drops, adds those that fell due along the path and ends with a head at the
 * edge's current place. The object counts live drops over its emitters, and output turns each drop
 * into two vertices and each neighbouring pair into a quad. Bounds are gathered by a separate call
 * after the updates.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrStreakLocal.h"

using namespace IGrStreak;

namespace {

// Two 16-bit vertices per drop.
constexpr unsigned MAX_DROPS = 16384;
constexpr unsigned DRAW_HALF_COLOR = 0x2000;

// Slots of an emitter's history: the last two positions of each end of the edge.
enum { OLDER_A, OLDER_B, LAST_A, LAST_B };

Vec3 Mad(const Vec3& a, const Vec3& b, float k) {
    return {a.x + b.x * k, a.y + b.y * k, a.z + b.z * k};
}

void Extend(CloudBounds* bounds, const Vec3& p) {
    bounds->min = {std::min(bounds->min.x, p.x), std::min(bounds->min.y, p.y), std::min(bounds->min.z, p.z)};
    bounds->max = {std::max(bounds->max.x, p.x), std::max(bounds->max.y, p.y), std::max(bounds->max.z, p.z)};
}

// Inverted, so that the first point added becomes both corners.
constexpr CloudBounds EMPTY_BOUNDS = {{HUGE_VALF, HUGE_VALF, HUGE_VALF}, {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF}};

// Through p1 at t = 0 and p2 at t = 1, shaped by p0 before them.
Vec3 Curve(const Vec3& p0, const Vec3& p1, const Vec3& p2, float t) {
    // The weights add up to 1 for any t, so the curve moves along with its points. At t = 0.5 they
    // are -0.09375, 0.6875 and 0.40625.
    float c = -0.25f * t * t * t + 0.75f * t * t;
    float w0 = c - 0.5f * t, w1 = 1 - 2 * c, w2 = c + 0.5f * t;
    return {p0.x * w0 + p1.x * w1 + p2.x * w2, p0.y * w0 + p1.y * w1 + p2.y * w2, p0.z * w0 + p1.z * w1 + p2.z * w2};
}

// A drop at the end of the ring; the oldest gives way when the ring is full.
StreakDrop* Append(StreakEmitter* emitter) {
    if (emitter->live == emitter->capacity) {
        emitter->head = (emitter->head + 1) % emitter->capacity;
        --emitter->live;
    }
    // The slot may still hold an old drop, so the caller has to fill in every field.
    return &emitter->Drop(emitter->live++);
}

Vec3 MakeVec3(const float v[3]) {
    return {v[0], v[1], v[2]};
}

} // namespace

CIGrStreak::~CIGrStreak() {
    for (unsigned i = 0; i < m_emitters.Count(); ++i) {
        MemFree(m_emitters[i]->ring);
        MemFree(m_emitters[i]);
    }
}

// Six indices for each quad between neighbouring drops: 4 drops give 18. An empty emitter is
// passed over because live - 1 would wrap around.
unsigned CIGrStreak::GetIndexCount() const {
    unsigned count = 0;
    for (unsigned i = 0; i < m_emitters.Count(); ++i)
        if (m_emitters[i]->live) count += 6 * (m_emitters[i]->live - 1);
    return count;
}

CIGrStreak* IGrStreak::Resolve(HGrStreak streak) {
    GrIdObject* ptr = static_cast<GrIdObject*>(HandleGetObject(streak, GR_GEOMETRY_KEY));
    return static_cast<CIGrStreak*>(IGrIdCheck(ptr, DDI_ID_DYNASET));
}

// The order matters: old drops are aged by the whole step before new ones join, since those are
// created already aged.
void IGrStreak::UpdateEmitter(StreakEmitter* emitter, float dt, const Vec3& a, const Vec3& va, const Vec3& b,
                              const Vec3& vb) {
    Vec3* history = emitter->history;
    emitter->bounds = EMPTY_BOUNDS;
    if (emitter->first) {
        history[OLDER_A] = history[LAST_A] = a;
        history[OLDER_B] = history[LAST_B] = b;
        emitter->first = 0;
    }
    // The previous head is placed again below.
    if (emitter->live > 1) --emitter->live;
    // Here the way covered by end a stands in for time, so life, period and velocities are all
    // measured per unit of length. A move of (3, 4, 0) counts as 5.
    if (emitter->flags & GR_STREAK_BY_DISTANCE) {
        Vec3 d = {a.x - history[LAST_A].x, a.y - history[LAST_A].y, a.z - history[LAST_A].z};
        dt = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }

    // The oldest drop kept is the last to reach life 0: it ends the ribbon at alpha 0.
    float f = dt / emitter->lifeTime;
    // Looks at the second drop, so one expired drop stays. With f = 0.1 and lives 0.05, 0.08 and
    // 0.3, the first goes and the second stays at life 0.
    while (emitter->live > 1 && emitter->Drop(1).life <= f) {
        emitter->head = (emitter->head + 1) % emitter->capacity;
        --emitter->live;
    }
    for (unsigned i = 0; i < emitter->live; ++i) {
        StreakDrop& drop = emitter->Drop(i);
        drop.life = std::max(drop.life - f, 0.0f);
        drop.a = Mad(drop.a, drop.velocityA, dt);
        drop.b = Mad(drop.b, drop.velocityB, dt);
        Extend(&emitter->bounds, drop.a);
        Extend(&emitter->bounds, drop.b);
    }

    emitter->time += dt;
    if (emitter->time > emitter->lifeTime) {
        // Drops that could no longer live are skipped.
        float skipped = (float)MathRoundUnsigned((emitter->time - emitter->lifeTime) / emitter->dropPeriod);
        emitter->time -= skipped * emitter->dropPeriod;
    }
    // After the subtraction, time is the age of the drop being placed. With dt = 1, period 0.4 and
    // time 1.1, the ages are 0.7 and 0.3, at t = 0.3 and 0.7. The loop leaves time below one
    // period, so a step of 0 places nothing and never divides by dt.
    while (emitter->time >= emitter->dropPeriod) {
        emitter->stampTotal += emitter->dropPeriod;
        emitter->time -= emitter->dropPeriod;
        float t = (dt - emitter->time) / dt;
        StreakDrop* drop = Append(emitter);
        // Put where the edge was when the drop fell due, then carried on by its velocity for its
        // age.
        drop->a = Mad(Curve(history[OLDER_A], history[LAST_A], a, t), va, emitter->time);
        drop->b = Mad(Curve(history[OLDER_B], history[LAST_B], b, t), vb, emitter->time);
        drop->velocityA = va;
        drop->velocityB = vb;
        drop->life = 1 - emitter->time / emitter->lifeTime;
        drop->stamp = emitter->stampTotal;
    }

    // Shifted only now, as the curve above needs the positions from before this step.
    history[OLDER_A] = history[LAST_A];
    history[LAST_A] = a;
    history[OLDER_B] = history[LAST_B];
    history[LAST_B] = b;

    // The head keeps the ribbon attached to the edge between drops; its stamp includes the part of
    // a period already gone.
    StreakDrop* head = Append(emitter);
    *head = {a, b, va, vb, 1, emitter->stampTotal + emitter->time};
    Extend(&emitter->bounds, a);
    Extend(&emitter->bounds, b);
}

HGrStreak GrStreakCreate(unsigned group) {
    ASSERT(PropIsInteractive());
    CIGrStreak* ptr = new (__FILE__, __LINE__) CIGrStreak(group);
    ptr->m_emitters.SetGrowthStep(64);
    return (HGrStreak)HandleCreate(ptr, "HGrStreak", GR_GEOMETRY_KEY, nullptr, nullptr);
}

// Returns the emitter's position in the list, which the other calls take, or GR_STREAK_NO_EMITTER
// with nothing allocated.
unsigned GrStreakAddEmitter(HGrStreak streak, float lifeTime, float period, float textureScale, uint32_t flags) {
    CIGrStreak* ptr = Resolve(streak);
    // Written as negated comparisons so that a NaN is refused too. The ratio limit keeps the ring
    // within MAX_DROPS.
    if (!(period > 0) || !(lifeTime > 0) || !std::isfinite(period) || !std::isfinite(lifeTime) ||
        lifeTime / period > (float)(MAX_DROPS - 3)) {
        LogMsgA(LOG_TYPE_ERROR, "Streak refused: life %g, period %g\n", (double)lifeTime, (double)period);
        return GR_STREAK_NO_EMITTER;
    }
    StreakEmitter* emitter = (StreakEmitter*)ALLOCZERO(sizeof(StreakEmitter));
    emitter->color = 0xFFFFFFFF;
    emitter->dropPeriod = period;
    emitter->first = 1;
    emitter->flags = flags;
    emitter->lifeTime = lifeTime;
    emitter->bounds = EMPTY_BOUNDS;
    // The extra slots make room for drops beyond one lifetime's worth, such as the head and the
    // expired tail: life 2 and period 0.3 give 7 + 3 = 10.
    emitter->capacity = MathCeilUnsigned(lifeTime / period) + 3;
    emitter->ring = (StreakDrop*)ALLOCZERO(emitter->capacity * (unsigned)sizeof(StreakDrop));
    emitter->textureScale = textureScale;
    return ptr->m_emitters.Add(emitter);
}

void GrStreakUpdateEmitter(HGrStreak streak, unsigned emitter, float elapsed, const float a[3],
                           const float velocityA[3], const float b[3], const float velocityB[3]) {
    CIGrStreak* ptr = Resolve(streak);
    ASSERT(emitter < ptr->m_emitters.Count());
    StreakEmitter* record = ptr->m_emitters[emitter];
    // Taken out and added back around the update, which may change the count either way;
    // OutputVertices relies on the sum.
    ptr->m_totalSegments -= record->live;
    UpdateEmitter(record, elapsed, MakeVec3(a), MakeVec3(velocityA), MakeVec3(b), MakeVec3(velocityB));
    ptr->m_totalSegments += record->live;
}

void GrStreakSetEmitterColor(HGrStreak streak, unsigned emitter, uint32_t color) {
    CIGrStreak* ptr = Resolve(streak);
    ASSERT(emitter < ptr->m_emitters.Count());
    ptr->m_emitters[emitter]->color = color;
}

// Joins the boxes left by the last updates, so it has to follow them to take in their movement.
void GrStreakUpdateBounds(HGrStreak streak) {
    CIGrStreak* ptr = Resolve(streak);
    CloudBounds bounds = EMPTY_BOUNDS;
    for (unsigned i = 0; i < ptr->m_emitters.Count(); ++i) {
        Extend(&bounds, ptr->m_emitters[i]->bounds.min);
        Extend(&bounds, ptr->m_emitters[i]->bounds.max);
    }
    // An empty box lies beyond any finite one, which clears the bound.
    IGrDynasetSetBound(ptr, bounds.min, bounds.max);
}

// Both buffers must be sized beforehand, with two vertices per live drop and GetIndexCount
// indices. Positions go out as stored, and the matrices are not used.
void CIGrStreak::OutputVertices(unsigned vertexCount, void* vertices, uint32_t vertexFvf, unsigned indexCount,
                                uint16_t* indices, const GrMatrix*, const GrMatrix&, unsigned* transformed,
                                unsigned renderFlags) {
    ASSERT(vertexCount == m_totalSegments * 2);
    ASSERT(vertexFvf == CLOUD_VERTEX_FVF);
    *transformed = 0;
    CloudVertex* pv = (CloudVertex*)vertices;
    uint16_t* pi = indices;
    unsigned base = 0;
    for (unsigned e = 0; e < m_emitters.Count(); ++e) {
        const StreakEmitter& emitter = *m_emitters[e];
        uint32_t alphaByte = emitter.color >> 24;
        for (unsigned i = 0; i < emitter.live; ++i) {
            const StreakDrop& drop = emitter.Drop(i);
            // Alpha fades with life: 0.5 of 200 gives 100. The full alpha flag ignores both the
            // life and the emitter's own alpha.
            uint32_t alpha =
                (emitter.flags & GR_STREAK_FULL_ALPHA) ? 255 : MathFloorUnsigned(drop.life * (float)alphaByte);
            uint32_t color = (emitter.color & 0xFFFFFF) | alpha << 24;
            // Halves all four channels at once; the mask drops the bit each byte receives from its
            // neighbour, so 0xFF804020 becomes 0x7F402010.
            if (renderFlags & DRAW_HALF_COLOR) color = (color >> 1) & 0x7F7F7F7F;
            // With the flag, a drop keeps its u for life, so the texture stays where it was laid.
            // Otherwise u is 1 at the head and falls towards the tail: half a lifetime back at
            // scale 1 it is 0.5.
            float u =
                (emitter.flags & GR_STREAK_TEXTURE_DROPS)
                    ? drop.stamp / emitter.lifeTime * emitter.textureScale
                    : (drop.stamp - (emitter.stampTotal + emitter.time)) / emitter.lifeTime * emitter.textureScale + 1;
            *pv++ = {drop.a, color, {u, 0}};
            *pv++ = {drop.b, color, {u, 1}};
        }
        for (unsigned i = 1; i < emitter.live; ++i, base += 2) {
            const uint16_t b = (uint16_t)base;
            for (uint16_t index : {b, (uint16_t)(b + 2), (uint16_t)(b + 3), b, (uint16_t)(b + 3), (uint16_t)(b + 1)})
                *pi++ = index;
        }
        // The loop stops at the last drop's own pair; stepping over it keeps this ribbon from
        // joining the next. Three drops move base from 0 to 4, then to 6.
        if (emitter.live) base += 2;
    }
    ASSERT(pv == (CloudVertex*)vertices + vertexCount);
    ASSERT(pi == indices + indexCount);
}
