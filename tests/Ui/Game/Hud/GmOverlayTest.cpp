// The overlays of the in-game view: the cinematic effects (bars, skip button and count, cinematic texts, the
// letterbox key), area labels (timing, replacement, bad durations), notification texts and the screen flash.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Char/Cli/CharMsgForTest.h"
#include "Cinematic/Cli/CinematicCli.h"
#include "Cinematic/Cli/CinematicCliLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/DdiRecord.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Ui/Game/Camera/GmCinematicEffects.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Hud/GmLabel.h"
#include "Ui/Game/View/GmPerf.h"

namespace gm_overlay_test {

constexpr unsigned CINEMATIC = 1, LABEL = 0, FLASH = 9, NOTIFY_QUEUE = 107;
constexpr unsigned SKIP = 0, BAR_BOTTOM = 1, BAR_TOP = 2, LABEL_IN_CINEMATIC = 4, SKIP_COUNT = 5, TEXT = 6;
constexpr unsigned ACTION_SKIP = 302, KEY_LETTERBOX = 66;
constexpr uint32_t PLAYER_FLAG_2 = 0x4;

unsigned s_skipRequests;
void CountSkips(const void* record, unsigned) {
    s_skipRequests += *(const uint32_t*)record == 99;
}

class GmOverlayTest : public GmTestWorld {
protected:
    GmOverlayTest() { s_skipRequests = 0; }
    ~GmOverlayTest() override {
        Inside([] { CharMsgSetSendHookForTest(nullptr); });
    }
    FrameId Effects() {
        FrameId frame = 0;
        Inside([&] { frame = FrameGetChild(m_view, CINEMATIC); });
        return frame;
    }
    FrameId Child(FrameId parent, unsigned code) {
        FrameId child = 0;
        Inside([&] { child = FrameGetChild(parent, code); });
        return child;
    }
    void Send(unsigned msgId, const void* data) {
        Inside([&] { FrameBroadcastMsg(msgId, data, nullptr); });
    }
    // Timers and fades move on in steps of 50 ms, as rendered frames would move them.
    void Advance(float seconds) {
        Inside([&] {
            for (float passed = 0; passed < seconds - 0.001f; passed += 0.05f) {
                FrameRunTimers(0.05f);
                FrameContentUpdate(0.05f);
            }
        });
    }
    void ShowLabel(float duration, uint32_t emphasis) {
        Inside([&] {
            UiMsgShowLabel label = {TextEncodeId(1), TextEncodeId(2), emphasis, duration, 0xffffffff};
            FrameBroadcastMsg(UI_MSG_SHOW_LABEL, &label, nullptr);
        });
    }
    bool ShownFrame(FrameId frame) {
        bool shown = false;
        Inside([&] { shown = FrameIsValid(frame) && FrameIsShown(frame); });
        return shown;
    }
    float Opacity(FrameId frame) {
        float opacity = -1;
        Inside([&] {
            if (FrameIsValid(frame)) opacity = FrameGetOpacity(frame);
        });
        return opacity;
    }
};

TEST_F(GmOverlayTest, BarHeightFollowsTheScreen) {
    const struct {
        Vec2 screen;
        float bar;
    } cases[] = {{{1920, 1080}, 67.5f}, {{1024, 768}, 107.24f}};
    MakeView();
    for (const auto& c : cases) {
        float margins[4] = {};
        Inside([&] {
            const unsigned pixels[2] = {(unsigned)c.screen.x, (unsigned)c.screen.y};
            FrameSetScreenSize(pixels, 1);
            GmCinematicBarExtents(margins);
        });
        EXPECT_NEAR(margins[1], c.bar, 0.01f) << c.screen.x;
        EXPECT_EQ(margins[1], margins[3]);
        EXPECT_EQ(margins[0] + margins[2], 0.0f);
    }
}

TEST_F(GmOverlayTest, StartTextsVotesAndEnd) {
    MakeView();
    FrameId effects = Effects();
    Send(UI_MSG_CINEMATIC_START, (const void*)1);
    FrameId skip = Child(effects, SKIP), count = Child(effects, SKIP_COUNT);
    ASSERT_NE(skip, 0u);
    ASSERT_NE(count, 0u);
    EXPECT_NE(Child(effects, BAR_TOP), 0u);
    EXPECT_EQ(Child(effects, LABEL_IN_CINEMATIC), 0u); // start word 1: no title
    Steps(2);
    Vec2 at = {}, size = {};
    Inside([&] { FrameGetRect(Child(effects, BAR_TOP), &at, &size, nullptr, nullptr); });
    EXPECT_NEAR(size.y, 107.24f, 0.01f);
    EXPECT_NEAR(at.y, WINDOW_HEIGHT - 107.24f, 0.01f);

    // A count of 0 hides the count.
    for (uint32_t votes : {3u, 0u}) {
        const uint32_t payload[2] = {votes, 5};
        Send(UI_MSG_CINEMATIC_SKIP_VOTES, payload);
        Inside([&] { EXPECT_EQ(FrameIsShown(count) != 0, votes != 0); });
    }

    // The second text replaces the first and runs on its own time.
    struct Text {
        const CodedString* text;
        uint32_t ms;
    };
    Inside([&] {
        Text first = {TextEncodeId(1), 2000};
        FrameBroadcastMsg(UI_MSG_CINEMATIC_TEXT, &first, nullptr);
    });
    FrameId firstText = Child(effects, TEXT);
    Advance(1.5f);
    Inside([&] {
        Text second = {TextEncodeId(2), 1000};
        FrameBroadcastMsg(UI_MSG_CINEMATIC_TEXT, &second, nullptr);
    });
    FrameId secondText = Child(effects, TEXT);
    EXPECT_FALSE(FrameIsValid(firstText));
    Advance(0.7f); // past the first text's end
    EXPECT_EQ(Child(effects, TEXT), secondText);
    Advance(0.4f);
    EXPECT_EQ(Child(effects, TEXT), 0u);

    Send(UI_MSG_CINEMATIC_END, nullptr);
    for (unsigned code : {SKIP, SKIP_COUNT, BAR_BOTTOM, BAR_TOP})
        EXPECT_EQ(Child(effects, code), 0u) << code;
}

TEST_F(GmOverlayTest, StartWordZeroCoversAndTitlesUntilTheEnd) {
    MakeView();
    FrameId effects = Effects();
    Send(UI_MSG_CINEMATIC_START, (const void*)0);
    FrameId cover = Child(effects, 3), title = Child(effects, LABEL_IN_CINEMATIC);
    ASSERT_NE(cover, 0u);
    EXPECT_NE(title, 0u);
    EXPECT_EQ(Opacity(cover), 1.0f);
    Send(UI_MSG_CINEMATIC_END, nullptr);
    EXPECT_FALSE(FrameIsValid(title));
    Advance(0.25f);
    EXPECT_NEAR(Opacity(cover), 0.5f, 0.11f);
    Advance(0.4f);
    EXPECT_FALSE(FrameIsValid(cover));
}

TEST_F(GmOverlayTest, SkipIsRequestedOnce) {
    ASSERT_NE(EnterMap(), 0u);
    Inside([] { CharMsgSetSendHookForTest(CountSkips); });
    Inside([] { CinematicCliBegin(0); });
    FrameId skip = Child(Effects(), SKIP);
    ASSERT_NE(skip, 0u);
    KeyAction(skip, ACTION_SKIP, 0);
    Inside([&] { EXPECT_FALSE(FrameIsEnabled(skip)); });
    KeyAction(skip, ACTION_SKIP, 0);
    Click(skip);
    EXPECT_EQ(s_skipRequests, 1u);
    Inside([] { CinematicCliReset(); });
}

TEST_F(GmOverlayTest, LetterboxKeyWithPlayerFlag2) {
    Inside([] { MissionCliContextGet()->playerFlags |= PLAYER_FLAG_2; });
    MakeView();
    FrameId effects = Effects();
    KeyAction(effects, KEY_LETTERBOX, 6);
    EXPECT_NE(Child(effects, BAR_TOP), 0u);
    KeyAction(effects, KEY_LETTERBOX, 2); // other modifiers: no toggle
    EXPECT_NE(Child(effects, BAR_TOP), 0u);
    KeyAction(effects, KEY_LETTERBOX, 6);
    EXPECT_EQ(Child(effects, BAR_TOP), 0u);

    // Toggled off inside a cinematic, the end leaves no bars.
    Send(UI_MSG_CINEMATIC_START, (const void*)1);
    KeyAction(effects, KEY_LETTERBOX, 6);
    Send(UI_MSG_CINEMATIC_END, nullptr);
    EXPECT_EQ(Child(effects, BAR_BOTTOM), 0u);
    Inside([] { MissionCliContextGet()->playerFlags &= ~PLAYER_FLAG_2; });
}

// Durations from the server: none or negative takes 4 s, a huge one is clamped to what the label keeps, NaN takes
// the default; none ends the client.
TEST_F(GmOverlayTest, LabelDurations) {
    MakeView();
    const struct {
        float duration;
        float fadeOutAt; // seconds after the label appears
    } cases[] = {{0, 4}, {-3, 4}, {NAN, 4}, {0.4f, 0}, {6, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        ShowLabel(c.duration, 1);
        FrameId shown = Child(m_view, LABEL);
        ASSERT_NE(shown, 0u);
        if (c.fadeOutAt > 0) {
            Advance(c.fadeOutAt - 0.1f);
            EXPECT_EQ(Opacity(shown), 1.0f);
        }
        Advance(0.3f);
        EXPECT_LT(Opacity(shown), 1.0f);
        Advance(2.2f);
        EXPECT_FALSE(FrameIsValid(shown));
    }
    ShowLabel(70000, 0);
    FrameId kept = Child(m_view, LABEL);
    Advance(10);
    EXPECT_EQ(Opacity(kept), 1.0f);
}

// The title fades in, the second line a second later; a new label fades out an older one still waiting.
TEST_F(GmOverlayTest, LabelTimingAndReplacement) {
    MakeView();
    ShowLabel(5, 0);
    FrameId first = Child(m_view, LABEL);
    FrameId title = Child(first, 0), subText = Child(first, 1);
    Advance(0.5f);
    EXPECT_GT(Opacity(title), 0.0f);
    EXPECT_EQ(Opacity(subText), 0.0f);
    Advance(1.0f);
    EXPECT_GT(Opacity(subText), 0.0f);

    ShowLabel(5, 0);
    FrameId second = 0; // both have the label's code: the newer is the last child
    Inside([&] { second = FrameGetRelative(m_view, FRAME_REL_CHILD_LAST, 0); });
    EXPECT_NE(second, first);
    Advance(0.5f);
    EXPECT_LT(Opacity(first), 1.0f);
    Advance(0.6f);
    EXPECT_FALSE(FrameIsValid(first));
    EXPECT_TRUE(FrameIsValid(second));
}

// A notification fades out at the end of its reading time, but not before four seconds; the next one waits until
// the first has gone.
TEST_F(GmOverlayTest, NotificationsOneAtATime) {
    MakeView();
    FrameId queue = Child(m_view, NOTIFY_QUEUE);
    ASSERT_NE(queue, 0u);
    for (uint32_t id : {1u, 2u}) {
        Inside([&] {
            const CodedString* text = TextEncodeId(id);
            FrameBroadcastMsg(UI_MSG_NOTIFY_TEXT, &text, nullptr);
        });
    }
    std::vector<unsigned> items = Children(queue);
    ASSERT_EQ(items.size(), 2u);
    FrameId first = 0, second = 0;
    Inside([&] {
        first = FrameGetRelative(queue, FRAME_REL_CHILD_FIRST, 0);
        second = FrameGetRelative(queue, FRAME_REL_CHILD_NEXT, first);
    });
    Steps(3); // the texts decode ("T1": read in 1.15 s)
    EXPECT_TRUE(ShownFrame(first));
    EXPECT_FALSE(ShownFrame(second));
    Advance(3.8f);
    EXPECT_EQ(Opacity(first), 1.0f);
    EXPECT_FALSE(ShownFrame(second));
    Advance(0.4f);
    EXPECT_LT(Opacity(first), 1.0f);
    EXPECT_FALSE(ShownFrame(second));
    Advance(1.0f);
    EXPECT_FALSE(FrameIsValid(first));
    EXPECT_TRUE(ShownFrame(second));
    Steps(1);
    Advance(0.5f);
    EXPECT_GT(Opacity(second), 0.0f);
}

// A health change flashes child 9 in its colour from half opacity to nothing in a quarter second.
TEST_F(GmOverlayTest, HealthChangeFlashes) {
    MakeView();
    const uint32_t payload[2] = {0xffff8080, 1};
    Send(UI_MSG_HEALTH_CHANGE_TEXT, payload);
    FrameId flash = Child(m_view, FLASH);
    ASSERT_NE(flash, 0u);
    EXPECT_EQ(Opacity(flash), 0.5f);
    Advance(0.1f);
    EXPECT_NEAR(Opacity(flash), 0.3f, 0.05f);
    Advance(0.2f);
    EXPECT_FALSE(FrameIsValid(flash));
}

// Performance displays share one graph, sampled every frame (a sound cache of 1,048,576 bytes reads 1), while any
// lives.
TEST_F(GmOverlayTest, PerformanceDisplaysShareOneGraph) {
    constexpr unsigned CACHE_SERIES = 3;
    // The graphs that get samples over two frames (the client may keep graphs of its own).
    auto graphs = [&] {
        m_recorder.Clear();
        Steps(2);
        std::set<uint32_t> ids;
        for (const DdiRecord& record : m_recorder.Records(DDI_CMD_PERF_GRAPH))
            ids.insert(record.Read<DdiCmdPerfGraph>().graphId);
        return ids;
    };
    const std::set<uint32_t> before = graphs();
    FrameId displays[2] = {};
    unsigned cacheBytes = 0;
    Inside([&] {
        cacheBytes = ISnd::s_snd.cacheBytes;
        ISnd::s_snd.cacheBytes = 1048576;
        for (FrameId& display : displays)
            display = FrameCreate(0, 0, 0, GmPerfProc, 0, nullptr);
    });
    std::set<uint32_t> shared = graphs();
    for (uint32_t id : before)
        shared.erase(id);
    ASSERT_EQ(shared.size(), 1u);
    Inside([&] {
        const std::vector<DdiRecord> records = m_recorder.Records(DDI_CMD_PERF_GRAPH);
        for (auto record = records.rbegin(); record != records.rend(); ++record) {
            const DdiCmdPerfGraph sample = record->Read<DdiCmdPerfGraph>();
            if (sample.graphId != *shared.begin()) continue;
            EXPECT_EQ(sample.samples[CACHE_SERIES], 1.0f);
            break;
        }
        ISnd::s_snd.cacheBytes = cacheBytes;
        FrameDestroy(displays[0]);
    });
    EXPECT_EQ(graphs().count(*shared.begin()), 1u);
    Inside([&] { FrameDestroy(displays[1]); });
    EXPECT_EQ(graphs(), before);
}

} // namespace gm_overlay_test

namespace gm_overlay_picture_test {

class GmOverlayPictureTest : public GmTestWorld {
protected:
    GmOverlayPictureTest() : GmTestWorld(GLES) {}
};

// The letterbox bars with a cinematic text in the lower bar and the skip button at its right end.
TEST_F(GmOverlayPictureTest, LetterboxWithTextAndSkip) {
    ASSERT_TRUE(EnterMap());
    Inside([&] {
        FrameBroadcastMsg(UI_MSG_CINEMATIC_START, (const void*)1, nullptr);
        const CinematicTextMsg text = {TextEncodeId(3), 60000};
        FrameBroadcastMsg(UI_MSG_CINEMATIC_TEXT, &text, nullptr);
    });
    ExpectPicture("GmCinematicLetterbox");
    // The button's skin and the text's glyphs are content this archive lacks: their places are checked instead.
    const float bar = 107.24f;
    Inside([&] {
        FrameId effects = FrameGetChild(m_view, 1);
        Vec2 at = {}, size = {};
        FrameGetRect(FrameGetChild(effects, 0), &at, &size, nullptr, nullptr);
        EXPECT_EQ(at.x + size.x, WINDOW_WIDTH);
        EXPECT_EQ(at.y, 0);
        EXPECT_LE(size.y, bar);
        FrameGetRect(FrameGetChild(effects, 6), &at, &size, nullptr, nullptr);
        EXPECT_NEAR(at.x + size.x / 2, WINDOW_WIDTH / 2, 0.5f);
        EXPECT_NEAR(at.y + size.y / 2, bar / 2, 0.5f);
    });
}

} // namespace gm_overlay_picture_test
