// The gamepad: buttons bound per modifier to keys that travel the key routing, tap and hold keys, modifier
// stacks, fixed actions, listeners, and which device (gamepad or keyboard and mouse) is the active input. In
// navigation mode a pointer frame stands in for the mouse: the left stick moves it, the right stick scrolls, the
// confirm button clicks, and flicks or the direction buttons land it on the best frame in that direction.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <new>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"

using namespace IFrame;

namespace {

constexpr unsigned BUTTONS = FRAME_GAMEPAD_BUTTON_COUNT;
constexpr unsigned MODIFIERS = FRAME_GAMEPAD_MODIFIER_COUNT;
constexpr unsigned AXES = FRAME_GAMEPAD_AXIS_COUNT;
// Three keys per button: primary, tap and hold. Button b starts at word b * 3.
constexpr unsigned ROW_WORDS = BUTTONS * 3;
// Stands in s_heldKey for a press that was used as an action, so that its release is swallowed
// too.
constexpr unsigned HELD_BY_NAVIGATION = 0xFFFFFFFF;
constexpr unsigned TAP_HOLD_MS = 250;
constexpr unsigned KEYBOARD_TAKES_OVER_MS = 2000;
constexpr unsigned MOUSE_QUIET_MS = 2000;
constexpr unsigned DOUBLE_CLICK_MS = 400;
constexpr unsigned ACTION_CONFIRM = 1;
constexpr unsigned ACTION_CANCEL = 2;
constexpr unsigned ACTION_FIRST_FLICK = 3;
constexpr unsigned CONFIRM_BUTTON = 1;
constexpr unsigned FLICK_DIR_COUNT = 4;
constexpr unsigned POINTER_CHILD_CODE = 0xFFFFFFFD;
// The largest layer an int can hold, so no frame can be given a higher one.
constexpr int POINTER_LAYER = 0x7FFFFFFF;
constexpr uint32_t POINTER_TEXTURE_FLAGS = 48;
constexpr uint32_t POINTER_MATERIAL_FLAGS = 0x20003E0;
constexpr unsigned POINTER_SORT_ORDER = 11;
// Blended by the art's alpha: the translucent sort order asks for it, and the load operation (0) would draw the
// art's clear pixels.
constexpr uint32_t POINTER_TEXTURE_OP = 7;
constexpr float OVERLAY_PICK_RADIUS = 20;
constexpr float SCROLL_PER_MS = 1.2f;
constexpr float FLICK_LOW = 0.01f;
constexpr float FLICK_FILTER_RATE = 55;
constexpr float FLICK_REACH_BACK = 0.085f;
constexpr unsigned LANDING_REDIRECTS = 32; // a chain of redirects longer than this is taken for a loop
constexpr unsigned MOUSE_TARGETS = FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER;

// Button id to action: 1 confirm, 2 cancel, 3 to 6 the flick directions 0 to 3.
constexpr unsigned ACTION_MAPPING[BUTTONS] = {0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 3, 5, 4, 0, 0, 0, 0};
static_assert(sizeof(ACTION_MAPPING) / sizeof(ACTION_MAPPING[0]) == BUTTONS);
static_assert(ACTION_MAPPING[CONFIRM_BUTTON] == ACTION_CONFIRM);

// A button bound to a tap key and a hold key, pressed and not yet resolved.
struct TapHoldNode {
    unsigned button;
    unsigned holdKey;
    unsigned tapKey;
    unsigned heldMs;
    TLink<TapHoldNode> link;
};

// An open modal frame and the overlay it replaced.
struct ModalEntry {
    Frame* frame;
    Frame* savedOverlay;
};

bool s_enabled;
bool s_inputOff; // the player switched gamepad input off: its buttons and sticks are ignored
// The bindings as set by FrameGamepadSetBindings. s_active is this table with the current
// overlay's entries laid over it, and is the one presses and searches read.
unsigned s_base[MODIFIERS][ROW_WORDS];
unsigned s_active[MODIFIERS][ROW_WORDS];
unsigned s_axes[MODIFIERS][AXES];
unsigned s_modifierKeys[MODIFIERS];
bool s_modifierToggle;
// Modifiers held down, in the order pressed; the top one is active. The bottom entry is the "none"
// modifier once ResetModifierStack has run.
TArray<unsigned> s_modifierStack;
// The key each button sent down. A release sends up this same key, even if the modifier or the
// overlay changed while the button was held.
unsigned s_heldKey[BUTTONS];
TListDeclare<TapHoldNode, &TapHoldNode::link> s_tapHold;
TListDeclare<GamepadPart, &GamepadPart::listenerLink> s_listeners;
TArray<ModalEntry> s_modal; // the newest last

bool s_debug; // each landing of the pointer is logged
bool s_isActive;
int s_index = -1;
unsigned s_clock;       // the time of the last tick
unsigned s_lastInputMs; // the time of the last gamepad event
bool s_hasInput;

// Navigation.
TArray<FrameId> s_navFrames;    // registered, in registration order
TArray<FrameId> s_navNewFrames; // registered since navigation mode last started
// Counts the registered frames. Navigation needs at least one of them, or s_navToggle.
unsigned s_cursorUserCount;
bool s_navToggle;
bool s_navRequested;
bool s_navigation;
Frame* s_overlay;
// The frame a landing waits for, not laid out yet; GamepadStateChanged lands on it once it is.
Frame* s_pending;
Frame* s_pointer;
Frame* s_pointerImage;
FrameProc s_imageProc;
HGrMaterial s_pointerMaterial;
HGrMaterial s_imageMaterial; // the displayed cursor's picture in the overlay image
float s_imageSize;
Vec2 s_pointerSize;
Vec2 s_offset; // from the pointer point to the pointer frame's origin
float s_pickRadius;
Vec2 s_point; // the pointer point in screen units
Vec2 s_left, s_right;
float s_speedNow;
// Mouse button mask held by the confirm button, 0 when it is up.
unsigned s_virtualButtons;
bool s_hadFirstPress;
unsigned s_firstPressMs;
bool s_resend;             // the pointer's position goes to the mouse part at the next update
bool s_resendAfterRelease; // ... once the virtual button is up

// The flick detector.
float s_filtered;
// 0 at the start, 1 at rest, 2 pushed but below the threshold, 3 pushed past it.
unsigned s_flickState;
float s_flickTime;
FrameId s_flickFrame;
Vec2 s_strong;
bool s_hoverChanged;

// Tuning, the defaults the UI passes when its form file has no keys.
Vec2 s_deadzones = {0.05f, 0.05f};
float s_speed = 1;
float s_acceleration = 2;
float s_flickThreshold = 0.8f;
float s_flickTimeout = 0.3f;
float s_maxSnapArea = 10000;

// Steps back from the member to the frame around it, so the part passed must be one embedded in a
// Frame.
Frame* FrameOfGamepad(GamepadPart* part) {
    return (Frame*)((uint8_t*)part - offsetof(Frame, gamepad));
}

FrameId IdOf(const Frame* frame) {
    return frame ? frame->msg.frameId : 0;
}

unsigned ActiveModifier() {
    return s_modifierStack.Count() ? s_modifierStack.Top() : FRAME_GAMEPAD_MODIFIER_NONE;
}

void BroadcastModifier(unsigned modifier, unsigned active) {
    FrameMsgGamepadModifier msg = {modifier, active};
    Broadcast(FRAME_MSG_GAMEPAD_MODIFIER, &msg, nullptr);
}

int StackFind(unsigned modifier) {
    for (unsigned i = 0; i < s_modifierStack.Count(); ++i) {
        if (s_modifierStack[i] == modifier) return (int)i;
    }
    return -1;
}

void ResetModifierStack() {
    s_modifierStack.SetCount(1);
    s_modifierStack[0] = FRAME_GAMEPAD_MODIFIER_NONE;
}

// With toggling on, pressing the active modifier switches it off and another one replaces it.
// Otherwise modifiers stack: holding 1 and then 2 gives none, 1, 2 and announces 1 off, 2 on. A
// modifier lying lower in the stack moves to the top instead of appearing twice.
void ModifierDown(unsigned modifier) {
    ASSERT(modifier != FRAME_GAMEPAD_MODIFIER_NONE);
    if (s_modifierToggle) {
        unsigned old = ActiveModifier();
        ResetModifierStack();
        if (old != FRAME_GAMEPAD_MODIFIER_NONE) BroadcastModifier(old, 0);
        if (old == modifier) return;
    }
    unsigned old = ActiveModifier();
    if (old == modifier) return;
    int at = StackFind(modifier);
    if (at >= 0) s_modifierStack.DeleteOrdered((unsigned)at);
    if (old != FRAME_GAMEPAD_MODIFIER_NONE) BroadcastModifier(old, 0);
    s_modifierStack.Add(modifier);
    BroadcastModifier(modifier, 1);
}

void ModifierUp(unsigned modifier) {
    ASSERT(modifier != FRAME_GAMEPAD_MODIFIER_NONE);
    // With toggling on, only presses count.
    if (s_modifierToggle) return;
    int at = StackFind(modifier);
    if (at < 0) return;
    // Releasing a modifier below the top changes nothing the player sees, so nothing is sent.
    // Releasing the top one brings back the one beneath: with 1 and 2 held, letting go of 2
    // announces 2 off and 1 on.
    bool wasActive = (unsigned)at == s_modifierStack.Count() - 1;
    s_modifierStack.DeleteOrdered((unsigned)at);
    if (!wasActive) return;
    BroadcastModifier(modifier, 0);
    if (ActiveModifier() != FRAME_GAMEPAD_MODIFIER_NONE) BroadcastModifier(ActiveModifier(), 1);
}

// Starts from the base table each time, so nothing of an earlier overlay remains.
void RebuildActiveTable(Frame* overlay) {
    MemCopy(s_active, s_base, sizeof(s_active));
    if (!overlay) return;
    for (unsigned i = 0; i < overlay->gamepad.overlayCount; ++i) {
        const FrameGamepadBinding& entry = overlay->gamepad.overlay[i];
        // A slot is modifier * BUTTONS + button: with 21 buttons, slot 25 is button 4 under
        // modifier 1. Slots past the table are ignored.
        if (entry.slot >= MODIFIERS * BUTTONS) continue;
        unsigned* triple = &s_active[entry.slot / BUTTONS][entry.slot % BUTTONS * 3];
        triple[0] = entry.key;
        // Without tap and hold keys the overlay's key goes out at the press instead of waiting for
        // the hold time.
        triple[1] = triple[2] = 0;
    }
}

void SetOverlay(Frame* overlay) {
    if (overlay == s_overlay) return;
    // Read before the switch: the message goes out when the old or the new overlay has bindings,
    // since otherwise the active table stays the same.
    bool hadEntries = s_overlay && s_overlay->gamepad.overlayCount;
    s_overlay = overlay;
    RebuildActiveTable(overlay);
    if (hadEntries || (overlay && overlay->gamepad.overlayCount))
        Broadcast(FRAME_MSG_GAMEPAD_OVERLAY_CHANGED, nullptr, nullptr);
}

// A frame counts as inside itself, and a null frame is inside nothing.
bool IsInside(const Frame* ancestor, const Frame* frame) {
    for (; frame; frame = ParentOf((Frame*)frame)) {
        if (frame == ancestor) return true;
    }
    return false;
}

Frame* TopModal() {
    return s_modal.Count() ? s_modal.Top().frame : nullptr;
}

bool IsListener(GamepadPart* part, unsigned mask) {
    if (!(part->flags & mask)) return false;
    // While a modal frame is open, only listeners within the newest one hear the gamepad.
    return !TopModal() || IsInside(TopModal(), FrameOfGamepad(part));
}

// The next listener by descending layer, then list order, after those already served; handlers may add listeners
// or destroy frames while a message is delivered.
Frame* NextListener(unsigned mask, int* layer, const TArray<FrameId>& served) {
    auto wasServed = [&](Frame* frame) {
        for (unsigned i = 0; i < served.Count(); ++i) {
            if (served[i] == frame->msg.frameId) return true;
        }
        return false;
    };
    int maxLayer = INT_MIN;
    Frame* best = nullptr;
    for (GamepadPart* part = s_listeners.Head(); part; part = s_listeners.Next(part)) {
        Frame* frame = FrameOfGamepad(part);
        if (!IsListener(part, mask) || wasServed(frame)) continue;
        int frameLayer = frame->relation.layer;
        // Passes over layers above the one served last. Within a layer the first in the list
        // stays, because a later one must be strictly higher to replace it.
        if (frameLayer > *layer || (best && frameLayer <= maxLayer)) continue;
        maxLayer = frameLayer;
        best = frame;
    }
    if (best) {
        ASSERT(maxLayer > INT_MIN);
        *layer = maxLayer;
    }
    return best;
}

// Stops at the first nonzero answer.
void SendListeners(unsigned mask, unsigned msgId, void* data) {
    TArray<FrameId> served;
    int layer = INT_MAX;
    while (Frame* frame = NextListener(mask, &layer, served)) {
        served.Add(frame->msg.frameId);
        if (SendTop(frame, msgId, data, nullptr)) return;
    }
}

TapHoldNode* FindTapHold(unsigned button) {
    for (TapHoldNode* node = s_tapHold.Head(); node; node = s_tapHold.Next(node)) {
        if (node->button == button) return node;
    }
    return nullptr;
}

// Undoes ButtonDown's MemAlloc and placement new, so the destructor has to be called by hand.
void FreeTapHold(TapHoldNode* node) {
    node->link.Unlink();
    node->~TapHoldNode();
    MemFree(node);
}

// ---- Points and rectangles (screen units).

bool LaidOut(const Frame* frame) {
    return frame->state.Test(FRAME_STATE_LAID_OUT);
}

Vec2 Centre(const MathRect& rect) {
    return {(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2};
}

// The low edges belong to the rectangle and the high ones do not, so a point on the border of two
// neighbours lies in only one of them.
bool Holds(const MathRect& rect, Vec2 point) {
    return point.x >= rect.x0 && point.x < rect.x1 && point.y >= rect.y0 && point.y < rect.y1;
}

bool Encloses(const MathRect& outer, const MathRect& inner) {
    return outer.x0 <= inner.x0 && outer.x1 >= inner.x1 && outer.y0 <= inner.y0 && outer.y1 >= inner.y1;
}

// Frame-local as the mouse messages give it: client-normalized for frames that clip their children.
Vec2 ToFrame(Frame* frame, Vec2 point) {
    Vec2 local = {point.x - frame->rect.client.x0, point.y - frame->rect.client.y0};
    if (frame->style & FRAME_STYLE_CLIP_CHILDREN) local = FrameLocalToNormalized(frame->msg.frameId, local);
    return local;
}

// The reverse of ToFrame; used to turn a landing point named by a frame into screen units.
Vec2 FromFrame(Frame* frame, Vec2 local) {
    if (frame->style & FRAME_STYLE_CLIP_CHILDREN) local = FrameNormalizedToLocal(frame->msg.frameId, local);
    return {local.x + frame->rect.client.x0, local.y + frame->rect.client.y0};
}

Vec2 ScreenFraction(Vec2 point) {
    Vec2 screen = FrameGetScreenSize();
    // A screen without extent gives 0 instead of a division by zero.
    return {screen.x > 0 ? point.x / screen.x : 0, screen.y > 0 ? point.y / screen.y : 0};
}

MathRect PointerRect() {
    float x0 = s_point.x + s_offset.x;
    float y0 = s_point.y + s_offset.y;
    return {x0, y0, x0 + s_pointerSize.x, y0 + s_pointerSize.y};
}

// ---- The pointer.

void SendPosition() {
    MouseSynthesize(EVENT_MOUSE_MOVE, 0, 0, ScreenFraction(s_point), s_virtualButtons);
}

// The mouse part hears the new position at the next update; while the virtual button is held, after its release.
void ScheduleResend() {
    if (s_virtualButtons)
        s_resendAfterRelease = true;
    else
        s_resend = true;
}

// Moves only the picture and the stored point. The mouse part does not know yet, so callers follow
// up with SendPosition or ScheduleResend.
void PlacePointer(Vec2 point) {
    s_point = point;
    if (s_pointer) FrameSetPosition(s_pointer->msg.frameId, {point.x + s_offset.x, point.y + s_offset.y});
}

// ---- Landing: the pointer moves onto a frame, which may redirect it or name the point.

struct Landing {
    Frame* frame;
    bool hasPoint;
    Vec2 point;
};

// False when the answer cancelled the landing or a handler destroyed the frame asked.
bool AskLanding(Frame* frame, Vec2 point, FrameGamepadLanding* result) {
    // Taken before the message, since the frame may be gone after it.
    FrameId id = frame->msg.frameId;
    Vec2 local = ToFrame(frame, point);
    SendTop(frame, FRAME_MSG_GAMEPAD_LANDING, &local, result);
    return FrameIsValid(id) && !result->cancel;
}

bool HasLandingPoint(const FrameGamepadLanding& result) {
    return result.x != FRAME_GAMEPAD_NO_LANDING && result.y != FRAME_GAMEPAD_NO_LANDING;
}

// Asks the target and follows its redirects into its subtree; false when the landing ended.
bool AskTarget(Frame* target, Landing* landing) {
    Frame* asked = target;
    for (unsigned redirects = 0;; ++redirects) {
        FrameGamepadLanding result = {0, FRAME_GAMEPAD_NO_LANDING, FRAME_GAMEPAD_NO_LANDING, 0, 0, 0};
        if (!AskLanding(asked, s_point, &result)) return false;
        // A handler further down may have destroyed the target itself, which the redirect check
        // below still needs.
        if (!FrameIsValid(target->msg.frameId)) return false;
        if (HasLandingPoint(result)) {
            *landing = {asked, true, FromFrame(asked, {result.x, result.y})};
            return true;
        }
        // A redirect to the frame asked, or a chain without end, leaves the landing on it.
        Frame* next = result.redirect && FrameIsValid(result.redirect) ? Lookup(result.redirect) : nullptr;
        if (!next || next == asked || next == target || !IsInside(target, next) || redirects == LANDING_REDIRECTS) {
            *landing = {asked, false, {}};
            return true;
        }
        asked = next;
    }
}

void MoveOnto(Frame* target);

// The landing frame's point lies outside its clip: its ancestors may name another frame or take the pointer.
bool AskAncestors(Landing* landing) {
    Frame* frame = landing->frame;
    FrameId frameId = frame->msg.frameId;
    FrameGamepadLanding result = {0, FRAME_GAMEPAD_NO_LANDING, FRAME_GAMEPAD_NO_LANDING, 0, 1, 0};
    for (Frame* ancestor = ParentOf(frame); ancestor; ancestor = ParentOf(ancestor)) {
        FrameId ancestorId = ancestor->msg.frameId;
        // The same record serves every ancestor, so one answer must not carry over to the next.
        result.redirect = 0;
        result.x = result.y = FRAME_GAMEPAD_NO_LANDING;
        if (!AskLanding(ancestor, landing->point, &result)) return false;
        if (!FrameIsValid(frameId)) return false;
        if (!(result.flags & FRAME_GAMEPAD_LANDING_ANSWERED)) continue;
        if (result.redirect) {
            Frame* redirect = FrameIsValid(result.redirect) ? Lookup(result.redirect) : nullptr;
            // A redirect to a frame that is gone, or to one that contains the landing frame, leads
            // nowhere new; the clamping below takes over.
            if (!redirect || IsInside(redirect, frame)) break;
            Landing redirected;
            if (!AskTarget(redirect, &redirected)) return false;
            if (!redirected.hasPoint) redirected.point = Centre(redirected.frame->rect.frame);
            *landing = redirected;
            return true;
        }
        if (HasLandingPoint(result)) continue;
        (void)ancestorId;
        *landing = {ancestor, true, Centre(ancestor->rect.frame)};
        return true;
    }
    const MathRect& clip = frame->rect.clip;
    // The inner max keeps the upper bound from falling below the lower one for an empty clip
    // rectangle, which std::clamp does not allow.
    landing->point = {std::clamp(landing->point.x, clip.x0, std::max(clip.x0, clip.x1)),
                      std::clamp(landing->point.y, clip.y0, std::max(clip.y0, clip.y1))};
    return true;
}

// Moves the pointer onto the target or to where the target redirects it. A frame without a layout
// has no rectangle to aim at, so it is remembered in s_pending and tried again from
// GamepadStateChanged.
void MoveOnto(Frame* target) {
    if (!s_navigation) return;
    if (!LaidOut(target)) {
        s_pending = target;
        return;
    }
    Landing landing;
    if (!AskTarget(target, &landing)) return;
    if (LaidOut(landing.frame)) {
        if (!landing.hasPoint) landing.point = Centre(landing.frame->rect.frame);
        // The point may be scrolled out of view or covered by the clipping of a parent; the
        // ancestors are then asked.
        if (!Holds(landing.frame->rect.clip, landing.point) && !AskAncestors(&landing)) return;
    }
    // The landing messages ran handlers, which may have ended navigation.
    if (!s_navigation) return;
    if (!LaidOut(landing.frame)) {
        s_pending = landing.frame;
        return;
    }
    PlacePointer(landing.point);
    ScheduleResend();
    if (s_debug)
        LogMsgA(LOG_TYPE_DEBUG, "Gamepad: frame %u at %.1f, %.1f", IdOf(landing.frame), (double)landing.point.x,
                (double)landing.point.y);
}

// Unless forced, only a visible mouse target that carries the snap flag and is small enough
// qualifies. The default limit of 10000 admits a frame of 100 by 100 but not one of 200 by 60.
// True means a move was tried, not that the pointer arrived.
bool Snap(Frame* frame, bool force) {
    if (!force) {
        if (!(frame->gamepad.flags & FRAME_GAMEPAD_SNAP) || !FrameIsVisible(frame->msg.frameId)) return false;
        if (!(MouseFlags(frame) & MOUSE_TARGETS)) return false;
        const MathRect& rect = frame->rect.frame;
        if ((rect.x1 - rect.x0) * (rect.y1 - rect.y0) > s_maxSnapArea) return false;
    }
    MoveOnto(frame);
    return true;
}

// The descendant overlay nearest to the screen's top-left corner; overlays are not searched.
void NearestOverlay(Frame* frame, float screenHeight, Frame** best, float* bestDist) {
    ForEachChild(frame, [&](Frame* child) {
        if (child->gamepad.flags & FRAME_GAMEPAD_OVERLAY) {
            float dx = child->rect.frame.x0;
            // y grows upwards here, so the distance to the top is the screen height less y.
            // Squared distances are enough for comparing.
            float dy = screenHeight - child->rect.frame.y0;
            float dist = dx * dx + dy * dy;
            if (!*best || dist < *bestDist) {
                *best = child;
                *bestDist = dist;
            }
            return;
        }
        NearestOverlay(child, screenHeight, best, bestDist);
    });
}

// Lands on the frame registered last: on the frame itself if it is an overlay, else on the overlay
// inside it nearest to the top-left corner.
void FirstTarget() {
    if (!s_navNewFrames.Count()) return;
    FrameId id = s_navNewFrames.Top();
    // Emptied before anything else can return, so each registration is tried once.
    s_navNewFrames.SetCount(0);
    if (!FrameIsValid(id)) return;
    Frame* frame = Lookup(id);
    Frame* overlay = nullptr;
    if (frame->gamepad.flags & FRAME_GAMEPAD_OVERLAY) {
        overlay = frame;
    } else {
        float dist = FLT_MAX;
        NearestOverlay(frame, FrameGetScreenSize().y, &overlay, &dist);
    }
    if (!overlay) return;
    SetOverlay(overlay);
    Snap(overlay, true);
}

// The one place that switches navigation on or off; whoever changes a part of the condition calls
// it afterwards. It needs a pointer frame, a request, the gamepad as active input, and a
// registered frame or the toggle.
void Evaluate() {
    bool on = s_pointer && s_navRequested && s_isActive && (s_cursorUserCount > 0 || s_navToggle);
    if (on == s_navigation) return;
    // Set before any message goes out, so that a handler that gets here again sees the new state
    // and returns or switches back properly.
    s_navigation = on;
    if (on) {
        FrameShow(s_pointer->msg.frameId, 1);
        MouseGamepadDrive(true);
        ScheduleResend();
        Broadcast(FRAME_MSG_GAMEPAD_NAVIGATION, (void*)1, nullptr);
        // The broadcast may already have ended navigation again.
        if (s_navigation) FirstTarget();
        return;
    }
    SetOverlay(nullptr);
    // Axis stores stick values only during navigation, so a stick still pushed now would otherwise
    // go on moving the pointer when navigation returns.
    s_left = s_right = {0, 0};
    s_speedNow = 0;
    if (s_pointer && !FrameIsDestroying(s_pointer->msg.frameId)) FrameShow(s_pointer->msg.frameId, 0);
    MouseGamepadDrive(false);
    Broadcast(FRAME_MSG_GAMEPAD_NAVIGATION, (void*)0, nullptr);
}

// ---- Flicks.

// A direction 0 to 3 when the stick was pushed past the threshold and let go in time, else -1.
int FlickDetect(float dt, Vec2 stick) {
    float m = std::sqrt(stick.x * stick.x + stick.y * stick.y);
    // Smooths the stick's length over time. At 10 ms a tick alpha is 0.55, and a stick pushed
    // fully from rest reads 0.55, 0.80, 0.91: past the default threshold of 0.8 on the third tick.
    float alpha = std::min(dt * FLICK_FILTER_RATE, 1.0f);
    s_filtered += (m - s_filtered) * alpha;
    bool high = s_filtered >= s_flickThreshold;
    bool low = s_filtered >= FLICK_LOW;
    FrameId hovered = IdOf(MouseHovered());
    // Notes whether the push ended over another frame than it began on; PointerUpdate may then
    // snap to that frame.
    auto note = [&] { s_hoverChanged = hovered && hovered != s_flickFrame; };
    switch (s_flickState) {
    case 0:
        s_flickState = 1;
        note();
        break;
    case 1:
        if (low) {
            s_flickTime = 0;
            s_flickFrame = hovered;
            s_flickState = 2;
        }
        break;
    case 2:
        if (low) {
            s_flickTime += dt;
            if (high) {
                // Remembers the stick while the push is strong. By the time the push ends the
                // stick is back near zero and no longer tells a direction.
                s_strong = stick;
                s_flickState = 3;
            }
        } else {
            s_flickState = 1;
            note();
            s_flickFrame = 0;
        }
        break;
    case 3:
        if (low) {
            s_flickTime += dt;
            if (high) s_strong = stick;
        } else {
            s_flickState = 1;
            note();
            // The time runs from leaving rest to coming back to it, so a long push counts as
            // steering.
            if (s_flickTime <= s_flickTimeout) {
                FrameId remembered = s_flickFrame;
                s_flickFrame = 0;
                // A pointer that has reached another frame in the meantime was steered there, and
                // that is no flick either. A push that began over no frame passes.
                if (!remembered || remembered == hovered) {
                    // The longer axis decides, and a tie goes to the horizontal: (-0.9, 0.4) gives
                    // 0, to the left. Up is 2 and down is 3.
                    if (std::fabs(s_strong.x) >= std::fabs(s_strong.y)) return s_strong.x < 0 ? 0 : 1;
                    return s_strong.y < 0 ? 3 : 2;
                }
            }
        }
        break;
    }
    return -1;
}

// reference is the rectangle gaps are measured from: the hovered frame's if it is a target, else
// the pointer's. The pointer's own is kept for frames lying inside the reference.
struct FlickSearch {
    unsigned dir;
    Frame* origin;
    MathRect reference;
    MathRect pointer;
    Frame* best;
    float bestGap;
    float bestOverlap;
};

bool IsCandidate(Frame* frame, const FlickSearch& search) {
    if (frame == search.origin || !(frame->gamepad.flags & FRAME_GAMEPAD_TARGET)) return false;
    if (!(MouseFlags(frame) & MOUSE_TARGETS) || !FrameIsVisible(frame->msg.frameId)) return false;
    // The middle must be in view, so a flick does not pick a frame that is mostly scrolled away.
    return Holds(frame->rect.clip, Centre(frame->rect.client));
}

void Score(Frame* frame, FlickSearch* search) {
    const MathRect& k = frame->rect.frame;
    MathRect ref = search->reference;
    // A frame around the reference would be no step in any direction, so it counts only if it
    // handles flicks itself. For a frame within the reference the pointer's rectangle gives a
    // usable distance.
    if (Encloses(k, ref)) {
        if (!(frame->gamepad.flags & FRAME_GAMEPAD_FLICK)) return;
    } else if (Encloses(ref, k)) {
        ref = search->pointer;
    }
    float allowance = frame->gamepad.flickAllowance;
    bool horizontal = search->dir < 2;
    float gap;
    switch (search->dir) {
    case 0: gap = ref.x0 - k.x1; break;
    case 1: gap = k.x0 - ref.x1; break;
    case 2: gap = k.y0 - ref.y1; break;
    default: gap = ref.y0 - k.y1; break;
    }
    gap -= allowance;
    float depth = horizontal ? ref.x1 - ref.x0 : ref.y1 - ref.y0;
    // Frames may reach back a little over the reference's edge. For a flick to the right from a
    // reference 100 wide, a frame starting 5 before its right edge gets gap 0, while one starting
    // 10 before it exceeds 8.5 and is dropped.
    if (gap < 0) {
        if (!(std::fabs(gap) <= FLICK_REACH_BACK * depth)) return;
        gap = 0;
    }
    float refStart = horizontal ? ref.y0 : ref.x0;
    float refEnd = horizontal ? ref.y1 : ref.x1;
    float kStart = horizontal ? k.y0 : k.x0;
    float kEnd = horizontal ? k.y1 : k.x1;
    float length = refEnd - refStart;
    // The shared stretch across the flick's direction, widened by the frame's allowance and capped
    // at the reference's length, so a very long frame gains nothing more.
    float overlap = std::min(std::min(kEnd - refStart, refEnd - kStart) + allowance, length);
    if (!(length > 0 && overlap > 0)) return;
    // Nearer is better, but ten units of overlap make up for one of distance. Against a best of
    // gap 30 and overlap 20, a frame with gap 32 and overlap 50 wins, because 32 is less than 33.
    if (!search->best || gap < search->bestGap + (overlap - search->bestOverlap) / 10) {
        search->best = frame;
        search->bestGap = gap;
        search->bestOverlap = overlap;
    }
}

// Leaves first: true when the frame or a descendant was a candidate.
bool Search(Frame* frame, FlickSearch* search) {
    bool below = false;
    // The search stands before the "or" so that every child is visited, even after one has been
    // found.
    ForEachChild(frame, [&](Frame* child) { below = Search(child, search) || below; });
    // A frame with a candidate below it is not scored itself: the pointer goes to the inner frame.
    if (below || !IsCandidate(frame, *search)) return below;
    Score(frame, search);
    return true;
}

// The nearest ancestor that is registered or marked as a group bounds the search. A modal ancestor
// reached first ends it without a root, so a flick does not leave a modal frame.
Frame* FlickRoot(Frame* origin) {
    for (Frame* frame = origin ? ParentOf(origin) : nullptr; frame; frame = ParentOf(frame)) {
        if (frame->gamepad.registered || (frame->gamepad.flags & FRAME_GAMEPAD_GROUP)) return frame;
        if (frame->style & FRAME_STYLE_MODAL) return nullptr;
    }
    // The registered frame under the pointer that is drawn last.
    unsigned count = 0;
    Frame* const* list = FrameGetRenderList(&count);
    // Backwards, because the list is in drawing order and the last frame drawn lies on top.
    for (unsigned i = count; i--;) {
        Frame* frame = list[i];
        if (!frame->gamepad.registered || !Holds(frame->rect.client, s_point)) continue;
        if (TopModal() && !IsInside(TopModal(), frame)) continue;
        return frame;
    }
    return nullptr;
}

// True when the flick was used: a frame took it, or a root was found.
bool FlickNavigate(unsigned dir) {
    ASSERT(dir < FLICK_DIR_COUNT);
    if (!s_navigation) return false;
    static constexpr float DX[FLICK_DIR_COUNT] = {-1, 1, 0, 0};
    static constexpr float DY[FLICK_DIR_COUNT] = {0, 0, 1, -1};
    Frame* origin = MouseHovered();
    // A hovered frame with the flick flag is offered the flick first, with the pointer's place and
    // the direction as a unit step.
    if (origin && (origin->gamepad.flags & FRAME_GAMEPAD_FLICK)) {
        FrameId originId = origin->msg.frameId;
        Vec2 local = ToFrame(origin, s_point);
        FrameMsgGamepadFlick msg = {local.x, local.y, DX[dir], DY[dir]};
        if (SendTop(origin, FRAME_MSG_GAMEPAD_FLICK, &msg, nullptr)) return true;
        // Its handler may have destroyed it; the search then starts from the pointer alone.
        if (!FrameIsValid(originId)) origin = nullptr;
    }
    Frame* root = FlickRoot(origin);
    if (!root) return false;
    FlickSearch search = {dir, origin, PointerRect(), PointerRect(), nullptr, 0, 0};
    if (origin && (origin->gamepad.flags & FRAME_GAMEPAD_TARGET) && (MouseFlags(origin) & MOUSE_TARGETS))
        search.reference = origin->rect.frame;
    ForEachChild(root, [&](Frame* child) { Search(child, &search); });
    if (search.best) MoveOnto(search.best);
    return true;
}

// ---- The pointer update of each tick.

float DeadZone(float v, float zone) {
    if (std::fabs(v) < zone) return 0;
    return std::copysign((std::fabs(v) - zone) / (1 - zone), v);
}

// Looks for the overlay at or above the frame hit near the point. A modal frame ends the climb, so
// an overlay behind it is not taken.
Frame* OverlayAt(Vec2 point) {
    unsigned code;
    Frame* frame = FrameHitTestNear(point, OVERLAY_PICK_RADIUS, FRAME_MOUSE_HOVER, &code);
    // A modal frame new since the last drawing is not yet in the hit test's list.
    if (!frame || (TopModal() && !IsInside(TopModal(), frame))) return nullptr;
    if (frame->gamepad.flags & FRAME_GAMEPAD_OVERLAY) return frame;
    if (frame->style & FRAME_STYLE_MODAL) return nullptr;
    for (Frame* ancestor = ParentOf(frame); ancestor; ancestor = ParentOf(ancestor)) {
        if (ancestor->gamepad.flags & FRAME_GAMEPAD_OVERLAY) return ancestor;
        if (ancestor->style & FRAME_STYLE_MODAL) return nullptr;
    }
    return nullptr;
}

// A flick or a snap uses up the whole tick. Otherwise the order is movement, the delayed position,
// scrolling and then the overlay. Synthesized mouse events run handlers, so navigation is tested
// again after them.
void PointerUpdate(unsigned elapsedMs) {
    float t = (float)elapsedMs;
    int dir = FlickDetect(t / 1000, s_left);
    if (dir >= 0 && FlickNavigate((unsigned)dir)) return;
    if (s_hoverChanged) {
        s_hoverChanged = false;
        if (Frame* hovered = MouseHovered(); hovered && Snap(hovered, false)) return;
    }
    if (!s_navigation) return;
    Vec2 size = FrameGetScreenSize();
    Vec2 stick = {DeadZone(s_left.x, s_deadzones.x), DeadZone(s_left.y, s_deadzones.y)};
    float h = stick.x * stick.x + stick.y * stick.y;
    float m = h > 0.0001f ? std::sqrt(h) : 0;
    // The cube of the stick's length: half a push gives an eighth of the speed, for fine aiming.
    // At speed 1 a full push moves one unit per millisecond.
    float target = m * h * s_speed;
    if (target > 0) {
        if (target > s_speedNow && s_acceleration > 0)
            s_speedNow = std::min(target, s_speedNow + s_acceleration * t / 1000);
        else
            s_speedNow = target;
        // Dividing by m turns the stick into a direction of length 1, so the length enters only
        // through the speed. The result stays within the screen.
        Vec2 point = {std::clamp(s_point.x + stick.x * s_speedNow * t / m, 0.0f, size.x),
                      std::clamp(s_point.y + stick.y * s_speedNow * t / m, 0.0f, size.y)};
        PlacePointer(point);
        SendPosition();
        if (!s_navigation) return;
    } else {
        s_speedNow = 0;
    }
    if (s_resend) {
        s_resend = false;
        SendPosition();
        if (!s_navigation) return;
    }
    if (s_right.x != 0 || s_right.y != 0) {
        // The float's bits travel in the event's integer parameter, so small scroll amounts keep
        // their fraction.
        float wheel = s_right.y * t * SCROLL_PER_MS;
        float hwheel = s_right.x * t * SCROLL_PER_MS;
        Vec2 fraction = ScreenFraction(s_point);
        if (wheel != 0)
            MouseSynthesize(EVENT_MOUSE_WHEEL, std::bit_cast<uint32_t>(wheel), 0, fraction, s_virtualButtons);
        if (hwheel != 0)
            MouseSynthesize(MOUSE_SYNTHESIZED_HWHEEL, std::bit_cast<uint32_t>(hwheel), 0, fraction, s_virtualButtons);
        if (!s_navigation) return;
    }
    SetOverlay(OverlayAt(s_point));
}

// ---- Buttons.

void GamepadInput(unsigned gamepad) {
    FrameGamepadSetActive(1, (int)gamepad);
    s_lastInputMs = TimeGetMs();
    s_hasInput = true;
    if (MouseMsSinceInput() > MOUSE_QUIET_MS) {
        MouseGamepadHideCursor();
        s_navRequested = true;
        Evaluate();
    }
}

// Depth first through the overlay's subtree, the overlay first.
void CollectActionFrames(Frame* frame, TArray<FrameId>* ids) {
    if (frame->gamepad.flags & FRAME_GAMEPAD_ACTION) ids->Add(frame->msg.frameId);
    ForEachChild(frame, [&](Frame* child) { CollectActionFrames(child, ids); });
}

// True when a frame or the navigation used the action.
bool RunAction(unsigned gamepad, unsigned action) {
    if (action == ACTION_CANCEL && MouseTakesEscape()) return true;
    FrameMsgGamepadAction msg = {gamepad, action, 0};
    FrameId focusId = FrameGetFocus();
    Frame* focus = focusId ? Lookup(focusId) : nullptr;
    if (focus && (focus->gamepad.flags & FRAME_GAMEPAD_ACTION) &&
        SendTop(focus, FRAME_MSG_GAMEPAD_ACTION, &msg, nullptr))
        return true;
    if (s_overlay) {
        // Collected as ids first, because a handler may destroy frames further down the list.
        TArray<FrameId> ids;
        CollectActionFrames(s_overlay, &ids);
        for (unsigned i = 0; i < ids.Count(); ++i) {
            if (FrameIsValid(ids[i]) && SendTop(Lookup(ids[i]), FRAME_MSG_GAMEPAD_ACTION, &msg, nullptr)) return true;
        }
    }
    // With navigation on through the toggle alone and no registered frame, the direction buttons
    // keep their bindings. Otherwise the action counts as used even if the flick found nothing.
    if (s_navigation && s_cursorUserCount && action >= ACTION_FIRST_FLICK) {
        FlickNavigate(action - ACTION_FIRST_FLICK);
        return true;
    }
    return false;
}

// The confirm button as the left mouse button; a second press while it is held is ignored.
void ConfirmDown() {
    if (s_virtualButtons) return;
    unsigned now = TimeGetMs();
    unsigned flags = 0;
    // A second press within 400 ms carries the double-click flag. The first press is then
    // forgotten, so a third quick press starts a new pair instead of making another double click.
    if (s_hadFirstPress && now - s_firstPressMs < DOUBLE_CLICK_MS) {
        flags = 1;
        s_hadFirstPress = false;
    } else {
        s_hadFirstPress = true;
        s_firstPressMs = now;
    }
    s_virtualButtons = 1u << FRAME_BUTTON_LEFT;
    MouseSynthesize(EVENT_MOUSE_DOWN, FRAME_BUTTON_LEFT, flags, ScreenFraction(s_point), s_virtualButtons);
}

void ConfirmUp() {
    // Cleared first, so the event reports the button as already up.
    s_virtualButtons = 0;
    MouseSynthesize(EVENT_MOUSE_UP, FRAME_BUTTON_LEFT, 0, ScreenFraction(s_point), s_virtualButtons);
    if (s_resendAfterRelease) {
        s_resendAfterRelease = false;
        // Moves held back while the button was down reach the mouse part at the next update.
        s_resend = true;
    }
}

// A press is offered in turn to the click, the fixed actions, the listeners and the bindings; the
// listeners only get to watch and do not keep the key from being sent.
void ButtonDown(unsigned gamepad, unsigned button) {
    if (s_navigation && button == CONFIRM_BUTTON) {
        ConfirmDown();
        return;
    }
    ASSERT(button < sizeof(ACTION_MAPPING) / sizeof(ACTION_MAPPING[0]));
    unsigned action = ACTION_MAPPING[button];
    // Only without a modifier: with one held, the same button has another binding.
    if (action && ActiveModifier() == FRAME_GAMEPAD_MODIFIER_NONE && RunAction(gamepad, action)) {
        s_heldKey[button] = HELD_BY_NAVIGATION;
        return;
    }
    FrameMsgGamepadButton msg = {gamepad, button};
    SendListeners(FRAME_GAMEPAD_BUTTONS, FRAME_MSG_GAMEPAD_BUTTON_DOWN, &msg);
    unsigned key = 0;
    unsigned primary0 = s_active[0][button * 3];
    // A button whose plain binding is a modifier key keeps that key whichever modifier is active.
    // Otherwise a second modifier could not be pressed while the first is held.
    if (primary0 && (primary0 == s_modifierKeys[1] || primary0 == s_modifierKeys[2])) {
        key = primary0;
    } else {
        const unsigned* triple = &s_active[ActiveModifier()][button * 3];
        // With a tap or hold key the press is not decided yet, so no key goes out and the primary
        // is not used.
        if (triple[1] || triple[2]) {
            TapHoldNode* node = new (MemAlloc(sizeof(TapHoldNode), 0, __FILE__, __LINE__)) TapHoldNode;
            node->button = button;
            node->holdKey = triple[2];
            node->tapKey = triple[1];
            node->heldMs = 0;
            s_tapHold.Link(node, LIST_LINK_BEFORE, nullptr);
        } else {
            key = triple[0];
        }
    }
    if (!key) return;
    // Stored before the key is sent, so a release caused by the key's handler already finds it.
    s_heldKey[button] = key;
    KeysKeyDown(key, 0, 0);
}

void ButtonUp(unsigned gamepad, unsigned button) {
    // Tests the virtual button and not navigation, so a click begun during navigation is finished
    // even if navigation has ended since.
    if (button == CONFIRM_BUTTON && s_virtualButtons) {
        ConfirmUp();
        return;
    }
    if (button >= BUTTONS) return;
    if (s_heldKey[button] == HELD_BY_NAVIGATION) {
        s_heldKey[button] = 0;
        return;
    }
    FrameMsgGamepadButton msg = {gamepad, button};
    SendListeners(FRAME_GAMEPAD_BUTTONS, FRAME_MSG_GAMEPAD_BUTTON_UP, &msg);
    if (TapHoldNode* node = FindTapHold(button)) {
        // A node still present was not resolved as a hold. The tap key goes down and up in one go;
        // without a tap key nothing is sent for it.
        bool tap = node->heldMs <= TAP_HOLD_MS && node->tapKey;
        unsigned tapKey = node->tapKey;
        FreeTapHold(node);
        if (tap) {
            KeysKeyDown(tapKey, 0, 0);
            KeysKeyUp(tapKey, 0, 0);
            return;
        }
    }
    if (unsigned key = s_heldKey[button]) {
        // Cleared before the key is released, so the key cannot be sent up twice.
        s_heldKey[button] = 0;
        KeysKeyUp(key, 0, 0);
    }
}

// During navigation the values are only stored, axis 0 as the left stick and axis 1 as the right,
// and PointerUpdate applies them each tick. Otherwise listeners receive the binding for the active
// modifier, and a binding of 0 sends nothing.
void Axis(unsigned gamepad, unsigned axis, float x, float y) {
    if (s_navigation) {
        if (axis == 0) s_left = {x, y};
        if (axis == 1) s_right = {x, y};
        return;
    }
    if (axis >= AXES) return;
    unsigned binding = s_axes[ActiveModifier()][axis];
    if (!binding) return;
    FrameMsgGamepadAxis msg = {gamepad, binding, x, y};
    SendListeners(FRAME_GAMEPAD_AXIS, FRAME_MSG_GAMEPAD_AXIS, &msg);
}

float ReadFloat(const uint8_t* bytes) {
    return std::bit_cast<float>(ReadLe32(bytes));
}

// The pointer frame's image control, until the controls give theirs.
unsigned BlankImageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

// The pointer frame's subclass: its overlay image keeps the bottom-right corner, whatever size it takes.
unsigned PointerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_LAYOUT && s_pointer && hdr->frameId == s_pointer->msg.frameId) {
        FrameId overlayId = s_pointerImage ? s_pointerImage->msg.frameId : 0;
        ASSERT(overlayId);
        const FrameMsgLayout* layout = (const FrameMsgLayout*)data;
        FrameSetRect(overlayId, {layout->width - s_imageSize, layout->height - s_imageSize},
                     {s_imageSize, s_imageSize});
    }
    return FrameDefProc(hdr, data, result);
}

