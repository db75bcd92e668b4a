// A textured, lit terrain drawn by the OpenGL ES 3 back end on Mesa (llvmpipe): two tile textures read from their
// files, a patch of full shadow, chunks near the camera at full detail and the others blended at lower levels.
// Then the terrain of a map: its shine, and a ring overlay on a hill. The read-backs of the terrain and of the
// overlay are compared with golden images.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestGlDevice.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/Terrain/TerrainFixture.h"
#include "Engine/Map/Terrain/TrnChunkFixture.h"
#include "Engine/Sound/SndFixture.h"
#include "Support/ArchiveClose.h"
#include "Support/TempDir.h"

namespace TrnTexGlTestFile {

constexpr unsigned SIZE = 96;

// A 256 x 256 DXT3 tile of two colours in 32-texel checks, opaque.
std::vector<uint8_t> TileFile(uint16_t a, uint16_t b) {
    uint8_t** bits = GrImageAlloc(GR_FORMAT_DXT3, {256, 256}, 1, nullptr);
    for (unsigned r = 0; r < 64; ++r)
        for (unsigned c = 0; c < 64; ++c) {
            uint8_t* block = bits[0] + (r * 64 + c) * 16;
            MemSet(block, 0xFF, 8);
            uint16_t color = (r / 8 + c / 8) % 2 ? a : b;
            WriteLe16(block + 8, color);
            WriteLe16(block + 10, color);
            WriteLe32(block + 12, 0);
        }
    TArray<uint8_t> file;
    EXPECT_TRUE(GrImageSave(&file, u"tile.attx", bits, nullptr, GR_FORMAT_DXT3, {256, 256}, 1));
    GrImageFree(bits);
    return std::vector<uint8_t>(file.Ptr(), file.Ptr() + file.Count());
}

class TrnTexGl : public testing::Test {
protected:
    void SetUp() override {
        GrTestResetTransforms();
        m_device = GrTestCreateGlDevice(SIZE, SIZE);
        ASSERT_TRUE(m_device);
        m_archive = FileOpenArchiveFile(m_dir.FileW("tiles.dat").c_str(), FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        FileSetDefaultArchive(m_archive);
        m_quality = TrnGetPref(TRN_PREF_TEX_QUALITY);
        TrnSetPref(TRN_PREF_TEX_QUALITY, 2);
    }
    void TearDown() override {
        if (m_terrain) TrnDestroy(m_terrain);
        TrnSetPref(TRN_PREF_TEX_QUALITY, m_quality);
        if (m_archive) CloseArchiveIdle(m_archive);
        if (m_device) HandleClose(m_device);
        GrTestResetTransforms();
    }
    CTempDir m_dir;
    HArchive m_archive = nullptr;
    HGrDevice m_device = nullptr;
    ITerrain::Terrain* m_terrain = nullptr;
    unsigned m_quality = 0;
};

TEST_F(TrnTexGl, TexturedLitTerrainMatchesTheGoldenImage) {
    const std::vector<uint8_t> files[2] = {TileFile(0x3C83, 0x2C62), TileFile(0x9A66, 0x7A04)};
    std::u16string names;
    for (uint32_t id = 1; id <= 2; ++id) {
        HFile file = FileOpenId(id, FILE_OPEN_WRITE, nullptr);
        FileWrite(file, files[id - 1].data(), (unsigned)files[id - 1].size());
        HandleClose(file);
        char16_t name[FILE_ID_PATH_CHARS];
        FileIdToPath(id, name);
        names += name;
        names += u'\0';
    }
    constexpr unsigned SAMPLES = 128, CHUNKS = SAMPLES / CHUNK_SIZE;
    ITerrain::Terrain* terrain = m_terrain =
        TrnTestTerrain({SAMPLES, SAMPLES}, [](unsigned, unsigned) { return 0.0f; });
    TrnTexSetAltMaterial(terrain, 1); // as maps of the current format have it
    ITerrain::MapStore* store = &terrain->mapMgr;
    const uint8_t types[2] = {0, 1};
    TrnMapSetTileTypes(store, 2, types);
    for (unsigned y = 0; y <= SAMPLES; ++y)
        for (unsigned x = 0; x <= SAMPLES; ++x)
            store->tileIds.At(x, y) = x + y > 40 && x + y < 150 ? 1 : 0;
    // A square of samples wholly in shadow in chunk (0, 1).
    uint8_t* mask = store->shadows.masks.Ptr() + CHUNKS * SHADOW_MASK_BYTES;
    for (unsigned y = 8; y < 20; ++y)
        for (unsigned x = 8; x < 20; ++x)
            mask[y * 4 + x / 8] |= (uint8_t)(0x80 >> (x % 8));
    TrnTexSetTileTextures(&terrain->m_tex, 2, names.c_str());
    const uint8_t diffuse[3] = {200, 230, 255}, ambient[3] = {160, 90, 60};
    const float down[3] = {0, 0, 1};
    TrnSetLight(diffuse, 0.8f, ambient, 0.5f, down);

    float camera[3];
    TrnTestCamera(terrain, 16, 16, -400, camera);
    TrnUpdate(terrain, camera, nullptr, false);
    for (unsigned run = 0; run < 400 && terrain->m_taskMgr.total; ++run)
        TrnFlushTasks(terrain);
    ASSERT_EQ(terrain->m_taskMgr.total, 0u);
    std::vector<HGrModel> models;
    for (unsigned y = 0; y < CHUNKS; ++y)
        for (unsigned x = 0; x < CHUNKS; ++x) {
            ITerrain::Chunk* chunk = TrnChunkGet(&terrain->m_chunkMgr, x, y);
            ASSERT_TRUE(chunk && chunk->m_model) << x << ", " << y;
            models.push_back(chunk->m_model);
        }
    EXPECT_TRUE(TrnChunkGet(&terrain->m_chunkMgr, 0, 0)->FlagTest(CHUNK_FLAG_FULL_DETAIL));
    EXPECT_FALSE(TrnChunkGet(&terrain->m_chunkMgr, CHUNKS - 1, CHUNKS - 1)->FlagTest(CHUNK_FLAG_FULL_DETAIL));

    // Looking straight down on the middle of the terrain, north up.
    float side = SAMPLES * XY_DIST, cx = terrain->m_rect[0] + side / 2, cy = terrain->m_rect[3] - side / 2;
    GrTransformPerspectiveFov(GR_TRANSFORM_PROJECTION, 0.9f, 40000, 1, GR_PERSPECTIVE_HORIZONTAL);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {cx, cy, -side * 1.06f}, {cx, cy, 0}, {0, 1, 0});
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    for (HGrModel model : models) {
        GrModelSetTransform(model, 0);
        GrModelSetFrustum(model);
    }
    const uint32_t black = 0;
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
    GrDeviceRenderModels(m_device, models.data(), (unsigned)models.size(), 0);
    GrDeviceFlush(m_device);
    std::vector<uint32_t> pixels(SIZE * SIZE);
    const unsigned size[2] = {SIZE, SIZE};
    ASSERT_TRUE(GrDeviceReadBackBuffer(m_device, GR_FORMAT_ARGB8888, size, pixels.data()));
    GrTestExpectGolden(TRN_GOLDEN_DIR, "TrnTerrain", pixels, SIZE, SIZE);
}

// A terrain of a map (the shine needs the map's cube maps, the overlays its ground queries): 2 x 2 chunks, its map
// without cube maps (the default grey one serves).
class TrnMapGl : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        StartOn(SND_DEVICE_MUTE, &device);
        GrTestResetTransforms();
        m_device = CreateDevice();
        ASSERT_TRUE(m_device);
        m_archive = FileOpenArchiveFile(m_dir.FileW("content.dat").c_str(), FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        FileSetDefaultArchive(m_archive);
    }
    void Load(const TerrainFixture& fixture) {
        MapBytes file = fixture.MapFile();
        for (unsigned stream = 0; stream < 2; ++stream) {
            HFile out = FileOpenArchive(nullptr, MAP_ID, stream, FILE_OPEN_WRITE, nullptr);
            ASSERT_TRUE(out);
            const uint8_t none = 0;
            stream ? FileWrite(out, &none, 1) : FileWrite(out, file.data(), (unsigned)file.size());
            HandleClose(out);
        }
        char16_t name[FILE_ID_PATH_CHARS];
        FileIdToPath(MAP_ID, name);
        ASSERT_TRUE(MapCreate(name, nullptr, 0));
        m_terrain = (ITerrain::Terrain*)MapGet()->terrain;
        ASSERT_TRUE(m_terrain);
    }
    void TearDown() override {
        if (MapGet()) MapDestroy();
        if (m_archive) CloseArchiveIdle(m_archive);
        if (m_device) HandleClose(m_device);
        GrTestResetTransforms();
        SndTest::TearDown();
    }
    virtual HGrDevice CreateDevice() { return GrTestCreateGlDevice(SIZE, SIZE); }
    // Every chunk textured again.
    void Rebuild() {
        TrnRequeueRect(m_terrain, m_terrain->m_update.m_activeRect, 1);
        float camera[3];
        TrnTestCamera(m_terrain, 16, 16, -400, camera);
        TrnUpdate(m_terrain, camera, nullptr, false);
        for (unsigned run = 0; run < 200 && m_terrain->m_taskMgr.total; ++run)
            TrnFlushTasks(m_terrain);
    }
    // The terrain rebuilt and drawn from the eye towards the middle, with what the ground then adds over it; the
    // read-back.
    std::vector<uint32_t> Draw(Vec3 eye, const std::function<void(TArray<HGrModel>*)>& over = nullptr) {
        Rebuild();
        TArray<HGrModel> models;
        for (unsigned y = 0; y < 2; ++y)
            for (unsigned x = 0; x < 2; ++x)
                if (ITerrain::Chunk* chunk = TrnChunkGet(&m_terrain->m_chunkMgr, x, y))
                    if (chunk->m_model) *models.Push() = chunk->m_model;
        EXPECT_EQ(models.Count(), 4u);
        Vec3 middle = Middle();
        GrTestResetTransforms();
        GrTransformPerspectiveFov(GR_TRANSFORM_PROJECTION, 0.9f, 40000, 1, GR_PERSPECTIVE_HORIZONTAL);
        GrTransformLookAt(GR_TRANSFORM_VIEW, {middle.x + eye.x, middle.y + eye.y, eye.z}, middle, {0, 1, 0});
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        for (unsigned i = 0; i < models.Count(); ++i)
            GrModelSetTransform(models[i], 0);
        if (over) over(&models);
        GrModelsSetFrustum(models.Count(), models.Ptr());
        const uint32_t black = 0;
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
        GrDeviceRenderModels(m_device, models.Ptr(), models.Count(), 0);
        GrDeviceFlush(m_device);
        models.Free();
        std::vector<uint32_t> pixels(SIZE * SIZE);
        const unsigned size[2] = {SIZE, SIZE};
        EXPECT_TRUE(GrDeviceReadBackBuffer(m_device, GR_FORMAT_ARGB8888, size, pixels.data()));
        GrDeviceEndFrame(m_device);
        return pixels;
    }
    Vec3 Middle() const {
        float side = 64 * XY_DIST;
        return {m_terrain->m_rect[0] + side / 2, m_terrain->m_rect[3] - side / 2, 0};
    }

