// The pass materials drawn by the OpenGL ES 3 back end on Mesa (llvmpipe) through the graphics core: a fixture
// image is drawn into a render target as the scene, the passes run as the chain runs them, and the back buffer is
// read back, written into the working folder (the build folder under ctest) and compared with a golden image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Services/PostProc/PostProcInt.h"
#include "Engine/Services/PostProc/PostProcMaterial.h"
#include "Platform/Window/Wnd.h"
#include "PostProcTestMaterials.h"

namespace {

constexpr unsigned SIZE = 64, QUARTER = SIZE / 4, HALF = SIZE / 2;

// Packed 0x00RRGGBB pixels, rows top down.
struct Pixels {
    unsigned width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(unsigned x, unsigned y) const { return pixels[y * width + x] & 0xFFFFFF; }
    unsigned Channel(unsigned x, unsigned y, unsigned shift) const { return At(x, y) >> shift & 0xFF; }
};

void Put16(std::vector<uint8_t>& out, unsigned at, uint32_t value) {
    out[at] = (uint8_t)value;
    out[at + 1] = (uint8_t)(value >> 8);
}
void Put32(std::vector<uint8_t>& out, unsigned at, uint32_t value) {
    Put16(out, at, value & 0xFFFF);
    Put16(out, at + 2, value >> 16);
}
uint32_t Get32(const std::vector<uint8_t>& in, unsigned at) {
    return (uint32_t)in[at] | (uint32_t)in[at + 1] << 8 | (uint32_t)in[at + 2] << 16 | (uint32_t)in[at + 3] << 24;
}

// A 24-bit BMP, rows bottom up as the format has them.
void WriteBmp(const std::string& path, const Pixels& picture) {
    unsigned pitch = (picture.width * 3 + 3) & ~3u;
    std::vector<uint8_t> file(54 + pitch * picture.height);
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, (uint32_t)file.size());
    Put32(file, 10, 54);
    Put32(file, 14, 40);
    Put32(file, 18, picture.width);
    Put32(file, 22, picture.height);
    Put16(file, 26, 1);
    Put16(file, 28, 24);
    for (unsigned y = 0; y < picture.height; ++y)
        for (unsigned x = 0; x < picture.width; ++x) {
            uint8_t* p = &file[54 + (picture.height - 1 - y) * pitch + 3 * x];
            uint32_t pixel = picture.At(x, y);
            p[0] = (uint8_t)pixel;
            p[1] = (uint8_t)(pixel >> 8);
            p[2] = (uint8_t)(pixel >> 16);
        }
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(file.data(), 1, file.size(), f);
        fclose(f);
    }
}

// Reads what WriteBmp writes; an empty picture when the file is not one.
Pixels ReadBmp(const std::string& path) {
    Pixels picture;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return picture;
    std::vector<uint8_t> file;
    uint8_t buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;)
        file.insert(file.end(), buffer, buffer + n);
    fclose(f);
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M' || file[28] != 24) return picture;
    unsigned width = Get32(file, 18), height = Get32(file, 22), pitch = (width * 3 + 3) & ~3u;
    if (file.size() < 54 + (size_t)pitch * height) return picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize((size_t)width * height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const uint8_t* p = &file[54 + (height - 1 - y) * pitch + 3 * x];
            picture.pixels[y * width + x] = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
        }
    return picture;
}

// The fixture scene: a dark gradient with a white block (what blooms), saturated red, green and blue patches (what
// the grade moves), a grid of grey lines (what the distortion bends) and a hard diagonal edge (what FXAA smooths).
std::vector<uint32_t> FixtureImage() {
    std::vector<uint32_t> image(SIZE * SIZE);
    for (unsigned y = 0; y < SIZE; ++y)
        for (unsigned x = 0; x < SIZE; ++x) {
            uint32_t r = 16 + x, g = 24 + y / 2, b = 56;
            if (x % 16 == 8 || y % 16 == 8) r = g = b = 128;
            if (x >= 6 && x < 18 && y >= 6 && y < 18) r = g = b = 255;
            if (x >= 40 && x < 56 && y >= 6 && y < 14) r = 230, g = 30, b = 30;
            if (x >= 40 && x < 56 && y >= 14 && y < 22) r = 30, g = 200, b = 40;
            if (x >= 40 && x < 56 && y >= 22 && y < 30) r = 40, g = 60, b = 220;
            // Below the line from (8, 60) to (56, 36), two pixels down for each one across.
            if (x >= 8 && x < 56 && y >= 36 && y < 62 && 2 * (y - 36) >= 56 - x) r = g = b = 240;
            image[y * SIZE + x] = 0xFF000000 | r << 16 | g << 8 | b;
        }
    return image;
}

