// Frames drawn end to end: the frame system's models through the graphics core into the OpenGL ES 3 back end on
// Mesa, read back from the back buffer.
#include "Engine/Frame/FrameTest.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTestModel.h"
#include "Platform/Window/Wnd.h"
#include "Support/FakeClock.h"
#include "Support/HeadlessInput.h"

using namespace FrameTest;

namespace {

// One unit per pixel: smaller screens are laid out larger and shrunk.
constexpr unsigned WIDTH = 1024, HEIGHT = 768;

class FrameGlTest : public testing::Test {
protected:
    FrameGlTest() {
        WndUseHeadless();
        for (Base& base : g_base)
            base = {};
        g_received.clear();
        GrTestResetTransforms();
        m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        EXPECT_TRUE(m_device);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, WIDTH);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, HEIGHT);
        EXPECT_TRUE(GrDeviceValidate(m_device));
        const unsigned size[2] = {WIDTH, HEIGHT};
        FrameSetScreenSize(size, 1);
        m_root.emplace();
        g_action = [this](unsigned, const FrameMsgHdr* hdr, void* data, void*) {
            if (hdr->msgId == FRAME_MSG_BUILD_LAYERS && hdr->frameId == m_filled) {
                const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
                if (build.invalid & 1)
                    FrameAddMaterial(hdr->frameId, &build.frame, m_material, {1, 1}, {0, 0}, 0, nullptr);
            }
            return 0u;
        };
    }
    ~FrameGlTest() override {
        g_action = nullptr;
        m_root.reset();
        IFrame::CacheFrameEnded();
        FrameFlushArtCache();
        if (m_material) HandleClose(m_material);
        if (m_device) HandleClose(m_device);
        // The headless input as a fresh process has it: what the device's window left ended the next test's event
        // context at its first step.
        HeadlessInputReset();
    }

    static void Render() {
        FakeClock::Advance(16);
        FrameLayoutPass();
        FrameContentUpdate(0.016f);
        FrameRenderContent(0.016f);
    }

    FakeClock m_clock;
    HGrDevice m_device = nullptr;
    std::optional<CFrameRoot> m_root;
    HGrMaterial m_material = nullptr;
    FrameId m_filled = 0;
};

} // namespace

// A child of the root with one solid-colour material quad covers exactly its pixel rectangle.
TEST_F(FrameGlTest, SolidQuadCoversItsRectangle) {
    const uint32_t green = 0xFF00FF00;
    m_material = GrMaterialCreateSolid(&green, 0x20003E0, 0);
    m_filled = FrameCreate(m_root->Id(), 0, 0, Proc<1>, 0, nullptr);
    // 16 x 12 units from (8, 8) up from the bottom left: columns 8 to 23, rows 748 to 759 of the top-down picture.
    FrameSetRect(m_filled, {8, 8}, {16, 12});
    Render();
    std::vector<uint32_t> pixels(WIDTH * HEIGHT);
    const unsigned size[2] = {WIDTH, HEIGHT};
    ASSERT_TRUE(GrDeviceReadBackBuffer(m_device, GR_FORMAT_ARGB8888, size, pixels.data()));
    GrDeviceEndFrame(nullptr);
    for (unsigned y = 0; y < HEIGHT; ++y)
        for (unsigned x = 0; x < WIDTH; ++x) {
            bool inside = x >= 8 && x < 24 && y >= 748 && y < 760;
            uint32_t pixel = pixels[y * WIDTH + x];
            if (inside)
                ASSERT_EQ(pixel, green) << x << "," << y;
            else
                ASSERT_NE(pixel & 0xFFFFFF, green & 0xFFFFFF) << x << "," << y;
        }
}
