// The mouse: the frame under it, the mouse-over frame, the frames that hold the buttons pressed on them until the
// buttons come up, drag and drop between a source and drop targets, the drag frame, and the ephemeral frame that
// a click elsewhere closes.
#include <climits>
#include <cmath>
#include <new>

#include "Base/Os/OsInput.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameLocal.h"

using namespace IFrame;

// Real events enter through MouseOnEvent and gamepad ones through MouseSynthesize, and both end in
// Motion, Press, Release or Wheel, which hit-test the point and send messages to frames. The
// position last taken is kept in s_last, so Motion can run again when frames change under a still
// mouse. A press links a capture node into a global list and into its frame's list; the release,
// or the frame's disabling or destruction, takes it out. Since a handler may destroy frames or
// start and end drags, the code keeps ids across messages and tests the shared pointers again
// after them.
Frame* IFrame::s_dragFrame;

namespace {

constexpr unsigned MOUSE_FLAGS_AT_START = FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER;
// Set when frames appear, go, or change visibility, or a drag ends; MouseHoverRefresh then repeats
// Motion at the last position, and Motion clears it.
constexpr unsigned MOUSE_HOVER_REFRESH = 0x1;
// Stops real motion from reaching hover and capture handling and from changing s_last. A drag is
// handled before this test, so it still follows the real mouse.
constexpr unsigned MOUSE_MOTION_SUSPENDED = 0x2;
constexpr unsigned MOUSE_CURSOR_HIDDEN = 0x4;
constexpr unsigned MOUSE_GAMEPAD_DRIVES = 0x8;
constexpr unsigned GAMEPAD_CLICK_GUARD_MS = 1000;
constexpr unsigned EXTRA_BUTTON_KEYS = 107; // buttons above 2 are the keys 107 + button
constexpr unsigned LAST_FRAME_BUTTON = 2;
constexpr unsigned DRAG_CLICK_TO_DROP = 0x1;
constexpr unsigned DRAG_FRAME_CODE = 0xFFFFFFFE;
// Only this element makes a frame the mouse-over frame. With another value the frame can still
// become the non-client focus.
constexpr unsigned HIT_INSIDE = 1;
constexpr unsigned MOUSE_DOUBLE_CLICK = 0x1;
constexpr unsigned MOUSE_SYNTHESIZED = 0x2;

// An event of the event layer: word 0 is the button, or the wheel's amount; positions are fractions of the
// window from its bottom-left.
struct MouseEvent {
    uint32_t word0;
    unsigned flags;
    float x, y;
    // Mask of the buttons held, bit n for button n. Press takes a mask with only its own bit as
    // the first button going down; Release takes 0 as the last one coming up.
    unsigned buttons;
    unsigned modifiers;
};

Frame* s_mouseOver;
Frame* s_nonclientFocus;
// The innermost open ephemeral frame; when it goes, its nearest ephemeral ancestor takes its
// place.
Frame* s_ephemeral;
TListDeclare<CaptureNode, &CaptureNode::globalLink> s_captures; // every capture node, in creation order
unsigned s_mouseState;
int s_pendingDrive; // a change of MOUSE_GAMEPAD_DRIVES waiting for the buttons to come up: +1 set, -1 clear
// Set by a press of a frame button and cleared once a release leaves no button down; until then
// ApplyDrive changes nothing.
bool s_buttonHeld;
unsigned s_inputMs; // the last real press, release, wheel or motion
bool s_hadInput;
// Before the first event the mouse is nowhere: nothing is hit.
MouseEvent s_last = {0, 0, INFINITY, INFINITY, 0, 0};

// Non-null exactly while a drag is in progress; motion then goes to the source and target instead
// of hover and capture frames.
Frame* s_dragSource;
Frame* s_dragTarget;
unsigned s_dragButton;
unsigned s_dragFlags;
unsigned s_dragWord;
// Points to s_dragCopy or straight to the caller's data; in the second case the caller must keep
// that memory alive until the drag ends.
const void* s_dragData;
void* s_dragCopy; // the private copy, when the caller gave a byte count
// The target's answer, written through the address in its message. It is zeroed before each query,
// so a target that says nothing refuses the drop.
unsigned s_accept;
// Taken off the pointer's position to place the drag frame: pointer (300, 200) with offset (10, 5)
// puts it at (290, 195).
Vec2 s_dragOffset;

// Reads 24 bytes, six little-endian words. The floats are copied as bits from words already in
// host order, so neither alignment nor byte order matters.
MouseEvent ReadEvent(const void* data) {
    const uint8_t* bytes = (const uint8_t*)data;
    MouseEvent evt;
    evt.word0 = ReadLe32(bytes);
    evt.flags = ReadLe32(bytes + 4);
    uint32_t x = ReadLe32(bytes + 8);
    uint32_t y = ReadLe32(bytes + 12);
    MemCopy(&evt.x, &x, 4);
    MemCopy(&evt.y, &y, 4);
    evt.buttons = ReadLe32(bytes + 16);
    evt.modifiers = ReadLe32(bytes + 20);
    return evt;
}

// Turns window fractions into screen units: 0.5 on a screen 1600 wide gives 800.
Vec2 ScreenPoint(const MouseEvent& evt) {
    Vec2 screen = FrameGetScreenSize();
    return {evt.x * screen.x, evt.y * screen.y};
}

bool AtInfinity(const MouseEvent& evt) {
    return std::isinf(evt.x) || std::isinf(evt.y);
}

// A point at infinity (a press while the mouse is captured for relative motion) hits nothing. The gamepad
// pointer finds the nearest frame within its radius.
Frame* HitTest(const MouseEvent& evt, unsigned mask, unsigned* element) {
    *element = 0;
    if (AtInfinity(evt)) return nullptr;
    if (evt.flags & MOUSE_SYNTHESIZED) return FrameHitTestNear(ScreenPoint(evt), GamepadPickRadius(), mask, element);
    return FrameHitTestPoint(ScreenPoint(evt), mask, element);
}

// The hit test finds frames by the button's role.
unsigned ButtonMask(unsigned button) {
    switch (button) {
    case FRAME_BUTTON_LEFT: return FRAME_MOUSE_LEFT;
    case FRAME_BUTTON_MIDDLE: return FRAME_MOUSE_MIDDLE;
    // Buttons above LAST_FRAME_BUTTON do not get here: Press and Release pass them to the keys
    // first.
    default: return FRAME_MOUSE_RIGHT;
    }
}

// Popups and overlays do not inherit their parent's disabled state.
bool IsEnabled(const Frame* frame) {
    // A frame's own disabled bit is tested before its style, so a popup can be disabled itself
    // while its parent's state does not count. A null frame counts as enabled.
    for (; frame; frame = ParentOf((Frame*)frame)) {
        if (frame->state.Test(FRAME_STATE_DISABLED)) return false;
        if (frame->style & (FRAME_STYLE_TOPLEVEL | FRAME_STYLE_OVERLAY)) return true;
    }
    return true;
}

// A frame contains itself; a null frame is in nothing.
bool Contains(const Frame* ancestor, const Frame* frame) {
    for (; frame; frame = ParentOf((Frame*)frame)) {
        if (frame == ancestor) return true;
    }
    return false;
}

FrameId IdOf(const Frame* frame) {
    return frame ? frame->msg.frameId : 0;
}

// Measured from the client area's lower corner: x 130 in a client starting at 100 gives 30. Frames
// that clip their children get it converted further by FrameLocalToNormalized.
Vec2 LocalPoint(Frame* frame, Vec2 point) {
    Vec2 local = {point.x - frame->rect.client.x0, point.y - frame->rect.client.y0};
    if (frame->style & FRAME_STYLE_CLIP_CHILDREN) local = FrameLocalToNormalized(frame->msg.frameId, local);
    return local;
}

// Presses add a capture node and the button's bit; releases take the bit (the caller took the node).
void SendMouse(Frame* frame, unsigned msgId, const MouseEvent& evt, Vec2 point, unsigned value) {
    // A button only for presses and releases. A wheel event has its amount here, so the shifts
    // must stay inside the two branches below.
    unsigned button = evt.word0;
    if (msgId == FRAME_MSG_MOUSE_DOWN) {
        CaptureNode* node = new (MemAlloc(sizeof(CaptureNode), 0, __FILE__, __LINE__)) CaptureNode;
        node->button = button;
        node->frame = frame;
        // The global list serves the search by button in Release and HoldersOf, the frame's own
        // list serves ReleaseFrame. Both links are made before the message goes out, so a handler
        // that disables the frame at once still gets its release.
        s_captures.Link(node, LIST_LINK_BEFORE, nullptr);
        frame->mouse.dispatchList.Link(node, LIST_LINK_BEFORE, nullptr);
        frame->mouse.buttonState |= 1u << button;
    } else if (msgId == FRAME_MSG_MOUSE_UP) {
        ASSERT(frame->mouse.buttonState & (1u << button));
        frame->mouse.buttonState &= ~(1u << button);
    }
    Vec2 local = LocalPoint(frame, point);
    FrameMouseMsg msg = {evt.word0, evt.flags & 3, local.x, local.y, value, frame->mouse.buttonState, evt.modifiers};
    // Taken before the message, because the handler may destroy the frame; the child notification
    // is then left out.
    FrameId id = frame->msg.frameId;
    SendTop(frame, msgId, &msg, nullptr);
    if (msgId == FRAME_MSG_MOUSE_DOWN && FrameIsValid(id)) Notify(frame, FRAME_NOTIFY_CHILD_MOUSE_DOWN, &msg, nullptr);
}

// Takes the node out of both lists before freeing it. Callers do this before they send the
// release, so a handler that comes back here cannot release the same node twice.
void FreeCapture(CaptureNode* node) {
    node->frameLink.Unlink();
    node->globalLink.Unlink();
    node->~CaptureNode();
    MemFree(node);
}

// The drive flag changes only while no button is held, so that a press and its release have one source.
void ApplyDrive() {
    if (s_buttonHeld || !s_pendingDrive) return;
    if (s_pendingDrive > 0)
        s_mouseState |= MOUSE_GAMEPAD_DRIVES;
    else
        s_mouseState &= ~MOUSE_GAMEPAD_DRIVES;
    s_pendingDrive = 0;
}

// The frames holding any of the buttons, once each, in the order they took them.
void HoldersOf(unsigned buttons, TArray<FrameId>* ids) {
    for (CaptureNode* node = s_captures.Head(); node; node = s_captures.Next(node)) {
        if (!(buttons & (1u << node->button))) continue;
        // Ids and not pointers, because a handler called for one holder may destroy another
        // further down the list.
        FrameId id = node->frame->msg.frameId;
        bool seen = false;
        for (unsigned i = 0; i < ids->Count() && !seen; ++i)
            seen = (*ids)[i] == id;
        if (!seen) ids->Add(id);
    }
}

// The state bit and the message go to the frame left and the frame entered; a handler may move the mouse-over
// frame itself meanwhile, or destroy the new one.
void SetMouseOver(Frame* frame) {
    ASSERT(s_mouseOver != frame);
    Frame* old = s_mouseOver;
    FrameId oldId = IdOf(old);
    FrameId id = IdOf(frame);
    // Cleared before the leave messages, so a handler that sets another mouse-over frame can be
    // noticed below, and its choice stands.
    s_mouseOver = nullptr;
    if (old) {
        StateChange(old, 0, FRAME_STATE_MOUSE_OVER, 0);
        SendTop(old, FRAME_MSG_MOUSE_OVER, (void*)0, nullptr);
    }
    if (frame && !s_mouseOver && FrameIsValid(id)) {
        s_mouseOver = frame;
        StateChange(frame, FRAME_STATE_MOUSE_OVER, 0, 0);
        SendTop(frame, FRAME_MSG_MOUSE_OVER, (void*)1, nullptr);
    }
    // Reads s_mouseOver and not the argument, since the handlers above may have replaced or
    // dropped it. An old frame destroyed meanwhile is reported as 0.
    FrameMsgMouseOverChanged changed = {IdOf(s_mouseOver), oldId && FrameIsValid(oldId) ? oldId : 0};
    Broadcast(FRAME_MSG_MOUSE_OVER_CHANGED, &changed, nullptr);
    CursorOwnerChanged(s_mouseOver);
}

void SetDragTarget(Frame* frame) {
    Frame* old = s_dragTarget;
    FrameId id = IdOf(frame);
    // Same order as in SetMouseOver: a target set by the leave handler wins over the one asked for
    // here.
    s_dragTarget = nullptr;
    if (old) {
        StateChange(old, 0, FRAME_STATE_DRAG_OVER, 0);
        SendTop(old, FRAME_MSG_DRAG_OVER, (void*)0, nullptr);
    }
    if (frame && !s_dragTarget && FrameIsValid(id)) {
        s_dragTarget = frame;
        StateChange(frame, FRAME_STATE_DRAG_OVER, 0, 0);
        SendTop(frame, FRAME_MSG_DRAG_OVER, (void*)1, nullptr);
    }
}

// Positions stay window fractions here, unlike those SendMouse passes on.
NonclientEvent Nonclient(unsigned id, const MouseEvent& evt) {
    return {id, evt.x, evt.y, evt.buttons, evt.modifiers};
}

void SetNonclientFocus(Frame* frame) {
    if (frame == s_nonclientFocus) return;
    if (s_nonclientFocus) NonclientMouseLeave(s_nonclientFocus);
    s_nonclientFocus = frame;
}

// To the source the accept word itself, to a target its address.
void SendDrag(Frame* frame, unsigned msgId, const MouseEvent& evt) {
    Vec2 local = AtInfinity(evt) ? Vec2{0, 0} : LocalPoint(frame, ScreenPoint(evt));
    // A frame that is both source and target gets no address, so a query leaves s_accept at 0 and
    // nothing is dropped on it.
    FrameDragMsg msg = {local.x,       local.y,
                        s_dragWord,    s_dragData,
                        s_accept,      frame == s_dragSource ? nullptr : &s_accept,
                        evt.modifiers, (evt.flags & MOUSE_DOUBLE_CLICK) ? 1u : 0u};
    SendTop(frame, msgId, &msg, nullptr);
}

void DragEnd() {
    ASSERT(s_dragSource);
    // The source hears of the end while the data and s_accept still stand; the private copy is
    // freed only afterwards.
    SendDrag(s_dragSource, FRAME_MSG_DRAG_END, s_last);
    if (s_dragCopy) MemFree(s_dragCopy);
    s_dragCopy = nullptr;
    s_dragData = nullptr;
    s_dragSource = nullptr;
    FrameDragEnd();
    if (s_dragTarget) SetDragTarget(nullptr);
    // Hover was not followed during the drag, so it has to be found afresh.
    s_mouseState |= MOUSE_HOVER_REFRESH;
}

// A zero accept word tells the source that nothing was taken.
void DragCancel() {
    s_accept = 0;
    DragEnd();
}

// Release to drop, or with the click flag the next press of the drag button.
bool DropRule(const MouseEvent& evt) {
    bool down = evt.buttons & (1u << s_dragButton);
    // For button 0, a release leaves bit 0 clear and drops. With the click flag that same release
    // returns false and the drag goes on, until the next press sets bit 0 and drops.
    if ((s_dragFlags & DRAG_CLICK_TO_DROP) ? !down : down) return false;
    s_accept = 0;
    if (s_dragTarget) SendDrag(s_dragTarget, FRAME_MSG_DRAG_QUERY, evt);
    // Target and source are tested again after each message, because a handler may cancel the
    // drag. The accept word is left as it is, so the source sees the answer in its end message.
    if (s_accept && s_dragTarget) SendDrag(s_dragTarget, FRAME_MSG_DROP, evt);
    if (s_dragSource) DragEnd();
    return true;
}

void Motion(const MouseEvent& evt) {
    // Cleared first, so that a change made by a handler during this pass asks for another one.
    s_mouseState &= ~MOUSE_HOVER_REFRESH;
    unsigned element;
    if (s_dragSource) {
        Frame* target = HitTest(evt, FRAME_MOUSE_DROP, &element);
        TooltipMouseOver(target);
        // Done after the tooltip call, so tooltips still learn of disabled frames.
        if (target && !IsEnabled(target)) target = nullptr;
        if (target != s_dragTarget) SetDragTarget(target);
        s_accept = 0;
        if (s_dragTarget) SendDrag(s_dragTarget, FRAME_MSG_DRAG_QUERY, evt);
        if (s_dragSource) SendDrag(s_dragSource, FRAME_MSG_DRAG_MOVE, evt);
        return;
    }
    if ((s_mouseState & MOUSE_MOTION_SUSPENDED) && !(evt.flags & MOUSE_SYNTHESIZED)) return;
    Frame* under = HitTest(evt, FRAME_MOUSE_HOVER, &element);
    TooltipMouseOver(under);
    if (under && !IsEnabled(under)) under = nullptr;
    FrameId underId = IdOf(under);
    Vec2 point = ScreenPoint(evt);
    if (evt.buttons) {
        TArray<FrameId> holders;
        // While buttons are held, moves go to the holders wherever the pointer is, and the
        // mouse-over frame stays. The last argument tells a holder whether the pointer is over it.
        HoldersOf(evt.buttons, &holders);
        for (unsigned i = 0; i < holders.Count(); ++i) {
            if (!FrameIsValid(holders[i])) continue;
            SendMouse(Lookup(holders[i]), FRAME_MSG_MOUSE_MOVE, evt, point, holders[i] == underId);
        }
    } else {
        SetNonclientFocus(under);
        Frame* over = element == HIT_INSIDE ? under : nullptr;
        if (over != s_mouseOver) SetMouseOver(over);
        if (s_mouseOver) SendMouse(s_mouseOver, FRAME_MSG_MOUSE_MOVE, evt, point, 1);
    }
    if (s_nonclientFocus)
        NonclientMouse(s_nonclientFocus, Nonclient(EVENT_MOUSE_MOVE, evt),
                       IdOf(s_nonclientFocus) == underId ? element : 0);
}

void Press(const MouseEvent& evt) {
    unsigned button = evt.word0;
    if (button > LAST_FRAME_BUTTON) {
        KeysKeyDown(EXTRA_BUTTON_KEYS + button, 0, evt.modifiers);
        return;
    }
    // Set before any message, so a gamepad change asked for by a handler waits for the release.
    s_buttonHeld = true;
    if (s_dragSource && DropRule(evt)) return;
    unsigned element;
    Frame* under = HitTest(evt, ButtonMask(button), &element);
    FrameId underId = IdOf(under);
    if (element) {
        ASSERT(under);
        FrameActivate(underId);
    }
    // A press inside the ephemeral frame or on its direct parent leaves it open, so the parent can
    // deal with the press itself; a sibling or grandparent closes it.
    if (s_ephemeral && (!FrameIsValid(underId) ||
                        (!Contains(s_ephemeral, Lookup(underId)) && Lookup(underId) != ParentOf(s_ephemeral))))
        FrameDestroyRecord(s_ephemeral);
    // Looked up again, because activation or the closing above may have destroyed the frame.
    under = FrameIsValid(underId) ? Lookup(underId) : nullptr;
    // Only the first button down chooses the frame. With button 0 held, pressing button 1 gives a
    // mask of 3, not 2, so that press goes to the same mouse-over frame.
    if (evt.buttons == 1u << button) {
        if (under && !IsEnabled(under)) under = nullptr;
        SetNonclientFocus(under);
        Frame* over = element == HIT_INSIDE ? under : nullptr;
        if (over != s_mouseOver) SetMouseOver(over);
    }
    if (s_mouseOver) SendMouse(s_mouseOver, FRAME_MSG_MOUSE_DOWN, evt, ScreenPoint(evt), 1);
    if (s_nonclientFocus) NonclientMouse(s_nonclientFocus, Nonclient(EVENT_MOUSE_DOWN, evt), element);
}

void Release(const MouseEvent& evt) {
    unsigned button = evt.word0;
    if (button > LAST_FRAME_BUTTON) {
        KeysKeyUp(EXTRA_BUTTON_KEYS + button, 0, evt.modifiers);
        return;
    }
    // The result is not used: even after a drop, the capture taken by the press that began the
    // drag must be released below.
    if (s_dragSource) DropRule(evt);
    unsigned element;
    Frame* under = HitTest(evt, ButtonMask(button), &element);
    FrameId underId = IdOf(under);
    if (s_nonclientFocus)
        NonclientMouse(s_nonclientFocus, Nonclient(EVENT_MOUSE_UP, evt), under == s_nonclientFocus ? element : 0);
    Vec2 point = ScreenPoint(evt);
    // Handlers may destroy frames whose nodes come later: each round starts from the head.
    for (;;) {
        CaptureNode* node = s_captures.Head();
        while (node && node->button != button)
            node = s_captures.Next(node);
        if (!node) break;
        // The pointer is still good, because MousePreDestroy removes a frame's nodes before the
        // frame goes.
        Frame* frame = node->frame;
        FreeCapture(node);
        SendMouse(frame, FRAME_MSG_MOUSE_UP, evt, point, frame->msg.frameId == underId);
    }
    if (!evt.buttons) {
        s_buttonHeld = false;
        ApplyDrive();
    }
}

void RelativeMotion(const MouseEvent& evt) {
    ASSERT(evt.buttons);
    Frame* root = GetRoot();
    MouseEvent motion = evt;
    // Distances come as window fractions and are scaled by the root's size, 0.01 of 1600 units
    // being 16. They are not positions, so SendMouse with its local point is not used.
    motion.x *= root->rect.frame.x1 - root->rect.frame.x0;
    motion.y *= root->rect.frame.y1 - root->rect.frame.y0;
    TArray<FrameId> holders;
    HoldersOf(evt.buttons, &holders);
    for (unsigned i = 0; i < holders.Count(); ++i) {
        if (!FrameIsValid(holders[i])) continue;
        Frame* frame = Lookup(holders[i]);
        FrameMouseMsg msg = {evt.word0, evt.flags & 3, motion.x, motion.y, 0, frame->mouse.buttonState, evt.modifiers};
        SendTop(frame, FRAME_MSG_MOUSE_MOVE_RELATIVE, &msg, nullptr);
    }
}

void Wheel(const MouseEvent& evt, unsigned mask, unsigned msgId) {
    if (AtInfinity(evt)) return;
    unsigned element;
    Frame* under = HitTest(evt, mask, &element);
    // The wheel ignores captures and goes to the frame under the pointer; if that is disabled,
    // nobody gets it.
    if (under && IsEnabled(under)) SendMouse(under, msgId, evt, ScreenPoint(evt), 1);
}

void ShowHiddenCursor() {
    // The flag pairs each show with one hide, so repeated calls do not reach FrameShowCursor
    // twice.
    if (!(s_mouseState & MOUSE_CURSOR_HIDDEN)) return;
    s_mouseState &= ~MOUSE_CURSOR_HIDDEN;
    FrameShowCursor(1);
}

// Real input while the gamepad drives the mouse: presses, releases and the wheel soon after gamepad input are
// taken for accidents and ignored; later input, motion too, ends the navigation. False: ignore the event.
bool GamepadRules(unsigned id) {
    if (s_mouseState & MOUSE_GAMEPAD_DRIVES) {
        bool click = id == EVENT_MOUSE_DOWN || id == EVENT_MOUSE_UP || id == EVENT_MOUSE_WHEEL;
        // With gamepad input 400 ms ago a click is dropped and motion passes without taking over;
        // after 1500 ms either one takes over.
        bool recent = GamepadMsSinceInput() < GAMEPAD_CLICK_GUARD_MS;
        if (click && recent) return false;
        if (!recent) GamepadMouseTakesOver();
    }
    s_inputMs = TimeGetMs();
    s_hadInput = true;
    ShowHiddenCursor();
    return true;
}

// What a frame holds goes when it is disabled or destroyed: its buttons (released with the last event), a drag
// from it, its place as drop target, mouse-over frame or non-client focus.
void ReleaseFrame(Frame* frame) {
    FrameId id = frame->msg.frameId;
    while (CaptureNode* node = frame->mouse.dispatchList.Head()) {
        ASSERT(node->frame == frame);
        MouseEvent evt = s_last;
        evt.word0 = node->button;
        FreeCapture(node);
        SendMouse(frame, FRAME_MSG_MOUSE_UP, evt, ScreenPoint(evt), 0);
        // The release handler may have destroyed the frame, and then nothing of it may be touched.
        if (!FrameIsValid(id)) return;
    }
    if (frame == s_dragSource) DragCancel();
    if (frame == s_dragTarget) SetDragTarget(nullptr);
    if (frame == s_mouseOver) SetMouseOver(nullptr);
    if (frame == s_nonclientFocus) SetNonclientFocus(nullptr);
}

} // namespace

