/*
 * Checks where child frames end up and how much room they ask for, whether placed through margins,
 * layout items or registered forms. A test gives a child its measured size in m_measure, places it
 * or adds an item for it, runs FrameLayoutPass and then compares rectangles taken from the
 * parent's client corner, with y growing upwards. Placement calls queue work, so positions are
 * read after a pass, while preferred sizes can be asked for without one. The parent's item list
 * and the registered forms outlast a single case and are cleared where the next one would see
 * them.
 */
#include "Engine/Frame/LayoutFixture.h"

using namespace FrameTest;
using IFrame::Lookup;

namespace {

// A 300 x 100 parent at (100, 50) with frames that prefer 80 x 20.
class FrameLayoutTest : public LayoutFixture {
protected:
    // The pass runs here so that the parent already has its rectangle when a test starts, and the
    // passes in the tests deal with what the tests themselves queue.
    FrameLayoutTest() : m_parent(Placed(m_root.Id(), {100, 50}, {300, 100})) { FrameLayoutPass(); }

    // The size is stored after creation because m_measure is keyed by the new frame's id; tests
    // that need another size overwrite it before they lay out or measure. Layout items and form
    // controls find the child by its code, so tests that use those pass a distinct one.
    FrameId Child(unsigned code = 0, unsigned style = 0) {
        FrameId f = FrameCreate(m_parent, style, code, Proc<1>, 0, nullptr);
        m_measure[f] = {80, 20};
        return f;
    }
    // The frame rectangle from the parent's client bottom-left.
    static MathRect Local(FrameId f) {
        // Both rectangles share one coordinate space, so subtracting the client corner removes the
        // parent's own offset: a child at {100, 50, 180, 70} reads {0, 0, 80, 20}. The result
        // means something only after a pass has placed both frames.
        MathRect r = Rect(f);
        MathRect c = Client(FrameGetParent(f));
        return {r.x0 - c.x0, r.y0 - c.y0, r.x1 - c.x0, r.y1 - c.y0};
    }

