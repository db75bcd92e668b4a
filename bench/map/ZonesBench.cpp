// Ground-cover zones: expanding and importing a chunk of 2,000 zones of 100 vertices (MB/s of the stripped chunk)
// beside a copy of its bytes, and point-in-zone tests through the boundary trees beside Boost.Geometry's within on
// the same polygons.
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>

#include <cmath>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "Bench.h"
#include "Engine/Map/MapChunkWriter.h"
#include "Engine/Map/Zones/ZonesLocal.h"
#include "ZoneStar.h"

namespace {

constexpr float kSide = 64 * 3072.0f;
const float kRect[4] = {0, 0, kSide, kSide};
// The map grows its expansion buffers by this much.
constexpr unsigned MAP_BLOAT_GROWTH = 0x20000;

struct Fixture {
    MapBytes stripped;
    std::u16string names = std::u16string(u"moss.mdl") + u'\0' + u'\0';
    Fixture() {
        // The fixed seed gives the same zones on each run, so timings can be compared.
        std::mt19937 random(5);
        // A star reaches at most 900 from its centre, so a centre 2000 in from the edge leaves at
        // least 1100 units between the zone and the map's border.
        std::uniform_real_distribution<float> place(2000, kSide - 2000);
        MapZonesChunk chunk;
        chunk.defs = {{1, u"moss", {{1, 12, 0, 1, 0, 0, {{1, 0}}}}}};
        // The cast wraps the second field every 256 zones: zone 256 gets 0 again.
        for (unsigned i = 0; i < BenchSize(2000, 20); ++i)
            chunk.zones.push_back({1, (uint8_t)i, BenchZoneStar(random, place(random), place(random)), 30000});
        stripped = MapZonesStripped(chunk);
    }
};

const Fixture& Get() {
    static Fixture s_fixture;
    return s_fixture;
}

using BoostPoint = boost::geometry::model::d2::point_xy<float>;
using BoostPolygon = boost::geometry::model::polygon<BoostPoint>; // clockwise, closed

// One zones object and its polygons as Boost sees them, made on first use.
struct Points {
    CZones* zones = nullptr;
    std::vector<BoostPolygon> polygons;
    std::vector<std::pair<float, float>> queries;
    // The trees only (the coverage is the expansion's): a setup short enough that the timed runs come after it.
    Points() {
        zones = ZnNew(kRect, 0, false);
        // Same seed and the same draws for each star as in Fixture, so both benchmarks work on
        // zones of the same kind and spread.
        std::mt19937 random(5);
        std::uniform_real_distribution<float> place(2000, kSide - 2000);
        const int32_t cells[4] = {};
        for (unsigned i = 0; i < BenchSize(2000, 20); ++i) {
            std::vector<std::pair<float, float>> star = BenchZoneStar(random, place(random), place(random));
            // The pairs are passed as one run of floats, x then y, so they must lie without
            // padding; the count is in vertices, 100 for 200 floats.
            ZnZoneCreate(&zones->set, nullptr, (unsigned)star.size(), &star[0].first, 0, 0, 0, cells);
            BoostPolygon polygon;
            // Runs one step past the end on purpose: at 100 the remainder is 0, so the first point
            // is added again and the ring of 101 points is closed, as BoostPolygon expects.
            for (unsigned at = 0; at <= star.size(); ++at)
                boost::geometry::append(polygon.outer(),
                                        BoostPoint(star[at % star.size()].first, star[at % star.size()].second));
            polygons.push_back(polygon);
        }
        std::mt19937 near(9);
        std::uniform_real_distribution<float> offset(-1000, 1000);
        // Query i belongs to zone i % count, and both timed loops rely on that pairing. At full
        // size, 100,000 queries over 2,000 zones give 50 each.
        for (unsigned i = 0; i < BenchSize(100000, 1000); ++i) {
            const IZones::Zone* zone = zones->set.zones[i % zones->set.zones.Count()];
            // Vertices are stored as two floats each, hence the doubled index. An offset of up to
            // 1000 per axis from a boundary vertex puts queries near the outline, where inside and
            // outside both occur.
            const float* v = zones->set.vertices.Ptr() + 2 * zone->firstVertex;
            queries.push_back({v[0] + offset(near), v[1] + offset(near)});
        }
    }
    ~Points() { ZnDestroy(zones); }
};

Points* GetPoints() {
    static Points s_points;
    return &s_points;
}

BENCH_REGISTER(Zones) {
    BenchLimit(
        "zones-expand-import", "memcpy", [] { return (int64_t)Get().stripped.size(); }, "bytes",
        [] {
            const Fixture& f = Get();
            // A new buffer for each run, so growing it in 128 KB steps is part of the measured
            // time.
            TArray<uint8_t> buffer;
            buffer.SetGrowthStep(MAP_BLOAT_GROWTH);
            ZnBloat(kRect, 0, (unsigned)f.stripped.size(), f.stripped.data(), &buffer);
            // The import is destroyed at once: its release is timed too, and runs do not pile up
            // memory.
            ZnDestroy(ZnImport(kRect, 0, buffer.Count(), buffer.Ptr(), f.names.c_str()));
        },
        [] {
            const Fixture& f = Get();
            // The vector zero-fills itself before the copy, so the reference is an allocation, a
            // fill and a memcpy.
            std::vector<uint8_t> copy(f.stripped.size());
            std::memcpy(copy.data(), f.stripped.data(), copy.size());
            benchmark::DoNotOptimize(copy.data());
        });

    BenchPair(
        "zones-point-inside", "boost-geometry-within", [] { return (int64_t)GetPoints()->queries.size(); }, "points",
        [] {
            Points* p = GetPoints();
            unsigned inside = 0, count = p->zones->set.zones.Count();
            for (size_t i = 0; i < p->queries.size(); ++i) {
                // Same remainder as when the queries were made, so each point is tested against
                // the zone it was placed around.
                const IZones::Zone* zone = p->zones->set.zones[(unsigned)(i % count)];
                inside += ZnZonePointInside(&p->zones->set, zone, p->queries[i].first, p->queries[i].second);
            }
            benchmark::DoNotOptimize(inside);
        },
        [] {
            Points* p = GetPoints();
            unsigned inside = 0;
            for (size_t i = 0; i < p->queries.size(); ++i) {
                // Polygons were added in step with the zones, so the same index picks the same
                // star as on the other side.
                const BoostPolygon& polygon = p->polygons[i % p->polygons.size()];
                inside += boost::geometry::within(BoostPoint(p->queries[i].first, p->queries[i].second), polygon);
            }
            benchmark::DoNotOptimize(inside);
        });
}

} // namespace
