// The sky as OpenGL ES draws it: the dome's built-in materials read back from a headless Mesa device.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestGlDevice.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Map/Env/EnvLocal.h"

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

// A chunk whose global sky names texture 0 as its ramp and texture 1 as its clouds, with no haze height.
std::vector<uint8_t> SkyChunk() {
    const unsigned bytes[ENV_GROUPS] = {10, 6, 19, 8, 2, 16, 57, 4};
    std::vector<uint8_t> out;
    auto u16 = [&out](unsigned v) { out.insert(out.end(), {(uint8_t)v, (uint8_t)(v >> 8)}); };
    auto u32 = [&out](uint32_t v) {
        for (unsigned i = 0; i < 4; ++i)
            out.push_back((uint8_t)(v >> 8 * i));
    };
    u32(ENV_SIGNATURE), u32(0x00010010);
    for (unsigned g = 0; g < ENV_GROUPS; ++g) {
        std::vector<uint8_t> entry(bytes[g], 0);
        if (g == 0 || g == 4) entry[bytes[g] - 2] = entry[bytes[g] - 1] = 0xFF;
        if (g == 5) entry = {0, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x80, 0, 0x80, 0, 0};
        if (g == 6) entry[53] = entry[54] = entry[55] = entry[56] = 0xFF;
        if (g == 2) entry[7] = 100;
        out.push_back((uint8_t)g);
        u16(1);
        out.insert(out.end(), entry.begin(), entry.end());
    }
    out.push_back(8);
    out.insert(out.end(), 17, 0);
    out.push_back(9), u16(0);
    out.push_back(11), u16(0);
    out.push_back(255);
    return out;
}

TEST(EnvSkyGl, TheDomeShowsTheRampUnderItsClouds) {
    GrTestResetTransforms();
    HGrDevice device = GrTestCreateGlDevice(SKY_SIZE, SKY_SIZE);
    ASSERT_TRUE(device);
    std::u16string names = WriteSolid("ramp.dds", 0xFF204080) + u'\0' + WriteSolid("clouds.dds", 0x80FFFFFF) + u'\0';
    std::vector<uint8_t> chunk = SkyChunk();
    Environment* env = EnvImport(SKY_RECT, (unsigned)chunk.size(), chunk.data(), names.c_str(), nullptr, nullptr);
    ASSERT_TRUE(env);
    EnvUpdate(env, nullptr, 0.1f, {0, 0, 0}, {1, 0, 0});
    ASSERT_EQ(env->sky.m_useShaders, 1u) << "the device runs programs";

    TArray<HGrModel> models;
    EnvGetSkyModels(env, {0, 0, 0}, &models);
    ASSERT_EQ(models.Count(), 1u);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, GrRect{-100, -100, 100, 100}, 100);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, 0}, {0, 0, -1}, {1, 0, 0}); // up into the cap
    for (unsigned i = 0; i < models.Count(); ++i)
        GrModelSetFrustum(models[i]);
    const uint32_t black = 0;
    GrDeviceClear(device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
    GrDeviceRenderModels(device, models.Ptr(), models.Count(), 0);
    GrDeviceFlush(device);
    std::vector<uint32_t> pixels(SKY_SIZE * SKY_SIZE);
    const unsigned size[2] = {SKY_SIZE, SKY_SIZE};
    ASSERT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB8888, size, pixels.data()));
    uint32_t centre = pixels[SKY_SIZE / 2 * SKY_SIZE + SKY_SIZE / 2];
    // Clouds of alpha a = 128/255 over the ramp: a x 255 + (1 - a) x ramp, channel by channel.
    const float a = 128 / 255.0f;
    const unsigned ramp[3] = {0x20, 0x40, 0x80};
    for (unsigned c = 0; c < 3; ++c) {
        float expected = a * 255 + (1 - a) * ramp[c];
        EXPECT_NEAR((float)(centre >> (16 - 8 * c) & 0xFF), expected, 2.5f) << "channel " << c;
    }
    models.Free();
    EnvDestroy(env);
    HandleClose(device);
    GrTestResetTransforms();
}

} // namespace
