// The skinned progress bars: the fill geometry and blends, the rate arrows, the stat bar's choice of fill art,
// its marker, fade and text, the goal bar's colour blend and the flash bar's rectangles.
#include "Ui/Controls/UiCtlProgress.h"

#include "Engine/Gr/GrMaterialLocal.h"
#include "Ui/Controls/UiSkinHost.h"

using namespace UiSkinTest;

namespace ui_ctl_progress_test {

// Creates bars under one plain parent, sends them messages and reads back the models, art ids,
// colours and padding they built. Bar and Send both end in Step, so the layers can be read
// straight after them; a test that calls FrameSendMsg itself has to Step or Run first. Messages
// and frame lookups go through Inside, and the read helpers copy their results out of it. Timed
// effects are sampled partway with Run and again after their end.
class UiCtlProgressTest : public UiSkinHost {
protected:
    UiCtlProgressTest() { m_parent = Plain("P", Root(), {0, 0}, {900, 450}); }

    // The maximum goes in first, so the bar has its range when the value arrives. It travels as a
    // word in the pointer argument, not as an address.
    FrameId Bar(FrameProc proc, Vec2 position, Vec2 size, unsigned current, unsigned max, unsigned style = 0) {
        FrameId bar = Over("B", m_parent, position, size, style, proc);
        Inside([&] {
            FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, (void*)(uintptr_t)max, nullptr);
            CtlSendValue86(bar, current);
        });
        Step();
        return bar;
    }
    void Send(FrameId frame, unsigned msgId, uintptr_t word) {
        Inside([&] { FrameSendMsg(frame, msgId, (void*)word, nullptr); });
        Step();
    }
    // The models of a layer.
    std::vector<HGrModel> Models(FrameId frame, unsigned layer) {
        std::vector<HGrModel> models;
        Inside([&] {
            const TArray<TArray<HGrModel>>& layers = IFrame::Lookup(frame)->content.layers;
            // A layer number past the end gives an empty vector, the same answer as a layer
            // without models. The handles are borrowed from the frame: callers don't close them
            // and fetch them again after a Step.
            if (layer < layers.Count()) models.assign(layers[layer].Ptr(), layers[layer].Ptr() + layers[layer].Count());
        });
        return models;
    }
    // Whether the layer shows exactly one model, with the stat fill source's material.
    bool ShowsSource(FrameId frame, unsigned layer, unsigned source) {
        std::vector<HGrModel> models = Models(frame, layer);
        bool shows = false;
        // A second model in the layer fails the check even if the first one matches. The size test
        // also guards models[0] when the layer is empty.
        Inside([&] {
            shows = models.size() == 1 && IGrModelResolve(models[0])->m_submodel[0].material ==
                                              IGrMaterialResolve(UiCtlProgressGetStatFillSource(source).material);
        });
        return shows;
    }
    // The x of each pair of vertices of a fill model.
    std::vector<float> Columns(HGrModel model) {
        std::vector<float> xs;
        Inside([&] {
            unsigned count;
            const void* vertices;
            uint32_t fvf;
            GrDdiGeosetGetData(IGrModelResolve(model)->m_submodel[0].geosetId, &count, &vertices, &fvf);
            // Two vertices make a column, so every second one is enough. A vertex is 5 floats with
            // x first: 8 vertices give floats 0, 10, 20 and 30. The format in fvf isn't checked,
            // so a new vertex layout needs a new stride here.
            for (unsigned i = 0; i < count; i += 2)
                xs.push_back(((const float*)vertices)[5 * i]);
        });
        return xs;
    }
    static unsigned AlphaOf(HGrModel model) { return IGrModelResolve(model)->m_submodel[0].color >> 24; }

    FrameId m_parent = 0;
};

