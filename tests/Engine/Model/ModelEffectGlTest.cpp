// A material effect drawn by the OpenGL ES 3 back end on Mesa (llvmpipe): a model quad whose material takes the
// effect's one-colour layer while the effect's id is added, read back from the back buffer.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestGlDevice.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Model/ModelAmetFixture.h"
#include "Engine/Model/ModelLocal.h"
#include "Engine/Model/ModelMaterialLocal.h"
#include "Engine/Model/ModelTest.h"
#include "Engine/Model/ModelVertex.h"

namespace ModelEffectGlTests {

constexpr unsigned SIZE = 16;
// WHITE has no alpha because Draw masks it off. GREEN has it because it is written into the
// effects file as a full colour.
constexpr uint32_t WHITE = 0xFFFFFF, GREEN = 0xFF00FF00;
constexpr unsigned EFFECT = 5;

// A quad over the whole target, drawn with one layer whose texture is missing: white.
FixtureModel Quad() {
    FixtureModel model;
    model.texPaths = {u"missing.dds"};
    FixtureGeometry& g = model.geometry;
    g.layered = {FixtureLayeredMtl{}};
    FixtureGeoset quad;
    // Three position floats and two texture coordinates make the five words written per corner
    // below.
    quad.format = MODEL_VERTEX_POSITION | MODEL_VERTEX_TEXCOORD0;
    quad.vertexCount = 4;
    // Both triangles share the edge from corner 1 to corner 2 and together cover the square.
    quad.indices[0] = {0, 1, 2, 2, 1, 3};
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (const auto& corner : corners) {
        const float words[5] = {corner[0], corner[1], 0.5f, 0, 0};
        const auto* bytes = (const uint8_t*)words;
        quad.vertices.insert(quad.vertices.end(), bytes, bytes + sizeof words);
    }
    g.geosets = {quad};
    return model;
}

class ModelEffectGlTest : public testing::Test {
protected:
    // The device has to exist before the model textures are initialised. If it cannot be made, the
    // test body is skipped but TearDown still runs.
    void SetUp() override {
        ModelFileTestReset();
        GrTestResetTransforms();
        m_device = GrTestCreateGlDevice(SIZE, SIZE);
        ASSERT_TRUE(m_device);
        ModelTexInitialize();
    }
    void TearDown() override {
        // Effects and textures are dropped while the device is still open. It may be null here
        // when SetUp failed.
        ModelEffectsLoad(0, nullptr);
        ModelFileTestReset();
        ModelTexShutdown();
        if (m_device) HandleClose(m_device);
        GrTestResetTransforms();
    }
    // The model as drawn now: the centre pixel.
    uint32_t Draw(HModel model) {
        TArray<HGrModel> list;
        // With both stacks at identity the corners at -1 and 1 land on the edges of the target, so
        // the centre pixel is covered.
        for (unsigned stack : {0u, 1u})
            GrTransformLoadIdentity(stack);
        ModelUpdate(model, 0, &list, 0);
        EXPECT_EQ(list.Count(), 1u);
        for (unsigned i = 0; i < list.Count(); ++i)
            GrModelSetFrustum(list[i]);
        // Black is neither of the expected colours, so a quad that was not drawn cannot pass.
        const uint32_t black = 0;
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
        GrDeviceRenderModels(m_device, list.Ptr(), list.Count(), 0);
        GrDeviceFlush(m_device);
        std::vector<uint32_t> pixels(SIZE * SIZE);
        const unsigned size[2] = {SIZE, SIZE};
        EXPECT_TRUE(GrDeviceReadBackBuffer(m_device, GR_FORMAT_ARGB8888, size, pixels.data()));
        // Row 8, column 8 of 16 by 16: index 8 * 16 + 8 = 136. Alpha is left out of the
        // comparison.
        return pixels[SIZE / 2 * SIZE + SIZE / 2] & 0xFFFFFF;
    }

    HGrDevice m_device = nullptr;
    ModelFixtureWriter m_writer;
};

TEST_F(ModelEffectGlTest, AnAddedEffectDrawsItsLayer) {
    // The single layer has type 0 and index 0, so it takes the first colour of the file, green.
    ModelEffectsLoad(0,
                     m_writer.WriteLoose("fx.amet", AmetFile({{EFFECT, 0, {AmetLayer{13, 0, 0}}}}, {GREEN})).c_str());
    std::u16string path = m_writer.WriteLoose("quad.mdl", FixtureExpandedMain(Quad()));
    HModel model = ModelCreate(path.c_str(), {0, 0, 0}, MODEL_FLAG_SHOWN, nullptr);
    EXPECT_EQ(Draw(model), WHITE);
    ModelAddEffect(model, EFFECT);
    EXPECT_EQ(Draw(model), GREEN & 0xFFFFFF);
    // Removing the effect has to bring the model's own material back, not merely stop the layer.
    ModelRemoveEffect(model, EFFECT);
    EXPECT_EQ(Draw(model), WHITE);
    HandleClose(model);
}

} // namespace ModelEffectGlTests