void RemoveNavFrame(TArray<FrameId>* ids, FrameId id) {
    // From the end, so that a deletion does not shift entries still to be looked at.
    for (unsigned i = ids->Count(); i--;) {
        if ((*ids)[i] == id) ids->DeleteOrdered(i);
    }
}

// The default rows: {primary, tap, hold} per button, buttons 0 and 17 to 20 empty.
constexpr unsigned DEFAULT_ROWS[MODIFIERS][17][3] = {
    {{0, 0, 0},
     {128, 0, 0},
     {302, 0, 0},
     {311, 0, 0},
     {309, 0, 0},
     {303, 0, 0},
     {140, 0, 0},
     {0, 306, 147},
     {0, 305, 147},
     {307, 0, 0},
     {308, 0, 0},
     {183, 0, 0},
     {312, 0, 0},
     {0, 202, 188},
     {304, 0, 0},
     {0, 203, 160},
     {317, 0, 0}},
    {{0, 0, 0},
     {164, 0, 0},
     {165, 0, 0},
     {166, 0, 0},
     {167, 0, 0},
     {136, 0, 0},
     {161, 0, 0},
     {316, 0, 0},
     {315, 0, 0},
     {0, 0, 0},
     {0, 0, 0},
     {183, 0, 0},
     {207, 0, 0},
     {0, 159, 0},
     {0, 197, 0},
     {0, 160, 253},
     {0, 196, 0}},
    {{0, 0, 0},
     {168, 0, 0},
     {169, 0, 0},
     {170, 0, 0},
     {171, 0, 0},
     {0, 0, 0},
     {0, 0, 0},
     {0, 0, 0},
     {0, 0, 0},
     {0, 0, 0},
     {0, 0, 0},
     {183, 0, 0},
     {206, 0, 0},
     {310, 0, 0},
     {182, 0, 0},
     {142, 0, 0},
     {143, 0, 0}},
};
constexpr unsigned DEFAULT_AXES[AXES] = {1, 2, 0, 0, 0, 0};
// Keys 307 and 308 are the plain bindings of buttons 9 and 10 above, which makes those two the
// modifier buttons. GamepadTakesKey turns the keys into modifier changes.
constexpr unsigned DEFAULT_MODIFIER_KEYS[MODIFIERS] = {0, 307, 308};

} // namespace

