#include "Base/Rtl/CallLog.h"
#include "Engine/Frame/FrameLocal.h"

// FIXME: gamepad navigation is not built yet.

void IFrame::GamepadConstruct(Frame*) {
    CallLogAdd("IFrame::GamepadConstruct");
}

void IFrame::GamepadOnCreate(Frame*) {
    CallLogAdd("IFrame::GamepadOnCreate");
}

void IFrame::GamepadStateChanged(Frame*, unsigned state, unsigned changed) {
    CallLogAdd("IFrame::GamepadStateChanged %#x %#x", state, changed);
}

void IFrame::GamepadPreDestroy(Frame*) {
    CallLogAdd("IFrame::GamepadPreDestroy");
}

void IFrame::GamepadDestroy(Frame*) {
    CallLogAdd("IFrame::GamepadDestroy");
}

bool FrameGamepadIsActive() {
    return false; // until gamepad navigation exists, the mouse and keyboard are the input
}

void IFrame::GamepadTick(unsigned elapsedMs) {
    CallLogAdd("IFrame::GamepadTick %u", elapsedMs);
}

void IFrame::GamepadRemoveCursor() {
    CallLogAdd("IFrame::GamepadRemoveCursor");
}

void IFrame::GamepadShutdown() {
    CallLogAdd("IFrame::GamepadShutdown");
}

void IFrame::GamepadOnEvent(const EventHdr* hdr, const void*) {
    CallLogAdd("IFrame::GamepadOnEvent %u", hdr->id);
}

// No key is bound as a gamepad modifier until gamepad navigation exists.
bool IFrame::GamepadTakesKey(unsigned) {
    return false;
}

// The keyboard and mouse stay the active input while no gamepad navigates.
void IFrame::GamepadKeyboardInput() {}