TEST(UiCtlProgressMath, FillLayoutSmoothstepAndBlend) {
    const UiCtlProgressFillSource cell = {nullptr, 0, 0, 1, 1, 16, 16, 5, 4};
    struct Case {
        float fraction;
        std::vector<float> x, u;
    } cases[] = {
        {0.5f, {0, 45, 63, 100}, {0, 0, 1, 1}},
        {0, {0, 12, 100}, {0.375f, 1, 1}},
        {1, {0, 95, 100}, {0, 0, 0.1875f}},
    };
    // Column i stands at x[i] with texture position u[i]. At 0.5 the texture rests at u 0 up to
    // 45, crosses the whole cell by 63 and rests at u 1 to the end. At 0 the cell is cut on its
    // left and starts at u 0.375; at 1 the bar's right end cuts it at u 0.1875.
    for (const Case& c : cases) {
        UiCtlProgressFillSpan span;
        UiCtlProgressFillLayout(cell, 0, 100, c.fraction, &span);
        EXPECT_EQ(std::vector<float>(span.x, span.x + span.columns), c.x) << c.fraction;
        EXPECT_EQ(std::vector<float>(span.u, span.u + span.columns), c.u) << c.fraction;
    }
    // The curve rises as the first argument falls: with t = 1 - a / b the result is 3tt - 2ttt.
    // For 0.05 and 0.2, t is 0.75 and the result 1.6875 - 0.84375. A second argument of 0 gives
    // the end value 1.
    EXPECT_EQ(UiCtlProgressSmoothstep(0.1f, 0.2f), 0.5f);
    EXPECT_EQ(UiCtlProgressSmoothstep(0.05f, 0.2f), 0.84375f);
    EXPECT_EQ(UiCtlProgressSmoothstep(1, 0), 1.0f);
    EXPECT_EQ(UiCtlProgressSmoothstep(0.2f, 0.2f), 0.0f);
    // The factor runs from 0.5 (all first colour) to 0 (all second), so 0.25 is an even mix. Each
    // channel is mixed by itself and rounded down: alpha (0xFF + 1) / 2 = 0x80, red 0xFF / 2 =
    // 0x7F, green 0x80 / 2 = 0x40, blue 3 / 2 = 1.
    EXPECT_EQ(UiCtlProgressBlend(0.25f, 0xFF000000, 0x01FF8003), 0x807F4001u);
    EXPECT_EQ(UiCtlProgressBlend(0, 0x11111111, 0x22222222), 0x22222222u);
    EXPECT_EQ(UiCtlProgressBlend(0.5f, 0x11111111, 0x22222222), 0x11111111u);
}

TEST_F(UiCtlProgressTest, RateArrowsBesideTheCentre) {
    // Arrows drawn by a plain frame into its layer 8, for each case in turn.
    FrameId frame = Plain("A", m_parent, {0, 0}, {300, 40});
    MathRect rect = {};
    int arrows = 0;
    FrameId keep = Bar(UiCtlProgressGoalProc, {0, 300}, {100, 20}, 1, 2); // holds the arrow art
    s_action = [&](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
        if (hdr->frameId != frame || hdr->msgId != FRAME_MSG_BUILD_LAYERS) return 0;
        if (!(((const FrameMsgBuildLayers*)data)->invalid & 1u << 8)) return 0;
        TArray<HGrModel> models;
        UiCtlProgressAddRateArrows(frame, rect, 8, arrows, 16, 0, &models);
        // These handles are the caller's to close. The layer goes on showing the arrows without
        // them, as Arts finds after the Step.
        for (unsigned i = 0; i < models.Count(); ++i)
            HandleClose(models[i]);
        return 0;
    };
    // The sign picks the side, and lefts run from the centre outwards. In a width of 200 the
    // arrows, 10 wide, start 15 from the centre: -3 puts the first at 75 to 85, 3 at 115. In a
    // width of 100 the run of 30 takes 10 to 40. Five arrows need 50 but half of 40 is 20, so none
    // is drawn.
    struct Case {
        MathRect rect;
        int arrows;
        std::vector<float> lefts;
    } cases[] = {
        {{0, 0, 200, 16}, -3, {75, 65, 55}},
        {{0, 0, 100, 16}, -3, {30, 20, 10}},
        {{0, 0, 200, 16}, 3, {115, 125, 135}},
        {{0, 0, 40, 16}, -5, {}}, // too narrow for the run
    };
    for (const Case& c : cases) {
        rect = c.rect;
        arrows = c.arrows;
        Inside([&] { FrameInvalidateLayers(frame, 1u << 8); });
        Step();
        std::vector<float> lefts;
        for (const Art& art : Arts(frame, 8)) {
            EXPECT_EQ(art.fileId, 31522u);
            EXPECT_EQ(art.bounds.x1 - art.bounds.x0, 10);
            EXPECT_EQ(art.bounds.y1 - art.bounds.y0, 16);
            lefts.push_back(art.bounds.x0);
        }
        EXPECT_EQ(lefts, c.lefts) << c.arrows << " in " << c.rect.x1;
    }
    (void)keep;
}

