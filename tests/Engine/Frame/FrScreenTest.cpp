#include <cmath>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Frame/LayoutFixture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/GrTransformReset.h"

using namespace FrameTest;
using IFrame::Lookup;

namespace {

class FrameScreenTest : public LayoutFixture {
protected:
    ~FrameScreenTest() override {
        SetWindow(0, 0, 0);
        FrameSetDpiScaling(0);
        IFrame::FontsFree();
        SetScreen(1024, 768);
        GrTestResetTransforms();
    }

    // Font 0 at 12 and 18 pixels in size steps 0 and 1.
    static void DefineFontSteps() {
        for (unsigned step : {0u, 1u}) {
            const int32_t extents[2] = {8, 12 + 6 * (int32_t)step};
            FrameFontRegister(0, step, 0, 0, extents, 0, nullptr, nullptr, 0);
        }
    }

    // What the event layer has seen of the window.
    static void SetWindow(unsigned width, unsigned height, unsigned dpi) {
        uint8_t size[8];
        WriteLe32(size, width);
        WriteLe32(size + 4, height);
        EventStateUpdate(EVENT_WINDOW_SIZE, 8, size);
        uint8_t dpis[8];
        WriteLe32(dpis, dpi);
        WriteLe32(dpis + 4, dpi);
        EventStateUpdate(EVENT_DPI_CHANGED, 8, dpis);
    }
};

TEST_F(FrameScreenTest, TheScreenSizeFollowsTheWindow) {
    struct Case {
        unsigned w, h;
        Vec2 screen;
        float pixel;
    };
    const Case cases[] = {
        {1024, 768, {1024, 768}, 1},                        // a diagonal of exactly 1280: no factor
        {1000, 700, {1000 / 0.9f, 700 / 0.9f}, 1 / 0.9f},   // smaller: a tenth smaller
        {640, 480, {792, 594}, 1},                          // below the least layout size: scaled up to it
        {792, 536, {792 / 0.9f, 536 / 0.9f}, 1 / 0.9f},     // the least size itself is small
        {65536, 600, {65536 / 0.9f, 600 / 0.9f}, 1 / 0.9f}, // the diagonal is taken in 32 bits: 65536² is 0
        {0, 0, {0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        SetScreen(c.w, c.h);
        EXPECT_FLOAT_EQ(FrameGetScreenSize().x, c.screen.x);
        EXPECT_FLOAT_EQ(FrameGetScreenSize().y, c.screen.y);
        EXPECT_FLOAT_EQ(FrameGetPixelSize(), c.pixel);
    }

    // The fonts get the DPI scale, at least 1: with font 0 at 12 and 18 pixels, 1.5 chooses the second size step.
    // Only a new pixel size is announced.
    DefineFontSteps();
    FrameId f = Create(m_root.Id());
    FrameRegisterMsg(f, FRAME_MSG_SCREEN_CHANGED);
    const unsigned size[2] = {800, 600};
    FrameSetScreenSize(size, 0.5f);
    EXPECT_FLOAT_EQ(FrameGetTextScale(), 1);
    FrameSetScreenSize(size, 1.5f);
    EXPECT_FLOAT_EQ(FrameGetTextScale(), 1.5f);
    EXPECT_FLOAT_EQ(FrameGetPixelSize(), 1 / (1.5f * 0.9f));
    EXPECT_EQ(Messages({FRAME_MSG_SCREEN_CHANGED}).size(), 1u);
}

TEST_F(FrameScreenTest, ScaleChangesLayOutEveryFrameAgain) {
    SetWindow(1024, 768, 144);
    FrameId f = Placed(m_root.Id(), {10, 10}, {100, 100});
    FrameRegisterMsg(f, FRAME_MSG_SCREEN_CHANGED);
    FrameLayoutPass();
    CallLogClear();

    // The preset goes to the font part; the screen is the same size, so nothing is announced.
    FrameSetUiScale(1);
    EXPECT_EQ(FrameGetUiScale(), 1);
    EXPECT_EQ(FrameGetUiScaleAuto(), 0);
    EXPECT_FALSE(HasState(f, FRAME_STATE_LAID_OUT));
    EXPECT_TRUE(Queued(f));
    EXPECT_TRUE(Messages({FRAME_MSG_SCREEN_CHANGED}).empty());
    FrameLayoutPass();

    // With DPI scaling the event layer's DPI counts, 144 / 96; switching it again to the same does nothing.
    FrameSetDpiScaling(1);
    FrameSetDpiScaling(1);
    // The preset and the step the DPI scale chose make step 2 of two: 1.15 times the last.
    DefineFontSteps();
    FrameSetDpiScaling(0);
    FrameSetDpiScaling(1);
    EXPECT_FLOAT_EQ(FrameGetTextScale(), 20.0f / 12);
    FrameLayoutPass();
    FrameSetTextSize(2);
    EXPECT_TRUE(Queued(f));
    EXPECT_FLOAT_EQ(FrameGetTextScale(), 20.0f / 12);
}

TEST_F(FrameScreenTest, PointsMoveBetweenFramesAndSnapToPixels) {
    FrameId a = Placed(m_root.Id(), {10, 20}, {100, 50});
    FrameId b = Placed(m_root.Id(), {200, 100}, {40, 80});
    m_padding[b] = {2, 4, 0, 0};
    FrameLayoutPass();
    EXPECT_EQ(FrameMapPoint(a, {1, 2}, b), (Vec2{1 + 10 - 202, 2 + 20 - 104}));
    EXPECT_EQ(FrameMapPoint(0, {1, 2}, a), (Vec2{-9, -18})); // the root's client origin is (0, 0)
    EXPECT_DEATH(FrameMapPoint(a, {1, 2}, a), "srcFrameId != dstFrameId");
    EXPECT_EQ(FrameNormalizedToLocal(a, {-1, 0.5f}), (Vec2{0, 37.5f}));
    EXPECT_EQ(FrameLocalToNormalized(a, {25, 50}), (Vec2{-0.5f, 1}));
    EXPECT_EQ(FrameScreenFraction({512, 192}), (Vec2{0.5f, 0.25f}));

    EXPECT_EQ(FrameSnapToPixel(10.005f), 10);
    EXPECT_EQ(FrameSnapToPixel(10.02f), 11);
    EXPECT_EQ(FrameSnapPoint({2.5f, -2.4f}), (Vec2{3, -2}));
    EXPECT_EQ(FrameSnapRectOut({1.005f, 1.5f, 3.005f, 3.5f}), (MathRect{1, 1, 3, 4}));

    SetScreen(1000, 700); // pixels of 1.111 units
    float pixel = FrameGetPixelSize();
    EXPECT_FLOAT_EQ(FrameSnapToPixel(2), 2 * pixel);
    FrameSetRect(a, {10.3f, 20.3f}, {100, 50});
    FrameLayoutPass();
    MathRect aligned = IFrame::PixelAlignedClient(Lookup(a));
    EXPECT_FLOAT_EQ(aligned.x0, 9 * pixel);
    EXPECT_FLOAT_EQ(aligned.y0, 18 * pixel);
    EXPECT_FLOAT_EQ(aligned.x1 - aligned.x0, 100);
}

TEST_F(FrameScreenTest, ProjectionsMapTheRectangleOntoTheViewport) {
    FrameSetOrthoTransform({10, 20, 110, 70});
    const GrMatrix& projection = *GrTransformGetMatrix(GR_TRANSFORM_PROJECTION);
    Vec3 corner;
    GrMatrixTransformPoint(projection, &corner, {10, 20, 1});
    EXPECT_FLOAT_EQ(corner.x, -1);
    EXPECT_FLOAT_EQ(corner.y, -1);
    GrMatrixTransformPoint(projection, &corner, {110, 70, 1});
    EXPECT_FLOAT_EQ(corner.x, 1);
    EXPECT_FLOAT_EQ(corner.y, 1);

    // Content draws from the client's pixel-aligned corner, at depth 1.
    FrameId f = Placed(m_root.Id(), {10, 20}, {100, 50}, FRAME_STYLE_CLIP_CHILDREN);
    FrameLayoutPass();
    FrameSetContentTransforms(Lookup(f), false);
    const GrMatrix& view = *GrTransformGetMatrix(GR_TRANSFORM_VIEW);
    EXPECT_EQ(view.m[0][3], 10);
    EXPECT_EQ(view.m[1][3], 20);
    EXPECT_EQ(view.m[2][3], 1);
    GrMatrixTransformPoint(*GrTransformGetMatrix(GR_TRANSFORM_PROJECTION), &corner, {110, 70, 1});
    EXPECT_FLOAT_EQ(corner.x, 1);

    // An empty rectangle leaves the identity.
    FrameSetOrthoTransform({5, 5, 5, 9});
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_PROJECTION)->m[0][0], 1);
    FrameSetPerspectiveTransform(Lookup(f), 1, 100, GR_PERSPECTIVE_HORIZONTAL);
    EXPECT_NE(GrTransformGetMatrix(GR_TRANSFORM_PROJECTION)->m[0][0], 1);
}

// Hit tests over a list the test builds: each frame's user word holds its flags (low 16 bits) and depth.
class FrameHitTest : public LayoutFixture {
protected:
    IFrame::HitList List(std::initializer_list<FrameId> ids) {
        m_list.clear();
        for (FrameId id : ids)
            m_list.push_back(Lookup(id));
        return {m_list.data(), (unsigned)m_list.size(),
                [](const Frame* frame) { return (unsigned)(frame->userData & 0xFFFF); },
                [](Frame* frame) { return (unsigned)(frame->userData >> 16); }};
    }
    FrameId Hit(const IFrame::HitList& list, Vec2 point, unsigned mask, unsigned* code) {
        Frame* frame = IFrame::HitTestWalk(list, point, mask, code);
        return frame ? frame->msg.frameId : 0;
    }
    FrameId Near(const IFrame::HitList& list, Vec2 point, float radius, unsigned* code) {
        Frame* frame = IFrame::HitTestNearWalk(list, point, radius, 0x1, code);
        return frame ? frame->msg.frameId : 0;
    }
    FrameId Frame_(Vec2 position, Vec2 size, unsigned flags, unsigned style = 0) {
        FrameId f = Placed(m_root.Id(), position, size, style);
        FrameSetUserData(f, flags);
        return f;
    }