class PostProcPassGlTest : public testing::Test {
protected:
    PostProcPassGlTest() {
        WndUseHeadless();
        GrTestResetTransforms();
        m_log = LogQueueCreate(0);
    }
    ~PostProcPassGlTest() override {
        for (HGrModel model : m_models)
            HandleClose(model);
        for (HGrTexture texture : m_textures)
            HandleClose(texture);
        if (m_quad) HandleClose(m_quad);
        if (m_grid) HandleClose(m_grid);
        if (m_device) HandleClose(m_device);
        LogQueueDestroy(m_log);
        GrTestResetTransforms();
    }
    void SetUp() override {
        m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        ASSERT_TRUE(m_device);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, SIZE);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, SIZE);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        const float quad[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
        const uint16_t quadIndices[] = {0, 1, 2, 2, 1, 3};
        m_quad = GrGeosetCreate(4, GR_FVF_POSITION, quad, 6, quadIndices, 0);
        std::vector<float> grid;
        std::vector<uint16_t> gridIndices;
        for (unsigned r = 0; r < 40; ++r)
            for (unsigned c = 0; c < 40; ++c)
                grid.insert(grid.end(), {(float)c / 39, (float)r / 39, 0});
        for (unsigned r = 0; r < 39; ++r)
            for (unsigned c = 0; c < 39; ++c) {
                uint16_t a = (uint16_t)(r * 40 + c);
                gridIndices.insert(gridIndices.end(), {a, (uint16_t)(a + 1), (uint16_t)(a + 40), (uint16_t)(a + 40),
                                                       (uint16_t)(a + 1), (uint16_t)(a + 41)});
            }
        m_grid =
            GrGeosetCreate(1600, GR_FVF_POSITION, grid.data(), (unsigned)gridIndices.size(), gridIndices.data(), 0);
        m_scene = Picture(FixtureImage(), &m_fixture);
    }

    // A render target of the fixture's size holding the image, as a scene surface does; the image's texture too.
    HGrTexture Picture(std::vector<uint32_t> image, HGrTexture* texture = nullptr) {
        uint8_t* level = (uint8_t*)image.data();
        HGrTexture source =
            Keep(GrTextureCreate(&level, GR_FORMAT_ARGB8888, {SIZE, SIZE}, 1, GR_TEXTURE_NO_MIP_LEVELS));
        HGrTexture target = Target(SIZE, SIZE);
        Draw(AMAT_POST_TEST_SCENE, sizeof AMAT_POST_TEST_SCENE, {source}, target);
        if (texture) *texture = source;
        return target;
    }

    HGrTexture Keep(HGrTexture texture) {
        m_textures.push_back(texture);
        return texture;
    }
    HGrTexture Target(unsigned width, unsigned height) {
        return Keep(GrTextureCreateRenderTargetEx({width, height}, GR_FORMAT_XRGB8888, true));
    }
    void Set(const char* name, float x, float y = 0, float z = 0, float w = 0) {
        const float value[4] = {x, y, z, w};
        GrDeviceSetConstant(m_device, GrMaterialConstantRegister(name), value);
    }
    // texel(s) of a size.
    void SetTexel(const char* name, unsigned width, unsigned height) { Set(name, 1.0f / width, 1.0f / height); }

    // One full-screen draw of a material file over the textures into the target (null: the back buffer), as the
    // chain draws a pass.
    // A viewport other than the whole target is set once the target is bound, which resets it.
    void Draw(const uint8_t* data, unsigned size, std::vector<HGrTexture> textures, HGrTexture target,
              bool grid = false, const GrViewport* viewport = nullptr) {
        HGrMaterial material =
            GrMaterialCreateFromData(size, data, (unsigned)textures.size(), textures.data(), 0, nullptr, 992);
        HGrGeoset geoset = grid ? m_grid : m_quad;
        HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        HandleClose(material);
        m_models.push_back(model);
        for (unsigned stack : {2u, 1u, 0u})
            GrTransformLoadIdentity(stack);
        GrModelSetTransform(model, 0);
        GrModelSetFrustum(model);
        GrDeviceFlush(m_device);
        GrDeviceSetRenderTarget(m_device, target, !target, nullptr);
        if (viewport) GrDeviceSetViewport(m_device, *viewport);
        GrDeviceRenderModels(m_device, &model, 1, GR_RENDER_KEEP_SORT_KEYS);
        GrDeviceFlush(m_device);
        if (viewport) GrDeviceSetViewport(m_device, {0, 0, 1, 1});
    }
    void Pass(unsigned id, std::vector<HGrTexture> textures, HGrTexture target, bool grid = false,
              const GrViewport* viewport = nullptr) {
        unsigned size = 0;
        const void* data = PostProcGetMaterialData(id, &size);
        Draw((const uint8_t*)data, size, textures, target, grid, viewport);
    }
    void Copy(HGrTexture source, unsigned width, unsigned height, HGrTexture target) {
        SetTexel("ScreenDimsInv", width, height);
        Pass(POST_MATERIAL_COPY, {source}, target);
    }

    Pixels ReadBack(const std::string& name) {
        Pixels picture;
        picture.width = picture.height = SIZE;
        picture.pixels.resize(SIZE * SIZE);
        const unsigned size[2] = {SIZE, SIZE};
        EXPECT_TRUE(GrDeviceReadBackBuffer(m_device, GR_FORMAT_ARGB8888, size, picture.pixels.data()));
        WriteBmp(name + ".bmp", picture);
        return picture;
    }

    // Every channel of every pixel within tolerance of the golden image of the name.
    void ExpectGolden(const std::string& name, const Pixels& picture) {
        constexpr int TOLERANCE = 6;
        Pixels golden = ReadBmp(std::string(POST_GOLDEN_DIR) + "/" + name + ".bmp");
        ASSERT_EQ(golden.width, picture.width) << name << ": no golden image; the read-back is " << name << ".bmp";
        ASSERT_EQ(golden.height, picture.height);
        unsigned wrong = 0;
        for (unsigned y = 0; y < SIZE; ++y)
            for (unsigned x = 0; x < SIZE; ++x)
                for (unsigned shift : {0u, 8u, 16u}) {
                    int d = (int)picture.Channel(x, y, shift) - (int)golden.Channel(x, y, shift);
                    if (std::abs(d) > TOLERANCE && wrong++ < 8)
                        ADD_FAILURE() << name << " (" << x << ", " << y << ") channel " << shift / 8 << ": "
                                      << picture.Channel(x, y, shift) << " for " << golden.Channel(x, y, shift);
                }
        EXPECT_EQ(wrong, 0u) << name;
    }

    // The plain bloom chain: bright pass into a quarter, two rounds of horizontal and vertical blur.
    HGrTexture Bloom() {
        HGrTexture q4 = Target(QUARTER, QUARTER), q5 = Target(QUARTER, QUARTER);
        SetTexel("ScreenDimsInv", SIZE, SIZE);
        Pass(POST_MATERIAL_BRIGHT_PASS, {m_scene}, q4);
        for (unsigned round = 0; round < 2; ++round) {
            Set("BlurParams", 1.0f / QUARTER, 1.0f / QUARTER, 0, 1);
            Pass(POST_MATERIAL_BLUR_H, {q4}, q5);
            Pass(POST_MATERIAL_BLUR_V, {q5}, q4);
        }
        return q4;
    }
    void CompositeConstants(float intensity, float saturation, float tintAmount, const float tint[3]) {
        SetTexel("ScreenDimsInv", SIZE, SIZE);
        SetTexel("BloomDimsInv", QUARTER, QUARTER);
        float k = intensity * 0.98f + 0.008f, q = saturation * 0.98f + 0.008f;
        Set("BloomAmount", k, k, k, k);
        Set("PostProcSaturation", q, q, q, q);
        Set("PostProcTintColor", tint[0], tint[1], tint[2], tintAmount);
        Set("PostProcTintColorComp", 1 - tint[0], 1 - tint[1], 1 - tint[2], tintAmount);
        Set("Levels", 0, 1, 1, 0);
        Set("PostProcRange", 0, 1, 0, 0);
    }

    // One frame of the fixture through PostProcRender with the effects asked for, bloom 0.8 and a warm grade; the
    // shader model 3.0 effects, when asked, must be on.
    Pixels ChainFrame(uint32_t effects, const std::string& name) {
        PostProcReset();
        PostProcSetEffects(effects);
        EXPECT_EQ(PostProcIsConfigured(), true);
        const uint32_t sm3 = POST_EFFECT_BLOOM_HD | POST_EFFECT_FXAA | POST_EFFECT_OCCLUSION;
        EXPECT_EQ(IPostProc::g_state.enabledMask & sm3, effects & sm3);
        HGrMaterial material =
            GrMaterialCreateFromData(sizeof AMAT_POST_TEST_SCENE, AMAT_POST_TEST_SCENE, 1, &m_fixture, 0, nullptr, 992);
        HGrModel model = GrModelCreate(1, &m_quad, &material, nullptr, nullptr);
        HandleClose(material);
        m_models.push_back(model);
        for (unsigned stack : {2u, 1u, 0u})
            GrTransformLoadIdentity(stack);
        GrModelSetTransform(model, 0);
        GrModelSetFrustum(model);
        TArray<HGrModel> scene;
        scene.Add(model);
        const uint32_t tint = 0xFFFF9933, black = 0xFF000000;
        PostProcSetBloom(0.8f, false);
        PostProcSetColorBase(0.5f, &tint, 0.4f);
        PostProcUpdate(0.016f);
        PostProcRender(&scene, nullptr, true, &black);
        scene.Free();
        Pixels picture = ReadBack(name);
        PostProcReset();
        return picture;
    }

    HGrDevice m_device = nullptr;
    HGrGeoset m_quad = nullptr, m_grid = nullptr;
    HGrTexture m_fixture = nullptr, m_scene = nullptr;
    std::vector<HGrTexture> m_textures;
    std::vector<HGrModel> m_models;
    LogQueue* m_log = nullptr;
};

} // namespace

