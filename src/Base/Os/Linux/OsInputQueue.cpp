/*
 * Queues window messages as 20-byte records in one byte array until OsInputQueueGet translates
 * them into events. OsInputPostRaw rewrites raw mouse motion, shows the message to the IME filter
 * and then appends it. Reading moves m_readPos forward, and OsInputQueueFlip drops old records and
 * shifts every stored byte position to match. OsInputPumpMessage is the step before, taking one
 * message from the window layer and dispatching it.
 */
#include <algorithm>
#include <cmath>

#include "Base/Os/Linux/Ime/Ime.h"
#include "Base/Os/Linux/OsInputLocal.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"

using namespace IOsInput;

static CInputQueue s_queue;

CInputQueue* IOsInput::GetQueue() {
    return &s_queue;
}

void CInputQueue::Append(const void* record, unsigned size) {
    ASSERT(size);
    ASSERT(!m_size || (size == m_size));
    m_size = size;
    m_bytes.AddBytes(record, size);
}

void CInputQueue::Reset() {
    m_bytes.Trunc(0);
    m_readPos = 0;
    m_halfMark[0] = 0;
    m_halfMark[1] = 0;
    m_pendingClose = -1;
}

static void AppendMsg(const OsInputMsg& msg) {
    uint8_t record[20];
    const uint32_t fields[5] = {msg.window, msg.message, msg.wParam, msg.lParam, msg.time};
    MemCopy(record, fields, sizeof record);
    s_queue.Append(record, sizeof record);
}

static OsInputMsg ReadMsg(unsigned pos) {
    uint32_t fields[5];
    MemCopy(fields, s_queue.m_bytes.Ptr() + pos, sizeof fields);
    return {fields[0], fields[1], fields[2], fields[3], fields[4]};
}

// On Linux the window layer hands raw mouse motion over in the message itself: first parameter bit 0 set for
// an absolute device (unsigned halves 0..65535), else relative pixels in the signed halves.
static void RewriteRawInput(OsInputMsg* msg) {
    MouseState* mouse = GetMouse();
    int x, y;
    if (msg->wParam & 1) {
        int absX = (int)(msg->lParam & 0xFFFF);
        int absY = (int)(msg->lParam >> 16);
        // Scales the step, not the position, to pixels: from 32768 to 33768 on a screen 1920 wide
        // is 1000 / 65535 * 1920, rounded to 29.
        x = (int)std::lround((float)(absX - mouse->lastAbsX) / 65535.0f * (float)mouse->screenWidth);
        y = (int)std::lround((float)(absY - mouse->lastAbsY) / 65535.0f * (float)mouse->screenHeight);
        mouse->lastAbsX = absX;
        mouse->lastAbsY = absY;
    } else {
        x = WinLowSigned(msg->lParam);
        y = WinHighSigned(msg->lParam);
    }
    msg->message = OS_INPUT_MSG_MOUSE_DELTA;
    msg->lParam = WinMakeLong(x, y);
}

int OsInputPostRaw(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam) {
    OsInputMsg msg = {window, message, wParam, lParam, 0};
    if (message == WM_INPUT) RewriteRawInput(&msg);
    int consumed = ImeFilterMessage(msg);
    // The count before the append is the byte index at which the close record will start.
    if (message == WM_CLOSE) s_queue.m_pendingClose = (int)s_queue.m_bytes.Count();
    AppendMsg(msg);
    return consumed;
}

// Appends the message as it is, without the motion rewrite, the IME filter and the close index of
// OsInputPostRaw.
int OsInputQueueAdd(const OsInputMsg& msg) {
    AppendMsg(msg);
    return 1;
}

