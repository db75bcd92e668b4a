// The row and column layout over real child frames: measuring, arranging, hidden children, centred groups, the
// fatal misuses; and a log-in window laid out at three sizes through the running frame system.
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTestHost.h"
#include "Engine/Frame/LayoutFixture.h"

namespace ctl_layout_test {

using namespace FrameTest;
using Ui::CLayout;
using Node = CLayout::SizeNode;

// Y grows upward from the frame's bottom edge, yet NEAR on the vertical axis means the top and FAR
// the bottom. On the horizontal axis NEAR is left and FAR is right.
constexpr unsigned NEAR = CLayout::PLACE_NEAR, MID = CLayout::PLACE_CENTER, FAR = CLayout::PLACE_FAR,
                   FILL = CLayout::PLACE_FILL;

// A 200 x 100 frame whose children answer measuring as the test sets; the layout arranges them.
class CtlLayoutTest : public LayoutFixture {
protected:
    CtlLayoutTest() {
        m_frame = Placed(m_root.Id(), {0, 0}, {200, 100});
        FrameLayoutPass();
        m_layout.SetFrame(m_frame);
    }
    // The code ties a child to its layout node, so it must equal the one given to AddFrame. The
    // preferred size is keyed by frame id and so can only be stored once the frame exists.
    FrameId Child(unsigned code, Vec2 preferred) {
        FrameId child = FrameCreate(m_frame, 0, code, Proc<1>, 0, nullptr);
        m_measure[child] = preferred;
        return child;
    }
    // Two frames stacked from the top of a column, each with margins of 2 above and below.
    void TwoFrameColumn() {
        m_first = Child(1, {50, 20});
        m_second = Child(2, {50, 30});
        m_layout.BeginColumn(FILL, NEAR, 1);
        m_layout.AddFrame(1, FILL, NEAR, 1)->SetMargins(0, 2, 0, 2);
        m_layout.AddFrame(2, FILL, NEAR, 1)->SetMargins(0, 2, 0, 2);
        m_layout.EndGroup();
    }
    // The rectangle is given as two corners and covers the whole frame. The layout pass runs
    // before the tests read any child's rectangle.
    void Arrange() {
        m_layout.Arrange({0, 0, 200, 100});
        FrameLayoutPass();
    }