// The scene copied to the back buffer is the fixture, texel for texel: the passes read rendered textures at their
// texel centres.
TEST_F(PostProcPassGlTest, CopyIsExact) {
    Copy(m_scene, SIZE, SIZE, nullptr);
    Pixels picture = ReadBack("PostProcCopy");
    std::vector<uint32_t> image = FixtureImage();
    for (unsigned y = 0; y < SIZE; ++y)
        for (unsigned x = 0; x < SIZE; ++x)
            ASSERT_EQ(picture.At(x, y), image[y * SIZE + x] & 0xFFFFFF) << x << ", " << y;
}

// Every pass material builds and draws on the back end: nothing comes out magenta, and nothing is logged as
// failing to compile or link.
TEST_F(PostProcPassGlTest, EveryMaterialDraws) {
    HGrTexture other = Target(SIZE, SIZE);
    Copy(m_scene, SIZE, SIZE, other);
    SetTexel("ScreenDimsInv", SIZE, SIZE);
    SetTexel("BloomDimsInv", SIZE, SIZE);
    Set("BlurParams", 1.0f / SIZE, 1.0f / SIZE, 0, 1);
    Set("ScreenViewport", 0, 0, 1, 1);
    Set("MotionBlur", 0, 1, 0, 1);
    Set("TransferAmount", 0, 0, 0, 0);
    Set("SsaoParams", 40, 15 * 3.14159265f / 180, 0.9f, 0);
    for (unsigned row = 0; row < 4; ++row) {
        float identity[4] = {};
        identity[row] = 1;
        const char* name[] = {"ProjInv0", "ProjInv1", "ProjInv2", "ProjInv3"};
        Set(name[row], identity[0], identity[1], identity[2], identity[3]);
    }
    Set("ProjScale", 1, 1, 0, 1);
    for (unsigned id = 0; id < POST_MATERIALS; ++id) {
        Pass(id, {m_scene, other}, nullptr, id == POST_MATERIAL_BLOOM_DISTORT);
        Pixels picture = ReadBack("PostProcMaterial" + std::to_string(id));
        EXPECT_NE(picture.At(SIZE / 2, SIZE / 2), 0xFF00FFu) << id;
    }
    unsigned type;
    while (const char16_t* text = LogQueueGet(m_log, &type)) {
        std::string line;
        for (; *text; ++text)
            line += (char)*text;
        EXPECT_EQ(line.find("compile"), std::string::npos) << line;
        EXPECT_EQ(line.find("link"), std::string::npos) << line;
    }
}

