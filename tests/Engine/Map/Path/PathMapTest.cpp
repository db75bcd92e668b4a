// The path data as the map's Path chunk kind: loaded through the chunk table, or refused there.
#include <gtest/gtest.h>

#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/Path/PathFixtures.h"
#include "Engine/Map/Path/PathLocal.h"
#include "Support/LogCapture.h"

namespace path_map_test {

CMap* Load(const MapBytes& path) {
    MapBytes file = MapFileWriter::Client().Chunk(MAP_CHUNK_PATH, path).Save();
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

} // namespace path_map_test