    FrameId m_frame = 0, m_first = 0, m_second = 0;
    CLayout m_layout;
};

TEST_F(CtlLayoutTest, ColumnStacksItsFramesWithTheirMargins) {
    EXPECT_EQ(m_layout.Measure({100, 100}), (Vec2{0, 0})); // empty
    TwoFrameColumn();
    // Margins of neighbours add up and do not merge: 2 + 20 + 2 for the first frame and 2 + 30 + 2
    // for the second make 58. The width is that of the widest member.
    EXPECT_EQ(m_layout.Measure({100, 100}), (Vec2{50, 58}));
    Arrange();
    // The top margin puts the upper edge at 100 - 2 = 98, and the height of 20 puts the lower at
    // 78. The second frame starts below both margins, at 78 - 2 - 2 = 74. FILL widens both from 50
    // to 200.
    EXPECT_EQ(Rect(m_first), (MathRect{0, 78, 200, 98}));
    EXPECT_EQ(Rect(m_second), (MathRect{0, 44, 200, 74}));
}

TEST_F(CtlLayoutTest, ZeroAvailableMeansUnbounded) {
    TwoFrameColumn();
    std::vector<float> offered;
    // Only the width is recorded. The frame has no side margins, so the figure standing for
    // "unbounded" reaches it undiminished.
    m_onMsg = [&](const FrameMsgHdr* hdr, void* data, void*) {
        if (hdr->msgId == FRAME_MSG_MEASURE && hdr->frameId == m_first)
            offered.push_back(((FrameMsgMeasure*)data)->width);
        return 0u;
    };
    EXPECT_EQ(m_layout.Measure({0, 0}), (Vec2{50, 58}));
    EXPECT_EQ(offered, (std::vector<float>{100000}));
}

TEST_F(CtlLayoutTest, NodeLeftWithoutRoomReportsAllItWasGiven) {
    Child(1, {50, 20});
    m_layout.BeginColumn(FILL, NEAR, 1);
    // The side margins need 120 of the 100 available. The node then reports the 100 it was given,
    // not 50 + 120 = 170, while its height is still the child's own 20.
    m_layout.AddFrame(1, FILL, NEAR, 1)->SetMargins(60, 0, 60, 0);
    m_layout.EndGroup();
    EXPECT_EQ(m_layout.Measure({100, 100}), (Vec2{100, 20}));
}

TEST_F(CtlLayoutTest, HiddenChildTakesNoRoomUnlessVisibleWhenHidden) {
    m_first = Child(1, {50, 20});
    m_second = Child(2, {50, 30});
    FrameShow(m_first, 0);
    m_layout.BeginColumn(FILL, NEAR, 1);
    Node* first = m_layout.AddFrame(1, FILL, NEAR, 1);
    m_layout.AddFrame(2, FILL, NEAR, 1);
    m_layout.EndGroup();
    EXPECT_EQ(m_layout.Measure({100, 100}), (Vec2{50, 30}));
    Arrange();
    EXPECT_EQ(Rect(m_second), (MathRect{0, 70, 200, 100}));

    // The same tree is measured again without being rebuilt, so the flag and the child's
    // visibility are read at each measure and arrange. The hidden frame now takes its 20 units at
    // the top and pushes the second down from 70 to 50.
    first->SetVisibleWhenHidden(true);
    EXPECT_EQ(m_layout.Measure({100, 100}), (Vec2{50, 50}));
    Arrange();
    EXPECT_EQ(Rect(m_first), (MathRect{0, 80, 200, 100}));
    EXPECT_EQ(Rect(m_second), (MathRect{0, 50, 200, 80}));
}

TEST_F(CtlLayoutTest, GroupCentredOnBothAxesUsesNoRoom) {
    FrameId centred = Child(1, {40, 20});
    FrameId top = Child(2, {60, 10});
    m_layout.BeginColumn(FILL, FILL, 1);
    // Only the row itself is centred on both axes. It is left out of the column's size, which
    // would otherwise be 20 + 10 = 30 high, and the next frame is placed at the top as if the row
    // were absent.
    m_layout.BeginRow(MID, MID, 1);
    m_layout.AddFrame(1, NEAR, MID, 1);
    m_layout.EndGroup();
    m_layout.AddFrame(2, NEAR, NEAR, 1);
    m_layout.EndGroup();
    EXPECT_EQ(m_layout.Measure({200, 100}), (Vec2{60, 10}));
    Arrange();
    EXPECT_EQ(Rect(centred), (MathRect{80, 40, 120, 60}));
    EXPECT_EQ(Rect(top), (MathRect{0, 90, 60, 100}));
}

TEST_F(CtlLayoutTest, RowSpacesAndSizeLimits) {
    FrameId fixed = Child(1, {50, 20});
    FrameId least = Child(2, {10, 10});
    FrameId rest = Child(3, {30, 30});
    m_layout.BeginRow(FILL, FILL, 1);
    // Fixed dimensions override the child's 50 x 20, and FAR sets the 15-unit height against the
    // bottom edge.
    m_layout.AddFrame(1, NEAR, FAR, 1)->SetDims({70, 15}, CLayout::DIMS_FIXED);
    m_layout.AddSpace(5, NEAR, MID);
    m_layout.AddFrame(2, NEAR, NEAR, 1)->SetDims({25, 25}, CLayout::DIMS_MINIMUM);
    // The zero height in a maximum sets no limit, so the child keeps its 30. Its width is cut to
    // 20 when arranged, but measuring still counts the 30 it answers: 70 + 5 + 25 + 30 = 130.
    m_layout.AddFrame(3, FAR, MID, 1)->SetDims({20, 0}, CLayout::DIMS_MAXIMUM);
    m_layout.EndGroup();
    EXPECT_EQ(m_layout.Measure({200, 100}), (Vec2{130, 30})); // a maximum limits what a frame is offered
    Arrange();
    EXPECT_EQ(Rect(fixed), (MathRect{0, 0, 70, 15}));
    EXPECT_EQ(Rect(least), (MathRect{75, 75, 100, 100}));
    EXPECT_EQ(Rect(rest), (MathRect{180, 35, 200, 65}));
}

using CtlLayoutDeathTest = CtlLayoutTest;

TEST_F(CtlLayoutDeathTest, MisusesAreFatal) {
    // The column stays open for the checks below. Each death statement runs in a child process, so
    // nodes added or groups ended there do not change this layout.
    m_layout.BeginColumn(FILL, NEAR, 1);
    EXPECT_DEATH(m_layout.AddSpace(4, FILL, NEAR), "Assertion: !IS_TRUE\\(marginFlags & \\(FILL_H \\| FILL_V\\)\\)\n");
    EXPECT_DEATH(m_layout.AddFrame(1, NEAR, NEAR, 1)->SetDims({1, 1}, 3),
                 "Assertion: No valid case for switch variable 'dimsType'\n");
    EXPECT_DEATH(m_layout.AddFrame(1, 4, NEAR, 1), "Assertion: No valid case for switch variable 'hPlace'\n");
    // Once the outermost group is closed, another frame has no group to belong to. Adding it
    // passes; measuring fails, because its walk through the tree ends before the last node.
    EXPECT_DEATH(
        {
            m_layout.EndGroup();
            m_layout.AddFrame(1, NEAR, NEAR, 1);
            m_layout.Measure({100, 100});
        },
        "Assertion: index == m_nodes.Count\\(\\) - 1\n");
    CLayout empty;
    EXPECT_DEATH(empty.AddFrame(1, NEAR, NEAR, 1), "Assertion: m_nodes.Count\\(\\) != 0\n");
}

TEST_F(CtlLayoutDeathTest, RowMemberWithoutHorizontalFlagIsFatal) {
    Child(1, {10, 10});
    Node* row = m_layout.BeginRow(FILL, NEAR, 1);
    // AddFrame sets the horizontal flags itself, so they are cleared by hand to reach the check.
    m_layout.AddFrame(1, NEAR, NEAR, 1)->m_marginFlags &= ~CLayout::HORIZONTAL_MASK;
    m_layout.EndGroup();
    EXPECT_DEATH(m_layout.Measure({100, 100}), "Assertion: node->m_marginFlags.TestBits\\(HORIZONTAL_MASK\\)\n");
    // A fixed row is not measured member by member: arranging finds the member.
    row->SetDims({100, 20}, CLayout::DIMS_FIXED);
    EXPECT_DEATH(m_layout.Arrange({0, 0, 200, 100}), "Assertion: thisNode->m_nodeType != CODE_ROW \\|\\| "
                                                     "IS_TRUE\\(node->m_marginFlags & HORIZONTAL_MASK\\)\n");
}

// A log-in window: two labelled boxes filling the width under each other from the top, and a row of two buttons
// at the bottom right.
enum : unsigned {
    // The values index the size table in LoginPartProc and must stay contiguous for the loops.
    // Each box must directly follow its label, because BuildLayout finds it as label + 1.
    LOGIN_NAME_LABEL = 1,
    LOGIN_NAME,
    LOGIN_PASSWORD_LABEL,
    LOGIN_PASSWORD,
    LOGIN_OK,
    LOGIN_CANCEL,
};

unsigned LoginPartProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        // Indexed by child code, with an empty entry for the unused code 0; LOGIN_OK, code 5,
        // gives 80 x 30. A new part needs an entry here, or the read runs past the end.
        static const Vec2 kSizes[] = {{}, {60, 20}, {100, 24}, {60, 20}, {100, 24}, {80, 30}, {80, 30}};
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = kSizes[FrameGetChildCode(hdr->frameId)];
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }
    return FrameDefProc(hdr, data, result);
}

