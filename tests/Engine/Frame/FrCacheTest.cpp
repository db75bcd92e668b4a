#include "Engine/Frame/DrawFixture.h"
#include "Support/HeapBytes.h"
#include "Support/LogCapture.h"

namespace fr_cache_test {

using namespace FrameTest;
using IFrame::Lookup;
using FrameIds = std::vector<FrameId>;
using Sets = std::vector<std::set<uint32_t>>;
using Floats = std::vector<std::vector<float>>;

namespace {

class FrameCacheTest : public DrawFixture {
protected:
    static FrameIds Drawn() {
        unsigned count;
        Frame* const* frames = FrameGetRenderList(&count);
        FrameIds ids;
        for (unsigned i = 0; i < count; ++i)
            ids.push_back(frames[i]->msg.frameId);
        return ids;
    }
    static uint32_t LastFrame(unsigned counter) { return GrPerfGetCounter(counter, GR_PERIOD_LAST_FRAME); }
    // The model ids of the frame's first model in each layer, one set per layer given.
    static std::set<uint32_t> Set(std::initializer_list<std::pair<FrameId, unsigned>> entries) {
        std::set<uint32_t> ids;
        for (const auto& [frame, layer] : entries)
            ids.insert(Ids(frame, layer).at(0));
        return ids;
    }
};

} // namespace

// Siblings at one depth under one viewport share a draw per layer rank; a frame with its own client viewport ends
// the merging.
TEST_F(FrameCacheTest, LayersOfOneRankAreDrawnTogether) {
    FrameId parent = Create(Root(), {0, 0}, {1024, 768});
    FrameId a = CreateFilled(parent, {0, 0}, {100, 100}, {0, 1, 2, 3});
    FrameId b = CreateFilled(parent, {200, 0}, {100, 100}, {0, 1, 2, 3});
    Render();
    EXPECT_EQ(LastFrame(GR_COUNTER_RENDER_CALLS), 4u);
    EXPECT_EQ(DrawnSets(),
              (Sets{Set({{a, 0}, {b, 0}}), Set({{a, 1}, {b, 1}}), Set({{a, 2}, {b, 2}}), Set({{a, 3}, {b, 3}})}));

    // Unchanged, the commands are replayed.
    m_recorder.Clear();
    Render();
    EXPECT_EQ(DrawnSets().size(), 4u);

    FrameDestroy(b);
    FrameId clipping = CreateFilled(parent, {0, 0}, {100, 100}, {0, 4}, FRAME_STYLE_CLIP_CHILDREN);
    FrameId c = CreateFilled(parent, {200, 0}, {100, 100}, {0});
    m_recorder.Clear();
    Render();
    EXPECT_EQ(DrawnSets(), (Sets{Set({{a, 0}, {clipping, 0}}), Set({{a, 1}}), Set({{a, 2}}), Set({{a, 3}}),
                                 Set({{clipping, 4}}), Set({{c, 0}})}));
}

// The root's tree first, then the popups in activation order, then the overlays by their layer; each above all
// before it.
TEST_F(FrameCacheTest, PopupsAboveTheTreeAndOverlaysAbovePopups) {
    FrameId overlayHigh = CreateFilled(Root(), {0, 0}, {50, 50}, {0}, FRAME_STYLE_OVERLAY);
    FrameSetLayer(overlayHigh, 2);
    FrameId overlayLow = CreateFilled(Root(), {0, 0}, {50, 50}, {0}, FRAME_STYLE_OVERLAY);
    FrameSetLayer(overlayLow, 1);
    FrameId popupBack = CreateFilled(Root(), {0, 0}, {50, 50}, {0}, FRAME_STYLE_TOPLEVEL);
    FrameId popupFront = CreateFilled(Root(), {0, 0}, {50, 50}, {0}, FRAME_STYLE_TOPLEVEL);
    FrameId plain = CreateFilled(Root(), {0, 0}, {50, 50}, {0});
    FrameId inner = CreateFilled(plain, {0, 0}, {50, 50}, {0});
    FrameId upper = CreateFilled(Root(), {0, 0}, {50, 50}, {0});
    FrameSetLayer(upper, 1);
    Render();
    EXPECT_EQ(Drawn(), (FrameIds{Root(), plain, inner, upper, popupBack, popupFront, overlayLow, overlayHigh}));
    unsigned depths[8];
    unsigned count;
    Frame* const* frames = FrameGetRenderList(&count);
    for (unsigned i = 0; i < count; ++i)
        depths[i] = FrameGetRenderDepth(frames[i]);
    EXPECT_EQ(std::vector<unsigned>(depths, depths + count), (std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(DrawnSets(), (Sets{Set({{plain, 0}}), Set({{inner, 0}}), Set({{upper, 0}}), Set({{popupBack, 0}}),
                                 Set({{popupFront, 0}}), Set({{overlayLow, 0}}), Set({{overlayHigh, 0}})}));

    // Activation reorders the popups; a hidden popup leaves with its subtree.
    FrameActivate(popupBack);
    FrameShow(plain, 0);
    EXPECT_EQ(Drawn(), (FrameIds{Root(), upper, popupFront, popupBack, overlayLow, overlayHigh}));
}

TEST_F(FrameCacheTest, TheHideCounterKeepsOnlyUncachedFrames) {
    FrameId kept = Create(Root(), {0, 0}, {50, 50});
    FrameId keptChild = Create(kept, {0, 0}, {50, 50});
    FrameId uncachedChild = Create(keptChild, {0, 0}, {50, 50});
    FrameId other = Create(Root(), {0, 0}, {50, 50});
    FrameSetCached(kept, 0);
    FrameSetCached(uncachedChild, 0);
    Render();
    EXPECT_EQ(Drawn(), (FrameIds{Root(), kept, other, keptChild, uncachedChild}));

    FrameSetCacheSuspended(0);
    EXPECT_FALSE(FrameIsUiShown());
    // The children of a frame left out are still visited; the root keeps no cached bit.
    EXPECT_EQ(Drawn(), (FrameIds{Root(), kept, uncachedChild}));
    FrameSetCacheSuspended(0);
    EXPECT_EQ(Drawn(), (FrameIds{Root(), kept, uncachedChild}));
    FrameSetCacheSuspended(1);
    EXPECT_FALSE(FrameIsUiShown());
    EXPECT_EQ(Drawn(), (FrameIds{Root(), kept, uncachedChild}));
    FrameSetCacheSuspended(1);
    EXPECT_TRUE(FrameIsUiShown());
    EXPECT_EQ(Drawn().size(), 5u);
}

// A frame that clips its children gets the render message, with its child clip as the viewport, even without
// client-space layers; the viewport changes only where the clip does.
TEST_F(FrameCacheTest, RenderMessagesAndViewports) {
    FrameId view = CreateFilled(Root(), {256, 192}, {512, 384}, {0}, FRAME_STYLE_CLIP_CHILDREN);
    FrameId a = CreateFilled(view, {0, 0}, {10, 10}, {0});
    FrameId b = CreateFilled(view, {20, 0}, {10, 10}, {0});
    std::vector<FrameMsgRender3d> heard;
    m_onMsg = [&](const FrameMsgHdr* hdr, void* data, void*) {
        if (hdr->msgId == FRAME_MSG_RENDER_3D) {
            EXPECT_EQ(hdr->frameId, view);
            heard.push_back(*(const FrameMsgRender3d*)data);
        }
        return 0u;
    };
    Render(0.5f);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ((std::vector<float>{heard[0].elapsed, heard[0].x0, heard[0].y0, heard[0].x1, heard[0].y1}),
              (std::vector<float>{0.5f, 0.25f, 0.25f, 0.75f, 0.75f}));
    // The screen for the root, the view's child clip for its message and its children, the screen at the end.
    EXPECT_EQ(Viewports(), (Floats{{0, 0, 1, 1}, {0.25f, 0.25f, 0.75f, 0.75f}, {0, 0, 1, 1}}));
    EXPECT_EQ(DrawnSets(), (Sets{Set({{view, 0}}), Set({{a, 0}, {b, 0}})}));

    heard.clear();
    FrameSetRenderMsg(view, 0);
    Render();
    EXPECT_TRUE(heard.empty());
}

TEST_F(FrameCacheTest, AnInvertedClipIsLoggedAndKeepsTheViewport) {
    FrameId view = CreateFilled(Root(), {1010, 0}, {100, 100}, {0, 4}, FRAME_STYLE_CLIP_CHILDREN);
    Render();
    // A smaller screen before the next layout pass puts the view's clip past the right edge.
    const unsigned small[2] = {1000, 800};
    FrameSetScreenSize(small, 1);
    m_recorder.Clear();
    CLogCapture log;
    FrameContentUpdate(0.016f);
    FrameRenderContent(0.016f);
    GrDeviceEndFrame(nullptr);
    IFrame::CacheFrameEnded();
    std::u16string expected = u"1:FrCache: ignored invalid client viewport rect (1.010000,0.000000,1.000000,0.125000)";
    std::vector<std::u16string> lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), expected), 1);
    // The view's client layers are drawn under the screen viewport set before.
    EXPECT_EQ(Viewports(), (Floats{{0, 0, 1, 1}, {0, 0, 1, 1}}));
    EXPECT_EQ(DrawnSets(), (Sets{Set({{view, 0}}), Set({{view, 4}})}));
    const unsigned normal[2] = {1024, 768};
    FrameSetScreenSize(normal, 1);
}

