// The camera rig over a map whose terrain holds a ridge: 10,000 solves along a path across it, each walking the
// terrain profile on both sides of the look-at point, tracing the segment to the camera and reading the height
// lattice under it, beside the same map queries on the same inputs alone (the limit: what the solve adds to them
// is its own). Units: solves.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Bench.h"
#include "BenchGr.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapForTest.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Ui/Game/Camera/GmCamLocal.h"

namespace {

constexpr float SECONDS = 1 / 60.0f;
constexpr unsigned SIDE = 64; // samples: a map of 2 x 2 chunks

void Fail(const char* what) {
    std::fprintf(stderr, "camera_solve: %s\n", what);
    std::exit(1);
}

// The map queries of the solves, as the map core hands them to its modules.
struct Queries {
    std::vector<std::pair<Vec2, Vec2>> profiles;
    std::vector<std::pair<Vec3, Vec3>> traces;
    std::vector<MapLatticeRange> reads;
};

// Hands the camera's terrain queries on to the map's own terrain; the map has no props.
class Recorder final : public CMapAbsentModules {
public:
    explicit Recorder(Queries* queries) : m_queries(queries), m_terrain(MapModulesGet().terrain) {}
    bool TrnQueryLine(const float start[2], const float end[2], TArray<Vec3>* points) override {
        m_queries->profiles.push_back({{start[0], start[1]}, {end[0], end[1]}});
        return m_terrain->TrnQueryLine(start, end, points);
    }
    bool PrIntersectRay(const Vec3& origin, const Vec3& dir, float* distance, unsigned* prop,
                        unsigned* layer) override {
        const float d = *distance;
        m_queries->traces.push_back({origin, {origin.x + dir.x * d, origin.y + dir.y * d, origin.z + dir.z * d}});
        return CMapAbsentModules::PrIntersectRay(origin, dir, distance, prop, layer);
    }
    void TrnReadHeights(unsigned x0, unsigned y0, unsigned x1, unsigned y1, float* heights) override {
        m_queries->reads.push_back({x0, y0, x1, y1});
        m_terrain->TrnReadHeights(x0, y0, x1, y1, heights);
    }
    void TrnGetLatticeBounds(MapLatticeBounds* bounds) override { m_terrain->TrnGetLatticeBounds(bounds); }
    bool TrnQueryAltitude(float x, float y, float radius, float* altitude, Vec3* normal) override {
        return m_terrain->TrnQueryAltitude(x, y, radius, altitude, normal);
    }
    bool TrnQueryIntersectRay(const Vec3& origin, const Vec3& dir, float* distance) override {
        return m_terrain->TrnQueryIntersectRay(origin, dir, distance);
    }
    bool TrnQueryIntersectSegment(const Vec3& from, const Vec3& to, float* distance) override {
        return m_terrain->TrnQueryIntersectSegment(from, to, distance);
    }

private:
    Queries* m_queries;
    IMapTerrain* m_terrain;
};

// The look point crosses the ridge and comes back, the camera behind it to the south.
void Solves(unsigned count) {
    static IGmCam::Rig rig;
    const float north[2] = {0, 1};
    for (unsigned i = 0; i < count; ++i) {
        const float along = (float)(i % 400) / 400;
        const float y = -1200 + 2400 * (along < 0.5f ? 2 * along : 2 - 2 * along);
        rig.Solve(SECONDS, 6, {30, y, -92}, north, IGmCam::DEFAULT_FOV);
    }
    benchmark::DoNotOptimize(rig.camera.current);
}

// The default map's terrain with a ridge 160 high along row 30, every chunk shown, and the queries one pass of the
// solves makes.
const Queries& Scene() {
    static Queries queries = [] {
        BenchGrDevice(BenchAcceptingEntry, "camera_solve");
        if (!MapCreate(u"(null)", nullptr, 0)) Fail("no map");
        auto* terrain = (ITerrain::Terrain*)MapGet()->terrain;
        if (!terrain || TrnGetDims(terrain).x != SIDE) Fail("no terrain of 64 samples");
        for (unsigned y = 0; y <= SIDE; ++y)
            for (unsigned x = 0; x <= SIDE; ++x)
                terrain->mapMgr.heights.At(x, y) = -160 * std::fmax(1 - std::fabs((float)y - 30) / 2, 0.0f);
        TrnMapComputeChunkRanges(&terrain->mapMgr, {0, 0, SIDE / 32, SIDE / 32});
        const float camera[3] = {30, 0, -400};
        TrnUpdate(terrain, camera, nullptr, false);
        for (unsigned run = 0; run < 100 && terrain->m_taskMgr.total; ++run)
            TrnFlushTasks(terrain);
        Queries q;
        Recorder recorder(&q);
        MapModules modules = {};
        modules.terrain = &recorder;
        modules.props = &recorder;
        MapModulesSetForTest(&modules);
        Solves(BenchSize(10000, 200));
        MapModulesSetForTest(nullptr);
        return q;
    }();
    return queries;
}

void Limit() {
    static TArray<Vec3> points;
    static MapHeightLattice lattice;
    const Queries& q = Scene();
    for (const auto& [start, end] : q.profiles)
        MapTraceTerrainLine(start, end, &points);
    float fraction = 0;
    for (const auto& [start, end] : q.traces)
        MapTraceSegment(start, end, 4, &fraction);
    for (const MapLatticeRange& range : q.reads)
        MapGetHeightLattice(&lattice, range);
    benchmark::DoNotOptimize(points.Ptr());
    benchmark::DoNotOptimize(lattice.heights[0]);
}

} // namespace

BENCH_REGISTER(Cam) {
    BenchLimit(
        "camera_solve", "map_queries",
        [] {
            const Queries& q = Scene();
            const size_t solves = BenchSize(10000, 200);
            // Every solve walks both sides, traces once and reads once: the limit does the same work.
            if (q.profiles.size() != 2 * solves || q.traces.size() != solves || q.reads.size() != solves)
                Fail("the solves made other queries than two walks, a trace and a read each");
            return (int64_t)solves;
        },
        "solves",
        [] {
            Scene();
            Solves(BenchSize(10000, 200));
        },
        Limit);
}