void IFrame::MouseConstruct(Frame* frame) {
    frame->mouse.buttonState = 0;
    frame->mouse.flags = MOUSE_FLAGS_AT_START;
    s_mouseState |= MOUSE_HOVER_REFRESH;
}

// A new ephemeral frame closes the one open unless it opens inside it.
void IFrame::MouseOnCreate(Frame* frame) {
    if (!(frame->style & FRAME_STYLE_EPHEMERAL)) return;
    if (s_ephemeral && !Contains(s_ephemeral, frame)) FrameDestroyRecord(s_ephemeral);
    s_ephemeral = frame;
}

void FrameClearTransients() {
    while (Frame* frame = s_ephemeral) {
        FrameDestroyRecord(frame);
        // Normally each destruction moves s_ephemeral outward to the next enclosing one until none
        // is left. If it has not moved, going on would loop forever.
        if (s_ephemeral == frame) break; // its destruction is under way
    }
}

void IFrame::MouseStateChanged(Frame* frame, unsigned state, unsigned changed) {
    if (changed & FRAME_STATE_HIDDEN_MASK) s_mouseState |= MOUSE_HOVER_REFRESH;
    // Only a disabled bit that is both changed and set counts, so enabling a frame releases
    // nothing.
    if (changed & state & FRAME_STATE_DISABLED) ReleaseFrame(frame);
}

