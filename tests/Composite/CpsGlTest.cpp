// A dressed character drawn by the OpenGL ES 3 back end on Mesa (llvmpipe) on the headless window, from above: its
// parts are untextured squares, black on the background. Each read-back is written as a BMP into the working
// folder (the build folder under ctest) for a person to look at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Char/CharData.h"
#include "Composite/CpsTestWorld.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Model/ModelMaterial.h"

namespace CpsGlTests {

constexpr unsigned SIZE = 128;
constexpr unsigned PROFESSION = 1;
constexpr uint32_t CHEST_FILE = 0x37000, BACKGROUND = 0xFF4080C0;
constexpr ItemId CHEST_ITEM = 20;

class CpsGlTest : public CpsTestWorld {
protected:
    CpsGlTest() : CpsTestWorld(SIZE) {}
    void SetUp() override {
        GrTestResetTransforms();
        CpsTestWorld::SetUp();
        ModelForceSyncTextures(true); // drawn in full at once, not faded in as its textures arrive
    }
    void TearDown() override {
        ModelForceSyncTextures(false);
        CpsTestWorld::TearDown();
        GrTestResetTransforms();
    }

    // The player drawn from above over the background; the read-back (ARGB, top row first).
    std::vector<uint32_t> Draw(HComposite player, const std::string& name) {
        const Vec3 eye = {0, 0, -150}, target = {0, 0, 0};
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspectiveFov(GR_TRANSFORM_PROJECTION, 1, 1000, 1.2f, GR_PERSPECTIVE_HORIZONTAL);
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, {0, -1, 0});
        ModelViewSet(eye, {0, 0, 1});
        HModel model = CompositeGetModel(player);
        TArray<HGrModel> list;
        ModelUpdate(model, 0, &list, 0);
        for (unsigned i = 0; i < list.Count(); ++i)
            GrModelSetFrustum(list[i]);
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &BACKGROUND);
        GrDeviceRenderModels(m_device, list.Ptr(), list.Count(), 0);
        GrDeviceFlush(m_device);
        HandleClose(model);
        std::vector<uint32_t> pixels(SIZE * SIZE);
        const unsigned size[2] = {SIZE, SIZE};
        EXPECT_TRUE(GrDeviceReadBackBuffer(m_device, GR_FORMAT_ARGB8888, size, pixels.data()));
        const std::string path = GrTestWriteBmp(name, pixels, SIZE, SIZE);
        // The picture is on disk as it was read.
        uint8_t** written = nullptr;
        GrFormat format;
        ImgDims dims = {};
        unsigned levels;
        EXPECT_TRUE(GrImageLoadFromFile(std::u16string(path.begin(), path.end()).c_str(), &written, nullptr, &format,
                                        &dims, &levels));
        EXPECT_EQ(dims.x, SIZE);
        EXPECT_EQ(dims.y, SIZE);
        GrImageFree(written);
        return pixels;
    }
    // The body's pixels (unlit: black) in the columns x0 to x1.
    static unsigned Body(const std::vector<uint32_t>& pixels, unsigned x0, unsigned x1) {
        unsigned count = 0;
        for (unsigned y = 0; y < SIZE; ++y)
            for (unsigned x = x0; x < x1; ++x)
                count += (pixels[y * SIZE + x] & 0xFFFFFF) == 0;
        return count;
    }
};

// The base parts stand in the middle with the bare chest on one side; a chest item takes the chest's place on the
// other side.
TEST_F(CpsGlTest, ADressedCharacterIsDrawn) {
    CompositePlayerContent content = m_fixture.PlayerContent(PROFESSION);
    // Records 2 to 8: face, hair, chest (component 3), the other body parts and the emblem part.
    const struct {
        float x, y, half;
    } shapes[] = {{0, -45, 10}, {0, -60, 5}, {-50, 0, 16}, {0, 0, 12}, {0, 25, 8}, {0, 45, 8}, {0, 0, 4}};
    for (unsigned i = 0; i < 7; ++i) {
        const FixtureGeoset square = CompositeSquare(shapes[i].x, shapes[i].y, shapes[i].half);
        m_fixture.WritePart(content.records[2 + i].files[0], 0, false, &square);
    }
    content.records.push_back({15, PROFESSION, {CHEST_FILE}});
    const FixtureGeoset chest = CompositeSquare(50, 0, 16);
    m_fixture.WritePart(CHEST_FILE, 0, false, &chest);
    m_fixture.Load(content);
    MakeItem(CHEST_ITEM, 9, ITEM_FLAG_COMPOSITE);

    HComposite player = Player(CharDataAppearanceEncode(CHAR_APPEARANCE_PROFESSION, PROFESSION));
    CompositeProcessPending();
    const std::vector<uint32_t> bare = Draw(player, "CompositeBare");
    CompositeSetSlotItem(player, 2, CHEST_ITEM, 0);
    CompositeProcessPending();
    const std::vector<uint32_t> dressed = Draw(player, "CompositeDressed");
    HandleClose(player);

    // Columns of the middle, and of each side (the picture may come out mirrored).
    const unsigned third = SIZE / 3;
    for (const std::vector<uint32_t>* pixels : {&bare, &dressed}) {
        EXPECT_GT(Body(*pixels, third, 2 * third), 300u) << "the body stands in the middle";
        EXPECT_EQ((*pixels)[1] & 0xFFFFFF, BACKGROUND & 0xFFFFFF);
    }
    const unsigned bareLeft = Body(bare, 0, third), bareRight = Body(bare, 2 * third, SIZE);
    const unsigned dressedLeft = Body(dressed, 0, third), dressedRight = Body(dressed, 2 * third, SIZE);
    EXPECT_GT(bareLeft + bareRight, 200u) << "the bare chest is drawn";
    EXPECT_TRUE(bareLeft == 0 || bareRight == 0) << "on one side only";
    EXPECT_EQ(dressedLeft, bareRight) << "the chest item in place of the bare chest";
    EXPECT_EQ(dressedRight, bareLeft);
}

} // namespace CpsGlTests