    std::vector<Frame*> m_list;
};

TEST_F(FrameHitTest, TheFrontMostFrameUnderThePointWins) {
    FrameId back = Frame_({0, 0}, {200, 200}, 0x11);
    FrameId front = Frame_({50, 50}, {100, 100}, 0x1);
    m_padding[front] = {10, 10, 10, 10};
    FrameLayoutPass();
    std::vector<FrameMsgHitTest> asked;
    m_onMsg = [&](const FrameMsgHdr* hdr, void* data, void*) {
        if (hdr->msgId == FRAME_MSG_HIT_TEST_FRAME || hdr->msgId == FRAME_MSG_HIT_TEST)
            asked.push_back(*(const FrameMsgHitTest*)data);
        return 0u;
    };
    unsigned code = 7;
    IFrame::HitList list = List({back, front});
    EXPECT_EQ(Hit(list, {60, 70}, 0x1, &code), front);
    EXPECT_EQ(code, 1u);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ((std::vector<float>{asked[0].x, asked[0].y, asked[0].width, asked[0].height}),
              (std::vector<float>{10, 20, 100, 100}));
    EXPECT_EQ((std::vector<float>{asked[1].x, asked[1].y, asked[1].width, asked[1].height}),
              (std::vector<float>{0, 10, 80, 80}));

    struct Case {
        const char* name;
        Vec2 point;
        unsigned mask;
        FrameId frame;
    };
    const Case cases[] = {
        {"left edge is inside", {50, 60}, 0x1, front},   {"right edge is outside", {150, 60}, 0x1, back},
        {"top edge is outside", {60, 150}, 0x1, back},   {"mask excludes the front", {60, 60}, 0x10, back},
        {"nothing under the point", {300, 300}, 0x1, 0}, {"point at infinity", {INFINITY, 10}, 0x1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hit(list, c.point, c.mask, &code), c.frame);
        EXPECT_EQ(code, c.frame ? 1u : 0u);
    }
    EXPECT_DEATH(IFrame::HitTestWalk(list, {0, 0}, 0, nullptr), "Assertion: element");
}

TEST_F(FrameHitTest, AModalFrameEndsTheWalkAndFramesMayChangeTheirCode) {
    FrameId back = Frame_({0, 0}, {200, 200}, 0x11);
    FrameId modal = Frame_({300, 300}, {10, 10}, 0x10, FRAME_STYLE_MODAL);
    FrameId front = Frame_({50, 50}, {100, 100}, 0x1);
    FrameLayoutPass();
    unsigned code;
    // The modal frame lacks the mask bit and is not under the point, yet nothing behind it is hit.
    EXPECT_EQ(Hit(List({back, modal, front}), {10, 10}, 0x1, &code), 0u);
    EXPECT_EQ(Hit(List({back, modal, front}), {60, 60}, 0x1, &code), front);

    // A frame may take points outside its rectangle, give up points inside, or name a part of itself.
    std::map<FrameId, unsigned> frameAnswer, clientAnswer;
    m_onMsg = [&](const FrameMsgHdr* hdr, void* data, void*) {
        unsigned* answer = (unsigned*)((const FrameMsgHitTest*)data)->code;
        if (hdr->msgId == FRAME_MSG_HIT_TEST_FRAME && frameAnswer.count(hdr->frameId))
            *answer = frameAnswer[hdr->frameId];
        if (hdr->msgId == FRAME_MSG_HIT_TEST && clientAnswer.count(hdr->frameId)) *answer = clientAnswer[hdr->frameId];
        return 0u;
    };
    IFrame::HitList list = List({back, front});
    frameAnswer[front] = 5;
    EXPECT_EQ(Hit(list, {20, 20}, 0x1, &code), front); // outside, taken
    EXPECT_EQ(code, 5u);
    frameAnswer[front] = 0;
    EXPECT_EQ(Hit(list, {60, 60}, 0x1, &code), back); // inside, given up
    frameAnswer.clear();
    clientAnswer[front] = 3;
    EXPECT_EQ(Hit(list, {60, 60}, 0x1, &code), front);
    EXPECT_EQ(code, 3u);

    // A frame whose answer destroys it is passed over.
    m_onMsg = [&](const FrameMsgHdr* hdr, void*, void*) {
        if (hdr->msgId == FRAME_MSG_HIT_TEST_FRAME && hdr->frameId == front) FrameDestroy(front);
        return 0u;
    };
    EXPECT_EQ(Hit(list, {60, 60}, 0x1, &code), back);
}

TEST_F(FrameHitTest, TheNearTestTakesTheClosestFrameWithinTheRadius) {
    FrameId panel = Frame_({0, 0}, {400, 400}, 0x1);         // depth 0
    FrameId a = Frame_({100, 100}, {20, 20}, 0x1 | 1 << 16); // depth 1
    FrameId b = Frame_({140, 100}, {20, 20}, 0x1 | 1 << 16);
    FrameLayoutPass();
    unsigned code;
    IFrame::HitList list = List({panel, a, b});
    EXPECT_EQ(Near(list, {133, 110}, 10, &code), b); // 7 from b, 13 from a
    EXPECT_EQ(code, 1u);
    // The panel holds the point at distance 0, but it lies behind the small frame it encloses.
    EXPECT_EQ(Near(list, {127, 110}, 10, &code), a);
    // Beyond the radius of every small frame only the panel is near.
    EXPECT_EQ(Near(list, {300, 300}, 5, &code), panel);
    EXPECT_EQ(Near(List({a, b}), {300, 300}, 5, &code), 0u);
    EXPECT_EQ(code, 0u);
}

} // namespace