void IFrame::GamepadConstruct(Frame* frame) {
    // Builds the part in place within the frame's memory; GamepadDestroy calls the matching
    // destructor.
    new (&frame->gamepad) GamepadPart{};
}

// A modal frame keeps the overlay it replaces, to give it back when it goes.
void IFrame::GamepadOnCreate(Frame* frame) {
    if (!(frame->style & FRAME_STYLE_MODAL)) return;
    s_modal.Add({frame, s_overlay});
    SetOverlay(nullptr);
}

void IFrame::GamepadStateChanged(Frame* frame, unsigned state, unsigned changed) {
    if (!s_navigation) return;
    // A frame shown or hidden may change what lies under a pointer that has not moved, so the
    // mouse part gets the position again.
    if (changed & FRAME_STATE_HIDDEN_MASK) ScheduleResend();
    // Passes only when the laid-out bit has just been set, not when it was cleared.
    if (!(changed & state & FRAME_STATE_LAID_OUT)) return;
    if (frame == s_pending) {
        s_pending = nullptr;
        MoveOnto(frame);
    } else if (!s_pending && frame == s_overlay) {
        // The overlay in use got a new layout, so the pointer follows it, unless a landing
        // elsewhere is still waiting.
        MoveOnto(frame);
    }
}

// Clears every reference this module holds to the frame, so none is left behind when
// GamepadDestroy ends the part.
void IFrame::GamepadPreDestroy(Frame* frame) {
    frame->gamepad.listenerLink.Unlink();
    if (frame->gamepad.registered) FrameGamepadUnregister(frame->msg.frameId);
    if (frame->style & FRAME_STYLE_MODAL) {
        unsigned index = (unsigned)-1;
        for (unsigned i = 0; i < s_modal.Count(); ++i) {
            if (s_modal[i].frame == frame) index = i;
        }
        ASSERT(s_modal.Count());
        ASSERT(index != (unsigned)-1);
        Frame* saved = s_modal[index].savedOverlay;
        s_modal.DeleteOrdered(index);
        // Restored before the checks below, so that an overlay which is this very frame is dropped
        // again.
        SetOverlay(saved);
    }
    // Other open modal frames may be keeping this frame to restore later; they will restore none
    // instead.
    for (unsigned i = 0; i < s_modal.Count(); ++i) {
        if (s_modal[i].savedOverlay == frame) s_modal[i].savedOverlay = nullptr;
    }
    if (frame == s_overlay) SetOverlay(nullptr);
    if (frame == s_pending) s_pending = nullptr;
    if (frame == s_pointerImage) s_pointerImage = nullptr;
    if (frame == s_pointer) {
        s_pointer = nullptr;
        // Without a pointer frame the condition fails, and navigation ends if it was on.
        Evaluate();
    }
}

