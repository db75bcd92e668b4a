// The map: a stretch of coast four terrain chunks on a side. The sea lies to the west behind a sandy shore, grass
// and low hills rise to the east, a dirt road leads from the landing inland, and trees, rocks and a signpost stand
// about. The file goes out stripped, as the file servers send maps; its path chunk carries the checksum that the
// client's own expansion of it gives, so that a client finds its path data in step with the server.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Crc.h"
#include "ContentKit.h"
#include "Engine/Map/Env/EnvChunkWriter.h"
#include "Engine/Map/MapChunkWriter.h"
#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/Path/PathFixtures.h"
#include "Engine/Map/Terrain/TerrainFixture.h"

namespace {

constexpr unsigned CHUNKS = 4; // terrain chunks per side
constexpr unsigned SAMPLES = 32 * CHUNKS;
constexpr float SAMPLE_DIST = 96;
constexpr float X0 = -3072, Y1 = X0 + SAMPLES * SAMPLE_DIST;
// The player lands on the road's western end, facing inland.
constexpr float START_X = 700, START_Y = 3072;

enum Tile : uint8_t { TILE_GRASS, TILE_ROAD, TILE_SAND, TILE_ROCK, TILES };

// The world in map units: altitudes grow upward (the map's z is their negative), the water lies at altitude 0.
struct Land {
    static float CoastX(float y) { return -600 + 450 * std::sin(y / 1500) + 150 * std::sin(y / 430); }
    static float RoadY(float x) { return START_Y + 500 * std::sin((x - START_X) / 2200); }
    static float Smoothstep(float low, float high, float v) {
        float t = std::clamp((v - low) / (high - low), 0.0f, 1.0f);
        return t * t * (3 - 2 * t);
    }
    static float Altitude(float x, float y) {
        float inland = x - CoastX(y);
        if (inland < 0) return std::max(inland * 0.15f, -300.0f);
        float hills = 520 * std::pow(KitFractal(x / 2600, y / 2600, 11, 4), 2.0f) + 700 * Smoothstep(6000, 9000, x);
        // The road cuts a level bed through the hills.
        float road = 1 - Smoothstep(150, 600, std::fabs(y - RoadY(x)));
        return std::min(inland * 0.08f, 80.0f) + hills * Smoothstep(0, 2500, inland) * (1 - 0.6f * road);
    }
    static Tile TileAt(float x, float y) {
        float altitude = Altitude(x, y);
        if (x > START_X - 200 && std::fabs(y - RoadY(x)) < 140) return TILE_ROAD;
        if (altitude < 60) return TILE_SAND;
        if (altitude > 420 + 120 * KitNoise(x / 400, y / 400, 5)) return TILE_ROCK;
        return TILE_GRASS;
    }
};

// A tile texture: 256 x 256 DXT3 in its download form, noise over a base colour.
std::vector<uint8_t> TileTexture(float r, float g, float b, float grain, unsigned seed) {
    return KitTexture(u"attx", GR_FORMAT_DXT3, {256, 256}, [=](unsigned x, unsigned y) {
        float n = KitFractal((float)x / 16, (float)y / 16, seed, 4) - 0.5f;
        float fine = KitNoise((float)x / 2, (float)y / 2, seed + 7) - 0.5f;
        float v = 1 + grain * n + 0.15f * fine;
        return KitArgb(r * v, g * v, b * v);
    });
}

std::vector<uint8_t> Texture(ImgDims size, GrFormat format, const KitTexelFunc& texel) {
    return KitTexture(u"dds", format, size, texel);
}

struct PropModels {
    uint32_t tree, rock, sign;
};

PropModels WritePropModels(KitContent* kit) {
    uint32_t bark = KitAdd(kit, Texture({64, 64}, GR_FORMAT_DXT1, [](unsigned x, unsigned y) {
                               float n = KitFractal((float)x / 3, (float)y / 24, 21, 3);
                               return KitArgb(0.32f * (0.6f + n), 0.22f * (0.6f + n), 0.13f * (0.6f + n));
                           }));
    uint32_t leaves = KitAdd(kit, Texture({128, 128}, GR_FORMAT_DXT1, [](unsigned x, unsigned y) {
                                 float n = KitFractal((float)x / 8, (float)y / 8, 22, 4);
                                 return KitArgb(0.14f + 0.2f * n, 0.35f + 0.3f * n, 0.12f + 0.1f * n);
                             }));
    uint32_t stone =
        KitAdd(kit, Texture({128, 128}, GR_FORMAT_DXT1, [](unsigned x, unsigned y) {
                   float n = KitFractal((float)x / 10, (float)y / 10, 23, 5);
                   return KitArgb(0.42f * (0.7f + 0.6f * n), 0.41f * (0.7f + 0.6f * n), 0.39f * (0.7f + 0.6f * n));
               }));
    uint32_t wood =
        KitAdd(kit, Texture({64, 64}, GR_FORMAT_DXT1, [](unsigned x, unsigned y) {
                   float grain = 0.5f + 0.5f * std::sin((float)y * 0.7f + 3 * KitNoise((float)x / 8, (float)y / 4, 24));
                   return KitArgb(0.55f + 0.1f * grain, 0.40f + 0.08f * grain, 0.22f + 0.05f * grain);
               }));

    KitMesh trunk, crown;
    KitMeshLathe(&trunk, {{26, 0}, {20, -120}, {14, -230}}, 8, 0, 0, 2);
    KitMeshLathe(&crown, {{0, -160}, {150, -220}, {165, -320}, {120, -420}, {0, -470}}, 12, 0, 0, 3,
                 [](float angle, float along) { return 1 + 0.12f * std::sin(5 * angle + 4 * along); });
    KitModelOptions tree;
    tree.radius = 40, tree.height = 470;
    PropModels models;
    models.tree = KitAdd(kit, KitModel({{trunk, bark}, {crown, leaves}}, tree), {bark, leaves});

    KitMesh boulder;
    KitMeshLathe(&boulder, {{0, 10}, {90, -10}, {110, -60}, {80, -120}, {0, -140}}, 10, 0, 0, 2,
                 [](float angle, float along) { return 0.8f + 0.4f * KitNoise(angle * 1.5f, along * 3, 25); });
    KitModelOptions rock;
    rock.radius = 110, rock.height = 140;
    models.rock = KitAdd(kit, KitModel({{boulder, stone}}, rock), {stone});

    KitMesh post, board;
    const float postLow[3] = {-8, -8, -260}, postHigh[3] = {8, 8, 0};
    const float boardLow[3] = {-70, -5, -250}, boardHigh[3] = {70, 5, -180};
    KitMeshBox(&post, postLow, postHigh);
    KitMeshBox(&board, boardLow, boardHigh);
    KitModelOptions sign;
    sign.radius = 70, sign.height = 260;
    models.sign = KitAdd(kit, KitModel({{post, wood}, {board, wood}}, sign), {wood});
    return models;
}

// The props: the signpost at the landing, trees on the grass away from the road, rocks in the hills. Each gets a
// hand-made outline that the path keeps walkers out of.
std::vector<MapFileProp> Props() {
    std::vector<MapFileProp> props;
    auto place = [&](uint16_t name, float x, float y, uint8_t turn, uint8_t scale, int16_t half) {
        MapFileProp prop = {name, x, y, -Land::Altitude(x, y), {0, 0, turn}, scale, 0, {}};
        prop.points = {{(int16_t)-half, (int16_t)-half}, {half, (int16_t)-half}, {half, half}, {(int16_t)-half, half}};
        props.push_back(prop);
    };
    place(2, START_X + 260, START_Y - 260, 32, 128, 20);
    for (unsigned i = 0; props.size() < 12 && i < 400; ++i) {
        float x = 1200 + 7000 * KitNoise((float)i * 1.7f, 0.5f, 31),
              y = -2500 + 11000 * KitNoise(0.5f, (float)i * 1.3f, 32);
        if (Land::TileAt(x, y) != TILE_GRASS || std::fabs(y - Land::RoadY(x)) < 500) continue;
        place(0, x, y, (uint8_t)(i * 37), (uint8_t)(100 + i % 40), 30);
    }
    for (unsigned i = 0; props.size() < 16 && i < 400; ++i) {
        float x = 5000 + 4000 * KitNoise((float)i * 2.1f, 0.3f, 33),
              y = -2500 + 11000 * KitNoise(0.7f, (float)i * 1.1f, 34);
        if (Land::Altitude(x, y) < 300 || std::fabs(y - Land::RoadY(x)) < 500) continue;
        place(1, x, y, (uint8_t)(i * 53), (uint8_t)(90 + i % 60), 90);
    }
    return props;
}

// The coast where the land meets the water, south to north.
std::vector<std::pair<float, float>> Coast() {
    std::vector<std::pair<float, float>> points;
    for (float y = X0; y <= Y1; y += 256)
        points.push_back({Land::CoastX(y), y});
    return points;
}

// The environment: one global record over the map, a sky dome with clouds and a sun, warm light, a blue haze, the
// sea's colours and a light wind. Entries are written in their chunk form, field by field.
EnvChunk EnvironmentChunk() {
    EnvChunk env;
    auto u16 = [](std::vector<uint8_t>* out, unsigned v) { EnvChunk::U16(out, v); };
    auto u32 = [](std::vector<uint8_t>* out, uint32_t v) { EnvChunk::U32(out, v); };
    auto f32 = [](std::vector<uint8_t>* out, float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        EnvChunk::U32(out, bits);
    };
    std::vector<uint8_t> clouds = {150, 60};
    u32(&clouds, 2400);
    clouds.insert(clouds.end(), {48, 4}); // tiling, and a slow drift
    u16(&clouds, 5);                      // the cloud layer's texture
    std::vector<uint8_t> screen = {0, 255, 0, 255, 255, 255};
    std::vector<uint8_t> haze = {200, 170, 140}; // blue, green, red
    u32(&haze, 4000);
    u32(&haze, 18000);
    u32(&haze, (uint32_t)-1000);
    u32(&haze, (uint32_t)-3000);
    std::vector<uint8_t> light = {255, 210, 190, 150, 190, 235, 255, 220};
    std::vector<uint8_t> aux;
    u16(&aux, 0xFFFF);
    std::vector<uint8_t> sky = {255};
    u16(&sky, 0);      // the dome
    u16(&sky, 1);      // its clouds
    u16(&sky, 0xFFFF); // no overlay
    u16(&sky, 2);      // the sun
    sky.push_back(60);
    u16(&sky, 32768 + 30); // the dome's clouds turn slowly
    u16(&sky, 32768 + 12);
    sky.insert(sky.end(), {40, 80});
    std::vector<uint8_t> water = {1, 7, 0, 0, 0};
    f32(&water, 0); // the water's altitude
    for (float param : {4.0f, 1.0f, 0.6f, 0.05f, 1.0f, 0.02f, 0.5f, 0.6f, 0.4f})
        f32(&water, param);
    u32(&water, 0xA0305A78);
    u32(&water, 0x7080A0B0);
    u16(&water, 3);
    u16(&water, 4);
    std::vector<uint8_t> wind = {40, 0, 60, 20};
    const std::vector<uint8_t>* entries[ENV_GROUPS] = {&clouds, &screen, &haze, &light, &aux, &sky, &water, &wind};
    for (unsigned g = 0; g < ENV_GROUPS; ++g)
        env.tables[g] = {*entries[g]};
    env.global = std::vector<uint8_t>(16, 0);
    env.global.push_back(40); // the sun's direction
    return env;
}

std::vector<uint32_t> WriteEnvironmentTextures(KitContent* kit) {
    uint32_t dome = KitAdd(kit, Texture({64, 256}, GR_FORMAT_DXT1, [](unsigned, unsigned y) {
                               float t = (float)y / 255; // the dome's top row first
                               return KitArgb(0.30f + 0.45f * t, 0.52f + 0.33f * t, 0.86f + 0.1f * t);
                           }));
    uint32_t skyClouds = KitAdd(kit, Texture({256, 256}, GR_FORMAT_DXT5, [](unsigned x, unsigned y) {
                                    float n = KitFractal((float)x / 32, (float)y / 32, 41, 5);
                                    return KitArgb(1, 1, 1, std::clamp((n - 0.45f) * 3, 0.0f, 1.0f));
                                }));
    uint32_t sun = KitAdd(kit, Texture({64, 64}, GR_FORMAT_DXT5, [](unsigned x, unsigned y) {
                              float dx = ((float)x - 31.5f) / 32, dy = ((float)y - 31.5f) / 32,
                                    d = std::sqrt(dx * dx + dy * dy);
                              return KitArgb(1, 0.95f, 0.8f, std::clamp(1.2f - d * 1.3f, 0.0f, 1.0f));
                          }));
    uint32_t pattern = KitAdd(kit, Texture({128, 128}, GR_FORMAT_DXT1, [](unsigned x, unsigned y) {
                                  float n = KitFractal((float)x / 12, (float)y / 12, 42, 4);
                                  return KitArgb(0.20f + 0.2f * n, 0.42f + 0.2f * n, 0.55f + 0.2f * n);
                              }));
    uint32_t perturbation = KitAdd(kit, Texture({128, 128}, GR_FORMAT_ARGB8888, [](unsigned x, unsigned y) {
                                       return KitArgb(KitNoise((float)x / 8, (float)y / 8, 43),
                                                      KitNoise((float)x / 8, (float)y / 8, 44), 0.5f);
                                   }));
    uint32_t cloudLayer = KitAdd(kit, Texture({128, 128}, GR_FORMAT_DXT5, [](unsigned x, unsigned y) {
                                     float n = KitFractal((float)x / 16, (float)y / 16, 45, 4);
                                     return KitArgb(0.9f, 0.9f, 0.92f, std::clamp((n - 0.5f) * 2.5f, 0.0f, 1.0f));
                                 }));
    return {dome, skyClouds, sun, pattern, perturbation, cloudLayer};
}

std::vector<std::u16string> Paths(const std::vector<uint32_t>& fileIds) {
    std::vector<std::u16string> paths;
    for (uint32_t fileId : fileIds)
        paths.push_back(KitPath(fileId));
    return paths;
}

// The client's checksum of the path it builds from a map: the CRC-32 of the planes section XOR that of the static
// obstacles section of the expanded path chunk (a header of 12 bytes, then sections {tag, u32 length, body}).
uint32_t ClientPathChecksum(const MapBytes& stripped) {
    MapBytes path = PathBloatedChunk(stripped);
    if (path.size() < 12) KitFail("the map's path does not expand");
    uint32_t checksum = 0;
    for (size_t at = 12; at + 5 <= path.size();) {
        uint8_t tag = path[at];
        uint32_t length = ReadLe32(&path[at + 1]);
        if (at + 5 + length > path.size()) KitFail("the expanded path is cut short");
        if (tag == 8 || tag == 13) checksum ^= Crc32(0, &path[at + 5], length);
        at += 5 + length;
    }
    return checksum;
}

// The world map of world 1, whose picture lies on its parchment: map pixels run x east and y south, the world's
// rectangle (286, 190)-(1536, 1440) of the parchment's first tile, 2048 map pixels square. The sea lies to the west,
// a sandy shore along it, meadows inland with a forest to the north-east and grey hills to the south-east, and a road
// from the landing past the milestone into the hills, with a branch north along the shore.
constexpr uint32_t WORLD = 1;
constexpr float WORLD_UNITS_PER_PIXEL = 96; // game units of a map pixel
constexpr unsigned PARCHMENT_SIDE = 512, PARCHMENT_PIXELS = 2048;
struct WorldPlace {
    float x, y;
};
constexpr WorldPlace WORLD_LANDING = {760, 800}, WORLD_MILESTONE = {960, 850};

struct WorldLand {
    static float CoastX(float y) { return 640 + 60 * std::sin(y / 90) + 25 * std::sin(y / 37); }
    // The distance from the road: the landing to the milestone and on east, and north along the shore.
    static float RoadDistance(float x, float y) {
        float east = x < WORLD_LANDING.x - 20 ? 1e9f
                                              : std::fabs(y - (WORLD_LANDING.y + (x - WORLD_LANDING.x) * 0.25f +
                                                               20 * std::sin((x - WORLD_LANDING.x) / 70)));
        float north = y > WORLD_LANDING.y ? 1e9f : std::fabs(x - (CoastX(y) + 70));
        return std::min(east, north);
    }
    static uint32_t Colour(float x, float y) {
        const float coast = CoastX(y), n = KitFractal(x / 60, y / 60, 31, 3);
        if (x < coast) return KitArgb(0.20f, 0.38f + 0.06f * n, 0.62f + 0.05f * n);
        if (x < coast + 18) return KitArgb(0.86f, 0.79f, 0.58f);
        if (RoadDistance(x, y) < 7) return KitArgb(0.55f, 0.40f, 0.24f);
        const float forest = std::hypot((x - 1150) / 260, (y - 480) / 200),
                    hills = std::hypot((x - 1250) / 240, (y - 1150) / 220);
        if (forest + 0.25f * n < 1) return KitArgb(0.13f, 0.33f + 0.08f * n, 0.14f);
        if (hills + 0.25f * n < 1) return KitArgb(0.52f + 0.1f * n, 0.49f + 0.1f * n, 0.44f + 0.08f * n);
        return KitArgb(0.40f + 0.08f * n, 0.60f + 0.08f * n, 0.28f);
    }
};

void WriteWorldMap(KitContent* kit) {
    constexpr float scale = (float)PARCHMENT_PIXELS / PARCHMENT_SIDE;
    const uint32_t parchment =
        KitAdd(kit, Texture({PARCHMENT_SIDE, PARCHMENT_SIDE}, GR_FORMAT_DXT1, [](unsigned px, unsigned py) {
                   return WorldLand::Colour(((float)px + 0.5f) * scale, ((float)py + 0.5f) * scale);
               }));
    // A file id as an archive path: two characters of 0xFF00 values each, from 0x100.
    char path[32];
    std::snprintf(path, sizeof path, "{u\"\\u%04X\\u%04X\"}", (parchment - 1) % 0xFF00 + 0x100,
                  (parchment - 1) / 0xFF00 + 0x100);
    // The layers the map view lays over the picture, which darken it by their shade (a paper grain, a slow cloud) or
    // fade in only when zoomed out.
    constexpr uint32_t FILE_GRAIN = 72168, FILE_DRIFT_B = 72304, FILE_DRIFT_A[2] = {78881, 78880};
    KitAddAt(kit, FILE_GRAIN, Texture({64, 64}, GR_FORMAT_ARGB8888, [](unsigned x, unsigned y) {
                 const float v = 0.06f * KitNoise((float)x / 2, (float)y / 2, 41);
                 return KitArgb(v, v, v);
             }));
    KitAddAt(kit, FILE_DRIFT_B, Texture({64, 64}, GR_FORMAT_ARGB8888, [](unsigned x, unsigned y) {
                 const float v = 0.05f * KitFractal((float)x / 16, (float)y / 16, 42, 3);
                 return KitArgb(v, v, v);
             }));
    for (uint32_t file : FILE_DRIFT_A)
        KitAddAt(kit, file, Texture({64, 64}, GR_FORMAT_ARGB8888, [](unsigned x, unsigned y) {
                     return KitArgb(1, 1, 1, 0.3f * KitFractal((float)x / 16, (float)y / 16, 43, 3));
                 }));
    // World 0 has 32 parchment tiles; world 1's second tile lies south of its rectangle, all sea.
    kit->tables += "# World 1's parchment: the sample world's map.\ntable ConstFileRef s_worldMapParchment 1 82\n"
                   "32*{null}\n" +
                   std::string(path) + " {null}\n48*{null}\n\n";
}

} // namespace