    static constexpr uint32_t MAP_ID = 0x12c;
    CTempDir m_dir;
    HArchive m_archive = nullptr;
    HGrDevice m_device = nullptr;
    ITerrain::Terrain* m_terrain = nullptr;
};

class TrnShinyGl : public TrnMapGl {
protected:
    void SetUp() override {
        TrnMapGl::SetUp();
        Load({});
    }
    // The read-back's average red, green and blue, seen from above.
    std::vector<double> Draw() {
        std::vector<double> sum(3);
        for (uint32_t pixel : TrnMapGl::Draw({0, 0, -64.0f * XY_DIST}))
            for (unsigned ch = 0; ch < 3; ++ch)
                sum[ch] += (pixel >> (16 - 8 * ch) & 0xFF) / (double)(SIZE * SIZE);
        return sum;
    }
};

// Half the grey cube map is added where the height fade lets the shine through (a shiny height far above the
// ground), through the shiny texture's normals above quality 2 (the default flat one here; the grey cube map is
// the same in every direction); a strength of 0, or a shiny height below the ground, draws the plain terrain.
TEST_F(TrnShinyGl, ShineAddsTheCubeMapWhereItsHeightReaches) {
    const uint8_t white[3] = {255, 255, 255}, grey[3] = {80, 80, 80};
    const float down[3] = {0, 0, 1};
    TrnSetLight(white, 0.2f, grey, 1.0f, down);
    ITerrain::TexState* tex = &m_terrain->m_tex;
    for (unsigned quality : {2u, 3u}) {
        TrnTexSetQuality(tex, quality);
        TrnTexSetShiny(tex, nullptr, 0, 1, 1, 1000);
        std::vector<double> plain = Draw();
        TrnTexSetShiny(tex, nullptr, 0.5f, 1, 1, 1000);
        std::vector<double> shiny = Draw();
        TrnTexSetShiny(tex, nullptr, 0.5f, 1, 1, -1000);
        std::vector<double> below = Draw();
        for (unsigned ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(plain[ch], 255 * (80.0 + 0.2 * 255) / 255, 3) << quality << " " << ch;
            EXPECT_NEAR(shiny[ch] - plain[ch], 0.5 * 128, 4) << quality << " " << ch;
            EXPECT_NEAR(below[ch], plain[ch], 1) << quality << " " << ch;
        }
    }
}