void IFrame::MousePreDestroy(Frame* frame) {
    // Must come before the frame is gone, since it still sends messages to it; MouseDestroy then
    // asserts that nothing points to the frame any more.
    ReleaseFrame(frame);
    if (frame == s_ephemeral) {
        Frame* successor = ParentOf(frame);
        while (successor && !(successor->style & FRAME_STYLE_EPHEMERAL))
            successor = ParentOf(successor);
        s_ephemeral = successor;
    }
    if (frame == s_dragFrame) s_dragFrame = nullptr;
}

void IFrame::MouseDestroy(Frame* frame) {
    ASSERT(!frame->mouse.dispatchList.Head());
    ASSERT(frame != s_dragSource);
    ASSERT(frame != s_dragTarget);
    ASSERT(frame != s_ephemeral);
    ASSERT(frame != s_mouseOver);
    ASSERT(frame != s_nonclientFocus);
    ASSERT(!frame->mouse.buttonState);
    s_mouseState |= MOUSE_HOVER_REFRESH;
}

// The frame system may start again after its shutdown: the mouse is nowhere again and nothing of the last run's
// input stays.
void IFrame::MouseShutdown() {
    if (s_dragCopy) MemFree(s_dragCopy);
    s_dragCopy = nullptr;
    s_dragData = nullptr;
    s_dragButton = s_dragFlags = s_dragWord = s_accept = 0;
    s_dragOffset = {};
    s_mouseState = 0;
    s_pendingDrive = 0;
    s_buttonHeld = false;
    s_inputMs = 0;
    s_hadInput = false;
    s_last = {0, 0, INFINITY, INFINITY, 0, 0};
}

