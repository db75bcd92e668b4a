/*
 * Checks what the device's debug modes change: the performance overlay, the clears and the
 * material a draw is given. A test sets a mode, then either flushes and reads the recorded
 * commands or asks GrDebugSelect for a replacement. Modes 0 and 1 leave m_debug null, so
 * selections are made only in modes 2 to 5. The last test follows the returned ids to the shader
 * and texture objects and decodes the texels to compare colours.
 */
#include <gtest/gtest.h>

#include <set>

#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrTestTexture.h"
#include "Engine/Gr/Img/ImgDxt.h"

namespace {

using GrDebugTest = GrTextureTestBase;

// The flags go in as those of the original draw and are passed by address; the two ids start at 0,
// so a nonzero id shows that the selection filled it in.
struct Selected {
    uint32_t shaderId = 0, shaderFlags = 0, textureSetId = 0, materialFlags = 0;
};

// Needs a mode from 2 to 5 to be set beforehand, because it passes m_debug straight on.
Selected Select(HGrDevice device, uint32_t shaderFlags, uint32_t materialFlags) {
    Selected out;
    out.shaderFlags = shaderFlags;
    out.materialFlags = materialFlags;
    GrDebugSelect(IGrDeviceResolve(device)->m_debug, &out.shaderId, &out.shaderFlags, &out.textureSetId,
                  &out.materialFlags);
    return out;
}

} // namespace

TEST_F(GrDebugTest, OverlaySwitchFollowsModeOneOnly) {
    GrDeviceSetDebugMode(device, 1);
    EXPECT_EQ(IGrDeviceResolve(device)->m_debug, nullptr);
    GrDeviceFlush(device);
    GrDeviceSetDebugMode(device, 0);
    GrDeviceFlush(device);
    std::vector<DdiRecord> hud = recorder.Records(DDI_CMD_PERF_HUD);
    // Two mode changes give two records, word 8 being 1 for on and 0 for off.
    ASSERT_EQ(hud.size(), 2u);
    EXPECT_EQ(hud[0].queue, 1u);
    EXPECT_EQ(hud[0].Word(8), 1u);
    EXPECT_EQ(hud[1].Word(8), 0u);
}

// Modes 2 and 3 show what no draw covered: every clear takes the colour buffer in dark blue; mode 4 clears as asked.
TEST_F(GrDebugTest, ClearOverride) {
    struct Case {
        unsigned mode;
        uint32_t flags, color;
    };
    // Each case asks for a depth clear, flag 2, with colour 0x123456. Modes 2 and 3 add the colour
    // flag, making 3, and replace the colour with 0x80; modes 4 and 0 pass both through.
    const Case cases[] = {{2, 3, 0x80}, {3, 3, 0x80}, {4, 2, 0x123456}, {0, 2, 0x123456}};
    for (const Case& c : cases) {
        // Dropping the earlier records leaves exactly one clear to find per case.
        recorder.Clear();
        GrDeviceSetDebugMode(device, c.mode);
        uint32_t color = 0x123456;
        GrDeviceClear(device, GR_CLEAR_DEPTH, &color);
        GrDeviceFlush(device);
        std::vector<DdiRecord> clear = recorder.Records(DDI_CMD_CLEAR);
        ASSERT_EQ(clear.size(), 1u) << c.mode;
        EXPECT_EQ(clear[0].Word(8), c.flags) << c.mode;
        EXPECT_EQ(clear[0].Word(12), c.color) << c.mode;
    }
}

// Pairs: culled then double-sided. Mode 5: a pair per class, each entry a material of its own.
TEST_F(GrDebugTest, SelectEntries) {
    GrDeviceSetDebugMode(device, 4);
    Selected culled = Select(device, 0, 0);
    // Of the material flags only 0x80 carries over, giving 0x100 | 0x80 = 0x180; 0x40000 is
    // dropped. Mode 4 ignores the class, so both selections share a texture set.
    Selected open = Select(device, 0x4000000, 0x40080);
    EXPECT_EQ(culled.materialFlags, 0x100u);
    EXPECT_EQ(open.materialFlags, 0x180u);
    EXPECT_NE(culled.shaderId, 0u);
    EXPECT_EQ(culled.textureSetId, open.textureSetId);

    GrDeviceSetDebugMode(device, 5);
    // Odd entries carry 0x80. The last one has both the shader flag 0x4000000 and a bit of
    // 0xE0000; the material bit decides its class.
    Selected entries[6] = {Select(device, 0, 0),         Select(device, 0, 0x80),
                           Select(device, 0x4000000, 0), Select(device, 0x4000000, 0x80),
                           Select(device, 0, 0x40000),   Select(device, 0x4000000, 0x40080)};
    std::set<uint32_t> textureSets;
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ(entries[i].materialFlags, i & 1 ? 0x180u : 0x100u) << i;
        textureSets.insert(entries[i].textureSetId);
    }
    // Six different sets mean that even the two entries of one class do not share theirs.
    EXPECT_EQ(textureSets.size(), 6u);
    GrDeviceSetDebugMode(device, 0);
    EXPECT_EQ(IGrDeviceResolve(device)->m_debug, nullptr);
}

