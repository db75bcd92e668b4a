// Ground cover with its level-0 clusters and two shore chains drawn through the OpenGL ES back end on the
// headless window, read back and written to the build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestGlDevice.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Map/MapChunkWriter.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Shore/ShoreLocal.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Engine/Map/Zones/ZnTestScene.h"
#include "Engine/Map/Zones/ZonesLocal.h"
#include "Engine/Model/ModelTest.h"

namespace zn_gl_test {

constexpr unsigned SIZE = 128;
constexpr float kRect[4] = {0, 0, 6144, 6144};
constexpr uint32_t CLEAR = 0xFF000080;

using ZnGlTest = ModelFileTest;

// Grass over a square near the view's middle; its file is missing, so every instance is the white square.
MapZonesChunk Grass() {
    MapZonesChunk chunk;
    chunk.defs = {{1, u"grass", {MapZoneLayer{1, 5, 5, 1.0f, 0, 4, {{1, 0x1}}}}}};
    chunk.models = {{0, 4}};
    chunk.zones = {{1, 7, {{1100, 1900}, {1900, 1900}, {1900, 1100}, {1100, 1100}}, 0}};
    return chunk;
}

bool Grey(uint32_t p) {
    unsigned r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    auto near = [](unsigned a, unsigned b) { return a + 4 > b && b + 4 > a; };
    return r > 90 && r < 170 && near(r, g) && near(g, b);
}

bool Sand(uint32_t p) {
    unsigned r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    return r > 60 && r > b + 30 && g > b;
}

TEST_F(ZnGlTest, GroundCoverClustersAndShoresDrawTheirPixels) {
    GrTestResetTransforms();
    HGrDevice device = GrTestCreateGlDevice(SIZE, SIZE);
    ASSERT_TRUE(device);
    MapVisSetAllVisible();

    // The terrain's chunks share a light texture that halves the atlas's white.
    ITerrain::Terrain* terrain = TrnCreateEmpty(kRect, 0);
    ZnTestLightTerrain(terrain, 0x80808080);
    MapBytes stripped = MapZonesStripped(Grass());
    TArray<uint8_t> buffer;
    ASSERT_TRUE(ZnBloat(kRect, 0, (unsigned)stripped.size(), stripped.data(), &buffer));
    const std::u16string names(u"grass.mdl\0", 11);
    CZones* zones = ZnImport(kRect, 0, buffer.Count(), buffer.Ptr(), names.c_str());
    ASSERT_TRUE(zones);
    ZnSetTerrain(zones, terrain);

    // A sand texture for two chains: a loop round the grass and an open chain below it.
    std::vector<MapShoreChain> chains = {{1, 5, 1, 0.25f, {{1000, 1000}, {2000, 1000}, {2000, 2000}, {1000, 2000}}, 0},
                                         {0, 5, 1, 0.5f, {{700, 800}, {1500, 750}, {2300, 800}}, 0}};
    std::string path;
    CShore* shore = ShrTestShore(kRect, "ZnShoreSand.bmp", 128, 0xFFE0B040, chains, &path);
    ASSERT_TRUE(shore);

    // Seen from the south, above: the upright cluster squares face the camera at every yaw but edge-on.
    const float camera[3] = {1500, 600, -700}, target[3] = {1500, 1500, -100};
    ZnUpdate(zones, camera, target);
    ShrUpdate(shore, 0.5f, 0, camera);
    ASSERT_FALSE(zones->grid.clusters.lists[0].Count() == 0);
    EXPECT_EQ(zones->grid.clusters.lists[0][0]->flags, (uint32_t)CLUSTER_FLAG_MULTITEXTURED);

    GrTransformPerspective(GR_TRANSFORM_PROJECTION, GrRect{-10000, -10000, 10000, 10000}, 10000);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {camera[0], camera[1], camera[2]}, {target[0], target[1], target[2]},
                      {0, 0, -1});
    TArray<HGrModel> models;
    ZnGetModels(zones, 0, 0.1f, 1, 1, &models);
    unsigned clusterModels = models.Count();
    ASSERT_GT(clusterModels, 0u);
    ShrGetModels(shore, &models);
    ASSERT_EQ(models.Count(), clusterModels + 2);
    std::vector<uint32_t> pixels = ZnTestDraw(device, models, CLEAR, SIZE);
    ASSERT_EQ(pixels.size(), SIZE * SIZE);
    GrTestWriteBmp("GroundCoverAndShores", pixels, SIZE, SIZE);

    // Grass lit to mid grey by the light texture, sand on the shores, the clear colour above the horizon.
    unsigned grey = 0, sandy = 0;
    for (uint32_t p : pixels) {
        grey += Grey(p);
        sandy += Sand(p);
    }
    EXPECT_GT(grey, 100u);
    EXPECT_GT(sandy, 100u);
    EXPECT_EQ(pixels[0] & 0xFFFFFF, CLEAR & 0xFFFFFF);

    ShrDestroy(shore);
    ZnDestroy(zones);
    TrnDestroy(terrain);
    HandleClose(device);
    GrTestResetTransforms();
    std::filesystem::remove(path);
}

} // namespace zn_gl_test
