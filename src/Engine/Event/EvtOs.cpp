/*
 * Turns operating-system input records into engine events and keeps the input state that other
 * code queries. EventOsPump drains messages, queued records, gamepads and input handlers in that
 * order, and EventOsTranslate updates s_osState while it queues the matching events. s_asyncState
 * changes later, when EventStateUpdate is given an event's id and payload, so key, button, DPI and
 * size queries follow the event stream and not the device. The input-method getters and
 * EventCaptureMouse work on s_osState instead. Payloads built here are little-endian 32-bit words,
 * with floats stored as their bit patterns.
 */
#include <bit>
#include <cmath>

#include "Base/Os/Linux/Ime/Ime.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtLocal.h"

using namespace IEvt;

namespace {

constexpr unsigned BUTTONS = 5;
constexpr unsigned TOUCHES = 32;
constexpr uint32_t MOUSE_MOVE_WORD = 5; // first word of both motion events

// What the OS has reported so far; only the converter reads it.
struct OsState {
    // One bit per key code, rounded up to whole words: 33 codes would need (33 + 31) / 32 = 2
    // words.
    uint32_t keys[(KEYS + 31) / 32];
    uint32_t modifiers; // 1 Alt, 2 Ctrl, 4 Shift
    uint32_t buttons;
    // A subset of buttons: EventCaptureMouse sets a bit only for a held button, and ButtonUp and
    // CaptureLost clear it along with the button. Nonzero means that motion is reported as
    // relative.
    uint32_t captureMask; // buttons whose press began relative motion
    float x;              // the last position, as a fraction of the client area
    float y;
    // Both stay 0 until a window-size record arrives; NormalX and NormalY then return 0 instead of
    // dividing.
    uint32_t width;
    uint32_t height;
    uint32_t touches;
    // Unlike the rest, these two are also read and written from outside the converter, through
    // EventGetImeMode, EventGetImeKind and EventSetImeMode.
    uint32_t imeMode;
    uint32_t imeKind;
    OsGamepadState pads[OS_INPUT_MAX_GAMEPADS];
    bool connected[OS_INPUT_MAX_GAMEPADS];
};
OsState s_osState;

// What the events dispatched so far say, live or replayed.
struct AsyncState {
    // Same layout as in OsState, but moved only by key events, so a press the OS has already
    // reported shows here only after its event.
    uint32_t keys[(KEYS + 31) / 32];
    uint32_t modifiers;
    float x;
    float y;
    uint32_t buttonState;
    uint32_t size[2];
    uint32_t dpi[2];
};
AsyncState s_asyncState;

bool TestBit(const uint32_t* bits, unsigned n) {
    return (bits[n / 32] >> (n % 32)) & 1;
}
// Key 37, for example, is bit 5 of word 1. The caller must have checked n against the size of the
// array.
void SetBit(uint32_t* bits, unsigned n, bool on) {
    uint32_t mask = 1u << (n % 32);
    bits[n / 32] = on ? bits[n / 32] | mask : bits[n / 32] & ~mask;
}

// Keeps the exact bit pattern: 1.0f becomes 0x3F800000, and EventStateUpdate gets the identical
// float back with the reverse cast.
uint32_t Word(float value) {
    return std::bit_cast<uint32_t>(value);
}

// Appends an event whose payload is the words, then the extra bytes.
template <unsigned N>
void Queue(EvtQueue* queue, unsigned id, const uint32_t (&words)[N], unsigned extraBytes = 0,
           const void* extra = nullptr) {
    // N is deduced from the braced list at the call, so a word added there lengthens the payload
    // by 4 bytes. The offsets read in EventStateUpdate must keep matching those lists.
    uint8_t payload[N * 4];
    for (unsigned i = 0; i < N; ++i)
        WriteLe32(payload + 4 * i, words[i]);
    QueueAppendDefault(queue, id, sizeof payload, payload, extraBytes, extra);
}
// An array cannot have zero elements, so events without a payload need their own overload.
void Queue(EvtQueue* queue, unsigned id) {
    QueueAppendDefault(queue, id, 0, nullptr, 0, nullptr);
}

// With a width of 800, pixel 400 gives 0.5.
float NormalX(int32_t px) {
    return s_osState.width ? (float)px / (float)s_osState.width : 0;
}
// Flips the axis so that the bottom row is 0. With a height of 600, py 599 gives 1 - 600/600 = 0
// and py 0 gives 1 - 1/600, just below 1.
float NormalY(int32_t py) {
    return s_osState.height ? 1 - (float)(py + 1) / (float)s_osState.height : 0;
}

void KeyDown(EvtQueue* queue, unsigned key, uint32_t repeat) {
    SetBit(s_osState.keys, key, true);
    // Key codes up to OS_KEY_SHIFT double as bit numbers in modifiers, so key 1 sets the value 2.
    // This comes before the event, which therefore already counts the modifier being pressed.
    if (key <= OS_KEY_SHIFT) s_osState.modifiers |= 1u << key;
    Queue(queue, EVENT_KEY_DOWN, {key, repeat, s_osState.modifiers});
}

// A release without a recorded press is dropped. That also covers a late release of a key that
// ReleaseAllKeys has already let go.
void KeyUp(EvtQueue* queue, unsigned key, uint32_t word) {
    if (!TestBit(s_osState.keys, key)) {
        // The OS reports only the release of Print Screen.
        if (key != OS_KEY_PRINT_SCREEN) return;
        // Queues the press first, so that the release below has a partner as with other keys.
        KeyDown(queue, key, 0);
    }
    SetBit(s_osState.keys, key, false);
    if (key <= OS_KEY_SHIFT) s_osState.modifiers &= ~(1u << key);
    Queue(queue, EVENT_KEY_UP, {key, word, s_osState.modifiers});
}

// Runs when the window is deactivated, because later releases may go to another window. The events
// carry modifiers 0, even while further keys still wait for their own release in the loop.
void ReleaseAllKeys(EvtQueue* queue) {
    for (unsigned key = 0; key < KEYS; ++key)
        if (TestBit(s_osState.keys, key)) Queue(queue, EVENT_KEY_UP, {key, 0u, 0u});
    MemZero(s_osState.keys, sizeof s_osState.keys);
    s_osState.modifiers = 0;
}

// The shared layout of mouse events: x, y and the button mask lie at byte offsets 8, 12 and 16,
// where EventStateUpdate reads them. The mask is taken from s_osState at the time of the call, so
// callers change it first.
void MouseEvent(EvtQueue* queue, unsigned id, uint32_t first, uint32_t second, float x, float y) {
    Queue(queue, id, {first, second, Word(x), Word(y), s_osState.buttons, s_osState.modifiers});
}

// Scales a distance and not a position, so y is negated without the one-row offset of NormalY. At
// 800 by 600, a delta of 8 right and 6 down becomes 0.01 and -0.01.
void Relative(EvtQueue* queue, int32_t dx, int32_t dy) {
    float x = s_osState.width ? (float)dx / (float)s_osState.width : 0;
    float y = s_osState.height ? -(float)dy / (float)s_osState.height : 0;
    MouseEvent(queue, EVENT_MOUSE_MOVE_RELATIVE, MOUSE_MOVE_WORD, 0, x, y);
}

void Motion(EvtQueue* queue, int32_t px, int32_t py) {
    if (s_osState.captureMask) {
        Relative(queue, px, py);
        return;
    }
    float x = NormalX(px);
    float y = NormalY(py);
    // Compared after the conversion, so a repeated report of the same pixel queues nothing.
    if (x == s_osState.x && y == s_osState.y) return;
    s_osState.x = x;
    s_osState.y = y;
    MouseEvent(queue, EVENT_MOUSE_MOVE, MOUSE_MOVE_WORD, 0, x, y);
}

void ButtonDown(EvtQueue* queue, unsigned button, uint32_t doubleClick, int32_t px, int32_t py) {
    // A second press of a held button is ignored, which keeps presses and releases paired.
    if (s_osState.buttons & (1u << button)) return;
    float x = INFINITY; // no position while motion is relative
    if (!s_osState.captureMask) {
        s_osState.x = x = NormalX(px);
        s_osState.y = NormalY(py);
    }
    s_osState.buttons |= 1u << button;
    MouseEvent(queue, EVENT_MOUSE_DOWN, button, doubleClick, x, s_osState.y);
}

// Relative motion ends when the last captured button goes up: with captureMask 0b101, releasing
// button 0 leaves 0b100, and the mouse stays captured until button 2 is released too. The release
// of a captured button reports the saved position and ignores px and py.
void ButtonUp(EvtQueue* queue, unsigned button, int32_t px, int32_t py) {
    uint32_t bit = 1u << button;
    if (!(s_osState.buttons & bit)) return;
    if (s_osState.captureMask & bit) {
        s_osState.captureMask &= ~bit;
        if (!s_osState.captureMask) {
            OsInputReleaseMouse();
            // The word is 1 for the end of a capture, where EventCaptureMouse posts 0 for its
            // start. It is queued ahead of the button's own release.
            Queue(queue, EVENT_MOUSE_CAPTURE, {1u});
        }
    } else {
        s_osState.x = NormalX(px);
        s_osState.y = NormalY(py);
    }
    s_osState.buttons &= ~bit;
    MouseEvent(queue, EVENT_MOUSE_UP, button, 0, s_osState.x, s_osState.y);
}

// A lost capture counts as the release of the held buttons, whether or not they had begun relative
// motion.
void CaptureLost(EvtQueue* queue) {
    if (s_osState.captureMask) {
        OsInputReleaseMouse();
        s_osState.captureMask = 0;
        Queue(queue, EVENT_MOUSE_CAPTURE, {1u});
    }
    // The mask is cleared up front and the releases carry 0 buttons, so none of them claims that
    // another button is still down.
    uint32_t held = s_osState.buttons;
    s_osState.buttons = 0;
    for (unsigned button = 0; button < BUTTONS; ++button)
        if (held & (1u << button))
            Queue(queue, EVENT_MOUSE_UP, {button, 0u, Word(s_osState.x), Word(s_osState.y), 0u, s_osState.modifiers});
}

void Touch(EvtQueue* queue, const OsInputEvent* record) {
    float x = NormalX(record->x);
    float y = NormalY(record->y);
    if (record->type == OS_INPUT_TOUCH_CANCEL) {
        // Read before the mask is cleared, since it decides whether the left button pressed on
        // behalf of touch 0 must be released as well.
        bool primary = s_osState.touches & 1;
        for (unsigned id = 0; id < TOUCHES; ++id)
            if (s_osState.touches & (1u << id)) Queue(queue, EVENT_TOUCH_UP, {id, Word(x), Word(y), 0u, 0u});
        s_osState.touches = 0;
        if (primary) ButtonUp(queue, OS_BUTTON_LEFT, record->x, record->y);
        return;
    }
    unsigned id = record->code;
    // Must come before the shift below, which is undefined for a count of 32 or more.
    if (id >= TOUCHES) {
        LogMsgA(LOG_TYPE_DEBUG, "Event: touch %u of an input handler dropped", id);
        return;
    }
    uint32_t bit = 1u << id;
    switch (record->type) {
    case OS_INPUT_TOUCH_DOWN:
        // A repeated down returns here, so it cannot press the mouse button either.
        if (s_osState.touches & bit) return;
        s_osState.touches |= bit;
        Queue(queue, EVENT_TOUCH_DOWN, {id, Word(x), Word(y), record->flags, s_osState.touches});
        break;
    case OS_INPUT_TOUCH_MOVE: Queue(queue, EVENT_TOUCH_MOVE, {id, Word(x), Word(y), 0u, s_osState.touches}); break;
    // Only a touch-up gets here: EventOsTranslate passes on four touch types, and the other three
    // are handled above.
    default:
        if (!(s_osState.touches & bit)) return;
        s_osState.touches &= ~bit;
        Queue(queue, EVENT_TOUCH_UP, {id, Word(x), Word(y), 0u, s_osState.touches});
        break;
    }
    // The first finger also drives the mouse.
    if (id) return;
    // On a touch-down the motion precedes the button, so the pointer is already at the finger when
    // the press arrives.
    if (record->type != OS_INPUT_TOUCH_UP) Motion(queue, record->x, record->y);
    if (record->type == OS_INPUT_TOUCH_DOWN) ButtonDown(queue, OS_BUTTON_LEFT, 0, record->x, record->y);
    if (record->type == OS_INPUT_TOUCH_UP) ButtonUp(queue, OS_BUTTON_LEFT, record->x, record->y);
}

// An input-method block: its header words, a byte count read from them, then that many bytes. The event carries
// the words (and for a composition one more, the byte count), then the bytes. The block is freed either way.
void ImeBlock(EvtQueue* queue, unsigned id, const OsInputEvent* record, unsigned headerWords, bool appendCount) {
    uint8_t* block = (uint8_t*)record->payload;
    if (!block) {
        LogMsgA(LOG_TYPE_ERROR, "Event: input-method record %u without its data dropped", record->type);
        return;
    }
    // The last header word is a byte count, and with appendCount the word before it is added. If a
    // three-word header ends in 6 and 10, bytes is 16 and the event holds 12 header bytes, 4 for
    // the appended count and 16 of data, 32 in total. The sum is 64 bits wide so that two large
    // counts cannot wrap.
    uint64_t bytes = ReadLe32(block + 4 * (headerWords - 1));
    if (appendCount) bytes += ReadLe32(block + 4 * (headerWords - 2));
    uint64_t total = 4 * (headerWords + appendCount) + bytes;
    // Two separate limits: the block must hold as much as its counts claim, and the event with its
    // appended word must fit in 0xFFFF bytes.
    if (4 * headerWords + bytes > MemSize(block) || total > 0xFFFF) {
        LogMsgA(LOG_TYPE_ERROR, "Event: input-method record %u of %llu bytes dropped", record->type,
                (unsigned long long)total);
        MemFree(block);
        return;
    }
    // Sized for IME_RECORD_HEADER_WORDS words and one appended count; callers must not pass a
    // longer header.
    uint8_t header[4 * (IME_RECORD_HEADER_WORDS + 1)];
    MemCopy(header, block, 4 * headerWords);
    if (appendCount) WriteLe32(header + 4 * headerWords, (uint32_t)bytes);
    unsigned headerBytes = 4 * (headerWords + appendCount);
    QueueAppendDefault(queue, id, headerBytes, header, (unsigned)bytes, block + 4 * headerWords);
    MemFree(block);
}

// Reports only what differs from the last poll. Axis 0 is the left stick, 1 the right stick, 2 and
// 3 are the triggers, whose second value is 0.
void GamepadCompare(EvtQueue* queue, unsigned index, const OsGamepadState& now) {
    OsGamepadState& was = s_osState.pads[index];
    if (now.leftX != was.leftX || now.leftY != was.leftY)
        Queue(queue, EVENT_GAMEPAD_AXIS, {index, 0u, Word(now.leftX), Word(now.leftY)});
    if (now.rightX != was.rightX || now.rightY != was.rightY)
        Queue(queue, EVENT_GAMEPAD_AXIS, {index, 1u, Word(now.rightX), Word(now.rightY)});
    if (now.leftTrigger != was.leftTrigger)
        Queue(queue, EVENT_GAMEPAD_AXIS, {index, 2u, Word(now.leftTrigger), Word(0.0f)});
    if (now.rightTrigger != was.rightTrigger)
        Queue(queue, EVENT_GAMEPAD_AXIS, {index, 3u, Word(now.rightTrigger), Word(0.0f)});
    // The XOR keeps the bits that changed: from 0b0110 to 0b0011 it gives 0b0101, so button 0 goes
    // down and button 2 goes up.
    uint32_t changed = now.buttons ^ was.buttons;
    for (unsigned bit = 0; bit < 32; ++bit)
        if (changed & (1u << bit))
            Queue(queue, (now.buttons >> bit) & 1 ? EVENT_GAMEPAD_BUTTON_DOWN : EVENT_GAMEPAD_BUTTON_UP, {index, bit});
    was = now;
}

void GamepadPoll(EvtQueue* queue) {
    for (unsigned index = 0; index < OS_INPUT_MAX_GAMEPADS; ++index) {
        OsGamepadState state = {};
        if (OsInputGamepadGetState(index, &state)) {
            if (!s_osState.connected[index]) {
                // Starting from a neutral state lets the compare below report buttons already held
                // when the pad appears, after its connected event.
                s_osState.pads[index] = {};
                Queue(queue, EVENT_GAMEPAD_CONNECTED, {index});
                s_osState.connected[index] = true;
            }
            GamepadCompare(queue, index, state);
        } else {
            // An unplugged pad lets go of its buttons and sticks first.
            GamepadCompare(queue, index, {});
            // For a slot that stays empty, the compare above finds two zeroed states and this test
            // fails, so nothing is queued.
            if (s_osState.connected[index]) {
                Queue(queue, EVENT_GAMEPAD_DISCONNECTED, {index});
                s_osState.connected[index] = false;
            }
        }
    }
}

void TranslateFromHandler(const OsInputEvent* record, void* queue) {
    EventOsTranslate(record, (EvtQueue*)queue);
}

} // namespace

