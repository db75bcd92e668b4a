// A downloaded map's Path chunk expanded by the map's own expansion, from the terrain expanded before it, and read
// back by the import; and the whole way from the loopback peer's file server to the loaded map.
#include <gtest/gtest.h>

#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Download/Bloat/DnBloatForTest.h"
#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Path/PathFixtures.h"
#include "Engine/Map/Path/PathLocal.h"
#include "Engine/Map/Terrain/TerrainFixture.h"
#include "Net/FileCli/FcClient.h"
#include "Net/FileCli/FcForTest.h"
#include "Support/LogCapture.h"

namespace path_bloat_test {

// Flat ground with a raised block whose sides are too steep and whose top is too high to walk.
TerrainFixture HillTerrain() {
    TerrainFixture terrain;
    terrain.height = [](unsigned x, unsigned y) { return x >= 20 && x < 30 && y >= 20 && y < 30 ? 208.0f : 0.0f; };
    return terrain;
}

// A closed collision line round a square.
std::vector<MapFileVertex> Square(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}};
}

// By default with a building at (1500, 1500)-(2000, 2000) that the ground flood walks around.
MapBytes StrippedMap(const TerrainFixture& terrain, const MapBytes& path, const MapBytes& props = {},
                     const std::vector<MapFileVertex>& collision = Square(1500, 1500, 2000, 2000)) {
    float rect[4];
    terrain.Rect(rect);
    MapFileWriter writer(MAP_STAGE_STRIP);
    writer.Chunk(MAP_CHUNK_HEADER, MapHeaderBytes());
    writer.Chunk(MAP_CHUNK_PARAMS, MapParamsBytes(rect[0], rect[1], rect[2], rect[3]));
    writer.Chunk(MAP_CHUNK_TERRAIN, terrain.Stripped());
    writer.Chunk(MAP_CHUNK_COLLISION, MapCollisionBytes({collision}));
    if (!props.empty()) writer.Deps(MAP_CHUNK_PROPS, {u"rock.mdl"}).Chunk(MAP_CHUNK_PROPS, props);
    writer.Chunk(MAP_CHUNK_PATH, path);
    return writer.Save();
}

// The body of a top-level section of an expanded Path chunk (after the header and the start points).
std::pair<size_t, size_t> Section(const MapBytes& chunk, uint8_t tag) {
    size_t at = 12;
    while (at + 5 <= chunk.size()) {
        uint32_t length = ReadLe32(&chunk[at + 1]);
        if (chunk[at] == tag) return {at + 5, length};
        at += 5 + length;
    }
    return {0, 0};
}

const uint32_t kGuid[4] = {1, 2, 3, 4};

