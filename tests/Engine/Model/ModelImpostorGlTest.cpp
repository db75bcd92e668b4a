// Impostor pictures drawn by the OpenGL ES 3 back end on Mesa (llvmpipe): a model rendered into its rectangle of a
// sheet, read back through a quad showing the sheet, and its quad drawn where the model stands, compared with the
// model drawn there. Each read-back is written as a BMP into the working folder (the build folder under ctest).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestGlDevice.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Model/ModelLocal.h"
#include "Engine/Model/ModelTest.h"
#include "Engine/Model/ModelVertex.h"

using namespace IModelImpostor;

namespace ModelImpostorGlTests {

constexpr unsigned SIZE = 256; // the sheet's size: one texel a pixel
constexpr uint32_t BLUE = 0xFF0000FF;
constexpr float DISTANCE = 300;

// A white box 30 wide from the ground (z 0) up to z -40, each face drawn both ways round, in two geosets so that it
// keeps its impostor.
FixtureModel BoxModel() {
    FixtureModel model;
    model.texPaths = {u"missing.dds"};
    FixtureGeometry& g = model.geometry;
    g.layered = {FixtureLayeredMtl{}};
    FixtureGeoset box;
    box.format = MODEL_VERTEX_POSITION | MODEL_VERTEX_TEXCOORD0;
    box.vertexCount = 8;
    for (unsigned v = 0; v < 8; ++v) {
        const float words[5] = {(v & 1) ? 15.0f : -15.0f, (v & 2) ? 15.0f : -15.0f, (v & 4) ? -40.0f : 0.0f, 0, 0};
        const auto* bytes = (const uint8_t*)words;
        box.vertices.insert(box.vertices.end(), bytes, bytes + sizeof words);
    }
    const uint16_t faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 4, 5}, {2, 3, 6, 7}, {0, 2, 4, 6}, {1, 3, 5, 7}};
    for (const auto& f : faces)
        for (uint16_t i : {f[0], f[1], f[2], f[2], f[1], f[3], f[0], f[2], f[1], f[1], f[2], f[3]})
            box.indices[0].push_back(i);
    g.geosets = {box, box};
    model.skeleton.extraFlags = 0x2;
    model.skeleton.impostorDistance = DISTANCE;
    model.skeleton.cylinders = {FixtureCylinder{0, 22, 40, 0}};
    return model;
}

double Psnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (unsigned shift : {0u, 8u, 16u}) {
            double d = (double)(a[i] >> shift & 0xFF) - (double)(b[i] >> shift & 0xFF);
            sum += d * d;
        }
    double mse = sum / (3.0 * (double)a.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

class ModelImpostorGlTest : public testing::Test {
protected:
    void SetUp() override {
        ModelFileTestReset();
        GrTestResetTransforms();
        m_device = GrTestCreateGlDevice(SIZE, SIZE);
        ASSERT_TRUE(m_device);
        ModelTexInitialize();
        ModelImpostorInit();
        ASSERT_TRUE(ModelImpostorsEnabled());
        s_imp.lastRun = 0;
        s_imp.resetCount = GrDeviceGetResetCount(nullptr);
    }
    void TearDown() override {
        ModelImpostorShutdown();
        ModelFileTestReset();
        ModelTexShutdown();
        IModel::s_model.views.Free();
        if (m_device) HandleClose(m_device);
        GrTestResetTransforms();
    }
    std::vector<uint32_t> Read(const std::string& name) {
        std::vector<uint32_t> pixels(SIZE * SIZE);
        const unsigned size[2] = {SIZE, SIZE};
        EXPECT_TRUE(GrDeviceReadBackBuffer(m_device, GR_FORMAT_ARGB8888, size, pixels.data()));
        GrTestWriteBmp(name, pixels, SIZE, SIZE);
        return pixels;
    }
    // The list drawn over black from the camera, 60° across, looking along the direction.
    std::vector<uint32_t> DrawScene(const TArray<HGrModel>& list, const Vec3& camera, const Vec3& target,
                                    const std::string& name) {
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspectiveFov(GR_TRANSFORM_PROJECTION, 0.5f, 10000, 1, GR_PERSPECTIVE_HORIZONTAL);
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, camera, target, {0, 0, -1});
        for (unsigned i = 0; i < list.Count(); ++i)
            GrModelSetFrustum(list[i]);
        const uint32_t black = 0;
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
        GrDeviceRenderModels(m_device, list.Ptr(), list.Count(), 0);
        GrDeviceFlush(m_device);
        return Read(name);
    }

    HGrDevice m_device = nullptr;
    ModelFixtureWriter m_writer;
};