TEST_F(UiCtlProgressTest, StatSkinsMarkerAndFade) {
    FrameId bar = Bar(UiCtlProgressProc, {20, 20}, {200, 24}, 50, 100);
    // No skin: the default two-colour bar.
    std::vector<Art> fill = Arts(bar, 4);
    ASSERT_EQ(fill.size(), 2u);
    EXPECT_EQ(fill[0].bounds.x1, fill[1].bounds.x0);

    Send(bar, UI_CTL_PROGRESS_MSG_STAT_SKIN, 5);
    EXPECT_TRUE(ShowsSource(bar, 4, 5));
    EXPECT_TRUE(Models(bar, 5).empty()); // no fade from the default bar
    Send(bar, UI_CTL_PROGRESS_MSG_COLOR_ID, 3);
    Run(0.3f);
    EXPECT_TRUE(ShowsSource(bar, 4, 13));
    EXPECT_TRUE(Models(bar, 5).empty());

    // Back to no team colour: source 5 over 13 fading out in 0.2 s.
    Send(bar, UI_CTL_PROGRESS_MSG_COLOR_ID, UI_CTL_PROGRESS_COLOR_NONE);
    EXPECT_TRUE(ShowsSource(bar, 4, 5));
    ASSERT_TRUE(ShowsSource(bar, 5, 13));
    unsigned early = AlphaOf(Models(bar, 5)[0]);
    Run(0.1f);
    ASSERT_TRUE(ShowsSource(bar, 5, 13));
    EXPECT_LT(AlphaOf(Models(bar, 5)[0]), early);
    // With the 0.1 s before, this makes 0.25 s, past the fade's end. The marker is drawn into
    // layer 5 too, so the checks below need the faded source gone.
    Run(0.15f);
    EXPECT_TRUE(Models(bar, 5).empty());

    // The marker: none at the maximum nor at -1, half the maximum over the first half.
    for (uintptr_t marker : {(uintptr_t)100, (uintptr_t)0xFFFFFFFF}) {
        Send(bar, UI_CTL_PROGRESS_MSG_MARKER, marker);
        EXPECT_TRUE(Models(bar, 5).empty()) << marker;
    }
    Send(bar, UI_CTL_PROGRESS_MSG_MARKER, 50);
    ASSERT_TRUE(ShowsSource(bar, 5, 7));
    MathRect whole = Arts(bar, 6)[0].bounds; // the border, grown by 2
    UiCtlProgressFillSpan span;
    // The expected columns come from the layout function that the first test checks against fixed
    // numbers. The fill lies 2 inside the border, so that is taken off both ends.
    UiCtlProgressFillLayout(UiCtlProgressGetStatFillSource(7), whole.x0 + 2, whole.x1 - 2, 0.5f, &span);
    EXPECT_EQ(Columns(Models(bar, 5)[0]), std::vector<float>(span.x, span.x + span.columns));
    EXPECT_NEAR(span.x[1], (whole.x0 + whole.x1) / 2 - 6, 1); // the marker's cell at the middle

    // Highlight art by flag bits.
    Send(bar, UI_CTL_PROGRESS_MSG_HIGHLIGHT, 1);
    EXPECT_EQ(ArtIds(bar, 9), std::vector<uint32_t>{205439});
    Send(bar, UI_CTL_PROGRESS_MSG_HIGHLIGHT_2, 1);
    EXPECT_EQ(ArtIds(bar, 9), std::vector<uint32_t>{205441});
    Send(bar, UI_CTL_PROGRESS_MSG_HIGHLIGHT, 0);
    EXPECT_EQ(ArtIds(bar, 9), std::vector<uint32_t>{205440});
}