unsigned IFrame::MouseFlags(const Frame* frame) {
    return frame->mouse.flags;
}

void IFrame::MouseRequestHoverRefresh() {
    s_mouseState |= MOUSE_HOVER_REFRESH;
}

void IFrame::MouseHoverRefresh() {
    if (s_mouseState & MOUSE_HOVER_REFRESH) Motion(s_last);
}

// One Escape does one thing: it cancels a drag if there is one, otherwise closes the innermost
// ephemeral frame. True means the key was used.
bool IFrame::MouseTakesEscape() {
    if (s_dragSource) {
        DragCancel();
        return true;
    }
    if (!s_ephemeral) return false;
    FrameDestroyRecord(s_ephemeral);
    return true;
}

void IFrame::MouseOnEvent(const EventHdr* hdr, const void* data) {
    if (hdr->id == EVENT_MOUSE_LEAVE) {
        if (s_mouseOver && !(s_mouseState & MOUSE_GAMEPAD_DRIVES)) SetMouseOver(nullptr);
        return;
    }
    MouseEvent evt = ReadEvent(data);
    evt.flags &= ~MOUSE_SYNTHESIZED;
    if (!GamepadRules(hdr->id)) return;
    switch (hdr->id) {
    case EVENT_MOUSE_MOVE:
        if (!AtInfinity(evt)) {
            Vec2 point = ScreenPoint(evt);
            CursorMoved(point);
            if (s_dragFrame)
                FrameSetPosition(s_dragFrame->msg.frameId, {point.x - s_dragOffset.x, point.y - s_dragOffset.y});
        }
        // While the gamepad pointer stands in for the mouse, its position stays the last one.
        if (!(s_mouseState & MOUSE_MOTION_SUSPENDED)) s_last = evt;
        Motion(evt);
        break;
    case EVENT_MOUSE_DOWN:
        s_last = evt;
        Press(evt);
        break;
    case EVENT_MOUSE_UP:
        s_last = evt;
        Release(evt);
        break;
    case EVENT_MOUSE_MOVE_RELATIVE: RelativeMotion(evt); break;
    case EVENT_MOUSE_WHEEL:
        if (!(s_mouseState & MOUSE_GAMEPAD_DRIVES)) Wheel(evt, FRAME_MOUSE_WHEEL, FRAME_MSG_MOUSE_WHEEL);
        break;
    default: ASSERT_SWITCH(hdr->id);
    }
}

