// The skins of the everyday controls: the records they answer, the art they pick by state, their padding and
// measures, the corner button's hit area and the selection ring's geometry.
#include "Ui/Controls/UiCtlSkin.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiSkinHost.h"

using namespace UiSkinTest;

namespace ui_ctl_skin_test {

// Puts skinned controls on one plain parent and checks them in two ways. Ask sends a query message
// and returns the record the skin filled in; the other tests Step or Run the host and then read
// art, colours, bounds and padding from the frame's layers. Input goes in through Mouse and
// MouseIn, and s_action lets a test answer a message or listen to it. Calls on frames go through
// Inside. Tests that build several frames in turn destroy each one before the next.
class UiCtlSkinTest : public UiSkinHost {
protected:
    UiCtlSkinTest() { m_parent = Plain("P", Root(), {0, 0}, {900, 450}); }
    FrameId Skinned(const char* name, FrameProc proc, Vec2 position, Vec2 size, unsigned style = 0,
                    uintptr_t createParam = 0) {
        return Over(name, m_parent, position, size, style, proc, createParam);
    }
    // The preset is the result buffer itself, passed by value and handed back. A field the skin
    // doesn't write keeps its preset, so a preset other than the expected answer shows whether the
    // skin really wrote it. SendTop is used so that the query can carry both a data argument and a
    // result.
    template <class T> T Ask(FrameId frame, unsigned msgId, T preset, void* data = nullptr) {
        Inside([&] { IFrame::SendTop(IFrame::Lookup(frame), msgId, data, &preset); });
        return preset;
    }

