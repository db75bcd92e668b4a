#include <cstring>

#include "Engine/Frame/LayoutFixture.h"

using namespace FrameTest;
using IFrame::Lookup;

namespace {

class FrameRectTest : public LayoutFixture {
protected:
    // A 400 x 300 parent client area at (50, 40), laid out: placements are relative to the last pass.
    FrameRectTest() : m_parent(Placed(m_root.Id(), {50, 40}, {400, 300})) { FrameLayoutPass(); }

    FrameId m_parent;
};

TEST_F(FrameRectTest, PlacementsFollowTheirAnchorsWhenTheParentGrows) {
    FrameId f = Create(m_parent);
    FramePlacement placement;
    FrameGetPlacement(f, &placement);
    EXPECT_EQ(placement.flags, FRAME_ANCHOR_FORM);
    EXPECT_EQ(placement.x1 + placement.y1 + placement.x2 + placement.y2, 0);

    FrameSetRect(f, {10, 20}, {100, 50});
    FrameLayoutPass();
    EXPECT_EQ(Rect(f), (MathRect{60, 60, 160, 110}));
    // The root is the screen; it keeps no placement.
    FrameSetRect(m_root.Id(), {10, 20}, {100, 50});
    Vec2 rootPosition, rootSize, screen;
    FrameGetRect(0, &rootPosition, &rootSize, &screen, nullptr);
    EXPECT_EQ(rootPosition, (Vec2{0, 0}));
    EXPECT_EQ(rootSize, (Vec2{1024, 768}));
    EXPECT_EQ(screen, (Vec2{1024, 768}));

    // Every anchor combination gives back the rectangle it was set with, and moves with the edges it names
    // when the parent's client area grows by 100 x 60.
    struct Case {
        unsigned anchors;
        MathRect grown; // relative to the parent's client bottom-left
    };
    const unsigned L = FRAME_ANCHOR_LEFT, R = FRAME_ANCHOR_RIGHT, B = FRAME_ANCHOR_BOTTOM, T = FRAME_ANCHOR_TOP;
    const Case cases[] = {
        {L | B, {10, 20, 110, 70}},
        {R | B, {110, 20, 210, 70}},
        {L | R | B, {10, 20, 210, 70}},
        {B, {60, 20, 160, 70}},
        {L | T, {10, 80, 110, 130}},
        {R | T, {110, 80, 210, 130}},
        {L | R | T, {10, 80, 210, 130}},
        {T, {60, 80, 160, 130}},
        {L | B | T, {10, 20, 110, 130}},
        {R | B | T, {110, 20, 210, 130}},
        {L | R | B | T, {10, 20, 210, 130}},
        {B | T, {60, 20, 160, 130}},
        {L, {10, 50, 110, 100}},
        {R, {110, 50, 210, 100}},
        {L | R, {10, 50, 210, 100}},
        {0, {60, 50, 160, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchors);
        FrameSetRect(m_parent, {50, 40}, {400, 300});
        FrameLayoutPass();
        FrameSetRectAnchored(f, {10, 20}, {100, 50}, c.anchors | 0x20);
        FrameLayoutPass();
        EXPECT_EQ(Rect(f), (MathRect{60, 60, 160, 110}));
        Vec2 position, size, parentSize;
        unsigned anchors;
        FrameGetRect(f, &position, &size, &parentSize, &anchors);
        EXPECT_EQ(position, (Vec2{10, 20}));
        EXPECT_EQ(size, (Vec2{100, 50}));
        EXPECT_EQ(parentSize, (Vec2{400, 300}));
        EXPECT_EQ(anchors, c.anchors | 0x20); // bit 0x20 is carried

        FrameSetRect(m_parent, {50, 40}, {500, 360});
        FrameLayoutPass();
        EXPECT_EQ(Rect(f), (MathRect{50 + c.grown.x0, 40 + c.grown.y0, 50 + c.grown.x1, 40 + c.grown.y1}));
    }
}

TEST_F(FrameRectTest, SizeSettersKeepTheAnchoredEdges) {
    FrameId f = Create(m_parent);
    struct Case {
        unsigned anchors;
        Vec2 size;
        MathRect expected; // from (10, 20, 110, 70) in the 400 x 300 client
    };
    const Case cases[] = {
        {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, {-5, 10}, {10, 20, 11, 30}}, // a negative width counts as 1
        {FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP, {40, 30}, {70, 40, 110, 70}},
        {0, {200, 10}, {-40, 40, 160, 50}}, // centred: the centre stays
        {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP, {5, 5}, {10, 20, 110, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchors);
        FrameSetRectAnchored(f, {10, 20}, {100, 50}, c.anchors);
        FrameSetSize(f, c.size);
        FrameLayoutPass();
        MathRect r = Rect(f);
        EXPECT_EQ((MathRect{r.x0 - 50, r.y0 - 40, r.x1 - 50, r.y1 - 40}), c.expected);
    }

    // The position keeps the size and anchors to the left and bottom.
    FrameSetRectAnchored(f, {10, 20}, {100, 50}, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP);
    FrameSetPosition(f, {30, 40});
    FramePlacement placement;
    FrameGetPlacement(f, &placement);
    EXPECT_EQ(placement.flags, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    FrameLayoutPass();
    EXPECT_EQ(Rect(f), (MathRect{80, 80, 180, 130}));

    // Top-left positioning measures from the parent's top edge and keeps bit 0x20.
    placement.flags |= 0x20;
    FrameSetPlacement(f, &placement);
    IFrame::RectSetTopLeft(Lookup(f), {5, 15});
    FrameGetPlacement(f, &placement);
    EXPECT_EQ(placement.flags, 0x32u);
    FrameLayoutPass();
    EXPECT_EQ(Rect(f), (MathRect{55, 40 + 300 - 15 - 50, 155, 40 + 300 - 15}));
    EXPECT_EQ(IFrame::RectGetTopLeft(Lookup(f)), (Vec2{5, 15}));
}

TEST_F(FrameRectTest, SizesComeFromTheMeasureAndTheDefaultSize) {
    // With no placed height the frame is measured; anchored at the top it hangs down from the anchor.
    FrameId f = Create(m_parent);
    m_measure[f] = {30, 40};
    FrameSetRectAnchored(f, {0, 250}, {100, 0}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP);
    FrameLayoutPass();
    EXPECT_EQ(Rect(f), (MathRect{50, 40 + 210, 150, 40 + 250}));

    // Stretched past the parent, the right edge stops at the left one; the default size then widens it.
    FrameId g = Create(m_parent);
    FramePlacement placement = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM, 100, 0, 500, 20};
    FrameSetPlacement(g, &placement);
    m_measure[g] = {7, 7};
    FrameLayoutPass();
    EXPECT_EQ(Rect(g), (MathRect{150, 40, 157, 60})); // zero width: measured
    FrameSetDefSize(g, 0x10000 + 60, 5);              // the low 16 bits count
    int width, height;
    FrameGetDefSize(g, &width, &height);
    EXPECT_EQ(width, 60);
    FrameLayoutPass();
    EXPECT_EQ(Rect(g), (MathRect{150, 40, 210, 60}));

    // Setting the same default size again queues nothing.
    FrameLayoutPass();
    FrameSetDefSize(g, 60, 5);
    EXPECT_FALSE(Queued(g));
}

TEST_F(FrameRectTest, FramesHearOfRealMovesOnly) {
    FrameId f = Placed(m_parent, {10, 20}, {100, 50});
    m_padding[f] = {1, 2, 3, 4};
    FrameLayoutPass();
    ASSERT_EQ(m_rects[f].size(), 1u);
    const FrameMsgRect& rect = m_rects[f][0];
    EXPECT_EQ((std::vector<float>{rect.x, rect.y, rect.width, rect.height, rect.parentWidth, rect.parentHeight}),
              (std::vector<float>{10, 20, 100, 50, 400, 300}));
    ASSERT_EQ(m_layouts[f].size(), 1u);
    const FrameMsgLayout& layout = m_layouts[f][0];
    EXPECT_EQ((std::vector<float>{layout.width, layout.height, layout.left, layout.bottom, layout.right, layout.top}),
              (std::vector<float>{96, 44, -1, -2, 99, 48}));
    EXPECT_EQ(Client(f), (MathRect{61, 62, 157, 106}));

    // Under a tenth in every edge is no move, and no size change: the content stays.
    m_rects.clear();
    m_layouts.clear();
    unsigned& invalid = Lookup(f)->content.invalid;
    invalid = 0;
    FrameSetRect(f, {10.05f, 19.95f}, {100.04f, 50});
    FrameLayoutPass();
    EXPECT_TRUE(m_rects.empty());
    EXPECT_TRUE(m_layouts.empty());
    EXPECT_EQ(invalid, 0u);

    // A move tells the frame, but lays nothing out and only moves the content.
    FrameSetRect(f, {12, 20}, {100, 50});
    FrameLayoutPass();
    EXPECT_EQ(m_rects[f].size(), 1u);
    EXPECT_TRUE(m_layouts.empty());
    EXPECT_EQ(invalid, 0u);

    // A resize lays out and rebuilds the content; an invalidated frame is laid out even when nothing changed.
    FrameSetSize(f, {120, 50});
    FrameLayoutPass();
    EXPECT_EQ(m_layouts[f].size(), 1u);
    EXPECT_EQ(invalid, 0xFFFFFFFFu);
    FrameInvalidateRect(f);
    EXPECT_TRUE(HasState(f, FRAME_STATE_LAYOUT_DIRTY));
    FrameLayoutPass();
    EXPECT_EQ(m_layouts[f].size(), 2u);
    EXPECT_FALSE(HasState(f, FRAME_STATE_LAYOUT_DIRTY));
    EXPECT_EQ(m_rects[f].size(), 2u);
}

// A moved frame carries its laid-out children without a pass: they end where a pass puts the same tree placed there
// afresh, to the last digit, and each hears of its move once.
TEST_F(FrameRectTest, AMovedFrameCarriesItsChildrenWhereAPassPutsThem) {
    auto tree = [&](Vec2 position) {
        FrameId top = Placed(m_parent, position, {200.3f, 100.7f});
        m_padding[top] = {1.3f, 0.7f, 2.1f, 0.9f};
        FrameId child = Placed(top, {10.1f, 7.7f}, {50.3f, 20.1f});
        m_padding[child] = {0.1f, 0.3f, 0.7f, 1.1f};
        FrameId grandchild = Placed(child, {1.1f, 2.3f}, {5.1f, 5.3f});
        return std::vector<FrameId>{top, child, grandchild};
    };
    const std::vector<FrameId> moved = tree({0.3f, 0.1f});
    FrameLayoutPass();
    m_rects.clear();
    FrameSetRect(moved[0], {33.7f, 151.3f}, {200.3f, 100.7f});
    FrameLayoutPass();
    const std::vector<FrameId> fresh = tree({33.7f, 151.3f});
    FrameLayoutPass();
    for (unsigned i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const MathRect a = Rect(moved[i]), b = Rect(fresh[i]), ca = Client(moved[i]), cb = Client(fresh[i]);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
        EXPECT_EQ(std::memcmp(&ca, &cb, sizeof ca), 0);
        EXPECT_EQ(m_rects[moved[i]].size(), 1u);
    }
}

struct ClipCase {
    const char* name;
    unsigned parentStyle;
    unsigned style;
    Vec2 position, size; // in the 400 x 300 parent at (50, 40)
    MathRect padding;
    MathRect frame;
    bool clipped;
    MathRect clip; // the frame's child clip
};

TEST_F(FrameRectTest, ClippingFollowsTheParentsChildClip) {
    const unsigned CLIP = FRAME_STYLE_CLIP_CHILDREN;
    // clang-format off
    const ClipCase cases[] = {
        {"inside, inherits", CLIP, 0, {10, 20}, {100, 50}, {}, {60, 60, 160, 110}, false, {50, 40, 450, 340}},
        {"unclipped parent", 0, 0, {10, 20}, {100, 50}, {}, {60, 60, 160, 110}, false, {0, 0, 1024, 768}},
        {"wholly outside", CLIP, 0, {500, 20}, {100, 50}, {}, {550, 60, 650, 110}, true, {50, 40, 450, 340}},
        {"touching the edge", CLIP, 0, {400, 20}, {100, 50}, {}, {450, 60, 550, 110}, true, {50, 40, 450, 340}},
        {"own clip, cut", CLIP, CLIP, {350, 20}, {100, 50}, {}, {400, 60, 500, 110}, false, {400, 60, 450, 110}},
        {"own clip, outside", CLIP, CLIP, {500, 20}, {100, 50}, {}, {550, 60, 650, 110}, true, {450, 60, 450, 110}},
        // Padding wider than the frame: the client collapses onto its right edge.
        {"inverted client", CLIP, CLIP, {10, 20}, {100, 50}, {80, 0, 80, 0}, {60, 60, 160, 110}, false,
         {80, 60, 80, 110}},
        {"popup off the right", CLIP, FRAME_STYLE_TOPLEVEL, {1000, 20}, {100, 50}, {}, {924, 60, 1024, 110}, false,
         {0, 0, 1024, 768}},
        {"popup wider than the screen", CLIP, FRAME_STYLE_TOPLEVEL, {-60, 20}, {1100, 50}, {}, {0, 60, 1024, 110},
         false, {0, 0, 1024, 768}},
        // A popup or an overlay clips its children to its own client, not to its parent's clip.
        {"clipping popup", CLIP, FRAME_STYLE_TOPLEVEL | CLIP, {350, 20}, {100, 50}, {}, {400, 60, 500, 110}, false,
         {400, 60, 500, 110}},
        {"overlay outside", CLIP, FRAME_STYLE_OVERLAY, {500, 20}, {100, 50}, {}, {550, 60, 650, 110}, false,
         {0, 0, 1024, 768}},
        {"modal popup is centred", CLIP, FRAME_STYLE_TOPLEVEL | FRAME_STYLE_MODAL, {0, 0}, {100, 50}, {},
         {462, 359, 562, 409}, false, {0, 0, 1024, 768}},
    };
    // clang-format on
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameId parent = Create(m_root.Id(), c.parentStyle);
        FrameSetRect(parent, {50, 40}, {400, 300});
        FrameId f = Create(parent, c.style);
        m_padding[f] = c.padding;
        FrameSetRect(f, c.position, c.size);
        FrameLayoutPass();
        EXPECT_EQ(Rect(f), c.frame);
        EXPECT_EQ(HasState(f, FRAME_STATE_CLIPPED), c.clipped);
        EXPECT_EQ(Clip(f), c.clip);
        EXPECT_TRUE(MathRectIsValid(Client(f)));
        FrameDestroy(parent);
    }
}

TEST_F(FrameRectTest, ScrollingShiftsChildrenAndClipsThem) {
    FrameId f = Placed(m_parent, {10, 20}, {100, 50});
    FrameId child = Placed(f, {0, 0}, {10, 10});
    FrameLayoutPass();
    FrameSetScrollOffset(f, {0.5f, -0.5f}); // halves away from zero
    EXPECT_EQ(Lookup(f)->rect.scroll[0], 1);
    EXPECT_EQ(Lookup(f)->rect.scroll[1], -1);
    EXPECT_TRUE(HasState(f, FRAME_STATE_SCROLLS));
    EXPECT_TRUE(Queued(f));
    EXPECT_TRUE(Queued(child));
    FrameLayoutPass();
    EXPECT_EQ(Rect(child), (MathRect{61, 59, 71, 69}));
    EXPECT_EQ(Clip(f), Client(f));
    FrameSetScrollOffset(f, {1.2f, -0.7f});
    EXPECT_FALSE(Queued(child)); // the same whole units
}

TEST_F(FrameRectTest, UpdateRectTellsTheParentAndQueuesOpenSizes) {
    FrameLayoutPass();
    FrameId first = Create(m_parent, FRAME_STYLE_PARENT_LAYOUT);
    FrameLayoutPass();
    // The creation hook marked the parent dirty: it was laid out again.
    EXPECT_EQ(m_layouts[m_parent].size(), 2u);

    Clear();
    FrameUpdateRect(first);
    EXPECT_EQ(Messages({FRAME_MSG_CHILD_NOTIFY}), (Lines{Line(1, m_parent, FRAME_MSG_CHILD_NOTIFY, 4)}));
    EXPECT_TRUE(HasState(m_parent, FRAME_STATE_LAYOUT_DIRTY));
    EXPECT_TRUE(Queued(first)); // no size: it must be measured

    FrameSetRect(first, {0, 0}, {10, 10});
    FrameLayoutPass();
    FrameUpdateRect(first);
    EXPECT_FALSE(Queued(first));

    // With PARENT_FIRST the parent updates first, so the grandparent (the root's child) hears of it too.
    FrameId inner = Create(first, FRAME_STYLE_PARENT_FIRST);
    Clear();
    FrameUpdateRect(inner);
    EXPECT_EQ(Messages({FRAME_MSG_CHILD_NOTIFY}),
              (Lines{Line(1, m_parent, FRAME_MSG_CHILD_NOTIFY, 4), Line(1, first, FRAME_MSG_CHILD_NOTIFY, 4)}));

    // Leaving runs the same rules and leaves the queue.
    FrameLayoutPass();
    FrameDestroy(first);
    EXPECT_TRUE(Queued(m_parent));
    FrameLayoutPass();
}

TEST_F(FrameRectTest, AHandlerMayDestroyTheFrameAtEveryMessage) {
    // The frame is measured (padding, MEASURE), then applied (padding, LAYOUT, RECT).
    const std::pair<unsigned, int> cases[] = {{FRAME_MSG_GET_PADDING, 1},
                                              {FRAME_MSG_MEASURE, 1},
                                              {FRAME_MSG_GET_PADDING, 2},
                                              {FRAME_MSG_LAYOUT, 1},
                                              {FRAME_MSG_RECT, 1}};
    for (const auto& [id, at] : cases) {
        const unsigned msgId = id;
        const int occurrence = at;
        SCOPED_TRACE(msgId * 10 + occurrence);
        FrameId f = Create(m_parent);
        FrameSetRect(f, {0, 0}, {20, 0});
        m_measure[f] = {5, 5};
        FrameId child = Create(f);
        FrameId sibling = Placed(m_parent, {0, 0}, {10, 10});
        int seen = 0;
        m_onMsg = [&](const FrameMsgHdr* hdr, void*, void*) {
            if (hdr->msgId == msgId && hdr->frameId == f && ++seen == occurrence) FrameDestroy(f);
            return 0u;
        };
        FrameLayoutPass();
        m_onMsg = nullptr;
        EXPECT_FALSE(FrameIsValid(f));
        EXPECT_FALSE(FrameIsValid(child));
        EXPECT_TRUE(HasState(sibling, FRAME_STATE_LAID_OUT));
        FrameDestroy(sibling);
    }
}

TEST_F(FrameRectTest, Misuse) {
    FrameId f = Create(m_parent);
    EXPECT_DEATH(FrameGetPlacement(f, nullptr), "Assertion: position");
    EXPECT_DEATH(FrameApplyRect(Lookup(f), MathRect{10, 0, 5, 5}), "MathRectIsValid\\(rect\\)");
    EXPECT_DEATH(FrameSetRect(0, {0, 0}, {1, 1}), "Assertion: frameId");
}

} // namespace