    FrameId m_parent;
};

// One placement in the 300 x 100 client. Stacking takes the frame's size off the margins at its
// edge; with both edges named, both sides give way, so an 80 wide frame leaves 80 to 220. A
// filling frame uses up everything, and the margins collapse to the middle, 150 to 150.
struct MarginsCase {
    const char* name;
    unsigned flags;
    FrameMarginsParams params;
    MathRect placed;
    MathRect margins; // after
};

// Runs each case twice, first placing the frame with FrameSetMargins and then only reserving its
// room with FrameMarginsOccupy; both must leave the same margins.
TEST_F(FrameLayoutTest, MarginsPlaceAndStack) {
    const MarginsCase cases[] = {
        {"left bottom stack", LEFT | BOTTOM | STACK_H, {}, {0, 0, 80, 20}, {80, 0, 300, 100}},
        {"fill stack", FILL_H | BOTTOM | STACK_H, {}, {0, 0, 300, 20}, {150, 0, 150, 100}},
        {"right top stack", RIGHT | TOP | STACK_V, {}, {220, 80, 300, 100}, {0, 0, 300, 80}},
        {"fill vertical stack", LEFT | FILL_V | STACK_V, {}, {0, 0, 80, 100}, {0, 50, 300, 50}},
        {"centre", CENTER, {}, {110, 40, 190, 60}, {0, 0, 300, 100}},
        {"both sides stack", LEFT | RIGHT | BOTTOM | STACK_H, {}, {0, 0, 80, 20}, {80, 0, 220, 100}},
        {"at least 120",
         LEFT | BOTTOM,
         {FrameMarginsParams::INPUT_WIDTH_MIN, 120, 0},
         {0, 0, 120, 20},
         {0, 0, 300, 100}},
        {"at most 120", LEFT | BOTTOM, {FrameMarginsParams::INPUT_WIDTH_MAX, 120, 0}, {0, 0, 80, 20}, {0, 0, 300, 100}},
        {"exactly 50 x 30",
         LEFT | TOP,
         {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT, 50, 30},
         {0, 70, 50, 100},
         {0, 0, 300, 100}},
        {"height at least 30",
         RIGHT | BOTTOM,
         {FrameMarginsParams::INPUT_HEIGHT_MIN, 0, 30},
         {220, 0, 300, 30},
         {0, 0, 300, 100}},
    };
    for (const MarginsCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameId f = Child();
        MathRect margins = {0, 0, 300, 100};
        // A copy, because the call writes the position and placed size back into the params, and
        // the second half needs the inputs as they were.
        FrameMarginsParams params = c.params;
        FrameSetMargins(f, c.flags, &margins, &params);
        EXPECT_EQ(margins, c.margins);
        EXPECT_EQ((MathRect{params.x, params.y, params.x + params.placedWidth, params.y + params.placedHeight}),
                  c.placed);
        FrameLayoutPass();
        EXPECT_EQ(Local(f), c.placed);

        // Measuring takes the same place without moving the frame.
        margins = {0, 0, 300, 100};
        params = c.params;
        // Starting from 5 tells the two ways of growing apart: a stacked axis adds, 5 + 80 = 85,
        // while an unstacked one takes the larger, max(5, 20) = 20.
        Vec2 occupied = {5, 5};
        // A 1 x 1 rectangle matches none of the cases, so finding it unchanged after the pass
        // shows that FrameMarginsOccupy placed nothing.
        FrameSetRect(f, {1, 1}, {1, 1});
        FrameMarginsOccupy(f, c.flags, &margins, &occupied, &params);
        EXPECT_EQ(margins, c.margins);
        float w = c.placed.x1 - c.placed.x0;
        float h = c.placed.y1 - c.placed.y0;
        EXPECT_EQ(occupied,
                  (Vec2{c.flags & STACK_H ? 5 + w : std::max(5.0f, w), c.flags & STACK_V ? 5 + h : std::max(5.0f, h)}));
        FrameLayoutPass();
        EXPECT_EQ(Local(f), (MathRect{1, 1, 2, 2}));
        FrameDestroy(f);
    }

    // A second frame stacks after the first.
    MathRect margins = {0, 0, 300, 100};
    FrameId a = Child();
    FrameId b = Child();
    FrameSetMargins(a, LEFT | BOTTOM | STACK_H, &margins, nullptr);
    FrameSetMargins(b, LEFT | BOTTOM | STACK_H, &margins, nullptr);
    FrameLayoutPass();
    EXPECT_EQ(Local(b), (MathRect{80, 0, 160, 20}));
    EXPECT_EQ(margins, (MathRect{160, 0, 300, 100}));

    // Insets never pass the opposite edge; the occupied size grows by what they took.
    Vec2 occupied = {0, 0};
    // The margins enter as {160, 0, 300, 100}: the left edge goes to 160 + 100 = 260, and the top
    // comes down by 100 to meet the bottom at 0.
    FrameMarginsInsetOccupy(100, LEFT | TOP, &margins, &occupied);
    EXPECT_EQ(margins, (MathRect{260, 0, 300, 0}));
    EXPECT_EQ(occupied, (Vec2{100, 100}));
}

// A child that its parent's layout placed by its measured size is placed again when that size changes (a label
// decoded after the first pass); one placed at an exact size is not.
TEST_F(FrameLayoutTest, AMeasuredChildLaysItsParentOutAgainWhenItsSizeChanges) {
    FrameId measured = Child(1), exact = Child(2);
    // The handler starts from fresh margins at every layout, so a repeated layout does not stack
    // on the last one. The measured child takes the top 20, and the exact one hangs below it from
    // 80 down to 70.
    m_onMsg = [&](const FrameMsgHdr* hdr, void*, void*) {
        if (hdr->msgId != FRAME_MSG_LAYOUT || hdr->frameId != m_parent) return 0u;
        MathRect margins = {0, 0, 300, 100};
        FrameSetMargins(measured, LEFT | TOP | STACK_V, &margins, nullptr);
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT, 50,
                                     10};
        FrameSetMargins(exact, LEFT | TOP, &margins, &params);
        return 0u;
    };
    // The constructor's pass ran before the handler was set, so the parent has to be queued again
    // for its layout message to reach it.
    FrameInvalidateRect(m_parent);
    FrameLayoutPass();
    EXPECT_EQ(Local(measured), (MathRect{0, 80, 80, 100}));
    EXPECT_EQ(Local(exact), (MathRect{0, 70, 50, 80}));
    EXPECT_EQ(FrameTestStyles(exact, FRAME_STYLE_PARENT_LAYOUT), 0u);

