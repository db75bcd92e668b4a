// The status widgets: the network icon's quality by ping, its activity picture while the downloads move and the
// figures of its tooltip, over pings and downloads fed by the test; the clock by its preference.
#include "Ui/UiStatus.h"

#include <string>

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Time.h"
#include "Const/Const.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "GameState/CodedTree.h"
#include "Mission/Cli/MissionCli.h"
#include "Pref/Pref.h"
#include "Ui/Game/Controls/GmCtlHost.h"
#include "Ui/Harness/UiHarness.h"

namespace ui_status_test {

struct Feed {
    unsigned last, average, bytes;
    bool busy;
    int starts, stops;
};
Feed s_feed;

const DnStatSources kSources = {
    [](unsigned* last, unsigned* average) {
        *last = s_feed.last;
        *average = s_feed.average;
    },
    [](unsigned* bytes) { *bytes = s_feed.bytes; },
    [] { return s_feed.busy; },
    [] { ++s_feed.starts; },
    [] { ++s_feed.stops; },
};

class DnStatTest : public GmCtlTest::GmCtlHost {
protected:
    DnStatTest() {
        s_feed = {};
        DnStatSetSourcesForTest(&kSources);
        DnStatSetDownloadTracking(true);
        m_stat = Make(Root(), {100, 100}, {16, 16}, 0, DnStatProc);
        Step();
    }
    ~DnStatTest() override {
        DnStatSetDownloadTracking(false);
        DnStatSetSourcesForTest(nullptr);
    }

    // The quality icon drawn: its index in the 64-wide strip of four, -1 for none.
    int Icon() {
        int icon = -1;
        Inside([&] {
            const TArray<TArray<HGrModel>>& layers = IFrame::Lookup(m_stat)->content.layers;
            if (!layers.Count() || !layers[0].Count()) return;
            unsigned count;
            const void* vertices;
            uint32_t fvf;
            GrDdiGeosetGetData(IGrModelResolve(layers[0][0])->m_submodel[0].geosetId, &count, &vertices, &fvf);
            float u = 1;
            for (unsigned i = 0; i < count; ++i)
                u = std::min(u, ((const float*)vertices)[i * 5 + 3]);
            icon = (int)(u * 4);
        });
        return icon;
    }
    bool ActivityShown() {
        int shown = 0;
        Inside([&] { shown = FrameIsShown(FrameGetChild(m_stat, 0)); });
        return shown;
    }
    // The tooltip's text as it shows over the icon.
    std::string Tip() {
        Mouse(WM_MOUSEMOVE, {108, 108});
        Step();
        Step();
        std::string tree;
        Inside([&] {
            FrameId tip = FrameGetChild(0, FRAME_TIP_CHILD_CODE);
            if (!tip) return;
            TArray<char16_t> coded;
            CtlTextMlGetCodedText(FrameGetChild(tip, 0), &coded);
            if (coded.Count()) tree = CodedTree(coded.Ptr());
        });
        Mouse(WM_MOUSEMOVE, {600, 400});
        Step();
        return tree;
    }

    FrameId m_stat = 0;
};

// The icon follows the last ping; with no samples at all none is drawn.
TEST_F(DnStatTest, QualityByPing) {
    struct Case {
        unsigned last, average;
        int icon;
    };
    const Case cases[] = {{0, 0, -1}, {249, 400, 0}, {250, 0, 1}, {749, 9, 1}, {750, 9, 2}, {0, 300, 0}, {0, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.last) + " " + std::to_string(c.average));
        s_feed.last = c.last;
        s_feed.average = c.average;
        Run(1.05f);
        EXPECT_EQ(Icon(), c.icon);
    }
}

TEST_F(DnStatTest, TipFigures) {
    std::string perf;
    Inside([&] { perf = std::to_string(GrPerfGetCounter(4, 3)); });
    EXPECT_EQ(Tip().rfind("47357(1:", 0), 0u);
    s_feed.busy = true;
    s_feed.bytes = 1023999;
    s_feed.last = 30;
    s_feed.average = 40;
    Run(1.05f);
    std::string tip = Tip();
    EXPECT_NE(tip.find("+2+2+47339(1:30,2:40)"), std::string::npos) << tip;
    EXPECT_NE(tip.find("+2+2+8(10:[47336(1:999)])"), std::string::npos) << tip;
    EXPECT_EQ(tip.find("47338"), std::string::npos) << tip; // no game server yet
    s_feed.bytes = 2150400;
    Step();
    tip = Tip();
    EXPECT_NE(tip.find("8(10:[47337(1:2,2:1)])"), std::string::npos) << tip;
}

// The picture shows while downloads are busy and for 3 s after the size last changed; hiding it stops the tracker
// the icon started.
TEST_F(DnStatTest, ActivityPicture) {
    EXPECT_FALSE(ActivityShown());
    s_feed.busy = true;
    Step();
    EXPECT_TRUE(ActivityShown());
    EXPECT_EQ(s_feed.starts, 1);
    s_feed.bytes = 5000;
    s_feed.busy = false;
    Step();
    Run(2.8f);
    EXPECT_TRUE(ActivityShown());
    Run(0.4f);
    EXPECT_FALSE(ActivityShown());
    EXPECT_EQ(s_feed.stops, 1);
    // Switching the tracking off stops a tracker that runs, and keeps the icon from starting another.
    s_feed.busy = true;
    Step();
    EXPECT_EQ(s_feed.starts, 2);
    DnStatSetDownloadTracking(false);
    EXPECT_EQ(s_feed.stops, 2);
    Run(0.1f);
    EXPECT_EQ(s_feed.starts, 2);
}

class StClockTest : public UiHarness {
protected:
    void SetUp() override {
        ASSERT_TRUE(Start());
        Inside([&] {
            PrefSetValue(PREF_VALUE_CLOCK_MODE, 0);
            m_clock = FrameCreate(0, 0, 0, StClockProc, 0, u"StClock");
            FrameSetRect(m_clock, {10, 10}, {120, 20});
        });
        Step();
        RunTimers(1.05f);
    }
    // The text shown, as a coded tree; "" while hidden.
    std::string Shown() {
        std::string tree;
        Inside([&] {
            FrameId text = FrameGetChild(m_clock, 0);
            if (!FrameIsShown(text)) return;
            TArray<CodedString> coded;
            FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED, nullptr, &coded);
            if (coded.Count()) tree = CodedTree(coded.Ptr());
        });
        return tree;
    }
    std::string Expected(uint64_t time, unsigned flags) {
        std::string tree;
        Inside([&] { tree = CodedTree(ConstTimeGetClockText(time, OsTimeGetClockFormat() | flags)); });
        return tree;
    }

    FrameId m_clock = 0;
};

TEST_F(StClockTest, ModeByPreference) {
    EXPECT_EQ(Shown(), "");
    // The change shows at once, not at the next second.
    Inside([&] { PrefSetValue(PREF_VALUE_CLOCK_MODE, 1); });
    RunTimers(0);
    uint64_t now = 0;
    Inside([&] { now = TimeGetFileTime(); });
    EXPECT_EQ(Shown(), Expected(now, 0));
    Inside([&] { PrefSetValue(PREF_VALUE_CLOCK_MODE, 2); });
    RunTimers(0);
    Inside([&] { now = MissionCliGetServerTime(); });
    EXPECT_EQ(Shown(), Expected(now, CONST_TIME_UTC));
    Inside([&] { PrefSetValue(PREF_VALUE_CLOCK_MODE, 0); });
    RunTimers(0);
    EXPECT_EQ(Shown(), "");
}

} // namespace ui_status_test