    FrameId m_parent = 0;
    std::vector<std::string> m_notes;
};

TEST_F(UiCtlSkinTest, SkinRecords) {
    FrameId list = Skinned("L", UiCtlListProc, {10, 10}, {200, 100});
    FrameId slider = Skinned("S", UiCtlSliderProc, {10, 150}, {200, 32});
    FrameId scroll = Skinned("B", UiCtlScrollProc, {250, 10}, {16, 200});
    FrameId drop = Skinned("D", UiCtlDropListProc, {300, 300}, {150, 40});
    FrameId page = Skinned("G", UiCtlPageProc, {500, 10}, {300, 200});
    Step();

    CtlListMetrics metrics = Ask(list, CTL_LIST_MSG_GET_METRICS, CtlListMetrics{});
    EXPECT_EQ(metrics.scrollClass, UiCtlScrollProc);
    EXPECT_EQ((std::vector<float>{metrics.leftBorder, metrics.bottomBorder, metrics.rightBorder, metrics.topBorder,
                                  metrics.rowGap, metrics.columnGap}),
              (std::vector<float>{4, 2, 4, 2, 2, 2}));
    CtlSliderMetrics thumb = Ask(slider, CTL_SLIDER_MSG_METRICS, CtlSliderMetrics{});
    EXPECT_EQ((std::vector<float>{thumb.thickness, thumb.thumbHeight, thumb.thumbWidth}),
              (std::vector<float>{16, 32, 32}));
    CtlScrollArt art = Ask(scroll, CTL_SCROLL_MSG_ART, CtlScrollArt{});
    EXPECT_EQ((std::vector<float>{art.breadth, art.arrowLength}), (std::vector<float>{16, 16}));

    EXPECT_EQ(Padding(drop), (std::vector<float>{14, 9, 36, 11}));
    CtlDropListMetrics open = Ask(drop, CTL_DROPLIST_MSG_GET_METRICS, CtlDropListMetrics{});
    EXPECT_EQ(open.openProc, UiCtlDropListPopupProc);
    EXPECT_EQ((std::vector<float>{open.leftInset, open.extraWidth, open.downOffset, open.upOffset}),
              (std::vector<float>{4, -4, 5, -5}));
    FrameGamepadLanding landing = Ask(drop, FRAME_MSG_GAMEPAD_LANDING, FrameGamepadLanding{});
    // With the list 150 wide and 40 high the landing point is (119.4, 10), measured in from the
    // right edge, not from the left.
    EXPECT_FLOAT_EQ(landing.x, 150 - 30.6f);
    EXPECT_FLOAT_EQ(landing.y, (40 - 20) / 2.0f);

    CtlPageSkin tabs = Ask(page, CTL_PAGE_MSG_SKIN, CtlPageSkin{});
    EXPECT_EQ(tabs.pageProc, UiCtlPageBodyProc);
    EXPECT_EQ(tabs.buttonProc, UiCtlPageTabProc);
    EXPECT_EQ((std::vector<float>{tabs.leftInset, tabs.spacing, tabs.gap, tabs.rowHeight, tabs.minTabWidth}),
              (std::vector<float>{8, 0, -2, 26, 0}));
    // The presets differ from the expected answers on purpose: pageProc starts as a procedure and
    // rowHeight as 1, so null and 0 must have been written by the skin. The data argument of 1 is
    // what separates this query from the one above.
    CtlPageSkin single = Ask(page, CTL_PAGE_MSG_SKIN, CtlPageSkin{UiCtlPageBodyProc, nullptr, 1, 1, 1, 1, 1}, (void*)1);
    EXPECT_EQ(single.pageProc, nullptr);
    EXPECT_EQ(single.rowHeight, 0.0f);

    // The view skin's bars are the skinned scroll bar.
    FrameId view = Skinned("V", UiCtlViewProc, {10, 300}, {100, 100});
    EXPECT_EQ(Ask(view, CTL_VIEW_MSG_GET_SCROLL_CLASS, FrameProc{}), UiCtlScrollProc);
}

TEST_F(UiCtlSkinTest, SelectionRingGeometry) {
    // The insets are fractions of the frame, not lengths: 4 / 77 with the slow style and 10 / 77
    // without it.
    EXPECT_FLOAT_EQ(UiCtlAnimSelectionInset(UI_CTL_ANIM_SELECTION_STYLE_SLOW), 0.051948052f);
    EXPECT_FLOAT_EQ(UiCtlAnimSelectionInset(0), 0.12987013f);
    const float inset = 4.0f / 77;
    for (unsigned set = 0; set < 2; ++set) {
        SCOPED_TRACE(set);
        UiCtlRingVertex ring[10];
        const uint16_t* indices = nullptr;
        // Vertices 0 to 4 go round the outer edge and 5 to 9 round the inner one. Vertex 4 repeats
        // the place of 0, and 9 that of 5, because the round ends with u 1 where it began with u
        // 0; one shared vertex couldn't hold both values.
        UiCtlAnimSelectionRing(inset, set, ring, &indices);
        EXPECT_EQ((std::vector<float>{ring[0].x, ring[0].y, ring[1].x, ring[1].y, ring[4].x, ring[4].y}),
                  (std::vector<float>{0, 1, 1, 1, 0, 1}));
        EXPECT_EQ((std::vector<float>{ring[5].x, ring[5].y, ring[7].x, ring[7].y}),
                  (std::vector<float>{inset, 1 - inset, 1 - inset, inset}));
        EXPECT_EQ((std::vector<float>{ring[0].u, ring[2].u, ring[4].u, ring[9].u}),
                  (std::vector<float>{0, 0.5f, 1, 1}));
        // The two sets use different halves of the texture's height. Set 0 runs from v 0.5 at the
        // outer edge to 1 at the inner, set 1 from 0 to 0.5.
        EXPECT_EQ(ring[3].v, set ? 0.0f : 0.5f);
        EXPECT_EQ(ring[8].v, set ? 0.5f : 1.0f);
        // 24 indices: eight triangles, each index a vertex of the ring.
        std::vector<uint16_t> list(indices, indices + 24);
        // Each side of the ring is a quad of two triangles: the first is 0, 1, 6 and 0, 6, 5. The
        // last side uses 4 and 9 instead of 0 and 5, or its texture would run backwards from u
        // 0.75 to 0.
        EXPECT_EQ(list,
                  (std::vector<uint16_t>{0, 1, 6, 0, 6, 5, 6, 1, 2, 6, 2, 7, 8, 7, 2, 8, 2, 3, 4, 9, 8, 4, 8, 3}));
    }
    // The ring's frame holds one model of both sets on layer 9, scaled to the frame.
    FrameId ring = Skinned("R", UiCtlAnimSelectionProc, {10, 10}, {77, 40}, UI_CTL_ANIM_SELECTION_STYLE_SLOW);
    Step();
    std::vector<Art> arts = Arts(ring, 9);
    ASSERT_EQ(arts.size(), 1u);
    EXPECT_EQ(arts[0].fileId, 164397u);
    Run(0.1f); // the animation timer keeps re-arming itself
    EXPECT_EQ(Arts(ring, 9).size(), 1u);
}

// The scroll bar's arrows, track and thumb come from the vertical or the horizontal art.
TEST_F(UiCtlSkinTest, ScrollBarArt) {
    // Builds one scroll bar, gathers the art ids of all its layers and destroys it again, so the
    // next call starts without it. The ids are sorted, so the test doesn't depend on which layer
    // holds which part.
    auto arts = [&](unsigned style, Vec2 size) {
        FrameId bar = Skinned("B", UiCtlScrollProc, {10, 10}, size, style);
        Inside([&] {
            CtlScrollRange range = {0, 100};
            FrameSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
            CtlSendValue91(bar, 10);
        });
        Step();
        std::vector<uint32_t> ids;
        for (unsigned layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
            for (uint32_t id : ArtIds(bar, layer))
                ids.push_back(id);
        std::sort(ids.begin(), ids.end());
        Inside([&] { FrameDestroy(bar); });
        return ids;
    };
    // Four pieces but three different ids: the two arrows share one art. The horizontal bar
    // follows the same pattern with its own three.
    EXPECT_EQ(arts(0, {16, 200}), (std::vector<uint32_t>{134723, 134723, 134725, 134727}));
    EXPECT_EQ(arts(CTL_SCROLL_STYLE_HORZ, {200, 16}), (std::vector<uint32_t>{134724, 134724, 134726, 134728}));
}

// A corner button takes clicks only inside its triangle: corner 2 with offset 0.5 takes y / h <= 1 - (x / w)(h / w).
TEST_F(UiCtlSkinTest, CornerHitArea) {
    struct Case {
        float x, y;
        bool inside;
    };
    // The cases lie close to the edge. At x 50 the limit is y 50, so 49 is in and 51 out; at x 99
    // the limit is 1, so 0.5 is in and 5 out.
    const Case square[] = {{10, 10, true}, {90, 90, false},  {50, 49, true}, {50, 51, false},
                           {0, 99, true},  {99, 0.5f, true}, {99, 5, false}};
    for (const Case& c : square) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(UiCtlCornerHit(c.x, c.y, 100, 100, {2, 0.5f}), c.inside);
    }
    // Corner 0 is the opposite half; a larger offset moves the edge.
    EXPECT_TRUE(UiCtlCornerHit(10, 90, 100, 100, {0, 0.5f}));
    EXPECT_FALSE(UiCtlCornerHit(90, 10, 100, 100, {0, 0.5f}));
    // With offset 0.5 this point would be outside, since 0.6 is more than the limit of 0.5 at x
    // 50.
    EXPECT_TRUE(UiCtlCornerHit(50, 60, 100, 100, {2, 0.65f}));

    // Under real input: the button's subclass answers corner 2; a click in the other half misses it.
    FrameId button = Skinned("C", UiCtlCornerBtnProc, {100, 100}, {100, 100});
    // The hook fills in the corner and returns 1 to mark the message answered; for other messages
    // it returns 0.
    s_action = [&](const FrameMsgHdr* hdr, void*, void* result) -> unsigned {
        if (hdr->frameId != button || hdr->msgId != UI_CTL_CORNER_BTN_MSG_CORNER) return 0;
        *(UiCtlCorner*)result = {2, 0.5f};
        return 1;
    };
    Step();
    // Empties the log of what creation and layout wrote, so that the last check sees the two
    // clicks only.
    Take();
    MouseIn(button, WM_LBUTTONDOWN, {20, 20});
    MouseIn(button, WM_LBUTTONUP, {20, 20});
    Step();
    // At x 80 the limit is y 20, so this press is outside the triangle and goes to the parent
    // behind it. The first press, at (20, 20) with a limit of 80, was the button's. Hence one line
    // for C and one for P.
    MouseIn(button, WM_LBUTTONDOWN, {80, 80});
    MouseIn(button, WM_LBUTTONUP, {80, 80});
    Step();
    EXPECT_EQ(Take({"MOUSE_DOWN"}), (Lines{"C MOUSE_DOWN 0", "P MOUSE_DOWN 0"}));
}

// A border class with flags 0x21 draws the layer-9 border at half opacity and answers no padding; the
// backgrounds pick their art by flag and pad.
TEST_F(UiCtlSkinTest, BorderFlags) {
    struct Case {
        unsigned flags;
        unsigned layer;
        uint32_t art;
        uint32_t color;
        std::vector<float> padding;
    };
    // Bit 0x1 moves the drawing to layer 9 and takes the padding away. Bit 0x20 halves the alpha;
    // with 0x1 it changes only the colour, alone it also picks its own background.
    const Case cases[] = {
        {0x21, 9, 144524, 0x80FFFFFF, {0, 0, 0, 0}}, {0x1, 9, 144524, 0xFFFFFFFF, {0, 0, 0, 0}},
        {0x8, 0, 156340, 0xFFFFFFFF, {4, 9, 4, 10}}, {0x2, 0, 134696, 0xFFFFFFFF, {6, 4, 6, 4}},
        {0x4, 0, 134697, 0xFFFFFFFF, {6, 4, 6, 4}},  {0x10, 0, 191395, 0xFFFFFFFF, {6, 4, 6, 4}},
        {0x20, 0, 134698, 0x80FFFFFF, {6, 4, 6, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        FrameId frame = Plain("F", m_parent, {10, 10}, {100, 60});
        Inside([&] { FrameAddClass(frame, UiCtlBorderProc, c.flags); });
        Step();
        std::vector<Art> arts = Arts(frame, c.layer);
        ASSERT_EQ(arts.size(), 1u);
        EXPECT_EQ(arts[0].fileId, c.art);
        EXPECT_EQ(arts[0].color, c.color);
        // The other of the two layers must stay empty, so a border never brings a background with
        // it, nor the reverse.
        EXPECT_EQ(Arts(frame, c.layer == 9 ? 0 : 9).size(), 0u);
        EXPECT_EQ(Padding(frame), c.padding);
        Inside([&] { FrameDestroy(frame); });
    }
}

// Disabled, the slider and the drop list switch to their disabled art in place.
TEST_F(UiCtlSkinTest, DisabledArtWithoutRecreation) {
    // The slider gets the address of this range as its creation parameter, so the range has to
    // exist before the call.
    CtlSliderRange range = {0, 10};
    FrameId slider = Skinned("S", UiCtlSliderProc, {10, 10}, {200, 32}, 0, (uintptr_t)&range);
    FrameId drop = Skinned("D", UiCtlDropListProc, {10, 100}, {150, 40});
    Step();
    EXPECT_EQ(ArtIds(slider, 4), std::vector<uint32_t>{134729});
    EXPECT_EQ(ArtIds(slider, 5), std::vector<uint32_t>{134730});
    EXPECT_EQ(ArtIds(drop, 0), std::vector<uint32_t>{134713});
    WriteShot("UiCtlSkinEnabled");
    // The same two frames are switched, so the new ids below show that the skins rebuild their art
    // when the enabled state changes.
    Inside([&] {
        FrameEnable(slider, 0);
        FrameEnable(drop, 0);
    });
    Step();
    EXPECT_EQ(ArtIds(slider, 4), std::vector<uint32_t>{205451});
    EXPECT_EQ(ArtIds(slider, 5), std::vector<uint32_t>{205452});
    EXPECT_EQ(ArtIds(drop, 0), std::vector<uint32_t>{300838});
    WriteShot("UiCtlSkinDisabled");
    // The pointer over the drop list adds the highlight, inset by 3.
    Inside([&] { FrameEnable(drop, 1); });
    // The list is enabled again before the pointer moves over it. The highlight comes second in
    // the layer, after the list's own art.
    MouseIn(drop, WM_MOUSEMOVE, {20, 10});
    Step();
    std::vector<Art> arts = Arts(drop, 0);
    ASSERT_EQ(arts.size(), 2u);
    EXPECT_EQ(arts[1].fileId, 134700u);
    EXPECT_NEAR(arts[1].bounds.x0 - arts[0].bounds.x0, 3, 1);
}

// Dividers: a vertical wide one measures 12 pixels wide and keeps its height; thin ones a pixel.
TEST_F(UiCtlSkinTest, DividerMeasures) {
    float pixel = 0;
    Inside([&] { pixel = FrameGetPixelSize(); });
    FrameId wide = Skinned("W", UiCtlSeparatorProc, {0, 0}, {0, 0}, UI_CTL_SEPARATOR_VERT | UI_CTL_SEPARATOR_WIDE);
    FrameId thin = Skinned("T", UiCtlSeparatorProc, {0, 0}, {0, 0});
    Inside([&] {
        // Sizes are given in pixels turned into frame units, so they are compared as multiples of
        // the pixel size.
        EXPECT_FLOAT_EQ(FrameGetPreferredSize(wide).x, 12 * pixel);
        EXPECT_FLOAT_EQ(FrameGetPreferredSize(wide).y, 0); // the height stays the layout's
        // One pixel of line and 7 of padding, which the next check splits into 3 and 4.
        EXPECT_FLOAT_EQ(FrameGetPreferredSize(thin).y, pixel + 7 * pixel);
    });
    EXPECT_EQ(Padding(thin), (std::vector<float>{0, 3 * pixel, 0, 4 * pixel}));
    // Drawn lying, 7 and 8 longer at its ends, and turned to stand in the frame.
    Inside([&] { FrameSetRect(wide, {20, 20}, {12 * pixel, 80}); });
    Step();
    std::vector<Art> arts = Arts(wide, 0);
    ASSERT_EQ(arts.size(), 1u);
    EXPECT_EQ(arts[0].fileId, 294789u);
    EXPECT_NEAR(arts[0].bounds.x0, 0, 0.01f);
    EXPECT_NEAR(arts[0].bounds.x1, 12 * pixel, 0.01f);
    // The frame is 80 high and the art 95 long: 7 beyond one end and 8 beyond the other, from -7
    // to 88.
    EXPECT_NEAR(arts[0].bounds.y0, -7, 0.01f);
    EXPECT_NEAR(arts[0].bounds.y1, 88, 0.01f);
}

// The shared highlight art over the selectable text's frame, 2 units outside it, in layer 5: the selected look
// once selected, nothing while it is neither selected nor under the mouse.
TEST_F(UiCtlSkinTest, HighlightArt) {
    FrameId item = Skinned("T", UiCtlTextSelectableProc, {10, 200}, {100, 20});
    Step();
    EXPECT_EQ(ArtIds(item, 5), std::vector<uint32_t>{});
    Inside([&] { FrameSendMsg(item, FRAME_MSG_EX + 1, nullptr, nullptr); }); // select
    Step();
    std::vector<Art> arts = Arts(item, 5);
    ASSERT_EQ(arts.size(), 1u);
    EXPECT_EQ(arts[0].fileId, 1200051u);
    // 100 wide and 20 high, grown by 2 on all four sides: 104 by 24.
    EXPECT_NEAR(arts[0].bounds.x1 - arts[0].bounds.x0, 104, 0.01f);
    EXPECT_NEAR(arts[0].bounds.y1 - arts[0].bounds.y0, 24, 0.01f);
    EXPECT_EQ(Padding(item), (std::vector<float>{1, 0, 1, 2}));
}

// Label, bullet, tabbed pages: text style, padding and measures, and the tab art by its checked state.
TEST_F(UiCtlSkinTest, LabelBulletAndPages) {
    FrameId label = Skinned("A", UiCtlLabelProc, {10, 10}, {100, 20}, UI_CTL_LABEL_STYLE_HALF_LINE);
    FrameId bullet = Skinned("B", UiCtlBulletProc, {10, 50}, {0, 0});
    float line = 0;
    Inside([&] {
        line = FrameGetTextHeight(label);
        EXPECT_EQ(FrameGetPreferredSize(bullet).x, 10 + 2);
        EXPECT_EQ(FrameGetPreferredSize(bullet).y, 10);
        EXPECT_EQ(CtlImageListGetIndex(bullet), 0u);
        FrameSendMsg(bullet, FRAME_MSG_EX + 4, nullptr, nullptr); // off
        EXPECT_EQ(CtlImageListGetIndex(bullet), 1u);
    });
    EXPECT_EQ(Padding(label), (std::vector<float>{0, line / 2, 0, line / 2}));

    FrameId pages = Skinned("G", UiCtlPageProc, {300, 10}, {300, 200});
    FrameId first = 0, second = 0;
    Inside([&] {
        // The pages are added with CtlDefProc alone. The body class checked below comes from the
        // skin record, as the page control adds the procedure it names.
        first = CtlPageAddPage(pages, 0, 0, 0, CtlDefProc, 0);
        second = CtlPageAddPage(pages, 0, 0, 1, CtlDefProc, 0);
        EXPECT_TRUE(FrameHasClass(first, UiCtlPageBodyProc));
    });
    Step();
    FrameId tab0 = 0, tab1 = 0;
    Inside([&] {
        // A tab is a child of the page control under the complement of its page's number: ~0 for
        // page 0, ~1 for page 1.
        tab0 = FrameGetChild(pages, ~0u);
        tab1 = FrameGetChild(pages, ~1u);
        EXPECT_TRUE(FrameHasClass(tab0, UiCtlPageTabProc));
    });
    EXPECT_EQ(ArtIds(first, 0), std::vector<uint32_t>{134720});
    EXPECT_EQ(Padding(first), (std::vector<float>{8, 8, 8, 12}));
    EXPECT_EQ(ArtIds(tab0, 0), std::vector<uint32_t>{134721});
    EXPECT_EQ(ArtIds(tab1, 0), std::vector<uint32_t>{134722});
    EXPECT_EQ(Padding(tab0), (std::vector<float>{16, 4, 16, 12}));
    // The two vertical paddings add up to 16 for both tabs, 4 + 12 and 2 + 14. The label shifts by
    // 2 but the tab keeps its height when it is checked or unchecked.
    EXPECT_EQ(Padding(tab1), (std::vector<float>{16, 2, 16, 14}));
    EXPECT_EQ(Padding(pages), (std::vector<float>{0, 0, 0, 0}));
    (void)second;
}

// The labelled edit box: its edit box takes the messages and passes its notifications on; the label sits left
// of it, and its size is asked with message 96.
TEST_F(UiCtlSkinTest, LabeledEdit) {
    const CodedString* text = nullptr;
    Inside([&] { text = TextEncodeId(5); });
    UiCtlLabeledEditCreate create = {CTL_EDIT_STYLE_NUMERIC, text};
    FrameId labeled = Skinned("LE", UiCtlLabeledEditProc, {10, 10}, {300, 30}, 0, (uintptr_t)&create);
    // Listens at the outer parent, two levels above the edit box. A note arrives here only if the
    // labelled box passes it on. The hook is set after creation, so notes sent during creation
    // aren't recorded.
    s_action = [&](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
        if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY && hdr->frameId == m_parent)
            m_notes.push_back(std::to_string(((const FrameMsgNotify*)data)->notifyId));
        return 0;
    };
    Step();
    FrameId edit = 0, label = 0;
    Inside([&] {
        edit = FrameGetChild(labeled, 0);
        label = FrameGetChild(labeled, 1);
        EXPECT_TRUE(FrameHasClass(edit, UiCtlEditBoxProc));
        EXPECT_TRUE(FrameTestStyles(edit, CTL_EDIT_STYLE_NUMERIC));
        CtlEditSetText(labeled, u"12"); // through the labelled box
        EXPECT_EQ(CtlEditGetTextLength(edit), 2u);
        Vec2 size = UiCtlLabeledEditGetLabelSize(labeled);
        EXPECT_EQ(size.x, FrameGetPreferredSize(label).x);
        FrameSetFocus(edit);
        // A digit, because the edit box was created with the numeric style.
        FrameMsgKey key = {'3', 0, 0};
        IFrame::SendTop(IFrame::Lookup(edit), FRAME_MSG_CHAR, &key, nullptr);
        FrameEnable(labeled, 0);
        EXPECT_FALSE(FrameIsEnabled(edit));
    });
    EXPECT_NE(std::find(m_notes.begin(), m_notes.end(), std::to_string(CTL_EDIT_NOTIFY_CHANGED)), m_notes.end());
    Step();
    Vec2 labelAt = {}, editAt = {}, labelSize = {};
    Inside([&] {
        FrameGetRect(label, &labelAt, &labelSize, nullptr, nullptr);
        FrameGetRect(edit, &editAt, nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(labelAt.x, 0);
    // The label starts at 0 and the edit box no further left than the label's right end, so the
    // two can't overlap.
    EXPECT_GE(editAt.x, labelAt.x + labelSize.x);
}

// The hover-fade container, the tip button and the message box's skin.
TEST_F(UiCtlSkinTest, FadeTipAndMessageBox) {
    FrameId fade = Skinned("F", UiCtlFadeHoverProc, {10, 10}, {100, 100});
    FrameId inner = Plain("I", fade, {10, 10}, {50, 50});
    Step();
    Inside([&] { EXPECT_FLOAT_EQ(FrameGetOpacity(fade), 0.7f); });
    // The pointer goes over the child, not the container's own area: hovering anything inside has
    // to raise the opacity too. 0.3 s is enough for the fade in either direction.
    MouseIn(inner, WM_MOUSEMOVE, {20, 20});
    Run(0.3f);
    Inside([&] { EXPECT_FLOAT_EQ(FrameGetOpacity(fade), 1.0f); });
    Mouse(WM_MOUSEMOVE, {800, 400});
    Run(0.3f);
    Inside([&] { EXPECT_FLOAT_EQ(FrameGetOpacity(fade), 0.7f); });

    FrameId tip = Skinned("T", UiCtlTipBtnProc, {300, 10}, {0, 0});
    Inside([&] {
        FrameId button = FrameGetChild(tip, 0);
        EXPECT_TRUE(FrameHasClass(button, UiCtlBtnProc));
        FrameEnable(tip, 0);
        EXPECT_FALSE(FrameIsEnabled(button));
    });

    FrameId box = 0;
    Inside([&] {
        box = FrameCreate(m_parent, 0, 9, UiCtlDlgMsgProc, 0, nullptr);
        DlgMsgProcs procs = {};
        // The skin answers by filling the caller's record. It starts out zeroed, so the two
        // procedures checked below can only come from the skin.
        FrameSendMsg(box, FRAME_MSG_EX, nullptr, &procs);
        EXPECT_EQ(procs.button, UiCtlBtnProc);
        EXPECT_EQ(procs.view, UiCtlViewProc);
    });
}

// An image fitted into a 100 x 100 frame by mode: stretched, grown to cover (never shrunk), shrunk to fit (never
// grown), centred.
TEST_F(UiCtlSkinTest, ImageFitModes) {
    struct Case {
        uint8_t mode;
        Vec2 image;
        MathRect rect;
    };
    // Mode 2 takes the larger of the two scales, but at least 1: 20 x 10 grows tenfold to 200 x
    // 100 and hangs over by 50 at both sides, while 400 x 100 keeps its size. Mode 3 takes the
    // smaller, but at most 1: 20 x 10 keeps its size in the centre, and 400 x 100 shrinks to 100 x
    // 25.
    const Case cases[] = {
        {1, {20, 10}, {0, 0, 100, 100}}, {2, {20, 10}, {-50, 0, 150, 100}},       {2, {400, 100}, {-150, 0, 250, 100}},
        {3, {20, 10}, {40, 45, 60, 55}}, {3, {400, 100}, {0, 37.5f, 100, 62.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.image.x));
        HFrameImageList list = nullptr;
        Inside([&] {
            list = FrameImageListCreate(GR_FORMAT_ARGB8888, 7, 0, {(unsigned)c.image.x, (unsigned)c.image.y});
            // The list has no image until an index is taken. The first one is 0, which is the
            // index set on the frame below.
            FrameImageListAllocIndex(list);
        });
        const uint8_t record[4] = {c.mode, 0, 0, 0};
        FrameId frame = Skinned("I", UiCtlImageFitProc, {100, 100}, {100, 100}, 0, (uintptr_t)record);
        Inside([&] {
            CtlImageListSetImage(frame, list, 0);
            // Gives up the test's own handle before anything is drawn. The image still shows after
            // the Step, so the control keeps the list alive itself.
            HandleClose(list);
        });
        Step();
        std::vector<Quad> quads = Quads(frame, 5);
        ASSERT_EQ(quads.size(), 1u);
        EXPECT_NEAR(quads[0].rect.x0, c.rect.x0, 1);
        EXPECT_NEAR(quads[0].rect.y0, c.rect.y0, 1);
        EXPECT_NEAR(quads[0].rect.x1, c.rect.x1, 1);
        EXPECT_NEAR(quads[0].rect.y1, c.rect.y1, 1);
        Inside([&] { FrameDestroy(frame); });
    }
}

// Every skinned control enabled, disabled and focused, for a person to look at.
TEST_F(UiCtlSkinTest, Screenshots) {
    CtlSliderRange range = {0, 10};
    // The order matters: frames[4] is the edit box that gets the focus, being created focusable,
    // and frames[0] is the slider checked at the end.
    std::vector<FrameId> frames = {
        Skinned("S", UiCtlSliderProc, {10, 10}, {200, 32}, 0, (uintptr_t)&range),
        Skinned("B", UiCtlScrollProc, {250, 10}, {16, 200}),
        Skinned("D", UiCtlDropListProc, {300, 10}, {150, 40}),
        Skinned("L", UiCtlListProc, {500, 10}, {200, 100}),
        Skinned("E", UiCtlEditProc, {10, 100}, {200, 24}, CTL_STYLE_FOCUSABLE),
        Skinned("A", UiCtlEditAutoCompleteProc, {10, 150}, {200, 24}),
        Skinned("G", UiCtlPageProc, {500, 200}, {300, 200}),
        Skinned("X", UiCtlBtnExpandProc, {300, 100}, {16, 16}),
        Skinned("M", UiCtlSmallBtnProc, {350, 100}, {80, 30}),
        Skinned("H", UiCtlHideUiProc, {10, 250}, {200, 30}),
        Skinned("W", UiCtlSeparatorProc, {10, 300}, {200, 12}, UI_CTL_SEPARATOR_WIDE),
        Skinned("R", UiCtlAnimSelectionProc, {300, 300}, {60, 60}),
    };
    Step();
    WriteShot("UiCtlSkinsEnabled");
    Inside([&] { FrameSetFocus(frames[4]); });
    Step();
    WriteShot("UiCtlSkinsFocused");
    Inside([&] {
        for (FrameId frame : frames)
            FrameEnable(frame, 0);
    });
    Step();
    WriteShot("UiCtlSkinsDisabled");
    // The one check here: the slider shows its disabled art, so the last picture was taken in the
    // disabled state.
    EXPECT_EQ(ArtIds(frames[0], 4), std::vector<uint32_t>{205451});
}

} // namespace ui_ctl_skin_test
