// The embedded layer programs drawn by the OpenGL ES 3 back end on Mesa (llvmpipe) through the graphics core: a
// quad of one vertex colour under solid textures, read back from the back buffer and compared with what each
// program computes. Each read-back is written into the working folder (the build folder under ctest).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Model/ModelMaterialLocal.h"
#include "ModelTestMaterials.h"
#include "Platform/Window/Wnd.h"

using namespace IModelMaterial;

namespace {

constexpr unsigned SIZE = 16;

struct Vertex {
    float position[3];
    uint32_t diffuse;
    float uv[3][2];
};

// A colour as four channels 0..1: red, green, blue, alpha.
struct Rgba {
    float c[4];
};
Rgba Channels(uint32_t argb) {
    return {{(argb >> 16 & 0xFF) / 255.0f, (argb >> 8 & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f, (argb >> 24) / 255.0f}};
}
float Sat(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

class ModelMaterialGlTest : public testing::Test {
protected:
    void SetUp() override {
        WndUseHeadless();
        GrTestResetTransforms();
        m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        ASSERT_TRUE(m_device);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, SIZE);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, SIZE);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        ModelTexInitialize();
    }
    void TearDown() override {
        for (HGrTexture texture : m_textures)
            HandleClose(texture);
        ModelTexShutdown();
        ModelSetMaterialMode(0);
        if (m_device) HandleClose(m_device);
        GrTestResetTransforms();
    }
    HGrTexture Solid(uint32_t color) {
        uint32_t texels[16];
        std::fill(texels, texels + 16, color);
        uint8_t* level = (uint8_t*)texels;
        m_textures.push_back(GrTextureCreate(&level, GR_FORMAT_ARGB8888, {4, 4}, 1, GR_TEXTURE_NO_MIP_LEVELS));
        return m_textures.back();
    }
    // The quad over the whole target in the material, the model's colour and constants given; the centre pixel.
    uint32_t Draw(HGrMaterial material, uint32_t diffuse, uint32_t modelColor, const std::string& name,
                  const char* constant = nullptr, const float* value = nullptr) {
        Vertex vertices[4] = {{{-1, -1, 0.5f}, diffuse, {}},
                              {{-1, 1, 0.5f}, diffuse, {}},
                              {{1, -1, 0.5f}, diffuse, {}},
                              {{1, 1, 0.5f}, diffuse, {}}};
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        HGrGeoset geoset =
            GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(3), vertices, 6, indices, 0);
        HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, &modelColor);
        HandleClose(geoset);
        if (constant) GrModelSetSubmodelConstant(model, 0, GrMaterialConstantRegister(constant), value);
        for (unsigned stack : {2u, 1u, 0u})
            GrTransformLoadIdentity(stack);
        GrModelSetTransform(model, 0);
        GrModelSetFrustum(model);
        const uint32_t black = 0;
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
        GrDeviceRenderModels(m_device, &model, 1, 0);
        GrDeviceFlush(m_device);
        std::vector<uint32_t> pixels(SIZE * SIZE);
        const unsigned size[2] = {SIZE, SIZE};
        EXPECT_TRUE(GrDeviceReadBackBuffer(m_device, GR_FORMAT_ARGB8888, size, pixels.data()));
        GrTestWriteBmp(name, pixels, SIZE, SIZE);
        HandleClose(model);
        return pixels[SIZE / 2 * SIZE + SIZE / 2];
    }
    // Each colour channel within 2 of the colour, blended over black by its alpha when it is translucent.
    static void ExpectPixel(uint32_t pixel, Rgba expected, bool blended) {
        for (unsigned i = 0; i < 3; ++i) {
            float value = Sat(expected.c[i]) * (blended ? Sat(expected.c[3]) : 1.0f);
            int want = (int)(value * 255.0f + 0.5f), got = (int)(pixel >> (16 - 8 * i) & 0xFF);
            EXPECT_NEAR(got, want, 2) << "channel " << i;
        }
    }

    HGrDevice m_device = nullptr;
    std::vector<HGrTexture> m_textures;
};

} // namespace

