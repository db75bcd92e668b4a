#include <cmath>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameLocal.h"

using namespace IFrame;

namespace {

CBlockAlloc s_nodeAlloc; // zero-initialised, which is its empty state
TListDeclare<TimersPart, &TimersPart::link> s_framesWithTimers;
// A frame that comes round twice in one run (a timer was set on it meanwhile) advances only the timers the first
// visit did not.
unsigned s_pass;
// A timer set during a run waits for the next one: a handler that sets its own timer again would otherwise fire
// without end in a run whose elapsed time reaches the delay (a long frame).
bool s_running;

bool IsCursor(const TimerNode* node) {
    return std::isinf(node->due);
}

void RemoveNode(TimersPart* timers, TimerNode* node) {
    timers->nodes.Unlink(node);
    if (!IsCursor(node)) s_nodeAlloc.Free(node);
    if (!timers->nodes.Head()) s_framesWithTimers.Unlink(timers);
}

Frame* FrameOfTimers(TimersPart* timers) {
    return (Frame*)((uint8_t*)timers - offsetof(Frame, timers));
}

void RunFrame(TimersPart* timers, float elapsed) {
    Frame* frame = FrameOfTimers(timers);
    TimerNode cursor = {0, INFINITY, 0, 0, {}};
    timers->nodes.Link(&cursor, LIST_LINK_AFTER, nullptr);
    while (TimerNode* node = timers->nodes.Next(&cursor)) {
        timers->nodes.Link(&cursor, LIST_LINK_AFTER, node);
        if (IsCursor(node) || node->pass == s_pass) continue;
        node->pass = s_pass;
        node->elapsed += elapsed;
        if (node->elapsed < node->due) continue;
        FrameMsgTimer msg = {node->code, node->elapsed};
        RemoveNode(timers, node);
        SendTop(frame, FRAME_MSG_TIMER, &msg, nullptr);
        // The frame's teardown unlinks the cursor with everything else.
        if (!cursor.link.IsLinked()) return;
    }
    RemoveNode(timers, &cursor);
}

} // namespace

void IFrame::TimersDestroy(Frame* frame) {
    TimersPart* timers = &frame->timers;
    while (TimerNode* node = timers->nodes.Head())
        RemoveNode(timers, node);
}

void FrameSetTimer(FrameId frameId, unsigned code, float seconds) {
    ASSERT(frameId);
    ASSERT(seconds >= 0);
    // clang-format off
    ASSERT(seconds < (float)((double)((float)(1e+300 * 1e+300))));
    // clang-format on
    TimersPart* timers = &Lookup(frameId)->timers;
    void* block = s_nodeAlloc.Alloc(sizeof(TimerNode), "IFrame::CTimer::Node");
    TimerNode* node = new (block) TimerNode{code, seconds, 0, s_running ? s_pass : 0, {}};
    timers->nodes.Link(node, LIST_LINK_BEFORE, nullptr);
    s_framesWithTimers.Link(timers, LIST_LINK_BEFORE, nullptr);
}

void FrameKillTimer(FrameId frameId, unsigned code) {
    TimersPart* timers = &Lookup(frameId)->timers;
    for (TimerNode* node = timers->nodes.Head(); node;) {
        TimerNode* next = timers->nodes.Next(node);
        if (!IsCursor(node) && node->code == code) RemoveNode(timers, node);
        node = next;
    }
}

void FrameRunTimers(float elapsed) {
    if (!++s_pass) s_pass = 1; // 0 marks a timer no run has advanced
    TimersPart cursor;
    cursor.cursor = true;
    s_framesWithTimers.Link(&cursor, LIST_LINK_AFTER, nullptr);
    s_running = true;
    while (TimersPart* timers = s_framesWithTimers.Next(&cursor)) {
        s_framesWithTimers.Link(&cursor, LIST_LINK_AFTER, timers);
        if (!timers->cursor) RunFrame(timers, elapsed);
    }
    s_running = false;
    s_framesWithTimers.Unlink(&cursor);
}
