// Frame message ids, notification ids and the payloads of the frame system's own messages. Ids below
// FRAME_MSG_EX belong to the frame system; controls and windows number theirs from FRAME_MSG_EX up. A one-word
// datum travels in the data pointer itself ("word" below); "{...}" is a record behind the data pointer.
#pragma once
#include <cstdint>

#include "Base/Rtl/RtlMath.h"

using FrameId = unsigned;
struct FrameMsgHdr;
// The return value goes back to the sender; messages that produce data write it through result.
using FrameProc = unsigned (*)(const FrameMsgHdr* hdr, void* data, void* result);

// Other names: FRAME_MSG_CLASS_REGISTER and FRAME_MSG_CLASS_REGISTERED for FRAME_MSG_CLASS_INIT,
// FRAME_MSG_CLASS_SHUTDOWN for FRAME_MSG_CLASS_TERM, FRAME_MSG_GAMEPAD_POINT for FRAME_MSG_GAMEPAD_LANDING,
// FRAME_MSG_IME_CAND_OPEN for FRAME_MSG_IME_CANDIDATE_OPEN, FRAME_MSG_IME_STATUS for FRAME_MSG_IME_MODE,
// FRAME_MSG_RECT_CHANGED for FRAME_MSG_RECT, FRAME_MSG_HOVER_CHANGED and FRAME_MSG_HOVER_FRAME for
// FRAME_MSG_MOUSE_OVER_CHANGED.
enum : unsigned {
    FRAME_MSG_BUILD_CONTENT = 1,            // {element, param, x0, y0, x1, y1, layer, out model or null}
    FRAME_MSG_ACTIVATE = 2,                 // word: 1 active, 0 inactive (top-level frames)
    FRAME_MSG_CHAR = 3,                     // {character in the low 16 bits, repeat flag, modifier bits}
    FRAME_MSG_CLASS_CREATE = 4,             // FrameMsgClassCreate; frame id 0
    FRAME_MSG_CLASS_INIT = 5,               // none; frame id 0, once per proc
    FRAME_MSG_CLASS_TERM = 6,               // none; frame id 0, when the last frame is gone
    FRAME_MSG_QUERY_CLOSE = 7,              // result: u32, nonzero keeps the frame
    FRAME_MSG_BUILD_LAYERS = 8,             // {invalid-layer mask, client width, height, client rect, frame rect}
    FRAME_MSG_CREATE = 9,                   // pointer to the class's create param (uintptr_t)
    FRAME_MSG_CREATED = 10,                 // none
    FRAME_MSG_DESTROY = 11,                 // none
    FRAME_MSG_ENABLE = 12,                  // word: the enable value as given to FrameEnable
    FRAME_MSG_GAMEPAD_CONNECTED = 13,       // {gamepad index}; broadcast
    FRAME_MSG_GAMEPAD_DISCONNECTED = 14,    // {gamepad index}; broadcast
    FRAME_MSG_GAMEPAD_ACTION = 15,          // {gamepad index, action, 0}; nonzero return: handled
    FRAME_MSG_GAMEPAD_AXIS = 16,            // {gamepad index, axis binding, f32 x, f32 y}; nonzero stops
    FRAME_MSG_GAMEPAD_BUTTON_DOWN = 17,     // {gamepad index, button}
    FRAME_MSG_GAMEPAD_BUTTON_UP = 18,       // {gamepad index, button}
    FRAME_MSG_GAMEPAD_LANDING = 19,         // point; result {redirect id, x, y, cancel, ancestor query, flags}
    FRAME_MSG_GAMEPAD_FLICK = 20,           // {f32 x, f32 y, f32 dx, f32 dy}; nonzero return: handled
    FRAME_MSG_GET_PADDING = 21,             // result: f32 left, bottom, right, top (zeroed by the sender)
    FRAME_MSG_HIT_TEST = 22,                // {f32 x, y from the client origin, client width, height, code pointer}
    FRAME_MSG_HIT_TEST_FRAME = 23,          // {f32 x, y from the frame origin, frame width, height, code pointer}
    FRAME_MSG_IME_CANDIDATE_OPEN = 24,      // {eight candidate words, pointer to the rest of the payload}
    FRAME_MSG_IME_CANDIDATE_CLOSE = 25,     // none; also called FRAME_MSG_IME_CAND_CLOSE
    FRAME_MSG_IME_CANDIDATE_CHANGE = 26,    // as FRAME_MSG_IME_CANDIDATE_OPEN; also called FRAME_MSG_IME_CAND_CHANGE
    FRAME_MSG_IME_MODE = 27,                // {open flag with the mode in the high 16 bits, kind of input method}
    FRAME_MSG_IME_READING_CLOSE = 28,       // none; also called FRAME_MSG_IME_READING_END
    FRAME_MSG_IME_READING = 29,             // {four reading words, pointer to the reading string}
    FRAME_MSG_IME_CURSOR = 30,              // {three cursor words}; also called FRAME_MSG_IME_SELECTION
    FRAME_MSG_IME_COMPOSITION = 31,         // {five words, text, text length, attributes or null, ...}
    FRAME_MSG_KEY_DOWN = 32,                // {delivered key code, repeat flag, modifier bits}
    FRAME_MSG_FOCUS = 33,                   // word: 1 gained, 0 lost
    FRAME_MSG_KEY_UP = 34,                  // {delivered key code, second key-up word, modifier bits}
    FRAME_MSG_OPACITY = 35,                 // pointer to the f32 effective opacity
    FRAME_MSG_MOUSE_DOWN = 36,              // FrameMouseMsg
    FRAME_MSG_MOUSE_OVER = 37,              // word: 1 entered, 0 left
    FRAME_MSG_DRAG_END = 38,                // FrameDragMsg with the final accept word
    FRAME_MSG_DRAG_MOVE = 39,               // FrameDragMsg; also called FRAME_MSG_DRAG_FEEDBACK
    FRAME_MSG_DROP = 40,                    // FrameDragMsg with the accept word's address
    FRAME_MSG_DRAG_OVER = 41,               // word: 1 entered, 0 left
    FRAME_MSG_DRAG_QUERY = 42,              // FrameDragMsg with the accept word's address
    FRAME_MSG_NONCLIENT_ELEMENTS = 43,      // {modifier flags, changed mask, click element, track element}
    FRAME_MSG_MOUSE_MOVE = 44,              // FrameMouseMsg
    FRAME_MSG_MOUSE_MOVE_RELATIVE = 45,     // FrameMouseMsg with the motion as x, y
    FRAME_MSG_MOUSE_UP = 46,                // FrameMouseMsg
    FRAME_MSG_MOUSE_WHEEL = 47,             // FrameMouseMsg with the f32 amount as its first word
    FRAME_MSG_MOUSE_HWHEEL = 48,            // FrameMouseMsg with the f32 amount as its first word
    FRAME_MSG_CHILD_NOTIFY = 49,            // FrameMsgNotify
    FRAME_MSG_NOTIFY_SELF = 50,             // FrameMsgNotify; result: u32, nonzero keeps it from the parent
    FRAME_MSG_PLACEMENT_TOGGLED = 51,       // {frame id, new value of placement flag 0x20}
    FRAME_MSG_RECT = 52,                    // {f32 x, y, width, height in the parent, parent client width, height}
    FRAME_MSG_RENDER_3D = 53,               // {f32 elapsed s, f32 viewport x0, y0, x1, y1}
    FRAME_MSG_SHOW = 54,                    // word: the show value as given to FrameShow
    FRAME_MSG_LAYOUT = 55,                  // {f32 client width, height, frame rect minus the client origin}
    FRAME_MSG_MEASURE = 56,                 // {f32 available width, height, pointer to the f32 result pair}
    FRAME_MSG_TEXT_STYLE = 57,              // none
    FRAME_MSG_TEXT_DECODED = 58,            // {code, text}; the text lives only during the message
    FRAME_MSG_TIMER = 59,                   // FrameMsgTimer
    FRAME_MSG_TOUCH_CANCEL = 60,            // FrameTouchMsg
    FRAME_MSG_TOUCH_DOWN = 61,              // FrameTouchMsg
    FRAME_MSG_TOUCH_MOVE = 62,              // FrameTouchMsg
    FRAME_MSG_TOUCH_UP = 63,                // FrameTouchMsg
    FRAME_MSG_MOVE_BEGIN = 64,              // none
    FRAME_MSG_MOVE_END = 65,                // none
    FRAME_MSG_SIZE_BEGIN = 66,              // none
    FRAME_MSG_SIZE_END = 67,                // none
    FRAME_MSG_TICK = 68,                    // {f32 smoothed s, f32 raw s, render result block}; broadcast
    FRAME_MSG_UPDATE = 69,                  // {f32 smoothed s, f32 raw s}; broadcast
    FRAME_MSG_GAMEPAD_ACTIVE = 70,          // {gamepad index or -1, active flag}; broadcast
    FRAME_MSG_GAMEPAD_NAVIGATION = 71,      // word: 1 on, 0 off; broadcast
    FRAME_MSG_GAMEPAD_OVERLAY_CHANGED = 72, // none; broadcast
    FRAME_MSG_GAMEPAD_MODIFIER = 73,        // {modifier, 1 active or 0}; broadcast
    FRAME_MSG_IME_MODE_CHANGED = 74,        // {previous input-mode value, new value}; broadcast
    FRAME_MSG_KEY_REMAP = 75,               // none; broadcast
    FRAME_MSG_LANGUAGE = 76,                // {language, flag}; broadcast
    FRAME_MSG_CURSOR_SHOWN = 77,            // word: the requested state; broadcast
    FRAME_MSG_MOUSE_OVER_CHANGED = 78,      // {new mouse-over frame id or 0, previous one or 0}; broadcast
    FRAME_MSG_POSTED = 79,                  // {message id, source object, data bytes, data}; broadcast
    FRAME_MSG_PLATFORM_NOTICE = 80,         // none; broadcast
    FRAME_MSG_PREPARE = 81,                 // {f32 render elapsed s, at most 1}; broadcast
    FRAME_MSG_RENDER_DONE = 82,             // none; broadcast
    FRAME_MSG_SCREEN_CHANGED = 83,          // none; broadcast
    FRAME_MSG_EX = 84,                      // first id of controls and windows
};