TEST(PathBloatTest, DownloadedMapExpandsAndImports) {
    TerrainFixture terrain = HillTerrain();
    MapBytes first = PathBloatedChunk(StrippedMap(terrain, PathStrippedChunk({{1000, -1000}}, 0)));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(PathBloatedChunk(StrippedMap(terrain, PathStrippedChunk({{1000, -1000}}, 0))), first);
    // The server compares a checksum over these bytes: the same in the sanitizer and optimised builds and under
    // valgrind. A change here changes what every client sends.
    EXPECT_EQ(Crc32(0, first.data(), first.size()), 0x9AD06EDAu);

    auto [planes, planesLength] = Section(first, 8);
    auto [obstacles, obstaclesLength] = Section(first, 13);
    ASSERT_TRUE(planes && obstacles);
    uint32_t checksum = Crc32(0, &first[planes], planesLength) ^ Crc32(0, &first[obstacles], obstaclesLength);
    auto [sync, syncLength] = Section(first, 14);
    ASSERT_EQ(syncLength, 5u);
    EXPECT_EQ(first[sync + 4], 1) << "the server's checksum 0 differs";

    // With the server's checksum equal to the client's, the data is in sync.
    MapBytes matching = PathBloatedChunk(StrippedMap(terrain, PathStrippedChunk({{1000, -1000}}, checksum)));
    IPath::PathState* state = PathImport(kGuid, (unsigned)matching.size(), matching.data(), nullptr);
    ASSERT_TRUE(state);
    EXPECT_TRUE(PathIsInSync(state));
    EXPECT_EQ(PathGetPlaneCount(state), 1u);
    struct Probe {
        float x, y;
        bool onMap;
    };
    const Probe probes[] = {
        {1000, -1000, true},  {-2500, 2500, true}, {2500, -2500, true}, {-700, 700, false}, // the block's top
        {-1000, 1000, false}, {4000, 0, false},    {0, 3200, false},    {1750, 1750, false}, {1750, 1400, true},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(PathIsPointOnMap(state, {p.x, p.y, 0, 0}), p.onMap) << p.x << ", " << p.y;

    // The walkable tiles: 96-unit tiles from the map's corner at the largest y.
    float rect[4];
    terrain.Rect(rect);
    PathSetMapRect(state, rect);
    unsigned dims[2];
    const uint8_t* tiles = PathGetTileMap(state, dims);
    ASSERT_TRUE(tiles);
    EXPECT_EQ(dims[0], 64u);
    EXPECT_EQ(dims[1], 64u);
    auto tile = [&](float x, float y) {
        return tiles[(unsigned)((rect[3] - y) / 96) * 64 + (unsigned)((x - rect[0]) / 96)];
    };
    EXPECT_EQ(tile(1000, -1000), 0);
    EXPECT_EQ(tile(-2900, 2900), 0);
    EXPECT_EQ(tile(-700, 700), 1);
    PathFree(state);
}

TEST(PathBloatTest, PropOutlinesWallOffTheGround) {
    // A prop at (-2000, -2000) whose hand-made outline is a closed 400-unit square.
    const MapBytes props = MapPropsStripped(
        {{0, -2000, -2000, 0, {0, 0, 0}, 127, 1, {{-200, -200}, {200, -200}, {200, 200}, {-200, 200}, {-200, -200}}}},
        {});
    TerrainFixture terrain = HillTerrain();
    MapBytes first = PathBloatedChunk(StrippedMap(terrain, PathStrippedChunk({{1000, -1000}}, 0), props));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(PathBloatedChunk(StrippedMap(terrain, PathStrippedChunk({{1000, -1000}}, 0), props)), first);
    EXPECT_EQ(Crc32(0, first.data(), first.size()), 0x156BAB6Cu) << "the same in every build, as the checksum above";
    MapBytes bare = PathBloatedChunk(StrippedMap(terrain, PathStrippedChunk({{1000, -1000}}, 0)));
    IPath::PathState* state = PathImport(kGuid, (unsigned)first.size(), first.data(), nullptr);
    IPath::PathState* without = PathImport(kGuid, (unsigned)bare.size(), bare.data(), nullptr);
    ASSERT_TRUE(state && without);
    // Inside the square is off the ground's plane, walkable without the prop; its outside and the rest of the
    // ground stay walkable.
    for (float y = -2150; y <= -1850; y += 100)
        for (float x = -2150; x <= -1850; x += 100) {
            EXPECT_FALSE(PathIsPointOnMap(state, {x, y, 0, 0})) << x << ", " << y;
            EXPECT_TRUE(PathIsPointOnMap(without, {x, y, 0, 0})) << x << ", " << y;
        }
    for (auto [x, y] : {std::pair{-2300.0f, -2000.0f}, {-1700.0f, -2000.0f}, {-2000.0f, -2300.0f}, {1000.0f, -1000.0f}})
        EXPECT_TRUE(PathIsPointOnMap(state, {x, y, 0, 0})) << x << ", " << y;
    PathFree(state);
    PathFree(without);
}

// Walled in by a collision square with the start inside, the ground's plane is the hand-made room: a grid of probes
// locates the same trapezoid in both, or none.
TEST(PathBloatTest, ACollisionSquareBuildsTheFixturesRoom) {
    MapBytes built = PathBloatedChunk(
        StrippedMap(TerrainFixture(), PathStrippedChunk({{500, 500}}, 0), {}, Square(0, 0, 1000, 1000)));
    ASSERT_FALSE(built.empty());
    MapBytes fixture = PathChunkBytes(PathFixRoom());
    IPath::PathState* state = PathImport(kGuid, (unsigned)built.size(), built.data(), nullptr);
    IPath::PathState* room = PathImport(kGuid, (unsigned)fixture.size(), fixture.data(), nullptr);
    ASSERT_TRUE(state && room);
    EXPECT_EQ(PathGetPlaneCount(state), 1u);
    unsigned inside = 0;
    for (float y = -150; y <= 1150; y += 100)
        for (float x = -150; x <= 1150; x += 100) {
            const IPath::Trapezoid* a = IPath::FindTrapezoid(state, x, y, 0);
            const IPath::Trapezoid* b = IPath::FindTrapezoid(room, x, y, 0);
            ASSERT_EQ(a != nullptr, b != nullptr) << x << ", " << y;
            if (!a) continue;
            ++inside;
            const float builtCorners[] = {a->xLowLeft, a->xLowRight, a->yLow, a->xHighLeft, a->xHighRight, a->yHigh};
            const float roomCorners[] = {b->xLowLeft, b->xLowRight, b->yLow, b->xHighLeft, b->xHighRight, b->yHigh};
            for (unsigned i = 0; i < 6; ++i)
                EXPECT_EQ(builtCorners[i], roomCorners[i]) << x << ", " << y << " corner value " << i;
        }
    EXPECT_EQ(inside, 100u);
    PathFree(state);
    PathFree(room);
}

// Props whose outlines cross the map's edge, or lie past it, leave the expansion working: the part of the square
// inside the map is walled off, the ground beside it stays walkable.
TEST(PathBloatTest, OutlinesPastTheMapsEdge) {
    const std::vector<std::pair<int16_t, int16_t>> square = {
        {-200, -200}, {200, -200}, {200, 200}, {-200, 200}, {-200, -200}};
    const MapBytes props = MapPropsStripped({{0, -3000, -2000, 0, {0, 0, 0}, 127, 1, square},
                                             {0, -3072, -3072, 0, {0, 0, 0}, 127, 1, square},
                                             {0, 3072, 0, 0, {0, 0, 0}, 127, 1, square},
                                             {0, 0, 3300, 0, {0, 0, 0}, 127, 1, square}},
                                            {});
    MapBytes bloated = PathBloatedChunk(StrippedMap(HillTerrain(), PathStrippedChunk({{1000, -1000}}, 0), props));
    ASSERT_FALSE(bloated.empty());
    IPath::PathState* state = PathImport(kGuid, (unsigned)bloated.size(), bloated.data(), nullptr);
    ASSERT_TRUE(state);
    struct Probe {
        float x, y;
        bool onMap;
    };
    const Probe probes[] = {{-2950, -2000, false}, {-2700, -2000, true}, {-3000, -3000, false}, {-2800, -2800, true},
                            {3000, 0, false},      {2800, 0, true},      {0, 2900, true}};
    for (const Probe& p : probes)
        EXPECT_EQ(PathIsPointOnMap(state, {p.x, p.y, 0, 0}), p.onMap) << p.x << ", " << p.y;
    PathFree(state);
}

TEST(PathBloatTest, RefusedChunks) {
    TerrainFixture terrain;
    CLogCapture log;
    MapBytes outside = PathBloatedChunk(StrippedMap(terrain, PathStrippedChunk({{9000, 0}}, 0)));
    EXPECT_TRUE(outside.empty());
    MapBytes farOff = PathBloatedChunk(StrippedMap(terrain, PathStrippedChunk({{200000, 0}}, 0)));
    EXPECT_TRUE(farOff.empty());
    MapBytes truncated = PathStrippedChunk({{0, 0}}, 0);
    truncated.pop_back();
    EXPECT_TRUE(PathBloatedChunk(StrippedMap(terrain, truncated)).empty());
    std::vector<std::u16string> lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"2:Path: the downloaded chunk cannot be read"), lines.end());
}

