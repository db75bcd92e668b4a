/*
 * Turns Linux joystick devices into gamepad states. A device reports changes, not whole states, so
 * PollDevice applies the queued events to the Pad kept for that index, and GamepadFromRaw turns
 * the result into stick and trigger values and button bits. A device is opened when first asked
 * for and stays open until a read fails. With the test hooks, a scripted state can take its place.
 */
#include <fcntl.h>
#include <linux/joystick.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "Base/Os/Linux/OsInputLocal.h"
#include "Base/Rtl/Log.h"

using namespace IOsInput;

namespace {

// An open joystick device and the pad state its events have built so far.
struct Pad {
    int fd = -1;
    bool searched = false;
    RawPad raw = {};
    // Last values of the two pad axes. Each axis stands for two opposite buttons, so HatBits works
    // the bits out anew from these.
    int hatX = 0;
    int hatY = 0;
};

Pad s_pads[OS_INPUT_MAX_GAMEPADS];
#ifdef VANDREL_TEST_HOOKS
bool s_scripted[OS_INPUT_MAX_GAMEPADS];
RawPad s_script[OS_INPUT_MAX_GAMEPADS];
#endif

// Buttons of the common pad driver layout: A, B, X, Y, left and right shoulder, Back, Start, guide, stick presses.
constexpr uint32_t kButtonBits[] = {
    GAMEPAD_BUTTON_A,
    GAMEPAD_BUTTON_B,
    GAMEPAD_BUTTON_X,
    GAMEPAD_BUTTON_Y,
    GAMEPAD_BUTTON_LEFT_SHOULDER,
    GAMEPAD_BUTTON_RIGHT_SHOULDER,
    GAMEPAD_BUTTON_BACK,
    GAMEPAD_BUTTON_START,
    GAMEPAD_BUTTON_NONE,
    GAMEPAD_BUTTON_LEFT_STICK,
    GAMEPAD_BUTTON_RIGHT_STICK,
};

int16_t FlipAxis(int value) {
    // Negating -32768 gives 32768, which does not fit in 16 bits and is clamped to 32767.
    return (int16_t)std::clamp(-value, -32768, 32767);
}

uint8_t TriggerFromAxis(int value) {
    // Maps -32767..32767 to 0..255: a released trigger at -32767 gives 0 and the middle gives 127.
    // The division drops the fraction, so -32768 also gives 0.
    return (uint8_t)((value + 32767) * 255 / 65534);
}

void ApplyEvent(Pad* pad, const js_event& event) {
    // After opening, the driver sends the current state as events with this flag. Without it they
    // are applied like any other change.
    unsigned type = event.type & ~JS_EVENT_INIT;
    if (type == JS_EVENT_BUTTON) {
        if (event.number >= arrsize(kButtonBits) || kButtonBits[event.number] == GAMEPAD_BUTTON_NONE) return;
        // The table holds bit numbers, not masks.
        uint32_t bit = 1u << kButtonBits[event.number];
        pad->raw.buttons = event.value ? pad->raw.buttons | bit : pad->raw.buttons & ~bit;
        return;
    }
    if (type != JS_EVENT_AXIS) return;
    // Axes: left x, left y, left trigger, right x, right y, right trigger, pad x, pad y (y grows downward).
    switch (event.number) {
    case 0: pad->raw.thumb[0] = (int16_t)std::max<int>(event.value, -32768); break;
    case 1: pad->raw.thumb[1] = FlipAxis(event.value); break;
    case 2: pad->raw.trigger[0] = TriggerFromAxis(event.value); break;
    case 3: pad->raw.thumb[2] = (int16_t)std::max<int>(event.value, -32768); break;
    case 4: pad->raw.thumb[3] = FlipAxis(event.value); break;
    case 5: pad->raw.trigger[1] = TriggerFromAxis(event.value); break;
    case 6: pad->hatX = event.value; break;
    case 7: pad->hatY = event.value; break;
    default: break;
    }
}

uint32_t HatBits(const Pad& pad) {
    uint32_t bits = 0;
    if (pad.hatX < 0) bits |= 1u << GAMEPAD_BUTTON_PAD_LEFT;
    if (pad.hatX > 0) bits |= 1u << GAMEPAD_BUTTON_PAD_RIGHT;
    if (pad.hatY < 0) bits |= 1u << GAMEPAD_BUTTON_PAD_UP;
    if (pad.hatY > 0) bits |= 1u << GAMEPAD_BUTTON_PAD_DOWN;
    return bits;
}

// Reads what the device has queued; false when it is not there or has gone.
bool PollDevice(unsigned index, RawPad* raw) {
    Pad* pad = &s_pads[index];
    if (pad->fd < 0) {
        // A missing device is looked for once; a device change reopens it through a new search.
        if (pad->searched) return false;
        pad->searched = true;
        char path[32];
        snprintf(path, sizeof path, "/dev/input/js%u", index);
        pad->fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (pad->fd < 0) return false;
        // Nothing from an earlier device may stay pressed; the driver's first events fill in the
        // real state.
        pad->raw = {};
        pad->hatX = pad->hatY = 0;
    }
    js_event event;
    ssize_t bytes;
    while ((bytes = read(pad->fd, &event, sizeof event)) == (ssize_t)sizeof event)
        ApplyEvent(pad, event);
    // EAGAIN only means that the queue is empty. Other errors, such as ENODEV after unplugging,
    // close the device and clear searched, so the next call tries to open it again.
    if (bytes < 0 && errno != EAGAIN) {
        LogMsgA(LOG_TYPE_DEBUG, "OsInput: gamepad %u gone (errno %d)", index, errno);
        close(pad->fd);
        pad->fd = -1;
        pad->searched = false;
        return false;
    }
    *raw = pad->raw;
    // Added to the caller's copy only: in pad->raw the bits would stay set after release, since no
    // button event clears them.
    raw->buttons |= HatBits(*pad);
    return true;
}

} // namespace