unsigned FrameSetMouseFlags(FrameId frameId, unsigned setFlags, unsigned clearFlags) {
    ASSERT(frameId);
    Frame* frame = Lookup(frameId);
    // Clearing comes before setting, so a flag in both masks ends up set: 5 with clear 4 and set 2
    // gives 3.
    frame->mouse.flags = setFlags | (frame->mouse.flags & ~clearFlags);
    return frame->mouse.flags;
}

FrameId FrameGetMouseOver() {
    return IdOf(s_mouseOver);
}

int FrameCaptureMouse(unsigned button) {
    if (s_mouseState & MOUSE_GAMEPAD_DRIVES) return 1;
    EventCaptureMouse(button);
    return 0;
}

int FrameTestAsyncButton(unsigned button) {
    if (s_mouseState & MOUSE_GAMEPAD_DRIVES) return 1;
    return OsInputIsButtonDownAsync(button);
}

// Does not pass through GamepadRules, so these events never count as real input. The added flag
// picks the hit test with a radius and lets motion through while real motion is suspended.
void IFrame::MouseSynthesize(unsigned id, uint32_t word0, unsigned flags, Vec2 fraction, unsigned buttons) {
    MouseEvent evt = {word0, flags | MOUSE_SYNTHESIZED, fraction.x, fraction.y, buttons, 0};
    switch (id) {
    case EVENT_MOUSE_MOVE:
        s_last = evt;
        CursorMoved(ScreenPoint(evt));
        Motion(evt);
        break;
    case EVENT_MOUSE_DOWN:
        s_last = evt;
        Press(evt);
        break;
    case EVENT_MOUSE_UP:
        s_last = evt;
        Release(evt);
        break;
    case EVENT_MOUSE_WHEEL: Wheel(evt, FRAME_MOUSE_WHEEL, FRAME_MSG_MOUSE_WHEEL); break;
    case MOUSE_SYNTHESIZED_HWHEEL: Wheel(evt, FRAME_MOUSE_HWHEEL, FRAME_MSG_MOUSE_HWHEEL); break;
    default: ASSERT_SWITCH(id);
    }
}