void IFrame::GamepadDestroy(Frame* frame) {
    ASSERT(!frame->gamepad.listenerLink.IsLinked());
    frame->gamepad.~GamepadPart();
}

void IFrame::GamepadTick(unsigned elapsedMs) {
    s_clock = TimeGetMs();
    for (TapHoldNode* node = s_tapHold.Head(); node;) {
        TapHoldNode* next = s_tapHold.Next(node);
        node->heldMs += elapsedMs;
        // The hold time has been reached while the button is still down. The hold key becomes the
        // button's held key and goes up with it; a hold key of 0 sends nothing, and the tap is
        // lost.
        if (node->heldMs >= TAP_HOLD_MS) {
            unsigned button = node->button;
            unsigned holdKey = node->holdKey;
            s_heldKey[button] = holdKey;
            FreeTapHold(node);
            // The key handler may release other buttons: the walk starts again.
            if (holdKey) {
                KeysKeyDown(holdKey, 0, 0);
                next = s_tapHold.Head();
            }
        }
        node = next;
    }
    if (s_navigation) PointerUpdate(elapsedMs);
}

void IFrame::GamepadRemoveCursor() {
    if (s_enabled) FrameGamepadSetCursor(nullptr, {0, 0}, {0, 0}, 1);
}

// The context ends: the next one starts with support off, nothing bound and the default tuning.
void IFrame::GamepadShutdown() {
    while (TapHoldNode* node = s_tapHold.Head())
        FreeTapHold(node);
    // The frames must be gone by now and the cursor removed, since destroying them uses the state
    // cleared below.
    ASSERT(!s_listeners.Head() && !s_modal.Count() && !s_pointer && !s_overlay);
    s_modal.Free();
    s_modifierStack.Free();
    s_navFrames.Free();
    s_navNewFrames.Free();
    s_enabled = false;
    s_inputOff = false;
    MemZero(s_base, sizeof(s_base));
    MemZero(s_active, sizeof(s_active));
    MemZero(s_axes, sizeof(s_axes));
    MemZero(s_modifierKeys, sizeof(s_modifierKeys));
    MemZero(s_heldKey, sizeof(s_heldKey));
    s_modifierToggle = false;
    s_debug = false;
    s_isActive = false;
    s_index = -1;
    s_clock = s_lastInputMs = 0;
    s_hasInput = false;
    s_cursorUserCount = 0;
    s_navToggle = s_navRequested = s_navigation = false;
    s_pending = nullptr;
    s_imageProc = nullptr;
    s_left = s_right = s_point = {0, 0};
    s_speedNow = 0;
    s_virtualButtons = 0;
    s_hadFirstPress = s_resend = s_resendAfterRelease = false;
    s_filtered = s_flickTime = 0;
    s_flickState = 0;
    s_flickFrame = 0;
    s_hoverChanged = false;
    s_deadzones = {0.05f, 0.05f};
    s_speed = 1;
    s_acceleration = 2;
    s_flickThreshold = 0.8f;
    s_flickTimeout = 0.3f;
    s_maxSnapArea = 10000;
    MouseGamepadReset();
}

