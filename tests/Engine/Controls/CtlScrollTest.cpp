#include "Engine/Controls/CtlScroll.h"

#include <cmath>

#include "Engine/Controls/CtlTestHost.h"

using namespace CtlTest;

namespace {

// A vertical bar 12 wide and 124 high: arrows of 12, a track of 100 from 112 (back) down to 12 (forward).
class CtlScrollTest : public CtlTestHost {
protected:
    CtlScrollTest() {
        m_parent = Plain("P", Root(), {0, 0}, {600, 400});
        s_action = [this](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
            if (hdr->msgId != FRAME_MSG_CHILD_NOTIFY) return 0;
            const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
            if (notify.notifyId < FRAME_NOTIFY_EX) return 0;
            std::string line = std::to_string(notify.notifyId);
            if (notify.notifyId == CTL_SCROLL_NOTIFY_POSITION) line += " " + std::to_string((uintptr_t)notify.data);
            m_log.push_back(line);
            // The parent moves the bar a page at a time.
            if (m_follow && notify.notifyId == CTL_SCROLL_NOTIFY_PAGE_FORWARD)
                SetPosition(notify.childId, Position(notify.childId) + 10);
            return 0;
        };
    }
    FrameId Bar(unsigned style, CtlScrollRange range, unsigned page, unsigned position) {
        FrameId bar = Make(m_parent, {20, 20}, {12, 124}, style, CtlScrollProc);
        Inside([&] {
            CtlSendValue93(bar, (uintptr_t)&range);
            CtlSendValue91(bar, page);
        });
        SetPosition(bar, position);
        return bar;
    }
    void SetPosition(FrameId bar, unsigned position) {
        Inside([&] { FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POSITION, (void*)(uintptr_t)position, nullptr); });
    }
    unsigned Position(FrameId bar) {
        unsigned position = 0;
        Inside([&] { FrameSendMsg(bar, CTL_SCROLL_MSG_GET_POSITION, nullptr, &position); });
        return position;
    }
    // The thumb's edges (bottom, top) as drawn.
    std::vector<float> Thumb(FrameId bar) {
        Step();
        std::vector<Quad> quads = Quads(bar, 5);
        if (quads.size() != 1) return {};
        return {quads[0].rect.y0, quads[0].rect.y1};
    }
    Lines TakeLog() {
        Lines log;
        log.swap(m_log);
        return log;
    }

    FrameId m_parent = 0;
    bool m_follow = false;
    Lines m_log;
};

// The range goes by the record's address through the sender's word, whole on 64 bits.
TEST_F(CtlScrollTest, RangeRecordTravelsByAddress) {
    CtlScrollRange range = {3, 0x7FFFFFF0};
    ASSERT_GT((uintptr_t)&range, 0xFFFFFFFFu);
    FrameId bar = Bar(0, {0, 1}, 1, 0);
    CtlScrollRange read = {};
    Inside([&] {
        CtlSendValue93(bar, (uintptr_t)&range);
        CtlScrollGetRange(&read, bar);
    });
    EXPECT_EQ(read.min, 3u);
    EXPECT_EQ(read.max, 0x7FFFFFF0u);
}

TEST_F(CtlScrollTest, ThumbSizeAndPlace) {
    FrameId bar = Bar(0, {0, 99}, 10, 45);
    // A page of a tenth would be 10 long: 32; each position moves it (100 - 32) / 90.
    EXPECT_EQ(Thumb(bar), (std::vector<float>{46, 78})); // 34 past the back inner edge
    SetPosition(bar, 90);
    EXPECT_EQ(Thumb(bar), (std::vector<float>{12, 44}));
    SetPosition(bar, 95); // past the last page
    EXPECT_EQ(Position(bar), 90u);
    // The track, the arrows and the thumb in their default colours.
    std::vector<Quad> arrows = Quads(bar, 4);
    ASSERT_EQ(arrows.size(), 3u);
    EXPECT_TRUE(SameColor(arrows[0].color, 0xFFC8C8C8));
    EXPECT_EQ((std::vector<float>{arrows[0].rect.y0, arrows[0].rect.y1}), (std::vector<float>{12, 112}));
    EXPECT_EQ((std::vector<float>{arrows[1].rect.y0, arrows[1].rect.y1}), (std::vector<float>{112, 124}));
    EXPECT_EQ((std::vector<float>{arrows[2].rect.y0, arrows[2].rect.y1}), (std::vector<float>{0, 12}));
    EXPECT_EQ(arrows[2].materialFlags, 0x20003E0u);

    // Reversed, position 0 puts the thumb at the forward end.
    FrameId reverse = Bar(CTL_SCROLL_STYLE_REVERSE, {0, 99}, 10, 0);
    EXPECT_EQ(Thumb(reverse), (std::vector<float>{12, 44}));

    // A page as large as the range fills the track; every position is 0.
    FrameId full = Bar(0, {0, 9}, 10, 5);
    EXPECT_EQ(Position(full), 0u);
    EXPECT_EQ(Thumb(full), (std::vector<float>{12, 112}));
    MouseIn(full, WM_LBUTTONDOWN, {6, 100});
    MouseIn(full, WM_MOUSEMOVE, {6, 30});
    MouseIn(full, WM_LBUTTONUP, {6, 30});
    Step();
    EXPECT_EQ(TakeLog(), Lines{});
}

