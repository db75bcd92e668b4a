#include "Engine/Controls/CtlSlider.h"

#include "Engine/Controls/CtlTestHost.h"

using namespace CtlTest;

namespace {

// Sliders under a plain parent that logs their notifications as "<id> <value>".
class CtlSliderTest : public CtlTestHost {
protected:
    CtlSliderTest() {
        m_parent = Plain("P", Root(), {0, 0}, {600, 400});
        s_action = [this](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
            if (hdr->msgId != FRAME_MSG_CHILD_NOTIFY) return 0;
            const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
            if (notify.notifyId < FRAME_NOTIFY_EX) return 0;
            m_log.push_back(std::to_string(notify.notifyId) + " " + std::to_string((int32_t)(uintptr_t)notify.data));
            return 0;
        };
    }
    FrameId Slider(unsigned style, const CtlSliderRange* range, Vec2 size = {80, 16}) {
        return Make(m_parent, {20, 20}, size, style, CtlSliderProc, (uintptr_t)range);
    }
    std::vector<float> Measure(FrameId slider) {
        Vec2 size = {};
        Inside([&] { size = FrameGetPreferredSize(slider); });
        return {size.x, size.y};
    }
    int Value(FrameId slider) {
        int value = -1;
        Inside([&] { value = CtlBtnGetChecked(slider); });
        return value;
    }
    void Key(FrameId slider, unsigned key) {
        Inside([&] {
            FrameSetFocus(slider);
            IFrame::KeysKeyDown(key, 0, 0);
            IFrame::KeysKeyUp(key, 0, 0);
        });
    }
    Lines TakeLog() {
        Lines log;
        log.swap(m_log);
        return log;
    }

    FrameId m_parent = 0;
    Lines m_log;
};

TEST_F(CtlSliderTest, MeasureValueAndKeys) {
    CtlSliderRange range = {0, 10};
    FrameId slider = Slider(0, &range);
    EXPECT_EQ(Measure(slider), (std::vector<float>{80, 16}));
    EXPECT_EQ(Measure(Slider(CTL_SLIDER_STYLE_VERT, &range)), (std::vector<float>{8, 40}));
    Inside([&] { CtlSendValue85(slider, 7); });
    EXPECT_EQ(Value(slider), 7);
    EXPECT_EQ(TakeLog(), Lines{}); // set without notification
    Key(slider, OS_KEY_RIGHT);
    Key(slider, OS_KEY_UP);
    Key(slider, OS_KEY_UP);
    EXPECT_EQ(TakeLog(), (Lines{"8 8", "8 7", "8 6"}));

    // A range that does not start at 0 reports values in it.
    CtlSliderRange shifted = {-5, 5};
    FrameId other = Slider(0, &shifted);
    Inside([&] { CtlSendValue85(other, (unsigned)-2); });
    EXPECT_EQ(Value(other), -2);

    // Made without a range: the value is the minimum, nothing steps, the length is the thumb's.
    FrameId empty = Slider(0, nullptr);
    EXPECT_EQ(Measure(empty), (std::vector<float>{8, 16}));
    EXPECT_EQ(Measure(Slider(CTL_SLIDER_STYLE_VERT, nullptr)), (std::vector<float>{8, 16}));
    Key(empty, OS_KEY_RIGHT);
    Inside([&] { CtlSendValue85(empty, 0); });
    Step();
    MouseIn(empty, WM_MOUSEMOVE, {70, 8});
    MouseIn(empty, WM_LBUTTONDOWN, {70, 8});
    Run(0.5f);
    MouseIn(empty, WM_LBUTTONUP, {70, 8});
    Step();
    EXPECT_EQ(Value(empty), 0);
    EXPECT_EQ(TakeLog(), (Lines{"7 0", "9 0"}));
}

// Held on the far end of the track: a step at once, the next after 0.25 s, then one every 0.1 s (the whole range
// in a second), until the end.
TEST_F(CtlSliderTest, HoldingOnTheTrackSteps) {
    CtlSliderRange range = {0, 10};
    FrameId slider = Slider(0, &range);
    Step();
    MouseIn(slider, WM_MOUSEMOVE, {78, 8});
    MouseIn(slider, WM_LBUTTONDOWN, {78, 8});
    Step();
    EXPECT_EQ(TakeLog(), (Lines{"7 0", "8 1"}));
    std::vector<float> times;
    for (unsigned step = 1; step <= 100; ++step) {
        Step();
        for (const std::string& line : TakeLog()) {
            EXPECT_EQ(line, "8 " + std::to_string(times.size() + 2));
            times.push_back(step * 0.016f);
        }
    }
    ASSERT_EQ(times.size(), 9u);
    EXPECT_GE(times[0], 0.23f);
    EXPECT_LT(times[0], 0.3f);
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_GE(times[i] - times[i - 1], 0.09f);
        EXPECT_LT(times[i] - times[i - 1], 0.13f);
    }
    MouseIn(slider, WM_LBUTTONUP, {78, 8});
    Step();
    EXPECT_EQ(TakeLog(), Lines{"9 10"});
    EXPECT_EQ(Value(slider), 10);
}

// Dragged between whole values (7.2 units apart): 8 only when the whole value changes, and it rests on the nearer.
TEST_F(CtlSliderTest, DragRestsOnTheNearerValue) {
    CtlSliderRange range = {0, 10};
    FrameId slider = Slider(0, &range);
    Step();
    auto at = [](float value) { return Vec2{4 + 7.2f * value, 8}; };
    MouseIn(slider, WM_MOUSEMOVE, at(0));
    MouseIn(slider, WM_LBUTTONDOWN, at(0)); // on the thumb's centre
    for (float value : {1.25f, 1.4f, 1.75f})
        MouseIn(slider, WM_MOUSEMOVE, at(value));
    MouseIn(slider, WM_LBUTTONUP, at(1.75f));
    Step();
    EXPECT_EQ(TakeLog(), (Lines{"7 0", "8 1", "8 2", "9 2"}));
    EXPECT_EQ(Value(slider), 2);
    // The thumb drawn at value 0 and moved to the whole value; the track across the frame.
    std::vector<Quad> track = Quads(slider, 4);
    ASSERT_EQ(track.size(), 1u);
    EXPECT_TRUE(SameColor(track[0].color, 0xFFC8C8C8));
    EXPECT_EQ((std::vector<float>{track[0].rect.x0, track[0].rect.y0, track[0].rect.x1, track[0].rect.y1}),
              (std::vector<float>{0, 6, 80, 10}));
    std::vector<Quad> thumb = Quads(slider, 5);
    ASSERT_EQ(thumb.size(), 1u);
    EXPECT_TRUE(SameColor(thumb[0].color, 0xFF808080));
    EXPECT_EQ(thumb[0].rect.x1 - thumb[0].rect.x0, 8.0f);
}

} // namespace
