// Level-0 clusters on the recording device: blocks built from their props, the atlas places, the fade, the light
// texture's transform and the material each capability word picks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/MapChunkWriter.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Engine/Map/Zones/ZnTestScene.h"
#include "Engine/Map/Zones/ZonesLocal.h"
#include "Engine/Model/ModelInstanceTest.h"

using namespace IZones;

namespace zn_cluster_test {

constexpr float kRect[4] = {0, 0, 6144, 6144};

// Level-0 grass over the map's left half from a cluster file, and over its right half from a file the model
// list leaves out.
MapZonesChunk Grass() {
    const MapZoneLayer layer = {1, 5, 5, 1.0f, 0, 4, {{1, 0x1}}};
    MapZonesChunk chunk;
    chunk.defs = {{1, u"grass", {layer}}, {2, u"other", {layer}}};
    chunk.models = {{0, 4}}; // a 32 x 32 atlas area
    chunk.zones = {{1, 7, {{0, 6144}, {3072, 6144}, {3072, 0}, {0, 0}}, 0},
                   {2, 9, {{3072, 6144}, {6144, 6144}, {6144, 0}, {3072, 0}}, 0}};
    return chunk;
}

class ZnClusterTest : public ModelInstanceTest {
protected:
    void SetUp() override {
        ModelInstanceTest::SetUp();
        MapVisSetAllVisible();
        terrain = TrnCreateEmpty(kRect, 0);
    }
    void TearDown() override {
        if (zones) ZnDestroy(zones);
        TrnDestroy(terrain);
        ModelInstanceTest::TearDown();
    }
    void Load(uint32_t mapFlags = 0, const std::u16string& names = std::u16string(u"grass.mdl\0other.mdl\0", 20)) {
        MapBytes stripped = MapZonesStripped(Grass());
        TArray<uint8_t> buffer;
        ASSERT_TRUE(ZnBloat(kRect, mapFlags, (unsigned)stripped.size(), stripped.data(), &buffer));
        zones = ZnImport(kRect, mapFlags, buffer.Count(), buffer.Ptr(), names.c_str());
        ASSERT_TRUE(zones);
        ZnSetTerrain(zones, terrain);
    }
    // Half shadow, DXT5 as the terrain makes them.
    void Light() { ZnTestLightTerrain(terrain, 0x80808080); }
    void Update(float x, float y) {
        const float camera[3] = {x, y, -300}, target[3] = {x + 50, y, 0};
        ZnUpdate(zones, camera, target);
    }
    // The built clusters of the window.
    std::vector<Cluster*> Built() {
        std::vector<Cluster*> built;
        const int32_t* w = zones->grid.clusters.window;
        for (int32_t by = w[1]; by < w[3]; ++by)
            for (int32_t bx = w[0]; bx < w[2]; ++bx)
                if (Cluster* c = ZnClusterAt(zones, bx, by); c->model) built.push_back(c);
        return built;
    }
    ITerrain::Terrain* terrain = nullptr;
    CZones* zones = nullptr;
};

TEST_F(ZnClusterTest, BlocksOfClusterFilePropsBecomeOneModelEach) {
    SetCaps(0);
    Load();
    Update(3072, 3072);
    const ZoneClusters& c = zones->grid.clusters;
    ASSERT_TRUE(c.prepared);
    EXPECT_EQ(c.atlasSize[0], 32u); // the placeholder's white texture alone
    EXPECT_EQ(c.atlasSize[1], 32u);
    ASSERT_EQ(c.records.Count(), 2u);
    const float whole[6] = {1, 0, 0, 0, 1, 0};
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(c.records[1].atlas[i], whole[i]) << i;

    // Blocks left of x = 3072 grow clusters; the other file's blocks have none.
    std::vector<Cluster*> built = Built();
    ASSERT_GT(built.size(), 10u);
    for (Cluster* cluster : built) {
        EXPECT_LT(cluster->centre[0], 3072.0f);
        EXPECT_EQ(std::fmod(cluster->centre[0] - 192, 384.0f), 0.0f);
        EXPECT_EQ(cluster->alpha, 255u);
        EXPECT_EQ(cluster->flags, 0u); // no light texture: the plain material
        EXPECT_EQ(IGrModelResolve(cluster->model)->m_layer, 8u);
    }
    // Block (6, 6) holds the cells from (24, 24): its z is its props' mean.
    Cluster* block = ZnClusterAt(zones, 6, 6);
    ASSERT_TRUE(block->model);
    float z = 0;
    unsigned n = 0;
    for (int32_t cy = 24; cy < 28; ++cy)
        for (int32_t cx = 24; cx < 28; ++cx) {
            unsigned count, slots;
            const Prop* p = ZnGridCellProps(zones, 0, cx, cy, &count, &slots);
            for (unsigned i = 0; p && i < count; ++i, ++n)
                z += p[i].position[2];
        }
    ASSERT_GT(n, 0u);
    EXPECT_FLOAT_EQ(block->z, z / (float)n);

    // Drawn in both passes; a move far off releases every block.
    TArray<HGrModel> models;
    ZnGetModels(zones, 0, 0.1f, 1, 1, &models);
    EXPECT_GT(models.Count(), 0u);
    EXPECT_LT(models.Count(), zones->grid.clusters.lists[0].Count()); // the farthest have faded out
    Update(6000, 6000);
    for (Cluster* cluster : Built())
        EXPECT_GT(cluster->centre[1], 3000.0f);
}

TEST(ZnCluster, AlphaFadesOverTheLast768UnitsOfTheRadius) {
    struct Case {
        unsigned scale;
        float distance;
        unsigned alpha;
    } cases[] = {{1, 0, 255},  {1, 1440, 255}, {1, 1440 + 384, 128}, {1, 2207, 0},
                 {1, 2208, 0}, {1, 3000, 0},   {2, 7200, 255},       {2, 7968 - 192, 64}};
    for (const Case& c : cases)
        EXPECT_EQ(ZnClusterAlpha(c.scale, c.distance), c.alpha) << c.scale << " " << c.distance;
}

// A texture larger than its area stops at the area's edge: the free area beside it stays empty.
TEST(ZnCluster, AtlasCopiesAtMostTheAreaOfEachTexture) {
    auto solid = [](ImgDims size, uint8_t colour) {
        const uint8_t block[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, colour, colour, colour, colour};
        uint8_t** bits = TrnTexSolidImage(size, 1, block);
        HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_DXT3, size, 1, 0);
        GrImageFree(bits);
        return texture;
    };
    // The first's code says 8 x 8 but its texture is 16 x 16.
    const HGrTexture textures[2] = {solid({16, 16}, 0x11), solid({16, 8}, 0xEE)};
    const unsigned sizes[2][2] = {{8, 8}, {16, 8}};
    unsigned atlasSize[2], places[2][2];
    ZnAtlasPack(2, sizes, atlasSize, places);
    ASSERT_EQ(atlasSize[0], 16u);
    ASSERT_EQ(atlasSize[1], 16u);
    ASSERT_EQ(places[1][1], 8u);
    HGrTexture atlas = GrTextureCreateEmpty(GR_FORMAT_DXT3, {16, 16}, 0, GR_TEXTURE_ENABLE_MODIFICATION);
    ZnAtlasFill(atlas, 2, textures, sizes, places);
    // Blocks of 4 x 4 texels, 16 bytes each, rows of four: the colour word's first byte tells whose they are.
    const uint8_t* bits = static_cast<CIGrTexture2dData*>(IGrTextureResolve(atlas)->m_data)->m_bits[0];
    ASSERT_TRUE(bits);
    for (unsigned row = 0; row < 4; ++row) {
        for (unsigned column = 0; column < 4; ++column) {
            uint8_t first = bits[(row * 4 + column) * 16 + 8];
            if (row >= 2)
                EXPECT_EQ(first, 0xEE) << row << " " << column;
            else if (column < 2)
                EXPECT_EQ(first, 0x11) << row << " " << column;
            else
                EXPECT_NE(first, 0x11) << row << " " << column; // the free area
        }
    }
    for (HGrTexture texture : textures)
        HandleClose(texture);
    HandleClose(atlas);
}