// Its models stay until the device is done with the frame; the rest of that frame's drawing is dropped.
TEST_F(FrameCacheTest, AFrameDestroyedDuringItsOwnDrawLeavesNoModel) {
    FrameId other = CreateFilled(Root(), {0, 0}, {10, 10}, {0});
    bool destroy = false;
    m_onMsg = [&](const FrameMsgHdr* hdr, void*, void*) {
        if (hdr->msgId == FRAME_MSG_RENDER_3D && destroy) FrameDestroy(hdr->frameId);
        return 0u;
    };
    // Seconds apart, so that the device's frame statistics keep one second of frames.
    auto cycle = [&] {
        FrameId view = CreateFilled(Root(), {100, 100}, {100, 100}, {0, 4}, FRAME_STYLE_CLIP_CHILDREN);
        Render(2);
        if (FrameIsValid(view)) FrameDestroy(view);
        Render(2);
        m_recorder.Clear();
    };
    cycle();
    destroy = true;
    cycle();
    cycle();
    size_t before = SanitizerHeapBytes();
    for (int i = 0; i < 3; ++i)
        cycle();
    EXPECT_EQ(SanitizerHeapBytes(), before);
    m_recorder.Clear();
    Render();
    EXPECT_EQ(DrawnSets(), (Sets{Set({{other, 0}})}));
}

} // namespace fr_cache_test
