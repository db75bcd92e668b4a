// The props as the map's Props chunk kind: expanded and loaded through the map's chunk table.
#include <gtest/gtest.h>

#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/Props/PrLocal.h"
#include "Support/LogCapture.h"

namespace pr_map_test {

// Wraps a stripped props chunk in a whole client map file, together with the name list its records
// index, and runs it through the map-level calls instead of calling PrBloat and PrImport directly.
// A good file goes through MapDataBloat and then MapDataLoad, after which the Props object is read
// from the map; a bad one must stop at MapDataBloat.
MapBytes MapWithProps(const MapBytes& props) {
    return MapFileWriter::Client(MAP_STAGE_STRIP)
        .Deps(MAP_CHUNK_PROPS, {u"rock.mdl", u"tree.mdl"})
        .Chunk(MAP_CHUNK_PROPS, props)
        .Save();
}

TEST(PrMapTest, MapsExpandAndLoadTheirPropsThroughTheChunkTable) {
    // Prop 0 uses name 1 and has hand-made points; prop 1 uses name 0 and gets id 42. The crossed
    // indices make a mix-up of prop order and name order visible.
    MapBytes file = MapWithProps(MapPropsStripped(
        {{1, 100, 200, 0, {0, 0, 0}, 127, 0, {{-5, -5}, {5, -5}, {0, 5}}}, {0, -900, 900, 0, {0, 0, 0}, 0, 2, {}}},
        {{42, 1}}));
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    TArray<uint8_t> bloated;
    ASSERT_TRUE(MapDataBloat(u"test.map", (unsigned)file.size(), file.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOATED,
                             &progress, &bloated));
    // The progress object is set up again before each map operation, so none starts from the state
    // of the one before.
    MsProgressInit(&progress, nullptr, 0);
    CMap* map = MapDataLoad(MAP_TYPE_CLIENT, u"test.map", bloated.Count(), bloated.Ptr(), &progress);
    ASSERT_TRUE(map);
    const Props* props = (const Props*)map->props;
    ASSERT_TRUE(props);
    EXPECT_EQ(PrGetCount(props), 2u);
    EXPECT_EQ(PrFindById(props, 42), 1);
    EXPECT_EQ(props->always.Count(), 1u);
    EXPECT_EQ(std::u16string(props->propArray[0]->modelData->fileName), u"tree.mdl");
    // A loaded map keeps no outlines: only the expansion's own import does.
    EXPECT_EQ(props->linePoints.Count(), 0u);
    // The map goes first and the bytes it was loaded from are freed after it.
    MapDataDestroy(map);
    bloated.Free();

    // A map without props gets an empty props object.
    const float size[2] = {6144, 6144};
    MsProgressInit(&progress, nullptr, 0);
    map = MapDataCreate(MAP_TYPE_CLIENT, size, &progress);
    ASSERT_TRUE(map->props);
    EXPECT_EQ(PrGetCount((const Props*)map->props), 0u);
    MapDataDestroy(map);
    progress.m_tasks.Free();
}

TEST(PrMapTest, ARefusedPropsChunkNamesItself) {
    // Name index 5 is past the two listed names, so the expansion of the props fails and takes the
    // whole map with it.
    MapBytes file = MapWithProps(MapPropsStripped({{5, 100, 200, 0, {0, 0, 0}, 127, 0, {}}}, {}));
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    TArray<uint8_t> bloated;
    CLogCapture log;
    EXPECT_FALSE(MapDataBloat(u"test.map", (unsigned)file.size(), file.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOATED,
                              &progress, &bloated));
    // The log must hold this one line, which names both the map and the chunk.
    EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{u"2:Map 'test.map' corrupt chunk 'Props Stripped Data'"}));
    progress.m_tasks.Free();
}

} // namespace pr_map_test
