// Line queries: a walk of the tree along the segment, clipping it against the solids of the placements met, each
// placement once per query.
#include <bit>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Engine/Map/Sight/StLocal.h"

using namespace IStSight;

// Finds the smallest fraction at which a segment enters a solid. StTraceLine sets up a Query,
// whose Walk uses parts of the segment only to choose which tree nodes to visit; TestPlacements
// then takes the whole segment into a placement's model space and clips it with ClipSolid. The
// least fraction is kept, so visiting order does not matter. A query writes the marks and counter
// in StSight, so two must not run on one sight at once.
constexpr float ST_CLIP_EPSILON = 1e-8f;

namespace {

float ReadF32(const uint8_t* p) {
    return std::bit_cast<float>(ReadLe32(p));
}

float Axis(const Vec3& p, unsigned axis) {
    return axis ? p.y : p.x;
}

Vec3 Lerp(const Vec3& a, const Vec3& b, float t) {
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

Vec3 Transform(const float rows[3][4], const Vec3& p) {
    float out[3];
    for (unsigned r = 0; r < 3; ++r)
        out[r] = rows[r][0] * p.x + rows[r][1] * p.y + rows[r][2] * p.z + rows[r][3];
    return {out[0], out[1], out[2]};
}

// The clip of a model-space segment against one solid: the fraction where it enters, or false. The radius grows
// the solid and only planes the segment runs against limit it; a start inside a grown solid hits at 0.
bool ClipSolid(const uint8_t* planes, uint32_t count, const Vec3& a, const Vec3& b, float radius, float* hit) {
    float tEnter = -1, tExit = 1;
    bool startOut = false, endOut = false;
    for (uint32_t i = 0; i < count; ++i, planes += 16) {
        float nx = ReadF32(planes), ny = ReadF32(planes + 4), nz = ReadF32(planes + 8);
        // Subtracting the radius moves the plane outward. For the plane x = 10 (n = (1, 0, 0), d =
        // -10) and radius 2, a segment from x = 14 to x = 4 gives da = 2, db = -8 and enters at
        // about 0.2 instead of 0.4.
        float d = ReadF32(planes + 12) - radius;
        float da = nx * a.x + ny * a.y + nz * a.z + d;
        float db = nx * b.x + ny * b.y + nz * b.z + d;
        if (da > 0 && db > 0) return false;
        if (da > 0) startOut = true;
        bool limits = radius != 0 ? nx * (b.x - a.x) + ny * (b.y - a.y) + nz * (b.z - a.z) < 0 : true;
        if (limits && !(da < 0 && db < 0)) {
            if (da > db) {
                float t = (da - ST_CLIP_EPSILON) / (da - db);
                tEnter = t > tEnter ? t : tEnter;
            } else {
                // da equals db here only when both are 0; the division then gives plus infinity,
                // which leaves tExit as it was.
                float t = (da + ST_CLIP_EPSILON) / (da - db);
                tExit = t < tExit ? t : tExit;
            }
        }
        if (db > 0) endOut = true;
    }
    // The start is outside no plane, so it lies in the solid; without a radius that is no hit.
    if (!startOut) {
        if (!(radius > 0)) return false;
        *hit = 0;
        return true;
    }
    if ((tEnter >= tExit && endOut) || tEnter <= -1) return false;
    *hit = tEnter > 0 ? tEnter : 0;
    return true;
}

struct Query {
    StSight* sight;
    Vec3 a, b; // the whole segment, which every clip uses
    unsigned mask;
    float radius;
    float fraction;

    void TestPlacements(const uint8_t* node) {
        const StData& data = sight->data;
        uint32_t count = ReadLe32(node + 12);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t index = ReadLe32(node + ST_NODE_BYTES + 4 * i);
            ASSERT(index < data.placements.Count());
            // Several nodes may list the same placement; one clip is enough because it takes the
            // whole segment.
            if (sight->marks[index] == sight->queryCounter) continue;
            sight->marks[index] = sight->queryCounter;
            const StPlacement& placement = data.placements[index];
            // An affine map keeps fractions along a segment, so hits in different model spaces
            // compare directly.
            Vec3 ma = Transform(placement.rows, a), mb = Transform(placement.rows, b);
            uint32_t state = sight->states[index];
            const uint8_t* model = data.models.Ptr() + placement.model;
            uint32_t solids = ReadLe32(model);
            for (uint32_t s = 0; s < solids; ++s) {
                const uint8_t* solid = data.models.Ptr() + ReadLe32(model + 4 + 4 * s);
                uint32_t flags = ReadLe32(solid);
                // Bits 2 and 3 are matched against the mask; bit 0 demands state 1 and bit 1 state
                // 2. Flags 9 with mask 8 are clipped only in state 1.
                if (!(flags & mask & 0xC) || ((flags & 1) && state != 1) || ((flags & 2) && state != 2)) continue;
                float hit;
                if (ClipSolid(solid + 8, ReadLe32(solid + 4), ma, mb, radius, &hit) && hit < fraction) fraction = hit;
            }
        }
    }

    struct Step {
        uint32_t node;
        Vec3 a, b;
        unsigned axis;
        bool grown; // the walk with the radius
    };

    // Depth first with an explicit stack: an imported tree may be deep.
    void Walk() {
        const TArray<uint8_t>& tree = sight->data.tree;
        TArray<Step> pending;
        pending.Add({0, a, b, 0, radius > 0});
        while (pending.Count()) {
            // Copied out, because push adds to the same array and may move its elements.
            Step step = pending.Top();
            pending.Trunc(pending.Count() - 1);
            const uint8_t* node = tree.Ptr() + step.node;
            TestPlacements(node);
            uint32_t first = ReadLe32(node), second = ReadLe32(node + 4);
            float split = ReadF32(node + 8);
            float sa = Axis(step.a, step.axis) - split, sb = Axis(step.b, step.axis) - split;
            float r = step.grown ? radius : 0;
            unsigned next = step.axis ^ 1;
            auto push = [&](uint32_t child, const Vec3& from, const Vec3& to, bool grown) {
                // Offset 0 is the root, so as a child it means none.
                if (child) pending.Add({child, from, to, next, grown});
            };
            if (sa > r && sb > r) {
                push(second, step.a, step.b, step.grown);
            } else if (sa <= -r && sb <= -r) {
                push(first, step.a, step.b, step.grown);
            } else if (sa == sb) {
                // Along the split within the radius: both sides see the whole part.
                push(first, step.a, step.b, false);
                push(second, step.a, step.b, false);
            } else {
                // From sa = -3 to sb = 1 the crossing is at 0.75: first gets the part before it,
                // second the rest. Within the radius both ends may be on one side: sa = 5, sb = 1
                // gives 1.25, a point past the end.
                Vec3 p = Lerp(step.a, step.b, sa / (sa - sb));
                bool rising = sa < sb;
                push(first, rising ? step.a : p, rising ? p : step.b, false);
                push(second, rising ? p : step.a, rising ? step.b : p, false);
            }
        }
    }
};

} // namespace

int StTraceLine(StSight* sight, const Vec3& from, const Vec3& to, unsigned mask, float* fraction, float radius) {
    ASSERT(sight);
    if (!sight->data.tree.Count()) return 0;
    // A mask of 0 stands for 8. Starting at 1 means only a hit before the segment's end counts.
    Query query = {sight, from, to, mask ? mask : 8, radius, 1};
    // Must change before the walk, or placements marked by the previous query would be skipped.
    ++sight->queryCounter;
    query.Walk();
    *fraction = query.fraction;
    return query.fraction < 1;
}