void IEvt::OsInit() {
    OsWindowQuitSignalsInstall();
}

#ifdef VANDREL_TEST_HOOKS
void IEvt::OsResetForTest() {
    s_osState = {};
    s_asyncState = {};
}
#endif

// The quit event goes in last, behind the input gathered in the same call, and only once even if a
// message and a signal both ask for it.
void EventOsPump(EvtQueue* queue) {
    bool quit = false;
    while (OsInputPumpMessage(&quit) && !quit) {
    }
    OsInputEvent record = {};
    while (OsInputQueueGet(&record)) {
        EventOsTranslate(&record, queue);
        // Cleared so that fields the next record leaves unset do not keep values from this one.
        record = {};
    }
    GamepadPoll(queue);
    OsInputHandlersVisit(TranslateFromHandler, queue);
    if (int signal = OsWindowQuitSignalTake()) {
        LogMsgA(LOG_TYPE_DEBUG, "Quit requested by signal %d", signal);
        quit = true;
    }
    if (quit) Queue(queue, EVENT_QUIT);
}

// What x, y, code and flags mean depends on the record type. Signed coordinates travel as their
// raw 32 bits, so a window at x = -1 is sent as 0xFFFFFFFF.
void EventOsTranslate(const OsInputEvent* record, EvtQueue* queue) {
    const uint32_t a = (uint32_t)record->x;
    const uint32_t b = (uint32_t)record->y;
    const uint32_t c = record->code;
    const uint32_t d = record->flags;
    switch (record->type) {
    case OS_INPUT_CHAR: Queue(queue, EVENT_CHAR, {c, d, s_osState.modifiers}); return;
    case OS_INPUT_NOTIFY_0: Queue(queue, EVENT_GR_DRIVER_ERROR); return;
    case OS_INPUT_NOTIFY_1: Queue(queue, EVENT_GR_DEVICE_RESET); return;
    case OS_INPUT_DPI_CHANGED: Queue(queue, EVENT_DPI_CHANGED, {a, b}); return;
    case IME_INPUT_CANDIDATES_OPENED:
        ImeBlock(queue, EVENT_IME_CANDIDATE_OPEN, record, IME_RECORD_HEADER_WORDS, false);
        return;
    case IME_INPUT_CANDIDATES_CHANGED:
        ImeBlock(queue, EVENT_IME_CANDIDATE_CHANGE, record, IME_RECORD_HEADER_WORDS, false);
        return;
    case IME_INPUT_CANDIDATES_CLOSED: Queue(queue, EVENT_IME_CANDIDATE_CLOSE); return;
    case OS_INPUT_IME_CHAR: Queue(queue, EVENT_IME_CHAR, {c, d, s_osState.modifiers}); return;
    case IME_INPUT_STATE:
        s_osState.imeMode = c;
        s_osState.imeKind = d;
        Queue(queue, EVENT_IME_MODE, {a, c, d});
        return;
    case IME_INPUT_READING: ImeBlock(queue, EVENT_IME_READING, record, IME_READING_HEADER_WORDS, false); return;
    case IME_INPUT_READING_CLOSED: Queue(queue, EVENT_IME_READING_CLOSE); return;
    case IME_INPUT_SELECTION: Queue(queue, EVENT_IME_CURSOR, {a, c, d}); return;
    case IME_INPUT_COMPOSITION: ImeBlock(queue, EVENT_IME_COMPOSITION, record, IME_RECORD_HEADER_WORDS, true); return;
    case OS_INPUT_KEY_DOWN:
    case OS_INPUT_KEY_UP:
        // KeyDown and KeyUp use the code as a bit index into the key array, so it has to be in
        // range before they are called.
        if (c >= KEYS) {
            LogMsgA(LOG_TYPE_DEBUG, "Event: unknown key code %u dropped", c);
            return;
        }
        if (record->type == OS_INPUT_KEY_DOWN)
            KeyDown(queue, c, d);
        else
            KeyUp(queue, c, d);
        return;
    case OS_INPUT_FOCUS_LOST: Queue(queue, EVENT_FOCUS_LOST); return;
    case OS_INPUT_MOUSE_DELTA: Relative(queue, record->x, record->y); return;
    case OS_INPUT_BUTTON_DOWN:
    case OS_INPUT_BUTTON_UP:
        if (c >= BUTTONS) {
            LogMsgA(LOG_TYPE_DEBUG, "Event: unknown mouse button %u dropped", c);
            return;
        }
        if (record->type == OS_INPUT_BUTTON_DOWN)
            ButtonDown(queue, c, d, record->x, record->y);
        else
            ButtonUp(queue, c, record->x, record->y);
        return;
    case OS_INPUT_MOUSE_LEAVE: Queue(queue, EVENT_MOUSE_LEAVE); return;
    case OS_INPUT_MOUSE_MOVE: Motion(queue, record->x, record->y); return;
    case OS_INPUT_CAPTURE_LOST: CaptureLost(queue); return;
    case OS_INPUT_WHEEL:
        // Dropped during relative motion, which leaves the saved position as it was.
        if (s_osState.captureMask) return;
        s_osState.x = NormalX(record->x);
        s_osState.y = NormalY(record->y);
        // The amount is a signed number inside the unsigned code: 0xFFFFFFFF becomes -1.0f before
        // its bits are sent.
        MouseEvent(queue, EVENT_MOUSE_WHEEL, Word((float)(int32_t)c), 0, s_osState.x, s_osState.y);
        return;
    case OS_INPUT_WINDOW_MOVE: Queue(queue, EVENT_WINDOW_MOVE, {a, b}); return;
    case OS_INPUT_PLATFORM_NOTICE: Queue(queue, EVENT_PLATFORM_NOTICE); return;
    case OS_INPUT_APP_ACTIVATE: Queue(queue, EVENT_APP_ACTIVATE, {c ? 1u : 0u}); return;
    case OS_INPUT_ACTIVATE:
        if (!c) ReleaseAllKeys(queue);
        return;
    case OS_INPUT_FOCUS_GAINED: Queue(queue, EVENT_FOCUS_GAINED); return;
    case OS_INPUT_WINDOW_SIZE:
        // Takes effect at once, so positions in records translated after this one are scaled by
        // the new size.
        s_osState.width = a;
        s_osState.height = b;
        Queue(queue, EVENT_WINDOW_SIZE, {a, b});
        return;
    case OS_INPUT_TOUCH_CANCEL:
    case OS_INPUT_TOUCH_DOWN:
    case OS_INPUT_TOUCH_MOVE:
    case OS_INPUT_TOUCH_UP: Touch(queue, record); return;
    case OS_INPUT_DEVICE_CHANGE:
    case OS_INPUT_TIMER: return;
    default: LogMsgA(LOG_TYPE_DEBUG, "Event: input record of type %u dropped", record->type); return;
    }
}