int OsInputQueueGet(OsInputEvent* osMsg) {
    ASSERT(osMsg);
    while (s_queue.m_readPos + 20 <= s_queue.m_bytes.Count()) {
        OsInputMsg msg = ReadMsg(s_queue.m_readPos);
        s_queue.m_readPos += 20;
        // The message is already copied out, so the array can be emptied once its last record is
        // taken. A message that translates to no event is used up too, and the loop goes on to the
        // next.
        if (s_queue.m_readPos >= s_queue.m_bytes.Count()) s_queue.Reset();
        if (OsInputTranslate(msg, osMsg)) return 1;
    }
    return 0;
}

void OsInputQueueFlip(uint32_t) {
    s_queue.m_currentHalf ^= 1;
    unsigned& mark = s_queue.m_halfMark[s_queue.m_currentHalf];
    // This mark was set two flips ago, so a record left unread by two flips is dropped in the
    // third, along with those already read. With 100 bytes, read position 20 and mark 40, n is 40:
    // 60 bytes stay, the read position becomes 0 and the new mark of 100 becomes 60.
    unsigned n = std::max(s_queue.m_readPos, mark);
    mark = s_queue.m_bytes.Count();
    if (!n) return;

    uint32_t closeWindow = 0;
    bool dropsClose = s_queue.m_pendingClose >= 0 && (unsigned)s_queue.m_pendingClose < n;
    // Read before the move below overwrites the record.
    if (dropsClose) closeWindow = ReadMsg((unsigned)s_queue.m_pendingClose).window;

    unsigned count = s_queue.m_bytes.Count();
    MemCopy(s_queue.m_bytes.Ptr(), s_queue.m_bytes.Ptr() + n, count - n);
    s_queue.m_bytes.Trunc(count - n);
    auto lower = [n](unsigned value) { return value > n ? value - n : 0u; };
    s_queue.m_readPos = lower(s_queue.m_readPos);
    s_queue.m_halfMark[0] = lower(s_queue.m_halfMark[0]);
    s_queue.m_halfMark[1] = lower(s_queue.m_halfMark[1]);

    // A close record that stays in the queue moves with it; one that is dropped unread still closes.
    if (dropsClose) {
        s_queue.m_pendingClose = -1;
        DestroyWindow(closeWindow);
    } else if (s_queue.m_pendingClose >= 0) {
        s_queue.m_pendingClose -= (int)n;
    }
}

// Returns 1 when a message was taken, even if it was a hotkey and not dispatched. The quit flag is
// written only then, so the caller must set it beforehand.
int OsInputPumpMessage(bool* quit) {
    if (!WndPeekMessage()) return 0;
    OsInputMsg msg;
    if (!WndGetMessage(&msg, false)) return 0;
    bool isHotkey = false;
    ImeGetMessage(msg, &isHotkey);
    *quit = msg.message == WM_QUIT;
    if (isHotkey || *quit) return 1; // the quit belongs to no window
    WndDispatchMessage(msg);
    return 1;
}

void OsInputPressPageDown() {
    // The scan code and the extended flag decide the key here, since TranslateKey works from them
    // and not from VK_NEXT.
    OsInputQueueAdd(
        {WndGetFocus(), WM_KEYDOWN, VK_NEXT, (0x51u << KEY_LPARAM_SCAN_SHIFT) | KEY_LPARAM_EXTENDED | 1, 0});
}

void OsInputPressPageUp() {
    OsInputQueueAdd(
        {WndGetFocus(), WM_KEYDOWN, VK_PRIOR, (0x49u << KEY_LPARAM_SCAN_SHIFT) | KEY_LPARAM_EXTENDED | 1, 0});
}

void OsInputSendPageDown() {
    OsInputPressPageDown();
}

void OsInputSendPageUp() {
    OsInputPressPageUp();
}

void OsInputEditSetText(const char16_t* text, unsigned chars) {
    ImeSetText(text, chars);
}

void OsInputEditSetRect(int left, int top, int right, int bottom) {
    ImeSetTextRect(left, top, right, bottom);
}

void OsInputEditSetSelection(int caret, int from, int to) {
    ImeSetSelection(caret, from, to);
}