// Notifications travel from a child to its parent as FRAME_MSG_CHILD_NOTIFY.
enum : unsigned {
    FRAME_NOTIFY_QUERY_CLOSE = 1,      // result: the close query's u32
    FRAME_NOTIFY_CHILD_CREATED = 2,    // none
    FRAME_NOTIFY_CHILD_DESTROYING = 3, // none
    FRAME_NOTIFY_RECT_CHANGED = 4,     // none
    FRAME_NOTIFY_CHILD_MOUSE_DOWN = 5, // FrameMouseMsg
    FRAME_NOTIFY_CHILD_TOUCH_DOWN = 6, // FrameTouchMsg
    FRAME_NOTIFY_EX = 7,               // first notification id of controls
};

// Data of the touch messages and of FRAME_NOTIFY_CHILD_TOUCH_DOWN; the point is frame-local like the mouse's.
struct FrameTouchMsg {
    unsigned index;
    unsigned reserved; // 0
    float x, y;
    unsigned value;      // 1 when the frame is the one under the touch
    unsigned touchState; // the frame's held touches after this one
};

// The button word of FrameMouseMsg; held buttons are the bits 1 << button.
enum : unsigned {
    FRAME_BUTTON_LEFT = 0,
    FRAME_BUTTON_MIDDLE = 1,
    FRAME_BUTTON_RIGHT = 2,
};