void IFrame::MouseGamepadDrive(bool on) {
    if (on) {
        s_mouseState |= MOUSE_MOTION_SUSPENDED;
        MouseGamepadHideCursor();
    } else {
        s_mouseState &= ~MOUSE_MOTION_SUSPENDED;
    }
    bool drives = s_mouseState & MOUSE_GAMEPAD_DRIVES;
    // Asking for the state already in force cancels a change still waiting; otherwise the change
    // waits in ApplyDrive until no button is held.
    s_pendingDrive = on == drives ? 0 : on ? 1 : -1;
    ApplyDrive();
}

// Unlike MouseGamepadDrive, this takes effect at once, even with buttons down.
void IFrame::MouseGamepadReset() {
    s_mouseState &= ~(MOUSE_MOTION_SUSPENDED | MOUSE_GAMEPAD_DRIVES);
    s_pendingDrive = 0;
    s_buttonHeld = false;
    s_hadInput = false;
    ShowHiddenCursor();
}

void IFrame::MouseGamepadHideCursor() {
    if (s_mouseState & MOUSE_CURSOR_HIDDEN) return;
    s_mouseState |= MOUSE_CURSOR_HIDDEN;
    FrameShowCursor(0);
}

Frame* IFrame::MouseHovered() {
    // The mouse-over frame is not followed during a drag, so the drop target stands for it.
    return s_dragSource ? s_dragTarget : s_mouseOver;
}

