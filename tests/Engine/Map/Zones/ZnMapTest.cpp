// Ground cover and shores as the map's Zones and Shore chunk kinds, expanded and loaded through its chunk table.
#include <gtest/gtest.h>

#include "Engine/Map/MapChunkWriter.h"
#include "Engine/Map/Shore/ShoreLocal.h"
#include "Engine/Map/Zones/ZonesLocal.h"
#include "Support/LogCapture.h"

namespace zn_map_test {

// Definition and zone share the number 3, which is how the loaded zone finds its layers through
// def.
MapZonesChunk OneZone() {
    MapZonesChunk chunk;
    chunk.defs = {{3, u"moss", {{0, 12, 0, 1, 0, 0, {{1, 0}}}}}};
    chunk.models = {{0, 4}};
    chunk.zones = {{3, 1, {{100, 100}, {100, 900}, {900, 900}, {900, 100}}, 32768}};
    return chunk;
}

// Runs only the step from stripped to bloated. The output lands in the caller's array and comes
// back as a copy, or as an empty result when the expansion is refused, so callers test with
// empty().
MapBytes Expand(const MapBytes& file, TArray<uint8_t>* bloated) {
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    bool ok = MapDataBloat(u"test.map", (unsigned)file.size(), file.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOATED,
                           &progress, bloated);
    return ok ? MapBytes(bloated->Ptr(), bloated->Term()) : MapBytes();
}

// Takes a file that is already bloated and returns null when a chunk is refused. A map that loads
// must go back through MapDataDestroy.
CMap* Load(const MapBytes& file) {
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    return MapDataLoad(MAP_TYPE_CLIENT, u"test.map", (unsigned)file.size(), file.data(), &progress);
}

TEST(ZnMapTest, MapsExpandAndLoadTheirZonesAndShores) {
    MapBytes file = MapFileWriter::Client(MAP_STAGE_STRIP)
                        .Deps(MAP_CHUNK_ZONES, {u"moss.mdl"})
                        .Chunk(MAP_CHUNK_ZONES, MapZonesStripped(OneZone()))
                        .Deps(MAP_CHUNK_SHORE, {u"foam.tex"})
                        .Chunk(MAP_CHUNK_SHORE, MapShoreBytes({{0, 1, 0.5f, 1, {{0, 0}, {500, 500}}, 0}}))
                        .Save();
    TArray<uint8_t> bloated;
    // Stripped chunks have to be expanded before Load can take them.
    MapBytes expanded = Expand(file, &bloated);
    ASSERT_FALSE(expanded.empty());
    CMap* map = Load(expanded);
    ASSERT_TRUE(map);
    const CZones* zones = (const CZones*)map->zones;
    ASSERT_TRUE(zones);
    ASSERT_EQ(zones->set.zones.Count(), 1u);
    // The path appears only in the dependency list, so finding it here shows that the list was
    // joined to the layer.
    EXPECT_EQ(std::u16string(zones->set.zones[0]->def->layers[0].names[0]), u"moss.mdl");
    // The models entry {0, 4} gives the first dependency an atlas area 32 wide.
    EXPECT_EQ(ZnFindClusterFile(&zones->models, u"moss.mdl")->width, 32u);
    const CShore* shore = (const CShore*)map->shore;
    ASSERT_TRUE(shore);
    ASSERT_EQ(shore->chains.Count(), 1u);
    EXPECT_EQ(std::u16string(shore->chains[0]->texture), u"foam.tex");
    // The zones and shore pointers were borrowed from the map, so neither is used after this.
    MapDataDestroy(map);

    // A map without either chunk gets empty objects.
    map = Load(MapFileWriter::Client().Save());
    ASSERT_TRUE(map);
    EXPECT_EQ(((const CZones*)map->zones)->set.zones.Count(), 0u);
    EXPECT_EQ(((const CShore*)map->shore)->chains.Count(), 0u);
    MapDataDestroy(map);
}

TEST(ZnMapTest, RefusedChunksNameThemselves) {
    MapZonesChunk bad = OneZone();
    // The pattern is the only change from the zone that loads in the test above.
    bad.defs[0].layers[0].pattern = 9;
    struct Case {
        MapBytes file;
        const char16_t* line;
    } cases[] = {
        {MapFileWriter::Client().Chunk(MAP_CHUNK_ZONES, MapZonesBloated(bad)).Deps(MAP_CHUNK_ZONES, {u"m"}).Save(),
         u"2:Map 'test.map' corrupt chunk 'Zones Bloated Data'"},
        {MapFileWriter::Client().Chunk(MAP_CHUNK_SHORE, MapShoreBytes({{0, 0, 2, 0, {{1, 1}}, 0}})).Save(),
         u"2:Map 'test.map' corrupt chunk 'Shore Bloated Data'"},
    };
    for (Case& c : cases) {
        // A fresh capture for each case keeps an earlier case's line from satisfying the search;
        // other lines may be logged beside the expected one.
        CLogCapture log;
        EXPECT_FALSE(Load(c.file));
        std::vector<std::u16string> lines = log.Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end());
    }
    TArray<uint8_t> bloated;
    MapBytes stripped = MapFileWriter::Client(MAP_STAGE_STRIP)
                            .Deps(MAP_CHUNK_ZONES, {u"m"})
                            .Chunk(MAP_CHUNK_ZONES, MapZonesStripped(bad))
                            .Save();
    // The same bad layer is already refused while expanding, before any load.
    EXPECT_TRUE(Expand(stripped, &bloated).empty());
}

} // namespace zn_map_test
