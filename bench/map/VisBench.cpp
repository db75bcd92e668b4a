// The visibility grid and line of sight: the per-frame update with the camera moving one block a frame over
// rolling hills, against a frame; the frustum masking and 2 x 2 reductions of both types, against copying their
// 2 x 5,200 words (the limit); 100,000 segments through a sight tree of 10,000 placed cubes, against CGAL's AABB
// tree of the cubes' 120,000 triangles on the kernel its manual recommends for it (each segment a do_intersect, then
// the first intersection along its ray); both checked against testing every placement's solid (the oracle) on the
// first segments.
#include <benchmark/benchmark.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Bench.h"
#include "BenchCgal.h"
#include "Engine/Map/MapForTest.h"
#include "Engine/Map/MapVisLocal.h"
#include "Engine/Map/Sight/StFixture.h"

namespace {

// Times three things: the visibility grid's update, its masking and reduction, and segment queries
// against placed cubes. VisWorld and SightWorld are built on first use and kept for the process;
// the first two benchmarks share VisWorld, which also installs global map state. The sight queries
// go through CheckedSights, which compares Ours and CgalSight::Trace with BruteForce once before
// they are timed. All three tracers return the fraction of the segment at which it is blocked,
// with 1 for a clear one.
constexpr float kSide = 64 * 3072.0f;

// Stands in for the terrain so that the grid has heights to read without a loaded map. The range
// is half open and written row by row, x fastest; the values stay between -1100 and 500.
struct Hills : CMapAbsentModules {
    void TrnReadHeights(unsigned x0, unsigned y0, unsigned x1, unsigned y1, float* heights) override {
        for (unsigned y = y0; y < y1; ++y)
            for (unsigned x = x0; x < x1; ++x)
                *heights++ = -400 * (std::sin((float)x * 0.05f) + std::cos((float)y * 0.07f)) - 300;
    }
};

// Opens each row across its whole width, so that the spans cull nothing. The halved limits leave
// room for arithmetic: right minus left is exactly INT_MAX, where the full limits would overflow.
void AllSpans(int, GrCullSpan spans[IMapVis::MAP_CY]) {
    for (unsigned i = 0; i < IMapVis::MAP_CY; ++i)
        spans[i] = {INT_MIN / 2, INT_MAX / 2};
}

// A map of 64 x 64 chunks made current once, its heights the hills.
struct VisWorld {
    // Registered by address in the constructor, so it has to live as long as the map is used; the
    // static in World() sees to that.
    Hills seams;
    CMap* map;
    float x = 0;
    VisWorld() {
        MsProgress progress;
        MsProgressInit(&progress, nullptr, 0);
        const float size[2] = {kSide, kSide};
        map = MapDataCreate(MAP_TYPE_CLIENT, size, &progress);
        progress.m_tasks.Free();
        PropSet(PROP_SLOT_MAP, map);
        MapModulesSetAllForTest(&seams);
        MapVisSetSpansForTest(AllSpans);
        // Comes after the heights and spans are installed, so that the first update starts from
        // them.
        MapVisResetCache();
    }
    void Frame() {
        // Runs from -49152 to 49152 in steps of 192, then jumps back. After the first pass, which
        // starts at 0, a cycle is 513 frames, one of which is the jump.
        x = x < kSide / 4 ? x + 192 : -kSide / 4;
        bool changed, water;
        MapVisUpdate(x, 100, -1500, -200, &changed, &water);
        benchmark::DoNotOptimize(water);
    }
};

VisWorld& World() {
    static VisWorld world;
    return world;
}

// Cubes of half size 1, placed at random with random turns and sizes.
struct SightWorld {
    StSight* sight = nullptr;
    std::vector<Vec3> from, to;
    SightWorld() {
        using namespace IStSight;
        // A fixed seed gives the same cubes and segments on each run. The draws inside the braced
        // lists below are evaluated left to right, so reordering those fields changes the scene.
        std::mt19937 random(11);
        std::uniform_real_distribution<float> place(-kSide / 8, kSide / 8), turn(0, 6.2831853f), size(20, 200),
            length(-3000, 3000), height(-300, 0);
        StBuilder builder;
        StModel* cube = StFixtureCube(&builder, u"cube.mdl", 8);
        unsigned count = BenchSize(10000, 200);
        for (unsigned i = 0; i < count; ++i) {
            float angle = turn(random);
            StBuildPlacement* placement = builder.placements.Push();
            *placement = {ST_NONE,
                          cube,
                          {place(random), place(random), -100},
                          {std::cos(angle), std::sin(angle), 0},
                          {0, 0, -1},
                          size(random),
                          i,
                          {},
                          {}};
        }
        const float rect[4] = {-kSide / 2, -kSide / 2, kSide / 2, kSide / 2};
        TArray<uint8_t> tree, placements, models, chunk;
        StBuildSections(&builder, rect, &tree, &placements, &models);
        StWriteChunk(tree, placements, models, &chunk);
        const uint32_t guid[4] = {};
        // The cubes pass through the written chunk format and back, so the queries run on an
        // imported tree and not on the builder's data. The rectangle is the one the sections were
        // built with.
        sight = StImport(guid, rect, chunk.Count(), chunk.Ptr());
        if (!sight) {
            std::fprintf(stderr, "map: the sight chunk does not import\n");
            std::exit(1);
        }
        unsigned segments = BenchSize(100000, 500);
        for (unsigned i = 0; i < segments; ++i) {
            // The ends lie between -300 and 0 in height, where the cubes around -100 are. A
            // segment runs up to 3000 along x and along y, so at most about 4243 across the
            // ground.
            Vec3 a = {place(random), place(random), height(random)};
            from.push_back(a);
            to.push_back({a.x + length(random), a.y + length(random), height(random)});
        }
    }
};

SightWorld& Sights() {
    static SightWorld world;
    return world;
}
void CheckSame();

// The oracle: every placement's cube, by slabs in the model's space.
float BruteForce(const Vec3& a, const Vec3& b) {
    const StSight* sight = Sights().sight;
    float nearest = 1;
    for (unsigned i = 0; i < sight->data.placements.Count(); ++i) {
        const auto& rows = sight->data.placements[i].rows;
        float pa[3], pb[3];
        for (unsigned r = 0; r < 3; ++r) {
            pa[r] = rows[r][0] * a.x + rows[r][1] * a.y + rows[r][2] * a.z + rows[r][3];
            pb[r] = rows[r][0] * b.x + rows[r][1] * b.y + rows[r][2] * b.z + rows[r][3];
        }
        bool inside = true;
        float enter = 0, leave = 1;
        for (unsigned r = 0; r < 3 && enter <= leave; ++r) {
            inside = inside && std::fabs(pa[r]) <= 1;
            float d = pb[r] - pa[r];
            // A segment parallel to this pair of faces would divide by zero. It misses if it lies
            // outside them, and 2 puts enter beyond any leave; otherwise this axis sets no limit.
            if (d == 0) {
                if (std::fabs(pa[r]) > 1) enter = 2;
                continue;
            }
            // With pa = -3 and pb = 1, d is 4, so t0 = 0.5 and t1 = 1: the segment enters this
            // slab halfway along.
            float t0 = (-1 - pa[r]) / d, t1 = (1 - pa[r]) / d;
            if (t0 > t1) std::swap(t0, t1);
            enter = t0 > enter ? t0 : enter;
            leave = t1 < leave ? t1 : leave;
        }
        // The loop can stop early with inside still true, but only when enter has passed leave,
        // which is a miss anyway.
        if (!inside && enter <= leave && enter < nearest) nearest = enter;
    }
    return nearest;
}

// Uses the same test as BruteForce, faces included, so both agree on which cubes hold the start.
bool StartsInside(const Vec3& a) {
    const StSight* sight = Sights().sight;
    for (unsigned i = 0; i < sight->data.placements.Count(); ++i) {
        const auto& rows = sight->data.placements[i].rows;
        bool inside = true;
        for (unsigned r = 0; r < 3 && inside; ++r)
            inside = std::fabs(rows[r][0] * a.x + rows[r][1] * a.y + rows[r][2] * a.z + rows[r][3]) <= 1;
        if (inside) return true;
    }
    return false;
}

using bench_cgal::Kernel, bench_cgal::Triangles, bench_cgal::Tree;

// The same cubes in world space, twelve triangles each.
struct CgalSight {
    // Declared before the tree, so it is destroyed after it, and filled completely before the tree
    // takes its range, since growth would move the triangles.
    Triangles triangles;
    Tree tree;
    CgalSight() {
        const StSight* sight = Sights().sight;
        for (unsigned i = 0; i < sight->data.placements.Count(); ++i) {
            const auto& m = sight->data.placements[i].rows;
            // World = inverse(rows) * (model - offset), by the adjugate.
            double a[3][3], inv[3][3];
            for (unsigned r = 0; r < 3; ++r)
                for (unsigned c = 0; c < 3; ++c)
                    a[r][c] = m[r][c];
            // The cyclic indices give each cofactor its sign without a separate factor, and
            // storing at [c][r] transposes. The division by the determinant waits until the
            // corners are computed.
            for (unsigned r = 0; r < 3; ++r)
                for (unsigned c = 0; c < 3; ++c)
                    inv[c][r] = a[(r + 1) % 3][(c + 1) % 3] * a[(r + 2) % 3][(c + 2) % 3] -
                                a[(r + 1) % 3][(c + 2) % 3] * a[(r + 2) % 3][(c + 1) % 3];
            const double det = a[0][0] * inv[0][0] + a[0][1] * inv[1][0] + a[0][2] * inv[2][0];
            Kernel::Point_3 corner[8];
            // Bits 0, 1 and 2 of k choose the positive side in x, y and z: k = 5 is (1, -1, 1).
            for (unsigned k = 0; k < 8; ++k) {
                const double model[3] = {(k & 1 ? 1.0 : -1.0) - m[0][3], (k & 2 ? 1.0 : -1.0) - m[1][3],
                                         (k & 4 ? 1.0 : -1.0) - m[2][3]};
                double world[3];
                for (unsigned r = 0; r < 3; ++r)
                    world[r] = (inv[r][0] * model[0] + inv[r][1] * model[1] + inv[r][2] * model[2]) / det;
                corner[k] = {world[0], world[1], world[2]};
            }
            // Each face by the two corners of its axis bit and the other two bits.
            for (unsigned axis = 0; axis < 3; ++axis) {
                const unsigned u = 1u << ((axis + 1) % 3), v = 1u << ((axis + 2) % 3);
                for (unsigned side = 0; side < 2; ++side) {
                    // For axis 1 and side 1, u is 4, v is 1 and base is 2, so the face has corners
                    // 2, 6, 7 and 3, split along the diagonal from 2 to 7.
                    const unsigned base = side << axis;
                    triangles.emplace_back(corner[base], corner[base | u], corner[base | u | v]);
                    triangles.emplace_back(corner[base], corner[base | u | v], corner[base | v]);
                }
            }
        }
        tree.insert(triangles.begin(), triangles.end());
        // CGAL would otherwise build the tree lazily, inside the first query.
        tree.build();
    }
    float Trace(const Vec3& a, const Vec3& b) const {
        const Kernel::Point_3 from(a.x, a.y, a.z), to(b.x, b.y, b.z);
        // The ray below has no end, so this test first settles whether anything lies within the
        // segment.
        if (!tree.do_intersect(Kernel::Segment_3(from, to))) return 1;
        const auto hit = tree.first_intersection(Kernel::Ray_3(from, to));
        if (!hit) return 1;
        const Kernel::Point_3* at = boost::get<Kernel::Point_3>(&hit->first);
        if (!at) return 0; // along a face from the start
        // The root of a ratio of squared lengths: a hit 500 along a segment of 2000 gives
        // sqrt(0.0625) = 0.25.
        const double t = std::sqrt(CGAL::squared_distance(from, *at) / CGAL::squared_distance(from, to));
        return t < 1 ? (float)t : 1;
    }
};

const CgalSight& Cgal() {
    static const CgalSight cgal;
    return cgal;
}

// The fraction counts only when the trace reports a block.
float Ours(const Vec3& a, const Vec3& b) {
    float fraction = 1;
    return StTraceLine(Sights().sight, a, b, 8, &fraction, 0) ? fraction : 1;
}

// Ends the process on a disagreement, so no timing is reported for differing answers. It must use
// Sights() and not CheckedSights(), whose static is still being initialised while this runs.
void CheckSame() {
    SightWorld& w = Sights();
    for (unsigned i = 0; i < w.from.size() && i < 500; ++i) {
        float ours = Ours(w.from[i], w.to[i]), oracle = BruteForce(w.from[i], w.to[i]);
        // The tolerance is a fraction of the segment, so on the longest ones it allows about 4
        // units.
        if (std::fabs(ours - oracle) > 1e-3f) {
            std::fprintf(stderr, "map: segment %u blocked at %g, the oracle says %g\n", i, ours, oracle);
            std::exit(1);
        }
        // CGAL's ray leaves a cube it starts in through a face: the oracle passes it.
        float cgal = Cgal().Trace(w.from[i], w.to[i]);
        if (std::fabs(cgal - oracle) > 1e-3f && !StartsInside(w.from[i])) {
            std::fprintf(stderr, "map: CGAL blocks segment %u at %g, the oracle at %g\n", i, cgal, oracle);
            std::exit(1);
        }
    }
}

// Built and checked on first use: the check's 500 segments cost the first run a few per cent.
SightWorld& CheckedSights() {
    // The comma expression ties the check to the static's initialisation, which runs once; the
    // value itself carries nothing.
    static bool checked = (CheckSame(), true);
    (void)checked;
    return Sights();
}

BENCH_REGISTER(Visibility) {
    BenchLimit(
        "vis_sweep", "frame_budget", 1, "frames", [] { World().Frame(); }, BenchFrameBudget);
    BenchLimit(
        "vis_reduce", "memcpy", 2 * 5200 * 4, "bytes",
        [] {
            // Called on both sides: the state must exist before the grid is touched, and the copy
            // then bears the same small cost.
            World();
            for (unsigned type = 0; type < MAP_VIS_TYPES; ++type) {
                IMapVis::MapVisBuildLevel(type);
                IMapVis::MapVisReduce(type);
            }
            benchmark::ClobberMemory();
        },
        [] {
            static uint32_t target[2][5200];
            World();
            // Copies 20,800 bytes per type, 41,600 for both, which matches the byte count given to
            // BenchLimit.
            for (unsigned type = 0; type < MAP_VIS_TYPES; ++type)
                std::memcpy(target[type], IMapVis::s_vis.raw[type], sizeof target[type]);
            benchmark::ClobberMemory();
        });
    // The count is a function because reading it builds the sight world, which should wait until
    // the benchmark needs it.
    BenchPair(
        "sight_query", "cgal_aabb_tree", [] { return (int64_t)Sights().from.size(); }, "segments",
        [] {
            SightWorld& w = CheckedSights();
            float sum = 0;
            for (size_t i = 0; i < w.from.size(); ++i)
                sum += Ours(w.from[i], w.to[i]);
            benchmark::DoNotOptimize(sum);
        },
        [] {
            SightWorld& w = CheckedSights();
            // The check has already built this tree, so its construction does not fall into the
            // loop below.
            const CgalSight& cgal = Cgal();
            float sum = 0;
            for (size_t i = 0; i < w.from.size(); ++i)
                sum += cgal.Trace(w.from[i], w.to[i]);
            benchmark::DoNotOptimize(sum);
        });
}

} // namespace