bool IFrame::MouseGamepadDrives() {
    return s_mouseState & MOUSE_GAMEPAD_DRIVES;
}

unsigned IFrame::MouseMsSinceInput() {
    // UINT_MAX stands for no input yet. The unsigned difference survives a wrap of the clock: 5
    // minus 0xFFFFFFFB is 10.
    return s_hadInput ? TimeGetMs() - s_inputMs : UINT_MAX;
}

void FrameDragSourceBegin(FrameId sourceFrameId, unsigned button, unsigned dragFlags, unsigned dragWord,
                          const void* data, unsigned bytes) {
    ASSERT(sourceFrameId);
    Frame* sourceFrame = Lookup(sourceFrameId);
    ASSERT(sourceFrame);
    // An earlier drag ends before its fields are overwritten, so its source is told and its
    // private copy freed.
    if (s_dragSource) DragCancel();
    s_dragButton = button;
    s_dragFlags = dragFlags;
    s_dragSource = sourceFrame;
    s_dragWord = dragWord;
    s_accept = 0xFFFFFFFF;
    if (bytes) {
        s_dragCopy = MemAlloc(bytes, 0, __FILE__, __LINE__);
        MemCopy(s_dragCopy, data, bytes);
        s_dragData = s_dragCopy;
    } else {
        s_dragData = data;
    }
    if (sourceFrame != s_mouseOver) SetMouseOver(sourceFrame);
    // Finds and asks a target at the last position at once, without waiting for the mouse to move.
    Motion(s_last);
}

