// The water drawn by OpenGL ES over llvmpipe with each technique the parameters ask for: the device takes every
// technique's material and the disc covers the view under the camera; technique 1 with its solid noise frames
// against a golden image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestGlDevice.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/Water/WaterLocal.h"
#include "Support/LogCapture.h"

namespace {

constexpr unsigned SIZE = 96;

class WaterGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        GrTestResetTransforms();
        m_device = GrTestCreateGlDevice(SIZE, SIZE);
        ASSERT_TRUE(m_device);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, GrRect{-10000, -10000, 10000, 10000}, 10000);
        GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, -500}, {0, 0, 0}, {0, 1, 0});
    }
    void TearDown() override {
        if (m_device) HandleClose(m_device);
        GrTestResetTransforms();
    }
    std::vector<uint32_t> Draw(MapWater* water) {
        TArray<HGrModel> models;
        MapWaterGetModels(water, &models);
        EXPECT_EQ(models.Count(), 1u);
        for (unsigned i = 0; i < models.Count(); ++i)
            GrModelSetFrustum(models[i]);
        const uint32_t clear = 0xff0000ff;
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &clear);
        GrDeviceRenderModels(m_device, models.Ptr(), models.Count(), 0);
        GrDeviceFlush(m_device);
        models.Free();
        std::vector<uint32_t> pixels(SIZE * SIZE);
        const unsigned size[2] = {SIZE, SIZE};
        EXPECT_TRUE(GrDeviceReadBackBuffer(m_device, GR_FORMAT_ARGB8888, size, pixels.data()));
        return pixels;
    }
    // What every case starts from: technique 1 unless the case asks for more.
    static EnvWaterParams Params(float radius) {
        EnvWaterParams p = {};
        p.radius = radius;
        p.perturbScale = p.patternScale = 1;
        p.specularSize = 0.1f;
        p.windX = 1;
        p.colour = 0x80204060;
        p.patternColour = 0x80ff8040;
        return p;
    }
    // A water brought up to date once for a camera at the eye.
    static MapWater* Updated(const EnvWaterParams& p, Vec3 eye, bool* reflects) {
        MapWater* water = MapWaterCreate();
        const uint8_t sun[3] = {255, 255, 255};
        MapWaterUpdate(water, 0.1f, eye, {0, 0.6f, 0.8f}, sun, p, reflects);
        return water;
    }
    uint32_t DrawCentre(MapWater* water) { return Draw(water)[SIZE / 2 * SIZE + SIZE / 2] & 0xFFFFFF; }

    HGrDevice m_device = nullptr;
};

// Every technique's material fits what the water hands it (the one-pass fresnel material: its three texture
// transforms).
TEST_F(WaterGlTest, EveryTechniqueDraws) {
    CLogCapture log;
    struct Case {
        float fresnel, specular, perturbStrength;
        unsigned technique;
    } cases[] = {{0, 0, 0, MAP_WATER_TECH_NOISE},
                 {0, 0, 0.5f, MAP_WATER_TECH_PERTURB},
                 {0.5f, 0, 0, MAP_WATER_TECH_FRESNEL},
                 {0.5f, 1, 0, MAP_WATER_TECH_SPECULAR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.technique);
        EnvWaterParams p = Params(33941);
        p.fresnel = c.fresnel, p.specular = c.specular, p.perturbStrength = c.perturbStrength;
        bool reflects = false;
        MapWater* water = Updated(p, {0, 0, 0}, &reflects);
        EXPECT_EQ(water->m_technique, c.technique);
        EXPECT_TRUE(reflects);
        EXPECT_NE(DrawCentre(water), 0x0000ffu); // the water lies over the cleared blue
        MapWaterDestroy(water);
    }
    for (const std::u16string& line : log.Lines())
        EXPECT_EQ(line.find(u"Material"), std::u16string::npos) << std::string(line.begin(), line.end());
}

// Technique 1 without noise names: 32 solid grey frames over the reflection (here one sky colour, as the
// reflection pass would leave it), the water colour and the pattern; a disc of radius 400 seen at a slant.
TEST_F(WaterGlTest, NoiseTechniqueMatchesTheGoldenImage) {
    const Vec3 eye = {0, -450, -250};
    bool reflects = false;
    MapWater* water = Updated(Params(400), eye, &reflects);
    ASSERT_EQ(water->m_technique, MAP_WATER_TECH_NOISE);
    ASSERT_TRUE(reflects);
    ASSERT_TRUE(water->reflectTarget);
    GrDeviceSetRenderTarget(m_device, water->reflectTarget, true, nullptr);
    const uint32_t sky = 0xff6090c0;
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &sky);
    GrDeviceSetRenderTarget(m_device, nullptr, true, nullptr);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, {0, 0, 0}, {0, 1, 0});
    GrTestExpectGolden(WATER_GOLDEN_DIR, "WaterNoise", Draw(water), SIZE, SIZE);
    MapWaterDestroy(water);
}

// The reflection pass keeps what lies above the water: its one clip plane becomes the projection's oblique near
// plane here, so a wall standing in the water reaches the target only down to the surface.
TEST_F(WaterGlTest, ReflectionPassClipsBelowTheSurface) {
    bool reflects = false;
    MapWater* water = Updated(Params(400), {0, 0, 0}, &reflects);
    ASSERT_TRUE(water->reflectTarget);
    const unsigned size[2] = {water->reflectWidth, water->reflectHeight};

    // A wall across the view from 300 above the water (z -300) to 300 below it, seen level from 100 above.
    const float corners[4][3] = {{-300, 0, -300}, {300, 0, -300}, {-300, 0, 300}, {300, 0, 300}};
    const uint16_t indices[12] = {0, 1, 2, 1, 3, 2, 0, 2, 1, 1, 2, 3}; // both faces
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION, corners, 12, indices, 0);
    const uint32_t red = 0xffff0000;
    HGrMaterial material = GrMaterialCreateSolid(&red, 0x20003E0, 0);
    HGrModel wall = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    HandleClose(material);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {0, -600, -100}, {0, 0, -100}, {0, 0, -1});
    GrModelSetTransform(wall, 0);
    GrModelSetFrustum(wall);
    GrDeviceSetRenderTarget(m_device, water->reflectTarget, true, nullptr);
    const uint32_t black = 0xff000000;
    GrDeviceClear(m_device, GR_CLEAR_COLOR, &black);
    GrDeviceFlush(m_device);
    MapWaterRenderReflection(water, 1, &wall);
    GrDeviceFlush(m_device);
    GrDeviceSetRenderTarget(m_device, water->reflectTarget, true, nullptr);
    std::vector<uint32_t> pixels(size[0] * size[1]);
    EXPECT_TRUE(GrDeviceReadBackBuffer(m_device, GR_FORMAT_ARGB8888, size, pixels.data()));
    GrDeviceSetRenderTarget(m_device, nullptr, true, nullptr);
    GrDeviceFlush(m_device);
    // The wall 600 away, 75 units a pixel in the 32 rows of the target: its top at row 13, the surface at row 17, its
    // foot at row 21 (drawn down to there without the clip).
    ASSERT_EQ(size[1], 32u);
    auto at = [&](unsigned row) { return pixels[row * size[0] + size[0] / 2] & 0xFFFFFF; };
    EXPECT_EQ(at(10), 0u);
    EXPECT_EQ(at(15), 0xff0000u);
    EXPECT_EQ(at(19), 0u);
    HandleClose(wall);
    MapWaterDestroy(water);
}

} // namespace