void IFrame::GamepadOnEvent(const EventHdr* hdr, const void* data) {
    const uint8_t* bytes = (const uint8_t*)data;
    // The payload starts with the gamepad number in little-endian order. At offset 4 follows the
    // axis or button, and for an axis the two floats at 8 and 12.
    unsigned gamepad = ReadLe32(bytes);
    switch (hdr->id) {
    case EVENT_GAMEPAD_CONNECTED: Broadcast(FRAME_MSG_GAMEPAD_CONNECTED, &gamepad, nullptr); break;
    case EVENT_GAMEPAD_DISCONNECTED:
        Broadcast(FRAME_MSG_GAMEPAD_DISCONNECTED, &gamepad, nullptr);
        // Only the loss of the gamepad in use ends gamepad input; another one going away is just
        // announced.
        if (s_isActive && s_index == (int)gamepad) FrameGamepadSetActive(0, 0);
        break;
    case EVENT_GAMEPAD_AXIS:
        // Input switched off by the player does not reach GamepadInput either, so it cannot make
        // the gamepad the active device.
        if (s_inputOff) break;
        GamepadInput(gamepad);
        Axis(gamepad, ReadLe32(bytes + 4), ReadFloat(bytes + 8), ReadFloat(bytes + 12));
        break;
    case EVENT_GAMEPAD_BUTTON_DOWN:
        if (s_inputOff) break;
        GamepadInput(gamepad);
        ButtonDown(gamepad, ReadLe32(bytes + 4));
        break;
    case EVENT_GAMEPAD_BUTTON_UP:
        if (s_inputOff) break;
        GamepadInput(gamepad);
        ButtonUp(gamepad, ReadLe32(bytes + 4));
        break;
    default: ASSERT_SWITCH(hdr->id);
    }
}