struct LoginWindow : CtlInstance {
    // The children need m_frameId as their parent, and it is still 0 while the object is being
    // constructed.
    void OnCreate(uintptr_t) {
        for (unsigned code = LOGIN_NAME_LABEL; code <= LOGIN_CANCEL; ++code)
            FrameCreate(m_frameId, 0, code, LoginPartProc, 0, nullptr);
    }
    void BuildLayout(CLayout& layout) {
        layout.BeginColumn(FILL, FILL, 0);
        for (unsigned label : {LOGIN_NAME_LABEL, LOGIN_PASSWORD_LABEL}) {
            // Each row takes 24 + 5 + 5 = 34 units of height, so the second pair lies 34 below the
            // first. The 20-unit label is centred against the 24-unit box, which puts it 2 units
            // lower at the top.
            layout.BeginRow(FILL, NEAR, 1)->SetMargins(10, 5, 10, 5);
            layout.AddFrame(label, NEAR, MID, 1);
            layout.AddFrame(label + 1, FILL, MID, 1);
            layout.EndGroup();
        }
        // FAR on both axes holds the buttons at the bottom right at every size. They span 80 + 5 +
        // 80 = 165 units, from w - 175 to w - 10.
        layout.BeginRow(FAR, FAR, 1)->SetMargins(10, 10, 10, 10);
        layout.AddFrame(LOGIN_OK, NEAR, MID, 1)->SetMargins(0, 0, 5, 0);
        layout.AddFrame(LOGIN_CANCEL, NEAR, MID, 1);
        layout.EndGroup();
        layout.EndGroup();
    }
};

