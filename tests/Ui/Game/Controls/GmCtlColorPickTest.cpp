// The colour picker: its grid, the click a chosen cell reports, the cell without a swatch, and new colours over
// the same cells.
#include "Ui/Game/Controls/GmCtlColorPick.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Math/Math.h"
#include "Ui/Game/Controls/GmCtlHost.h"

using namespace GmCtlTest;

namespace gm_ctl_color_pick_test {

constexpr uint32_t ART_CELL = 175123;

// The column count is the cells over the rows, rounded up, and the side is the smaller of width /
// columns and height / rows, which keeps cells square and inside the area.
TEST(GmCtlColorPickGrid, ColumnsAndSide) {
    struct Case {
        unsigned count, rows;
        float width, height;
        unsigned columns;
        float side;
    };
    // Five cells in two rows need 3 columns: 90 / 3 = 30 is below 100 / 2 = 50, so the width sets
    // the side. At 512 by 64 the height does: 64 / 2 = 32 against 512 / 8 = 64.
    const Case cases[] = {
        {16, 2, 256, 64, 8, 32},
        {16, 2, 512, 64, 8, 32},
        {5, 2, 90, 100, 3, 30},
        {1, 1, 40, 20, 1, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        GmCtlColorPickGrid grid = GmCtlColorPickGetGrid(c.count, c.rows, c.width, c.height);
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_FLOAT_EQ(grid.side, c.side);
    }
}

// The cells' scale moves to its target without passing it.
TEST(GmCtlColorPickGrid, SpringSettles) {
    SmoothDampState scale = {0.075f, 0.85f, 1.0f, 0};
    float last = scale.value;
    // Sixty steps of 0.016 s cover 0.96 s. Each value is held against the one before, so a dip on
    // the way fails even if the end value is right.
    for (unsigned i = 0; i < 60; ++i) {
        MathSmoothDamp(&scale, 0.016f);
        EXPECT_GE(scale.value, last);
        EXPECT_LE(scale.value, 1.0f);
        last = scale.value;
    }
    EXPECT_NEAR(scale.value, 1.0f, 1e-3f);
}

class GmCtlColorPickTest : public GmCtlHost {
protected:
    GmCtlColorPickTest() {
        m_parent = Plain("P", Root(), {0, 0}, {900, 450});
        // The two sets differ at every index (8, 24, 40... against 255, 254, 253...), so swapping
        // them changes each cell's colour.
        for (uint32_t i = 0; i < 16; ++i) {
            m_colors[i] = i * 16 + 8;
            m_others[i] = 255 - i;
        }
        s_test = this;
        // The lambda captures nothing and reaches the fixture through s_test, which must therefore
        // be set while frames can notify. The chosen index travels in the data pointer itself, not
        // behind it.
        s_action = [](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
            if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
                const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
                if (notify.notifyId == GM_CTL_COLOR_PICK_NOTIFY_SELECT)
                    s_test->m_notes.push_back((unsigned)(uintptr_t)notify.data);
            }
            return 0;
        };
    }
    ~GmCtlColorPickTest() override { s_test = nullptr; }

    // The size matches the grid of 16 cells in two rows, giving 32-unit cells. The Step comes
    // before the return, so callers read the cells after it.
    FrameId Picker(uint32_t hideFirst, int selection = -1) {
        GmCtlColorPickCreate create = {m_colors, 1, hideFirst, 16, 2, selection};
        FrameId picker = 0;
        Inside([&] {
            picker = FrameCreate(m_parent, 0, 0, GmCtlColorPickProc, (uintptr_t)&create, nullptr);
            FrameSetRect(picker, {100, 100}, {256, 64});
        });
        Step();
        return picker;
    }
    // A cell's child index is also its colour index, counted along the rows.
    FrameId Cell(FrameId picker, unsigned index) {
        FrameId cell = 0;
        Inside([&] { cell = FrameGetChild(picker, index); });
        return cell;
    }
    // Positions are relative to the parent and y grows upwards: cell 0 reads {0, 32} although the
    // picker stands at {100, 100}.
    std::vector<float> Rect(FrameId frame) {
        Vec2 position = {}, size = {};
        Inside([&] { FrameGetRect(frame, &position, &size, nullptr, nullptr); });
        return {position.x, position.y, size.x, size.y};
    }

    FrameId m_parent = 0;
    uint32_t m_colors[16], m_others[16];
    std::vector<unsigned> m_notes;
    static inline GmCtlColorPickTest* s_test;
};

// Sixteen colours in two rows of 256 by 64: eight columns of 32-unit cells, the first row at the top.
TEST_F(GmCtlColorPickTest, CellsFillTheGridFromTheTopLeft) {
    FrameId picker = Picker(0);
    EXPECT_EQ(Rect(Cell(picker, 0)), (std::vector<float>{0, 32, 32, 32}));
    EXPECT_EQ(Rect(Cell(picker, 7)), (std::vector<float>{224, 32, 32, 32}));
    EXPECT_EQ(Rect(Cell(picker, 8)), (std::vector<float>{0, 0, 32, 32}));
    EXPECT_EQ(Rect(Cell(picker, 15)), (std::vector<float>{224, 0, 32, 32}));
    WriteShot("GmCtlColorPick");
}

TEST_F(GmCtlColorPickTest, ChoosingNotifiesOnce) {
    FrameId picker = Picker(0);
    // A selection made by message notifies just as a click does. The whole list is compared, so a
    // second report of 7 would fail.
    Inside([&] { FrameSendMsg(picker, GM_CTL_COLOR_PICK_MSG_SELECT, (void*)(uintptr_t)7, nullptr); });
    Step();
    EXPECT_EQ(m_notes, std::vector<unsigned>{7});
    // -2 is no cell index, so a message left unanswered cannot pass for a selection.
    int selected = -2;
    Inside([&] { FrameSendMsg(picker, GM_CTL_COLOR_PICK_MSG_GET_SELECTION, nullptr, &selected); });
    EXPECT_EQ(selected, 7);
    // A click of the user reports the cell too.
    Click(Cell(picker, 3));
    EXPECT_EQ(m_notes, (std::vector<unsigned>{7, 3}));
}

// With the hide-first flag cell 0 shows only its frame art; the others their frame over their swatch.
TEST_F(GmCtlColorPickTest, HiddenFirstSwatch) {
    FrameId picker = Picker(1);
    FrameId first = Cell(picker, 0), second = Cell(picker, 1);
    // List 1 holds the frame art and list 0 the swatch.
    EXPECT_EQ(ArtIds(first, 1), std::vector<uint32_t>{ART_CELL});
    EXPECT_TRUE(ArtIds(first, 0).empty());
    EXPECT_EQ(ArtIds(second, 1), std::vector<uint32_t>{ART_CELL});
    EXPECT_EQ(ArtIds(second, 0).size(), 1u);
}

// New colours keep the cells; the selection moves to the given index.
TEST_F(GmCtlColorPickTest, ReplacingColoursMovesTheSelection) {
    FrameId picker = Picker(0, 2);
    // The ids are kept from before the change, to show below that the same frames are reused, not
    // created anew.
    std::vector<FrameId> cells;
    for (unsigned i = 0; i < 16; ++i)
        cells.push_back(Cell(picker, i));
    Inside([&] { EXPECT_EQ(CtlBtnGetChecked(cells[2]), 1); });
    // No count is passed here; m_others holds 16 colours, as many as the picker was created with.
    GmCtlColorPickColors colors = {m_others, 5};
    Inside([&] { FrameSendMsg(picker, GM_CTL_COLOR_PICK_MSG_SET_COLORS, &colors, nullptr); });
    Step();
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(Cell(picker, i), cells[i]);
    int selected = -2;
    Inside([&] {
        FrameSendMsg(picker, GM_CTL_COLOR_PICK_MSG_GET_SELECTION, nullptr, &selected);
        EXPECT_EQ(CtlBtnGetChecked(cells[2]), 0);
        EXPECT_EQ(CtlBtnGetChecked(cells[5]), 1);
        // The chosen cell shows its selection ring.
        EXPECT_TRUE(FrameIsShown(FrameGetChild(cells[5], 0)));
    });
    EXPECT_EQ(selected, 5);
    // Neither the initial selection of 2 nor the move to 5 that comes with the colours is
    // reported, unlike GM_CTL_COLOR_PICK_MSG_SELECT.
    EXPECT_TRUE(m_notes.empty());
}

} // namespace gm_ctl_color_pick_test