// A ring overlay laid over a round hill, seen from the side: the ring follows the slopes.
TEST_F(TrnMapGl, CircleOverlayOnAHillMatchesTheGoldenImage) {
    TerrainFixture hill;
    hill.height = [](unsigned x, unsigned y) {
        float dx = (float)x - 32, dy = (float)y - 32;
        return 16 * std::floor(50 * std::exp(-(dx * dx + dy * dy) / 120) + 0.5f);
    };
    Load(hill);
    const uint8_t white[3] = {255, 255, 255}, grey[3] = {60, 60, 60};
    const float light[3] = {0.5f, 0.3f, 0.8f};
    TrnSetLight(white, 0.7f, grey, 1.0f, light);
    // A white ring of 64 x 64 texels: opaque from 0.6 to 0.9 of the radius.
    uint8_t** bits = GrImageAlloc(GR_FORMAT_ARGB8888, {64, 64}, 1, nullptr);
    for (unsigned y = 0; y < 64; ++y)
        for (unsigned x = 0; x < 64; ++x) {
            float r = std::hypot((float)x - 31.5f, (float)y - 31.5f) / 32;
            WriteLe32(bits[0] + 4 * (y * 64 + x), r >= 0.6f && r <= 0.9f ? 0xFFFFFFFF : 0x00FFFFFF);
        }
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, {64, 64}, 1, 0);
    GrImageFree(bits);
    const uint32_t flags = MAP_OVERLAY_LAYER_ALT_OP;
    HMapOverlay ring = MapOverlayCreateCircle(10 * XY_DIST, 1, &texture, &flags);
    HandleClose(texture);
    Vec3 middle = Middle();
    const float direction[2] = {0, 1};
    MapOverlaySetRect(ring, {middle.x, middle.y, 0, 0}, direction);
    MapOverlaySetColor(ring, 0xFF40E040);
    std::vector<uint32_t> pixels = Draw({0, -30.0f * XY_DIST, -45.0f * XY_DIST}, [](TArray<HGrModel>* models) {
        TArray<HGrModel> overlays;
        MapOverlayGetModels(&MapGetCurrent()->overlays, 0.1f, &overlays);
        EXPECT_EQ(overlays.Count(), 1u);
        for (unsigned i = 0; i < overlays.Count(); ++i)
            *models->Push() = overlays[i];
        overlays.Free();
    });
    GrTestExpectGolden(TRN_GOLDEN_DIR, "TrnOverlayHill", pixels, SIZE, SIZE);
    HandleClose(ring);
}

