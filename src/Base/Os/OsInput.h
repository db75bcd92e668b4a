// The OS input layer: window messages become the program's input records through one queue between the window
// procedures and the event system; keyboard state, mouse capture and gamepads. UI thread only.
#pragma once
#include <cstdint>

// The queued window message: window (X11 window id or headless window id), message id, parameters, time (0
// when built by OsInputPostRaw).
struct OsInputMsg {
    uint32_t window;
    uint32_t message;
    uint32_t wParam;
    uint32_t lParam;
    uint32_t time;
};

// A translation writes only the fields its type uses.
struct OsInputEvent {
    uint32_t type;
    int32_t x;
    int32_t y;
    uint32_t code;
    uint32_t flags;
    void* payload; // input-method records only
};

enum : uint32_t {
    OS_INPUT_CHAR = 0,
    OS_INPUT_DEVICE_CHANGE = 1,
    OS_INPUT_NOTIFY_0 = 2,
    OS_INPUT_NOTIFY_1 = 3,
    OS_INPUT_DPI_CHANGED = 4,
    OS_INPUT_IME_CHAR = 8,
    OS_INPUT_KEY_DOWN = 14,
    OS_INPUT_KEY_UP = 15,
    OS_INPUT_FOCUS_LOST = 16,
    OS_INPUT_MOUSE_DELTA = 17,
    OS_INPUT_BUTTON_DOWN = 18,
    OS_INPUT_MOUSE_LEAVE = 19,
    OS_INPUT_MOUSE_MOVE = 20,
    OS_INPUT_BUTTON_UP = 21,
    OS_INPUT_CAPTURE_LOST = 22,
    OS_INPUT_WHEEL = 23,
    OS_INPUT_WINDOW_MOVE = 24,
    OS_INPUT_PLATFORM_NOTICE = 25,
    OS_INPUT_APP_ACTIVATE = 26,
    OS_INPUT_ACTIVATE = 27,
    OS_INPUT_FOCUS_GAINED = 28,
    OS_INPUT_WINDOW_SIZE = 29,
    OS_INPUT_TIMER = 30,
    // Touches come only from registered input handlers: x, y the client position, code the touch id.
    OS_INPUT_TOUCH_CANCEL = 31,
    OS_INPUT_TOUCH_DOWN = 32,
    OS_INPUT_TOUCH_MOVE = 33,
    OS_INPUT_TOUCH_UP = 34,
};

// Private messages of the program's windows.
enum : uint32_t {
    OS_INPUT_MSG_NOTIFY_0 = 0x8000,
    OS_INPUT_MSG_NOTIFY_1 = 0x8001,
    OS_INPUT_MSG_IME_CHAR = 0x8003,
    OS_INPUT_MSG_MOUSE_DELTA = 0x800B, // second parameter (y << 16) | (x & 0xFFFF), pixels
};

constexpr uint32_t OS_INPUT_REPEAT = 0x4000; // flags of a repeated key or character
constexpr uint32_t OS_INPUT_DOUBLE_CLICK = 1;

// Buttons: 0 left, 1 middle, 2 right, 3 and 4 the X buttons.
enum : uint32_t {
    OS_BUTTON_LEFT = 0,
    OS_BUTTON_MIDDLE = 1,
    OS_BUTTON_RIGHT = 2,
    OS_BUTTON_X1 = 3,
    OS_BUTTON_X2 = 4,
};

// Key codes 0 to 116; KEYS is their count.
enum : unsigned {
    OS_KEY_ALT = 0,
    OS_KEY_CTRL = 1,
    OS_KEY_SHIFT = 2,
    OS_KEY_CAPS_LOCK = 5,
    OS_KEY_PRINT_SCREEN = 16,
    OS_KEY_BACKSPACE = 18,
    OS_KEY_ENTER = 20,
    OS_KEY_SPACE = 21,
    OS_KEY_TAB = 22,
    OS_KEY_END = 23,
    OS_KEY_HOME = 24,
    OS_KEY_PAGE_DOWN = 26,
    OS_KEY_PAGE_UP = 27,
    OS_KEY_DOWN = 28,
    OS_KEY_LEFT = 29,
    OS_KEY_RIGHT = 30,
    OS_KEY_UP = 31,
    OS_KEY_F4 = 35,
    OS_KEY_UNKNOWN = 116,
    KEYS = 117,
};

