// Shore strips drawn through the OpenGL ES back end on the headless window and read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestGlDevice.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Map/MapChunkWriter.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Shore/ShoreLocal.h"
#include "Engine/Map/Zones/ZnTestScene.h"

namespace shr_gl_test {

constexpr unsigned SIZE = 128;
constexpr float kRect[4] = {0, 0, 6144, 6144};

TEST(ShrGlTest, TwoChainsDrawTheirWaves) {
    GrTestResetTransforms();
    HGrDevice device = GrTestCreateGlDevice(SIZE, SIZE);
    ASSERT_TRUE(device);
    // An opaque white sand texture, 64 texels high: strips 54.86 units wide. A loop around the view's centre and an
    // open chain across its lower half, both waving.
    std::vector<MapShoreChain> chains = {{1, 5, 1, 0.25f, {{1300, 1300}, {1700, 1300}, {1700, 1700}, {1300, 1700}}, 0},
                                         {0, 5, 1, 0.5f, {{1000, 1100}, {1500, 1050}, {2000, 1100}}, 0}};
    std::string path;
    CShore* shore = ShrTestShore(kRect, "ShoreSand.bmp", 64, 0xFFFFFFFF, chains, &path);
    ASSERT_TRUE(shore);
    const float camera[3] = {1500, 1500, -1500};
    ShrUpdate(shore, 0.5f, 0, camera); // layer A a little past its start, alpha above 0.5
    ASSERT_EQ(shore->chains[0]->textureHeight, 64u);

    GrTransformPerspective(GR_TRANSFORM_PROJECTION, GrRect{-10000, -10000, 10000, 10000}, 10000);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {1500, 1500, -1500}, {1500, 1500, 0}, {0, 1, 0});
    TArray<HGrModel> models;
    MapVisSetAllVisible();
    ShrGetModels(shore, &models);
    ASSERT_EQ(models.Count(), 2u);
    const uint32_t clear = 0xff000080;
    std::vector<uint32_t> pixels = ZnTestDraw(device, models, clear, SIZE);
    ASSERT_EQ(pixels.size(), SIZE * SIZE);
    GrTestWriteBmp("ShoreStrips", pixels, SIZE, SIZE);

    // The loop's edge is sand-lit; its middle and the far corners keep the clear colour.
    unsigned lit = 0;
    for (uint32_t p : pixels)
        lit += (p & 0xFFFFFF) != (clear & 0xFFFFFF);
    EXPECT_GT(lit, 150u);
    EXPECT_EQ(pixels[SIZE / 2 * SIZE + SIZE / 2] & 0xFFFFFF, clear & 0xFFFFFF);
    EXPECT_EQ(pixels[0] & 0xFFFFFF, clear & 0xFFFFFF);

    ShrDestroy(shore);
    HandleClose(device);
    GrTestResetTransforms();
    std::filesystem::remove(path);
}

} // namespace shr_gl_test