// What each mode draws with: the layers' colours, operations and flags, for each selection a mode tells apart.
// Mode 5 shows double-sided opaque materials light blue, translucent ones red and those of flags 0xE0000 magenta.
TEST_F(GrDebugTest, MaterialsOfEachMode) {
    struct Layer {
        uint32_t color, op, flags;
    };
    struct Case {
        unsigned mode;
        uint32_t shaderFlags, materialFlags, expectFlags;
        unsigned layerCount;
        Layer layers[2];
        // Whether both layers use the same texture id, as in mode 3; compared only when there are
        // two layers.
        bool sharedTexture;
    };
    const Case cases[] = {
        {2, 0, 0, 0x100, 1, {{0x202020, 3, 0}}, false},
        {2, 0x4000000, 0x80, 0x180, 1, {{0x202020, 3, 0}}, false},
        {3, 0, 0, 0x100, 2, {{0x202020, 3, 0}, {0x202020, 3, 0x400000}}, true},
        {3, 0, 0x80, 0x180, 2, {{0x202020, 3, 0}, {0x202020, 3, 0x400000}}, true},
        {4, 0, 0, 0x100, 2, {{0xE0E0FF, 0, 0x22}, {0x303040, 0, 0x400000}}, false},
        {4, 0, 0x80, 0x180, 2, {{0xE0E0FF, 0, 0x22}, {0x303040, 0, 0x400000}}, false},
        {5, 0, 0, 0x100, 1, {{0xE0E0E0, 0, 0x22}}, false},
        {5, 0, 0x80, 0x180, 1, {{0x00A0FF, 0, 0x22}}, false},
        {5, 0x4000000, 0, 0x100, 1, {{0xFF0000, 0, 0x22}}, false},
        {5, 0x4000000, 0x80, 0x180, 1, {{0xFF0000, 0, 0x22}}, false},
        {5, 0, 0x20000, 0x100, 1, {{0xE000E0, 0, 0x22}}, false},
        {5, 0x4000000, 0xC0080, 0x180, 1, {{0xE000E0, 0, 0x22}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " flags " << c.shaderFlags << "/" << c.materialFlags);
        GrDeviceSetDebugMode(device, c.mode);
        Selected s = Select(device, c.shaderFlags, c.materialFlags);
        EXPECT_EQ(s.materialFlags, c.expectFlags);
        auto* shader = static_cast<CIGrMaterialShader*>(IGrIdGet(DDI_ID_MATERIAL_SHADER, s.shaderId));
        // The kind has to be confirmed before the downcast below, and the layer counts before the
        // arrays are indexed.
        ASSERT_EQ(shader->m_kind, GR_SHADER_FIXED);
        auto* fixed = static_cast<CIGrMaterialShaderFixed*>(shader);
        auto* set = static_cast<CIGrMaterialTextures*>(IGrIdGet(DDI_ID_TEXTURE_SET, s.textureSetId));
        ASSERT_EQ(fixed->m_texOp.Count(), c.layerCount);
        ASSERT_EQ(set->m_textureId.Count(), c.layerCount);
        for (unsigned i = 0; i < c.layerCount; ++i) {
            EXPECT_EQ(fixed->m_texOp[i], c.layers[i].op) << i;
            // Layers without a texture array sample as procedural ones.
            EXPECT_EQ(fixed->m_texFlags[i], c.layers[i].flags | DDI_TEXFLAG_PROCEDURAL_3D) << i;
            EXPECT_EQ(fixed->m_texArray[i], -1) << i;
            // A 4 by 4 level is a single DXT1 block, decoded to 16 texels, of which one is
            // sampled.
            std::vector<uint8_t> block = ReadLevel(set->m_textureId[i], 0, GR_FORMAT_DXT1, {4, 4});
            uint32_t texels[16];
            ImgDxtDecodeBlock(texels, block.data(), IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
            // Compares three colour channels and leaves alpha out. The tolerance covers DXT1's 5
            // and 6 bit endpoints: 0xE0 (224) in five bits is 28 of 31, which comes back as about
            // 230.
            for (unsigned shift = 0; shift < 24; shift += 8)
                EXPECT_NEAR((texels[5] >> shift) & 0xFF, (c.layers[i].color >> shift) & 0xFF, 8) << i << " " << shift;
        }
        if (c.layerCount == 2) {
            EXPECT_EQ(set->m_textureId[0] == set->m_textureId[1], c.sharedTexture);
        }
    }
    GrDeviceSetDebugMode(device, 0);
}