TEST_F(CtlScrollTest, MakeVisibleAndKeys) {
    FrameId bar = Bar(0, {0, 99}, 10, 20);
    auto show = [&](CtlScrollRange range) {
        Inside([&] { FrameSendMsg(bar, CTL_SCROLL_MSG_MAKE_VISIBLE, &range, nullptr); });
        return TakeLog();
    };
    EXPECT_EQ(show({35, 40}), Lines{"11 30"});
    EXPECT_EQ(show({10, 15}), Lines{"11 10"});
    EXPECT_EQ(show({22, 25}), Lines{}); // already visible

    FrameId reverse = Bar(CTL_SCROLL_STYLE_REVERSE, {0, 99}, 10, 0);
    for (FrameId frame : {bar, reverse}) {
        Inside([&] {
            FrameSetFocus(frame);
            for (unsigned key : {OS_KEY_DOWN, OS_KEY_UP, OS_KEY_PAGE_DOWN, OS_KEY_RIGHT}) {
                IFrame::KeysKeyDown(key, 0, 0);
                IFrame::KeysKeyUp(key, 0, 0);
            }
        });
    }
    EXPECT_EQ(TakeLog(), (Lines{"7", "8", "9", "7", "8", "7", "10", "8"}));
}

// Held on the track below the thumb: a page at once, the next after 0.5 s, then one every 0.1 s, until the thumb
// arrives under the pointer (at position 80 it covers 19.6 to 51.6).
TEST_F(CtlScrollTest, HoldingOnTheTrackRepeatsPages) {
    FrameId bar = Bar(0, {0, 99}, 10, 0);
    m_follow = true;
    Step();
    MouseIn(bar, WM_MOUSEMOVE, {6, 20});
    MouseIn(bar, WM_LBUTTONDOWN, {6, 20});
    Step();
    EXPECT_EQ(TakeLog().size(), 1u);
    unsigned element = 0;
    Inside([&] { FrameSendMsg(bar, CTL_SCROLL_MSG_GET_ELEMENT, nullptr, &element); });
    EXPECT_EQ(element, (unsigned)CTL_SCROLL_TRACK_FORWARD);
    // When each further page came, in seconds after the press.
    std::vector<float> times;
    for (unsigned step = 1; step <= 100; ++step) {
        Step();
        for (const std::string& line : TakeLog()) {
            EXPECT_EQ(line, "9");
            times.push_back(step * 0.016f);
        }
    }
    ASSERT_EQ(times.size(), 7u);
    EXPECT_GE(times[0], 0.48f); // the press came within the step before
    EXPECT_LT(times[0], 0.55f);
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_GE(times[i] - times[i - 1], 0.09f);
        EXPECT_LT(times[i] - times[i - 1], 0.13f);
    }
    EXPECT_EQ(Position(bar), 80u);
    WriteShot("CtlScrollPressed");
    MouseIn(bar, WM_LBUTTONUP, {6, 20});
    Step();
    Inside([&] { FrameSendMsg(bar, CTL_SCROLL_MSG_GET_ELEMENT, nullptr, &element); });
    EXPECT_EQ(element, 0u);
}

// A smooth scroll eases to its clamped target through position notifications.
TEST_F(CtlScrollTest, SmoothScrollEndsAtTheClampedTarget) {
    FrameId bar = Bar(0, {0, 50}, 10, 0);
    Inside([&] { FrameSendMsg(bar, CTL_SCROLL_MSG_SMOOTH, (void*)(intptr_t)100, nullptr); });
    Run(1);
    Lines log = TakeLog();
    ASSERT_GT(log.size(), 2u);
    EXPECT_EQ(log.back(), "11 41");
    Run(0.1f);
    EXPECT_EQ(TakeLog(), Lines{});
}

} // namespace

namespace {

// Dragging the thumb asks for the position under it, keeping where it was grabbed.
TEST_F(CtlScrollTest, DraggingTheThumbAsksForPositions) {
    FrameId bar = Bar(0, {0, 99}, 10, 0);
    Step();
    MouseIn(bar, WM_MOUSEMOVE, {6, 100});
    MouseIn(bar, WM_LBUTTONDOWN, {6, 100}); // about 12 below the thumb's back edge
    MouseIn(bar, WM_MOUSEMOVE, {6, 66});    // about 34 further: about 45 positions
    Step();
    // The thumb follows the pointer before the parent answers; the position asked is the one under it (the
    // window's pixels move the pointer by up to a unit).
    std::vector<float> thumb = Thumb(bar);
    ASSERT_EQ(thumb.size(), 2u);
    EXPECT_NEAR(thumb[1], 78, 1);
    EXPECT_EQ(thumb[1] - thumb[0], 32.0f);
    EXPECT_EQ(TakeLog(), Lines{"11 " + std::to_string(std::lround((112 - thumb[1]) * 90 / 68))});
    MouseIn(bar, WM_MOUSEMOVE, {6, 500}); // far out: the first position
    MouseIn(bar, WM_LBUTTONUP, {6, 500});
    Step();
    EXPECT_EQ(TakeLog(), Lines{"11 0"});
}

} // namespace
