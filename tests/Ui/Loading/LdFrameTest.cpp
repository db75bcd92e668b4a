// The loading screen as the "Game" frame shows it on a map load: its page, the frame-rate metric it holds, the
// background it picks, the server address once known, the progress texts, the narrow window and the fade-out.
#include <algorithm>
#include <cstring>
#include <string>

#include "Download/Download.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"
#include "GameState/CodedTree.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Ui/Harness/UiHarness.h"
#include "Ui/Loading/LdFrame.h"
#include "Ui/Loading/LdFrameLocal.h"

namespace ld_frame_test {

enum : unsigned {
    LOADING = 0,
    BANNER = 0,
    SERVER = 1,
    PROGRESS = 2,
    MISSION = 3,
    STAGE = 4,
    REMAINING = 5,
    BACKGROUND = 6,
    STRIP = 8,
};
constexpr uint32_t MISSION_TOWN = 1; // region 2, name text 10401, in the constant tables of the tests
constexpr uint32_t DEFAULT_ART = 134761;

class LdFrameTest : public UiHarness {
protected:
    void SetUp() override {
        ASSERT_TRUE(Start());
        m_game = Find(u"Game");
        ASSERT_TRUE(m_game);
        Inside([] {
            GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_FRAME_RATE_LIMIT, 90);
            GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_FRAME_RATE_LIMIT, 90);
        });
    }
    FrameId Loading() {
        FrameId loading = 0;
        Inside([&] { loading = FrameGetChild(m_game, LOADING); });
        return loading;
    }
    FrameId Part(unsigned code) {
        FrameId part = 0;
        Inside([&] { part = FrameGetChild(Loading(), code); });
        return part;
    }
    std::string Text(unsigned code) {
        std::string text;
        Inside([&] {
            TArray<char16_t> coded;
            FrameSendMsg(Part(code), CTL_TEXT_MSG_GET_CODED, nullptr, &coded);
            text = coded.Count() ? CodedTree(coded.Ptr()) : "";
        });
        return text;
    }
    bool Shown(unsigned code) {
        bool shown = false;
        Inside([&] { shown = FrameIsShown(Part(code)) != 0; });
        return shown;
    }
    uint32_t FrameRates() {
        uint32_t rates = 0;
        Inside([&] {
            rates = GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_FRAME_RATE_LIMIT) * 1000 +
                    GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_FRAME_RATE_LIMIT);
        });
        return rates;
    }
    void SetServer(uint8_t family, uint32_t address) {
        Inside([&] {
            uint8_t* key = MissionCliContextGet()->connection.key;
            memset(key, 0, 8);
            key[0] = family;
            memcpy(key + 4, &address, 4);
        });
    }

    FrameId m_game = 0;
};

TEST_F(LdFrameTest, PageAndFrameRate) {
    Broadcast(UI_MSG_MAP_LOAD_START, {MISSION_TOWN, 1, 1}); // a still asked for without a map: the art
    ASSERT_TRUE(Loading());
    EXPECT_EQ(Children(Loading()),
              (std::vector<unsigned>{SERVER, BACKGROUND, MISSION, PROGRESS, STAGE, REMAINING, STRIP, BANNER}));
    std::vector<std::string> lines = LogLines();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "2:Ld: a still of the map was asked for without a map, the art is shown"),
        lines.end());
    EXPECT_EQ(Text(MISSION), "10401");
    EXPECT_EQ(Text(STAGE), "680");
    EXPECT_EQ(FrameRates(), 60060u);
    Inside([&] { FrameDestroy(Loading()); });
    EXPECT_EQ(FrameRates(), 90090u);
}

// The address shows once the mission client knows it, as its four bytes without the port.
TEST_F(LdFrameTest, ServerAddressOnceKnown) {
    SetServer(0, 0x0302010A);
    Broadcast(UI_MSG_MAP_LOAD_START, {MISSION_TOWN, 0, 1});
    Steps(2);
    EXPECT_FALSE(Shown(SERVER));
    SetServer(2, 0x0302010A);
    Steps(1);
    EXPECT_TRUE(Shown(SERVER));
    EXPECT_EQ(Text(SERVER), "8(7:'10.1.2.3')");
}

// After the game frame's finish nothing changes any more, and the screen fades away over 1.5 s, then goes, giving
// the frame rate back.
TEST_F(LdFrameTest, FinishFreezesAndFades) {
    SetServer(0, 0);
    Broadcast(UI_MSG_MAP_LOAD_START, {MISSION_TOWN, 0, 1});
    Inside([&] { FrameSendMsg(Loading(), FRAME_MSG_EX, nullptr, nullptr); });
    SetServer(2, 0x0302010A);
    Steps(1);
    EXPECT_FALSE(Shown(SERVER));
    Steps(1400 / 16);
    EXPECT_TRUE(Loading());
    Steps(200 / 16);
    EXPECT_FALSE(Loading());
    EXPECT_EQ(FrameRates(), 90090u);
}

