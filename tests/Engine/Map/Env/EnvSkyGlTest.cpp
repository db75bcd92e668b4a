// The sky as OpenGL ES draws it: the dome's built-in materials read back from a headless Mesa device.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gles3/GlFixture.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestGlDevice.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Map/Env/EnvLocal.h"
#include "Engine/Map/Env/EnvSkyChunk.h"

namespace {

constexpr unsigned SKY_SIZE = 32;
const float SKY_RECT[4] = {0, 0, 3072, 3072};

std::u16string WriteSolid(const std::string& name, uint32_t argb) {
    std::string path = (std::filesystem::path(testing::TempDir()) / name).string();
    std::u16string wide(path.begin(), path.end());
    uint8_t** bits = GrImageAlloc(GR_FORMAT_ARGB8888, {4, 4}, 1, nullptr);
    for (unsigned i = 0; i < 16; ++i)
        ((uint32_t*)bits[0])[i] = argb;
    EXPECT_TRUE(GrImageSaveToFile(wide.c_str(), bits, nullptr, GR_FORMAT_ARGB8888, {4, 4}, 1));
    GrImageFree(bits);
    return wide;
}

struct Rgb {
    float r, g, b;
};

class EnvSkyGl : public ::testing::Test {
protected:
    void SetUp() override {
        GrTestResetTransforms();
        m_device = GrTestCreateGlDevice(SKY_SIZE, SKY_SIZE);
        ASSERT_TRUE(m_device);
    }
    void TearDown() override {
        if (m_env) EnvDestroy(m_env);
        if (m_device) HandleClose(m_device);
        GrTestResetTransforms();
    }
    // The frame seen from the origin toward target, its read-back kept as a BMP where the OpenGL ES tests keep theirs.
    std::vector<uint32_t> Draw(const Vec3& target, const Vec3& up, const char* name) {
        TArray<HGrModel> models;
        EnvGetSkyModels(m_env, {0, 0, 0}, &models);
        // A quarter turn wide, the far plane beyond the sun.
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, GrRect{-40000, -40000, 40000, 40000}, 40000);
        GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, 0}, target, up);
        for (unsigned i = 0; i < models.Count(); ++i)
            GrModelSetFrustum(models[i]);
        const uint32_t black = 0;
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
        GrDeviceRenderModels(m_device, models.Ptr(), models.Count(), 0);
        GrDeviceFlush(m_device);
        models.Free();
        std::vector<uint32_t> pixels(SKY_SIZE * SKY_SIZE);
        const unsigned size[2] = {SKY_SIZE, SKY_SIZE};
        EXPECT_TRUE(GrDeviceReadBackBuffer(m_device, GR_FORMAT_ARGB8888, size, pixels.data()));
        GlPixels shown;
        shown.width = shown.height = SKY_SIZE;
        shown.pitch = 4 * SKY_SIZE;
        for (uint32_t argb : pixels)
            shown.bytes.insert(shown.bytes.end(),
                               {(uint8_t)(argb >> 16), (uint8_t)(argb >> 8), (uint8_t)argb, (uint8_t)(argb >> 24)});
        GlWriteBmp(std::string(name) + ".bmp", shown);
        return pixels;
    }
    static void ExpectColor(uint32_t pixel, Rgb expected, const char* what) {
        EXPECT_NEAR((float)(pixel >> 16 & 0xFF), expected.r, 2.5f) << what << " red";
        EXPECT_NEAR((float)(pixel >> 8 & 0xFF), expected.g, 2.5f) << what << " green";
        EXPECT_NEAR((float)(pixel & 0xFF), expected.b, 2.5f) << what << " blue";
    }

    HGrDevice m_device = nullptr;
    Environment* m_env = nullptr;
};

TEST_F(EnvSkyGl, TwoSkiesASunAndTheCloudLayer) {
    std::u16string names;
    const uint32_t files[6] = {0xFF204080, 0x00000000, 0xFF804020, 0x00000000, 0xFFFFFFFF, 0x80FFFFFF};
    for (unsigned i = 0; i < 6; ++i)
        names += WriteSolid("env" + std::to_string(i) + ".dds", files[i]) + u'\0';
    std::vector<uint8_t> chunk = EnvSkyChunk();
    m_env = EnvImport(SKY_RECT, (unsigned)chunk.size(), chunk.data(), names.c_str(), nullptr, nullptr);
    ASSERT_TRUE(m_env);
    // 100 from the local record's centre: weights 0.75 (local) and 0.25 (global).
    EnvUpdate(m_env, nullptr, 0.1f, {1100, 1000, 0}, {1, 0, 0});
    ASSERT_EQ(m_env->sky.m_useShaders, 1u) << "the device runs programs";
    ASSERT_EQ(m_env->skySelect.Count(), 2u);
    ASSERT_TRUE(m_env->sky.sun);
    ASSERT_TRUE(m_env->clouds.models[0]);
    const Rgb sky = {0.75f * 0x80 + 0.25f * 0x20, 0x40, 0.75f * 0x20 + 0.25f * 0x80};

    // Just above the horizon away from the sun only the dome's wall shows: the cloud disc ends 3.3 degrees up.
    auto at = [](const std::vector<uint32_t>& pixels, unsigned row) { return pixels[row * SKY_SIZE + SKY_SIZE / 2]; };
    std::vector<uint32_t> away = Draw({1, 0, 0}, {0, 0, -1}, "EnvSkyGlHorizon");
    ExpectColor(at(away, SKY_SIZE / 2 - 1), sky, "the two skies blended 3 : 1");
    EXPECT_EQ(at(away, SKY_SIZE / 2) & 0xFFFFFF, 0u) << "no dome below the horizon";
    // The light lies along +x, so the sun stands on the horizon at -x, over the dome and below it.
    std::vector<uint32_t> sun = Draw({-1, 0, 0}, {0, 0, -1}, "EnvSkyGlSun");
    for (unsigned row : {SKY_SIZE / 2 - 3, SKY_SIZE / 2 + 3})
        ExpectColor(at(sun, row), {255, 255, 255}, "the sun");
    // Overhead the cloud layer covers the sky: the texture's alpha by the opacity's 254.
    std::vector<uint32_t> up = Draw({0, 0, -1}, {1, 0, 0}, "EnvSkyGlClouds");
    const float a = 128 / 255.0f * 254 / 255.0f;
    ExpectColor(at(up, SKY_SIZE / 2), {a * 255 + (1 - a) * sky.r, a * 255 + (1 - a) * sky.g, a * 255 + (1 - a) * sky.b},
                "the clouds");
}

} // namespace
