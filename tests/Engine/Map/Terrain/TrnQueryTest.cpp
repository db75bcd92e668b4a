// The terrain's queries: altitude under a circle, samples and rectangles, rays and segments, the line over the
// displayed ground, decal geometry, normals, the lit test, and hostile positions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Engine/Map/Terrain/TrnChunkFixture.h"
#include "Support/LogCapture.h"

namespace TrnQueryTestFile {

using namespace ITerrain;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Heights per sample over the map rectangle (0, 0, 96 dims.x, 96 dims.y), with the chunks' height ranges.
Terrain* Ground(TrnDims dims, const TrnHeightFn& height, uint32_t flags = 0) {
    Terrain* terrain = TrnTestTerrain(dims, height);
    terrain->m_createFlags = flags;
    TrnMapComputeChunkRanges(&terrain->mapMgr, {0, 0, dims.x / CHUNK_SIZE, dims.y / CHUNK_SIZE});
    return terrain;
}

Terrain* Level(float z, uint32_t flags = 0) {
    return Ground(
        {64, 64}, [z](unsigned, unsigned) { return z; }, flags);
}

// The map of the default parameters: (-3072, -3072, 3072, 3072).
Terrain* DefaultMap() {
    const float rect[4] = {-3072, -3072, 3072, 3072};
    return TrnCreateEmpty(rect, 0);
}

// World position of sample (x, y) on a Ground terrain.
float WorldX(const Terrain* terrain, float x) {
    return terrain->m_rect[0] + XY_DIST * x;
}
float WorldY(const Terrain* terrain, float y) {
    return terrain->m_rect[3] - XY_DIST * y;
}

float Rough(unsigned x, unsigned y) {
    uint32_t h = (x * 2654435761u) ^ (y * 40503u + 0x9E3779B9u);
    h ^= h >> 15;
    h *= 0x2c1b3c6dU;
    h ^= h >> 12;
    return (float)(h % 400);
}

TEST(TrnQueryAltitude, CircleCases) {
    Terrain* level = Level(10);
    float altitude = -1, normal[3];
    // Wholly outside the map.
    EXPECT_FALSE(TrnQueryAltitude(level, {-5000, -5000, 10}, &altitude, normal));
    EXPECT_EQ(altitude, 0);
    // Level ground.
    ASSERT_TRUE(TrnQueryAltitude(level, {1000, 2000, 30}, &altitude, normal));
    EXPECT_EQ(altitude, 10);
    EXPECT_NEAR(normal[0], 0, 1e-6);
    EXPECT_NEAR(normal[1], 0, 1e-6);
    EXPECT_NEAR(normal[2], -1, 0.005);
    // A bounding square over the map's corner with the circle outside it finds nothing.
    EXPECT_FALSE(TrnQueryAltitude(level, {-30, -30, 40}, &altitude, normal));
    EXPECT_EQ(altitude, 0);
    TrnDestroy(level);

    // Falling 0.5 per unit toward +x (48 per sample), z 100 at sample column 20: the rim point 40 units on.
    Terrain* slope = Ground({64, 64}, [](unsigned x, unsigned) { return 1060.0f - 48.0f * (float)x; });
    ASSERT_TRUE(TrnQueryAltitude(slope, {WorldX(slope, 20), WorldY(slope, 30), 40}, &altitude, nullptr));
    EXPECT_NEAR(altitude, 80, 1e-3);
    TrnDestroy(slope);

    // A lone peak at 0 among neighbours at 96: an inside end of an edge counts only by its crossing, so the
    // answer is the crossing on the diagonal edge.
    Terrain* peak = Ground({64, 64}, [](unsigned x, unsigned y) { return x == 20 && y == 20 ? 0.0f : 96.0f; });
    ASSERT_TRUE(TrnQueryAltitude(peak, {WorldX(peak, 20), WorldY(peak, 20), 10}, &altitude, nullptr));
    EXPECT_NEAR(altitude, 7.0710678f, 1e-4);
    TrnDestroy(peak);
}

TEST(TrnQueryAltitude, SmallRadiiActAsOne) {
    Terrain* rough = Ground({64, 64}, Rough);
    const float x = WorldX(rough, 17.3f), y = WorldY(rough, 40.6f);
    float one, n1[3];
    ASSERT_TRUE(TrnQueryAltitude(rough, {x, y, 1}, &one, n1));
    for (float radius : {0.0f, 0.5f}) {
        float altitude, n[3];
        ASSERT_TRUE(TrnQueryAltitude(rough, {x, y, radius}, &altitude, n));
        EXPECT_EQ(altitude, one);
        EXPECT_EQ(std::vector<float>(n, n + 3), std::vector<float>(n1, n1 + 3));
    }
    TrnDestroy(rough);
}

TEST(TrnQueryAltitude, ZeroFloor) {
    float altitude, normal[3];
    Terrain* below = Level(25, 1);
    ASSERT_TRUE(TrnQueryAltitude(below, {1000, 1000, 20}, &altitude, normal));
    EXPECT_EQ(altitude, 0);
    EXPECT_EQ(std::vector<float>(normal, normal + 3), (std::vector<float>{0, 0, -1}));
    // Off the map's corner the floor still answers.
    ASSERT_TRUE(TrnQueryAltitude(below, {-30, -30, 40}, &altitude, normal));
    EXPECT_EQ(altitude, 0);
    EXPECT_EQ(normal[2], -1);
    TrnDestroy(below);
    Terrain* above = Level(-25, 1);
    ASSERT_TRUE(TrnQueryAltitude(above, {1000, 1000, 20}, &altitude, normal));
    EXPECT_EQ(altitude, -25);
    TrnDestroy(above);
}

TEST(TrnQuerySamples, SampleAt) {
    Terrain* terrain = DefaultMap();
    struct Case {
        float dx;
        bool ok;
        unsigned column;
    };
    const Case cases[] = {{-48.5f, false, 0}, {-48, false, 0}, {-47.9f, true, 0},        {48, true, 1},
                          {143, true, 1},     {145, true, 2},  {6144 + 47.9f, true, 64}, {6144 + 48, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        unsigned coord[2] = {99, 99};
        ASSERT_EQ(TrnQuerySampleAt(terrain, -3072 + c.dx, 3072 - 100, coord), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(coord[0], c.column);
        EXPECT_EQ(coord[1], 1u);
    }
    TrnDestroy(terrain);
}

TEST(TrnQuerySamples, RectanglesAndSizes) {
    Terrain* terrain = DefaultMap();
    const float world[4] = {0, 0, 192, 192};
    TrnRect rect;
    unsigned centre[2], counts[2];
    ASSERT_TRUE(TrnQueryVertexRect(terrain, world, 1, &rect, centre, counts));
    EXPECT_EQ(std::vector<unsigned>({rect.x0, rect.y0, rect.x1, rect.y1}), (std::vector<unsigned>{32, 30, 35, 33}));
    EXPECT_EQ(std::vector<unsigned>({centre[0], centre[1], counts[0], counts[1]}),
              (std::vector<unsigned>{33, 31, 3, 3}));
    ASSERT_TRUE(TrnQueryVertexRect(terrain, world, 4, &rect, nullptr, nullptr));
    EXPECT_EQ(std::vector<unsigned>({rect.x0, rect.y0, rect.x1, rect.y1}), (std::vector<unsigned>{32, 28, 36, 36}));
    const float beside[4] = {5000, 0, 5100, 100};
    EXPECT_FALSE(TrnQueryVertexRect(terrain, beside, 1, &rect, nullptr, nullptr));
    TrnQueryFullVertexRect(&rect, terrain);
    EXPECT_EQ(std::vector<unsigned>({rect.x0, rect.y0, rect.x1, rect.y1}), (std::vector<unsigned>{0, 0, 65, 65}));

    TrnRect samples, chunks;
    ASSERT_TRUE(TrnQueryCircleRects(terrain, {0, 0, 100}, &samples, &chunks));
    EXPECT_EQ(std::vector<unsigned>({samples.x0, samples.y0, samples.x1, samples.y1}),
              (std::vector<unsigned>{30, 30, 34, 34}));
    EXPECT_EQ(std::vector<unsigned>({chunks.x0, chunks.y0, chunks.x1, chunks.y1}), (std::vector<unsigned>{0, 0, 2, 2}));

    float size[2];
    TrnQueryElementSize(size, TRN_ELEMENT_CHUNK);
    EXPECT_EQ(size[0], 3072);
    TrnQueryElementSize(size, TRN_ELEMENT_SAMPLE);
    EXPECT_EQ(size[1], 96);
    TrnDestroy(terrain);
}

TEST(TrnQueryDeathTest, UnknownElementIsFatal) {
    float size[2];
    EXPECT_DEATH(TrnQueryElementSize(size, 2), "No valid case for switch variable 'element'");
}

// The height of the ground triangle under a point of a Ground terrain, by the cell's split.
float Interpolated(const Terrain* terrain, float wx, float wy) {
    float sx = (wx - terrain->m_rect[0]) / XY_DIST, sy = (terrain->m_rect[3] - wy) / XY_DIST;
    unsigned x = (unsigned)sx, y = (unsigned)sy;
    float fx = sx - (float)x, fy = sy - (float)y;
    const Grid<float>& h = terrain->mapMgr.heights;
    float h00 = h.At(x, y), h10 = h.At(x + 1, y), h01 = h.At(x, y + 1), h11 = h.At(x + 1, y + 1);
    if (fx + fy <= 1) return h00 + fx * (h10 - h00) + fy * (h01 - h00);
    return h11 + (1 - fx) * (h01 - h11) + (1 - fy) * (h10 - h11);
}

TEST(TrnQuerySegment, RaysAndSegments) {
    Terrain* level = Level(0);
    // 100000 is cut to 40000: ground at 0 from 10000 above is a quarter of the way.
    const float origin[3] = {1000, 2000, -10000}, down[3] = {0, 0, 1};
    float distance = 100000;
    ASSERT_TRUE(TrnQueryIntersectRay(level, origin, down, &distance));
    EXPECT_NEAR(distance, 10000, 0.01);
    // From below, looking up, the ground is not seen.
    const float under[3] = {1000, 2000, 500}, up[3] = {0, 0, -1};
    distance = 1000;
    EXPECT_FALSE(TrnQueryIntersectRay(level, under, up, &distance));
    EXPECT_EQ(distance, 1000);
    TrnDestroy(level);

    // A ray whose ground track runs along a line of chunks or cells, or along the map's top border, meets the ground
    // where a ray half a unit beside it does.
    Terrain* map = DefaultMap();
    for (float y : {0.0f, 96.0f, 3072.0f}) {
        for (float sign : {1.0f, -1.0f}) {
            SCOPED_TRACE(testing::Message() << "y " << y << " sign " << sign);
            const float dir[3] = {sign * 0.88f, 0, 0.475f};
            const float on[3] = {-sign * 350, y, -230}, beside[3] = {-sign * 350, y - 0.5f, -230};
            float along = 25000, near = 25000;
            ASSERT_TRUE(TrnQueryIntersectRay(map, beside, dir, &near));
            ASSERT_TRUE(TrnQueryIntersectRay(map, on, dir, &along));
            EXPECT_NEAR(along, near, 0.01);
        }
    }
    TrnDestroy(map);

    // On rough ground slanted segments meet the triangle under their hit point, in either half of a cell.
    Terrain* rough = Ground({64, 64}, Rough);
    const float starts[][2] = {{10.2f, 20.1f}, {10.8f, 20.7f}, {33.5f, 3.25f}, {50.05f, 60.9f}};
    for (const auto& s : starts) {
        SCOPED_TRACE(s[0]);
        float wx = WorldX(rough, s[0]), wy = WorldY(rough, s[1]);
        const float a[3] = {wx - 30, wy + 20, -1000}, b[3] = {wx + 30, wy - 20, 1000};
        float f;
        ASSERT_TRUE(TrnQueryIntersectSegment(rough, a, b, &f));
        float x = a[0] + f * (b[0] - a[0]), y = a[1] + f * (b[1] - a[1]), z = a[2] + f * (b[2] - a[2]);
        EXPECT_NEAR(z, Interpolated(rough, x, y), 0.05);
        EXPECT_FALSE(TrnQueryIntersectSegment(rough, b, a, &f));
    }
    TrnDestroy(rough);

    // With flag bit 0 a segment over low ground crosses the floor at altitude 0.
    for (uint32_t flags : {0u, 1u}) {
        Terrain* low = Level(500, flags);
        const float a[3] = {1000, 1000, -100}, b[3] = {1000, 1000, 100};
        float f = -1;
        EXPECT_EQ(TrnQueryIntersectSegment(low, a, b, &f), flags == 1);
        EXPECT_EQ(f, flags ? 0.5f : 0.0f);
        TrnDestroy(low);
    }
}

TEST(TrnQueryNormal, TrianglesAndAverages) {
    Terrain* level = Level(10);
    float normal[3];
    // Normalised by the table reciprocal square root.
    TrnQueryNormal(level, 1000, 1000, normal);
    EXPECT_EQ(normal[0], 0);
    EXPECT_EQ(normal[1], 0);
    EXPECT_NEAR(normal[2], -1, 0.005);
    TrnDestroy(level);
    // Cell (10, 10) has only its top-right corner raised: the upper-left triangle leans in x, the lower-right
    // one in y.
    Terrain* bump = Ground({64, 64}, [](unsigned x, unsigned y) { return x == 11 && y == 10 ? 96.0f : 0.0f; });
    const float left = WorldX(bump, 10), top = WorldY(bump, 10), s = std::sqrt(0.5f);
    TrnQueryNormal(bump, left + 20, top - 10, normal);
    EXPECT_NEAR(normal[0], s, 0.005);
    EXPECT_EQ(normal[1], 0);
    EXPECT_NEAR(normal[2], -s, 0.005);
    TrnQueryNormal(bump, left + 80, top - 30, normal);
    EXPECT_EQ(normal[0], 0);
    EXPECT_NEAR(normal[1], s, 0.005);
    TrnDestroy(bump);

    Terrain* rough = Ground({64, 64}, Rough);
    const float x = WorldX(rough, 30.4f), y = WorldY(rough, 12.7f);
    float geo[3], point[3];
    TrnQueryGeo(rough, {x, y, 50}, geo);
    TrnQueryNormal(rough, x, y, point);
    EXPECT_EQ(std::vector<float>(geo, geo + 3), std::vector<float>(point, point + 3));
    TrnDestroy(rough);
    // Over a plane the weighted average is the plane's normal.
    Terrain* plane = Ground({64, 64}, [](unsigned x, unsigned y) { return 2.0f * (float)x + 5.0f * (float)y; });
    TrnQueryGeo(plane, {WorldX(plane, 30), WorldY(plane, 30), 500}, geo);
    TrnQueryNormal(plane, WorldX(plane, 30.2f), WorldY(plane, 30.7f), point);
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_NEAR(geo[i], point[i], 0.01);
    TrnDestroy(plane);
}

TEST(TrnQueryLine, CompactAndEdges) {
    TArray<Vec3> points, out;
    for (Vec3 p : {Vec3{0, 0, 0}, Vec3{10, 0, 1}, Vec3{10.05f, 0.05f, 1.05f}, Vec3{20, 0, 2}})
        points.Add(p);
    TrnLineCompact(points, &out);
    ASSERT_EQ(out.Count(), 3u);
    EXPECT_EQ(out[1].x, 10.05f);
    points.Trunc(2);
    points[1] = {0.05f, 0, 0};
    TrnLineCompact(points, &out);
    EXPECT_EQ(out.Count(), 2u); // two points are never merged

    // A rest of the line that leaves through v2 meets v1-v2 and v2-v0 at the same t: the later edge wins.
    const float v[3][3] = {{0, 0, 0}, {96, 0, 0}, {0, 96, 0}};
    const float pos[2] = {16, 32}, rem[2] = {-32, 128};
    TrnLineCross cross;
    TrnLineCrossEdges(v, pos, rem, &cross);
    EXPECT_EQ(cross.exit, 2);
    EXPECT_EQ(cross.entry, 2);
    EXPECT_EQ(cross.t[1][1], 0.5f);
    EXPECT_EQ(cross.t[2][1], 0.5f);
    // Along an edge's own line the ranges are clipped to the edge and the rest.
    const float along[2] = {-48, 0}, rest[2] = {96, 0};
    TrnLineCrossEdges(v, along, rest, &cross);
    EXPECT_EQ(cross.entry, 2);
    EXPECT_EQ(cross.exit, 0);
    EXPECT_EQ(std::vector<float>(cross.s[0], cross.s[0] + 2), (std::vector<float>{0, 0.5f}));
    EXPECT_EQ(std::vector<float>(cross.t[0], cross.t[0] + 2), (std::vector<float>{0.5f, 1}));
}

TEST(TrnQueryLine, WithoutLiveChunksTheFallback) {
    Terrain* terrain = Level(10);
    TArray<Vec3> line;
    const float a[2] = {100, 200}, b[2] = {3000, 4000};
    EXPECT_TRUE(TrnQueryLine(terrain, a, b, &line));
    ASSERT_EQ(line.Count(), 2u);
    EXPECT_EQ(line[0].x, 100);
    EXPECT_EQ(line[0].z, 0);
    EXPECT_EQ(line[1].y, 4000);
    EXPECT_EQ(line[1].z, 0);
    // Missing the terrain.
    const float c[2] = {-500, -500}, d[2] = {-100, -900};
    EXPECT_FALSE(TrnQueryLine(terrain, c, d, &line));
    EXPECT_EQ(line.Count(), 2u);
    TrnDestroy(terrain);
}

// Chunks made live and triangulated by the runner on the recording back end.
class TrnQueryLiveTest : public testing::Test {
protected:
    void Make(const TrnHeightFn& height) {
        m_terrain = Ground({128, 96}, height);
        Run();
    }
    void Run() {
        float camera[3];
        TrnTestCamera(m_terrain, 16, 16, -300, camera);
        TrnUpdate(m_terrain, camera, nullptr, false);
        for (unsigned run = 0; run < 100 && m_terrain->m_taskMgr.total; ++run)
            TrnFlushTasks(m_terrain);
        ASSERT_EQ(m_terrain->m_taskMgr.total, 0u);
    }
    void SetUp() override { m_device = m_recorder.CreateDevice(); }
    void TearDown() override {
        if (m_terrain) TrnDestroy(m_terrain);
        HandleClose(m_device);
    }
    Chunk* At(unsigned x, unsigned y) { return TrnChunkGet(&m_terrain->m_chunkMgr, x, y); }
    DdiRecorder m_recorder;
    HGrDevice m_device = nullptr;
    Terrain* m_terrain = nullptr;
};

float Plane(unsigned x, unsigned y) {
    return 3.0f * (float)x - 2.0f * (float)y;
}

TEST_F(TrnQueryLiveTest, LineFollowsTheDisplayedGround) {
    Make(Plane);
    auto planeZ = [&](float wx, float wy) {
        return Plane(0, 0) + 3.0f * (wx - m_terrain->m_rect[0]) / XY_DIST -
               2.0f * (m_terrain->m_rect[3] - wy) / XY_DIST;
    };
    TArray<Vec3> line;
    const float a[2] = {WorldX(m_terrain, 3.3f), WorldY(m_terrain, 5.1f)};
    const float b[2] = {WorldX(m_terrain, 110.6f), WorldY(m_terrain, 80.2f)};
    ASSERT_TRUE(TrnQueryLine(m_terrain, a, b, &line));
    ASSERT_GT(line.Count(), 4u);
    EXPECT_NEAR(line[0].x, a[0], 0.01);
    // The end is reached even where the line enters the triangle that holds it through one of its edges.
    EXPECT_NEAR(line[line.Count() - 1].x, b[0], 0.01);
    EXPECT_NEAR(line[line.Count() - 1].y, b[1], 0.01);
    float dx = b[0] - a[0], dy = b[1] - a[1], length = std::sqrt(dx * dx + dy * dy), last = -1;
    for (unsigned i = 0; i < line.Count(); ++i) {
        SCOPED_TRACE(i);
        const Vec3& p = line[i];
        // On the segment, in order, and on the plane every triangulation of it shares.
        EXPECT_NEAR(((p.x - a[0]) * dy - (p.y - a[1]) * dx) / length, 0, 1.0);
        float along = ((p.x - a[0]) * dx + (p.y - a[1]) * dy) / length;
        EXPECT_GT(along, last);
        last = along;
        EXPECT_NEAR(p.z, planeZ(p.x, p.y), 0.1);
    }
}

TEST_F(TrnQueryLiveTest, LodAltitudeMatchesTheGridOnAPlane) {
    Make(Plane);
    for (float radius : {1.0f, 40.0f, 300.0f}) {
        SCOPED_TRACE(radius);
        const TrnCircle circle = {WorldX(m_terrain, 40.3f), WorldY(m_terrain, 50.8f), radius};
        float grid, lod;
        ASSERT_TRUE(TrnQueryAltitude(m_terrain, circle, &grid, nullptr));
        ASSERT_TRUE(TrnQueryAltitudeLod(m_terrain, circle, &lod));
        EXPECT_NEAR(lod, grid, 0.01);
    }
}

std::vector<Vec3> GeosetVertices(HGrGeoset geoset) {
    GrGeoset* object = IGrGeosetResolve(geoset);
    unsigned count = IGrGeosetGetVertexCount(object);
    const float* data = (const float*)object->m_data->vertex.Ptr();
    std::vector<Vec3> vertices;
    for (unsigned i = 0; i < count; ++i)
        vertices.push_back({data[3 * i], data[3 * i + 1], data[3 * i + 2]});
    return vertices;
}

TEST_F(TrnQueryLiveTest, GeometryFromTheTriangulation) {
    Make(Rough);
    // A quad over exactly the far chunk (3, 2) holds every triangle it shows.
    Chunk* far = At(3, 2);
    float x0 = WorldX(m_terrain, 96), x1 = WorldX(m_terrain, 128), top = WorldY(m_terrain, 64),
          bottom = WorldY(m_terrain, 96);
    const float quad[4][2] = {{x0, top}, {x1, top}, {x1, bottom}, {x0, bottom}};
    HGrGeoset geoset = nullptr;
    uint32_t checksum = 0;
    unsigned changed = 9;
    TrnQueryGeoQuad(m_terrain, quad, &geoset, &checksum, &changed);
    ASSERT_TRUE(geoset);
    EXPECT_EQ(changed, 1u);
    EXPECT_NE(checksum, 0u);
    std::vector<Vec3> vertices = GeosetVertices(geoset);
    EXPECT_EQ(vertices.size(), 3u * far->m_triCount)
        << "the quad's geoset holds " << vertices.size() / 3 << " triangles (and " << vertices.size() % 3
        << " vertices over), chunk (3, 2) shows " << far->m_triCount;
    for (const Vec3& v : vertices) {
        float sx = (v.x - m_terrain->m_rect[0]) / XY_DIST, sy = (m_terrain->m_rect[3] - v.y) / XY_DIST;
        ASSERT_EQ(sx, std::round(sx));
        ASSERT_EQ(sy, std::round(sy));
        ASSERT_TRUE(sx >= 96 && sx <= 128 && sy >= 64 && sy <= 96);
        EXPECT_EQ(v.z, m_terrain->mapMgr.heights.At((unsigned)sx, (unsigned)sy));
    }
    // Asked again: unchanged, the geoset stays.
    HGrGeoset kept = geoset;
    TrnQueryGeoQuad(m_terrain, quad, &geoset, &checksum, &changed);
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(geoset, kept);

    // A small circle takes the triangles around its centre, all touching its bounding square.
    const TrnCircle circle = {WorldX(m_terrain, 20.5f), WorldY(m_terrain, 40.5f), 60};
    TrnQueryGeoCircle(m_terrain, circle, &geoset, &checksum, &changed);
    EXPECT_EQ(changed, 1u);
    vertices = GeosetVertices(geoset);
    ASSERT_FALSE(vertices.empty());
    for (unsigned i = 0; i < vertices.size(); i += 3) {
        float lo = INF, hi = -INF;
        for (unsigned k = 0; k < 3; ++k) {
            lo = std::fmin(lo, vertices[i + k].x);
            hi = std::fmax(hi, vertices[i + k].x);
        }
        EXPECT_LE(lo, circle.x + circle.radius);
        EXPECT_GE(hi, circle.x - circle.radius);
    }
    // Radius 0: no triangles, the geoset released; again, nothing changed.
    TrnQueryGeoCircle(m_terrain, {circle.x, circle.y, 0}, &geoset, &checksum, &changed);
    EXPECT_EQ(geoset, nullptr);
    EXPECT_EQ(checksum, 0u);
    EXPECT_EQ(changed, 1u);
    TrnQueryGeoCircle(m_terrain, {circle.x, circle.y, 0}, &geoset, &checksum, &changed);
    EXPECT_EQ(changed, 0u);
}

// The map's point at sample (x, y) of chunk (cx, cy), in the middle of the sample's texels.
void SamplePoint(const Terrain* terrain, unsigned cx, unsigned cy, float x, float y, float* wx, float* wy) {
    *wx = WorldX(terrain, 32.0f * (float)cx + x + 0.5f);
    *wy = WorldY(terrain, 32.0f * (float)cy + y + 0.5f);
}

TEST_F(TrnQueryLiveTest, LitWhereTheLightTextureIsFullyBright) {
    m_terrain = Ground({128, 96}, [](unsigned, unsigned) { return 0.0f; });
    MapStore* store = &m_terrain->mapMgr;
    for (unsigned y = 0; y <= 96; ++y)
        for (unsigned x = 0; x <= 128; ++x)
            store->intensities.At(x, y) = 255;
    // Chunk (1, 0) wholly in shadow; in chunk (2, 2) only sample (5, 5).
    uint8_t* masks = store->shadows.masks.Ptr();
    MemSet(masks + 1 * SHADOW_MASK_BYTES, 0xFF, SHADOW_MASK_BYTES);
    masks[(2 * 4 + 2) * SHADOW_MASK_BYTES + (5 * 32 + 5) / 8] |= 0x80 >> 5;
    Run();
    ASSERT_TRUE(At(0, 0)->m_texture && At(2, 2)->m_texture);
    struct Case {
        unsigned cx, cy;
        float x, y;
        bool lit;
    };
    const Case cases[] = {{0, 0, 10, 10, true}, {1, 0, 10, 10, false}, {1, 0, 0, 31, false},
                          {2, 2, 5, 5, false},  {2, 2, 9, 5, true},    {3, 2, 30, 30, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cx << "," << c.cy << " " << c.x << "," << c.y);
        float wx, wy;
        SamplePoint(m_terrain, c.cx, c.cy, c.x, c.y, &wx, &wy);
        EXPECT_EQ(TrnQueryIsLit(m_terrain, wx, wy), c.lit);
    }
    EXPECT_FALSE(TrnQueryIsLit(m_terrain, -10, 100));
}

TEST(TrnQueryGeometry, FullResolutionWhereChunksHaveNoRecord) {
    DdiRecorder recorder;
    HGrDevice device = recorder.CreateDevice();
    Terrain* terrain = Ground({96, 64}, Rough);
    // Live chunks without records: the grid at full resolution.
    terrain->m_update.m_activeRect = {0, 0, 2, 2};
    HGrGeoset geoset = nullptr;
    uint32_t checksum = 0;
    unsigned changed;
    TrnQueryGeoCircle(terrain, {WorldX(terrain, 5.5f), WorldY(terrain, 5.5f), 10}, &geoset, &checksum, &changed);
    ASSERT_TRUE(geoset);
    std::vector<Vec3> vertices = GeosetVertices(geoset);
    const Grid<float>& h = terrain->mapMgr.heights;
    auto at = [&](unsigned x, unsigned y) { return Vec3{WorldX(terrain, x), WorldY(terrain, y), h.At(x, y)}; };
    const Vec3 expected[6] = {at(5, 5), at(6, 5), at(5, 6), at(6, 6), at(6, 5), at(5, 6)};
    ASSERT_EQ(vertices.size(), 6u);
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ(vertices[i].x, expected[i].x);
        EXPECT_EQ(vertices[i].y, expected[i].y);
        EXPECT_EQ(vertices[i].z, expected[i].z);
    }
    // Chunk column 2 is not live: nothing.
    TrnQueryGeoCircle(terrain, {WorldX(terrain, 80), WorldY(terrain, 10), 200}, &geoset, &checksum, &changed);
    EXPECT_EQ(geoset, nullptr);
    EXPECT_EQ(changed, 1u);
    // A circle of radius 3000 over four full chunks stops at the vertex cap, logged once.
    CLogCapture log;
    TrnQueryGeoCircle(terrain, {WorldX(terrain, 32), WorldY(terrain, 32), 3000}, &geoset, &checksum, &changed);
    ASSERT_TRUE(geoset);
    EXPECT_EQ(IGrGeosetGetVertexCount(IGrGeosetResolve(geoset)), 16383u);
    EXPECT_EQ(log.Lines().size(), 1u);
    HandleClose(geoset);
    TrnDestroy(terrain);
    HandleClose(device);
}

TEST_F(TrnQueryLiveTest, HostilePositionsAreNotFound) {
    Make(Rough);
    const float good = WorldX(m_terrain, 40);
    for (float bad : {NaN, INF, -INF, 1e30f, -1e30f}) {
        SCOPED_TRACE(bad);
        const bool huge = std::isfinite(bad);
        for (unsigned axis = 0; axis < 2; ++axis) {
            float x = axis ? good : bad, y = axis ? bad : good;
            float altitude = -1, normal[3];
            EXPECT_FALSE(TrnQueryAltitude(m_terrain, {x, y, 40}, &altitude, normal));
            EXPECT_EQ(altitude, 0);
            EXPECT_FALSE(TrnQueryAltitudeLod(m_terrain, {x, y, 40}, &altitude));
            TrnRect samples, chunks;
            EXPECT_FALSE(TrnQueryCircleRects(m_terrain, {x, y, 40}, &samples, &chunks));
            TrnQueryNormal(m_terrain, x, y, normal);
            EXPECT_TRUE(std::isfinite(normal[0]) && std::isfinite(normal[1]) && normal[2] < 0);
            if (!huge) {
                EXPECT_EQ(normal[2], -1);
            }
            TrnQueryGeo(m_terrain, {x, y, 500}, normal);
            EXPECT_TRUE(std::isfinite(normal[0]) && std::isfinite(normal[1]) && normal[2] < 0);
            HGrGeoset geoset = nullptr;
            uint32_t checksum = 0;
            unsigned changed;
            TrnQueryGeoCircle(m_terrain, {x, y, 500}, &geoset, &checksum, &changed);
            EXPECT_EQ(geoset, nullptr);
            const float quad[4][2] = {{x, y}, {good, good}, {good + 100, good}, {good + 100, good + 100}};
            TrnQueryGeoQuad(m_terrain, quad, &geoset, &checksum, &changed);
            if (!huge) {
                EXPECT_EQ(geoset, nullptr);
            }
            if (geoset) HandleClose(geoset);
            const float a[3] = {x, y, -1000}, b[3] = {good, good, 1000}, dir[3] = {x, y, 1};
            float f = 1;
            EXPECT_FALSE(!huge && TrnQueryIntersectSegment(m_terrain, a, b, &f));
            EXPECT_FALSE(TrnQueryIntersectSegment(m_terrain, b, a, &f));
            const float origin[3] = {good, good, -1000};
            EXPECT_FALSE(!huge && TrnQueryIntersectRay(m_terrain, origin, dir, &f));
            TArray<Vec3> line;
            const float from[2] = {x, y}, to[2] = {good, good};
            bool walked = TrnQueryLine(m_terrain, from, to, &line);
            EXPECT_TRUE(huge || !walked);
            EXPECT_GE(line.Count(), 2u);
            unsigned coord[2];
            EXPECT_FALSE(TrnQuerySampleAt(m_terrain, x, y, coord));
            const float rect[4] = {x, y, x + 1, y + 1};
            TrnRect vertexRect;
            EXPECT_FALSE(TrnQueryVertexRect(m_terrain, rect, 1, &vertexRect, nullptr, nullptr));
            EXPECT_FALSE(TrnQueryIsLit(m_terrain, x, y));
        }
    }
}

} // namespace TrnQueryTestFile
