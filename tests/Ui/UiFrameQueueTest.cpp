// Frame queues: one window of a group shows at a time, the oldest of the highest priority first.
#include "Ui/UiFrameQueue.h"

#include <string>
#include <vector>

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiSkinHost.h"
#include "Ui/UiPlacementContainer.h"

using namespace UiSkinTest;

namespace ui_frame_queue_test {

// What the queued windows heard, as "<code> <message>", and the windows that keep themselves shown on removal.
std::vector<std::string> s_heard;
bool s_keepOnRemove;

unsigned WindowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case UI_FRAME_QUEUE_ITEM_ACTIVATE:
    case UI_FRAME_QUEUE_ITEM_WAITING:
        s_heard.push_back(std::to_string(FrameGetChildCode(hdr->frameId)) + " " + std::to_string(hdr->msgId));
        return 0;
    case UI_FRAME_QUEUE_ITEM_REMOVE:
        s_heard.push_back(std::to_string(FrameGetChildCode(hdr->frameId)) + " 85");
        if (s_keepOnRemove) *(uint32_t*)result = 0;
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

class UiFrameQueueTest : public UiSkinHost {
protected:
    UiFrameQueueTest() {
        s_heard.clear();
        s_keepOnRemove = false;
        m_parent = Plain("P", Root(), {0, 0}, {1000, 500});
    }
    ~UiFrameQueueTest() override {
        Inside([&] { FrameDestroy(m_parent); });
    }
    FrameId Host(uint32_t priority, unsigned style = 0) {
        FrameId host = 0;
        UiFrameQueueCreate create = {priority, 0};
        Inside(
            [&] { host = FrameCreate(m_parent, style, ++m_hostCode, UiFrameQueueProc, (uintptr_t)&create, nullptr); });
        return host;
    }
    FrameId Queue(FrameId host, unsigned code) {
        FrameId window = 0;
        UiPlacementContainerItem item = {0, code, WindowProc, 0};
        Inside([&] { FrameSendMsg(host, UI_FRAME_QUEUE_MSG_ADD, &item, &window); });
        return window;
    }
    uint32_t Ask(FrameId window, unsigned notification) {
        uint32_t answer = 2;
        Inside([&] { FrameNotify(window, notification, nullptr, &answer); });
        return answer;
    }
    void Notify(FrameId window, unsigned notification) {
        Inside([&] { FrameNotify(window, notification, nullptr, nullptr); });
    }
    bool Shown(FrameId window) {
        int shown = 0;
        Inside([&] { shown = FrameIsShown(window); });
        return shown;
    }