// Data of FRAME_MSG_TIMER; elapsed is at least the delay that was asked for.
struct FrameMsgTimer {
    unsigned code;
    float elapsed;
};

// Data of FRAME_MSG_CHILD_NOTIFY and FRAME_MSG_NOTIFY_SELF.
struct FrameMsgNotify {
    FrameId childId;
    unsigned childCode;
    unsigned notifyId;
    void* data;
    void* result;
};

// Data of FRAME_MSG_CLASS_CREATE: a class answers with its base class, the flags of the base class's entry and
// the create param the base class gets. It may add bits to the new frame's style.
struct FrameMsgClassCreate {
    FrameId parentId;
    unsigned* style;
    uintptr_t createParam;
    FrameProc* baseProc;        // null on entry
    unsigned* baseFlags;        // 0 on entry
    uintptr_t* baseCreateParam; // the create param on entry
};

// Data of FRAME_MSG_RECT: the frame's place in its parent's client area (from its bottom-left) and that area's size.
struct FrameMsgRect {
    float x, y, width, height;
    float parentWidth, parentHeight;
};

// Data of FRAME_MSG_LAYOUT: the client size and the frame rectangle relative to the client's bottom-left (the
// padding shows as negative left and bottom).
struct FrameMsgLayout {
    float width, height;
    float left, bottom, right, top;
};

// Data of FRAME_MSG_MEASURE: the room inside the padding; the frame writes the size it wants, a zero component
// leaving that size to its form control and layout items.
struct FrameMsgMeasure {
    float width, height;
    float* size; // two floats, zero on entry
};

// Data of FRAME_MSG_BUILD_CONTENT: a named element of the frame (0: its own content) to draw into a layer, in
// client-local units. For FrameDefContentProc, data is an optional place for the model it makes.
struct FrameMsgBuildContent {
    unsigned element;
    unsigned param;
    MathRect rect;
    unsigned layer;
    void* data;
};

// Data of FRAME_MSG_BUILD_LAYERS: the layers to rebuild, the client size, and the client and frame rectangles in
// client-local units.
struct FrameMsgBuildLayers {
    unsigned invalid;
    float width, height;
    MathRect client;
    MathRect frame;
};

// Data of FRAME_MSG_RENDER_3D: the viewport is in fractions of the screen.
struct FrameMsgRender3d {
    float elapsed;
    float x0, y0, x1, y1;
};

// Data of FRAME_MSG_TICK; result is the render result block that a replay compares.
struct FrameMsgTick {
    float smoothed;
    float raw;
    void* result;
};

