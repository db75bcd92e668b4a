// Touches: each goes to the frame it went down on until it goes up, like a held mouse button, with its own hit
// flags.
#include <cmath>
#include <new>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameLocal.h"

using namespace IFrame;

namespace {

constexpr unsigned EVENT_TOUCH_CANCEL = 42;

// Index, x, y (fractions of the window from its bottom-left; infinity: no position), a word, the touch bits.
struct TouchEvent {
    unsigned index;
    float x, y;
};

TListDeclare<TouchNode, &TouchNode::globalLink> s_touches; // every touch node, in creation order

TouchEvent ReadEvent(const void* data) {
    const uint8_t* bytes = (const uint8_t*)data;
    TouchEvent evt;
    evt.index = ReadLe32(bytes);
    uint32_t x = ReadLe32(bytes + 4);
    uint32_t y = ReadLe32(bytes + 8);
    MemCopy(&evt.x, &x, 4);
    MemCopy(&evt.y, &y, 4);
    return evt;
}

Vec2 ScreenPoint(const TouchEvent& evt) {
    Vec2 screen = FrameGetScreenSize();
    return {evt.x * screen.x, evt.y * screen.y};
}

// A frame holding a touch takes another only with FRAME_TOUCH_MULTI; otherwise the touch finds no frame at all.
Frame* HitTest(const TouchEvent& evt, unsigned* element) {
    *element = 0;
    if (std::isinf(evt.x) || std::isinf(evt.y)) return nullptr;
    Frame* frame = FrameHitTestTouch(ScreenPoint(evt), FRAME_TOUCH_ENABLE, element);
    if (frame && frame->touch.m_touchState && !(frame->touch.flags & FRAME_TOUCH_MULTI)) {
        *element = 0;
        return nullptr;
    }
    return frame;
}

// Popups and overlays do not inherit their parent's disabled state.
bool IsEnabled(const Frame* frame) {
    for (; frame; frame = ParentOf((Frame*)frame)) {
        if (frame->state.Test(FRAME_STATE_DISABLED)) return false;
        if (frame->style & (FRAME_STYLE_TOPLEVEL | FRAME_STYLE_OVERLAY)) return true;
    }
    return true;
}

// Downs add a node and the index's bit; ups and cancels take the bit (the caller took the node).
void SendTouch(Frame* frame, unsigned msgId, unsigned index, Vec2 point, unsigned value) {
    TouchPart& touch = frame->touch;
    if (msgId == FRAME_MSG_TOUCH_DOWN) {
        TouchNode* node = new (MemAlloc(sizeof(TouchNode), 0, __FILE__, __LINE__)) TouchNode;
        node->index = index;
        node->frame = frame;
        s_touches.Link(node, LIST_LINK_BEFORE, nullptr);
        touch.m_dispatchList.Link(node, LIST_LINK_BEFORE, nullptr);
        touch.m_touchState |= 1u << index;
    } else if (msgId == FRAME_MSG_TOUCH_UP || msgId == FRAME_MSG_TOUCH_CANCEL) {
        ASSERT(touch.m_touchState & (1u << index));
        touch.m_touchState &= ~(1u << index);
    }
    Vec2 local = {point.x - frame->rect.client.x0, point.y - frame->rect.client.y0};
    if (frame->style & FRAME_STYLE_CLIP_CHILDREN) local = FrameLocalToNormalized(frame->msg.frameId, local);
    FrameTouchMsg msg = {index, 0, local.x, local.y, value, touch.m_touchState};
    FrameId id = frame->msg.frameId;
    SendTop(frame, msgId, &msg, nullptr);
    if (msgId == FRAME_MSG_TOUCH_DOWN && FrameIsValid(id)) Notify(frame, FRAME_NOTIFY_CHILD_TOUCH_DOWN, &msg, nullptr);
}

TouchNode* FindNode(unsigned index) {
    for (TouchNode* node = s_touches.Head(); node; node = s_touches.Next(node)) {
        if (node->index == index) return node;
    }
    return nullptr;
}

void FreeNode(TouchNode* node) {
    node->frameLink.Unlink();
    node->globalLink.Unlink();
    node->~TouchNode();
    MemFree(node);
}

void Down(const TouchEvent& evt) {
    unsigned element;
    Frame* under = HitTest(evt, &element);
    FrameId underId = under ? under->msg.frameId : 0;
    if (element) {
        ASSERT(under);
        FrameActivate(underId);
    }
    if (!underId || !FrameIsValid(underId)) return;
    under = Lookup(underId);
    if (IsEnabled(under)) SendTouch(under, FRAME_MSG_TOUCH_DOWN, evt.index, ScreenPoint(evt), 1);
}

void Move(const TouchEvent& evt) {
    TouchNode* node = FindNode(evt.index);
    if (!node) return;
    unsigned element;
    Frame* under = HitTest(evt, &element);
    SendTouch(node->frame, FRAME_MSG_TOUCH_MOVE, evt.index, ScreenPoint(evt), under == node->frame ? 1 : 0);
}

void End(const TouchEvent& evt, unsigned msgId) {
    TouchNode* node = FindNode(evt.index);
    if (!node) return;
    Frame* frame = node->frame;
    FreeNode(node);
    SendTouch(frame, msgId, evt.index, ScreenPoint(evt), 0);
}

} // namespace

void IFrame::TouchConstruct(Frame* frame) {
    frame->touch.m_touchState = 0;
    frame->touch.flags = 0;
}

// The touches it holds go up, at the screen origin: the frame goes with them.
void IFrame::TouchPreDestroy(Frame* frame) {
    FrameId id = frame->msg.frameId;
    while (TouchNode* node = frame->touch.m_dispatchList.Head()) {
        ASSERT(node->frame == frame);
        unsigned index = node->index;
        FreeNode(node);
        SendTouch(frame, FRAME_MSG_TOUCH_UP, index, {0, 0}, 0);
        if (!FrameIsValid(id)) return;
    }
}

void IFrame::TouchDestroy(Frame* frame) {
    ASSERT(!frame->touch.m_dispatchList.Head());
    ASSERT(!frame->touch.m_touchState);
}

unsigned IFrame::TouchFlags(const Frame* frame) {
    return frame->touch.flags;
}

void IFrame::TouchOnEvent(const EventHdr* hdr, const void* data) {
    TouchEvent evt = ReadEvent(data);
    switch (hdr->id) {
    case EVENT_TOUCH_DOWN: Down(evt); break;
    case EVENT_TOUCH_MOVE: Move(evt); break;
    case EVENT_TOUCH_UP: End(evt, FRAME_MSG_TOUCH_UP); break;
    case EVENT_TOUCH_CANCEL: End(evt, FRAME_MSG_TOUCH_CANCEL); break;
    }
}

unsigned FrameSetTouchFlags(FrameId frameId, unsigned setFlags, unsigned clearFlags) {
    ASSERT(frameId);
    Frame* frame = Lookup(frameId);
    frame->touch.flags = setFlags | (frame->touch.flags & ~clearFlags);
    return frame->touch.flags;
}
