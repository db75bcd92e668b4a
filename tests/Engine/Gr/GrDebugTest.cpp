#include <gtest/gtest.h>

#include <set>

#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrTestTexture.h"

namespace {

using GrDebugTest = GrTextureTestBase;

struct Selected {
    uint32_t shaderId = 0, shaderFlags = 0, textureSetId = 0, materialFlags = 0;
};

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
    const Case cases[] = {{2, 3, 0x80}, {3, 3, 0x80}, {4, 2, 0x123456}, {0, 2, 0x123456}};
    for (const Case& c : cases) {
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
    Selected open = Select(device, 0x4000000, 0x40080);
    EXPECT_EQ(culled.materialFlags, 0x100u);
    EXPECT_EQ(open.materialFlags, 0x180u);
    EXPECT_NE(culled.shaderId, 0u);
    EXPECT_EQ(culled.textureSetId, open.textureSetId);

    GrDeviceSetDebugMode(device, 5);
    Selected entries[6] = {Select(device, 0, 0),         Select(device, 0, 0x80),
                           Select(device, 0x4000000, 0), Select(device, 0x4000000, 0x80),
                           Select(device, 0, 0x40000),   Select(device, 0x4000000, 0x40080)};
    std::set<uint32_t> textureSets;
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ(entries[i].materialFlags, i & 1 ? 0x180u : 0x100u) << i;
        textureSets.insert(entries[i].textureSetId);
    }
    EXPECT_EQ(textureSets.size(), 6u);
    GrDeviceSetDebugMode(device, 0);
    EXPECT_EQ(IGrDeviceResolve(device)->m_debug, nullptr);
}