// Platform glue (such as a store overlay) that delivers input of its own and may offer an on-screen keyboard.
class OsInputHandler {
public:
    typedef void (*VisitProc)(const OsInputEvent* event, void* data);
    virtual void Visit(VisitProc proc, void* data) = 0;
    virtual bool SupportsOsk() = 0;
    virtual int ShowOsk(const float rect[4]) = 0;
    virtual void HideOsk() = 0;

protected:
    ~OsInputHandler() = default;
};

constexpr unsigned OS_INPUT_MAX_GAMEPADS = 4;

// Sticks -1..1 after the dead zone, triggers 0..1, buttons bit n = button n (bit 0 never set).
struct OsGamepadState {
    float leftX;
    float leftY;
    float rightX;
    float rightY;
    float leftTrigger;
    float rightTrigger;
    uint32_t buttons;
};

enum : uint32_t {
    GAMEPAD_BUTTON_NONE = 0,
    GAMEPAD_BUTTON_A = 1,
    GAMEPAD_BUTTON_B = 2,
    GAMEPAD_BUTTON_X = 3,
    GAMEPAD_BUTTON_Y = 4,
    GAMEPAD_BUTTON_START = 5,
    GAMEPAD_BUTTON_BACK = 6,
    GAMEPAD_BUTTON_LEFT_SHOULDER = 7,
    GAMEPAD_BUTTON_RIGHT_SHOULDER = 8,
    GAMEPAD_BUTTON_LEFT_TRIGGER = 9,
    GAMEPAD_BUTTON_RIGHT_TRIGGER = 10,
    GAMEPAD_BUTTON_LEFT_STICK = 11,
    GAMEPAD_BUTTON_RIGHT_STICK = 12,
    GAMEPAD_BUTTON_PAD_DOWN = 13,
    GAMEPAD_BUTTON_PAD_LEFT = 14,
    GAMEPAD_BUTTON_PAD_UP = 15,
    GAMEPAD_BUTTON_PAD_RIGHT = 16,
};

// Equal priorities keep registration order.
void OsInputHandlerAdd(OsInputHandler* handler, unsigned priority);
void OsInputHandlerRemove(OsInputHandler* handler);
void OsInputHandlersVisit(OsInputHandler::VisitProc proc, void* data);
int OsInputOskShow(const float rect[4]);
void OsInputOskHide();

// One step of the message loop: 0 when no message was pending.
int OsInputPumpMessage(bool* quit);
// Non-zero: the input-method layer consumed the message and the window procedure must not pass it on.
int OsInputPostRaw(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam);
int OsInputQueueAdd(const OsInputMsg& msg);
int OsInputQueueGet(OsInputEvent* osMsg);
// Once per presented frame: drops read records and records unread for three flips; may destroy the window.
void OsInputQueueFlip(uint32_t window);
bool OsInputTranslate(const OsInputMsg& input, OsInputEvent* event);

void OsInputRegisterRawMouse();
int OsInputCaptureMouse();
// Whether the button (OS_BUTTON_) is held now, as the pointer has it rather than the messages taken so far.
bool OsInputIsButtonDownAsync(unsigned button);
void OsInputReleaseMouse();
// Rectangle {left, top, right, bottom} in screen coordinates.
int OsInputClipToClient(int32_t rect[4]);

bool OsInputIsKeyDown(unsigned key);
bool OsInputIsKeyDownAsync(unsigned key);
bool OsInputIsKeyToggled(unsigned key);
char16_t OsInputKeyToChar(unsigned key);
// The virtual key of a set-1 scan code on the US layout, for the window layers that build key messages.
uint32_t OsInputScanToVirtualKey(uint32_t scan);
// Post Page Down or Page Up into the program's own input queue.
void OsInputPressPageDown();
void OsInputPressPageUp();
// The same keys for the input-method windows the program draws itself.
void OsInputSendPageDown();
void OsInputSendPageUp();
void OsInputEditSetText(const char16_t* text, unsigned chars);
void OsInputEditSetRect(int left, int top, int right, int bottom);
void OsInputEditSetSelection(int caret, int from, int to);

// 2 when gamepads can be read, else 1.
unsigned OsInputGamepadGetType(unsigned index);
int OsInputGamepadGetState(unsigned index, OsGamepadState* state);
