// The UI context with its account key and play-time clock, the district counts and their refresh rule, the input
// glyphs and the shared art helpers.
#include <functional>

#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Net/Cli/GcTrans.h"
#include "Net/Cli/NetGameClient.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/Harness/UiHarness.h"
#include "Ui/UiArt.h"
#include "Ui/UiContext.h"
#include "Ui/UiInput.h"

namespace ui_context_test {

constexpr unsigned MAP = 40;
constexpr int REGION = 2;

class UiContextTest : public UiHarness {
protected:
    UiContextTest() { EXPECT_TRUE(Start()); }

    // The count queries the network client was asked for since the last call; the requests are dropped before
    // they run, so each test decides what arrives.
    unsigned TakeQueries() {
        unsigned queries = 0;
        Inside([&] {
            for (GcTrans* trans = IGc::machine.queue.Head(); trans; trans = IGc::machine.queue.Next(trans))
                queries += trans->m_code == NET_TRANS_DISTRICT_COUNTS;
            GcTransDestroyAll();
        });
        return queries;
    }
    void Query() {
        Inside([] { DistrictCounts::Query(MAP, REGION); });
    }
    unsigned Status() {
        unsigned status = 0;
        Inside([&] { status = DistrictCounts::GetStatus(MAP, REGION); });
        return status;
    }
    // The answer as the network client posts it: the counts of languages 0 to 10 are 10, 11, 12 ...
    void Reply(unsigned map, unsigned error) {
        NetDistrictResult result = {error, {1, map, (uint32_t)REGION}, {}, 0};
        for (unsigned language = 0; language < NET_DISTRICTS; ++language)
            result.counts[language] = 10 + language;
        Post(NET_EVENT_DISTRICT_COUNTS, &result, sizeof result);
    }
    // Answered just now: fresh, and no query until 31 s have passed.
    void ExpectNextQueryAfter31Seconds() {
        Elapse(30999);
        Query();
        EXPECT_EQ(TakeQueries(), 0u);
        EXPECT_EQ(Status(), DISTRICT_COUNTS_FRESH);
        Elapse(1);
        EXPECT_EQ(Status(), DISTRICT_COUNTS_STALE);
        Query();
        EXPECT_EQ(TakeQueries(), 1u);
    }
};

// The same account key keeps the counts and the play-time clock; another clears the counts and restarts it.
TEST_F(UiContextTest, AnotherAccountClearsTheCountsAndRestartsTheClock) {
    const uint8_t first[UI_ACCOUNT_KEY_BYTES] = {1}, second[UI_ACCOUNT_KEY_BYTES] = {2};
    Inside([&] { UiContextSetAccount(first); });
    Query();
    Reply(MAP, 0);
    unsigned started = 0;
    Inside([&] { started = UiContextGet()->startMinutes; });
    Elapse(5 * 60000);
    Inside([&] { UiContextSetAccount(first); });
    EXPECT_EQ(Status(), DISTRICT_COUNTS_STALE);
    Inside([&] {
        EXPECT_EQ(DistrictCounts::Get(MAP, REGION, 3), 13u);
        EXPECT_EQ(UiContextGet()->startMinutes, started);
        UiContextSetAccount(second);
        EXPECT_EQ(UiContextGet()->startMinutes, started + 5);
        EXPECT_EQ(UiContextGet()->noticeMinutes, started + 5);
    });
    EXPECT_EQ(Status(), DISTRICT_COUNTS_NONE);
}

// One query while one is pending, none for 31,000 ms after an answer; the answer is broadcast with its map and
// region, and the status turns stale at 31,000 ms.
TEST_F(UiContextTest, RefreshRule) {
    TakeQueries();
    Query();
    EXPECT_EQ(TakeQueries(), 1u);
    Query();
    EXPECT_EQ(TakeQueries(), 0u) << "pending";
    EXPECT_EQ(Status(), DISTRICT_COUNTS_FRESH);
    UiMsgRecorder* recorder = nullptr;
    Inside([&] { recorder = new UiMsgRecorder(0, {{UI_MSG_DISTRICT_COUNTS, 2}}); });
    Reply(MAP + 1, 0); // another map's: no record, dropped
    Reply(MAP, 0);
    EXPECT_EQ(recorder->records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_DISTRICT_COUNTS, {MAP, REGION}}}));
    Inside([] { EXPECT_EQ(DistrictCounts::Get(MAP, REGION, 10), 20u); });
    ExpectNextQueryAfter31Seconds();
    Inside([&] { delete recorder; });
}