TEST_F(PostProcPassGlTest, Bloom) {
    HGrTexture bloom = Bloom();
    const float white[3] = {1, 1, 1};
    CompositeConstants(1.0f, 1.0f, 0, white);
    Pass(POST_MATERIAL_BLOOM_ADD, {m_scene, bloom}, nullptr);
    ExpectGolden("PostProcBloom", ReadBack("PostProcBloom"));
}

TEST_F(PostProcPassGlTest, ColourGrade) {
    HGrTexture bloom = Bloom();
    const float tint[3] = {1.0f, 0.6f, 0.2f};
    CompositeConstants(0, 0.3f, 0.6f, tint);
    Pass(POST_MATERIAL_BLOOM_TINT, {m_scene, bloom}, nullptr);
    ExpectGolden("PostProcGrade", ReadBack("PostProcGrade"));
}

// The colour pass's levels (black point, white point, gamma) and then its output range map each channel of the
// scene; at rest they leave it as it is.
TEST_F(PostProcPassGlTest, LevelsAndRange) {
    const std::vector<uint32_t> image = FixtureImage();
    const float white[3] = {1, 1, 1};
    const struct {
        float levels[3];
        float range[2];
    } cases[] = {{{0, 1, 1}, {0, 1}}, {{0.2f, 0.7f, 2}, {0.1f, 0.8f}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels[0]);
        CompositeConstants(0, 1, 0, white);
        Set("BloomAmount", 0, 0, 0, 0);
        Set("Levels", c.levels[0], 1 / (c.levels[1] - c.levels[0]), 1 / c.levels[2], 0);
        Set("PostProcRange", c.range[0], c.range[1] - c.range[0], 0, 0);
        Pass(POST_MATERIAL_BLOOM_TINT, {m_scene, m_scene}, nullptr);
        const Pixels picture = ReadBack("PostProcLevels");
        for (unsigned y = 0; y < SIZE; y += 5) {
            for (unsigned x = 0; x < SIZE; x += 5) {
                for (unsigned shift : {0u, 8u, 16u}) {
                    const float in = (float)(image[y * SIZE + x] >> shift & 0xFF) / 255;
                    const float t = std::clamp((in - c.levels[0]) / (c.levels[1] - c.levels[0]), 0.0f, 1.0f);
                    const float out = c.range[0] + (c.range[1] - c.range[0]) * std::pow(t, 1 / c.levels[2]);
                    // The saturation of 1 still moves a channel a little toward the luminance.
                    ASSERT_NEAR((float)picture.Channel(x, y, shift), out * 255, 4.0f) << x << ", " << y << " " << shift;
                }
            }
        }
    }
}

