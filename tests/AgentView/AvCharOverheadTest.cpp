#include <gtest/gtest.h>

#include <vector>

#include "AgentView/AvCharWorld.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestGlDevice.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Gr/Img/ImgFile.h"

using namespace IAgentView;
using namespace AvCharWorld;

namespace AvCharOverheadTest {

constexpr unsigned kWidth = 128, kHeight = 64;
constexpr uint32_t kBarFile = 0x0101757A;

// The bar's texture: four rows of 32 texels, the overlays of the normal and the singled-out bar (clear), the filled
// part (white, tinted by the name colour) and the empty part (dark grey).
constexpr uint32_t kRows[4] = {0x00000000, 0x00000000, 0xFFFFFFFF, 0xFF404040};

void WriteBarTexture(ModelFixtureWriter& writer) {
    std::vector<uint32_t> texels(256 * 128);
    for (unsigned y = 0; y < 128; ++y)
        for (unsigned x = 0; x < 256; ++x)
            texels[y * 256 + x] = kRows[y / 32];
    const uint8_t* level = (const uint8_t*)texels.data();
    ImgFileBytes bytes;
    ASSERT_TRUE(ImgTgaWrite(&level, nullptr, GR_FORMAT_ARGB8888, {256, 128}, 1, &bytes));
    writer.WriteStream(kBarFile, 0, FixtureBytes(bytes.Ptr(), bytes.Ptr() + bytes.Count()));
}

// Three bars, at fractions 1, 0.5 and 0.02, drawn by the OpenGL ES back end on the headless window and read back.
TEST(AvCharOverhead, BarsDrawnOnTheGlesBackEnd) {
    CharWorld world(GR_INTERFACE_D3D9);
    HandleClose(world.device);
    world.device = GrTestCreateGlDevice(kWidth, kHeight);
    ASSERT_TRUE(world.device);
    WriteBarTexture(world.writer);
    const float fractions[3] = {1, 0.5f, 0.02f};
    CCharView* views[3];
    for (unsigned i = 0; i < 3; ++i) {
        views[i] = world.Create(20 + i, kMonsterClass, 0, 0, 0);
        views[i]->m_healthBarFraction = fractions[i];
    }
    // Facing the bars along y: 4 pixels a unit, the bars 5 units apart (20 pixels), the first on top.
    world.SetCamera({0, -200, -16}, {0, 0, -16});
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, GrRect{-16, -8, 16, 8}, 1000);
    TArray<HGrModel> models;
    for (unsigned i = 0; i < 3; ++i)
        views[i]->DrawHealthBar({0, 0, -5.0f + 5.0f * (float)i}, 0, &models);
    const uint32_t clear = 0xFF000080;
    GrDeviceClear(world.device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &clear);
    GrDeviceRenderModels(world.device, models.Ptr(), models.Count(), 0);
    GrDeviceFlush(world.device);
    for (unsigned i = 0; i < models.Count(); ++i)
        HandleClose(models[i]);
    std::vector<uint32_t> pixels(kWidth * kHeight);
    const unsigned size[2] = {kWidth, kHeight};
    ASSERT_TRUE(GrDeviceReadBackBuffer(world.device, GR_FORMAT_ARGB8888, size, pixels.data()));
    GrTestWriteBmp("AvCharHealthBars", pixels, kWidth, kHeight);

    // Each bar is 108 pixels wide (10 to 117) and 12 high: the filled part in the name colour from the left, the
    // rest the empty row under the same tint.
    const uint32_t fill = views[0]->GetNameColor(false) & 0xFFFFFF;
    uint32_t empty = 0;
    for (unsigned shift : {0u, 8u, 16u})
        empty |= ((fill >> shift & 0xFF) * 0x40 + 127) / 255 << shift;
    for (unsigned i = 0; i < 3; ++i) {
        SCOPED_TRACE(fractions[i]);
        const unsigned middle = 12 + 20 * i;
        unsigned filled = 0, emptied = 0, other = 0;
        for (unsigned x = 0; x < kWidth; ++x) {
            const uint32_t p = pixels[middle * kWidth + x] & 0xFFFFFF;
            filled += p == fill;
            emptied += p == empty;
            other += p != fill && p != empty && p != (clear & 0xFFFFFF);
        }
        EXPECT_NEAR(filled, 108 * fractions[i], 1);
        EXPECT_NEAR(emptied, 108 * (1 - fractions[i]), 1);
        EXPECT_EQ(other, 0u);
        EXPECT_EQ(pixels[(middle - 7) * kWidth + 64] & 0xFFFFFF, clear & 0xFFFFFF); // 3 units high
        EXPECT_NE(pixels[(middle - 5) * kWidth + 64] & 0xFFFFFF, clear & 0xFFFFFF);
    }
    GrTestResetTransforms();
}

} // namespace AvCharOverheadTest
