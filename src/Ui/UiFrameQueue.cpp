/*
 * Shows windows one at a time from a queue that several host frames can share. Each host's
 * parameter points to its QueueGroup, either a private one or s_shared, and each window's user
 * data holds its stamp in the queue, or NOT_QUEUED outside it. Added windows start hidden; when
 * the active one is done, removed or destroyed, ActivateNext picks another by host priority and
 * then by age. The timed functions at the end let a window fade in, wait and fade out within these
 * rules.
 */
#include "Ui/UiFrameQueue.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/UiPlacementContainer.h"

namespace {

constexpr uintptr_t NOT_QUEUED = (uintptr_t)-1;
constexpr unsigned STYLE_DESTROY_WHEN_EMPTY = 0x1000;
constexpr uint32_t HOST_GROWTH = 32;

struct QueueHost {
    FrameId frame;
    uint32_t key; // NOT priority: higher priorities sort first
};

struct QueueGroup {
    TArray<QueueHost> hosts;
    FrameId active = 0;
    uint32_t stamp = 0;
};

QueueGroup s_shared;

QueueGroup* GroupOf(const FrameMsgHdr* hdr) {
    QueueGroup* group = (QueueGroup*)*hdr->param;
    ASSERT(group);
    return group;
}

bool IsQueued(FrameId window) {
    return FrameGetUserData(window) != NOT_QUEUED;
}

void Broadcast(uintptr_t active) {
    FrameBroadcastMsg(UI_MSG_FRAME_QUEUE_ACTIVE, (void*)active, nullptr);
}

// Sibling order doubles as queue order within a host: FirstQueued takes the first queued child, so
// a newly stamped window must go behind the others.
void MoveToEnd(FrameId window) {
    FrameSetSiblingOrder(window, FRAME_ORDER_BEFORE, 0);
}

void Join(QueueGroup* group, FrameId host, uint32_t priority) {
    if (!group->hosts.Count()) {
        group->stamp = 0;
        group->hosts.SetGrowthStep(HOST_GROWTH);
    }
    const uint32_t key = ~priority;
    // Finds the first key not below the new one, so a host goes ahead of others of equal priority.
    // Priority 5 gives key 0xFFFFFFFA and priority 1 gives 0xFFFFFFFE, so 5 sorts first.
    unsigned low = 0, high = group->hosts.Count();
    while (low < high) {
        unsigned mid = (low + high) / 2;
        if (group->hosts[mid].key < key)
            low = mid + 1;
        else
            high = mid;
    }
    *group->hosts.InsertAt(low) = {host, key};
}

void Leave(QueueGroup* group, FrameId host) {
    unsigned index = 0;
    while (index < group->hosts.Count() && group->hosts[index].frame != host)
        ++index;
    ASSERT_TEXT(index < group->hosts.Count(), "ptr != term");
    group->hosts.DeleteOrdered(index);
    if (!group->hosts.Count()) group->hosts.Free();
}

void Show(QueueGroup* group, FrameId window) {
    // Set before the messages go out, so a window that asks during its activation hears that it is
    // active.
    group->active = window;
    FrameShow(window, 1);
    FrameSendMsg(window, UI_FRAME_QUEUE_ITEM_ACTIVATE, nullptr, nullptr);
    Broadcast(1);
    FrameId host = FrameGetParent(window);
    FrameUpdateRect(host);
    FrameInvalidateRect(host);
}

FrameId FirstQueued(FrameId host) {
    for (FrameId child = FrameGetRelative(host, FRAME_REL_CHILD_FIRST, 0); child;
         child = FrameGetRelative(host, FRAME_REL_CHILD_NEXT, child)) {
        if (IsQueued(child) && !FrameIsDestroying(child)) return child;
    }
    return 0;
}

// The oldest queued window among the hosts of the highest priority that has any.
void ActivateNext(QueueGroup* group) {
    group->active = 0;
    FrameId candidate = 0;
    for (unsigned index = 0; index < group->hosts.Count(); ++index) {
        const QueueHost& host = group->hosts[index];
        // Hosts of equal priority lie side by side, so with priorities 5, 5, 1 and a window found
        // in the first, the second is still compared and the third ends the search. A candidate
        // implies that index is at least 1.
        if (candidate && host.key != group->hosts[index - 1].key) break;
        if (FrameIsDestroying(host.frame)) continue;
        // The first queued child is the host's oldest. Between hosts, stamps 0xFFFFFFFE and 1
        // differ by 0xFFFFFFFD, which is -3 signed, so 0xFFFFFFFE counts as older.
        FrameId first = FirstQueued(host.frame);
        // Stamps wrap: the older of two is the one behind by signed difference.
        if (first &&
            (!candidate || (int32_t)((uint32_t)FrameGetUserData(first) - (uint32_t)FrameGetUserData(candidate)) < 0))
            candidate = first;
    }
    if (candidate) Show(group, candidate);
}

void Dequeue(FrameId window) {
    FrameSetUserData(window, NOT_QUEUED);
    MoveToEnd(window);
}

void Hide(FrameId window) {
    FrameShow(window, 0);
    Broadcast(0);
}

// The window leaves the queue and hides; the next one shows when it was active.
void Done(QueueGroup* group, FrameId window) {
    const bool wasActive = group->active == window;
    Dequeue(window);
    Hide(window);
    if (wasActive) ActivateNext(group);
}

void Stamp(QueueGroup* group, FrameId window) {
    // After 0xFFFFFFFE comes 0, since 0xFFFFFFFF would equal NOT_QUEUED where pointers have 32
    // bits.
    if (++group->stamp == (uint32_t)NOT_QUEUED) group->stamp = 0;
    FrameSetUserData(window, group->stamp);
    MoveToEnd(window);
}

FrameId Add(QueueGroup* group, FrameId host, const UiPlacementContainerItem& item) {
    FrameId window = UiPlacementContainerAddItem(host, item.style, item.childCode, item.proc, item.createParam);
    FrameShow(window, 0);
    // A window whose user data is NOT_QUEUED once created stays out of the queue, hidden.
    if (!IsQueued(window)) return window;
    Stamp(group, window);
    if (!group->active)
        Show(group, window);
    else if (FrameGetParent(group->active) == host)
        FrameSendMsg(group->active, UI_FRAME_QUEUE_ITEM_WAITING, nullptr, nullptr);
    return window;
}

void Remove(QueueGroup* group, FrameId window) {
    if (!FrameIsShown(window)) {
        FrameDestroy(window);
        return;
    }
    if (!IsQueued(window)) return;
    uint32_t hide = 1;
    // The window may write 0 to hide to stay visible, as UiFrameQueueTimedRemove does for its
    // fade; the next window is activated all the same.
    FrameSendMsg(window, UI_FRAME_QUEUE_ITEM_REMOVE, nullptr, &hide);
    const bool wasActive = group->active == window;
    Dequeue(window);
    if (hide) Hide(window);
    if (wasActive) ActivateNext(group);
}

void ChildNotify(const FrameMsgHdr* hdr, const FrameMsgNotify& notify) {
    QueueGroup* group = GroupOf(hdr);
    FrameId window = notify.childId;
    switch (notify.notifyId) {
    case FRAME_NOTIFY_CHILD_DESTROYING: {
        const bool wasActive = group->active == window;
        Dequeue(window);
        Hide(window);
        if (wasActive) ActivateNext(group);
        FrameId host = hdr->frameId;
        // The dying window is still among the children here, so being both first and last means
        // that it was the only one.
        if (FrameTestStyles(host, STYLE_DESTROY_WHEN_EMPTY) && !FrameIsDestroying(host) &&
            FrameGetRelative(host, FRAME_REL_CHILD_FIRST, 0) == window &&
            FrameGetRelative(host, FRAME_REL_CHILD_LAST, 0) == window)
            FrameDestroy(host);
        break;
    }
    case UI_FRAME_QUEUE_NOTIFY_DONE: Done(group, window); break;
    // The window stays the group's active one, so a window added meanwhile waits until this one is
    // hidden, done or destroyed.
    case UI_FRAME_QUEUE_NOTIFY_LEAVE: Dequeue(window); break;
    case UI_FRAME_QUEUE_NOTIFY_HIDE:
        Hide(window);
        // A window that left the queue (8) and hides without going would hold the group for good.
        if (group->active == window && !IsQueued(window)) ActivateNext(group);
        break;
    case UI_FRAME_QUEUE_NOTIFY_REQUEUE:
        if (group->active == window || IsQueued(window)) break;
        Stamp(group, window);
        // The requeued window gets no preference: priority and age decide which one shows.
        if (!group->active) ActivateNext(group);
        break;
    case UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE:
        ASSERT_TEXT(notify.result, "isActive");
        *(uint32_t*)notify.result = group->active == window;
        break;
    case UI_FRAME_QUEUE_NOTIFY_SIBLING_WAITS: {
        ASSERT_TEXT(notify.result, "isSiblingEnqueued");
        uint32_t waits = 0;
        for (FrameId sibling = FrameGetRelative(hdr->frameId, FRAME_REL_CHILD_NEXT, window); sibling && !waits;
             sibling = FrameGetRelative(hdr->frameId, FRAME_REL_CHILD_NEXT, sibling))
            waits = IsQueued(sibling);
        *(uint32_t*)notify.result = waits;
        break;
    }
    }
}

} // namespace

