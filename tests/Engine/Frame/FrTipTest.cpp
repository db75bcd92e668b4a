#include "Engine/Frame/InputFixture.h"

using namespace FrameInput;
using namespace IFrame;

namespace {

constexpr Vec2 TIP_SIZE = {40, 20};

// The tooltip frame measures TIP_SIZE and keeps the create parameter it was made with.
unsigned TipProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        float* size = ((FrameMsgMeasure*)data)->size;
        size[0] = TIP_SIZE.x;
        size[1] = TIP_SIZE.y;
        return 1;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        auto param = (const unsigned*)*(const uintptr_t*)data;
        if (param) FrameSetUserData(hdr->frameId, *param);
    }
    return FrameDefProc(hdr, data, result);
}

class FrameTipTest : public InputFixture {
protected:
    // Frame A, 100 x 100 at (100, 100), with a tooltip; B beside it without one.
    FrameTipTest() {
        m_a = Make("A", 0, {100, 100}, {100, 100});
        m_b = Make("B", 0, {250, 100}, {100, 100});
        SetTip(m_a, 7);
        Step();
    }
    // The parameter is copied, so it may be a local.
    void SetTip(FrameId frame, unsigned word) {
        Inside([&] { FrameSetTooltip(frame, 0, TipProc, &word, sizeof(word)); });
    }
    void MoveTo(Vec2 point) {
        Mouse(WM_MOUSEMOVE, point);
        Step();
        Step();
    }
    FrameId Tip() {
        FrameId tip = 0;
        Inside([&] { tip = FrameGetChild(0, FRAME_TIP_CHILD_CODE); });
        return tip;
    }
    // The tooltip's rectangle from the last layout pass: x0, y0, x1, y1.
    std::vector<float> TipRect() {
        Vec2 position = {}, size = {};
        Inside([&] { FrameGetRect(Tip(), &position, &size, nullptr, nullptr); });
        return {position.x, position.y, position.x + size.x, position.y + size.y};
    }
    uintptr_t TipWord() {
        uintptr_t word = 0;
        Inside([&] { word = FrameGetUserData(Tip()); });
        return word;
    }

    FrameId m_a = 0;
    FrameId m_b = 0;
    const Vec2 m_inA = {150, 150};
    const Vec2 m_inB = {300, 150};
};

} // namespace

// The tooltip belongs to the exact frame under the mouse: it shows at once over its owner, the mouse never hits it,
// and it goes when the mouse goes to another frame, to a child of the owner or to nothing.
TEST_F(FrameTipTest, ShowsOverItsOwnerOnly) {
    MoveTo({500, 400});
    EXPECT_EQ(Tip(), 0u);
    MoveTo(m_inA);
    ASSERT_NE(Tip(), 0u);
    EXPECT_EQ(TipWord(), 7u);
    // Lower-left corner on the owner's upper-right corner.
    EXPECT_EQ(TipRect(), (std::vector<float>{200, 200, 240, 220}));
    Inside([&] {
        EXPECT_EQ(Lookup(Tip())->mouse.flags, 0u);
        EXPECT_TRUE(FrameTestStyles(Tip(), FRAME_STYLE_TOPLEVEL));
    });

    FrameId shown = Tip();
    MoveTo({160, 160});
    EXPECT_EQ(Tip(), shown) << "motion within the owner keeps it";
    MoveTo(m_inB);
    EXPECT_EQ(Tip(), 0u);
    MoveTo(m_inA);
    EXPECT_NE(Tip(), 0u);
    MoveTo({500, 400});
    EXPECT_EQ(Tip(), 0u);

    Make("child", m_a, {0, 0}, {50, 50});
    Step();
    MoveTo({180, 180});
    EXPECT_NE(Tip(), 0u);
    MoveTo({110, 110});
    EXPECT_EQ(Tip(), 0u) << "the child has no tooltip";
}

// A frame has a tip from the call that sets one until the call that clears it; a style alone is none.
TEST_F(FrameTipTest, HasTip) {
    Inside([&] {
        EXPECT_TRUE(FrameHasTip(m_a));
        EXPECT_FALSE(FrameHasTip(m_b));
        FrameSetTooltipStyle(m_b, FRAME_TIP_ALIGN_RIGHT, 0, {});
        EXPECT_FALSE(FrameHasTip(m_b));
        FrameClearTooltip(m_a);
        EXPECT_FALSE(FrameHasTip(m_a));
    });
    SetTip(m_b, 3);
    Inside([&] { EXPECT_TRUE(FrameHasTip(m_b)); });
}

