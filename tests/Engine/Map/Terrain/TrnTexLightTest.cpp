// The light phase: intensities spread over a chunk's light texels by level, shadow shares, budgets and encoding.
#include <gtest/gtest.h>

#include <algorithm>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Engine/Map/Terrain/TrnChunkFixture.h"

namespace TrnTexLightTestFile {

struct LightFixture {
    ITerrain::Terrain* terrain = TrnTestTerrain({64, 64}, [](unsigned, unsigned) { return 0.0f; });
    ITerrain::Chunk* chunk = TrnChunkCreate(&terrain->m_chunkMgr, 1, 0);
    ITerrain::TextureTask task = {};
    LightFixture() {
        for (unsigned y = 0; y <= 64; ++y)
            for (unsigned x = 0; x <= 64; ++x)
                terrain->mapMgr.intensities.At(x, y) = 200;
        MemZero(terrain->mapMgr.shadows.masks.Ptr(), terrain->mapMgr.shadows.masks.Count());
        MemZero(terrain->m_tex.shadowBitmap, SHADOW_BYTES);
        task.x = 1;
        task.phase = 2;
    }
    ~LightFixture() { TrnDestroy(terrain); }
    // Runs shading and encoding with ample budget; the texels as shaded (the encoding averages them in place).
    std::vector<uint8_t> Shade(unsigned level) {
        chunk->m_texBuildLevel = level;
        task.phase = 2;
        task.step = 0;
        TrnTexFreePending(&terrain->m_tex);
        int64_t budget = 1000;
        while (task.step < 0x10000) {
            EXPECT_EQ(TrnTexLightPhase(terrain, &task, &budget), 1u);
            budget = 1000;
        }
        unsigned size = 256 >> level;
        return std::vector<uint8_t>(terrain->m_tex.lightValues, terrain->m_tex.lightValues + size * size);
    }
    uint8_t* Mask() { return terrain->mapMgr.shadows.masks.Ptr() + SHADOW_MASK_BYTES; } // chunk (1, 0)
};

TEST(TrnTexLightTest, EvenLightFillsEveryLevel) {
    LightFixture f;
    for (unsigned level = 0; level < 4; ++level) {
        std::vector<uint8_t> texels = f.Shade(level);
        EXPECT_EQ(std::count(texels.begin(), texels.end(), 200), (long)texels.size()) << level;
    }
}

TEST(TrnTexLightTest, ShadowsDarkenBySharesAndFullShadowGivesZero) {
    LightFixture f;
    // Sample (0, 0): 16 of its 64 bits (its top two bit rows); sample (3, 5) wholly in shadow.
    f.terrain->m_tex.shadowBitmap[8 * SHADOW_STRIDE + 1] = 0xFF;
    f.terrain->m_tex.shadowBitmap[9 * SHADOW_STRIDE + 1] = 0xFF;
    f.Mask()[5 * 4 + 0] = 0x10;
    std::vector<uint8_t> texels = f.Shade(3);
    EXPECT_EQ(texels[0], 150); // (48 * 200) >> 6
    EXPECT_EQ(texels[1], 200);
    EXPECT_EQ(texels[5 * 32 + 3], 0);
    // Level 2: texel (0, 0) of sample (0, 0) covers 4 x 4 bits, two rows of them set: (8 * 200) >> 4.
    texels = f.Shade(2);
    EXPECT_EQ(texels[0], 100);
    EXPECT_EQ(texels[2 * 64], 200);
    EXPECT_EQ(texels[10 * 64 + 6], 0);
    // The encoding: alpha 255 - 200 in both endpoints of a lit block, the base colour word after it.
    f.terrain->m_tex.baseColor = 0x12341234;
    f.Shade(1);
    ASSERT_FALSE(f.terrain->m_tex.lightBits);
    int64_t budget = 601;
    EXPECT_EQ(TrnTexLightPhase(f.terrain, &f.task, &budget), 1u);
    EXPECT_EQ(budget, 0);
    EXPECT_EQ(f.task.phase, 3u);
    uint8_t* const* bits = f.terrain->m_tex.lightBits;
    ASSERT_TRUE(bits);
    EXPECT_EQ(bits[0][16 * 31 + 0], 55);
    EXPECT_EQ(bits[0][16 * 31 + 1], 55);
    EXPECT_EQ(ReadLe32(bits[0] + 16 * 31 + 8), 0x12341234u);
}

TEST(TrnTexLightTest, LevelZeroTakesTwoShadingStepsAndOneEncoding) {
    LightFixture f;
    f.chunk->m_texBuildLevel = 0;
    f.chunk->m_flags |= CHUNK_FLAG_FULL_DETAIL;
    int64_t budget = 999;
    EXPECT_EQ(TrnTexLightPhase(f.terrain, &f.task, &budget), 0u);
    EXPECT_EQ(budget, 999);
    EXPECT_EQ(f.task.step, 0u);
    const unsigned steps[3] = {1, 0x10000, 0};
    for (unsigned next : steps) {
        budget = 999;
        EXPECT_EQ(TrnTexLightPhase(f.terrain, &f.task, &budget), 0u);
        budget = 1000;
        EXPECT_EQ(TrnTexLightPhase(f.terrain, &f.task, &budget), 1u);
        EXPECT_EQ(budget, 0);
        EXPECT_EQ(f.task.step, next);
    }
    EXPECT_EQ(f.task.phase, 5u); // full detail skips the low-detail blend
}

TEST(TrnTexLightTest, InstallsChargeTheirLevelsCost) {
    struct Device {
        DdiRecorder recorder;
        HGrDevice device = recorder.CreateDevice();
        ~Device() { HandleClose(device); }
    } device; // outlives the terrain's textures
    LightFixture f;
    TrnTaskAdd(&f.terrain->m_taskMgr, TASK_TEXTURE, 1, 1, 0);
    const struct {
        unsigned level;
        bool full;
        int64_t refused, given, left;
    } cases[] = {{0, false, 999, 1000, -300}, {1, false, 899, 900, 0}, {3, false, 49, 60, 10}, {0, true, 499, 500, 0}};
    for (const auto& c : cases) {
        f.Shade(c.level);
        int64_t budget = 1000;
        ASSERT_EQ(TrnTexLightPhase(f.terrain, &f.task, &budget), 1u);
        auto install = c.full ? TrnTexInstallFull : TrnTexInstallLevel;
        budget = c.refused;
        EXPECT_FALSE(install(f.terrain, &budget));
        EXPECT_EQ(budget, c.refused);
        EXPECT_TRUE(f.terrain->m_tex.lightBits);
        budget = c.given;
        EXPECT_TRUE(install(f.terrain, &budget));
        EXPECT_EQ(budget, c.left) << c.level;
        EXPECT_FALSE(f.terrain->m_tex.lightBits); // handed to the light texture
        EXPECT_TRUE(f.chunk->m_texture);
        EXPECT_TRUE(f.chunk->m_pendingMaterial);
    }
}

// The light phase writes each block's averages over its own first texels; the block must not see them.
TEST(TrnTexLightTest, InPlaceAveragesLeaveTheBlockAsEncodedApart) {
    uint8_t texels[16], copy[16], apart[16], inPlace[16], next[4 * 4];
    for (unsigned i = 0; i < 16; ++i)
        texels[i] = (uint8_t)(i % 4 < 2 && i / 4 < 2 ? 0 : 40 + 10 * i);
    MemCopy(copy, texels, 16);
    TrnDxt5AlphaEncodeBlock(copy, 4, 0, apart, next);
    TrnDxt5AlphaEncodeBlock(texels, 4, 0, inPlace, texels);
    EXPECT_EQ(std::vector<uint8_t>(inPlace, inPlace + 16), std::vector<uint8_t>(apart, apart + 16));
    EXPECT_EQ(texels[0], next[0]);
    EXPECT_EQ(texels[5], next[5]);
}

// Mode 3 draws the solid black texture in place of the light texture; mode 2 does so where the shine reaches.
TEST(TrnTexLightTest, DisplayModesChooseWhatLiesInTheLightSlot) {
    struct Device {
        DdiRecorder recorder;
        HGrDevice device = recorder.CreateDevice();
        ~Device() { HandleClose(device); }
    } device;
    LightFixture f;
    TrnTaskAdd(&f.terrain->m_taskMgr, TASK_TEXTURE, 1, 1, 0);
    ITerrain::TexState* tex = &f.terrain->m_tex;
    const struct {
        unsigned mode;
        float strength, height;
        bool solid;
    } cases[] = {{0, 1, 0, false}, {3, 0, 0, true}, {2, 0, 0, false}, {2, 1, -10, false}, {2, 1, 0, true}};
    for (const auto& c : cases) {
        HandleCloseSafe(tex->solidTexture);
        tex->solidTexture = nullptr;
        tex->displayMode = c.mode;
        tex->shinyStrength = c.strength;
        tex->shinyHeight = c.height;
        f.chunk->m_maxHeight = 5;
        f.Shade(3);
        int64_t budget = 1000;
        ASSERT_EQ(TrnTexLightPhase(f.terrain, &f.task, &budget), 1u);
        budget = 1000;
        EXPECT_TRUE(TrnTexInstallLevel(f.terrain, &budget));
        EXPECT_EQ(tex->solidTexture != nullptr, c.solid) << c.mode << " " << c.strength << " " << c.height;
    }
}

// The light and shiny values the terrain's materials read, as the device holds them.
TEST(TrnTexLightTest, LightAndShinyConstantsReachTheDevice) {
    DdiRecorder recorder;
    HGrDevice device = recorder.CreateDevice();
    auto constant = [&](const char* name) {
        const float* v = IGrDeviceResolve(device)->m_constants[GrMaterialConstantRegister(name)].value;
        return std::vector<float>(v, v + 4);
    };
    const uint8_t diffuse[3] = {255, 255, 255}, ambient[3] = {0, 51, 255}; // blue, green, red
    const float dir[3] = {0.6f, 0, 0.75f};
    TrnSetLight(diffuse, 1.0f, ambient, 0.5f, dir);
    EXPECT_EQ(constant("lightAmbient"), (std::vector<float>{0.5f, 0.1f, 0, 1}));
    EXPECT_EQ(constant("lightDiffusePlusAmbient"), (std::vector<float>{1, 0.85f, 0.75f, 1}));

    LightFixture f;
    TrnTexSetShiny(&f.terrain->m_tex, nullptr, 0.5f, 4, 2, 2);
    EXPECT_EQ(constant("trnShinyScale"), (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
    EXPECT_EQ(constant("trnShinyStrength"), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(constant("trnShinyHeight"), (std::vector<float>{-0.25f, 0, 0, 0}));
    EXPECT_EQ(constant("trnNScale"), (std::vector<float>{2, 0, 0, 0}));
    EXPECT_EQ(constant("trnShinyStep"), (std::vector<float>{-0.472f, 17.857141f, -2, 3}));
    // A scale and a height of 0 give 0, not a division by 0.
    TrnTexSetShiny(&f.terrain->m_tex, nullptr, 0.5f, 0, 2, 0);
    EXPECT_EQ(constant("trnShinyScale"), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(constant("trnShinyHeight"), (std::vector<float>{0, 0, 0, 0}));
    HandleClose(device);
}

} // namespace TrnTexLightTestFile