    m_measure[measured] = {120, 30};
    // Only the child is updated, yet the exact child moves too, from 70 to 60, since the measured
    // one above it now takes 30. That shows the parent's whole layout ran again.
    FrameUpdateRect(measured);
    FrameLayoutPass();
    EXPECT_EQ(Local(measured), (MathRect{0, 70, 120, 100}));
    EXPECT_EQ(Local(exact), (MathRect{0, 60, 50, 70}));
    // The handler holds references to this test's locals, so it must not stay in the fixture after
    // they are gone.
    m_onMsg = nullptr;
}

// Each death test runs its statement in a child process, so the frame and margins stay as set up
// for the next line. The expected texts are regular expressions, hence the escaped brackets.
// Stacking and insetting need an edge to work from, which CENTER alone does not give.
TEST_F(FrameLayoutTest, MarginsMisuseIsFatal) {
    FrameId f = Child();
    MathRect margins = {0, 0, 300, 100};
    MathRect inverted = {0, 10, 300, 5};
    FrameMarginsParams params = {64, 0, 0};
    EXPECT_DEATH(FrameSetMargins(f, BOTTOM, &margins, nullptr), "No horizontal placement flags were specified.");
    EXPECT_DEATH(FrameSetMargins(f, LEFT, &margins, nullptr), "No vertical placement flags were specified.");
    EXPECT_DEATH(FrameSetMargins(f, LEFT | BOTTOM, &margins, &params), "INPUT_ILLEGAL_BIT_FIRST");
    EXPECT_DEATH(FrameSetMargins(f, LEFT | BOTTOM, &inverted, nullptr), "MathRectIsValid\\(\\*margins\\)");
    EXPECT_DEATH(FrameSetMargins(f, LEFT | BOTTOM, nullptr, nullptr), "Assertion: margins");
    EXPECT_DEATH(FrameSetMargins(f, CENTER | STACK_H, &margins, nullptr), "marginsFlags & EDGE_FLAGS");
    EXPECT_DEATH(FrameMarginsOccupy(f, CENTER, &margins, nullptr, nullptr), "occupiedDims");
    EXPECT_DEATH(FrameMarginsInset(1, CENTER, &margins), "marginsFlags & EDGE_FLAGS");
}

// The measured width of 0 falls back to the 100 of the form control whose code, 7, is the child's.
// Padding then adds 1 + 3 across and 2 + 4 down: 100 + 4 = 104 and 30 + 6 = 36.
TEST_F(FrameLayoutTest, PreferredSizeAddsThePaddingToMeasureFormAndDefaults) {
    FrameId f = Child(7);
    m_padding[f] = {1, 2, 3, 4};
    m_measure[f] = {0, 30};
    const FrameFormControl control = {7, 0, 0, 100, 0, FORM_CTL_LEFT | FORM_CTL_TOP, 0, 0};
    IFrame::FormsFree();
    FrameRegisterForm(m_parent, u"MeasureForm", 300, 100, 1, &control);
    EXPECT_EQ(FrameGetPreferredSize(f), (Vec2{104, 36}));

    // The room offered: no limit is 100000, a limit below the default size is the default size.
    std::vector<Vec2> offered;
    // The data is read only once the message id matches, as the cast holds for measure messages
    // alone. The room in the message has the padding already taken off: an offer of {20, 10}
    // arrives as 46 x 4, the width having first been raised to the default 50.
    m_onMsg = [&](const FrameMsgHdr* hdr, void* data, void*) {
        const FrameMsgMeasure* msg = (const FrameMsgMeasure*)data;
        if (hdr->msgId == FRAME_MSG_MEASURE) offered.push_back({msg->width, msg->height});
        return 0u;
    };
    FrameSetDefSize(f, 50, 0);
    FrameGetPreferredSizeWithin(f, {20, 10});
    FrameGetPreferredSizeWithin(f, {3, -1});
    EXPECT_EQ(offered, (std::vector<Vec2>{{50 - 4, 10 - 6}, {50 - 4, 100000 - 6}}));
    IFrame::FormsFree();
}