// True when the key is one of the modifier keys and has been turned into a modifier change. Key 0
// means "not bound" and must not match a modifier without a key.
bool IFrame::GamepadTakesKey(unsigned key, bool down) {
    if (!key) return false;
    // Row 0 is the one without a modifier and has no key.
    for (unsigned modifier = 1; modifier < MODIFIERS; ++modifier) {
        if (key != s_modifierKeys[modifier]) continue;
        if (!s_modifierStack.Count()) ResetModifierStack();
        if (down)
            ModifierDown(modifier);
        else
            ModifierUp(modifier);
        return true;
    }
    return false;
}

#ifdef VANDREL_TEST_HOOKS
IFrame::GamepadTuning IFrame::GamepadTuningForTest() {
    return {s_enabled,      !s_inputOff,      s_modifierToggle, s_deadzones,  s_speed,
            s_acceleration, s_flickThreshold, s_flickTimeout,   s_maxSnapArea};
}
#endif

void IFrame::GamepadKeyboardInput() {
    // Stray keys do not take over from a gamepad in use: its last event must be at least two
    // seconds old, measured by the clock of the last tick.
    if (!s_hasInput || TimeMsDiff(s_clock, s_lastInputMs) >= (int)KEYBOARD_TAKES_OVER_MS) FrameGamepadSetActive(0, 0);
}