// A replay may come from a damaged record file: payloads too short for their event change nothing.
void EventStateUpdate(unsigned id, unsigned bytes, const void* payload) {
    const uint8_t* data = (const uint8_t*)payload;
    switch (id) {
    case EVENT_DPI_CHANGED:
        if (bytes < 8) return;
        s_asyncState.dpi[0] = ReadLe32(data);
        s_asyncState.dpi[1] = ReadLe32(data + 4);
        return;
    case EVENT_KEY_DOWN:
    case EVENT_KEY_UP: {
        if (bytes < 12) return;
        unsigned key = ReadLe32(data);
        // An unknown key loses only its bit; the modifiers in the event still count.
        if (key < KEYS) SetBit(s_asyncState.keys, key, id == EVENT_KEY_DOWN);
        s_asyncState.modifiers = ReadLe32(data + 8);
        return;
    }
    case EVENT_MOUSE_DOWN:
    case EVENT_MOUSE_MOVE:
    case EVENT_MOUSE_UP:
    case EVENT_MOUSE_WHEEL:
        // 20 bytes reach to the end of the button mask, and the modifiers behind it are not
        // needed. Relative motion is not among these cases, so its deltas never replace the
        // position.
        if (bytes < 20) return;
        s_asyncState.x = std::bit_cast<float>(ReadLe32(data + 8));
        s_asyncState.y = std::bit_cast<float>(ReadLe32(data + 12));
        s_asyncState.buttonState = ReadLe32(data + 16);
        return;
    case EVENT_WINDOW_SIZE:
        if (bytes < 8) return;
        s_asyncState.size[0] = ReadLe32(data);
        s_asyncState.size[1] = ReadLe32(data + 4);
        return;
    default: return;
    }
}