TEST_F(ZnClusterTest, CapabilitiesPickTheMaterial) {
    Light();
    struct Case {
        uint32_t caps;
        uint32_t mapFlags;
        uint32_t flags;
        unsigned validations;
    } cases[] = {
        {0x2008000, 0, CLUSTER_FLAG_MULTITEXTURED, 0},    // the two-texture material
        {0x2008000, 0x20, CLUSTER_FLAG_MULTITEXTURED, 0}, // its alternative variant
        {0x2008200, 0, CLUSTER_FLAG_MULTITEXTURED, 1},    // programmed, prepared once
        {0x0008000, 0, 0, 0},                             // neither: the atlas alone
    };
    for (const Case& c : cases) {
        SetCaps(c.caps);
        Load(c.mapFlags);
        m_recorder.Clear();
        Update(3072, 3072);
        std::vector<Cluster*> built = Built();
        ASSERT_FALSE(built.empty());
        for (Cluster* cluster : built)
            EXPECT_EQ(cluster->flags, c.flags) << std::hex << c.caps;
        EXPECT_EQ(m_recorder.Count(DDI_CMD_VALIDATE_SHADER), c.validations) << std::hex << c.caps;
        ZnDestroy(zones);
        zones = nullptr;
    }

    // A device that cannot prepare the programmed material never gets asked again.
    SetCaps(0x2008200);
    Load();
    m_recorder.AnswerOnce(DDI_CMD_VALIDATE_SHADER, DDI_RESULT_FAILED);
    Update(3072, 3072);
    EXPECT_EQ(m_recorder.Count(DDI_CMD_VALIDATE_SHADER), 1u);
    for (Cluster* cluster : Built())
        EXPECT_EQ(cluster->flags, 0u);
    EXPECT_EQ(zones->grid.clusters.programs, 0u);
}