// A failed answer ends the query as an answer would, so the pickers ask again after the refresh interval, with the
// counts unchanged and nothing broadcast.
TEST_F(UiContextTest, FailedAnswerEndsThePendingQuery) {
    Query();
    TakeQueries();
    UiMsgRecorder* recorder = nullptr;
    Inside([&] { recorder = new UiMsgRecorder(0, {{UI_MSG_DISTRICT_COUNTS, 2}}); });
    Reply(MAP, 58);
    EXPECT_TRUE(recorder->records.empty());
    Inside([] { EXPECT_EQ(DistrictCounts::Get(MAP, REGION, 0), 0u); });
    ExpectNextQueryAfter31Seconds();
    Inside([&] { delete recorder; });
}

// A return to the pregame drops the records answered more than 300,999 ms ago and those never answered; an
// answer for a record gone meanwhile is dropped.
TEST_F(UiContextTest, PurgeAndClear) {
    Query();
    Reply(MAP, 0);
    Inside([] { DistrictCounts::Query(MAP + 1, REGION); }); // never answered
    TakeQueries();
    Elapse(300999);
    Inside([] {
        DistrictCounts::Purge();
        EXPECT_EQ(DistrictCounts::GetStatus(MAP, REGION), DISTRICT_COUNTS_STALE);
        EXPECT_EQ(DistrictCounts::GetStatus(MAP + 1, REGION), DISTRICT_COUNTS_NONE);
    });
    Elapse(1);
    Inside([] { DistrictCounts::Purge(); });
    EXPECT_EQ(Status(), DISTRICT_COUNTS_NONE);
    Query();
    TakeQueries();
    Inside([] { DistrictCounts::Clear(); });
    Reply(MAP, 0);
    EXPECT_EQ(Status(), DISTRICT_COUNTS_NONE);
}

using UiContextDeathTest = UiContextTest;

TEST_F(UiContextDeathTest, CountsOfNoRecordOrLanguage) {
    Query();
    Inside([] {
        EXPECT_DEATH(DistrictCounts::Get(MAP + 1, REGION, 0), "queryRecord");
        EXPECT_DEATH(DistrictCounts::Get(MAP, REGION, 11),
                     "language < marrsize\\(DistrictCounts::QueryRecord, districtCounts\\)");
        EXPECT_DEATH(UiInputGetButtonGlyph(21, nullptr, nullptr),
                     "buttonId >= GAMEPAD_BUTTON_NONE && buttonId < GAMEPAD_BUTTON_COUNT");
    });
}

// The glyph of the first key bound to an action: keys 32-43, 48 and 95, 49-57 and 96-104 have one, others none;
// with a gamepad active the glyph of the button bound to it (button 0 the last image).
TEST_F(UiContextTest, InputGlyphs) {
    struct Case {
        unsigned key;
        bool glyph;
        unsigned index;
    };
    const Case cases[] = {{48, true, 9}, {95, true, 9},  {32, true, 10}, {43, true, 21}, {49, true, 0},  {57, true, 8},
                          {96, true, 0}, {104, true, 8}, {44, false, 0}, {58, false, 0}, {105, false, 0}};
    constexpr unsigned ACTION = 250;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Inside([&] {
            unsigned table[FRAME_KEY_REMAP_KEYS];
            for (unsigned i = 0; i < FRAME_KEY_REMAP_KEYS; ++i)
                table[i] = i == c.key ? ACTION : i;
            FrameSetKeyRemapTable(FRAME_KEY_REMAP_KEYS, table);
            HFrameImageList list;
            unsigned index, key;
            FrameGamepadBindingDesc binding;
            EXPECT_EQ(UiInputGetActionGlyph(ACTION, &list, &index, &key, &binding), c.glyph);
            EXPECT_EQ(index, c.index);
            EXPECT_EQ(list != nullptr, c.glyph);
            EXPECT_EQ(key, c.key);
            EXPECT_EQ(UiCtlShellGetActionGlyph(ACTION, &list, &index), c.glyph) << "the skins' reader";
        });
    }
    Inside([&] {
        unsigned rows[FRAME_GAMEPAD_BUTTON_COUNT * 3] = {};
        rows[0] = ACTION;         // button 0
        rows[3 * 3] = ACTION + 1; // button 3
        const unsigned axes[FRAME_GAMEPAD_AXIS_COUNT] = {1, 2};
        FrameGamepadSetBindings(0, FRAME_GAMEPAD_BUTTON_COUNT, rows, FRAME_GAMEPAD_AXIS_COUNT, axes);
        FrameGamepadSetEnabled(1);
        FrameGamepadSetActive(1, 0);
        HFrameImageList list;
        unsigned index, key;
        FrameGamepadBindingDesc binding;
        EXPECT_TRUE(UiInputGetActionGlyph(ACTION, &list, &index, &key, &binding));
        EXPECT_EQ(index, 31u);
        EXPECT_EQ(binding.button, 0u);
        EXPECT_TRUE(UiInputGetActionGlyph(ACTION + 1, &list, &index, &key, &binding));
        EXPECT_EQ(index, 2u);
        EXPECT_EQ(key, 0u);
        EXPECT_FALSE(UiInputGetActionGlyph(ACTION + 2, &list, &index, &key, &binding));
        EXPECT_EQ(list, nullptr);
    });
}

