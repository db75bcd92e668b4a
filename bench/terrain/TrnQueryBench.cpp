// Altitude under a circle: 100,000 queries of radius 40 over a seeded rough 512 x 512 terrain, beside CGAL's AABB
// tree over the same triangles: it finds those under the circle's box and the same per-triangle rule takes the
// lowest. A brute-force scan of the grid cells restates the rule on its own and is the oracle both are checked
// against first; the triangles it tests per query are noted.
#include <benchmark/benchmark.h>

#include <boost/function_output_iterator.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "Bench.h"
#include "BenchCgal.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

namespace {

constexpr float RADIUS = 40;

void Fail(const char* what) {
    std::fprintf(stderr, "terrain_altitude: %s\n", what);
    std::exit(1);
}

struct Ground {
    ITerrain::Terrain* terrain;
    std::vector<TrnCircle> queries;
};

// Built on the first call and shared by the query, the scan and the CGAL side. Both the noise and
// the circles come from fixed seeds, so each run asks the same questions of the same ground.
const Ground& TheGround() {
    static Ground g = [] {
        Ground ground;
        const unsigned side = 512;
        const float mapRect[4] = {0, 0, (float)(side * XY_DIST), (float)(side * XY_DIST)};
        ground.terrain = TrnCreateEmpty(mapRect, 0);
        // Heights sit on cell corners, so 512 cells a side need 513 samples, hence <=.
        for (unsigned y = 0; y <= side; ++y)
            for (unsigned x = 0; x <= side; ++x) {
                // Unsigned wrap-around is part of the hash. It adds 0 to 199 to hills that reach
                // at most 700 up or down.
                uint32_t h = (x * 2654435761u) ^ (y * 40503u + 0x9E3779B9u);
                h ^= h >> 15;
                ground.terrain->mapMgr.heights.At(x, y) =
                    700 * std::sin(x * 0.05f) * std::cos(y * 0.03f) + (float)(h % 200);
            }
        std::mt19937 random(107);
        // One range serves x and y because the map is square and starts at 0. Centres stay on the
        // map, but circles near its border hang over it.
        std::uniform_real_distribution<float> across(0, mapRect[2]);
        ground.queries.resize(BenchSize(100000, 2000));
        for (TrnCircle& circle : ground.queries)
            circle = {across(random), across(random), RADIUS};
        return ground;
    }();
    return g;
}

// A corner with x and y relative to the circle's centre and z left absolute, so the tests below
// measure from the origin.
struct P {
    float x, y, z;
};

// Strict: a point exactly on the rim counts as outside.
bool In(const P& p, float r2) {
    return p.x * p.x + p.y * p.y < r2;
}

// The lowest z of the triangle within the circle, by the terrain's rule: rim crossings of its edges, all of it
// when it lies inside, and the lowest point of its plane on the rim.
void Triangle(const P& a, const P& b, const P& c, float r, float* best, bool* found) {
    // best and found accumulate over calls: the caller starts them at INFINITY and false, and a
    // triangle that misses the circle leaves both alone.
    const P v[3] = {a, b, c};
    float r2 = r * r, edges = INFINITY;
    bool met = false;
    for (unsigned i = 0; i < 3; ++i) {
        const P &s = v[i], &e = v[(i + 1) % 3];
        // A disc is convex, so the whole edge is inside it, and z is linear along the edge, so an
        // end is the lowest.
        if (In(s, r2) && In(e, r2)) {
            edges = std::fmin(edges, std::fmin(s.z, e.z));
            met = true;
            continue;
        }
        // Solves |s + t * d|^2 = r^2 for t. With s = (-50, 0), e = (50, 0) and r = 40: qa = 10000,
        // qb = -10000, qc = 900, the root of disc is 8000, and t = 0.1 and 0.9 give x = -40 and
        // 40.
        float dx = e.x - s.x, dy = e.y - s.y;
        float qa = dx * dx + dy * dy, qb = 2 * (s.x * dx + s.y * dy), qc = s.x * s.x + s.y * s.y - r2;
        float disc = qb * qb - 4 * qa * qc;
        // Below 0 the edge's line misses the circle; an edge without length in x and y would
        // divide by zero.
        if (disc < 0 || qa == 0) continue;
        for (float t : {(-qb - std::sqrt(disc)) / (2 * qa), (std::sqrt(disc) - qb) / (2 * qa)})
            if (t >= 0 && t <= 1) {
                edges = std::fmin(edges, s.z + t * (e.z - s.z));
                met = true;
            }
    }
    // Tests which side of each edge the point is on. Mixed signs mean outside, so either winding
    // works, and a point on an edge gives 0 and counts as inside.
    auto contains = [&](float x, float y) {
        bool neg = false, pos = false;
        for (unsigned i = 0; i < 3; ++i) {
            const P &s = v[i], &e = v[(i + 1) % 3];
            float d = (e.x - s.x) * (y - s.y) - (e.y - s.y) * (x - s.x);
            neg |= d<0, pos |= d> 0;
        }
        return !(neg && pos);
    };
    if (!met) {
        if (In(a, r2) || In(b, r2) || In(c, r2)) {
            *best = std::fmin(*best, std::fmin(a.z, std::fmin(b.z, c.z)));
            *found = true;
            return;
        }
        // With no rim crossing, the disc is either wholly within the triangle or clear of it, and
        // its centre tells which.
        if (!contains(0, 0)) return;
    }
    *found = true;
    *best = std::fmin(*best, edges);
    // The plane's gradient: z falls fastest against it.
    float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, wx = c.x - a.x, wy = c.y - a.y, wz = c.z - a.z;
    // For a = (0, 0, 0), b = (10, 0, 5), c = (0, 10, 0): det = 100, gx = 0.5, gy = 0, so at r = 40
    // the lowest rim point is (-40, 0) with z = -20.
    float det = ux * wy - uy * wx, gx = (uz * wy - wz * uy) / det, gy = (ux * wz - wx * uz) / det;
    float length = std::sqrt(gx * gx + gy * gy);
    // A level plane has no downhill direction, and dividing by length would give NaN.
    if (length == 0) {
        *best = std::fmin(*best, a.z);
        return;
    }
    float x = -r * gx / length, y = -r * gy / length;
    // Off the triangle, the plane's height is not the ground's. Without crossings the triangle
    // covers the whole disc, so no test is needed.
    if (met && !contains(x, y)) return;
    *best = std::fmin(*best, a.z + gx * (x - a.x) + gy * (y - a.y));
}

float BruteForce(const ITerrain::Terrain* t, const TrnCircle& c, unsigned* tested) {
    const float* m = t->m_rect;
    // floor, not a plain cast, so positions left of or above the map go to negative cells before
    // the clamp.
    auto cell = [](float v) { return (int)std::floor(v / XY_DIST); };
    // x1 and y1 are exclusive: a circle from 2.3 to 3.1 cells scans columns 2 and 3. Rows count
    // down from the top edge m[3], so y is flipped.
    int x0 = std::max(0, cell(c.x - c.radius - m[0])), x1 = std::min((int)t->dims.x, cell(c.x + c.radius - m[0]) + 1);
    int y0 = std::max(0, cell(m[3] - c.y - c.radius)), y1 = std::min((int)t->dims.y, cell(m[3] - c.y + c.radius) + 1);
    auto at = [&](int x, int y) {
        return P{m[0] + XY_DIST * x - c.x, m[3] - XY_DIST * y - c.y, t->mapMgr.heights.At(x, y)};
    };
    float best = INFINITY;
    bool found = false;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            P p = at(x, y), q = at(x + 1, y), s = at(x, y + 1), u = at(x + 1, y + 1);
            // Both triangles share the diagonal q to s. Four corners are rarely in one plane, so
            // the other diagonal would be a different surface.
            Triangle(p, q, s, c.radius, &best, &found);
            Triangle(q, u, s, c.radius, &best, &found);
            *tested += 2;
        }
    return found ? best : 0;
}