unsigned s_mapBloats;

// The map core's own expansion, counted.
bool CountedMapBloat(uint32_t fileId, unsigned bytes, const void* data, TArray<uint8_t>*, void**) {
    ++s_mapBloats;
    return MapBloat(fileId, bytes, data, nullptr, nullptr, 0);
}

// A Stripped map served by the loopback peer lands in stream 0 as received, is expanded once into stream 1 at a
// frame's pump, and loads from there: no second expansion, and the loaded map's path data answer.
TEST(PathBloatTest, MapFromThePeerIsExpandedOnceBetweenFramesAndLoaded) {
    constexpr uint32_t kTableFileId = 0x11001, kFile = 0x12100, kBase = 0x2100;
    TerrainFixture terrain = HillTerrain();
    MapBytes unsynced = PathBloatedChunk(StrippedMap(terrain, PathStrippedChunk({{1000, -1000}}, 0)));
    auto [planes, planesLength] = Section(unsynced, 8);
    auto [obstacles, obstaclesLength] = Section(unsynced, 13);
    ASSERT_TRUE(planes && obstacles);
    const uint32_t checksum =
        Crc32(0, &unsynced[planes], planesLength) ^ Crc32(0, &unsynced[obstacles], obstaclesLength);
    const MapBytes map = StrippedMap(terrain, PathStrippedChunk({{1000, -1000}}, checksum));
    const MapBytes expected = PathBloatedChunk(map);

    CTempDir dir;
    CFcClient client(dir);
    PeerFileServer server;
    server.depTableFileId = kTableFileId;
    server.programFileId = 0x15001;
    server.files[kTableFileId] = FcServed(DepTableBytes({{kFile, kBase, {}}}), kTableFileId, FC_BASE_ID_DEP_TABLE);
    server.files[kFile] = FcServed(map, kFile, kBase);
    s_mapBloats = 0;
    DnBloatSetExpanderForTest(DN_BLOAT_TYPE_MAP, CountedMapBloat);
    client.Start(server);
    client.SetPump(false);
    client.Request({kBase});
    // Received, it waits for the client context's lane: nothing stored, nothing expanded.
    ASSERT_TRUE(client.PumpUntil([] { return FcArchiveGetLaneForTest(kFile) == 0; })) << client.Result().Error();
    EXPECT_FALSE(ExeFileExists(client.Store(), kFile, 0));
    EXPECT_EQ(s_mapBloats, 0u);
    ASSERT_TRUE(client.PumpUntil([&] { return client.Run([] { return FileCliPump(); }) == 1; }));
    EXPECT_EQ(s_mapBloats, 1u);
    EXPECT_TRUE(FcLanded(client.Store(), kFile, kBase));
    EXPECT_EQ(FcStored(client.Store(), kBase), map);
    MapBytes stored = FcStored(client.Store(), kBase, 1);
    HRiff riff = RiffOpen(RIFF_OPEN_NO_COPY, (unsigned)stored.size(), stored.data());
    uint32_t id = MapChunkId(MAP_CHUNK_PATH, MAP_CHUNK_TYPE_DATA, MAP_STAGE_BLOATED);
    unsigned bytes = 0;
    const uint8_t* data = (const uint8_t*)RiffLockChunk(riff, id, &bytes);
    ASSERT_TRUE(data);
    EXPECT_EQ(MapBytes(data, data + bytes), expected);
    RiffUnlockChunk(riff, id);
    HandleClose(riff);

    char16_t name[FILE_ID_PATH_CHARS];
    FileIdToPath(kBase, name);
    CLogCapture log;
    ASSERT_TRUE(MapCreate(name, nullptr, 0));
    EXPECT_EQ(s_mapBloats, 1u);
    for (const std::u16string& line : log.Lines()) {
        EXPECT_EQ(line.find(u"re-bloat"), std::u16string::npos) << std::string(line.begin(), line.end());
        EXPECT_EQ(line.find(u"failed to load"), std::u16string::npos) << std::string(line.begin(), line.end());
    }
    auto* state = (IPath::PathState*)MapGet()->path;
    ASSERT_TRUE(state);
    EXPECT_TRUE(PathIsInSync(state));
    EXPECT_TRUE(PathIsPointOnMap(state, {1000, -1000, 0, 0}));
    EXPECT_FALSE(PathIsPointOnMap(state, {1750, 1750, 0, 0})); // inside the collision line
    MapDestroy();
    DnBloatSetExpanderForTest(DN_BLOAT_TYPE_MAP, nullptr);
}

} // namespace path_bloat_test
