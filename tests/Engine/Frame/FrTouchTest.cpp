#include <cstring>

#include "Engine/Frame/InputFixture.h"

using namespace FrameInput;
using namespace IFrame;

namespace {

constexpr unsigned EVENT_TOUCH_CANCEL = 42;

// Touch events handed to the frame system's handler as the event layer would: index, x, y as fractions of the
// screen, a word, the touch bits.
class FrameTouchTest : public InputFixture {
protected:
    FrameTouchTest() {
        m_back = Make("back", 0, {100, 100}, {300, 300});
        m_front = Make("front", 0, {150, 150}, {100, 100});
        Step();
        Inside([&] { m_screen = FrameGetScreenSize(); });
        m_heard.clear();
        s_action = [this](const FrameMsgHdr* hdr, void* data) {
            if (hdr->msgId >= FRAME_MSG_TOUCH_CANCEL && hdr->msgId <= FRAME_MSG_TOUCH_UP) {
                static const char* names[] = {"CANCEL", "DOWN", "MOVE", "UP"};
                const FrameTouchMsg& msg = *(const FrameTouchMsg*)data;
                m_touches.push_back(Name(hdr->frameId) + " " + names[hdr->msgId - FRAME_MSG_TOUCH_CANCEL] + " " +
                                    std::to_string(msg.index) + " " + std::to_string(msg.value) + " " +
                                    std::to_string(msg.touchState));
            }
            return 0u;
        };
    }
    void Touch(unsigned id, unsigned index, Vec2 point) {
        uint32_t words[5] = {index, 0, 0, 0, 0};
        float x = point.x / m_screen.x, y = point.y / m_screen.y;
        std::memcpy(&words[1], &x, 4);
        std::memcpy(&words[2], &y, 4);
        Inside([&] {
            EventHdr hdr = {0, id, sizeof(words), nullptr, nullptr};
            TouchOnEvent(&hdr, words);
        });
    }
    Lines TakeTouches() {
        Lines lines;
        lines.swap(m_touches);
        return lines;
    }
    void SetFlags(FrameId frame, unsigned set, unsigned clear = 0) {
        Inside([=] { FrameSetTouchFlags(frame, set, clear); });
    }

    FrameId m_back = 0, m_front = 0;
    Vec2 m_screen = {};
    Lines m_touches;
    const Vec2 m_inFront = {200, 200};
    const Vec2 m_inBackOnly = {350, 350};
};

} // namespace

// Without touch flags a frame is transparent to touches; the touch goes to the frame it went down on, which keeps
// hearing the moves (value 0 off it) and the up.
TEST_F(FrameTouchTest, ATouchStaysWithItsFrame) {
    Touch(EVENT_TOUCH_DOWN, 0, m_inFront);
    EXPECT_EQ(TakeTouches(), Lines{}) << "no frame takes touches";
    SetFlags(m_back, FRAME_TOUCH_ENABLE | FRAME_TOUCH_MULTI);
    Touch(EVENT_TOUCH_MOVE, 0, m_inFront);
    EXPECT_EQ(TakeTouches(), Lines{}) << "a move of a touch no frame holds";
    Touch(EVENT_TOUCH_DOWN, 0, m_inFront);
    EXPECT_EQ(TakeTouches(), Lines{"back DOWN 0 1 1"}) << "the front frame is transparent";
    Touch(EVENT_TOUCH_MOVE, 0, m_inBackOnly);
    Touch(EVENT_TOUCH_MOVE, 0, {600, 450});
    Touch(EVENT_TOUCH_UP, 0, {600, 450});
    Touch(EVENT_TOUCH_UP, 0, {600, 450});
    EXPECT_EQ(TakeTouches(), (Lines{"back MOVE 0 1 1", "back MOVE 0 0 1", "back UP 0 0 0"}));
}

// A second finger on a frame holding a touch goes to it only with FRAME_TOUCH_MULTI, else to no frame at all, not
// the one behind; without it the moves carry value 0 even on the frame.
TEST_F(FrameTouchTest, SecondFinger) {
    SetFlags(m_back, FRAME_TOUCH_ENABLE);
    SetFlags(m_front, FRAME_TOUCH_ENABLE);
    Touch(EVENT_TOUCH_DOWN, 0, m_inFront);
    Touch(EVENT_TOUCH_DOWN, 1, m_inFront);
    Touch(EVENT_TOUCH_MOVE, 0, m_inFront);
    Touch(EVENT_TOUCH_MOVE, 1, m_inFront);
    EXPECT_EQ(TakeTouches(), (Lines{"front DOWN 0 1 1", "front MOVE 0 0 1"}));
    SetFlags(m_front, FRAME_TOUCH_MULTI);
    Touch(EVENT_TOUCH_DOWN, 1, m_inFront);
    Touch(EVENT_TOUCH_MOVE, 1, m_inFront);
    Touch(EVENT_TOUCH_CANCEL, 0, m_inFront);
    EXPECT_EQ(TakeTouches(), (Lines{"front DOWN 1 1 3", "front MOVE 1 1 3", "front CANCEL 0 0 2"}));
    // The frame going releases what it holds (after its classes went, so it hears nothing): the later up finds
    // no node.
    Inside([&] { FrameDestroy(m_front); });
    Touch(EVENT_TOUCH_UP, 1, m_inFront);
    EXPECT_EQ(TakeTouches(), Lines{});
}

// A touch down on a disabled frame sends nothing and keeps no node; the parent hears the child's touch down.
TEST_F(FrameTouchTest, DisabledFramesAndTheParentNotice) {
    SetFlags(m_front, FRAME_TOUCH_ENABLE);
    Inside([&] { FrameEnable(m_front, 0); });
    Touch(EVENT_TOUCH_DOWN, 0, m_inFront);
    Touch(EVENT_TOUCH_MOVE, 0, m_inFront);
    Touch(EVENT_TOUCH_UP, 0, m_inFront);
    EXPECT_EQ(TakeTouches(), Lines{});
    Inside([&] { FrameEnable(m_front, 1); });

    FrameId child = Make("child", m_front, {10, 10}, {20, 20});
    SetFlags(child, FRAME_TOUCH_ENABLE);
    std::vector<unsigned> notices;
    Step();
    auto keep = s_action;
    s_action = [&](const FrameMsgHdr* hdr, void* data) {
        if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY && hdr->frameId == m_front)
            notices.push_back(((const FrameMsgNotify*)data)->notifyId);
        return keep(hdr, data);
    };
    Touch(EVENT_TOUCH_DOWN, 2, {165, 165});
    EXPECT_EQ(TakeTouches(), (Lines{"child DOWN 2 1 4"}));
    EXPECT_EQ(notices, std::vector<unsigned>{FRAME_NOTIFY_CHILD_TOUCH_DOWN});
    Touch(EVENT_TOUCH_UP, 2, {165, 165});
    EXPECT_EQ(TakeTouches(), (Lines{"child UP 2 0 0"}));
}