TEST_F(FrameLayoutTest, QueuedChildrenWaitForTheirParent) {
    FrameId parent = Placed(m_parent, {10, 10}, {100, 50});
    FrameId child = Placed(parent, {5, 5}, {10, 10});
    // The child was queued first, so handling the queue strictly in order would place it against
    // the parent's old position. Its left edge must come from the new one: 100 + 20 + 5 = 125.
    FrameSetRect(parent, {20, 10}, {100, 50}); // now queued behind the child
    FrameLayoutPass();
    EXPECT_EQ(m_rects[child].size(), 1u); // dropped once, placed after its parent
    EXPECT_EQ(Local(child), (MathRect{5, 5, 15, 15}));
    EXPECT_EQ(Rect(child).x0, 100 + 20 + 5);
    FrameLayoutPass(); // an empty queue does nothing
    EXPECT_EQ(m_rects[child].size(), 1u);

    // A full relayout places every frame again, from scratch.
    FrameRelayoutAll();
    // Between FrameRelayoutAll and the next pass the frame has an empty rectangle, so positions
    // must not be read there.
    EXPECT_FALSE(HasState(child, FRAME_STATE_LAID_OUT));
    EXPECT_EQ(Rect(child), (MathRect{}));
    FrameLayoutPass();
    EXPECT_TRUE(HasState(child, FRAME_STATE_LAID_OUT));
    EXPECT_EQ(Local(child), (MathRect{5, 5, 15, 15}));
    EXPECT_EQ(m_rects[child].size(), 2u);
}

