// The path data as the map's Path chunk kind: loaded through the chunk table, or refused there.
#include <gtest/gtest.h>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/Path/PathFixtures.h"
#include "Engine/Map/Path/PathLocal.h"
#include "Support/LogCapture.h"

namespace path_map_test {

// A map of the rectangle (-size, -size)-(size, size); without the Path chunk when path is empty.
CMap* Load(const MapBytes& path, float size = 3072) {
    MapFileWriter writer = MapFileWriter::Client();
    writer.Chunk(MAP_CHUNK_PARAMS, MapParamsBytes(-size, -size, size, size));
    if (!path.empty()) writer.Chunk(MAP_CHUNK_PATH, path);
    MapBytes file = writer.Save();
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    CMap* map = MapDataLoad(MAP_TYPE_CLIENT, u"test.map", (unsigned)file.size(), file.data(), &progress);
    progress.m_tasks.Free();
    return map;
}

TEST(PathMapTest, TheChunkTableLoadsThePathData) {
    CMap* map = Load(PathChunkBytes(PathFixTwoPlanes()));
    ASSERT_TRUE(map && map->path);
    IPath::PathState* path = (IPath::PathState*)map->path;
    EXPECT_EQ(PathGetPlaneCount(path), 2u);
    EXPECT_EQ(PathGetMapIndex(path, 7, 0), 1u);
    // The map's rectangle ends traces.
    EXPECT_EQ(path->rect[2], map->params.right);
    MapDataDestroy(map);

    MapBytes damaged = PathChunkBytes(PathFixRoom());
    damaged.resize(damaged.size() - 3);
    CLogCapture log;
    map = Load(damaged);
    // The load fails as a whole, so that the map is expanded again from its source.
    EXPECT_EQ(map, nullptr);
    std::vector<std::u16string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], u"2:Map 'test.map' corrupt chunk 'Path Bloated Data'");
}

// The index counts of the debug model's sets; none while the view is off.
std::vector<unsigned> DebugSets() {
    TArray<HGrModel> models;
    MapModulesGet().path->PathAddDebugModel(&models);
    std::vector<unsigned> sets;
    if (models.Count()) {
        EXPECT_EQ(models.Count(), 1u);
        const GrModel* model = IGrModelResolve(models[0]);
        for (unsigned i = 0; i < model->m_submodel.Count(); ++i)
            sets.push_back(IGrGeosetGetIndexCount(model->m_submodel[i].geoset));
    }
    models.Free();
    return sets;
}

TEST(PathMapTest, TheDebugViewDrawsPlaneZerosWallsAndObstacles) {
    DdiRecorder recorder;
    HGrDevice device = recorder.CreateDevice();
    struct Case {
        PathFixChunk chunk;
        std::vector<unsigned> sets;
    };
    // Corridor: both trapezoids' sides, the low edge, the top's high edge and the low one's high edge left of the
    // opening (the stretch right of it has no length): 7 quads. Two planes: plane 0's four sides only. The maze
    // needs more than one set: every full set ends at the quad that reaches 60,001 indices.
    // An obstacle circle adds a capped cylinder of 16 segments: 192 indices.
    PathFixChunk obstacle = PathFixCorridor();
    obstacle.obstacleWidth = obstacle.obstacleHeight = 1;
    obstacle.cells = {{{100, 100, 50}}};
    const Case cases[] = {{PathFixCorridor(), {42}}, {PathFixTwoPlanes(), {18}}, {obstacle, {42, 192}}};
    for (const Case& c : cases) {
        CMap* map = Load(PathChunkBytes(c.chunk), 9216);
        ASSERT_TRUE(map);
        PropSet(PROP_SLOT_MAP, map);
        MapTogglePathDebug(0xFF00FF00);
        EXPECT_EQ(DebugSets(), c.sets);
        MapTogglePathDebug(0xFF00FF00);
        EXPECT_TRUE(DebugSets().empty());
        MapTogglePathDebug(0xFF00FF00); // released with the map
        PropSet(PROP_SLOT_MAP, nullptr);
        MapDataDestroy(map);
    }
    CMap* map = Load(PathChunkBytes(PathFixMaze(90, 1, 10)), 9216);
    ASSERT_TRUE(map);
    PropSet(PROP_SLOT_MAP, map);
    MapTogglePathDebug(0xFF00FF00);
    std::vector<unsigned> sets = DebugSets();
    ASSERT_GE(sets.size(), 2u);
    for (size_t i = 0; i + 1 < sets.size(); ++i)
        EXPECT_EQ(sets[i], 60006u);
    PropSet(PROP_SLOT_MAP, nullptr);
    MapDataDestroy(map);
    HandleClose(device);
}

// The agents' obstacle query reaches the path module through the map core, with or without path data to answer
// from: a moving agent meets no obstacle and arrives.
TEST(PathMapTest, AgentsMoveWithoutPathData) {
    CMap bare = {};
    CMap* loaded = Load({});
    ASSERT_TRUE(loaded && loaded->path);
    const std::pair<const char*, CMap*> cases[] = {
        {"no map", nullptr}, {"a map without path data", &bare}, {"a map file without a Path chunk", loaded}};
    for (const auto& [name, map] : cases) {
        SCOPED_TRACE(name);
        AgTestKit kit;
        MapSetPathForTest(nullptr);
        PropSet(PROP_SLOT_MAP, map);
        IAgent::CreateFields fields = AgTestKit::Standing(1, 1, 1000, 1000);
        fields.flags = AGENT_FLAG_COLLIDE;
        ASSERT_TRUE(kit.Create(fields));
        IAgent::AgAgent* agent = kit.Agent(WORLD_DISPLAYED, 1);
        IAgent::MoveTo(agent, At(2000, 1000), 0, IAgent::PLANE_KEEP);
        kit.Advance(WORLD_DISPLAYED, 11000);
        EXPECT_EQ(agent->m_point.position, (AgentVec2{2000, 1000}));
        PropSet(PROP_SLOT_MAP, nullptr);
    }
    MapDataDestroy(loaded);
}

} // namespace path_map_test
