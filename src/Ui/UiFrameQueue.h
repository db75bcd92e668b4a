// Frame queues: hosts that show their windows one at a time. The oldest waiting window of the highest-priority
// host of a group is shown; when it is done the next one is. Hosts share one group unless created private.
// UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

// Create parameter of a host.
struct UiFrameQueueCreate {
    uint32_t priority;
    uint32_t privateGroup;
};

// Host messages (after the placement container's 84-86): 87 destroys every window, 88 removes the window with the
// child code (data word), 89 queues a new hidden window from a UiPlacementContainerItem (result: its frame id),
// 91 the window with the child code (data word) into a FrameId result.
enum : unsigned {
    UI_FRAME_QUEUE_MSG_CLEAR = FRAME_MSG_EX + 3,
    UI_FRAME_QUEUE_MSG_REMOVE = FRAME_MSG_EX + 4,
    UI_FRAME_QUEUE_MSG_ADD = FRAME_MSG_EX + 5,
    UI_FRAME_QUEUE_MSG_GET = FRAME_MSG_EX + 7,
};

// Messages to a queued window: 84 it is now active and shown; 85 it is being removed (result word preset to 1;
// left 1, it is hidden); 86 another window waits behind it.
enum : unsigned {
    UI_FRAME_QUEUE_ITEM_ACTIVATE = FRAME_MSG_EX,
    UI_FRAME_QUEUE_ITEM_REMOVE = FRAME_MSG_EX + 1,
    UI_FRAME_QUEUE_ITEM_WAITING = FRAME_MSG_EX + 2,
};

// Notifications from a queued window to its host (FrameNotify); 11 and 12 answer a u32 into the result.
enum : unsigned {
    UI_FRAME_QUEUE_NOTIFY_DONE = 7,          // leaves the queue; the next window shows
    UI_FRAME_QUEUE_NOTIFY_LEAVE = 8,         // leaves the queue, shown and active until it goes
    UI_FRAME_QUEUE_NOTIFY_HIDE = 9,          // hides it; once it left the queue, the next window shows
    UI_FRAME_QUEUE_NOTIFY_REQUEUE = 10,      // queues it again when neither active nor queued
    UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE = 11,    // 1 when it is the active window
    UI_FRAME_QUEUE_NOTIFY_SIBLING_WAITS = 12 // 1 when a later sibling is queued
};

unsigned UiFrameQueueProc(const FrameMsgHdr* hdr, void* data, void* result);

// The shared steps of a window queued for a time (hints, notices, unlock blurbs): shown, it fades in and its timer
// runs {seconds}; the queue's removal or the end of its time fades it out, destroying it.
constexpr float UI_FRAME_QUEUE_FADE_SECONDS = 1;
void UiFrameQueueTimedShow(FrameId item, float seconds);
void UiFrameQueueTimedFadeOut(FrameId item);
bool UiFrameQueueIsActive(FrameId item);
// UI_FRAME_QUEUE_ITEM_REMOVE: leaves it shown while it fades; the answer for the window's procedure.
unsigned UiFrameQueueTimedRemove(FrameId item, void* result);
// FRAME_MSG_TIMER: the end of its time fades it out and lets the next window show.
void UiFrameQueueTimedEnd(FrameId item, unsigned timerCode);
#ifdef VANDREL_TEST_HOOKS
// The shared group's last stamp, to see the stamps wrap; the group resets it when its first host joins.
void UiFrameQueueSetStampForTest(uint32_t stamp);
#endif
