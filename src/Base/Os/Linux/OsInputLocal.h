#pragma once
#include <cstdint>

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Array.h"

namespace IOsInput {

constexpr uint32_t VK_EXTENDED = 0x80000000;
constexpr unsigned KEY_TABLE_COUNT = 111;

struct KeyPair {
    uint32_t first; // the sort key: virtual key in one copy, key code in the other
    uint32_t second;
};

// Byte array of records; the record size is fixed by the first append.
class CInputQueue {
public:
    void Append(const void* record, unsigned size);
    void Reset();

    TArray<uint8_t> m_bytes;
    unsigned m_size = 0;
    unsigned m_readPos = 0;
    int m_pendingClose = -1; // byte index of a queued close message
    unsigned m_halfMark[2] = {};
    unsigned m_currentHalf = 0;
};

struct MouseState {
    unsigned heldMask = 0;
    bool captured = false;
    int savedX = 0;
    int savedY = 0;
    int lastAbsX = 0;
    int lastAbsY = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    bool trackingLeave = false;
    uint32_t captureWindow = 0;
};

// Key state as of the messages translated so far, by virtual key without the extended bit.
struct KeyState {
    uint8_t down[256];
    bool capsToggled;
};

CInputQueue* GetQueue();
MouseState* GetMouse();
KeyState* GetKeys();

// Key code of a (virtual key | VK_EXTENDED) value; OS_KEY_UNKNOWN when absent.
unsigned KeyFromVirtualKey(uint32_t vKey);
// The US layout: set-1 scan code to virtual key and back, and the unshifted character of a virtual key.
uint32_t UsScanToVirtualKey(uint32_t scan);
uint32_t UsVirtualKeyToScan(uint32_t vKey);
char16_t UsVirtualKeyToChar(uint32_t vKey);
void KeyTableInit();
const KeyPair* KeyTableByCode();

// A close message destroys its window; a window already gone is logged and left.
void DestroyWindow(uint32_t window);

// A pad as its device reports it: sticks signed 16-bit (up positive), triggers 0-255, buttons as the state's.
struct RawPad {
    int16_t thumb[4]; // left x, left y, right x, right y
    uint8_t trigger[2];
    uint32_t buttons;
};
// The dead zone applied to one stick.
void StickFromRaw(int rawX, int rawY, float* x, float* y);
void GamepadFromRaw(const RawPad& raw, OsGamepadState* state);
#ifdef VANDREL_TEST_HOOKS
// A scripted pad answers in place of the joystick devices; null disconnects it.
void GamepadScript(unsigned index, const RawPad* raw);
#endif

} // namespace IOsInput