using bench_cgal::Kernel, bench_cgal::Triangles, bench_cgal::Tree;

// The terrain's two triangles a cell in world space, split as the scan splits them.
struct CgalGround {
    // The tree refers to these triangles by iterator, so the vector must outlive it and not change
    // once they are inserted.
    Triangles triangles;
    Tree tree;
    CgalGround() {
        const ITerrain::Terrain* t = TheGround().terrain;
        const float* m = t->m_rect;
        auto at = [&](unsigned x, unsigned y) {
            return Kernel::Point_3(m[0] + XY_DIST * x, m[3] - XY_DIST * y, t->mapMgr.heights.At(x, y));
        };
        triangles.reserve(2 * (size_t)t->dims.x * t->dims.y);
        for (unsigned y = 0; y < t->dims.y; ++y)
            for (unsigned x = 0; x < t->dims.x; ++x) {
                triangles.emplace_back(at(x, y), at(x + 1, y), at(x, y + 1));
                triangles.emplace_back(at(x + 1, y), at(x + 1, y + 1), at(x, y + 1));
            }
        tree.insert(triangles.begin(), triangles.end());
        // CGAL would otherwise build the tree lazily, inside the first query.
        tree.build();
    }
    float Altitude(const TrnCircle& c) const {
        float best = INFINITY;
        bool found = false;
        auto point = [&](const Kernel::Point_3& p) {
            return P{(float)(p.x() - c.x), (float)(p.y() - c.y), (float)p.z()};
        };
        // The z range far exceeds the heights, so only x and y select. The box's corners reach
        // past the circle, and Triangle discards what lies only there.
        const CGAL::Bbox_3 box(c.x - c.radius, c.y - c.radius, -1e9, c.x + c.radius, c.y + c.radius, 1e9);
        // Each hit goes straight to Triangle, without a list of results.
        tree.all_intersected_primitives(box, boost::make_function_output_iterator([&](Triangles::const_iterator t) {
                                            Triangle(point(t->vertex(0)), point(t->vertex(1)), point(t->vertex(2)),
                                                     c.radius, &best, &found);
                                        }));
        return found ? best : 0;
    }
};