TEST_F(PostProcPassGlTest, Distortion) {
    HGrTexture bloom = Bloom();
    const float white[3] = {1, 1, 1};
    CompositeConstants(0, 1.0f, 0, white);
    Set("DistortAFT", 0.04f, 3 * 3.14159265f, 0.7f, 0);
    Pass(POST_MATERIAL_BLOOM_DISTORT, {m_scene, bloom}, nullptr, true);
    ExpectGolden("PostProcDistortion", ReadBack("PostProcDistortion"));
}

// The whole chain on this device (bloom, overlay, motion blur and colour grade: it offers no shader model 3.0, so
// no HD bloom, FXAA or occlusion) over a scene model of the fixture image, at rest on its base bloom and grade.
TEST_F(PostProcPassGlTest, ChainOfBloomAndGrade) {
    // The plain chain: bloom and grade without the shader model 3.0 effects.
    ExpectGolden("PostProcChain",
                 ChainFrame(POST_EFFECT_BLOOM | POST_EFFECT_OVERLAY | POST_EFFECT_MOTION_BLUR | POST_EFFECT_COLOR,
                            "PostProcChain"));
}

// The HD bloom filters read only the region they are given, from the bottom left of the source, and write the
// bottom left of the target through the viewport: a green quarter of a red picture, downsampled over that quarter
// into a half-size target cleared blue, is green in the target's bottom-left quarter (edges too, as every tap is
// clamped into the region) and blue elsewhere; upsampled back over that quarter into a full half-size target it
// is green throughout. The luminance variant scales green by 0.587.
TEST_F(PostProcPassGlTest, HdFiltersKeepToTheirRegions) {
    std::vector<uint32_t> image(SIZE * SIZE, 0xFFFF0000);
    for (unsigned y = HALF; y < SIZE; ++y)
        for (unsigned x = 0; x < HALF; ++x)
            image[y * SIZE + x] = 0xFF00FF00;
    HGrTexture source = Picture(image);
    struct Case {
        unsigned down, up;
        unsigned green;
    };
    const Case cases[] = {{POST_MATERIAL_DOWNSAMPLE, POST_MATERIAL_UPSAMPLE, 255},
                          {POST_MATERIAL_DOWNSAMPLE_LUMINANCE, POST_MATERIAL_UPSAMPLE_LUMINANCE, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.down);
        const uint32_t blue = 0xFF0000FF;
        HGrTexture half = Target(HALF, HALF), back = Target(HALF, HALF);
        for (HGrTexture target : {half, back}) {
            GrDeviceFlush(m_device);
            GrDeviceSetRenderTarget(m_device, target, false, nullptr);
            GrDeviceClear(m_device, 1, &blue);
            GrDeviceFlush(m_device);
        }
        // The region HALF x HALF of the source; the target's viewport half of that again.
        Set("ScreenViewport", 0, 1 - (float)HALF / SIZE, (float)HALF / SIZE, 1);
        SetTexel("ScreenDimsInv", SIZE, SIZE);
        const GrViewport quarter = {0, 0, (float)(HALF >> 1) / HALF, (float)(HALF >> 1) / HALF};
        Pass(c.down, {source}, half, false, &quarter);
        Copy(half, HALF, HALF, nullptr);
        Pixels down = ReadBack("PostProcDownsample" + std::to_string(c.down));
        // Away from the quarter's border, which the copy's magnification blends.
        for (unsigned y = 0; y < SIZE; ++y)
            for (unsigned x = 0; x < SIZE; ++x) {
                if ((x + 2) / 4 == HALF / 4 || (y + 2) / 4 == HALF / 4) continue;
                uint32_t expected = x < HALF && y >= HALF ? c.green << 8 : 0x0000FF;
                uint32_t pixel = down.At(x, y);
                for (unsigned shift : {0u, 8u, 16u})
                    ASSERT_NEAR((int)(pixel >> shift & 0xFF), (int)(expected >> shift & 0xFF), 2)
                        << x << ", " << y << " " << std::hex << pixel;
            }

        // Back over the quarter into the whole of another half-size target.
        Set("ScreenViewport", 0, 1 - (float)(HALF >> 1) / HALF, (float)(HALF >> 1) / HALF, 1);
        SetTexel("ScreenDimsInv", HALF, HALF);
        const GrViewport whole = {0, 0, 2.0f * (HALF >> 1) / HALF, 2.0f * (HALF >> 1) / HALF};
        Pass(c.up, {half}, back, false, &whole);
        Copy(back, HALF, HALF, nullptr);
        Pixels up = ReadBack("PostProcUpsample" + std::to_string(c.up));
        unsigned upGreen = c.up == POST_MATERIAL_UPSAMPLE ? 255 : 52; // 150 x 0.587 x 150 / 255
        for (unsigned y = 0; y < SIZE; ++y)
            for (unsigned x = 0; x < SIZE; ++x) {
                uint32_t pixel = up.At(x, y);
                ASSERT_LE(pixel & 0xFF00FF, 0x020002u) << x << ", " << y << " " << std::hex << pixel;
                ASSERT_NEAR((int)(pixel >> 8 & 0xFF), (int)upGreen, 2) << x << ", " << y;
            }
    }
}

