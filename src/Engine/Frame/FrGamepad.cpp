// The gamepad: buttons bound per modifier to keys that travel the key routing, tap and hold keys, modifier
// stacks, fixed actions, listeners, and which device (gamepad or keyboard and mouse) is the active input.
#include <bit>
#include <climits>
#include <new>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameLocal.h"

using namespace IFrame;

namespace {

constexpr unsigned BUTTONS = FRAME_GAMEPAD_BUTTON_COUNT;
constexpr unsigned MODIFIERS = FRAME_GAMEPAD_MODIFIER_COUNT;
constexpr unsigned AXES = FRAME_GAMEPAD_AXIS_COUNT;
constexpr unsigned ROW_WORDS = BUTTONS * 3;
constexpr unsigned HELD_BY_NAVIGATION = 0xFFFFFFFF;
constexpr unsigned TAP_HOLD_MS = 250;
constexpr unsigned KEYBOARD_TAKES_OVER_MS = 2000;
constexpr unsigned ACTION_CANCEL = 2;

// Button id to action: 1 confirm, 2 cancel, 3 to 6 the flick directions 0 to 3.
constexpr unsigned ACTION_MAPPING[BUTTONS] = {0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 3, 5, 4, 0, 0, 0, 0};
static_assert(sizeof(ACTION_MAPPING) / sizeof(ACTION_MAPPING[0]) == BUTTONS);

// A button bound to a tap key and a hold key, pressed and not yet resolved.
struct TapHoldNode {
    unsigned button;
    unsigned holdKey;
    unsigned tapKey;
    unsigned heldMs;
    TLink<TapHoldNode> link;
};

bool s_enabled;
unsigned s_base[MODIFIERS][ROW_WORDS];
unsigned s_active[MODIFIERS][ROW_WORDS];
unsigned s_axes[MODIFIERS][AXES];
unsigned s_modifierKeys[MODIFIERS];
bool s_modifierToggle;
TArray<unsigned> s_modifierStack;
unsigned s_heldKey[BUTTONS];
TListDeclare<TapHoldNode, &TapHoldNode::link> s_tapHold;
TListDeclare<GamepadPart, &GamepadPart::listenerLink> s_listeners;
TArray<Frame*> s_modal; // open modal frames, the newest last

bool s_active_;
int s_index = -1;
unsigned s_clock;       // the time of the last tick
unsigned s_lastInputMs; // the time of the last gamepad event
bool s_hasInput;

Frame* FrameOfGamepad(GamepadPart* part) {
    return (Frame*)((uint8_t*)part - offsetof(Frame, gamepad));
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
    if (s_modifierToggle) return;
    int at = StackFind(modifier);
    if (at < 0) return;
    bool wasActive = (unsigned)at == s_modifierStack.Count() - 1;
    s_modifierStack.DeleteOrdered((unsigned)at);
    if (!wasActive) return;
    BroadcastModifier(modifier, 0);
    if (ActiveModifier() != FRAME_GAMEPAD_MODIFIER_NONE) BroadcastModifier(ActiveModifier(), 1);
}

bool IsInside(const Frame* ancestor, const Frame* frame) {
    for (; frame; frame = ParentOf((Frame*)frame)) {
        if (frame == ancestor) return true;
    }
    return false;
}

bool IsListener(GamepadPart* part, unsigned mask) {
    if (!(part->flags & mask)) return false;
    return !s_modal.Count() || IsInside(s_modal.Top(), FrameOfGamepad(part));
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

void FreeTapHold(TapHoldNode* node) {
    node->link.Unlink();
    node->~TapHoldNode();
    MemFree(node);
}

void GamepadInput(unsigned gamepad) {
    FrameGamepadSetActive(1, (int)gamepad);
    s_lastInputMs = TimeGetMs();
    s_hasInput = true;
}

// The fixed actions: nonzero when a frame or the gamepad part used it.
bool RunAction(unsigned gamepad, unsigned action) {
    if (action == ACTION_CANCEL && MouseTakesEscape()) return true;
    FrameMsgGamepadAction msg = {gamepad, action, 0};
    Frame* focus = FrameGetFocus() ? Lookup(FrameGetFocus()) : nullptr;
    if (focus && (focus->gamepad.flags & FRAME_GAMEPAD_ACTION) &&
        SendTop(focus, FRAME_MSG_GAMEPAD_ACTION, &msg, nullptr))
        return true;
    return false;
}

void ButtonDown(unsigned gamepad, unsigned button) {
    ASSERT(button < sizeof(ACTION_MAPPING) / sizeof(ACTION_MAPPING[0]));
    unsigned action = ACTION_MAPPING[button];
    if (action && ActiveModifier() == FRAME_GAMEPAD_MODIFIER_NONE && RunAction(gamepad, action)) {
        s_heldKey[button] = HELD_BY_NAVIGATION;
        return;
    }
    FrameMsgGamepadButton msg = {gamepad, button};
    SendListeners(FRAME_GAMEPAD_BUTTONS, FRAME_MSG_GAMEPAD_BUTTON_DOWN, &msg);
    unsigned key = 0;
    unsigned primary0 = s_active[0][button * 3];
    if (primary0 && (primary0 == s_modifierKeys[1] || primary0 == s_modifierKeys[2])) {
        key = primary0;
    } else {
        const unsigned* triple = &s_active[ActiveModifier()][button * 3];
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
    s_heldKey[button] = key;
    KeysKeyDown(key, 0, 0);
}

void ButtonUp(unsigned gamepad, unsigned button) {
    if (button >= BUTTONS) return;
    if (s_heldKey[button] == HELD_BY_NAVIGATION) {
        s_heldKey[button] = 0;
        return;
    }
    FrameMsgGamepadButton msg = {gamepad, button};
    SendListeners(FRAME_GAMEPAD_BUTTONS, FRAME_MSG_GAMEPAD_BUTTON_UP, &msg);
    if (TapHoldNode* node = FindTapHold(button)) {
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
        s_heldKey[button] = 0;
        KeysKeyUp(key, 0, 0);
    }
}

void Axis(unsigned gamepad, unsigned axis, float x, float y) {
    if (axis >= AXES) return;
    unsigned binding = s_axes[ActiveModifier()][axis];
    if (!binding) return;
    FrameMsgGamepadAxis msg = {gamepad, binding, x, y};
    SendListeners(FRAME_GAMEPAD_AXIS, FRAME_MSG_GAMEPAD_AXIS, &msg);
}

float ReadFloat(const uint8_t* bytes) {
    return std::bit_cast<float>(ReadLe32(bytes));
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
constexpr unsigned DEFAULT_MODIFIER_KEYS[MODIFIERS] = {0, 307, 308};

} // namespace

void IFrame::GamepadConstruct(Frame* frame) {
    new (&frame->gamepad) GamepadPart{};
}

void IFrame::GamepadOnCreate(Frame* frame) {
    if (frame->style & FRAME_STYLE_MODAL) s_modal.Add(frame);
}

void IFrame::GamepadStateChanged(Frame*, unsigned, unsigned) {}

void IFrame::GamepadPreDestroy(Frame* frame) {
    if (frame->gamepad.registered) FrameGamepadUnregister(frame->msg.frameId);
    for (unsigned i = s_modal.Count(); i--;) {
        if (s_modal[i] == frame) s_modal.DeleteOrdered(i);
    }
}

void IFrame::GamepadDestroy(Frame* frame) {
    frame->gamepad.listenerLink.Unlink();
    frame->gamepad.~GamepadPart();
}

void IFrame::GamepadTick(unsigned elapsedMs) {
    s_clock = TimeGetMs();
    for (TapHoldNode* node = s_tapHold.Head(); node;) {
        TapHoldNode* next = s_tapHold.Next(node);
        node->heldMs += elapsedMs;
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
}

void IFrame::GamepadRemoveCursor() {}

// The context ends: the next one starts with support off and nothing bound.
void IFrame::GamepadShutdown() {
    while (TapHoldNode* node = s_tapHold.Head())
        FreeTapHold(node);
    ASSERT(!s_listeners.Head() && !s_modal.Count());
    s_modal.Free();
    s_modifierStack.Free();
    s_enabled = false;
    MemZero(s_base, sizeof(s_base));
    MemZero(s_active, sizeof(s_active));
    MemZero(s_axes, sizeof(s_axes));
    MemZero(s_modifierKeys, sizeof(s_modifierKeys));
    MemZero(s_heldKey, sizeof(s_heldKey));
    s_modifierToggle = false;
    s_active_ = false;
    s_index = -1;
    s_clock = s_lastInputMs = 0;
    s_hasInput = false;
}

void IFrame::GamepadOnEvent(const EventHdr* hdr, const void* data) {
    const uint8_t* bytes = (const uint8_t*)data;
    unsigned gamepad = ReadLe32(bytes);
    switch (hdr->id) {
    case EVENT_GAMEPAD_CONNECTED: {
        Broadcast(FRAME_MSG_GAMEPAD_CONNECTED, &gamepad, nullptr);
        break;
    }
    case EVENT_GAMEPAD_DISCONNECTED: {
        Broadcast(FRAME_MSG_GAMEPAD_DISCONNECTED, &gamepad, nullptr);
        if (s_active_ && s_index == (int)gamepad) FrameGamepadSetActive(0, 0);
        break;
    }
    case EVENT_GAMEPAD_AXIS:
        GamepadInput(gamepad);
        Axis(gamepad, ReadLe32(bytes + 4), ReadFloat(bytes + 8), ReadFloat(bytes + 12));
        break;
    case EVENT_GAMEPAD_BUTTON_DOWN:
        GamepadInput(gamepad);
        ButtonDown(gamepad, ReadLe32(bytes + 4));
        break;
    case EVENT_GAMEPAD_BUTTON_UP:
        GamepadInput(gamepad);
        ButtonUp(gamepad, ReadLe32(bytes + 4));
        break;
    default: ASSERT_SWITCH(hdr->id);
    }
}

bool IFrame::GamepadTakesKey(unsigned key, bool down) {
    if (!key) return false;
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

void IFrame::GamepadKeyboardInput() {
    if (!s_hasInput || TimeMsDiff(s_clock, s_lastInputMs) >= (int)KEYBOARD_TAKES_OVER_MS) FrameGamepadSetActive(0, 0);
}

void FrameGamepadEnable() {
    s_enabled = true;
    if (!s_modifierStack.Count()) ResetModifierStack();
}

void FrameGamepadSetFlags(FrameId frameId, unsigned setFlags, unsigned clearFlags) {
    if (!s_enabled) return;
    Frame* frame = Lookup(frameId);
    frame->gamepad.flags = (frame->gamepad.flags | setFlags) & ~clearFlags;
}

void FrameGamepadRegister(FrameId frameId) {
    if (!s_enabled) return;
    Frame* frame = Lookup(frameId);
    if (frame->gamepad.registered) return;
    frame->gamepad.registered = true;
}

void FrameGamepadUnregister(FrameId frameId) {
    if (!s_enabled) return;
    Frame* frame = Lookup(frameId);
    if (!frame->gamepad.registered) return;
    frame->gamepad.registered = false;
}

void FrameGamepadAddListener(FrameId frameId) {
    if (!s_enabled) return;
    Frame* frame = Lookup(frameId);
    frame->gamepad.listenerLink.Unlink();
    s_listeners.Link(&frame->gamepad, LIST_LINK_BEFORE, nullptr);
}

void FrameGamepadSetOverlayBindings(FrameId frameId, unsigned count, const FrameGamepadBinding* entries) {
    if (!s_enabled) return;
    Frame* frame = Lookup(frameId);
    frame->gamepad.overlayCount = count;
    frame->gamepad.overlay = count ? entries : nullptr;
}

void FrameGamepadSetFlickAllowance(FrameId frameId, float allowance) {
    if (!s_enabled) return;
    Lookup(frameId)->gamepad.flickAllowance = allowance;
}

void FrameGamepadSetBindings(unsigned modifier, unsigned buttonCount, const unsigned* buttons, unsigned axisCount,
                             const unsigned* axes) {
    ASSERT(modifier < MODIFIERS);
    ASSERT(buttonCount == BUTTONS);
    ASSERT(axisCount == AXES);
    MemCopy(s_base[modifier], buttons, sizeof(s_base[modifier]));
    MemCopy(s_active[modifier], buttons, sizeof(s_active[modifier]));
    MemCopy(s_axes[modifier], axes, sizeof(s_axes[modifier]));
}

void FrameGamepadSetDefaultBindings() {
    for (unsigned modifier = 0; modifier < MODIFIERS; ++modifier) {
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

int FrameGamepadFindBinding(unsigned key, FrameGamepadBindingDesc* bindingDesc) {
    ASSERT(bindingDesc);
    unsigned button = bindingDesc->button;
    unsigned slot = bindingDesc->slot;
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
    if (!active) gamepadIndex = -1;
    if ((active != 0) != s_active_) {
        s_active_ = active != 0;
        if (active) TooltipMouseOver(nullptr);
    } else if (gamepadIndex == s_index) {
        return;
    }
    s_index = gamepadIndex;
    FrameMsgGamepadActive msg = {gamepadIndex, active ? 1u : 0u};
    Broadcast(FRAME_MSG_GAMEPAD_ACTIVE, &msg, nullptr);
}

int FrameGamepadGetIndex() {
    return s_active_ ? s_index : -1;
}

bool FrameGamepadIsActive() {
    return s_active_;
}

unsigned FrameGamepadGetModifierKey(unsigned modifier) {
    ASSERT(modifier > 0 && modifier < MODIFIERS);
    return s_modifierKeys[modifier];
}

int FrameGamepadIsModifierActive(unsigned modifier) {
    if (modifier == FRAME_GAMEPAD_MODIFIER_NONE) return 1;
    return ActiveModifier() == modifier;
}