void KitWriteMap(KitContent* kit) {
    std::vector<uint32_t> tiles = {KitAdd(kit, TileTexture(0.30f, 0.50f, 0.18f, 0.5f, 1)),
                                   KitAdd(kit, TileTexture(0.50f, 0.38f, 0.24f, 0.4f, 2)),
                                   KitAdd(kit, TileTexture(0.82f, 0.74f, 0.54f, 0.25f, 3)),
                                   KitAdd(kit, TileTexture(0.45f, 0.44f, 0.42f, 0.6f, 4))};
    PropModels props = WritePropModels(kit);
    std::vector<uint32_t> propModels = {props.tree, props.rock, props.sign};
    std::vector<uint32_t> envTextures = WriteEnvironmentTextures(kit);
    uint32_t foam = KitAdd(kit, Texture({128, 64}, GR_FORMAT_DXT5, [](unsigned x, unsigned y) {
                               float edge = (float)y / 63, n = KitNoise((float)x / 6, (float)y / 6, 51);
                               return KitArgb(1, 1, 1, std::clamp((1 - edge) * (0.6f + 0.6f * n), 0.0f, 1.0f));
                           }));

    TerrainFixture terrain;
    terrain.dims = {SAMPLES, SAMPLES};
    terrain.height = [](unsigned x, unsigned y) {
        return -Land::Altitude(X0 + SAMPLE_DIST * (float)x, Y1 - SAMPLE_DIST * (float)y);
    };
    terrain.tileId = [](unsigned x, unsigned y) {
        return (uint8_t)Land::TileAt(X0 + SAMPLE_DIST * (float)x, Y1 - SAMPLE_DIST * (float)y);
    };
    terrain.radiusChunks = 6;
    terrain.elevation = 110; // the sun about 43 degrees high
    terrain.baseColor = 0x8C51;
    terrain.ambient = 90, terrain.diffuse = 150;
    terrain.tileTypes = {1, 0, 2, 3};
    terrain.tileFlags = {1 << 2, 2 << 2, 3 << 2, 4 << 2};
    // No chunk lies in shadow; a map without the section would have the client refuse every chunk's empty code.
    terrain.shadows.assign(CHUNKS * CHUNKS, std::vector<uint8_t>(SHADOW_BYTES, 0));
    float rect[4];
    terrain.Rect(rect);

    std::vector<MapFileProp> placed = Props();
    MapFileStart start = {(int32_t)START_X, (int32_t)START_Y, 0, 0};
    MapFileCamera camera = {{START_X - 900, START_Y, -700}, {0.8f, 0, 0.6f}};
    EnvChunk env = EnvironmentChunk();
    auto mapFile = [&](uint32_t pathChecksum) {
        MapFileWriter writer(MAP_STAGE_STRIP);
        writer.Chunk(MAP_CHUNK_HEADER, MapHeaderBytes());
        writer.Chunk(MAP_CHUNK_PARAMS, MapParamsBytes(rect[0], rect[1], rect[2], rect[3], 3, 0, 0x5A3B1C00));
        writer.Chunk(MAP_CHUNK_TERRAIN, terrain.Stripped()).Deps(MAP_CHUNK_TERRAIN, Paths(tiles));
        writer.Chunk(MAP_CHUNK_PROPS, MapPropsStripped(placed, {})).Deps(MAP_CHUNK_PROPS, Paths(propModels));
        writer.Chunk(MAP_CHUNK_MISSION, MapMissionBytes({start}, {}, {}, camera));
        writer.Chunk(MAP_CHUNK_PATH, PathStrippedChunk({{START_X, START_Y}}, pathChecksum));
        writer.Chunk(MAP_CHUNK_ENVIRONMENT, env.Body()).Deps(MAP_CHUNK_ENVIRONMENT, Paths(envTextures));
        writer.Chunk(MAP_CHUNK_SHORE, MapShoreBytes({{0, 20, 0.8f, 0.25f, Coast(), 0}}))
            .Deps(MAP_CHUNK_SHORE, Paths({foam}));
        return writer.Save();
    };
    std::vector<uint32_t> deps = tiles;
    deps.insert(deps.end(), propModels.begin(), propModels.end());
    deps.insert(deps.end(), envTextures.begin(), envTextures.end());
    deps.push_back(foam);
    // The client expands the map once its files are there: the path's outlines take in the props' models.
    uint32_t checksum = 0;
    KitWithFiles(*kit, deps, [&] { checksum = ClientPathChecksum(mapFile(0)); });
    const uint32_t mapFileId = KitAdd(kit, mapFile(checksum), deps);

    // The land seen from above, north at the top: the picture that the map window, the task tracker and the other
    // windows show for the map (the map file itself reaches the client by the server's load).
    constexpr unsigned PICTURE_SIDE = 256;
    const uint32_t picture =
        KitAdd(kit, Texture({PICTURE_SIDE, PICTURE_SIDE}, GR_FORMAT_DXT1, [](unsigned px, unsigned py) {
                   const float x = X0 + SAMPLES * SAMPLE_DIST * ((float)px + 0.5f) / PICTURE_SIDE;
                   const float y = Y1 - SAMPLES * SAMPLE_DIST * ((float)py + 0.5f) / PICTURE_SIDE;
                   const float altitude = Land::Altitude(x, y);
                   if (altitude < 0) return KitArgb(0.16f, 0.34f + altitude / 2000, 0.52f + altitude / 1500);
                   const float shade = 0.85f + altitude / 2000;
                   switch (Land::TileAt(x, y)) {
                   case TILE_ROAD: return KitArgb(0.58f * shade, 0.45f * shade, 0.30f * shade);
                   case TILE_SAND: return KitArgb(0.84f * shade, 0.77f * shade, 0.56f * shade);
                   case TILE_ROCK: return KitArgb(0.50f * shade, 0.49f * shade, 0.47f * shade);
                   default: return KitArgb(0.32f * shade, 0.52f * shade, 0.22f * shade);
                   }
               }));

    // The map's records: mission 1, a town of world 1 for parties of 1 to 8 of levels 1 to 20, mission 2, the
    // milestone up its road, a second town on the same land, each with its tag's point and its land's rectangle on
    // the world map and the land's picture for the travel dialog; and mission 3, the heath beyond the milestone, an
    // explorable area (map type 2) of the same land that only the coast's gate leads into, so it has no place on the
    // world map.
    const uint32_t coastName = KitText(kit, u"Lantern Coast");
    constexpr unsigned TYPE_TOWN = 1, TYPE_EXPLORABLE = 2; // a town draws its tag on the world map
    auto record = [&](unsigned type, uint32_t name, const char16_t* desc, const WorldPlace* place) {
        char where[96] = "0 0 0 0 0 0";
        if (place) {
            const int x = (int)place->x, y = (int)place->y, side = (int)(SAMPLES * SAMPLE_DIST / WORLD_UNITS_PER_PIXEL);
            std::snprintf(where, sizeof where, "%d %d %d %d %d %d", x, y, x - side / 2, y - side / 2, x + side / 2,
                          y + side / 2);
        }
        return "{0 " + std::to_string(WORLD) + " 0 " + std::to_string(type) + " 0 " + std::to_string(picture) +
               " 1 8 1 8 0 0 1 20 0 877 " + where + " 4*0 " + std::to_string(picture) + " 0 0 " + std::to_string(name) +
               " " + std::to_string(KitText(kit, desc)) + "}\n";
    };
    kit->tables +=
        "# Maps: mission 1 is the sample world's coast, mission 2 its milestone, mission 3 the heath beyond.\n"
        "table MissionClientData s_missionClientData 31\n1*none\n" +
        record(TYPE_TOWN, coastName, u"A quiet landing on the western shore, where the road inland begins.",
               &WORLD_LANDING) +
        record(TYPE_TOWN, KitText(kit, u"Old Milestone"), u"Where the coast road leaves the shore behind.",
               &WORLD_MILESTONE) +
        record(TYPE_EXPLORABLE, KitText(kit, u"Milestone Heath"),
               u"Open heath past the milestone, where marauders roam.", nullptr) +
        "873*none\n\n";
    WriteWorldMap(kit);
    kit->world.mission = 1;
    kit->world.mapFile = mapFileId;
    kit->world.startX = START_X, kit->world.startY = START_Y;
    // The character's quest on arrival, in the coast's area.
    kit->world.quest = {coastName, KitText(kit, u"Landfall"),
                        KitText(kit, u"You have come ashore on the Lantern Coast. Find your bearings before the road "
                                     u"inland."),
                        KitText(kit, u"{s}Look about the landing{s}Find Old Brannoc")};
}
