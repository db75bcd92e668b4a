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
