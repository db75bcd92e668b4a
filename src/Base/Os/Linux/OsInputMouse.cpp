/*
 * Captures the mouse for the focused window: capturing saves the cursor position, hides the cursor
 * and confines it to the client area, and releasing undoes this. Both work on the MouseState
 * shared with OsInputTranslate, which passes on motion deltas only while captured is set.
 */
#include <cmath>

#include "Base/Os/Linux/OsInputLocal.h"
#include "Platform/Window/Wnd.h"

using namespace IOsInput;

void OsInputRegisterRawMouse() {
    MouseState* mouse = GetMouse();
    WndGetScreenSize(&mouse->screenWidth, &mouse->screenHeight);
    WndRegisterRawMouse();
}

int OsInputClipToClient(int32_t rect[4]) {
    int32_t client[4];
    if (!WndGetClientRectScreen(WndGetFocus(), client)) return 0;
    WndClipCursor(client);
    if (rect) MemCopy(rect, client, sizeof client);
    return 1;
}

bool OsInputIsButtonDownAsync(unsigned button) {
    ASSERT(button <= OS_BUTTON_X2);
    return (WndGetButtonsAsync() >> button) & 1;
}

int OsInputCaptureMouse() {
    MouseState* mouse = GetMouse();
    if (mouse->captured) return 1;
    uint32_t focus = WndGetFocus();
    if (!focus || focus != WndGetForeground()) return 0;
    if (!WndGetCursorPos(&mouse->savedX, &mouse->savedY)) return 0;
    WndShowCursor(false);
    OsInputClipToClient(nullptr);
    int x, y;
    if (WndGetCursorPos(&x, &y) && mouse->screenWidth > 0 && mouse->screenHeight > 0) {
        // Puts the start position into the 0..65535 units of an absolute device, so that its first
        // report is measured from here: x 960 on a screen 1920 wide gives 32768.
        mouse->lastAbsX = (int)std::lround((float)x / (float)mouse->screenWidth * 65535.0f);
        mouse->lastAbsY = (int)std::lround((float)y / (float)mouse->screenHeight * 65535.0f);
    }
    mouse->captured = true;
    return 1;
}

void OsInputReleaseMouse() {
    MouseState* mouse = GetMouse();
    if (!mouse->captured) return;
    WndSetCursorPos(mouse->savedX, mouse->savedY);
    mouse->captured = false;
    WndClipCursor(nullptr);
    WndShowCursor(true);
}