#ifdef VANDREL_TEST_HOOKS
// Reaches the shared group only, and needs a host in it first, since Join sets the stamp back to 0
// when the first one joins.
void UiFrameQueueSetStampForTest(uint32_t stamp) {
    s_shared.stamp = stamp;
}
#endif

unsigned UiFrameQueueProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId host = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiPlacementContainerProc; return 0;
    case FRAME_MSG_CREATE: {
        const UiFrameQueueCreate* create = *(const UiFrameQueueCreate* const*)data;
        ASSERT_TEXT(create, "msg.createParam");
        QueueGroup* group = create->privateGroup ? new QueueGroup : &s_shared;
        *hdr->param = group;
        Join(group, host, create->priority);
        FrameSetMouseFlags(host, 0, ~0u);
        return 0;
    }
    case FRAME_MSG_DESTROY: {
        QueueGroup* group = GroupOf(hdr);
        Leave(group, host);
        // A group that outlives this host must not keep its window as active; another host's
        // active window is untouched.
        if (group->active && FrameGetParent(group->active) == host) group->active = 0;
        if (group != &s_shared) delete group;
        *hdr->param = nullptr;
        return 0;
    }
    // The notification goes on to FrameDefProc after the queue has acted, unlike the messages that
    // return here.
    case FRAME_MSG_CHILD_NOTIFY: ChildNotify(hdr, *(const FrameMsgNotify*)data); break;
    case UI_FRAME_QUEUE_MSG_CLEAR: FrameDestroyChildren(host); return 0;
    case UI_FRAME_QUEUE_MSG_REMOVE:
        if (FrameId window = FrameGetChild(host, (unsigned)(uintptr_t)data)) Remove(GroupOf(hdr), window);
        return 0;
    case UI_FRAME_QUEUE_MSG_ADD: {
        FrameId window = Add(GroupOf(hdr), host, *(const UiPlacementContainerItem*)data);
        if (result) *(FrameId*)result = window;
        return 0;
    }
    case UI_FRAME_QUEUE_MSG_GET:
        ASSERT_TEXT(result, "childFrame");
        *(FrameId*)result = FrameGetChild(host, (unsigned)(uintptr_t)data);
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