// The same map on the recording device, whose capability bits choose the recipes.
class TrnRecipeTest : public TrnShinyGl {
protected:
    HGrDevice CreateDevice() override {
        HGrDevice device = m_recorder.CreateDevice();
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        EXPECT_TRUE(GrDeviceValidate(device));
        return device;
    }
    DdiRecorder m_recorder;
};

constexpr uint32_t PROGRAMS = 0x200, PIXEL = DDI_CAPS_PS_1_1, VERTEX = DDI_CAPS_VS_ENABLED,
                   VERTEX_1_1 = DDI_CAPS_VS_1_1;

// Programmed kinds are built where the device reports material programs, each handed to the device until it
// takes or refuses it once; a refused kind is never built again and the next recipe serves. The shine needs pixel
// and vertex programs; above quality 2 its first recipe comes first.
TEST_F(TrnRecipeTest, ProgrammedKindsAreTriedOnceAndShineNeedsItsBits) {
    using namespace ITerrain;
    const struct {
        uint32_t caps;
        float strength;
        unsigned quality;
        bool refuseFirst;
        uint8_t tried[TRN_KINDS]; // plain, first shiny, second shiny
        unsigned validations;
    } cases[] = {
        {PIXEL | VERTEX | VERTEX_1_1, 0.5f, 3, false, {1, 1, 1}, 0}, // fixed recipes only
        {PROGRAMS | PIXEL | VERTEX | VERTEX_1_1, 0, 2, false, {2, 1, 1}, 1},
        {PROGRAMS | PIXEL | VERTEX | VERTEX_1_1, 0, 2, true, {0, 1, 1}, 1},
        {PROGRAMS | VERTEX | VERTEX_1_1, 0, 2, false, {1, 1, 1}, 0}, // full detail needs bits 15 and 24
        {PROGRAMS | PIXEL | VERTEX | VERTEX_1_1, 0.5f, 2, false, {1, 1, 2}, 1},
        {PROGRAMS | PIXEL | VERTEX | VERTEX_1_1, 0.5f, 3, false, {1, 2, 1}, 1},
        {PROGRAMS | PIXEL | VERTEX | VERTEX_1_1, 0.5f, 3, true, {1, 0, 2}, 2},
        {PROGRAMS | PIXEL | VERTEX, 0.5f, 3, false, {2, 1, 1}, 1},      // no shine without bit 25
        {PROGRAMS | VERTEX | VERTEX_1_1, 0.5f, 3, false, {1, 1, 1}, 0}, // nor without bit 15
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.caps << std::dec << " " << c.strength << " " << c.quality
                                        << " " << c.refuseFirst);
        for (uint8_t& tried : s_trn.materialTry)
            tried = 1;
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, c.caps);
        TrnTexSetQuality(&m_terrain->m_tex, c.quality);
        TrnTexSetShiny(&m_terrain->m_tex, nullptr, c.strength, 1, 1, 1000);
        m_recorder.Clear();
        if (c.refuseFirst) m_recorder.AnswerOnce(DDI_CMD_VALIDATE_SHADER, DDI_RESULT_FAILED);
        Rebuild();
        for (unsigned kind = 0; kind < TRN_KINDS; ++kind)
            EXPECT_EQ(s_trn.materialTry[kind], c.tried[kind]) << kind;
        EXPECT_EQ(m_recorder.Count(DDI_CMD_VALIDATE_SHADER), c.validations);
        for (unsigned y = 0; y < 2; ++y)
            for (unsigned x = 0; x < 2; ++x)
                EXPECT_TRUE(TrnChunkGet(&m_terrain->m_chunkMgr, x, y)->m_material) << x << ", " << y;
        // Tried once: a second rebuild asks the device nothing.
        m_recorder.Clear();
        Rebuild();
        EXPECT_EQ(m_recorder.Count(DDI_CMD_VALIDATE_SHADER), 0u);
    }
    for (uint8_t& tried : s_trn.materialTry)
        tried = 1;
}

} // namespace TrnTexGlTestFile