TEST_F(UiCtlProgressTest, ZeroMaximumTextAndBorders) {
    // A zero maximum: the empty part of the default bar only, and a flash bar 0.001 pixel wide.
    FrameId empty = Bar(UiCtlProgressProc, {20, 20}, {200, 24}, 5, 0);
    ASSERT_EQ(Arts(empty, 4).size(), 1u);
    EXPECT_EQ(Arts(empty, 4)[0].bounds.x0, Arts(empty, 6)[0].bounds.x0 + 2);
    FrameId flash = Bar(UiCtlProgressFlashProc, {20, 60}, {200, 6}, 5, 0);
    std::vector<HGrModel> fore = Models(flash, 1);
    ASSERT_EQ(fore.size(), 1u);
    float p = 0;
    Inside([&] { p = FrameGetPixelSize(); });
    EXPECT_FLOAT_EQ(IGrModelResolve(fore[0])->m_combiner.m_world[0].m[0][0], 0.001f * p);
    // A full flash bar fills its width less a pixel on each side; a flash whitens it and fades.
    FrameId full = Bar(UiCtlProgressFlashProc, {20, 80}, {200, 6}, 10, 10);
    EXPECT_FLOAT_EQ(IGrModelResolve(Models(full, 1)[0])->m_combiner.m_world[0].m[0][0], 200 - 2 * p);
    Send(full, UI_CTL_PROGRESS_FLASH_MSG_COLOR, 0xFF204080);
    EXPECT_EQ(IGrModelResolve(Models(full, 1)[0])->m_submodel[0].color, 0xFF204080u);
    Send(full, UI_CTL_PROGRESS_FLASH_MSG_FLASH, 0);
    // Blue is 0x80 in the colour set above, so a value over 0xF0 must come from the flash. The bar
    // keeps its own colour meanwhile and returns to it.
    uint32_t flashed = IGrModelResolve(Models(full, 1)[0])->m_submodel[0].color;
    EXPECT_GT(flashed & 0xFF, 0xF0u);
    Run(3);
    EXPECT_EQ(IGrModelResolve(Models(full, 1)[0])->m_submodel[0].color, 0xFF204080u);

    // Text: a vertical bar only with style 0x8000.
    float line = 0;
    Inside([&] { line = FrameGetTextHeight(m_parent); });
    // The 4 covers the padding of 2 above and below, checked at the end of this test, and leaves
    // exactly one line of text.
    FrameId wide = Bar(UiCtlProgressProc, {20, 100}, {200, line + 4}, 5, 10, CTL_PROGRESS_STYLE_COUNT);
    EXPECT_FALSE(Models(wide, 8).empty());
    FrameId tall = Bar(UiCtlProgressProc, {300, 20}, {24, 200}, 5, 10, CTL_PROGRESS_STYLE_COUNT);
    EXPECT_TRUE(Models(tall, 8).empty());
    FrameId always = Bar(UiCtlProgressProc, {350, 20}, {24, 200}, 5, 10,
                         (unsigned)CTL_PROGRESS_STYLE_COUNT | UI_CTL_PROGRESS_STYLE_TEXT_ALWAYS);
    EXPECT_FALSE(Models(always, 8).empty());

    // The large border and its open ends; faint bars draw at alpha 60.
    FrameId large = Bar(UiCtlProgressProc, {20, 140}, {200, 24}, 5, 10, UI_CTL_PROGRESS_STYLE_LARGE_BORDER);
    FrameId open =
        Bar(UiCtlProgressProc, {20, 180}, {200, 24}, 5, 10,
            UI_CTL_PROGRESS_STYLE_LARGE_BORDER | UI_CTL_PROGRESS_STYLE_OPEN_RIGHT | UI_CTL_PROGRESS_STYLE_FAINT);
    Art border = Arts(large, 6)[0], right = Arts(open, 6)[0];
    EXPECT_EQ(border.fileId, 205437u);
    EXPECT_EQ(right.fileId, 382133u);
    // Both bars start at x 20 and are 200 wide, so their right edges compare directly: the open
    // end stops 7 short.
    EXPECT_EQ(border.bounds.x1 - right.bounds.x1, 7);
    EXPECT_EQ(AlphaOf(Models(open, 6)[0]), 60u);
    EXPECT_EQ(Padding(large), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(Padding(wide), (std::vector<float>{2, 2, 2, 2}));
}

TEST_F(UiCtlProgressTest, ActionAndGoalBars) {
    FrameId action = Bar(UiCtlProgressActionProc, {20, 20}, {300, 24}, 30, 100);
    EXPECT_EQ(Padding(action), (std::vector<float>{4, 2, 4, 2}));
    Send(action, UI_CTL_PROGRESS_ACTION_MSG_SKIN, 2);
    EXPECT_EQ(ArtIds(action, 8), std::vector<uint32_t>{205424});
    Send(action, UI_CTL_PROGRESS_ACTION_MSG_PULSE_1, 0);
    ASSERT_EQ(ArtIds(action, 9), std::vector<uint32_t>{205425});
    Run(0.1f);
    // Sampled while the pulse is partly opaque. After another 1.3 s its model is gone from the
    // layer, not just transparent.
    unsigned rising = AlphaOf(Models(action, 9)[0]);
    EXPECT_GT(rising, 0u);
    EXPECT_LT(rising, 255u);
    Run(1.3f);
    EXPECT_TRUE(Models(action, 9).empty());

    FrameId goal = Bar(UiCtlProgressGoalProc, {20, 60}, {300, 24}, 30, 100);
    EXPECT_EQ(ArtIds(goal, 4), std::vector<uint32_t>{198581});
    EXPECT_EQ(ArtIds(goal, 5), std::vector<uint32_t>{198582});
    EXPECT_EQ(ArtIds(goal, 8), std::vector<uint32_t>{198583});
    uint32_t red = 0xFFFF0000;
    Inside([&] { FrameSendMsg(goal, UI_CTL_PROGRESS_GOAL_MSG_FILL_COLOR, &red, nullptr); });
    Run(0.25f);
    // Alpha and red are 0xFF at both ends of the blend and don't move, while blue is on its way to
    // 0. By 0.55 s the colour is exactly the one asked for.
    uint32_t midway = Arts(goal, 4)[0].color;
    EXPECT_EQ(midway >> 16, 0xFFFFu);
    EXPECT_LT(midway & 0xFF, 0xFFu);
    EXPECT_GT(midway & 0xFF, 0u);
    Run(0.3f);
    EXPECT_EQ(Arts(goal, 4)[0].color, red);
    Send(goal, UI_CTL_PROGRESS_GOAL_MSG_ARROWS, 2);
    EXPECT_EQ(ArtIds(goal, 6), (std::vector<uint32_t>{31522, 31522}));
}

// Asserts nothing; the picture is for looking at. A row holds the four kinds of bar at one value,
// and y + 10 centres the flash bar, 4 high, on its neighbours, 24 high.
TEST_F(UiCtlProgressTest, Screenshot) {
    float y = 20;
    for (unsigned value : {0u, 35u, 100u}) {
        FrameId stat = Bar(UiCtlProgressProc, {20, y}, {200, 24}, value, 100, CTL_PROGRESS_STYLE_COUNT);
        Send(stat, UI_CTL_PROGRESS_MSG_STAT_SKIN, 1);
        Bar(UiCtlProgressActionProc, {240, y}, {200, 24}, value, 100);
        Bar(UiCtlProgressGoalProc, {460, y}, {200, 24}, value, 100);
        Bar(UiCtlProgressFlashProc, {680, y + 10}, {200, 4}, value, 100);
        y += 40;
    }
    WriteShot("UiCtlProgressBars");
}

using UiCtlProgressDeathTest = UiCtlProgressTest;

// The suite's name ends in DeathTest, so googletest runs it before ordinary suites. EXPECT_DEATH
// runs its statement in a child process, so neither Send changes this bar. The text is matched
// against the failed assertion's output, so rewording the assertion breaks the test.
TEST_F(UiCtlProgressDeathTest, OutOfRangeSkinsAndColoursAreFatal) {
    FrameId stat = Bar(UiCtlProgressProc, {20, 20}, {200, 24}, 5, 10);
    EXPECT_DEATH(Send(stat, UI_CTL_PROGRESS_MSG_STAT_SKIN, 10), "skin <= UI_CTL_PROGRESS_STAT_SKINS");
    EXPECT_DEATH(Send(stat, UI_CTL_PROGRESS_MSG_COLOR_ID, 9), "colorId <= COLOR_IDS");
}

} // namespace ui_ctl_progress_test