int EventIsKeyDown(unsigned key) {
    ASSERT(key < KEYS);
    return TestBit(s_asyncState.keys, key);
}

int EventIsButtonDown(unsigned button) {
    ASSERT(button < BUTTONS);
    return (s_asyncState.buttonState >> button) & 1;
}

int EventIsKeyToggled(unsigned key) {
    ASSERT(key < KEYS);
    // Asks the OS directly, so the answer is not tied to the event stream as EventIsKeyDown is.
    return OsInputIsKeyToggled(key);
}

void EventGetDpi(unsigned pair[2]) {
    pair[0] = s_asyncState.dpi[0];
    pair[1] = s_asyncState.dpi[1];
}

void EventGetWindowSize(unsigned pair[2]) {
    pair[0] = s_asyncState.size[0];
    pair[1] = s_asyncState.size[1];
}

unsigned EventGetImeMode() {
    return s_osState.imeMode;
}

unsigned EventGetImeKind() {
    return s_osState.imeKind;
}

// Expects the word layout of the EVENT_IME_MODE payload, where mode and kind are the second and
// third words.
void EventSetImeMode(const void* record) {
    s_osState.imeMode = ReadLe32((const uint8_t*)record + 4);
    s_osState.imeKind = ReadLe32((const uint8_t*)record + 8);
}

void EventCaptureMouse(unsigned button) {
    EvtContext* context = (EvtContext*)PropGet(PROP_SLOT_EVENT);
    ASSERT(context);
    if (context->flags & EVENT_CTX_PLAYBACK) return;
    ASSERT(s_asyncState.buttonState);
    ASSERT(button < BUTTONS);
    uint32_t bit = 1u << button;
    // Events can lag behind the device: s_asyncState may still show the button down after
    // s_osState has seen its release. A capture begun then would set a bit that ButtonUp no longer
    // clears.
    if (!(s_osState.buttons & bit)) return;
    if (!OsInputCaptureMouse()) return;
    if (s_osState.captureMask & bit) return;
    s_osState.captureMask |= bit;
    // Only the first captured button announces the capture, to match the single end event from
    // ButtonUp or CaptureLost.
    if (s_osState.captureMask == bit) Queue(&context->posted, EVENT_MOUSE_CAPTURE, {0u});
}