void FrameDragSourceCancel() {
    if (s_dragSource) DragCancel();
}

int FrameIsDragging() {
    return s_dragSource != nullptr;
}

FrameId FrameDragBegin(unsigned style, FrameProc frameProc, uintptr_t createParam, Vec2 size, Vec2 offset) {
    ASSERT(frameProc && !s_dragFrame);
    Frame* frame =
        FrameCreateRecord(GetRoot(), style | FRAME_STYLE_TOPLEVEL, DRAG_FRAME_CODE, frameProc, createParam, nullptr);
    if (!frame) return 0;
    s_dragFrame = frame;
    s_dragOffset = offset;
    // Without mouse flags the drag frame offers itself for no mouse role, as it lies under the
    // pointer and would hide the drop targets beneath.
    frame->mouse.flags = 0;
    Vec2 point = AtInfinity(s_last) ? Vec2{0, 0} : ScreenPoint(s_last);
    FrameSetRectAnchored(frame->msg.frameId, {point.x - offset.x, point.y - offset.y}, size,
                         FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    return frame->msg.frameId;
}

void FrameDragEnd() {
    if (Frame* frame = s_dragFrame) {
        // Cleared before the destruction, so a call made while the frame is being destroyed finds
        // nothing left to destroy.
        s_dragFrame = nullptr;
        FrameDestroyRecord(frame);
    }
}