namespace {
constexpr unsigned TIMER_SHOWN = 0;
}

void UiFrameQueueTimedShow(FrameId item, float seconds) {
    FrameKillTimer(item, TIMER_SHOWN);
    FrameFadeOpacity(item, 0, 1, UI_FRAME_QUEUE_FADE_SECONDS, 0);
    FrameSetTimer(item, TIMER_SHOWN, seconds);
}

void UiFrameQueueTimedFadeOut(FrameId item) {
    FrameKillTimer(item, TIMER_SHOWN);
    FrameFadeOpacity(item, 1, 0, UI_FRAME_QUEUE_FADE_SECONDS, FRAME_FADE_DESTROY);
}

bool UiFrameQueueIsActive(FrameId item) {
    // Stays 0, and so reads as inactive, when nothing answers the notification.
    uint32_t active = 0;
    FrameNotify(item, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE, nullptr, &active);
    return active != 0;
}

// Answers UI_FRAME_QUEUE_ITEM_REMOVE: the 0 tells Remove not to hide the window, so its fade-out
// can be seen.
unsigned UiFrameQueueTimedRemove(FrameId item, void* result) {
    *(uint32_t*)result = 0;
    UiFrameQueueTimedFadeOut(item);
    return 0;
}

void UiFrameQueueTimedEnd(FrameId item, unsigned timerCode) {
    if (timerCode != TIMER_SHOWN) return;
    UiFrameQueueTimedFadeOut(item);
    // Leaving the queue without a done notification keeps the window active during its fade, so
    // the next one waits for it to go; a removal lets the next one in at once.
    FrameNotify(item, UI_FRAME_QUEUE_NOTIFY_LEAVE, nullptr, nullptr);
}