TEST_F(ModelMaterialGlTest, EmbeddedLayerProgramsDrawWhatTheyCompute) {
    const uint32_t T0 = 0xC0804020, T1 = 0xE02040FF, T2 = 0xFF9060C0, VC = 0xFF806040, MODEL = 0x80FFFFFF;
    struct Case {
        const char* name;
        unsigned mode, layers, sort;
        bool translucent, blended;
    };
    const Case cases[] = {
        {"ModelLayer2Opaque", 0, 2, 2, false, false},        {"ModelLayer2OpaqueBright", 1, 2, 2, false, false},
        {"ModelLayer2Blended", 0, 2, 11, false, true},       {"ModelLayer2BlendedBright", 1, 2, 2, true, true},
        {"ModelLayer3BlendedBright", 1, 3, 15, false, true},
    };
    const Rgba t0 = Channels(T0), t1 = Channels(T1), t2 = Channels(T2), vc = Channels(VC), model = Channels(MODEL);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelSetMaterialMode(c.mode);
        Layers layers = {};
        layers.count = c.layers;
        const HGrTexture textures[3] = {Solid(T0), Solid(T1), Solid(T2)};
        for (unsigned i = 0; i < c.layers; ++i) {
            layers.textures[i] = textures[i];
            layers.ops[i] = i == 2 ? 14 : 0;
            layers.indices[i] = -1;
        }
        HGrMaterial material = ModelMaterialProgrammed(layers, 0x80, c.sort, false, c.translucent);
        ASSERT_TRUE(material);
        uint32_t pixel = Draw(material, VC, MODEL, c.name);
        HandleClose(material);

        // The table: t0 under the vertex colour (twice it in mode 1), plus t1 by w = sat(2 t0.a - 1), the three-layer
        // colour twice t2 times that; blended opacity sat(2 t0.a) times the model's.
        Rgba expected;
        float w = Sat(2 * t0.c[3] - 1);
        for (unsigned i = 0; i < 3; ++i) {
            expected.c[i] = (c.mode ? 2.0f : 1.0f) * t0.c[i] * vc.c[i] + t1.c[i] * w;
            if (c.layers == 3) expected.c[i] *= 2 * t2.c[i];
        }
        expected.c[3] = c.blended ? Sat(2 * t0.c[3]) * model.c[3] : 1.0f;
        ExpectPixel(pixel, expected, c.blended);
    }
}

TEST_F(ModelMaterialGlTest, GlowProgramDrawsWhatItComputes) {
    const uint32_t T0 = 0xFF2080C0, T1 = 0xE0804020, VC = 0xFF406080;
    const float constColor[4] = {1, 1, 1, 0.5f};
    const HGrTexture textures[2] = {Solid(T0), Solid(T1)};
    HGrMaterial material =
        GrMaterialCreateFromData(sizeof AMAT_MODEL_GLOW_TEST, AMAT_MODEL_GLOW_TEST, 2, textures, 0, nullptr, 0x80);
    uint32_t pixel = Draw(material, VC, 0xFFFFFFFF, "ModelGlow", "grConstColor", constColor);
    HandleClose(material);
    // The layers swapped: t1 under the vertex colour, plus t0 by u = sat(2 t1.a - 1); opacity sat(2 t1.a) times the
    // constant colour's.
    const Rgba t0 = Channels(T0), t1 = Channels(T1), vc = Channels(VC);
    Rgba expected;
    float u = Sat(2 * t1.c[3] - 1);
    for (unsigned i = 0; i < 3; ++i)
        expected.c[i] = t0.c[i] * u + t1.c[i] * vc.c[i];
    expected.c[3] = Sat(2 * t1.c[3]) * constColor[3];
    ExpectPixel(pixel, expected, true);
}
