// The virtual joystick of the mobile HUD: a region where a press or a touch brings up a knob under the finger, and
// dragging it reports a deflection to the region's parent. One knob at a time: a second pointer is ignored while
// one owns it.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// The create parameter (null: mode 1, exponent 3): in mode 1 the output's length is the deflection's raised to the
// exponent, so small deflections steer finely; any other mode passes the deflection on.
struct GmCtlVirtualJoystickCreate {
    uint32_t mode;
    float exponent;
};

enum : unsigned {
    GM_CTL_VIRTUAL_JOYSTICK_MSG_ENABLE = FRAME_MSG_EX, // word: nonzero takes mouse input, 0 ignores it
};

// Notifications to the parent.
enum : unsigned {
    GM_CTL_VIRTUAL_JOYSTICK_NOTIFY_DEFLECTION = FRAME_NOTIFY_EX, // GmCtlVirtualJoystickDeflection
    GM_CTL_VIRTUAL_JOYSTICK_NOTIFY_KNOB = FRAME_NOTIFY_EX + 1,   // {1 the knob appeared, 0 it went away}
};

// The deflection runs -1..1 on each axis within the unit circle (y up); the output is what steering uses.
struct GmCtlVirtualJoystickDeflection {
    float x, y;
    float outX, outY;
};

unsigned GmCtlVirtualJoystickProc(const FrameMsgHdr* hdr, void* data, void* result);
void GmCtlVirtualJoystickEnable(FrameId region, bool enabled);