float IFrame::GamepadPickRadius() {
    return s_pickRadius;
}

unsigned IFrame::GamepadMsSinceInput() {
    // The largest value means no gamepad event has come yet, so every "long enough ago" comparison
    // holds.
    return s_hasInput ? TimeGetMs() - s_lastInputMs : UINT_MAX;
}

// Shows the mouse cursor's art in the small image on the pointer, or hides the image when there is
// no texture. The old material is closed first, even if the image frame is already gone.
void IFrame::GamepadCursorImage(HGrTexture texture) {
    if (s_imageMaterial) {
        HandleClose(s_imageMaterial);
        s_imageMaterial = nullptr;
    }
    if (!s_pointerImage) return;
    FrameId imageId = s_pointerImage->msg.frameId;
    if (!texture) {
        FrameShow(imageId, 0);
        return;
    }
    const uint32_t op = POINTER_TEXTURE_OP;
    const uint32_t opFlags = 0;
    s_imageMaterial =
        GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, nullptr, POINTER_MATERIAL_FLAGS, POINTER_SORT_ORDER);
    FrameGamepadImage image = {s_imageMaterial, {1, 1}, {0, 0}, {s_imageSize, s_imageSize}};
    FrameSendMsg(imageId, FRAME_GAMEPAD_MSG_SET_IMAGE, &image, nullptr);
    // The message may have led to the frame's destruction.
    if (FrameIsValid(imageId)) FrameShow(imageId, 1);
}

void IFrame::GamepadMouseTakesOver() {
    s_navRequested = false;
    Evaluate();
}

// Until this is called, the frame functions that test s_enabled return without doing anything.
void FrameGamepadEnable() {
    s_enabled = true;
    if (!s_modifierStack.Count()) ResetModifierStack();
}

void FrameGamepadToggleDebug() {
    if (s_enabled) s_debug = !s_debug;
}

void FrameGamepadSetEnabled(int enabled) {
    s_inputOff = !enabled;
    if (!enabled) FrameGamepadSetActive(0, -1);
}

void FrameGamepadSetFlags(FrameId frameId, unsigned setFlags, unsigned clearFlags) {
    if (!s_enabled) return;
    Frame* frame = Lookup(frameId);
    // Clearing comes last, so a flag given in both masks ends up off.
    frame->gamepad.flags = (frame->gamepad.flags | setFlags) & ~clearFlags;
}

void FrameGamepadRegister(FrameId frameId) {
    if (!s_enabled) return;
    Frame* frame = Lookup(frameId);
    // A second call for the same frame is ignored, which keeps the count in step with the
    // unregistering.
    if (frame->gamepad.registered) return;
    frame->gamepad.registered = true;
    ++s_cursorUserCount;
    s_navFrames.Add(frameId);
    s_navNewFrames.Add(frameId);
    s_navRequested = true;
    Evaluate();
    // If Evaluate has just switched navigation on, it has already used the new frame and the list
    // is empty. Should navigation have been on before, the landing happens here.
    if (s_navigation) FirstTarget();
}

void FrameGamepadUnregister(FrameId frameId) {
    if (!s_enabled) return;
    Frame* frame = Lookup(frameId);
    if (!frame->gamepad.registered) return;
    ASSERT(s_cursorUserCount > 0);
    frame->gamepad.registered = false;
    --s_cursorUserCount;
    RemoveNavFrame(&s_navFrames, frameId);
    RemoveNavFrame(&s_navNewFrames, frameId);
    Evaluate();
}

void FrameGamepadAddListener(FrameId frameId) {
    if (!s_enabled) return;
    Frame* frame = Lookup(frameId);
    // Adding a frame again moves its link instead of linking it twice.
    frame->gamepad.listenerLink.Unlink();
    s_listeners.Link(&frame->gamepad, LIST_LINK_BEFORE, nullptr);
}

void FrameGamepadSetOverlayBindings(FrameId frameId, unsigned count, const FrameGamepadBinding* entries) {
    if (!s_enabled) return;
    Frame* frame = Lookup(frameId);
    frame->gamepad.overlayCount = count;
    // Only the pointer is kept, not a copy, so the entries must stay alive and unchanged while the
    // frame uses them.
    frame->gamepad.overlay = count ? entries : nullptr;
    // The overlay in use changes its bindings at once.
    if (frame == s_overlay) RebuildActiveTable(frame);
}