// Anchor on the owner and align of the tooltip, each axis by its own flags, then the offset.
TEST_F(FrameTipTest, Placement) {
    struct Case {
        unsigned anchor, align;
        Vec2 offset;
        std::vector<float> rect;
    } cases[] = {
        {0, 0, {0, 0}, {130, 140, 170, 160}}, // centre on centre
        {FRAME_TIP_ANCHOR_LEFT | FRAME_TIP_ANCHOR_BOTTOM,
         FRAME_TIP_ALIGN_RIGHT | FRAME_TIP_ALIGN_TOP,
         {0, 0},
         {60, 80, 100, 100}},
        {FRAME_TIP_ANCHOR_RIGHT, FRAME_TIP_ALIGN_LEFT, {5, -5}, {205, 135, 245, 155}},
        {FRAME_TIP_ANCHOR_TOP, FRAME_TIP_ALIGN_BOTTOM, {0, 0}, {130, 200, 170, 220}},
    };
    MoveTo(m_inA);
    for (const Case& c : cases) {
        Inside([&] { FrameSetTooltipStyle(m_a, c.anchor, c.align, c.offset); });
        Step();
        EXPECT_EQ(TipRect(), c.rect) << c.anchor << " " << c.align;
    }
}

// Setting the hovered frame's tooltip replaces the visible one at once; clearing it removes it; a style set first
// keeps its placement through a later tooltip; the parameter is copied and a bigger one grows the record.
TEST_F(FrameTipTest, ChangesWhileShown) {
    MoveTo(m_inA);
    FrameId first = Tip();
    SetTip(m_a, 8);
    EXPECT_NE(Tip(), first);
    EXPECT_EQ(TipWord(), 8u);

    uint8_t big[64] = {9};
    Inside([&] { FrameSetTooltip(m_a, 0, TipProc, big, sizeof(big)); });
    EXPECT_EQ(TipWord(), 9u);

    Inside([&] { FrameClearTooltip(m_a); });
    EXPECT_EQ(Tip(), 0u);
    MoveTo(m_inB);
    MoveTo(m_inA);
    EXPECT_EQ(Tip(), 0u) << "a cleared tooltip does not show";

    Inside([&] { FrameSetTooltipStyle(m_b, FRAME_TIP_ANCHOR_LEFT, FRAME_TIP_ALIGN_RIGHT, {0, 0}); });
    MoveTo(m_inB);
    EXPECT_EQ(Tip(), 0u) << "a style alone shows nothing";
    unsigned word = 3;
    Inside([&] { FrameSetTooltip(m_b, 0, TipProc, &word, 0); });
    Step();
    EXPECT_EQ(TipRect(), (std::vector<float>{210, 140, 250, 160}));
    EXPECT_EQ(TipWord(), 3u) << "without a byte count the pointer is passed as it is";
}

// The mouse may move onto the tooltip: onto a child of the tooltip frame, which the mouse can hit, it stays.
TEST_F(FrameTipTest, TheMouseMayMoveOntoTheTooltip) {
    MoveTo(m_inA);
    FrameId tip = Tip();
    Inside([&] { FrameSetMouseFlags(FrameCreate(tip, FRAME_STYLE_FILL_PARENT, 1, TipProc, 0, nullptr), 0, 0); });
    Step();
    MoveTo({220, 210});
    EXPECT_EQ(Tip(), tip);
    MoveTo({500, 400});
    EXPECT_EQ(Tip(), 0u);
}

// A frame without the hover flag is never found by motion, so its tooltip never shows.
TEST_F(FrameTipTest, NoHoverFlagNoTooltip) {
    Inside([&] { FrameSetMouseFlags(m_a, 0, FRAME_MOUSE_HOVER); });
    MoveTo(m_inA);
    EXPECT_EQ(Tip(), 0u);
}

// The tooltip frame stays last in the activation order when another popup is activated, and goes with its owner.
TEST_F(FrameTipTest, LastInActivationOrderAndGoesWithItsOwner) {
    MoveTo(m_inA);
    FrameId tip = Tip();
    FrameId popup = Make("P", 0, {400, 300}, {50, 50}, FRAME_STYLE_TOPLEVEL);
    Inside([&] {
        FrameActivate(popup);
        TArray<Frame*> popups;
        FrameCollectPopups(&popups);
        ASSERT_GE(popups.Count(), 2u);
        EXPECT_EQ(popups[popups.Count() - 1]->msg.frameId, tip);
        EXPECT_EQ(popups[popups.Count() - 2]->msg.frameId, popup);
        FrameDestroy(m_a);
        EXPECT_FALSE(FrameIsValid(tip));
    });
    MoveTo(m_inB);
    EXPECT_EQ(Tip(), 0u);
}