// The remaining count goes when it would overlap the stage text. The screen never lays out narrower than its
// least size, so the loading screen's proc is handed a narrow layout.
TEST_F(LdFrameTest, NarrowWindowHidesTheRemainingCount) {
    Broadcast(UI_MSG_MAP_LOAD_START, {MISSION_TOWN, 0, 1});
    Steps(2);
    for (float width : {1024.0f, 20.0f}) {
        SCOPED_TRACE(width);
        Inside([&] {
            FrameMsgLayout layout = {width, 768, 0, 0, width, 768};
            FrameMsgHdr hdr = {};
            hdr.frameId = Loading();
            hdr.msgId = FRAME_MSG_LAYOUT;
            LdFrameProc(&hdr, &layout, nullptr);
        });
        EXPECT_EQ(Shown(REMAINING), width > 100);
    }
}

// A still of the map being left is taken for the capture flag, never for mission 855, and only with a map.
TEST_F(LdFrameTest, CaptureOrRegionArt) {
    // The game's map with its agent views, as the mission client's load progress makes them.
    Inside([] {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(0x12345, path); // missing: the empty default map
        uint32_t started = 0;
        MissionCliMapLoad load = {path, 1, MISSION_MAP_OUTPOST, 100, 200, 0.5f, 0, &started};
        FrameBroadcastMsg(UI_MSG_MAP_LOAD_PROGRESS, &load, nullptr);
        ASSERT_TRUE(started);
        Vec3 dir;
        MapUpdate(0, {100, 200, -500}, {100, 300, 0}, {0, 0, -1}, &dir); // the frame the game view drew
        for (unsigned mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED})
            GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_CAPS, DDI_CAPS_RENDER_TARGETS);
    });
    struct Case {
        uint32_t mission, capture;
        unsigned readBacks;
    };
    for (Case c : {Case{MISSION_TOWN, 1, 1}, Case{855, 1, 0}, Case{MISSION_TOWN, 0, 0}, Case{877, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.mission << " " << c.capture);
        m_recorder.Clear();
        Broadcast(UI_MSG_MAP_LOAD_START, {c.mission, c.capture, 1});
        EXPECT_EQ(m_recorder.Count(DDI_CMD_READ_BACK), c.readBacks);
    }
}

// The game frame's third word asks for tracking that holds the progress at 0 until a tracked request releases it.
TEST_F(LdFrameTest, TrackingWordHoldsTheProgress) {
    for (uint32_t tracking : {0u, 1u}) {
        SCOPED_TRACE(tracking);
        Broadcast(UI_MSG_MAP_LOAD_START, {MISSION_TOWN, 0, tracking});
        unsigned stamp, percent, phase, bytes, rate, remaining;
        Inside([&] { DownloadGetProgressEx(&stamp, &percent, &phase, &bytes, &rate, &remaining); });
        EXPECT_EQ(percent, tracking ? 0u : 100u);
    }
}

TEST_F(LdFrameTest, RegionArt) {
    struct Case {
        uint32_t mission, art;
    };
    const Case cases[] = {
        {MISSION_TOWN, 134771}, // region 2
        {3, 134763},            // region 5
        {0, DEFAULT_ART},       // region 0
        {30, DEFAULT_ART},      // region 27, past the art: logged
        {877, DEFAULT_ART},     // no such mission: logged
        {0xFFFFFFFF, DEFAULT_ART},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mission);
        Inside([&] { EXPECT_EQ(ILd::RegionArt(c.mission), c.art); });
    }
    std::vector<std::string> lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "2:Ld: mission 30 region 27 outside the art table, the default art is shown"),
              lines.end());
}

// Kilobytes of 1024 bytes, megabytes of 1000 of those with one decimal; the rate rounded to whole kilobytes.
TEST_F(LdFrameTest, StageText) {
    struct Case {
        unsigned stage, bytes, rate;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, 0, "680"},
        {2, 1023999, 1535, "681(1:999,2:1)"}, // the last count under 1000 K
        {2, 1023999, 1536, "681(1:999,2:2)"},
        {2, 1024000, 0, "682(1:1,2:0,3:0)"},
        {2, 1536000, 10240, "682(1:1,2:5,3:10)"},
        {2, 0xFFFFFFFF, 0xFFFFFFFF, "682(1:4194,2:3,3:4194304)"},
        {3, 0, 0, "683"},
        {4, 0, 0, "684"},
        {5, 0, 0, "685"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Inside([&] { EXPECT_EQ(CodedTree(ILd::StageText(c.stage, c.bytes, c.rate)), c.text); });
    }
}

} // namespace ld_frame_test