void FrameGamepadSetFlickAllowance(FrameId frameId, float allowance) {
    if (!s_enabled) return;
    Lookup(frameId)->gamepad.flickAllowance = allowance;
}

void FrameGamepadSetFlickParams(float threshold, float timeoutSeconds, float maxSnapArea) {
    if (!s_enabled) return;
    s_flickThreshold = std::max(threshold, 0.0f);
    s_flickTimeout = std::max(timeoutSeconds, 0.0f);
    s_maxSnapArea = maxSnapArea;
}

void FrameGamepadSetCursorSpeed(float speed, float acceleration) {
    if (!s_enabled) return;
    s_speed = std::max(speed, 0.0f);
    s_acceleration = std::max(acceleration, 0.0f);
}

void FrameGamepadSetDeadzones(Vec2 deadzones) {
    if (!s_enabled) return;
    s_deadzones = deadzones;
}

void FrameGamepadSetImageProc(FrameProc imageProc) {
    s_imageProc = imageProc;
}

// Replaces the whole pointer: the old frame and both materials go first, then the new ones are
// built. A null file name only removes it. Calls before FrameGamepadEnable have no effect.
void FrameGamepadSetCursor(const char16_t* artFilename, Vec2 artSize, Vec2 hotSpot, int overlaySize) {
    ASSERT(overlaySize > 0);
    if (!s_enabled) return;
    if (Frame* old = s_pointer) FrameDestroyRecord(old);
    for (HGrMaterial* material : {&s_pointerMaterial, &s_imageMaterial}) {
        if (*material) HandleClose(*material);
        *material = nullptr;
    }
    if (!artFilename) {
        s_offset = {0, 0};
        Evaluate();
        return;
    }
    // Half the shorter side: art of 32 by 48 gives 16.
    s_pickRadius = std::min(artSize.x, artSize.y) / 2;
    s_imageSize = (float)overlaySize;
    s_pointerSize = artSize;
    HGrTexture texture = GrTextureLoad(artFilename, POINTER_TEXTURE_FLAGS);
    const uint32_t op = POINTER_TEXTURE_OP;
    const uint32_t opFlags = 0;
    s_pointerMaterial =
        GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, nullptr, POINTER_MATERIAL_FLAGS, POINTER_SORT_ORDER);
    HandleClose(texture);
    FrameProc proc = s_imageProc ? s_imageProc : BlankImageProc;
    FrameGamepadImage image = {s_pointerMaterial, {1, 1}, {0, 0}, {artSize.x, artSize.y}};
    Frame* pointer = FrameCreateRecord(GetRoot(), FRAME_STYLE_OVERLAY | FRAME_STYLE_HIDDEN, POINTER_CHILD_CODE, proc,
                                       (uintptr_t)&image, nullptr);
    if (!pointer) return;
    FrameId pointerId = pointer->msg.frameId;
    pointer->mouse.flags = 0; // the pointer must not find itself
    FrameSetLayer(pointerId, POINTER_LAYER);
    // The hot spot is measured down from the art's top, while the frame's origin is at the bottom.
    // For art of 32 by 32 and a hot spot of 4, 4 the offset is -4, -28.
    s_offset = {-hotSpot.x, -(artSize.y - hotSpot.y)};
    FrameSetRect(pointerId, {s_point.x + s_offset.x, s_point.y + s_offset.y}, artSize);
    FrameGamepadImage overlayImage = {nullptr, {1, 1}, {0, 0}, {(float)overlaySize, (float)overlaySize}};
    Frame* child = FrameCreateRecord(pointer, 0, 0, proc, (uintptr_t)&overlayImage, nullptr);
    // Creating the child runs handlers, which may have destroyed the pointer frame.
    if (!FrameIsValid(pointerId)) return;
    if (child) {
        child->mouse.flags = 0;
        FrameShow(child->msg.frameId, 0); // until the mouse cursor's art shows in it
        FrameSetRect(child->msg.frameId, {artSize.x - overlaySize, artSize.y - overlaySize},
                     {(float)overlaySize, (float)overlaySize});
    }
    // Set before the class is added and Evaluate runs, since PointerProc and Evaluate both rely on
    // them.
    s_pointer = pointer;
    s_pointerImage = child;
    FrameAddClass(pointerId, PointerProc, 0);
    Evaluate();
}

void FrameGamepadSetCursorPoint(Vec2 point) {
    if (!s_enabled || !s_navigation) return;
    PlacePointer(point);
    ScheduleResend();
}

// Sets one modifier's full row; the counts only confirm that the caller's tables have the fixed
// size. The active table is built again so that the change also holds under the current overlay.
void FrameGamepadSetBindings(unsigned modifier, unsigned buttonCount, const unsigned* buttons, unsigned axisCount,
                             const unsigned* axes) {
    ASSERT(modifier < MODIFIERS);
    ASSERT(buttonCount == BUTTONS);
    ASSERT(axisCount == AXES);
    MemCopy(s_base[modifier], buttons, sizeof(s_base[modifier]));
    MemCopy(s_axes[modifier], axes, sizeof(s_axes[modifier]));
    RebuildActiveTable(s_overlay);
}

void FrameGamepadSetDefaultBindings() {
    for (unsigned modifier = 0; modifier < MODIFIERS; ++modifier) {
        // The default rows cover 17 buttons; zeroing the full row first leaves the remaining ones
        // unbound.
        unsigned row[ROW_WORDS] = {};
        MemCopy(row, DEFAULT_ROWS[modifier], sizeof(DEFAULT_ROWS[modifier]));
        FrameGamepadSetBindings(modifier, BUTTONS, row, AXES, DEFAULT_AXES);
    }
    FrameGamepadSetModifierKeys(MODIFIERS, DEFAULT_MODIFIER_KEYS);
}

void FrameGamepadSetModifierKeys(unsigned count, const unsigned* keys) {
    ASSERT(count == MODIFIERS);
    MemCopy(s_modifierKeys, keys, sizeof(s_modifierKeys));
}

void FrameGamepadSetModifierToggle(int toggle) {
    s_modifierToggle = toggle != 0;
    if (!toggle) ResetModifierStack();
}

void FrameGamepadToggleNavigation() {
    if (!s_enabled) return;
    s_navToggle = !s_navToggle;
    Evaluate();
}

// Searches the active table by modifier, then button, then slot, starting at the position in the
// record, which also receives the result. To find the next binding of the same key, raise slot by
// one and call again; a slot of 3 just moves on to the next button. When nothing is found only the
// key is set to 0.
int FrameGamepadFindBinding(unsigned key, FrameGamepadBindingDesc* bindingDesc) {
    ASSERT(bindingDesc);
    unsigned button = bindingDesc->button;
    unsigned slot = bindingDesc->slot;
    // The starting button and slot hold for the first row only; later rows are searched from their
    // beginning.
    for (unsigned modifier = bindingDesc->modifier; modifier < MODIFIERS; ++modifier, button = 0, slot = 0) {
        for (; button < BUTTONS; ++button, slot = 0) {
            for (; slot < 3; ++slot) {
                if (s_active[modifier][button * 3 + slot] != key) continue;
                *bindingDesc = {key, button, modifier, slot};
                return 1;
            }
        }
    }
    bindingDesc->key = 0;
    return 0;
}

void FrameGamepadSetActive(int active, int gamepadIndex) {
    if (!s_enabled) return;
    // An inactive gamepad has index -1 whatever was passed, so repeated calls to switch it off
    // compare equal below and send no message.
    if (!active) gamepadIndex = -1;
    if ((active != 0) != s_isActive) {
        s_isActive = active != 0;
        if (active) TooltipMouseOver(nullptr);
        // Going inactive outside navigation leaves the request as it is; otherwise the request
        // follows the new state.
        if (active || s_navigation) {
            s_navRequested = active != 0;
            Evaluate();
        }
    } else if (gamepadIndex == s_index) {
        return;
    }
    s_index = gamepadIndex;
    FrameMsgGamepadActive msg = {gamepadIndex, active ? 1u : 0u};
    Broadcast(FRAME_MSG_GAMEPAD_ACTIVE, &msg, nullptr);
}

int FrameGamepadGetIndex() {
    return s_isActive ? s_index : -1;
}

bool FrameGamepadIsActive() {
    return s_isActive;
}

unsigned FrameGamepadGetModifierKey(unsigned modifier) {
    ASSERT(modifier > 0 && modifier < MODIFIERS);
    return s_modifierKeys[modifier];
}

int FrameGamepadIsModifierActive(unsigned modifier) {
    // The "none" modifier always counts as active, even while another one is held.
    if (modifier == FRAME_GAMEPAD_MODIFIER_NONE) return 1;
    return ActiveModifier() == modifier;
}