// The occlusion over depths given in the red channel, positions straight from the screen (identity inverse
// projection, so x and y span -1 to 1 and z is the depth): a flat depth occludes nothing, and a valley whose floor
// runs down the middle column darkens its floor and leaves its flat slopes clear beyond the samples' reach.
TEST_F(PostProcPassGlTest, OcclusionDarkensOnlyCreases) {
    SetTexel("ScreenDimsInv", SIZE, SIZE);
    Set("SsaoParams", 40, 15 * 3.14159265f / 180, 0.9f, 0);
    const char* rows[] = {"ProjInv0", "ProjInv1", "ProjInv2", "ProjInv3"};
    for (unsigned row = 0; row < 4; ++row)
        Set(rows[row], row == 0, row == 1, row == 2, row == 3);
    Set("ProjScale", 1, 1, 0, 1);
    for (bool valley : {false, true}) {
        std::vector<uint32_t> depths(SIZE * SIZE);
        for (unsigned y = 0; y < SIZE; ++y)
            for (unsigned x = 0; x < SIZE; ++x) {
                unsigned depth = valley ? 255 - 6 * (unsigned)std::abs((int)x - (int)HALF) : 128;
                depths[y * SIZE + x] = 0xFF000000 | depth << 16;
            }
        Pass(POST_MATERIAL_OCCLUSION, {Picture(depths)}, nullptr);
        Pixels picture = ReadBack(valley ? "PostProcOcclusionValley" : "PostProcOcclusionFlat");
        for (unsigned y = 0; y < SIZE; ++y)
            for (unsigned x = 0; x < SIZE; ++x) {
                unsigned visible = picture.Channel(x, y, 8);
                ASSERT_EQ(picture.Channel(x, y, 0), visible);
                if (!valley || x < HALF - 20 || x > HALF + 20) {
                    ASSERT_GE(visible, 250u) << valley << " " << x << ", " << y;
                } else if (x == HALF) {
                    ASSERT_LE(visible, 215u) << x << ", " << y;
                }
            }
    }
}

