// The navigation mesh holder: without the outside library maps load with no mesh; through a scripted library its
// queries clip, round and slide as the map queries rely on.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/PathEngine/Pe.h"

namespace {

// A square mesh from -1000 to 1000 at height 40, with one wall along x = 100 from y = -1000 to 1000; paths are
// the straight line cut into 10 points.
struct ScriptedMesh {
    int loads = 0, released = 0, preprocessed = 0;
};
ScriptedMesh s_mesh;

bool OnMesh(int32_t x, int32_t y) {
    return x >= -1000 && x <= 1000 && y >= -1000 && y <= 1000;
}

const PeLibrary kLibrary = {
    [](const char* format, const void*, unsigned bytes) -> void* {
        ++s_mesh.loads;
        return std::string(format) == "tok" && bytes != 3 ? &s_mesh : nullptr;
    },
    [](void*) { ++s_mesh.released; },
    [](void*, unsigned) { ++s_mesh.preprocessed; },
    [](void*, int32_t x, int32_t y, int32_t) {
        return PeMeshPosition{x, y, OnMesh(x, y) ? 1 : -1};
    },
    [](void*, const PeMeshPosition&) { return 40.0f; },
    [](void*, const PeMeshPosition& from, int32_t x, int32_t, PeEdge* edge) {
        if ((from.x < 100) == (x < 100)) return false;
        *edge = {100, 1000, 100, -1000};
        return true;
    },
    [](void*, const PeMeshPosition& start, const PeMeshPosition& goal, unsigned max, unsigned* count,
       PeMeshPosition* positions) {
        *count = 10;
        for (unsigned i = 0; i < 10 && i < max; ++i)
            positions[i] = {start.x + (goal.x - start.x) * (int32_t)(i + 1) / 10,
                            start.y + (goal.y - start.y) * (int32_t)(i + 1) / 10, 1};
        return true;
    },
};

class PeTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_mesh = {};
        PeSetLibraryForTest(&kLibrary);
    }
    void TearDown() override { PeSetLibraryForTest(nullptr); }
};

TEST(PeMapTest, WithoutTheLibraryMapsLoadWithoutMesh) {
    for (MapBytes chunk : {MapBytes{1, 2, 3, 4, 5, 6}, MapBytes{}}) {
        MapBytes file = MapFileWriter::Client().Chunk(MAP_CHUNK_PATHENGINE, chunk).Save();
        MsProgress progress;
        MsProgressInit(&progress, nullptr, 0);
        CMap* map = MapDataLoad(MAP_TYPE_CLIENT, u"test.map", (unsigned)file.size(), file.data(), &progress);
        ASSERT_TRUE(map);
        ASSERT_TRUE(map->pathEngine);
        EXPECT_FALSE(PeHasMesh((PeHolder*)map->pathEngine));
        MapDataDestroy(map);
    }
}

TEST_F(PeTest, MeshesLoadOrFailTheChunk) {
    const uint8_t data[4] = {};
    PeHolder* holder = PeImport(0, data);
    ASSERT_TRUE(holder);
    EXPECT_FALSE(PeHasMesh(holder));
    EXPECT_EQ(s_mesh.loads, 0);
    PeDestroy(holder);

    holder = PeImport(sizeof data, data);
    ASSERT_TRUE(holder);
    EXPECT_TRUE(PeHasMesh(holder));
    EXPECT_EQ(s_mesh.preprocessed, 2);
    PeDestroy(holder);
    EXPECT_EQ(s_mesh.released, 1);

    EXPECT_FALSE(PeImport(3, data)); // refused by the library
}

TEST_F(PeTest, QueriesOnAndOffTheMesh) {
    const uint8_t data[4] = {};
    PeHolder* holder = PeImport(sizeof data, data);
    float altitude = 1;
    EXPECT_TRUE(PeQueryAltitude(holder, {10.4f, -3.6f, 0, 0}, &altitude));
    EXPECT_EQ(altitude, -40.0f);
    EXPECT_FALSE(PeQueryAltitude(holder, {5000, 0, 0, 0}, &altitude));
    EXPECT_EQ(altitude, 0.0f);

    MapPosition points[16];
    unsigned count = 99;
    const float move[2] = {50, 0};
    PeFindPath(holder, {5000, 0, 0, 0}, {0, 0, 0, 0}, 16, &count, points);
    EXPECT_EQ(count, 0u);
    count = 99;
    PeTraceMove(holder, {5000, 0, 0, 0}, move, false, 16, &count, points);
    EXPECT_EQ(count, 0u);

    // A long path is cut to the caller's room.
    PeFindPath(holder, {0, 0, 0, 0}, {-500, 500, 0, 0}, 4, &count, points);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(points[3].x, -200.0f);
    EXPECT_EQ(points[3].y, 200.0f);

    // A free move gives the rounded target; one into the wall stops at it, or slides along it.
    PeTraceMove(holder, {10.4f, 20.6f, 0, 0}, move, false, 16, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(points[0].x, 60.0f);
    EXPECT_EQ(points[0].y, 21.0f);
    const float diagonal[2] = {200, 100};
    PeTraceMove(holder, {0, 0, 0, 0}, diagonal, true, 16, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(points[0].x, 100.0f); // where the move meets the wall
    EXPECT_EQ(points[0].y, 50.0f);
    PeTraceMove(holder, {0, 0, 0, 0}, diagonal, false, 16, &count, points);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(points[1].x, 100.0f); // the rest of the move along the wall
    EXPECT_EQ(points[1].y, 150.0f);
    PeDestroy(holder);
}

} // namespace