    FrameId m_parent = 0;
    unsigned m_hostCode = 0;
};

TEST_F(UiFrameQueueTest, TheOldestOfTheHighestPriorityShowsFirst) {
    FrameId low = Host(1), high = Host(5), highToo = Host(5);
    FrameId lowWindow = Queue(low, 1);
    FrameId first = Queue(high, 2), second = Queue(highToo, 3), third = Queue(high, 4);
    EXPECT_TRUE(Shown(lowWindow));
    EXPECT_FALSE(Shown(first));
    EXPECT_EQ(s_heard, (std::vector<std::string>{"1 84"}));

    // The lower host's window leaves; of the two equal hosts the older window wins over the newer host's.
    Notify(lowWindow, UI_FRAME_QUEUE_NOTIFY_DONE);
    EXPECT_FALSE(Shown(lowWindow));
    EXPECT_TRUE(Shown(first));
    Notify(first, UI_FRAME_QUEUE_NOTIFY_DONE);
    EXPECT_TRUE(Shown(second));
    Notify(second, UI_FRAME_QUEUE_NOTIFY_DONE);
    EXPECT_TRUE(Shown(third));

    // A window queued into a lower host waits while a higher one has any.
    FrameId fourth = Queue(high, 5);
    FrameId waiting = Queue(low, 6);
    Notify(third, UI_FRAME_QUEUE_NOTIFY_DONE);
    EXPECT_TRUE(Shown(fourth));
    EXPECT_FALSE(Shown(waiting));
    Notify(fourth, UI_FRAME_QUEUE_NOTIFY_DONE);
    EXPECT_TRUE(Shown(waiting));
    EXPECT_EQ(s_heard, (std::vector<std::string>{"1 84", "2 84", "3 84", "4 84", "4 86", "5 84", "6 84"}));
}

TEST_F(UiFrameQueueTest, QueriesAndRequeueing) {
    FrameId host = Host(0);
    FrameId active = Queue(host, 1), next = Queue(host, 2);
    EXPECT_EQ(Ask(active, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE), 1u);
    EXPECT_EQ(Ask(next, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE), 0u);
    EXPECT_EQ(Ask(active, UI_FRAME_QUEUE_NOTIFY_SIBLING_WAITS), 1u);
    EXPECT_EQ(Ask(next, UI_FRAME_QUEUE_NOTIFY_SIBLING_WAITS), 0u);

    // Already queued: nothing changes, the active window stays.
    Notify(next, UI_FRAME_QUEUE_NOTIFY_REQUEUE);
    EXPECT_EQ(Ask(active, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE), 1u);
    EXPECT_FALSE(Shown(next));

    // Leaving keeps the window shown and active: the next waits until it goes; a window that left can queue again.
    Notify(active, UI_FRAME_QUEUE_NOTIFY_LEAVE);
    EXPECT_TRUE(Shown(active));
    EXPECT_EQ(Ask(active, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE), 1u);
    EXPECT_EQ(Ask(active, UI_FRAME_QUEUE_NOTIFY_SIBLING_WAITS), 0u); // it moved behind the waiting one
    EXPECT_FALSE(Shown(next));
    Inside([&] { FrameDestroy(active); });
    EXPECT_TRUE(Shown(next));
    Notify(next, UI_FRAME_QUEUE_NOTIFY_DONE);
    EXPECT_FALSE(Shown(next));
    Notify(next, UI_FRAME_QUEUE_NOTIFY_REQUEUE);
    EXPECT_TRUE(Shown(next));
    EXPECT_EQ(Ask(next, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE), 1u);
}

// A window that stays (the bundle notes) leaves the queue, fades and hides: the next one shows then, and the window
// can queue again.
TEST_F(UiFrameQueueTest, LeavingThenHidingFreesTheGroup) {
    FrameId host = Host(0);
    FrameId staying = Queue(host, 1), next = Queue(host, 2);
    Notify(staying, UI_FRAME_QUEUE_NOTIFY_LEAVE);
    EXPECT_FALSE(Shown(next));
    Notify(staying, UI_FRAME_QUEUE_NOTIFY_HIDE);
    EXPECT_FALSE(Shown(staying));
    EXPECT_TRUE(Shown(next));
    EXPECT_EQ(Ask(staying, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE), 0u);
    // A queued window that hides keeps its turn.
    Notify(next, UI_FRAME_QUEUE_NOTIFY_HIDE);
    EXPECT_EQ(Ask(next, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE), 1u);
    Notify(next, UI_FRAME_QUEUE_NOTIFY_DONE);
    Notify(staying, UI_FRAME_QUEUE_NOTIFY_REQUEUE);
    EXPECT_TRUE(Shown(staying));
}

TEST_F(UiFrameQueueTest, RemovingAsksTheShownWindow) {
    FrameId host = Host(0);
    FrameId shown = Queue(host, 1), hidden = Queue(host, 2);
    // A hidden window is simply destroyed.
    Inside([&] { FrameSendMsg(host, UI_FRAME_QUEUE_MSG_REMOVE, (void*)(uintptr_t)2, nullptr); });
    EXPECT_FALSE(FrameIsValid(hidden));

    // The shown one hears 85; kept, it stays shown but leaves the queue, so the next window shows beside it.
    FrameId later = Queue(host, 3);
    s_keepOnRemove = true;
    Inside([&] { FrameSendMsg(host, UI_FRAME_QUEUE_MSG_REMOVE, (void*)(uintptr_t)1, nullptr); });
    EXPECT_TRUE(Shown(shown));
    EXPECT_TRUE(Shown(later));
    EXPECT_EQ(Ask(shown, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE), 0u);
    // Not queued any more: a second removal leaves it alone.
    Inside([&] { FrameSendMsg(host, UI_FRAME_QUEUE_MSG_REMOVE, (void*)(uintptr_t)1, nullptr); });
    EXPECT_EQ(s_heard, (std::vector<std::string>{"1 84", "1 86", "1 86", "1 85", "3 84"}));

    FrameId found = 0;
    Inside([&] { FrameSendMsg(host, UI_FRAME_QUEUE_MSG_GET, (void*)(uintptr_t)3, &found); });
    EXPECT_EQ(found, later);
}

TEST_F(UiFrameQueueTest, DestroyingTheActiveWindowShowsTheNextAndAnEmptyHostGoes) {
    constexpr unsigned DESTROY_WHEN_EMPTY = 0x1000;
    FrameId host = Host(0, DESTROY_WHEN_EMPTY);
    FrameId first = Queue(host, 1), second = Queue(host, 2);
    Inside([&] { FrameDestroy(first); });
    EXPECT_TRUE(Shown(second));
    EXPECT_TRUE(FrameIsValid(host));
    Inside([&] { FrameDestroy(second); });
    EXPECT_FALSE(FrameIsValid(host));

    // The group is still whole: a new host shows its first window at once.
    FrameId window = Queue(Host(0), 3);
    EXPECT_TRUE(Shown(window));
}

// Stamps wrap: a window stamped just before the wrap is older than one stamped after it, so it shows first.
TEST_F(UiFrameQueueTest, OrderSurvivesTheStampWrap) {
    FrameId a = Host(3), b = Host(3);
    Inside([] { UiFrameQueueSetStampForTest(0xFFFFFFFC); });
    FrameId active = Queue(a, 1);
    FrameId older = Queue(b, 2), newer = Queue(a, 3); // stamped before and after the wrap
    Notify(active, UI_FRAME_QUEUE_NOTIFY_DONE);
    EXPECT_TRUE(Shown(older));
    EXPECT_FALSE(Shown(newer));
    Notify(older, UI_FRAME_QUEUE_NOTIFY_DONE);
    EXPECT_TRUE(Shown(newer));
}

} // namespace ui_frame_queue_test