// The two blended passes mix into what the target holds: the motion blur lays the previous frame over it at its
// amount's opacity, and the occlusion apply multiplies it by the amount times the visibility it reads.
TEST_F(PostProcPassGlTest, BlendedPassesMixIntoTheTarget) {
    HGrTexture blue = Picture(std::vector<uint32_t>(SIZE * SIZE, 0xFF0000FF));
    HGrTexture grey = Picture(std::vector<uint32_t>(SIZE * SIZE, 0xFF808080));
    struct Case {
        const char* name;
        unsigned material;
        HGrTexture source;
        float amount;
        float keep;   // of the target
        uint32_t add; // 0x00RRGGBB added at full weight
    };
    const Case cases[] = {
        {"motion blur", POST_MATERIAL_MOTION_BLUR, blue, 0.25f, 0.75f, 0x000040},
        {"occlusion apply", POST_MATERIAL_APPLY_OCCLUSION, grey, 1.0f, 128.0f / 255, 0},
        {"half occlusion apply", POST_MATERIAL_APPLY_OCCLUSION, grey, 0.5f, 64.0f / 255, 0},
    };
    std::vector<uint32_t> image = FixtureImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Copy(m_scene, SIZE, SIZE, nullptr);
        SetTexel("ScreenDimsInv", SIZE, SIZE);
        Set("MotionBlur", 0, 1, 0, c.amount);
        Set("TransferAmount", c.amount, c.amount, c.amount, c.amount);
        Pass(c.material, {c.source}, nullptr);
        Pixels picture = ReadBack("PostProcBlend" + std::to_string(c.material));
        for (unsigned y = 0; y < SIZE; ++y)
            for (unsigned x = 0; x < SIZE; ++x)
                for (unsigned shift : {0u, 8u, 16u}) {
                    float expected =
                        (float)(image[y * SIZE + x] >> shift & 0xFF) * c.keep + (float)(c.add >> shift & 0xFF);
                    ASSERT_NEAR((float)picture.Channel(x, y, shift), expected, 2.0f) << x << ", " << y;
                }
    }
}