void IOsInput::StickFromRaw(int rawX, int rawY, float* x, float* y) {
    // The half step makes the range even on both sides: 32767 gives exactly 1 and -32768 gives
    // exactly -1.
    float fx = ((float)rawX + 0.5f) / 32767.5f;
    float fy = ((float)rawY + 0.5f) / 32767.5f;
    float s = fx * fx + fy * fy;
    // 0.0576 is 0.24 squared, so a stick less than 0.24 from the centre counts as at rest. This
    // also keeps a length of zero out of the divisions below.
    if (-0.0576f < s && s < 0.0576f) {
        *x = 0.0f;
        *y = 0.0f;
        return;
    }
    float length = std::sqrt(s);
    // Stretches the lengths 0.24..1 to 0..1, so that movement starts at zero on the edge of the
    // dead zone: 0.62 gives 0.38 / 0.76 = 0.5. Longer diagonals are cut to 1 and keep their
    // direction.
    float magnitude = (std::min(length, 1.0f) - 0.24f) / 0.76f;
    *x = std::clamp(fx / length * magnitude, -1.0f, 1.0f);
    *y = std::clamp(fy / length * magnitude, -1.0f, 1.0f);
}

void IOsInput::GamepadFromRaw(const RawPad& raw, OsGamepadState* state) {
    StickFromRaw(raw.thumb[0], raw.thumb[1], &state->leftX, &state->leftY);
    StickFromRaw(raw.thumb[2], raw.thumb[3], &state->rightX, &state->rightY);
    state->leftTrigger = (float)raw.trigger[0] / 255.0f;
    state->rightTrigger = (float)raw.trigger[1] / 255.0f;
    state->buttons = raw.buttons & ~(1u << GAMEPAD_BUTTON_NONE);
    // The slightest pull, 1 of 255, already counts as a pressed button.
    if (raw.trigger[0]) state->buttons |= 1u << GAMEPAD_BUTTON_LEFT_TRIGGER;
    if (raw.trigger[1]) state->buttons |= 1u << GAMEPAD_BUTTON_RIGHT_TRIGGER;
}

#ifdef VANDREL_TEST_HOOKS
void IOsInput::GamepadScript(unsigned index, const RawPad* raw) {
    ASSERT(index < OS_INPUT_MAX_GAMEPADS);
    // A null raw ends the script and gives the index back to the device.
    s_scripted[index] = raw != nullptr;
    if (raw) s_script[index] = *raw;
}
#endif

unsigned OsInputGamepadGetType(unsigned index) {
    ASSERT(index < OS_INPUT_MAX_GAMEPADS);
    return 2;
}

// Returns 1 with the state filled in, or 0 with the state left as it was when there is no device.
int OsInputGamepadGetState(unsigned index, OsGamepadState* state) {
    ASSERT(index < OS_INPUT_MAX_GAMEPADS);
#ifdef VANDREL_TEST_HOOKS
    if (s_scripted[index]) {
        GamepadFromRaw(s_script[index], state);
        return 1;
    }
#endif
    RawPad raw;
    if (!PollDevice(index, &raw)) return 0;
    GamepadFromRaw(raw, state);
    return 1;
}