// A cluster file of class flag 0x1000 asks for the wind: both multitextured materials take their swaying program.
TEST_F(ZnClusterTest, FilesThatAskForWindTakeTheSwayingVariant) {
    FixtureLayeredMtl mtl;
    mtl.state = 0x1;
    mtl.shaders[0].texFlags = 0x20;
    mtl.shaders[0].op = 4;
    FixtureModel model = MaterialModel({mtl}, 1);
    model.texPaths = {u"a.dds"};
    model.geometry.classFlags = 0x1000;
    std::u16string wind = m_writer.WriteLoose("wind.mdl", FixtureExpandedMain(model));
    Light();
    for (uint32_t caps : {0x2008000u, 0x2008200u}) {
        SetCaps(caps);
        Load(0, wind + u'\0' + u"other.mdl" + u'\0' + u'\0');
        Update(3072, 3072);
        EXPECT_EQ(zones->grid.clusters.records[1].flags, 1u);
        std::vector<Cluster*> built = Built();
        ASSERT_FALSE(built.empty());
        for (Cluster* cluster : built)
            EXPECT_EQ(cluster->flags, (uint32_t)(CLUSTER_FLAG_MULTITEXTURED | CLUSTER_FLAG_SECOND_PROGRAM)) << caps;
        ZnDestroy(zones);
        zones = nullptr;
    }
}

TEST_F(ZnClusterTest, LightTextureTransformCarriesTheChunkOntoZeroToOne) {
    Light();
    SetCaps(0x2008000);
    Load();
    Update(3072, 3072);
    Cluster* block = ZnClusterAt(zones, 6, 6); // cells 24..27: terrain chunk column 0, row 1 from the top
    ASSERT_TRUE(block->model);
    EXPECT_EQ(block->lightOffset[0], 0.0f);
    EXPECT_EQ(block->lightOffset[1], 0.0f);
    Cluster* upper = ZnClusterAt(zones, 6, 9); // cells 36..39: row 0, whose lower edge is y = 3072
    ASSERT_TRUE(upper->model);
    EXPECT_EQ(upper->lightOffset[1], -3072.0f);
    ASSERT_TRUE(ZnClusterFrame(zones, upper));
    unsigned count;
    const GrMatrix* local;
    IGrModelGetLocalTransforms(IGrModelResolve(upper->model), &count, &local);
    ASSERT_EQ(count, 2u);
    Vec3 corners[2] = {{0, 6144, 0}, {3072, 3072, 0}}; // the chunk's top left and lower right
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadMatrix(GR_TRANSFORM_TEXTURE, local[1]);
    GrTransformPoints(GR_TRANSFORM_TEXTURE, false, 2, corners);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    EXPECT_NEAR(corners[0].x, 0, 1e-6f);
    EXPECT_NEAR(corners[0].y, 0, 1e-6f);
    EXPECT_NEAR(corners[1].x, 1, 1e-6f);
    EXPECT_NEAR(corners[1].y, 1, 1e-6f);
}

} // namespace zn_cluster_test