TEST_F(PostProcPassGlTest, Fxaa) {
    SetTexel("ScreenDimsInv", SIZE, SIZE);
    Pass(POST_MATERIAL_FXAA, {m_scene}, nullptr);
    ExpectGolden("PostProcFxaa", ReadBack("PostProcFxaa"));
}

// The whole chain through PostProcRender with the capabilities the device reports: shader model 3.0 and depth
// textures turn on HD bloom, FXAA and occlusion by themselves, and the fixture comes out bloomed, graded and
// smoothed.
TEST_F(PostProcPassGlTest, WholeChainWithTheDevicesCapabilities) {
    ExpectGolden("PostProcRenderGl", ChainFrame(0xFFFFFFFF, "PostProcRenderGl"));
}

// Motion blur lays the previous frame over the next: a blue frame after a red one keeps some red.
TEST_F(PostProcPassGlTest, MotionBlurShowsThePreviousFrame) {
    const uint32_t colors[2] = {0xFFFF0000, 0xFF0000FF}, black = 0;
    PostProcSetEffects(POST_EFFECT_MOTION_BLUR);
    PostProcFadeIn(0.001f);
    PostProcSetMotionBlur(0.5f, 1);
    PostProcUpdate(1.0f);
    Pixels frames[2];
    for (unsigned frame = 0; frame < 2; ++frame) {
        HGrMaterial material = GrMaterialCreateColor(&colors[frame]);
        TArray<HGrModel> scene;
        scene.Add(GrModelCreateQuad(-1, -1, 1, 1, 0.5f, 1, material));
        HandleClose(material);
        for (unsigned stack : {2u, 1u, 0u})
            GrTransformLoadIdentity(stack);
        GrModelSetTransform(scene[0], 0);
        GrModelSetFrustum(scene[0]);
        m_models.push_back(scene[0]);
        PostProcRender(&scene, nullptr, true, &black);
        GrDeviceFlush(m_device);
        frames[frame] = ReadBack(frame ? "PostProcMotionBlur2" : "PostProcMotionBlur1");
        scene.Free();
    }
    unsigned red = frames[1].Channel(HALF, HALF, 16), blue = frames[1].Channel(HALF, HALF, 0);
    EXPECT_GT(red, 40u) << "the red frame shows through";
    EXPECT_GT(blue, 100u);
    EXPECT_LT(blue, 250u);
    PostProcReset();
}

// A depth texture given with the target is the one the target draws with: its clear to 1 reaches the texture,
// which a later pass reads (a texture left out of the target holds no depth and reads 0).
TEST_F(PostProcPassGlTest, TheDepthTargetIsTheGivenTexture) {
    HGrTexture color = Target(SIZE, SIZE);
    HGrTexture depth = Keep(GrTextureCreateRenderTargetEx({SIZE, SIZE}, GR_FORMAT_INTZ, true));
    const uint32_t black = 0;
    GrDeviceFlush(m_device);
    GrDeviceSetRenderTarget(m_device, color, true, depth);
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
    GrDeviceFlush(m_device);
    Copy(depth, SIZE, SIZE, nullptr);
    Pixels picture = ReadBack("PostProcDepthTarget");
    for (unsigned at : {0u, HALF, SIZE - 1})
        EXPECT_EQ(picture.Channel(at, at, 16), 255u) << at;
}