TEST_F(ModelImpostorGlTest, APictureFillsItsRectangleAndItsQuadLooksLikeTheModel) {
    // The whole first sheet blue, so that the picture's rectangle shows against it.
    HGrTexture sheet = GrTextureSheetGetTexture(s_imp.freeSheets[0]);
    GrDeviceSetRenderTarget(m_device, sheet, true, nullptr);
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &BLUE);
    GrDeviceSetRenderTarget(m_device, nullptr, true, nullptr);

    std::u16string path = m_writer.WriteLoose("box.mdl", FixtureExpandedMain(BoxModel()));
    HModel model = ModelCreate(path.c_str(), {0, 0, 0}, MODEL_FLAG_SHOWN, nullptr);
    CModel* instance = IModel::Resolve(model);
    ASSERT_TRUE(instance->m_impostor);
    // A camera of angle 6 at 1.5 times the distance, as high as the pictures' cameras.
    const float k = 1.5f * DISTANCE * 0.9659258f;
    const Vec3 camera = {0.369644f / 0.9659258f * k, 0.892399f / 0.9659258f * k, -205.4f};
    const Vec3 target = {0, 0, -76};
    const Vec3 view = {target.x - camera.x, target.y - camera.y, target.z - camera.z};
    float length = std::sqrt(view.x * view.x + view.y * view.y + view.z * view.z);
    ModelViewSet(camera, {view.x / length, view.y / length, view.z / length});

    // Near: the model itself.
    ModelSetImpostorDistance(model, 10 * DISTANCE);
    TArray<HGrModel> list;
    ModelUpdate(model, 0, &list, 0);
    ASSERT_EQ(list.Count(), 1u);
    ASSERT_EQ(list[0], instance->m_grModel);
    // FIXME: the first back-buffer frame after a picture was rendered keeps four rows of stale pixels at its top on
    // this back end; the second frame is the model as drawn.
    DrawScene(list, camera, target, "ImpostorModelFirst");
    std::vector<uint32_t> direct = DrawScene(list, camera, target, "ImpostorModel");

    // Far, once the fade had time: the picture of angle 6, which the near update already rendered into the first
    // free rectangle of the first sheet.
    ModelSetImpostorDistance(model, DISTANCE);
    ModelAdvanceTime(2);
    list.Trunc(0);
    EXPECT_EQ(ModelUpdate(model, 0, &list, 0), 1u);
    ASSERT_EQ(list.Count(), 1u);
    ASSERT_EQ(list[0], ModelImpostorGetModel(instance->m_impostor));
    const ModelImpostorTarget& picture =
        ModelImpostorSet(ModelImpostorRecord(instance->m_impostor)->targetId)->targets[6];
    ASSERT_EQ(picture.status, IMP_STATUS_AVAILABLE);
    // The picture is 32 texels across and drawn about 45 pixels wide: its edges blur.
    std::vector<uint32_t> quad = DrawScene(list, camera, target, "ImpostorQuad");
    EXPECT_GT(Psnr(direct, quad), 20.0) << "the quad shows the model as the model itself looks";

    // The sheet on a quad over the whole back buffer, texel for pixel.
    const uint32_t op = GR_TEXOP_LOAD;
    HGrMaterial material = GrMaterialCreate(1, &sheet, &op, nullptr, nullptr, nullptr, 0, GR_SORT_DEFAULT);
    // At depth 0.5 the identity projection doubles x and y.
    HGrModel sheetQuad = GrModelCreateQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 1, material);
    HandleClose(material);
    for (unsigned stack : {0u, 1u, 2u})
        GrTransformLoadIdentity(stack);
    GrModelSetTransform(sheetQuad, 0);
    list.Trunc(0);
    list.Add(sheetQuad);
    GrModelSetFrustum(sheetQuad);
    const uint32_t black = 0;
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
    GrDeviceRenderModels(m_device, list.Ptr(), 1, 0);
    GrDeviceFlush(m_device);
    std::vector<uint32_t> pixels = Read("ImpostorSheet");
    HandleClose(sheetQuad);
    HandleClose(sheet);

    unsigned x0 = (unsigned)(picture.rect[0] * SIZE), x1 = (unsigned)(picture.rect[2] * SIZE);
    unsigned y0 = (unsigned)(picture.rect[1] * SIZE), y1 = (unsigned)(picture.rect[3] * SIZE);
    unsigned outsideBlue = 0, inside = 0, insideLit = 0;
    for (unsigned y = 0; y < SIZE; ++y)
        for (unsigned x = 0; x < SIZE; ++x) {
            uint32_t p = pixels[y * SIZE + x] & 0xFFFFFF;
            // The sheet may come out upside down: either row order counts as inside.
            bool in = x >= x0 && x < x1 && ((y >= y0 && y < y1) || (SIZE - 1 - y >= y0 && SIZE - 1 - y < y1));
            if (!in) {
                outsideBlue += p == (BLUE & 0xFFFFFF);
            } else {
                inside += p != (BLUE & 0xFFFFFF);
                insideLit += (p >> 8 & 0xFF) > 0x80;
            }
        }
    unsigned area = (x1 - x0) * (y1 - y0);
    EXPECT_GE(outsideBlue, SIZE * SIZE - 2 * area) << "outside the rectangle the sheet keeps what it held";
    EXPECT_EQ(inside, area) << "the rectangle is cleared and drawn";
    EXPECT_GT(insideLit, area / 8) << "the model is in its picture";
    HandleClose(model);
}

} // namespace ModelImpostorGlTests
