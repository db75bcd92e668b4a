// A message box drawn end to end: the frame system's text models through the graphics core into the OpenGL ES 3
// back end on Mesa, read back from the back buffer (and written as DlgMsgText.bmp into the working folder), so the
// mark-up's colours are checked as the player sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Gr/GrTestGlDevice.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Support/FakeClock.h"
#include "Support/FrameRoot.h"

namespace {

// One unit per pixel: smaller screens are laid out larger and shrunk.
constexpr unsigned WIDTH = 1024, HEIGHT = 768;

class DlgMsgGlTest : public testing::Test {
protected:
    DlgMsgGlTest() {
        m_device = GrTestCreateGlDevice(WIDTH, HEIGHT);
        EXPECT_TRUE(m_device);
        const unsigned size[2] = {WIDTH, HEIGHT};
        FrameSetScreenSize(size, 1);
        m_root.emplace();
    }
    ~DlgMsgGlTest() override {
        m_root.reset();
        IFrame::CacheFrameEnded();
        FrameFlushArtCache();
        if (m_device) HandleClose(m_device);
    }

    // The back buffer after a few frames, top row first.
    std::vector<uint32_t> Render() {
        for (unsigned i = 0; i < 3; ++i) {
            FakeClock::Advance(16);
            FrameLayoutPass();
            FrameContentUpdate(0.016f);
            FrameRenderContent(0.016f);
        }
        std::vector<uint32_t> pixels(WIDTH * HEIGHT);
        const unsigned size[2] = {WIDTH, HEIGHT};
        EXPECT_TRUE(GrDeviceReadBackBuffer(m_device, GR_FORMAT_ARGB8888, size, pixels.data()));
        GrDeviceEndFrame(nullptr);
        return pixels;
    }

    FakeClock m_clock;
    HGrDevice m_device = nullptr;
    std::optional<CFrameRoot> m_root;
};

// A lit pixel of the text: its place and colour scaled up to full brightness, so glyph edges (the text's colour
// over black, by coverage) keep their hue.
struct Lit {
    unsigned x;
    float r, g, b;
};

// The rare colour draws the first word and the base colour the second: every lit pixel of the text has one of the
// two hues, and all rare pixels lie left of the base ones.
TEST_F(DlgMsgGlTest, MarkupColoursReachThePixels) {
    const CodedString* record[1] = {nullptr};
    FrameId box = FrameCreate(m_root->Id(), 0, 0, DlgMsgProc, (uintptr_t)record, nullptr);
    FrameSetRect(box, {100, 100}, {500, 300});
    FrameId content = CtlViewGetContent(FrameGetChild(box, DLG_MSG_CHILD_TEXT));
    FrameMsgTextDecoded decoded = {0, u"<c=@ItemRare>WWWW</c> MMMM"};
    IFrame::SendTop(IFrame::Lookup(content), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
    std::vector<uint32_t> pixels = Render();
    GrTestWriteBmp("DlgMsgText", pixels, WIDTH, HEIGHT);

    // The text frame's rectangle on the screen, rows counted from the top.
    Vec2 size;
    FrameGetRect(content, nullptr, &size, nullptr, nullptr);
    Vec2 low = FrameMapPoint(content, {0, 0}, 0), high = FrameMapPoint(content, size, 0);
    float unit = 1 / FrameGetPixelSize();
    unsigned x0 = (unsigned)(low.x * unit), x1 = (unsigned)(high.x * unit);
    unsigned y0 = HEIGHT - (unsigned)(high.y * unit), y1 = HEIGHT - (unsigned)(low.y * unit);
    ASSERT_LT(x0, x1);
    ASSERT_LT(y0, y1);
    std::vector<Lit> rare, base;
    for (unsigned y = y0; y < y1 && y < HEIGHT; ++y)
        for (unsigned x = x0; x < x1 && x < WIDTH; ++x) {
            uint32_t p = pixels[y * WIDTH + x];
            float r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
            float top = std::max(r, std::max(g, b));
            if (top < 96) continue; // background and faint edges
            Lit lit = {x, 255 * r / top, 255 * g / top, 255 * b / top};
            bool isRare = std::abs(lit.g - 0xD2) <= 12 && std::abs(lit.b - 0x4F) <= 16;
            bool isBase = lit.r > 240 && lit.g > 240 && lit.b > 240;
            ASSERT_TRUE(isRare || isBase) << x << ", " << y << ": " << std::hex << p;
            (isRare ? rare : base).push_back(lit);
        }
    ASSERT_GT(rare.size(), 20u);
    ASSERT_GT(base.size(), 20u);
    unsigned rareRight = 0, baseLeft = WIDTH;
    for (const Lit& lit : rare)
        rareRight = std::max(rareRight, lit.x);
    for (const Lit& lit : base)
        baseLeft = std::min(baseLeft, lit.x);
    EXPECT_LT(rareRight, baseLeft);
}

} // namespace