// An axis without an edge flag is centred: (300 - 80) / 2 = 110 across and (100 - 20) / 2 = 40 up.
TEST_F(FrameLayoutTest, LayoutItemsFillNineRegions) {
    struct Case {
        unsigned flags;
        Vec2 position; // in the 300 x 100 client
    };
    const Case cases[] = {
        {LAYOUT_ITEM_LEFT | LAYOUT_ITEM_BOTTOM, {0, 0}},
        {LAYOUT_ITEM_BOTTOM, {110, 0}},
        {LAYOUT_ITEM_RIGHT | LAYOUT_ITEM_BOTTOM, {220, 0}},
        {LAYOUT_ITEM_LEFT, {0, 40}},
        {0, {110, 40}},
        {LAYOUT_ITEM_RIGHT, {220, 40}},
        {LAYOUT_ITEM_LEFT | LAYOUT_ITEM_TOP, {0, 80}},
        {LAYOUT_ITEM_TOP, {110, 80}},
        {LAYOUT_ITEM_RIGHT | LAYOUT_ITEM_TOP, {220, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        FrameId f = Child(5);
        FrameAddLayoutItem(m_parent, 5, c.flags, LAYOUT_ITEM_PREVIOUS); // the first item is in the area
        FrameLayoutPass();
        EXPECT_EQ(Local(f), (MathRect{c.position.x, c.position.y, c.position.x + 80, c.position.y + 20}));
        // Measured children re-lay out the frame when their size changes.
        EXPECT_EQ(FrameTestStyles(f, FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_FIRST), 0x300u);
        FrameDestroy(f);
        // Items belong to the parent and are dropped here by hand, so that the next case's item is
        // again the first and LAYOUT_ITEM_PREVIOUS again means the whole area.
        Lookup(m_parent)->layout.items.Trunc(0);
    }
}

TEST_F(FrameLayoutTest, LayoutItemsStandBesideTheirSiblings) {
    // The controls' use: one item at each side.
    FrameId left = Child(1);
    FrameId right = Child(2);
    FrameId above = Child(3);
    FrameId next = Child(4);
    // ABSOLUTE sets an item against the sides of the frame even when another item precedes it: the
    // second one ends at the right edge, 300 - 80 = 220, not next to the first.
    FrameAddLayoutItem(m_parent, 1, LAYOUT_ITEM_ABSOLUTE | LAYOUT_ITEM_LEFT | LAYOUT_ITEM_BOTTOM, LAYOUT_ITEM_PREVIOUS);
    FrameAddLayoutItem(m_parent, 2, LAYOUT_ITEM_ABSOLUTE | LAYOUT_ITEM_RIGHT | LAYOUT_ITEM_BOTTOM,
                       LAYOUT_ITEM_PREVIOUS);
    // The last argument is the sibling's code, not its frame id. Above the 20 high sibling with 14
    // of spacing gives y = 34; to the right of its 80 width gives x = 94.
    FrameAddLayoutItem(m_parent, 3, LAYOUT_ITEM_ABOVE | LAYOUT_ITEM_SPACED, 1);
    FrameAddLayoutItem(m_parent, 4, LAYOUT_ITEM_RIGHT_OF | LAYOUT_ITEM_SPACED | LAYOUT_ITEM_MATCH_SIBLING, 1);
    FrameLayoutPass();
    EXPECT_EQ(Local(left), (MathRect{0, 0, 80, 20}));
    EXPECT_EQ(Local(right), (MathRect{220, 0, 300, 20}));
    EXPECT_EQ(Local(above), (MathRect{0, 34, 80, 54})); // the spacing is the default style's line height, 14
    EXPECT_EQ(Local(next), (MathRect{94, 0, 174, 20}));

    // A hidden child keeps no room with LAYOUT_ITEM_HIDDEN_EMPTY; its neighbour moves up to the sibling.
    Lookup(m_parent)->layout.items.Trunc(0);
    FrameShow(left, 0);
    FrameAddLayoutItem(m_parent, 1, LAYOUT_ITEM_LEFT | LAYOUT_ITEM_BOTTOM | LAYOUT_ITEM_HIDDEN_EMPTY,
                       LAYOUT_ITEM_PREVIOUS);
    // Without SPACED a visible sibling would put this child at y = 20; the hidden one counts as
    // empty, so it lands at 0.
    FrameAddLayoutItem(m_parent, 3, LAYOUT_ITEM_ABOVE, 1);
    FrameLayoutPass();
    EXPECT_EQ(Local(above), (MathRect{0, 0, 80, 20}));
}

TEST_F(FrameLayoutTest, LayoutItemsMeasureByRowsColumnsAndNeighbours) {
    const unsigned L = LAYOUT_ITEM_LEFT, R = LAYOUT_ITEM_RIGHT, B = LAYOUT_ITEM_BOTTOM, T = LAYOUT_ITEM_TOP;
    const unsigned A = LAYOUT_ITEM_ABSOLUTE;
    struct Case {
        const char* name;
        // Key 0 stands for LAYOUT_ITEM_PREVIOUS, which is free to use because the children's codes
        // start at 1.
        std::vector<std::pair<unsigned, unsigned>> items; // flags, sibling key
        Vec2 needed;
    };
    // A centred item keeps its place in the middle, so a neighbour's width counts on both sides:
    // 80 + 2 * 80 + 14 = 254, against 174 for two items at opposite sides. An item measured
    // without its width still costs the spacing, 14 + 80 = 94.
    const Case cases[] = {
        {"two sides of a row", {{L, 0}, {A | R, 0}}, {80 + 80 + 14, 20}},
        {"centre and a side", {{0, 0}, {A | L, 0}}, {80 + 2 * 80 + 14, 20}},
        {"bottom and top of a column", {{L | B, 0}, {A | L | T, 0}}, {80, 20 + 20 + 14}},
        {"beside in other rows", {{L | B, 0}, {A | R | T | LAYOUT_ITEM_RIGHT_OF, 1}}, {80 + 80 + 14, 20}},
        {"beside a centre", {{B, 0}, {A | R | T | LAYOUT_ITEM_RIGHT_OF, 1}}, {80 + 2 * 80 + 2 * 14, 20}},
        {"without its width", {{L | LAYOUT_ITEM_MEASURE_NO_WIDTH, 0}, {A | R, 0}}, {80 + 14, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own frame, whose items go with it, so no list needs truncating. No
        // pass is run: the preferred size comes straight from the items and the measured sizes.
        FrameId f = Create(m_parent);
        for (unsigned i = 0; i < c.items.size(); ++i) {
            FrameId child = FrameCreate(f, 0, i + 1, Proc<1>, 0, nullptr);
            m_measure[child] = {80, 20};
            FrameAddLayoutItem(f, i + 1, c.items[i].first,
                               c.items[i].second ? c.items[i].second : LAYOUT_ITEM_PREVIOUS);
        }
        // A popup child takes no room.
        FrameCreate(f, FRAME_STYLE_TOPLEVEL, 9, Proc<1>, 0, nullptr);
        FrameAddLayoutItem(f, 9, A | L, LAYOUT_ITEM_PREVIOUS);
        EXPECT_EQ(FrameGetPreferredSize(f), c.needed);
        FrameDestroy(f);
    }
}

} // namespace