// Data of FRAME_MSG_UPDATE.
struct FrameMsgUpdate {
    float smoothed;
    float raw;
};

// Data of FRAME_MSG_PREPARE.
struct FrameMsgPrepare {
    float elapsed; // at most 1
};

// Data of FRAME_MSG_POSTED: what another thread handed over with EventPostMsg; data lives only during the message.
struct FrameMsgPosted {
    unsigned msgId;
    uintptr_t source;
    unsigned bytes;
    const void* data;
};

// Data of FRAME_MSG_IME_MODE_CHANGED.
struct FrameMsgImeModeChanged {
    unsigned previous;
    unsigned mode;
};

// Data of FRAME_MSG_HIT_TEST_FRAME (from the frame rectangle) and FRAME_MSG_HIT_TEST (from the client rectangle):
// the point and that rectangle's size. The frame may change the code: 0 missed, 1 inside, others its own parts.
struct FrameMsgHitTest {
    float x, y, width, height;
    unsigned* code;
};

// Data of FRAME_MSG_KEY_DOWN, FRAME_MSG_KEY_UP and FRAME_MSG_CHAR (the character in the low 16 bits of key). The
// second word of a release is the event's own, 0 when the frame system releases a held key itself.
struct FrameMsgKey {
    unsigned key;
    unsigned repeat;
    unsigned modifiers;
};

// Data of FRAME_MSG_IME_CANDIDATE_OPEN and FRAME_MSG_IME_CANDIDATE_CHANGE.
struct FrameMsgImeCandidate {
    uint32_t words[8];
    const void* rest; // the candidate data after the words
};

// Data of FRAME_MSG_IME_MODE.
struct FrameMsgImeMode {
    unsigned open; // the open flag, with the mode in the high 16 bits
    unsigned kind;
};

// Data of FRAME_MSG_IME_READING.
struct FrameMsgImeReading {
    uint32_t words[4];
    const void* reading;
};

// Data of FRAME_MSG_IME_CURSOR.
struct FrameMsgImeCursor {
    uint32_t words[3];
};

// Data of FRAME_MSG_IME_COMPOSITION; the text and attributes live only during the message.
struct FrameMsgImeComposition {
    uint32_t words[5];
    const char16_t* text;
    unsigned length;           // 16-bit units
    const uint8_t* attributes; // null without
    unsigned attributeBytes;
};

// Data of the mouse messages: button is the event's (the wheel's amount as a float for FRAME_MSG_MOUSE_WHEEL), x
// and y frame-local (client-normalized for frames that clip their children; the motion for
// FRAME_MSG_MOUSE_MOVE_RELATIVE). value is 1 when the frame is the one under the mouse.
struct FrameMouseMsg {
    uint32_t button;
    unsigned flags; // bit 0 double click, bit 1 from the gamepad pointer
    float x, y;
    unsigned value;
    unsigned buttonState; // the frame's held buttons after this message
    unsigned modifiers;
};

// Data of the drag messages. The source is told the accept word; a target gets its address and takes the item
// by writing a nonzero word there.
struct FrameDragMsg {
    float x, y; // frame-local
    unsigned dragWord;
    const void* data;
    unsigned accept;
    unsigned* acceptPtr; // to targets only
    unsigned modifiers;
    unsigned doubleClick;
};

// Data of FRAME_MSG_MOUSE_OVER_CHANGED.
struct FrameMsgMouseOverChanged {
    FrameId current;
    FrameId previous; // 0 when gone
};

// Data of the gamepad messages.
struct FrameMsgGamepadButton {
    unsigned gamepad;
    unsigned button;
};
struct FrameMsgGamepadAxis {
    unsigned gamepad;
    unsigned binding;
    float x, y;
};
struct FrameMsgGamepadAction {
    unsigned gamepad;
    unsigned action; // 1 confirm, 2 cancel, 3 to 6 the directions left, right, up, down
    unsigned reserved;
};
// FRAME_MSG_GAMEPAD_LANDING: the data is the pointer's point in the frame's coordinates.
constexpr float FRAME_GAMEPAD_NO_LANDING = 100000;
constexpr unsigned FRAME_GAMEPAD_LANDING_ANSWERED = 0x1;
struct FrameGamepadLanding {
    FrameId redirect; // 0: none
    float x, y;       // FRAME_GAMEPAD_NO_LANDING: none
    unsigned cancel;
    unsigned ancestorQuery; // set when an ancestor of the landing frame is asked
    unsigned flags;
};
struct FrameMsgGamepadFlick {
    float x, y; // the pointer in the frame's coordinates
    float dx, dy;
};
struct FrameMsgGamepadActive {
    int gamepad; // -1 for the keyboard and mouse
    unsigned active;
};
struct FrameMsgGamepadModifier {
    unsigned modifier;
    unsigned active;
};