using CtlLayoutWindowTest = CtlTest::CtlTestHost;

TEST_F(CtlLayoutWindowTest, LoginWindowAtThreeSizes) {
    FrameId root = Root();
    FrameId window = 0;
    Inside([&] { window = FrameCreate(root, 0, 0, CtlInstanceProc<LoginWindow>, 0, nullptr); });
    // One window is resized in turn, so each round also checks that the children move from their
    // previous places.
    for (Vec2 size : {Vec2{300, 150}, Vec2{500, 250}, Vec2{800, 400}}) {
        float w = size.x, h = size.y;
        SCOPED_TRACE(w);
        Inside([&] { FrameSetRect(window, {50, 50}, size); });
        Step();
        std::map<unsigned, MathRect> placed;
        Inside([&] {
            for (unsigned code = LOGIN_NAME_LABEL; code <= LOGIN_CANCEL; ++code) {
                Vec2 position, extent;
                FrameGetRect(FrameGetChild(window, code), &position, &extent, nullptr, nullptr);
                // Positions are relative to the window, so its own offset of 50 does not appear in
                // the expected values. Position and size are turned into two corners for
                // comparison.
                placed[code] = {position.x, position.y, position.x + extent.x, position.y + extent.y};
            }
        });
        EXPECT_EQ(placed[LOGIN_NAME_LABEL], (MathRect{10, h - 27, 70, h - 7}));
        EXPECT_EQ(placed[LOGIN_NAME], (MathRect{70, h - 29, w - 10, h - 5}));
        EXPECT_EQ(placed[LOGIN_PASSWORD_LABEL], (MathRect{10, h - 61, 70, h - 41}));
        EXPECT_EQ(placed[LOGIN_PASSWORD], (MathRect{70, h - 63, w - 10, h - 39}));
        EXPECT_EQ(placed[LOGIN_OK], (MathRect{w - 175, 10, w - 95, 40}));
        EXPECT_EQ(placed[LOGIN_CANCEL], (MathRect{w - 90, 10, w - 10, 40}));
        WriteShot("CtlLayoutLogin" + std::to_string((int)w));
    }
}

} // namespace ctl_layout_test