const CgalGround& Cgal() {
    static const CgalGround cgal;
    return cgal;
}

} // namespace

BENCH_REGISTER(TrnQuery) {
    BenchPair(
        "terrain_altitude", "cgal_aabb_tree",
        [] {
            // Checked once, on first use.
            static const int64_t s_queries = [] {
                const Ground& g = TheGround();
                unsigned tested = 0;
                for (const TrnCircle& circle : g.queries) {
                    float ours;
                    TrnQueryAltitude(g.terrain, circle, &ours, nullptr);
                    const float oracle = BruteForce(g.terrain, circle, &tested), cgal = Cgal().Altitude(circle);
                    // At a height of 700 this allows 0.017.
                    const float near = 0.01f + 1e-5f * std::fabs(oracle);
                    // Written as a negated <= so that a NaN fails too.
                    if (!(std::fabs(ours - oracle) <= near && std::fabs(cgal - oracle) <= near)) {
                        std::fprintf(stderr, "(%g, %g): %g, CGAL %g, the scan %g\n", circle.x, circle.y, ours, cgal,
                                     oracle);
                        Fail("the altitude differs from the brute-force scan");
                    }
                }
                BenchNote("terrain_altitude", "triangles_per_query", (double)tested / (double)g.queries.size());
                return (int64_t)g.queries.size();
            }();
            return s_queries;
        },
        "queries",
        [] {
            const Ground& g = TheGround();
            // Summing makes every answer count, so the compiler can't drop a query.
            float sum = 0;
            for (const TrnCircle& circle : g.queries) {
                float altitude;
                TrnQueryAltitude(g.terrain, circle, &altitude, nullptr);
                sum += altitude;
            }
            benchmark::DoNotOptimize(sum);
        },
        [] {
            const Ground& g = TheGround();
            const CgalGround& cgal = Cgal();
            float sum = 0;
            for (const TrnCircle& circle : g.queries)
                sum += cgal.Altitude(circle);
            benchmark::DoNotOptimize(sum);
        });
}