// The shared art, drawn in a frame's content pass.
class UiArtTest : public UiContextTest {
protected:
    // Runs the drawing in a frame's layer 0 and returns the layer's models as {x, y, u, v} vertices.
    std::vector<std::vector<std::array<float, 4>>> Draw(std::function<void(FrameId)> draw) {
        s_draw = std::move(draw);
        FrameId canvas = 0;
        Inside([&] {
            canvas = FrameCreate(0, 0, 77, CanvasProc, 0, nullptr);
            FrameSetRect(canvas, {0, 0}, {1000, 300});
        });
        Steps(2);
        std::vector<std::vector<std::array<float, 4>>> models;
        Inside([&] {
            const TArray<TArray<HGrModel>>& layers = IFrame::Lookup(canvas)->content.layers;
            for (unsigned i = 0; layers.Count() && i < layers[0].Count(); ++i) {
                const GrSubmodel& submodel = IGrModelResolve(layers[0][i])->m_submodel[0];
                unsigned count;
                const void* vertices;
                uint32_t fvf;
                GrDdiGeosetGetData(submodel.geosetId, &count, &vertices, &fvf);
                std::vector<std::array<float, 4>> points;
                for (unsigned v = 0; v < count; ++v) {
                    const float* p = (const float*)vertices + 5 * v;
                    points.push_back({p[0], p[1], p[3], p[4]});
                }
                models.push_back(points);
            }
            FrameDestroy(canvas);
        });
        return models;
    }

private:
    static unsigned CanvasProc(const FrameMsgHdr* hdr, void* data, void* result) {
        if (hdr->msgId == FRAME_MSG_BUILD_LAYERS && (((const FrameMsgBuildLayers*)data)->invalid & 1))
            s_draw(hdr->frameId);
        return FrameDefProc(hdr, data, result);
    }
    static inline std::function<void(FrameId)> s_draw;
};

// The strip keeps its 384-unit ends at 1024 texels and stretches the middle; a narrower frame halves it, the inner
// edges' u following. Its vertices go in bottom and top pairs, v inset half a texel.
TEST_F(UiArtTest, StripEndsAndMiddle) {
    struct Case {
        float width;
        float x[4];
        float u[4];
    };
    const Case cases[] = {
        {1000, {0, 384, 616, 1000}, {1.0f / 1024, 0.75f, 0.75f, 0}},
        {600, {0, 300, 300, 600}, {1.0f / 1024, 0.78125f, 0.78125f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        auto models = Draw([&](FrameId frame) { UiArtDrawStrip(frame, {c.width, 300}, 0); });
        ASSERT_EQ(models.size(), 1u);
        ASSERT_EQ(models[0].size(), 8u);
        for (unsigned edge = 0; edge < 4; ++edge) {
            const auto& bottom = models[0][2 * edge];
            const auto& top = models[0][2 * edge + 1];
            EXPECT_EQ(bottom[0], c.x[edge]);
            EXPECT_EQ(top[0], c.x[edge]);
            EXPECT_EQ(bottom[1], 0);
            EXPECT_EQ(top[1], 128);
            EXPECT_EQ(bottom[2], c.u[edge]);
            EXPECT_EQ(bottom[3], 1.0f / 256);
            EXPECT_EQ(top[3], 255.0f / 256);
        }
    }
}

// Neither selected nor highlighted adds nothing and gives no model.
TEST_F(UiArtTest, HighlightWithNeitherStateAddsNothing) {
    HGrModel model = (HGrModel)1;
    MathRect rect = {10, 10, 110, 40};
    EXPECT_TRUE(Draw([&](FrameId frame) { UiArtDrawHighlight(frame, &rect, false, false, 0, &model); }).empty());
    EXPECT_EQ(model, nullptr);
    EXPECT_EQ(Draw([&](FrameId frame) { UiArtDrawHighlight(frame, &rect, true, true, 0, nullptr); }).size(), 1u);
}

} // namespace ui_context_test
